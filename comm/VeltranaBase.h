#pragma once
// Small program utilities shared across the system: bit masks, the online
// test, the version embedded in a program file, the per-user data folder and
// the updater's file name.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Name of the ELF section that carries a program's version (see
// cmake/ProgramVersion.cmake). Its content is kVersionMarker followed by four
// little-endian 16-bit numbers: major, minor, release, build.
#define VELTRANA_VERSION_SECTION ".veltrana_version"

namespace comm {

// 1 shifted left by (n and 31).
constexpr uint32_t Bit(uint8_t n) { return uint32_t{1} << (n & 31u); }

inline constexpr std::string_view kVersionSectionName = VELTRANA_VERSION_SECTION;
inline constexpr std::string_view kVersionMarker = "VLTVER01";
inline constexpr size_t kVersionRecordSize = 8 + 4 * 2;
static_assert(kVersionMarker.size() == 8);

// File names of the maker's programs; only row 0, the updater, is used.
extern const std::array<std::string_view, 7> ProductFileNames;

// True when the platform reports the machine online; false without a platform.
bool IsOnline();

// "a.b.c.d" from the version section of the ELF program at path, or "" when
// the file is missing, is not a regular ELF file, has no such section, or any
// read is short or malformed.
std::string GetExeVersion(const std::string& path);

// Reads `size` bytes at `offset` into `out`; false when they are not all there.
using TReadAt = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;
// The same reading over any byte source of the given total size.
std::string ElfVersionText(const TReadAt& readAt, uint64_t fileSize);
// The same over an image held in memory.
std::string ElfVersionText(std::string_view image);

// The user's data home ($XDG_DATA_HOME when set and absolute, else
// ~/.local/share), "/" and sub. The folder is created with its parents; the
// path is returned without a trailing separator even when creation failed.
// "" only when no home folder can be found.
std::string GetAppDataFolder(const std::string& sub);

// Folder identifier of the per-user local application data.
constexpr int kCsidlLocalAppData = 28;
// The path of a per-user folder: only kCsidlLocalAppData is known (the data
// home above); any other identifier gives "".
std::string GetSpecialFolder(int csidl);

}  // namespace comm
