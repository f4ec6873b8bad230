// Texts and small rules of the start-up of VeltranaTool, kept apart from the
// windows so they are tested without one: captions, the message for a
// database that cannot be used, the language values, the password rule and
// the log file's name. Plain C++.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "DME.h"

namespace startup {

// The application title; also the program's file description.
inline constexpr std::string_view ApplicationTitle = "Veltrana Tool";
// The program's name as the trace and the area selection caption show it.
inline constexpr std::string_view FreeAppText = "Veltrana Tool - Free app";
// Trace category of the start-up.
inline constexpr std::string_view TraceCategory = "VeltranaTool";
// The separator note that starts every run in the trace.
inline constexpr std::string_view TraceSeparator = "----------------------------------------";
inline constexpr std::string_view NoLocalizationText = "Localization key not found. Default language: English";
// The first line of the message when another process has the database open.
inline constexpr std::string_view HeldDatabaseText = "Another VeltranaTool (or another program) has this database open.";

// "<description> - ver <version>": the main window's caption after its creation.
std::string CreationCaption(std::string_view description, std::string_view version);
// "<first> - <second>".
std::string JoinCaption(std::string_view first, std::string_view second);

// The entries of the language box, in order; the first is selected.
inline constexpr std::string_view LanguageNames[] = {"English", "Български", "Italiano"};
inline constexpr int LanguageCount = 3;
// The value the language box's entry writes: "en-US", "BGR", or none.
std::optional<std::string> LanguageValue(int index);

// An area is password protected when its A_PASS is not empty.
bool PasswordProtected(const dme::TAreaRow& area);
// The typed text unlocks the area only when it equals A_PASS exactly.
bool PasswordMatches(const dme::TAreaRow& area, std::string_view typed);

// The running program file's full path (/proc/self/exe resolved); its folder
// is db::ProgramFolder(). Empty when it cannot be read.
std::filesystem::path ProgramPath();

// The program file's full path followed by ".log".
std::filesystem::path LogFileName(const std::filesystem::path& programPath);

// Why the database cannot be used, for a dialog and stderr:
//   when another process has the file open, first HeldDatabaseText,
//   "The database <file> cannot be opened:" (or "... cannot be upgraded:"),
//   then the layer's error text,
//   then, for a missing file, "Create one with: veltrana-createdb <file>".
std::string DatabaseErrorMessage(dme::TStartStep step, const std::filesystem::path& databaseFile,
                                 std::string_view errorText, bool fileMissing);

}  // namespace startup
