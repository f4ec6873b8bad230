// The program version read back from the ELF section that the build embeds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "VeltranaBase.h"

namespace fs = std::filesystem;

namespace {

// A small ELF image written from the file format: header, the string table,
// the version section and a section header table at the end.
struct ElfLayout {
  bool is64 = true;
  bool bigEndian = false;
  std::string versionName = ".veltrana_version";
  std::string content = std::string("VLTVER01") + std::string("\x02\x00\x00\x00\x00\x00\x0f\x00", 8);
  uint32_t versionType = 1;  // PROGBITS
  bool extendedNumbering = false;
};

class Writer {
 public:
  explicit Writer(bool big) : big_(big) {}
  void Put(std::string& out, uint64_t v, size_t n) const {
    for (size_t i = 0; i < n; ++i) {
      const size_t shift = big_ ? (n - 1 - i) * 8 : i * 8;
      out += static_cast<char>((v >> shift) & 0xff);
    }
  }
  void PutAt(std::string& out, size_t at, uint64_t v, size_t n) const {
    std::string tmp;
    Put(tmp, v, n);
    out.replace(at, n, tmp);
  }

 private:
  bool big_;
};

std::string BuildElf(const ElfLayout& s) {
  const Writer w(s.bigEndian);
  const size_t ehsize = s.is64 ? 64 : 52;
  const size_t shentsize = s.is64 ? 64 : 40;
  const size_t addr = s.is64 ? 8 : 4;
  std::string img(ehsize, '\0');
  img[0] = 0x7f;
  img[1] = 'E';
  img[2] = 'L';
  img[3] = 'F';
  img[4] = s.is64 ? 2 : 1;
  img[5] = s.bigEndian ? 2 : 1;
  img[6] = 1;
  const std::string strtab = std::string("\0", 1) + s.versionName + std::string("\0", 1) + ".shstrtab" +
                             std::string("\0", 1);
  const size_t strtabOff = img.size();
  img += strtab;
  const size_t contentOff = img.size();
  img += s.content;
  while (img.size() % 8) img += '\0';
  const size_t shoff = img.size();
  struct Sh {
    uint64_t name, type, offset, size, link;
  };
  const std::vector<Sh> sections = {
      {0, 0, 0, s.extendedNumbering ? 3u : 0u, s.extendedNumbering ? 2u : 0u},
      {1, s.versionType, contentOff, s.content.size(), 0},
      {1 + s.versionName.size() + 1, 3, strtabOff, strtab.size(), 0},
  };
  for (const Sh& h : sections) {
    std::string e;
    w.Put(e, h.name, 4);
    w.Put(e, h.type, 4);
    w.Put(e, 0, addr);  // flags
    w.Put(e, 0, addr);  // address
    w.Put(e, h.offset, addr);
    w.Put(e, h.size, addr);
    w.Put(e, h.link, 4);
    w.Put(e, 0, 4);     // info
    w.Put(e, 1, addr);  // alignment
    w.Put(e, 0, addr);  // entry size
    e.resize(shentsize, '\0');
    img += e;
  }
  w.PutAt(img, 16, 2, 2);  // executable
  w.PutAt(img, s.is64 ? 0x28 : 0x20, shoff, addr);
  w.PutAt(img, s.is64 ? 0x3A : 0x2E, shentsize, 2);
  w.PutAt(img, s.is64 ? 0x3C : 0x30, s.extendedNumbering ? 0 : sections.size(), 2);
  w.PutAt(img, s.is64 ? 0x3E : 0x32, s.extendedNumbering ? 0xffff : 2, 2);
  return img;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ElfFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veltrana-elf-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    self_ = fs::read_symlink("/proc/self/exe");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_, self_;
};

}  // namespace

TEST_F(ElfFileTest, OwnProgramCarriesTheBuildVersion) {
  EXPECT_EQ(comm::GetExeVersion(self_.string()), VELTRANA_VERSION);
  EXPECT_EQ(comm::GetExeVersion("/proc/self/exe"), VELTRANA_VERSION);
}

TEST_F(ElfFileTest, EditedCopyGivesItsNumbersWithoutLeadingZeros) {
  const fs::path copy = dir_ / "edited";
  fs::copy_file(self_, copy);
  const fs::path record = dir_ / "record.bin";
  WriteAll(record, std::string("VLTVER01") + std::string("\x02\x00\x00\x00\x00\x00\x0f\x00", 8));
  ASSERT_EQ(RunProgram({OBJCOPY_PROGRAM, "--update-section", ".veltrana_version=" + record.string(), copy.string()}), 0);
  EXPECT_EQ(comm::GetExeVersion(copy.string()), "2.0.0.15");
}

TEST_F(ElfFileTest, FilesWithoutAVersionGiveEmptyText) {
  const fs::path stripped = dir_ / "stripped";
  fs::copy_file(self_, stripped);
  ASSERT_EQ(RunProgram({OBJCOPY_PROGRAM, "--remove-section", ".veltrana_version", stripped.string()}), 0);

  const fs::path text = dir_ / "notes.txt";
  WriteAll(text, "just some text, not a program\n");
  const std::string image = ReadAll(self_);
  const fs::path truncatedHeader = dir_ / "truncated-header";
  WriteAll(truncatedHeader, image.substr(0, 40));
  const fs::path truncatedTable = dir_ / "truncated-table";
  WriteAll(truncatedTable, image.substr(0, image.size() / 2));  // the section headers are at the end
  const fs::path empty = dir_ / "empty";
  WriteAll(empty, "");

  for (const fs::path& p : {stripped, text, truncatedHeader, truncatedTable, empty, dir_ / "missing", dir_})
    EXPECT_EQ(comm::GetExeVersion(p.string()), "") << p;
  EXPECT_EQ(comm::GetExeVersion(""), "");
}

TEST(ElfImageTest, BothClassesAndByteOrders) {
  for (bool is64 : {false, true})
    for (bool big : {false, true})
      for (bool extended : {false, true}) {
        ElfLayout s;
        s.is64 = is64;
        s.bigEndian = big;
        s.extendedNumbering = extended;
        s.content = std::string("VLTVER01") + std::string("\x01\x01\x02\x00\x03\x00\xff\xff", 8);
        EXPECT_EQ(comm::ElfVersionText(BuildElf(s)), "257.2.3.65535")
            << "64=" << is64 << " big=" << big << " extended=" << extended;
      }
}

TEST(ElfImageTest, MalformedSectionsGiveEmptyText) {
  struct Case {
    const char* what;
    std::function<void(ElfLayout&)> shape;
    std::function<void(std::string&)> edit;
  };
  const auto none = [](std::string&) {};
  const auto keep = [](ElfLayout&) {};
  const std::vector<Case> cases = {
      {"other marker", [](ElfLayout& s) { s.content[0] = 'X'; }, none},
      {"short content", [](ElfLayout& s) { s.content.resize(15); }, none},
      {"no bits", [](ElfLayout& s) { s.versionType = 8; }, none},
      {"other name", [](ElfLayout& s) { s.versionName = ".veltrana_versio"; }, none},
      {"longer name", [](ElfLayout& s) { s.versionName = ".veltrana_version2"; }, none},
      {"bad magic", keep, [](std::string& i) { i[1] = 'X'; }},
      {"bad class", keep, [](std::string& i) { i[4] = 3; }},
      {"bad byte order", keep, [](std::string& i) { i[5] = 0; }},
      {"table beyond end", keep, [](std::string& i) { i[0x28 + 3] = 0x7f; }},
      {"table cut", keep, [](std::string& i) { i.resize(i.size() - 10); }},
      {"no sections", keep, [](std::string& i) { i[0x3C] = 0; i[0x3E] = 0; }},
      {"string table index out of range", keep, [](std::string& i) { i[0x3E] = 9; }},
      {"tiny entry size", keep, [](std::string& i) { i[0x3A] = 8; }},
      {"huge section count", keep, [](std::string& i) { i[0x3C] = '\xff'; i[0x3D] = '\xfe'; }},
  };
  for (const Case& c : cases) {
    ElfLayout s;
    c.shape(s);
    std::string image = BuildElf(s);
    c.edit(image);
    EXPECT_EQ(comm::ElfVersionText(image), "") << c.what;
  }
  // Every prefix of a good image is rejected, none read past its end.
  const std::string good = BuildElf(ElfLayout{});
  ASSERT_EQ(comm::ElfVersionText(good), "2.0.0.15");
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(comm::ElfVersionText(good.substr(0, n)), "") << n;
}

TEST(ElfImageTest, SectionContentOffsetOutsideTheFile) {
  ElfLayout s;
  std::string image = BuildElf(s);
  // Section 1's offset field (64-bit, little-endian) at shoff + 64 + 0x18.
  const size_t shoff = static_cast<uint8_t>(image[0x28]) | (static_cast<uint8_t>(image[0x29]) << 8);
  image[shoff + 64 + 0x18 + 7] = 0x7f;
  EXPECT_EQ(comm::ElfVersionText(image), "");
}
