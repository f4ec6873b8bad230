#pragma once
// The files of an update on their way, shared by the check's download
// (WebUpdate.cpp) and the self-update (SelfUpdate.cpp): a temporary file
// beside its target, putting a written file in place, and what a failed
// transfer says; and the temporary names, by which the partial downloads of
// killed self-updates are found. Only the update's own files include it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "HttpClient.h"

namespace update::detail {

inline constexpr const char* kCategory = "WebUpdate";

// The name of a temporary file beside a file named `name`: "." + name + "."
// and a random part of this many characters.
inline constexpr size_t kRandomPart = 6;
std::string TemporaryPrefix(const std::string& name);

std::filesystem::path NewTemporaryFile(const std::filesystem::path& target, std::string& error);
bool PutInPlace(const std::filesystem::path& temp, const std::filesystem::path& target, std::string& error);
void RemoveFile(const std::filesystem::path& file);
std::string TransferProblem(const THttpResult& r, int64_t limit);
std::string DownloadProblem(const std::string& name, const THttpResult& r, int64_t limit);

}  // namespace update::detail
