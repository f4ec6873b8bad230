/*
 * Test doubles for the startup sequence. TFakeWindow writes everything startup does to the main
 * window into a shared TWindowRecord that outlives it. TDialogScript runs each dialog by showing
 * it and applying the next queued step, and the step factories below click, type, choose rows and
 * languages, press keys or close. TProgramFolder builds a program folder with a copy of a template
 * database and a link to the test binary. StartupTest sets up the application and a private
 * configuration folder, and Start connects the seams so that startup::Start gets fake windows,
 * counted data modules and scripted dialogs.
 */
#include "StartupFixture.h"

#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "DME.h"
#include "GuiApp.h"
#include "StartupTexts.h"
#include "Trace.h"
#include "VeltranaBase.h"

namespace startuptest {

TFakeWindow::TFakeWindow(std::shared_ptr<TWindowRecord> record, const QString& version, bool selfUpdate)
    : FRecord(std::move(record)), FSelfUpdate(selfUpdate) {
  // The caption is built from the version read from the program file, the way startup builds it
  // for the real window.
  SetCaption(QString::fromStdString(startup::CreationCaption(startup::ApplicationTitle, version.toStdString())));
}

// The window's end is recorded in the shared record so tests can still read it afterwards; when
// the test has set the DataModuleAlive probe, the record also shows whether the data module
// outlived the window.
TFakeWindow::~TFakeWindow() {
  FRecord->Destroyed = true;
  if (FRecord->DataModuleAlive) FRecord->DataModuleAliveAtDestruction = FRecord->DataModuleAlive();
}

void TFakeWindow::SetCaption(const QString& caption) {
  // Every caption is appended, so tests see the whole sequence of captions and not just the last
  // one.
  FCaption = caption;
  FRecord->Captions.push_back(caption);
}

void TFakeWindow::Open(dme::TDME& dataModule, const dme::TAreaRow& area, bool newArea,
                       const std::filesystem::path& logFile) {
  ++FRecord->Opened;
  // Only the address of the data module is kept; it stays valid only while that module lives.
  FRecord->DataModule = &dataModule;
  FRecord->Area = area;
  FRecord->NewArea = newArea;
  FRecord->LogFile = logFile;
}

int TDialogScript::Run(QDialog& dialog) {
  shown_.push_back(dialog.objectName() + " \"" + dialog.windowTitle() + "\"");
  // The result is reset to -1 first, so a result left from an earlier run of the same dialog
  // cannot be read as this run's.
  dialog.setResult(-1);
  dialog.show();
  guitest::ProcessEvents();
  // When no step is left the run is counted as unscripted and the dialog is closed, so a test can
  // find dialogs it did not expect.
  if (steps_.empty()) {
    ++unscripted_;
    dialog.close();
  } else {
    TStep step = std::move(steps_.front());
    steps_.pop_front();
    step(dialog);
  }
  // A step that leaves the dialog open fails the test and returns -1. The dialog is hidden so it
  // does not stay on screen for later tests.
  if (dialog.isVisible()) {
    ADD_FAILURE() << "the step left the dialog open";
    dialog.hide();
    return -1;
  }
  return dialog.result();
}

namespace {

// A missing widget is a non-fatal failure that returns null; callers check for null and skip their
// action, so the test goes on.
template <class W>
W* Child(QDialog& dialog, const char* name) {
  W* w = dialog.findChild<W*>(name);
  if (w == nullptr) ADD_FAILURE() << "no " << name << " in " << dialog.objectName().toStdString();
  return w;
}

// The press and the release are both delivered at once through sendEvent, so their effects are in
// place when the step returns.
void Press(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

}  // namespace

TDialogScript::TStep Click(const char* button) {
  return [button](QDialog& d) {
    if (auto* b = Child<QPushButton>(d, button)) b->click();
  };
}

TDialogScript::TStep PressKey(int key) {
  // The key goes to the focused widget as a real keyboard would send it, and to the dialog when
  // nothing has focus.
  return [key](QDialog& d) { Press(QApplication::focusWidget() ? QApplication::focusWidget() : &d, key); };
}

TDialogScript::TStep CloseWindow() {
  return [](QDialog& d) { d.close(); };
}

TDialogScript::TStep ChooseRow(int row, const char* button) {
  return [row, button](QDialog& d) {
    if (auto* grid = Child<QTableWidget>(d, "dbgAreas")) grid->selectRow(row);
    Click(button)(d);
  };
}

TDialogScript::TStep ChooseLanguage(int index) {
  return [index](QDialog& d) {
    if (auto* box = Child<QComboBox>(d, "cbLanguage")) box->setCurrentIndex(index);
    Click("bChange")(d);
  };
}

TDialogScript::TStep TypePassword(const std::string& text, const char* button) {
  return [text, button](QDialog& d) {
    if (auto* edit = Child<QLineEdit>(d, "Password")) edit->setText(QString::fromStdString(text));
    Click(button)(d);
  };
}

TProgramFolder::TProgramFolder(dbtest::TTemplate kind) {
  // The template is copied to Database(); std::filesystem::copy_file throws if that file already
  // exists.
  std::filesystem::copy_file(dbtest::TemplateFile(kind), Database());
  LinkProgram();
}

TProgramFolder::TProgramFolder() { LinkProgram(); }

void TProgramFolder::LinkProgram() {
  // Program() points to the real test binary, so reading the version of the program path reads
  // this binary's version.
  std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), Program());
}

void StartupTest::SetUp() {
  guitest::App();
  comm::trace::SetLevel(comm::trace::Level::Off);
  config_ = std::make_unique<dbtest::TTempFolder>();
  // Each test gets its own configuration folder, so language files from one test do not reach the
  // next.
  setenv("XDG_CONFIG_HOME", config_->Path().c_str(), 1);
}

void StartupTest::TearDown() {
  comm::trace::SetLevel(comm::trace::Level::Off);
  unsetenv("XDG_CONFIG_HOME");
  // Pending events are processed so that deferred work from the test is done before the next test
  // starts.
  guitest::ProcessEvents();
}

startup::TStartup StartupTest::Start(const std::filesystem::path& program, bool selfUpdate) {
  startup::TStartupSeams seams;
  // Every fake window shares window_, so the record keeps what happened to a window after startup
  // has destroyed it.
  seams.CreateWindow = [this, program, selfUpdate] {
    return std::make_unique<TFakeWindow>(window_, QString::fromStdString(comm::GetExeVersion(program.string())),
                                         selfUpdate);
  };
  seams.CreateDataModule = [this](const std::filesystem::path& database, const std::filesystem::path& settings) {
    ++dataModulesCreated_;
    return std::make_unique<dme::TDME>(database, settings);
  };
  seams.RunDialog = [this](QDialog& dialog) { return dialogs_.Run(dialog); };
  return startup::Start(program, std::move(seams));
}

QString ProjectVersion() { return QString::fromStdString(comm::GetExeVersion("/proc/self/exe")); }

// The number of VERSIONS rows for the application file name, read through a separate connection to
// the database.
int64_t ProgramRows(const std::filesystem::path& database) {
  db::TDatabase d;
  d.Open(database);
  return dbtest::QueryInt(d, "SELECT COUNT(*) FROM VERSIONS WHERE V_NAME = ?", {dme::TDMEData::AppFile()});
}

}  // namespace startuptest
