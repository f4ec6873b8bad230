// The files of an update on their way: temporary files beside their
// target, putting a written file in place and what a failed transfer says.
#include "UpdateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace update {

namespace {

std::string SystemError(int err) { return std::strerror(err); }

std::string SizeText(int64_t bytes) {
  constexpr int64_t mb = 1024 * 1024;
  return bytes % mb == 0 ? std::to_string(bytes / mb) + " MB" : std::to_string(bytes) + " bytes";
}

}  // namespace

namespace detail {

std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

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

}  // namespace update
