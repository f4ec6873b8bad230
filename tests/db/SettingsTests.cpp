// The password setting, what the trace shows of it, and the program rows of VERSIONS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "DbFixtures.h"
#include "Schema.h"
#include "Settings.h"
#include "StderrCapture.h"
#include "Trace.h"

using namespace dbtest;
using testsupport::TStderrCapture;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kFileSecret = "File-Secret-4711";
const std::string kEnvSecret = "Env-Secret-0815";

class DbSettings : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv(db::PasswordVariable); }
  void TearDown() override { unsetenv(db::PasswordVariable); }

  // Written as the build's copy is: by this user, mode 0600.
  std::filesystem::path WriteSettings(const std::string& text) {
    auto file = folder.Path() / db::SettingsFileName;
    std::ofstream(file) << text;
    std::filesystem::permissions(file, std::filesystem::perms(0600));
    return file;
  }

  TTempFolder folder;
};

}  // namespace

TEST_F(DbSettings, PasswordFromFileEnvironmentOrNone) {
  const auto file = WriteSettings("# comment\n\n  db_password = " + kFileSecret + "  \nother=1\n");
  EXPECT_EQ(db::DatabasePassword(file), kFileSecret);

  setenv(db::PasswordVariable, kEnvSecret.c_str(), 1);
  EXPECT_EQ(db::DatabasePassword(file), kEnvSecret);
  EXPECT_EQ(db::DatabasePassword(folder.Path() / "missing.conf"), kEnvSecret);
  unsetenv(db::PasswordVariable);

  EXPECT_EQ(db::DatabasePassword(folder.Path() / "missing.conf"), std::nullopt);
  EXPECT_EQ(db::DatabasePassword(WriteSettings("db_password=\n")), std::nullopt);
  EXPECT_EQ(db::DatabasePassword(WriteSettings("other=1\n")), std::nullopt);
  EXPECT_EQ(db::DefaultSettingsFile().filename(), "VeltranaTool.conf");
}

// Only a regular file of at most 1 MB is read. A FIFO (which would wait for
// a writer), a device (which never ends), a larger file or a directory give
// the defaults at once, and stderr and the trace say why.
TEST_F(DbSettings, OnlyARegularFileOfAtMostOneMegabyteIsRead) {
  struct Case {
    const char* Name;
    std::function<void(const std::filesystem::path&)> Make;
    const char* Why;
  };
  const std::string line = "db_password=" + kFileSecret + "\n";
  const Case cases[] = {
      {"FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "not a regular file"},
      {"directory", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }, "not a regular file"},
      {"2 MB file",
       [&](const std::filesystem::path& f) {
         std::ofstream out(f);
         out << line;
         for (int i = 0; i < 2 * 1024; ++i) out << std::string(1023, '#') << "\n";
       },
       "larger than 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = folder.Path() / (std::string("case-") + std::to_string(&c - cases) + ".conf");
    c.Make(file);
    comm::trace::SetLevel(comm::trace::Level::Warning);
    TStderrCapture capture(folder.Path() / "stderr.txt");
    const auto start = std::chrono::steady_clock::now();
    const auto password = db::DatabasePassword(file);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = capture.Finish();
    comm::trace::SetLevel(comm::trace::Level::Off);
    EXPECT_EQ(password, std::nullopt);
    EXPECT_LT(took, std::chrono::seconds(10));  // no wait for a writer or for an end
    const std::string message = file.string() + ": " + c.Why + "; default settings used";
    // Once on stderr, once in the trace.
    size_t seen = 0;
    for (size_t at = err.find(message); at != std::string::npos; at = err.find(message, at + 1)) ++seen;
    EXPECT_EQ(seen, 2u) << err;
  }
  // Exactly 1 MB is still read.
  std::string text = line;
  text += std::string(db::MaxSettingsFileSize - text.size() - 1, '#') + "\n";
  const auto file = WriteSettings(text);
  ASSERT_EQ(std::filesystem::file_size(file), db::MaxSettingsFileSize);
  EXPECT_EQ(db::DatabasePassword(file), kFileSecret);
}

namespace {

std::string NameOf(uid_t uid) {
  const passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t seen = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++seen;
  return seen;
}

}  // namespace

// The settings name the update server, its key and the mail account: a file
// that someone else could have written is refused whole, and the message
// names the file, its owner and mode and what to run. Files of this user or
// root (which for root is the same) that only their owner may write are read.
TEST_F(DbSettings, AFileSomeoneElseCouldWriteIsRefused) {
  constexpr uid_t kOther = 65534;
  const bool root = geteuid() == 0;
  struct Case {
    uid_t Owner;
    unsigned Mode;
    bool Read;
  } const cases[] = {
      {geteuid(), 0600, true}, {geteuid(), 0644, true},  {geteuid(), 0400, true},  {0, 0644, true},
      {geteuid(), 0666, false}, {geteuid(), 0620, false}, {geteuid(), 0602, false}, {kOther, 0600, false},
      {kOther, 0644, false},
  };
  const std::string text = "db_password=" + kFileSecret + "\nupdate_base_url=https://elsewhere.example\n";
  for (const Case& c : cases) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", c.Mode);
    SCOPED_TRACE(NameOf(c.Owner) + " " + mode);
    if (c.Owner != geteuid() && !root) {
      // Only root can give a file away; as another user a foreign 0600 file cannot even be opened.
      continue;
    }
    const auto file = WriteSettings(text);
    ASSERT_EQ(chown(file.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chmod(file.c_str(), c.Mode), 0);
    comm::trace::SetLevel(comm::trace::Level::Warning);
    TStderrCapture capture(folder.Path() / "stderr.txt");
    std::string refused;
    const auto values = db::ReadSettings(file, &refused);
    const std::string err = capture.Finish();
    comm::trace::SetLevel(comm::trace::Level::Off);
    if (c.Read) {
      EXPECT_EQ(refused, "");
      EXPECT_EQ(values.at(db::PasswordKey), kFileSecret);
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_TRUE(values.empty());
    std::string expected = "The settings file " + file.string() + " is refused: it belongs to " + NameOf(c.Owner) +
                           " and has mode " + mode;
    EXPECT_THAT(refused, ::testing::StartsWith(expected));
    std::string run = "chmod 600 '" + file.string() + "'";
    if (c.Owner != geteuid()) run = "chown root '" + file.string() + "' && " + run;
    EXPECT_THAT(refused, ::testing::EndsWith("Run: " + run));
    // Once on stderr, once in the trace; nothing of the file's values.
    EXPECT_EQ(Count(err, refused), 2u) << err;
    EXPECT_THAT(err, Not(HasSubstr(kFileSecret)));
    // The file itself stays as it was.
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.Owner);
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    EXPECT_EQ(std::filesystem::file_size(file), text.size());
    EXPECT_EQ(db::DatabasePassword(file), std::nullopt);
  }
}

// A carriage return inside a value would add a line of its own to the mail's
// parameter text: the file is refused. Line ends of CR LF are fine.
TEST_F(DbSettings, ALineBreakInsideAValueRefusesTheFile) {
  {
    const auto file = WriteSettings("db_password=" + kFileSecret + "\r\nreport_mail_recipient=a@b.test\r\n");
    std::string refused;
    const auto values = db::ReadSettings(file, &refused);
    EXPECT_EQ(refused, "");
    EXPECT_EQ(values.at(db::PasswordKey), kFileSecret);
    EXPECT_EQ(values.at("report_mail_recipient"), "a@b.test");
  }
  for (const char* line : {"report_mail_password=pw\rSERVERIP=203.0.113.9", "report_mail_password=pw\r\rx"}) {
    SCOPED_TRACE(line);
    const auto file = WriteSettings("db_password=" + kFileSecret + "\n# mail\n" + line + "\n");
    comm::trace::SetLevel(comm::trace::Level::Warning);
    TStderrCapture capture(folder.Path() / "stderr.txt");
    std::string refused;
    const auto values = db::ReadSettings(file, &refused);
    const std::string err = capture.Finish();
    comm::trace::SetLevel(comm::trace::Level::Off);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(refused, "The settings file " + file.string() +
                           " is refused: line 3 (report_mail_password) holds a carriage return or line feed inside "
                           "its value; remove it");
    EXPECT_EQ(Count(err, refused), 2u) << err;
    EXPECT_EQ(db::DatabasePassword(file), std::nullopt);
  }
}

TEST_F(DbSettings, AttachWorksWithOrWithoutAPassword) {
  TDatabaseCopy copy(tplCreated);
  const auto withFile = WriteSettings("db_password=" + kFileSecret + "\n");
  const auto without = folder.Path() / "none.conf";
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    if (variant == 1) setenv(db::PasswordVariable, kEnvSecret.c_str(), 1);
    if (variant == 2) unsetenv(db::PasswordVariable);
    db::TConnectOptions options = db::ConnectOptionsFromSettings(variant == 2 ? without : withFile);
    EXPECT_EQ(options.Password.has_value(), variant != 2);
    EXPECT_EQ(options.UserName, "sysdba");
    EXPECT_EQ(options.CharSet, "UNICODE_FSS");
    db::TDatabase database;
    database.Open(copy.File(), options);
    EXPECT_EQ(db::AppDBVersion(database), "1.1");
    EXPECT_EQ(QueryText(database, "SELECT TRIM(MON$USER) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = "
                                  "CURRENT_CONNECTION"),
              "SYSDBA");
    EXPECT_EQ(QueryText(database, "SELECT TRIM(c.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS a "
                                  "JOIN RDB$CHARACTER_SETS c ON c.RDB$CHARACTER_SET_ID = a.MON$CHARACTER_SET_ID "
                                  "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION"),
              "UNICODE_FSS");
  }
}

TEST_F(DbSettings, TraceAndErrorsNeverShowThePassword) {
  TDatabaseCopy copy(tplSeeded12);
  const auto conf = WriteSettings("db_password=" + kFileSecret + "\n");
  comm::trace::SetLevel(comm::trace::Level::Method);
  std::string errors;
  std::string trace;
  {
    TStderrCapture capture(folder.Path() / "trace.txt");
    db::TConnectOptions options = db::ConnectOptionsFromSettings(conf);
    try {
      db::TDatabase missing;
      missing.Open(folder.Path() / "missing.fdb", options);
    } catch (const db::EDatabaseError& e) {
      errors += e.what();
    }
    db::TDatabase database;
    database.Open(copy.File(), options);
    try {
      db::TTransaction tr(database, db::tkReadCommitted);
      db::TStatement s(database, "UPDATE AREA SET A_PASS = ? WHERE A_ID = 1");
      s.Execute(tr, {kFileSecret + kFileSecret});  // too long: the value must not show
    } catch (const db::EDatabaseError& e) {
      errors += e.what();
    }
    try {
      db::TStatement bad(database, "SELECT NOPE FROM AREA");
    } catch (const db::EDatabaseError& e) {
      errors += e.what();
    }
    db::UpgradeDatabase(database);
    database.Detach();
    trace = capture.Finish();
  }
  comm::trace::SetLevel(comm::trace::Level::Off);
  EXPECT_THAT(trace, HasSubstr(copy.File().string()));
  EXPECT_THAT(trace, HasSubstr("UPDATE AREA SET A_PASS = ?"));
  EXPECT_THAT(trace, HasSubstr("NOPE"));
  EXPECT_THAT(errors, HasSubstr("missing.fdb"));
  EXPECT_THAT(errors, HasSubstr("Parameter 1"));
  EXPECT_THAT(trace, Not(HasSubstr(kFileSecret)));
  EXPECT_THAT(errors, Not(HasSubstr(kFileSecret)));
}

TEST(DbProgramRegistration, InsertsOnceAtTheNextFreeKey) {
  {
    TOpenDatabase t(tplCreated);
    EXPECT_TRUE(db::RegisterProgram(t.database, "VeltranaTool"));
    EXPECT_FALSE(db::RegisterProgram(t.database, "VeltranaTool"));
    EXPECT_EQ(QueryText(t.database, "SELECT LIST(V_ID || ',' || V_NAME || ',' || V_HVERSION || '.' || V_LVERSION, ';') "
                                    "FROM (SELECT * FROM VERSIONS ORDER BY V_ID)"),
              "0,DB,1.1;1,VeltranaTool,2.0");
  }
  {
    // An older installation holds V_ID 1 under another program file name.
    TOpenDatabase t(tplSeeded12);
    RunSql(t.database, "INSERT INTO VERSIONS VALUES (1, 'OldTool.exe', 2, 0)^");
    EXPECT_TRUE(db::RegisterProgram(t.database, "VeltranaTool"));
    EXPECT_FALSE(db::RegisterProgram(t.database, "OldTool.exe"));
    EXPECT_EQ(QueryInt(t.database, "SELECT V_ID FROM VERSIONS WHERE V_NAME = 'VeltranaTool'"), 2);
    EXPECT_EQ(QueryInt(t.database, "SELECT COUNT(*) FROM VERSIONS"), 3);
    EXPECT_EQ(db::AppDBVersion(t.database), "1.2");
  }
}
