// The files of an update on their way: temporary files beside their
// target, putting a written file in place, what a failed transfer says, and
// the removal of the partial downloads that killed self-updates left.
#include "UpdateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Trace.h"
#include "VeltranaBase.h"
#include "WebUpdate.h"

namespace update {

namespace {

std::string SystemError(int err) { return std::strerror(err); }

std::string SizeText(int64_t bytes) {
  constexpr int64_t mb = 1024 * 1024;
  return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

// The name of a temporary file beside a file named `name`: "." + name + "."
// and a random part of this many characters.
constexpr size_t kRandomPart = 6;
std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

}  // namespace

namespace detail {

// A new empty file beside `target` (its temporary name), or "" with the
// reason in `error`.
std::filesystem::path NewTemporaryFile(const std::filesystem::path& target, std::string& error) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  const std::string base = TemporaryPrefix(target.filename().string()) + std::string(kRandomPart, 'X');
  std::string pattern = (folder / base).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    return {};
  }
  ::close(fd);
  return std::filesystem::path(name.data());
}

// Makes a written temporary file executable, puts it on disk and moves it
// to `target`.
bool PutInPlace(const std::filesystem::path& temp, const std::filesystem::path& target, std::string& error) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!synced || std::rename(temp.c_str(), target.c_str()) != 0) {
    error = target.string() + " is not writable: " + SystemError(errno);
    return false;
  }
  return true;
}

void RemoveFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!file.empty()) std::filesystem::remove(file, ec);
}

// Why a download failed, as the messages say it ("" when it did not).
std::string TransferProblem(const THttpResult& r, int64_t limit) {
  if (r.TooLarge) return "it is larger than the limit of " + SizeText(limit);
  if (!r.Completed) return r.Error;
  if (r.Status != 200) return "HTTP status " + std::to_string(r.Status);
  return "";
}

// The same for the download of `name`, as SelfUpdate's and DownloadFile's
// messages say it.
std::string DownloadProblem(const std::string& name, const THttpResult& r, int64_t limit) {
  if (r.Aborted) return "download of " + name + " was cancelled";
  if (const std::string problem = TransferProblem(r, limit); !problem.empty())
    return "download of " + name + " failed: " + problem;
  return "";
}

}  // namespace detail

using detail::kCategory;

int RemoveStalePartialFiles(const std::string& programFile) {
  namespace fs = std::filesystem;
  const fs::path program(programFile);
  const fs::path folder = program.parent_path().empty() ? "." : program.parent_path();
  const std::string prefixes[] = {TemporaryPrefix(std::string(comm::ProductFileNames[0])),
                                  TemporaryPrefix(program.filename().string() + "_new")};
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool partial = std::any_of(std::begin(prefixes), std::end(prefixes), [&](const std::string& prefix) {
      return name.size() == prefix.size() + kRandomPart && name.compare(0, prefix.size(), prefix) == 0 &&
             std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                         [](unsigned char c) { return std::isalnum(c) != 0; });
    });
    std::error_code typeError;
    if (!partial || !it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) {
      ++removed;
      comm::trace::Note(kCategory, "Removed the partial download " + it->path().string());
    } else if (removeError) {
      comm::trace::Warning(kCategory, "Cannot remove " + it->path().string() + ": " + removeError.message());
    }
  }
  return removed;
}

}  // namespace update
