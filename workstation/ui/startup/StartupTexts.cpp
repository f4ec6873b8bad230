/*
 * Holds the start-up's plain string helpers and small rules: captions, the language value for each
 * box index, the password check, the program path, the log file name and the database error
 * message.
 */
#include "StartupTexts.h"

#include <system_error>

namespace startup {

namespace {

// The engine's words when another process has the file open: an engine
// instance of its own, or a lock on the file that cannot be had.
bool HeldByAnotherProgram(std::string_view errorText) {
  // This is a case-sensitive substring search, so either phrase anywhere in the engine's text
  // counts.
  return errorText.find("Database already opened with engine instance") != std::string_view::npos ||
         errorText.find("during \"lock\" operation") != std::string_view::npos;
}

}  // namespace

std::string CreationCaption(std::string_view description, std::string_view version) {
  return std::string(description) + " - ver " + std::string(version);
}

std::string JoinCaption(std::string_view first, std::string_view second) {
  return std::string(first) + " - " + std::string(second);
}

// The index is the language box's. Index 2 ("Italiano"), -1 and any other index give none, so
// nothing is stored.
std::optional<std::string> LanguageValue(int index) {
  switch (index) {
    case 0:
      return "en-US";
    case 1:
      return "BGR";
    default:
      return std::nullopt;
  }
}

bool PasswordProtected(const dme::TAreaRow& area) { return !area.A_PASS.empty(); }

// The comparison is exact, with no trimming or case folding.
bool PasswordMatches(const dme::TAreaRow& area, std::string_view typed) { return typed == area.A_PASS; }

std::filesystem::path ProgramPath() {
  std::error_code error;
  // This resolves the Linux /proc link of the running process. On any error the result is an empty
  // path.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe;
}

std::filesystem::path LogFileName(const std::filesystem::path& programPath) {
  // The suffix is appended to the whole path rather than replacing the extension. For example,
  // "/opt/v/tool.bin" becomes "/opt/v/tool.bin.log".
  return std::filesystem::path(programPath.string() + ".log");
}

std::string DatabaseErrorMessage(dme::TStartStep step, const std::filesystem::path& databaseFile,
                                 std::string_view errorText, bool fileMissing) {
  const std::string file = databaseFile.string();
  std::string message;
  // The held-by-another-program line is added only for a failed open.
  if (step == dme::ssOpen && HeldByAnotherProgram(errorText)) message = std::string(HeldDatabaseText) + "\n";
  // For example, an ssUpgrade failure gives "The database /d/x.db cannot be upgraded:", a line
  // break, then the error text.
  message += "The database " + file + (step == dme::ssUpgrade ? " cannot be upgraded:" : " cannot be opened:");
  message += "\n";
  message += errorText;
  if (fileMissing) message += "\nCreate one with: veltrana-createdb " + file;
  return message;
}

}  // namespace startup
