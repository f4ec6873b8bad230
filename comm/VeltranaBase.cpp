#include "VeltranaBase.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "Platform.h"
#include "Trace.h"

namespace comm {

const std::array<std::string_view, 7> ProductFileNames = {"Patch.exe", "", "", "", "", "", ""};

bool IsOnline() {
  bool online = false;
  Guarded("IsOnline", [&] { online = HasPlatform() && Platform().IsOnline(); });
  return online;
}

// ---------------------------------------------------------------------------
// ELF version section

namespace {

// Integer reads of either byte order, each bounds-checked against the source.
class ElfReader {
 public:
  ElfReader(const TReadAt& readAt, uint64_t size, bool bigEndian) : readAt_(readAt), size_(size), big_(bigEndian) {}

  bool Bytes(uint64_t offset, size_t n, uint8_t* out) const {
    if (offset > size_ || n > size_ - offset) return false;
    return readAt_(offset, n, out);
  }
  std::optional<uint64_t> Uint(uint64_t offset, size_t n) const {
    uint8_t b[8];
    if (n > sizeof b || !Bytes(offset, n, b)) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t byte = big_ ? b[i] : b[n - 1 - i];
      v = (v << 8) | byte;
    }
    return v;
  }
  uint64_t Size() const { return size_; }

 private:
  const TReadAt& readAt_;
  uint64_t size_;
  bool big_;
};

struct SectionHeader {
  uint64_t name = 0, type = 0, offset = 0, size = 0, link = 0;
};

constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShnXindex = 0xffff;

}  // namespace

std::string ElfVersionText(const TReadAt& readAt, uint64_t fileSize) {
  if (!readAt) return "";
  uint8_t ident[16];
  {
    ElfReader raw(readAt, fileSize, false);
    if (!raw.Bytes(0, sizeof ident, ident)) return "";
  }
  if (std::memcmp(ident, "\x7f" "ELF", 4) != 0) return "";
  const uint8_t cls = ident[4], data = ident[5];
  if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) return "";
  const bool is64 = cls == 2;
  const ElfReader r(readAt, fileSize, data == 2);

  // Offsets of the header fields and of the section header fields for both classes.
  const uint64_t offShoff = is64 ? 0x28 : 0x20;
  const size_t addrSize = is64 ? 8 : 4;
  const uint64_t offShentsize = is64 ? 0x3A : 0x2E;
  const uint64_t offShnum = is64 ? 0x3C : 0x30;
  const uint64_t offShstrndx = is64 ? 0x3E : 0x32;
  const uint64_t minShent = is64 ? 0x40 : 0x28;

  const auto shoff = r.Uint(offShoff, addrSize);
  const auto shentsize = r.Uint(offShentsize, 2);
  const auto shnumField = r.Uint(offShnum, 2);
  const auto shstrndxField = r.Uint(offShstrndx, 2);
  if (!shoff || !shentsize || !shnumField || !shstrndxField) return "";
  if (*shoff == 0 || *shentsize < minShent) return "";

  auto readSection = [&](uint64_t index) -> std::optional<SectionHeader> {
    // index * shentsize cannot overflow: index < 2^32 and shentsize < 2^16.
    const uint64_t rel = index * *shentsize;
    if (rel > UINT64_MAX - *shoff) return std::nullopt;
    const uint64_t at = *shoff + rel;
    if (at > r.Size() || *shentsize > r.Size() - at) return std::nullopt;
    SectionHeader h;
    const auto name = r.Uint(at + 0, 4);
    const auto type = r.Uint(at + 4, 4);
    const auto offset = r.Uint(at + (is64 ? 0x18 : 0x10), addrSize);
    const auto size = r.Uint(at + (is64 ? 0x20 : 0x14), addrSize);
    const auto link = r.Uint(at + (is64 ? 0x28 : 0x18), 4);
    if (!name || !type || !offset || !size || !link) return std::nullopt;
    h.name = *name;
    h.type = *type;
    h.offset = *offset;
    h.size = *size;
    h.link = *link;
    return h;
  };

  // Extended numbering: the real counts live in section 0.
  uint64_t shnum = *shnumField;
  uint64_t shstrndx = *shstrndxField;
  if (shnum == 0 || shstrndx == kShnXindex) {
    const auto first = readSection(0);
    if (!first) return "";
    if (shnum == 0) shnum = first->size;
    if (shstrndx == kShnXindex) shstrndx = first->link;
  }
  if (shnum == 0 || shstrndx >= shnum) return "";
  // Every header must lie inside the file; this also bounds the loop below.
  if (*shoff > fileSize || shnum > (fileSize - *shoff) / *shentsize) return "";

  const auto strtab = readSection(shstrndx);
  if (!strtab || strtab->type == kShtNobits) return "";

  const std::string_view wanted = kVersionSectionName;
  std::vector<uint8_t> nameBuf(wanted.size() + 1);
  for (uint64_t i = 0; i < shnum; ++i) {
    const auto sh = readSection(i);
    if (!sh) return "";
    // The name, with its terminator, must lie inside the string table.
    if (sh->name > strtab->size || nameBuf.size() > strtab->size - sh->name) continue;
    if (strtab->offset > UINT64_MAX - sh->name) continue;
    if (!r.Bytes(strtab->offset + sh->name, nameBuf.size(), nameBuf.data())) return "";
    if (std::memcmp(nameBuf.data(), wanted.data(), wanted.size()) != 0 || nameBuf.back() != 0) continue;

    if (sh->type == kShtNobits || sh->size < kVersionRecordSize) return "";
    uint8_t rec[kVersionRecordSize];
    if (!r.Bytes(sh->offset, sizeof rec, rec)) return "";
    if (std::memcmp(rec, kVersionMarker.data(), kVersionMarker.size()) != 0) return "";
    std::string text;
    for (int k = 0; k < 4; ++k) {
      const unsigned v = rec[8 + 2 * k] | (unsigned{rec[9 + 2 * k]} << 8);
      if (k > 0) text += '.';
      text += std::to_string(v);
    }
    return text;
  }
  return "";
}

std::string ElfVersionText(std::string_view image) {
  const TReadAt readAt = [image](uint64_t offset, size_t size, uint8_t* out) {
    if (offset > image.size() || size > image.size() - offset) return false;
    if (size > 0) std::memcpy(out, image.data() + offset, size);
    return true;
  };
  return ElfVersionText(readAt, image.size());
}

std::string GetExeVersion(const std::string& path) {
  std::string result;
  Guarded("GetExeVersion", [&] {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec) || ec) return;
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return;
    const TReadAt readAt = [&](uint64_t offset, size_t n, uint8_t* out) {
      if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
      if (fseeko(f.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
      return std::fread(out, 1, n, f.get()) == n;
    };
    result = ElfVersionText(readAt, size);
  });
  return result;
}

// ---------------------------------------------------------------------------
// Folders

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (bufSize <= 0) bufSize = 16384;
  std::vector<char> buf(static_cast<size_t>(bufSize));
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
    return found->pw_dir;
  return "";
}

std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = HomeFolder();
  if (home.empty()) return "";
  return home + "/.local/share";
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string GetSpecialFolder(int csidl) {
  std::string result;
  Guarded("GetSpecialFolder", [&] {
    if (csidl == kCsidlLocalAppData) result = WithoutTrailingSeparators(DataHome());
  });
  return result;
}

std::string GetAppDataFolder(const std::string& sub) {
  std::string result;
  Guarded("GetAppDataFolder", [&] {
    const std::string base = GetSpecialFolder(kCsidlLocalAppData);
    if (base.empty()) return;
    result = WithoutTrailingSeparators(base + "/" + sub);
    std::error_code ec;
    std::filesystem::create_directories(result, ec);
    if (ec) trace::Warning("VeltranaBase", "cannot create " + result + ": " + ec.message());
  });
  return result;
}

}  // namespace comm
