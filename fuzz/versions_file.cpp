// The update server's versions file and the version comparison on arbitrary
// text. The reader lives with the update check; it is plain C++ over comm,
// so its source is compiled into this target directly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../workstation/update/VersionsFile.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line names the program; the rest is the file.
  const size_t br = text.find('\n');
  const std::string_view name = br == std::string_view::npos ? text : text.substr(0, br);
  const std::string_view body = br == std::string_view::npos ? std::string_view() : text.substr(br + 1);
  const update::TVersionsEntry e = update::ReadVersionsEntry(body, name);
  // A comparison is a strict order: never both ways, never with itself.
  if (update::CompareVersionString(e.Version, e.Date) && update::CompareVersionString(e.Date, e.Version)) std::abort();
  if (update::CompareVersionString(e.Version, e.Version)) std::abort();
  if (update::CompareVersionString(e.HTML, e.HTML)) std::abort();
  return 0;
}
