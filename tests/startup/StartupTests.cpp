// The start-up sequence in-process: real database files beside a temporary
// program path, a stand-in main window, scripted dialogs and prompt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSplashScreen>
#include <QTimer>
#include <fstream>
#include <functional>
#include <random>

#include "GuiApp.h"
#include "Locales.h"
#include "Schema.h"
#include "ScriptedPrompt.h"
#include "StartupFixture.h"
#include "StderrCapture.h"
#include "Trace.h"

using namespace startuptest;
using namespace dbtest;
using guitest::TPromptRecord;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The database password written into the settings file; every failing case checks that the message
// shown never contains it.
const std::string kDbSecret = "Db-Secret-4711";

// Runs SQL on a database file and detaches.
void OnFile(const std::filesystem::path& file, std::string_view sql) {
  // The connection lives only for this call, so the start-up that follows is the only one using
  // the file; statements in the SQL passed here end with '^'.
  db::TDatabase d;
  d.Open(file);
  RunSql(d, sql);
}

// Reads the version stored in the file through a connection of its own, so it shows what the
// start-up actually left in the file.
std::string DbVersion(const std::filesystem::path& file) {
  db::TDatabase d;
  d.Open(file);
  return db::AppDBVersion(d);
}

// One state of the database file: how it is made, what is done to it before the start, and the
// exit code and message parts the start-up must give.
struct TDbCase {
  const char* name;
  std::optional<TTemplate> kind;  // none: no database file
  // Spoils or holds the file; the returned object holds it while the program starts.
  std::function<std::shared_ptr<void>(const std::filesystem::path& file)> prepare;
  int exitCode;
  const char* firstLine;  // "" when the program runs
  // Text that must appear somewhere in the message, as the engine words it.
  const char* engineText;
  const char* leadingLine = "";  // a plain sentence before the first line
};

// Keeps the file as the template left it; the empty pointer holds nothing.
std::shared_ptr<void> Nothing(const std::filesystem::path&) { return {}; }

using StartupDatabase = StartupTest;

// Each case gets a fresh window record, dialog script, counter and program folder, so no window,
// dialog step or file from one case reaches the next.
TEST_F(StartupDatabase, EveryStateOfTheFile) {
  const std::vector<TDbCase> cases = {
      {"missing", std::nullopt, Nothing, 1, "cannot be opened:", "No such file or directory"},
      {"empty file", tplSeeded12,
       [](const std::filesystem::path& file) {
         // A zero-length file at the database path: the file exists, but the engine finds less
         // than a header.
         std::ofstream(file, std::ios::trunc).close();
         return std::shared_ptr<void>();
       },
       1, "cannot be opened:", "File size is less than expected"},
      {"random bytes", tplSeeded12,
       [](const std::filesystem::path& file) {
         // The fixed seed makes the 64 * 1024 = 65536 bytes the same on every run, so the engine
         // text to expect stays stable.
         std::mt19937 random(16);
         std::ofstream out(file, std::ios::binary | std::ios::trunc);
         for (int i = 0; i < 64 * 1024; ++i) out.put(static_cast<char>(random() & 0xFF));
         return std::shared_ptr<void>();
       },
       1, "cannot be opened:", "is not a valid database"},
      {"held by another process", tplSeeded12,
       [](const std::filesystem::path& file) {
         // A child process opens the file and answers "ready"; waiting for that line makes sure
         // the file is held before the start-up tries it, and the returned pointer keeps the child
         // until `hold` is reset.
         auto holder = std::make_shared<TChildProcess>(std::vector<std::string>{DB_FILE_HOLDER, file.string()});
         EXPECT_EQ(holder->ReadLine(), "ready");
         return std::shared_ptr<void>(holder);
       },
       1, "cannot be opened:", "Database already opened with engine instance, incompatible with current",
       "Another VeltranaTool (or another program) has this database open."},
      {"upgrade fails", tplSeeded11,
       [](const std::filesystem::path& file) {
         // The trigger raises its exception on any update of VERSIONS, so the upgrade from 1.1
         // fails with the exception's text when it writes its version.
         OnFile(
             file,
             "CREATE EXCEPTION E_VERSIONS_LOCKED 'versions are locked'^"
             "CREATE TRIGGER T_VERSIONS_LOCKED FOR VERSIONS BEFORE UPDATE AS BEGIN EXCEPTION E_VERSIONS_LOCKED; END^");
         return std::shared_ptr<void>();
       },
       1, "cannot be upgraded:", "versions are locked"},
      {"good 1.1", tplSeeded11, Nothing, 0, "", ""},
      {"1.2", tplSeeded12, Nothing, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_ = std::make_shared<TWindowRecord>();
    dialogs_ = TDialogScript();
    dataModulesCreated_ = 0;
    std::unique_ptr<TProgramFolder> program =
        c.kind ? std::make_unique<TProgramFolder>(*c.kind) : std::make_unique<TProgramFolder>();
    // Every case, also the missing file, gets the same settings file with the password, so the
    // secret check below covers all failures.
    std::ofstream(program->Folder() / "VeltranaTool.conf") << "db_password=" << kDbSecret << "\n";
    std::shared_ptr<void> hold = c.prepare(program->Database());
    // `existed` is false only for the missing file; the byte copy lets the open failures prove
    // that the start-up wrote nothing.
    const bool existed = std::filesystem::exists(program->Database());
    const std::string before = existed ? ReadFileBytes(program->Database()) : std::string();
    // A case runs exactly when its first line is empty; the seeded templates then show the area
    // dialog, which gets one Ok click.
    const bool runs = *c.firstLine == 0;
    if (runs) dialogs_.Then(Click("bOk"));

    // The scripted prompt takes the error message box instead of showing it, for as long as
    // `scoped` lives.
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    testsupport::TStderrCapture capture(program->Folder() / "stderr.txt");
    startup::TStartup s = Start(program->Program());
    const std::string err = capture.Finish();

    EXPECT_EQ(s.ExitCode, c.exitCode);
    EXPECT_EQ(s.Run, runs);
    // The data module is made once in every case, the failing ones too, because the open and
    // upgrade failures happen after it is created.
    EXPECT_EQ(dataModulesCreated_, 1);
    if (runs) {
      EXPECT_TRUE(prompt.Records().empty());
      EXPECT_THAT(err, Not(HasSubstr("The database")));
      EXPECT_EQ(window_->Opened, 1);
      // Even the 1.1 file ends at 1.2, so a normal start upgrades it.
      EXPECT_EQ(s.DataModule->Data().AppDBVersion(), "1.2");
    } else {
      EXPECT_EQ(window_->Opened, 0);
      // A failing file stops the start before the area selection, so no dialog was run.
      EXPECT_TRUE(dialogs_.Shown().empty());
      ASSERT_EQ(prompt.Records().size(), 1u);
      const TPromptRecord& r = prompt.Records()[0];
      EXPECT_EQ(r.Kind, TPromptRecord::pkMessage);
      EXPECT_EQ(r.MessageKind, ui::TMessageKind::mkError);
      EXPECT_EQ(r.Caption, "Veltrana Tool");
      const std::string message = r.Text.toStdString();
      // In the held case the first line is the plain sentence; removing it makes lines[0] the "The
      // database ..." line in every case.
      QStringList lines = r.Text.split('\n');
      if (*c.leadingLine != 0) {
        EXPECT_EQ(lines[0].toStdString(), c.leadingLine);
        lines.removeFirst();
      } else {
        EXPECT_THAT(message, Not(HasSubstr("has this database open")));
      }
      // The layer's text follows the first line whole (the engine's text may
      // hold line breaks of its own); a missing file adds the way to make one.
      EXPECT_EQ(lines[0].toStdString(), "The database " + program->Database().string() + " " + c.firstLine);
      EXPECT_THAT(message, HasSubstr(c.engineText));
      const std::string create = "Create one with: veltrana-createdb " + program->Database().string();
      // Only the case without a template, the missing file, ends with the hint on how to create
      // one.
      if (!c.kind)
        EXPECT_THAT(message, EndsWith("\n" + create));
      else
        EXPECT_THAT(message, Not(HasSubstr("Create one with")));
      // The engine's text starts on the second line: upgrade failures with "DB update error: ",
      // open failures with "Cannot open database" and the quoted path.
      if (std::string(c.firstLine) == "cannot be upgraded:")
        EXPECT_THAT(lines[1].toStdString(), StartsWith("DB update error: "));
      else
        EXPECT_THAT(lines[1].toStdString(),
                    StartsWith("Cannot open database \"" + program->Database().string() + "\""));
      // stderr holds exactly the message text plus one newline.
      EXPECT_EQ(err, message + "\n");
      EXPECT_THAT(message, Not(HasSubstr(kDbSecret)));
    }
    // Shutdown runs after a failure as well, and before the file is inspected again.
    startup::Shutdown(s);
    // For every open failure whose file existed, including the random bytes and the held file, the
    // bytes equal those read before the start.
    if (existed && std::string(c.firstLine) == "cannot be opened:") {
      EXPECT_TRUE(ReadFileBytes(program->Database()) == before) << "the file changed";
    }
    // Drops the last reference to the holder before the file is opened again for the checks below.
    hold.reset();

    if (!existed) {
      // A start that fails on a missing file does not create it.
      EXPECT_FALSE(std::filesystem::exists(program->Database()));
    } else if (std::string(c.firstLine) == "cannot be opened:") {
      // Once the other process has let go, the file shows no registration.
      if (std::string(c.name) == "held by another process") {
        EXPECT_EQ(ProgramRows(program->Database()), 0);
      }
    } else if (!runs) {
      // The failed upgrade leaves the new procedure and version 1.1; nothing registered.
      db::TDatabase d;
      d.Open(program->Database());
      EXPECT_TRUE(ProcedureExists(d, "PUSEREVENT"));
      EXPECT_EQ(db::AppDBVersion(d), "1.1");
      // Detached before ProgramRows, which opens the file on its own.
      d.Detach();
      EXPECT_EQ(ProgramRows(program->Database()), 0);
    } else {
      // The upgrade to 1.2 reached the file itself, not just the data module.
      EXPECT_EQ(DbVersion(program->Database()), "1.2");
    }
  }
}

// With a self-update reported, the start ends with exit code 0 before any data module, dialog or
// prompt exists.
TEST_F(StartupDatabase, ASelfUpdateEndsTheStartAtOnce) {
  TProgramFolder program(tplSeeded11);
  const std::string before = ReadFileBytes(program.Database());
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  startup::TStartup s = Start(program.Program(), /*selfUpdate=*/true);
  EXPECT_EQ(s.ExitCode, 0);
  EXPECT_FALSE(s.Run);
  EXPECT_EQ(dataModulesCreated_, 0);
  EXPECT_EQ(s.DataModule, nullptr);
  EXPECT_TRUE(dialogs_.Shown().empty());
  EXPECT_TRUE(prompt.Records().empty());
  EXPECT_EQ(window_->Opened, 0);
  startup::Shutdown(s);
  // The window made during the start is still destroyed by Shutdown.
  EXPECT_TRUE(window_->Destroyed);
  EXPECT_TRUE(ReadFileBytes(program.Database()) == before) << "the file changed";  // not even opened
  // The 1.1 file was not upgraded, though a normal start upgrades it.
  EXPECT_EQ(DbVersion(program.Database()), "1.1");
}

// Two starts on the same file: after each Shutdown there is exactly one row for the program, so
// the second start finds its row instead of adding another.
TEST_F(StartupDatabase, TheProgramIsRegisteredOnce) {
  TProgramFolder program(tplSeeded12);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // One Ok click per start, because the first area dialog consumes the step.
    dialogs_.Then(Click("bOk"));
    startup::TStartup s = Start(program.Program());
    ASSERT_TRUE(s.Run);
    // The program path links to this test binary, so the registered version is the project
    // version.
    EXPECT_EQ(s.DataModule->Data().AppVersion(), ProjectVersion().toStdString());
    startup::Shutdown(s);
    EXPECT_EQ(ProgramRows(program.Database()), 1);
  }
  db::TDatabase d;
  d.Open(program.Database());
  EXPECT_EQ(QueryInt(d, "SELECT COUNT(*) FROM VERSIONS"), 2);  // "DB" and the program
}

// A settings file that is no regular file of at most 1 MB never holds the
// start: the defaults are used and stderr says why.
TEST_F(StartupTest, ASettingsFileThatIsNotAPlainFileGivesTheDefaults) {
  // Each case makes the settings path something that cannot be read as a small text: opening a
  // FIFO for reading waits for a writer, /dev/zero never ends, a directory holds no text, and 2 *
  // 1024 * 1024 bytes exceed the 1 MB limit.
  const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> cases = {
      {"FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); }},
      {"directory", [](const std::filesystem::path& f) { std::filesystem::create_directory(f); }},
      {"2 MB file", [](const std::filesystem::path& f) { std::ofstream(f) << std::string(2 * 1024 * 1024, '#'); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    window_ = std::make_shared<TWindowRecord>();
    dialogs_ = TDialogScript();
    // The created template has an empty area table, so the start runs without a scripted dialog.
    TProgramFolder program(tplCreated);
    const auto settings = program.Folder() / "VeltranaTool.conf";
    make(settings);
    testsupport::TStderrCapture capture(program.Folder() / "stderr.txt");
    QElapsedTimer clock;
    clock.start();
    startup::TStartup s = Start(program.Program());
    const qint64 took = clock.elapsed();
    const std::string err = capture.Finish();
    EXPECT_TRUE(s.Run);
    EXPECT_LT(took, 20000);  // no wait for a writer or for an end
    // stderr names the settings path followed by ": " and the reason.
    EXPECT_THAT(err, HasSubstr(settings.string() + ": "));
    EXPECT_THAT(err, HasSubstr("; default settings used"));
    if (s.Run) startup::Shutdown(s);
  }
}

// --- Areas ---

using StartupAreas = StartupTest;

// The created template has no areas, so the start opens a new area directly.
TEST_F(StartupAreas, AnEmptyAreaTableStartsANewAreaWithoutADialog) {
  TProgramFolder program(tplCreated);
  QElapsedTimer sinceStart;
  sinceStart.start();
  startup::TStartup s = Start(program.Program());
  ASSERT_TRUE(s.Run);
  EXPECT_TRUE(dialogs_.Shown().empty());
  EXPECT_EQ(window_->Opened, 1);
  EXPECT_TRUE(window_->NewArea);
  // The new area has a positive id and an empty name, and is selected in the link before it is
  // posted.
  EXPECT_GT(window_->Area.A_ID, 0);
  EXPECT_EQ(window_->Area.A_NAME, "");
  EXPECT_EQ(s.DataModule->Link().SelectedArea(), window_->Area.A_ID);
  EXPECT_EQ(s.DataModule->Data().Areas().size(), 0u);  // the new row is not posted yet
  const QString version = ProjectVersion();
  // The second caption joins the creation caption with the empty area name, which leaves a
  // trailing " - ".
  EXPECT_THAT(window_->Captions,
              ElementsAre("Veltrana Tool - ver " + version, "Veltrana Tool - ver " + version + " - "));
  // The log file is the full program path with ".log" appended.
  EXPECT_EQ(window_->LogFile, std::filesystem::path(program.Program().string() + ".log"));
  EXPECT_EQ(QCoreApplication::applicationName(), "Veltrana Tool");

  // The splash screen stays for at most two seconds (from a moment inside
  // Start: at least 1.5 s after its call, and gone well within 10 s of its
  // return).
  ASSERT_NE(s.Splash, nullptr);
  // The splash is still up when Start returns.
  EXPECT_TRUE(s.Splash->isVisible());
  QElapsedTimer sinceReturn;
  sinceReturn.start();
  // Pumping events in 50 ms slices lets the splash's timer fire; the 10 s bound keeps a splash
  // that never closes from hanging the test.
  while (s.Splash->isVisible() && sinceReturn.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(s.Splash->isVisible());
  EXPECT_GE(sinceStart.elapsed(), 1500);
  startup::Shutdown(s);
}

// Six ways to leave the area dialog; in this template a new area gets id 3, and a start that does
// not run still exits with 0.
TEST_F(StartupAreas, TheChoiceInTheDialog) {
  struct TCase {
    const char* name;
    TDialogScript::TStep step;
    bool runs;
    bool newArea;
    int32_t area;
  } cases[] = {
      {"Ok on the first area", Click("bOk"), true, false, seed::Area1},
      {"Ok on the second area", ChooseRow(1), true, false, seed::Area2},
      {"New", Click("bNew"), true, true, 3},
      {"Exit", Click("bExit"), false, false, 0},
      {"Esc", PressKey(Qt::Key_Escape), false, false, 0},
      {"closed by the window manager", CloseWindow(), false, false, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_ = std::make_shared<TWindowRecord>();
    dialogs_ = TDialogScript();
    TProgramFolder program(tplSeeded12);
    dialogs_.Then(c.step);
    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    startup::TStartup s = Start(program.Program());
    EXPECT_EQ(s.Run, c.runs);
    EXPECT_EQ(s.ExitCode, 0);
    EXPECT_TRUE(prompt.Records().empty());
    // The area dialog is the only dialog run, shown by its objectName and title; Used confirms the
    // single step was consumed.
    EXPECT_THAT(dialogs_.Shown(), ElementsAre("fAreaSelect \"Please select a customer area\""));
    EXPECT_TRUE(dialogs_.Used());
    // A start that shows the area dialog has no splash screen.
    EXPECT_EQ(s.Splash, nullptr);
    if (c.runs) {
      EXPECT_EQ(window_->Opened, 1);
      EXPECT_EQ(window_->NewArea, c.newArea);
      EXPECT_EQ(window_->Area.A_ID, c.area);
      EXPECT_EQ(s.DataModule->Link().SelectedArea(), c.area);
    } else {
      EXPECT_EQ(window_->Opened, 0);
    }
    // A start that ends after the window was created writes the window's
    // system log, readable by its owner only; an open window writes it
    // itself when it closes.
    const std::filesystem::path log = program.Program().string() + ".log";
    if (c.runs) {
      EXPECT_FALSE(std::filesystem::exists(log));
    } else {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "System started\n");
      // Only the owner's read and write bits are set, mode 0600.
      EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    startup::Shutdown(s);
  }
}

// Picking a language in the area dialog writes it and ends the start without running, with exit
// code 0.
TEST_F(StartupAreas, ChangeWritesTheLanguageAndEnds) {
  struct TCase {
    int index;
    std::optional<QString> stored;
  } cases[] = {{0, "en-US"}, {1, "BGR"}, {2, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    window_ = std::make_shared<TWindowRecord>();
    // A fresh configuration folder per case, so a value left by an earlier case cannot stand in
    // for the nothing that index 2 writes.
    TTempFolder config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    TProgramFolder program(tplSeeded12);
    dialogs_.Then(ChooseLanguage(c.index));
    startup::TStartup s = Start(program.Program());
    EXPECT_FALSE(s.Run);
    EXPECT_EQ(s.ExitCode, 0);
    EXPECT_EQ(window_->Opened, 0);
    // A fresh reader of the file finds the value under the full program path.
    EXPECT_EQ(ui::ReadLanguage(QString::fromStdString(program.Program().string())), c.stored);
    startup::Shutdown(s);
  }
}

// After the second area is chosen, the caption becomes "Free app" with the version and then gets
// the area's name appended.
TEST_F(StartupAreas, Captions) {
  TProgramFolder program(tplSeeded12);
  dialogs_.Then(ChooseRow(1));
  startup::TStartup s = Start(program.Program());
  ASSERT_TRUE(s.Run);
  const QString version = ProjectVersion();
  ASSERT_FALSE(version.isEmpty());
  EXPECT_THAT(window_->Captions, ElementsAre("Veltrana Tool - ver " + version, "Veltrana Tool - Free app - " + version,
                                             "Veltrana Tool - Free app - " + version + " - Area 2"));
  startup::Shutdown(s);
}

// --- Passwords ---

TEST_F(StartupAreas, PasswordsAreAskedOnceAndNeverShown) {
  // The stored password; it and the two typed variants are searched for in stderr and in the
  // captions below.
  const std::string stored = "Geheim7";
  struct TCase {
    const char* name;
    const char* setPass;               // SQL value for A_PASS of area 1
    std::optional<std::string> typed;  // none: Cancel
    bool asked;
    bool runs;
  } cases[] = {
      {"null", "NULL", std::nullopt, false, true},        {"empty", "''", std::nullopt, false, true},
      {"exact", "'Geheim7'", "Geheim7", true, true},      {"other letter case", "'Geheim7'", "geheim7", true, false},
      {"Cancel", "'Geheim7'", std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_ = std::make_shared<TWindowRecord>();
    dialogs_ = TDialogScript();
    TProgramFolder program(tplSeeded12);
    // Ok selects area 1, the row whose password is set here.
    OnFile(program.Database(), std::string("UPDATE AREA SET A_PASS = ") + c.setPass + " WHERE A_ID = 1^");
    dialogs_.Then(Click("bOk"));
    // The Cancel case types "Geheim" before cancelling, so text typed but never accepted is also
    // checked for leaks.
    if (c.asked) dialogs_.Then(c.typed ? TypePassword(*c.typed) : TypePassword("Geheim", "bCancel"));

    guitest::TScriptedPrompt prompt;
    ui::TScopedPrompt scoped(prompt);
    // Method-level trace makes stderr carry trace lines where a leaked password would show; the
    // level is set back to Off after the capture.
    comm::trace::SetLevel(comm::trace::Level::Method);
    testsupport::TStderrCapture capture(program.Folder() / "stderr.txt");
    startup::TStartup s = Start(program.Program());
    // Shutdown comes before Finish so anything traced while shutting down is captured too.
    startup::Shutdown(s);
    const std::string err = capture.Finish();
    comm::trace::SetLevel(comm::trace::Level::Off);

    EXPECT_EQ(s.Run, c.runs);
    EXPECT_EQ(s.ExitCode, 0);
    EXPECT_TRUE(dialogs_.Used());
    EXPECT_EQ(dialogs_.Unscripted(), 0);
    // The password dialog follows the area dialog only when the area has a non-empty password.
    EXPECT_EQ(dialogs_.Shown().size(), c.asked ? 2u : 1u);
    if (c.asked) {
      EXPECT_EQ(dialogs_.Shown()[1], "fPassword \"Password protected area\"");
    }
    EXPECT_EQ(window_->Opened, c.runs ? 1 : 0);
    EXPECT_TRUE(prompt.Records().empty());
    EXPECT_THAT(err, HasSubstr("[VeltranaTool] Veltrana Tool - Free app"));  // the trace ran
    for (const std::string& secret : {stored, std::string("geheim7"), std::string("Geheim")}) {
      EXPECT_THAT(err, Not(HasSubstr(secret)));
      for (const QString& caption : window_->Captions) EXPECT_THAT(caption.toStdString(), Not(HasSubstr(secret)));
    }
  }
}

// --- Trace ---

TEST_F(StartupAreas, TheTraceStartsWithTheProgramAndTheLanguage) {
  // Run 0 starts with no language stored; run 1 stores "BGR" first, so the trace must report it.
  TProgramFolder program(tplSeeded12);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    if (run == 1) {
      ASSERT_TRUE(ui::WriteLanguage(QString::fromStdString(program.Program().string()), "BGR"));
    }
    // Exit ends the start right after the area dialog, after the language has been traced.
    dialogs_.Then(Click("bExit"));
    comm::trace::SetLevel(comm::trace::Level::Note);
    testsupport::TStderrCapture capture(program.Folder() / "stderr.txt");
    startup::TStartup s = Start(program.Program());
    startup::Shutdown(s);
    const std::string err = capture.Finish();
    comm::trace::SetLevel(comm::trace::Level::Off);
    // The separator line must come before the line naming the program.
    const size_t separator = err.find("[VeltranaTool] ----------");
    const size_t name = err.find("[VeltranaTool] Veltrana Tool - Free app");
    ASSERT_NE(separator, std::string::npos) << err;
    ASSERT_NE(name, std::string::npos) << err;
    EXPECT_LT(separator, name);
    if (run == 0)
      EXPECT_THAT(err, HasSubstr("[VeltranaTool] Localization key not found. Default language: English"));
    else
      EXPECT_THAT(err, HasSubstr("[VeltranaTool] Language of " + program.Program().string() + ": \"BGR\""));
  }
}

// --- Shutdown ---

TEST_F(StartupAreas, ShutdownRunsPendingCallsBeforeTheDataModuleGoes) {
  TProgramFolder program(tplSeeded12);
  dialogs_.Then(Click("bOk"));
  startup::TStartup s = Start(program.Program());
  ASSERT_TRUE(s.Run);
  std::vector<std::string> order;
  // The window record calls this while the window is destroyed, noting whether the data module
  // still exists.
  window_->DataModuleAlive = [&s] { return s.DataModule != nullptr; };
  // A deferred call, as the last stop of communication leaves one for each port.
  QMetaObject::invokeMethod(
      qApp, [&] { order.push_back(s.DataModule ? "pending call, module alive" : "pending call, module gone"); },
      Qt::QueuedConnection);
  // The function passed to Shutdown runs before the pending queued calls.
  startup::Shutdown(s, [&] { order.push_back("senders waited for"); });
  EXPECT_THAT(order, ElementsAre("senders waited for", "pending call, module alive"));
  EXPECT_EQ(s.DataModule, nullptr);
  EXPECT_TRUE(window_->Destroyed);
  EXPECT_TRUE(window_->DataModuleAliveAtDestruction);  // the window goes before the module it shows
}

}  // namespace
