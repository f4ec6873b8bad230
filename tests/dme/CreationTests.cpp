// Creating the data module: opening, upgrading, and what a failed start keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <random>

#include "DmeFixture.h"
#include "Schema.h"
#include "Settings.h"
#include "StderrCapture.h"
#include "Trace.h"

using namespace dbtest;
using dme::TDME;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(DmeCreation, OpensUpgradesAndPreparesTheEventCall) {
  TDatabaseCopy copy(tplSeeded11);
  TDME dme(copy.File(), copy.Folder() / "none.conf");
  ASSERT_TRUE(dme.Data().Connected()) << dme.Data().StartError();
  EXPECT_EQ(dme.Data().FailedStep(), dme::ssNone);
  EXPECT_EQ(dme.Data().StartError(), "");
  EXPECT_EQ(dme.Data().AppDBVersion(), "1.2");
  ASSERT_NE(dme.Data().pUserEvent, nullptr);
  EXPECT_FALSE(dme.Data().pUserEvent->Transaction().Active());
  db::TUserEventArgs event;
  event.AreaId = seed::Area1;
  event.PortId = seed::Port1;
  event.ControllerId = seed::Controller1;
  event.DoorNumber = 1;
  event.CardNumber = seed::Number123;
  event.TimeStamp = comm::TDateTime(2026, 5, 1, 8, 0, 0);
  event.EventType = 3;
  EXPECT_GT(dme.Data().pUserEvent->Store(event), 0);

  EXPECT_EQ(dme.Data().AppDir, db::ProgramFolder().string() + "/");
  EXPECT_FALSE(dme.Session().Communication());
  EXPECT_FALSE(dme.Session().InQueue());
  EXPECT_TRUE(dme.Session().PortList.empty());
  EXPECT_EQ(dme.Data().AppName(), "");
}

TEST(DmeCreation, DefaultFilesAreBesideTheProgram) {
  // The test binary's folder holds no database: the module stays unconnected
  // and creates nothing there.
  const auto file = db::DefaultDatabaseFile();
  ASSERT_FALSE(std::filesystem::exists(file));
  TDME dme;
  EXPECT_FALSE(dme.Data().Connected());
  EXPECT_EQ(dme.Data().FailedStep(), dme::ssOpen);
  EXPECT_THAT(dme.Data().StartError(), StartsWith("Cannot open database \"" + file.string() + "\": "));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(file, std::filesystem::path(dme.Data().AppDir) / "VeltranaTool.fdb");
}

namespace {

const std::string kFileSecret = "File-Secret-4711";
const std::string kEnvSecret = "Env-Secret-0815";

struct TFailureCase {
  const char* name;
  // Prepares the file in the folder; the returned object (if any) holds it
  // while the module starts.
  std::function<std::shared_ptr<void>(const std::filesystem::path& folder, std::filesystem::path& file)> prepare;
  dme::TStartStep step;
  const char* prefix;
  const char* engineText;
};

}  // namespace

TEST(DmeCreation, FailuresLeaveTheModuleUnconnectedWithTheStepAndTheText) {
  const std::vector<TFailureCase> cases = {
      {"missing file",
       [](const std::filesystem::path& folder, std::filesystem::path& file) {
         file = folder / "missing.fdb";
         return std::shared_ptr<void>();
       },
       dme::ssOpen, "Cannot open database", "No such file or directory"},
      {"empty file",
       [](const std::filesystem::path& folder, std::filesystem::path& file) {
         file = folder / "empty.fdb";
         std::ofstream(file).close();
         return std::shared_ptr<void>();
       },
       dme::ssOpen, "Cannot open database", "File size is less than expected"},
      {"random bytes",
       [](const std::filesystem::path& folder, std::filesystem::path& file) {
         file = folder / "noise.fdb";
         std::mt19937 random(11);
         std::ofstream out(file, std::ios::binary);
         for (int i = 0; i < 64 * 1024; ++i) out.put(static_cast<char>(random() & 0xFF));
         return std::shared_ptr<void>();
       },
       dme::ssOpen, "Cannot open database", "is not a valid database"},
      {"file held by another process",
       [](const std::filesystem::path& folder, std::filesystem::path& file) {
         file = folder / "held.fdb";
         std::filesystem::copy_file(TemplateFile(tplSeeded12), file);
         auto holder = std::make_shared<TChildProcess>(std::vector<std::string>{DB_FILE_HOLDER, file.string()});
         EXPECT_EQ(holder->ReadLine(), "ready");
         return std::shared_ptr<void>(holder);
       },
       dme::ssOpen, "Cannot open database", "Database already opened with engine instance, incompatible with current"},
      {"upgrade fails",
       [](const std::filesystem::path& folder, std::filesystem::path& file) {
         file = folder / "locked.fdb";
         std::filesystem::copy_file(TemplateFile(tplSeeded11), file);
         db::TDatabase database;
         database.Open(file);
         RunSql(database,
                "CREATE EXCEPTION E_VERSIONS_LOCKED 'versions are locked'^"
                "CREATE TRIGGER T_VERSIONS_LOCKED FOR VERSIONS BEFORE UPDATE AS BEGIN EXCEPTION "
                "E_VERSIONS_LOCKED; END^");
         return std::shared_ptr<void>();
       },
       dme::ssUpgrade, "DB update error: ", "versions are locked"},
      {"older than any upgrade",
       [](const std::filesystem::path& folder, std::filesystem::path& file) {
         file = folder / "old.fdb";
         std::filesystem::copy_file(TemplateFile(tplSeeded11), file);
         db::TDatabase database;
         database.Open(file);
         // A file of a schema before 1.1: no event procedure, no upgrade from there.
         RunSql(database, "UPDATE VERSIONS SET V_LVERSION = 0 WHERE V_NAME = 'DB'^");
         return std::shared_ptr<void>();
       },
       dme::ssUpgrade, "This database was made by a version this program cannot upgrade\n", "PUSEREVENT"},
  };

  TTempFolder folder;
  const auto settings = folder.Path() / "VeltranaTool.conf";
  std::ofstream(settings) << "db_password=" << kFileSecret << "\n";
  for (int source = 0; source < 2; ++source) {
    // The password from the settings file, then from the environment.
    if (source == 1) setenv(db::PasswordVariable, kEnvSecret.c_str(), 1);
    comm::trace::SetLevel(comm::trace::Level::Method);
    std::string kept;
    std::string trace;
    {
      testsupport::TStderrCapture capture(folder.Path() / ("trace" + std::to_string(source) + ".txt"));
      for (const TFailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (source ? " (environment)" : " (settings file)"));
        TTempFolder caseFolder;
        std::filesystem::path file;
        std::shared_ptr<void> hold = c.prepare(caseFolder.Path(), file);
        const bool existed = std::filesystem::exists(file);
        const std::string before = existed ? ReadFileBytes(file) : "";
        std::string versionBefore;
        if (c.step == dme::ssUpgrade) {
          db::TDatabase database;
          database.Open(file);
          versionBefore = db::AppDBVersion(database);
        }
        {
          TDME dme(file, settings);
          EXPECT_FALSE(dme.Data().Connected());
          EXPECT_EQ(dme.Data().FailedStep(), c.step);
          EXPECT_THAT(dme.Data().StartError(), StartsWith(c.prefix));
          EXPECT_THAT(dme.Data().StartError(), HasSubstr(c.engineText));
          if (c.step == dme::ssOpen) {
            EXPECT_THAT(dme.Data().StartError(), HasSubstr("\"" + file.string() + "\": "));
          }
          EXPECT_EQ(dme.Data().pUserEvent, nullptr);
          EXPECT_EQ(dme.Data().AppDBVersion(), "Unknown");
          // Nothing works on an unconnected module, and it says so.
          try {
            dme.Data().Areas();
            ADD_FAILURE() << "listed areas while unconnected";
          } catch (const db::EDatabaseError& e) {
            EXPECT_EQ(e.Kind(), db::dbeUsage);
          }
          kept += dme.Data().StartError();
        }
        EXPECT_EQ(std::filesystem::exists(file), existed);  // never creates a file
        if (existed && c.step == dme::ssOpen) {
          EXPECT_EQ(ReadFileBytes(file), before);
        }
        if (c.step == dme::ssUpgrade) {
          // The connection was closed: the file opens again, at its old version.
          db::TDatabase database;
          database.Open(file);
          EXPECT_EQ(db::AppDBVersion(database), versionBefore);
        }
      }
      trace = capture.Finish();
    }
    comm::trace::SetLevel(comm::trace::Level::Off);
    EXPECT_THAT(trace, HasSubstr("DB update error: "));
    EXPECT_THAT(trace, HasSubstr("missing.fdb"));
    for (const std::string& secret : {kFileSecret, kEnvSecret}) {
      EXPECT_THAT(kept, Not(HasSubstr(secret)));
      EXPECT_THAT(trace, Not(HasSubstr(secret)));
    }
  }
  unsetenv(db::PasswordVariable);
}

TEST(DmeCreation, ConnectsWithThePasswordOfTheSettings) {
  TDatabaseCopy copy(tplSeeded12);
  const auto settings = copy.Folder() / "VeltranaTool.conf";
  std::ofstream(settings) << "db_password=" << kFileSecret << "\n";
  TDME dme(copy.File(), settings);
  EXPECT_TRUE(dme.Data().Connected()) << dme.Data().StartError();
  EXPECT_EQ(dme.Data().AppDBVersion(), "1.2");
}
