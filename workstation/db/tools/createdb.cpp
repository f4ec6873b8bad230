// veltrana-createdb: writes a new, empty area database (schema version 1.1).
//
//   veltrana-createdb [--if-missing] <file>
//
// An existing file is never touched: without --if-missing it is refused
// (exit 1); with it the tool does nothing and exits 0.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "Database.h"
#include "Schema.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: veltrana-createdb [--if-missing] <database file>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool ifMissing = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--if-missing") {
      ifMissing = true;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (path.empty()) {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();

  std::filesystem::path file(path);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    if (ifMissing) return 0;
    std::fprintf(stderr, "veltrana-createdb: \"%s\" already exists; it was left unchanged\n", path.c_str());
    return 1;
  }
  int rc = 0;
  try {
    db::CreateDatabaseFile(file);
    std::printf("veltrana-createdb: created \"%s\"\n", path.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veltrana-createdb: %s\n", e.what());
    rc = 1;
  }
  db::ShutdownEngine();
  return rc;
}
