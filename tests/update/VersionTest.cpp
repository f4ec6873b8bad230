/*
 * Table tests for the version comparison used by web updates, and for reading one product's entry
 * from a versions file body. CompareVersionString is expected to be true only when the second
 * version is later than the first. ReadVersionsEntry is expected to fill Version, Date and HTML
 * for the named product.
 */
#include <gtest/gtest.h>

#include "VersionsFile.h"
#include "WebUpdate.h"

namespace {

struct TCompareCase {
  const char* oldOne;
  const char* newOne;
  bool later;
};

TEST(CompareVersionString, Table) {
  const TCompareCase cases[] = {
      {"2.0.0.0", "1.5.0.0", false},
      {"1.2.3.4", "1.2.3.10", true},
      {"1.2.3.10", "1.2.3.4", false},
      {"1.2.3.4", "1.2.3.4", false},
      {"1.2.3.4", "1.2.4.0", true},
      {"", "0.0.0.1", true},
      {"", "0.0.0.0", false},
      {"1.0.0.0", "0.0.0.0", false},
      {"1.x.0.0", "1.0.0.1", true},   // non-numeric part counts as 0
      {"1.0.0.1", "1.x.0.2", true},
      {"1.2", "1.2.0.0", false},      // missing parts count as 0
      {"1.2", "1.2.0.1", true},
      {"1.2.3.4.9", "1.2.3.4", false},  // a fifth part is not compared
      {"1.2.3.4", "1.2.3.4.9", false},
      {"1.2.3.4", "1.2.3.5abc", false},
      {"9.0.0.0", "10.0.0.0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update::TWebUpdate::CompareVersionString(c.oldOne, c.newOne), c.later)
        << c.oldOne << " -> " << c.newOne;
  }
}

TEST(VersionsFile, KeysMatchWithoutCaseAndFirstLineWins) {
  const char* body =
      "Other.Version=9.9.9.9\r\n"
      "veltranatool.version=1.2.3.4\n"
      "VeltranaTool.Version=5.0.0.0\n"
      "VELTRANATOOL.DATE=2026-01-02\r"
      "VeltranaTool.HTML=https://example.test/x\n";
  const auto e = update::ReadVersionsEntry(body, "VeltranaTool");
  EXPECT_EQ(e.Version, "1.2.3.4");
  EXPECT_EQ(e.Date, "2026-01-02");
  EXPECT_EQ(e.HTML, "https://example.test/x");
}

TEST(VersionsFile, NoVersionEntryAndWindowsNamesDoNotMatch) {
  const char* body = "VeltranaTool.exe.Version=7.0.0.0\nVeltranaTool.Date=2026\n";
  const auto e = update::ReadVersionsEntry(body, "VeltranaTool");
  EXPECT_EQ(e.Version, "");
  EXPECT_EQ(e.Date, "2026");
}

}  // namespace
