// The start-up's texts and small rules, without a window.
#include <gtest/gtest.h>

#include "Database.h"
#include "StartupTexts.h"

using namespace startup;

// The creation caption is "<title> - ver <version>"; JoinCaption puts " - " between its two parts
// as they are, also when the second is non-ASCII or empty.
TEST(StartupTexts, Captions) {
  EXPECT_EQ(CreationCaption(ApplicationTitle, "1.0.0.0"), "Veltrana Tool - ver 1.0.0.0");
  EXPECT_EQ(JoinCaption(FreeAppText, "1.0.0.0"), "Veltrana Tool - Free app - 1.0.0.0");
  EXPECT_EQ(JoinCaption("Veltrana Tool - Free app - 1.0.0.0", "Склад"), "Veltrana Tool - Free app - 1.0.0.0 - Склад");
  // A new area has no name yet: the caption ends with " - ".
  EXPECT_EQ(JoinCaption("Veltrana Tool - ver 1.0.0.0", ""), "Veltrana Tool - ver 1.0.0.0 - ");
}

// Only indices 0 and 1 map to a stored value; every other index, below or above, gives none.
TEST(StartupTexts, LanguageValues) {
  EXPECT_EQ(LanguageValue(0), "en-US");
  EXPECT_EQ(LanguageValue(1), "BGR");
  EXPECT_EQ(LanguageValue(2), std::nullopt);  // Italiano writes nothing
  EXPECT_EQ(LanguageValue(-1), std::nullopt);
  EXPECT_EQ(LanguageValue(3), std::nullopt);
}

// An area is protected exactly when its stored password is non-empty, and the match is exact:
// letter case and a trailing space both fail, and an empty entry matches only an empty stored
// password.
TEST(StartupTexts, PasswordRules) {
  struct TCase {
    const char* stored;
    const char* typed;
    bool protectedArea;
    bool matches;
  } cases[] = {
      {"", "", false, true},
      {"", "x", false, false},
      {"Geheim7", "Geheim7", true, true},
      {"Geheim7", "geheim7", true, false},
      {"Geheim7", "Geheim7 ", true, false},
      {"Geheim7", "", true, false},
      {"Парола", "Парола", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.typed);
    dme::TAreaRow area;
    area.A_PASS = c.stored;
    EXPECT_EQ(PasswordProtected(area), c.protectedArea);
    EXPECT_EQ(PasswordMatches(area, c.typed), c.matches);
  }
}

// ProgramPath is the absolute path of this test binary, in the folder the database layer treats as
// the program folder.
TEST(StartupTexts, TheProgramPathIsTheRunningFile) {
  const std::filesystem::path program = ProgramPath();
  EXPECT_TRUE(program.is_absolute());
  EXPECT_EQ(program.filename(), "startup_tests");
  EXPECT_EQ(program.parent_path(), db::ProgramFolder());
  EXPECT_EQ(LogFileName(program).string(), program.string() + ".log");
}

// ".log" is appended to the whole file name, so an extension stays: Tool.bin becomes Tool.bin.log.
TEST(StartupTexts, LogFileIsTheProgramPathWithLog) {
  EXPECT_EQ(LogFileName("/opt/v/VeltranaTool"), std::filesystem::path("/opt/v/VeltranaTool.log"));
  EXPECT_EQ(LogFileName("/opt/v/Tool.bin"), std::filesystem::path("/opt/v/Tool.bin.log"));
}

// The held sentence goes first only for open failures whose engine text is the
// incompatible-instance error or the lock I/O error; a lock conflict during the upgrade gets none,
// and a missing file adds the create hint as the last line.
TEST(StartupTexts, DatabaseErrorMessages) {
  const std::string held = "Another VeltranaTool (or another program) has this database open.\n";
  const std::string instance =
      "Cannot open database \"/opt/v/VeltranaTool.fdb\"\n"
      "Database already opened with engine instance, incompatible with current";
  const std::string lock = "I/O error during \"lock\" operation for file \"/opt/v/VeltranaTool.fdb\"";
  struct TCase {
    dme::TStartStep step;
    bool missing;
    std::string engineText;
    std::string expected;
  } cases[] = {
      {dme::ssOpen, false, "engine text", "The database /opt/v/VeltranaTool.fdb cannot be opened:\nengine text"},
      {dme::ssOpen, true, "engine text",
       "The database /opt/v/VeltranaTool.fdb cannot be opened:\nengine text\n"
       "Create one with: veltrana-createdb /opt/v/VeltranaTool.fdb"},
      {dme::ssUpgrade, false, "engine text", "The database /opt/v/VeltranaTool.fdb cannot be upgraded:\nengine text"},
      // Held by another process: one plain sentence first, then the message as ever.
      {dme::ssOpen, false, instance, held + "The database /opt/v/VeltranaTool.fdb cannot be opened:\n" + instance},
      {dme::ssOpen, false, lock, held + "The database /opt/v/VeltranaTool.fdb cannot be opened:\n" + lock},
      {dme::ssUpgrade, false, "lock conflict on no wait transaction",
       "The database /opt/v/VeltranaTool.fdb cannot be upgraded:\nlock conflict on no wait transaction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DatabaseErrorMessage(c.step, "/opt/v/VeltranaTool.fdb", c.engineText, c.missing), c.expected);
  }
}
