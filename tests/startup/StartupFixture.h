// Shared pieces of the start-up tests: a stand-in main window, a scripted
// runner for the dialogs, and a program path beside a real database file.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DbFixtures.h"
#include "Startup.h"

namespace startuptest {

// What the stand-in window was asked; outlives the window.
struct TWindowRecord {
  std::vector<QString> Captions;  // every caption, in order
  int Opened = 0;
  dme::TAreaRow Area;
  bool NewArea = false;
  std::filesystem::path LogFile;
  // The lines the window's system log holds.
  std::vector<std::string> LogLines{"System started"};
  dme::TDME* DataModule = nullptr;
  bool Destroyed = false;
  // Whether the data module was still there when the window was destroyed.
  bool DataModuleAliveAtDestruction = false;
  std::function<bool()> DataModuleAlive;
};

// The main window as the start-up sees it: its creation sets the caption
// "<title> - ver <version>"; it reports a self-update when told to.
class TFakeWindow final : public startup::IMainWindow {
 public:
  TFakeWindow(std::shared_ptr<TWindowRecord> record, const QString& version, bool selfUpdate);
  ~TFakeWindow() override;
  QString Caption() const override { return FCaption; }
  void SetCaption(const QString& caption) override;
  bool SelfUpdateStarted() const override { return FSelfUpdate; }
  void Open(dme::TDME& dataModule, const dme::TAreaRow& area, bool newArea,
            const std::filesystem::path& logFile) override;
  std::vector<std::string> LogLines() const override { return FRecord->LogLines; }

 private:
  std::shared_ptr<TWindowRecord> FRecord;
  QString FCaption;
  bool FSelfUpdate;
};

// Runs dialogs from a script: each dialog is shown, the next step acts on
// it (clicks, keys, closing) and its result is returned. A dialog with no
// step left is closed as the window manager would and recorded.
class TDialogScript {
 public:
  using TStep = std::function<void(QDialog&)>;
  void Then(TStep step) { steps_.push_back(std::move(step)); }
  int Run(QDialog& dialog);
  // objectName and title of every dialog run, in order.
  const std::vector<QString>& Shown() const { return shown_; }
  bool Used() const { return steps_.empty(); }
  int Unscripted() const { return unscripted_; }

 private:
  std::deque<TStep> steps_;
  std::vector<QString> shown_;
  int unscripted_ = 0;
};

// Steps.
TDialogScript::TStep Click(const char* button);
TDialogScript::TStep PressKey(int key);
TDialogScript::TStep CloseWindow();
TDialogScript::TStep ChooseRow(int row, const char* button = "bOk");
TDialogScript::TStep ChooseLanguage(int index);
TDialogScript::TStep TypePassword(const std::string& text, const char* button = "bOk");

// The program path "VeltranaTool" in a folder, a link to this test binary
// (which carries the project version), and the database beside it.
class TProgramFolder {
 public:
  // A copy of a template as "VeltranaTool.fdb" beside the program.
  explicit TProgramFolder(dbtest::TTemplate kind);
  // No database file.
  TProgramFolder();
  const std::filesystem::path& Folder() const { return folder_.Path(); }
  std::filesystem::path Program() const { return Folder() / "VeltranaTool"; }
  std::filesystem::path Database() const { return Folder() / "VeltranaTool.fdb"; }

 private:
  void LinkProgram();
  dbtest::TTempFolder folder_;
};

// Base of the tests: the offscreen application, the user's configuration in
// a temporary folder (XDG_CONFIG_HOME), trace off.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the start-up with the stand-in window and the scripted dialogs.
  startup::TStartup Start(const std::filesystem::path& program, bool selfUpdate = false);

  std::shared_ptr<TWindowRecord> window_ = std::make_shared<TWindowRecord>();
  TDialogScript dialogs_;
  int dataModulesCreated_ = 0;
  std::unique_ptr<dbtest::TTempFolder> config_;
};

// The project version the test binary carries ("a.b.c.d").
QString ProjectVersion();

// Number of VERSIONS rows of this program file.
int64_t ProgramRows(const std::filesystem::path& database);

}  // namespace startuptest
