// The Intel HEX reader over files made by GNU objcopy from binaries the test
// writes. The expected upload records come from those binaries.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FirmwareRoutines.h"
#include "HexTestUtil.h"
#include "Zarn200Models.h"

extern char** environ;

using namespace comm;
using namespace hextest;

namespace {

std::optional<std::filesystem::path> FindObjcopy() {
  auto usable = [](const std::filesystem::path& p) { return ::access(p.c_str(), X_OK) == 0; };
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      if (dir.empty()) continue;
      const auto p = std::filesystem::path(dir) / "objcopy";
      if (usable(p)) return p;
    }
  }
  for (const char* p : {"/usr/bin/objcopy", "/usr/local/bin/objcopy", "/bin/objcopy"})
    if (usable(p)) return std::filesystem::path(p);
  return std::nullopt;
}

// Runs a program without a shell; its exit code, or -1.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}

struct ObjcopyCase {
  const char* name;
  uint32_t base;        // --change-addresses, 0 for none
  const char* start;    // --set-start, nullptr for none
  size_t size;          // bytes of the binary
  char processor;
  TControllerType type;
  int32_t firmware;
  int32_t limit;
  std::set<int> kinds;  // record types the made file must hold
};

const ObjcopyCase kCases[] = {
    {"PlainXCutAtLimit", 0, nullptr, 20000, 'X', ztZarn1XX, 700, 16032, {0, 1}},
    {"PlainXSmallUneven", 0, nullptr, 1000, 'X', ztZarn1XX, 700, 16032, {0, 1}},
    {"PlainAAnyController", 0, nullptr, 33000, 'A', ztMFReader, 900, 32255, {0, 1}},
    {"PlainAType24Fw711", 0, nullptr, 33000, 'A', ztVending, 711, 32383, {0, 1}},
    {"PlainAType24Fw710", 0, nullptr, 33000, 'A', ztVending, 710, 32255, {0, 1}},
    {"SegmentX", 0x10000, "0x1234", 40000, 'X', ztZarn1XX, 700, 16032, {0, 1, 2, 3}},
    {"SegmentAType26", 0x10000, "0x1234", 40000, 'A', ztZarn130, 711, 32383, {0, 1, 2, 3}},
    {"LinearX", 0x100000, "0x123456", 40000, 'X', ztZarn1XX, 700, 16032, {0, 1, 4, 5}},
    {"LinearASmall", 0x100000, "0x123456", 500, 'A', ztZarn180, 720, 32383, {0, 1, 4, 5}},
};

void PrintTo(const ObjcopyCase& c, std::ostream* os) { *os << c.name; }

class ObjcopyHex : public ::testing::TestWithParam<ObjcopyCase> {};

TEST_P(ObjcopyHex, RecordsFollowTheBinary) {
  const auto& c = GetParam();
  const auto objcopy = FindObjcopy();
  ASSERT_TRUE(objcopy.has_value()) << "GNU objcopy was not found in PATH or /usr/bin; install binutils";

  // The binary: the marker goes where the file's second line starts: offset 0
  // when objcopy puts an address record first, else the second 16-byte line.
  std::string image = Pattern(c.size, static_cast<uint32_t>(c.size + c.base));
  const size_t markerAt = c.base != 0 ? 0 : 16;
  PutMarker(image, markerAt, c.processor);

  TempDir dir;
  const auto bin = dir.Write("img.bin", image);
  const auto hex = dir.Path() / "out.hex";
  std::vector<std::string> args{objcopy->string(), "-I", "binary", "-O", "ihex"};
  if (c.base != 0) {
    args.push_back("--change-addresses");
    std::ostringstream base;
    base << "0x" << std::hex << c.base;
    args.push_back(base.str());
  }
  if (c.start != nullptr) {
    args.push_back("--set-start");
    args.push_back(c.start);
  }
  args.push_back(bin.string());
  args.push_back(hex.string());
  ASSERT_EQ(RunProgram(args), 0) << "objcopy failed";

  // The file holds the record kinds this case is about, and the marker line.
  const auto lines = Lines(ReadAll(hex));
  ASSERT_GE(lines.size(), 2u);
  std::set<int> kinds;
  for (const auto& l : lines)
    if (l.size() >= 9) kinds.insert(std::stoi(l.substr(7, 2), nullptr, 16));
  EXPECT_EQ(kinds, c.kinds);
  ASSERT_EQ(lines[1].substr(7, 4), "00A0") << lines[1];

  // Expected: the image bytes whose address is below limit - 1, in records of
  // 64 bytes from the start; then the start address record without data. Only
  // a 04 record moves the upper byte; 02 records do not.
  const uint8_t upper = c.base >= 0x100000 ? static_cast<uint8_t>(c.base >> 16) : 0;
  const int64_t first = int64_t{upper} * 65536;
  const auto kept = static_cast<size_t>(std::clamp<int64_t>(c.limit - 1 - first, 0, static_cast<int64_t>(c.size)));
  std::vector<std::string> want;
  for (size_t off = 0; off < kept; off += 64)
    want.push_back(Record(upper, static_cast<uint16_t>(off), image.substr(off, std::min<size_t>(64, kept - off))));
  if (c.start != nullptr) want.push_back(Record(upper, 0, ""));

  TFirmware fw(c.type, c.firmware);
  ASSERT_TRUE(fw.LoadFromFile(hex));
  EXPECT_EQ(fw.ProccessorType(), static_cast<uint8_t>(c.processor));
  EXPECT_EQ(fw.LimitAddress(), c.limit);
  std::vector<std::string> got;
  for (std::string r = fw.NextLine(); !r.empty(); r = fw.NextLine()) got.push_back(r);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "record " << i << "\n got  " << Printable(got[i]) << "\n want "
                               << Printable(want[i]);
}

INSTANTIATE_TEST_SUITE_P(Files, ObjcopyHex, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
