#pragma once
// The main window over the data module (virtual time, a real database file,
// the simulators of TCommHarness) with fakes for everything it opens outside
// itself: the prompt, the setup dialogs, the wizard, the update check, the
// exception report, the about box and the door dialog. Shared by the window's
// tests and the screenshot tour.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QTableView>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AutoDetectPlan.h"
#include "CommHarness.h"
#include "GuiApp.h"
#include "Main.h"
#include "ScriptedPrompt.h"

class QAction;

namespace mainwintest {

struct TMainFixture {
  QApplication& app = guitest::App();
  dmetest::TCommHarness h;
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped{prompt};
  std::vector<std::string> reports;
  std::vector<std::string> calls;
  std::optional<std::string> setupAnswer;
  std::optional<ui::TAutoDetectOutcome> wizardAnswer;
  int updateAnswer = 0;
  std::filesystem::path logFile = h.copy.Folder() / "VeltranaTool.log";
  std::unique_ptr<mainwin::TfMain> w;

  TMainFixture() = default;
  ~TMainFixture();
  TMainFixture(const TMainFixture&) = delete;
  TMainFixture& operator=(const TMainFixture&) = delete;

  // The fakes: each records its call in `calls` and gives the scripted answer.
  mainwin::TMainServices Services();
  void Make();
  // The fakes, with the program's own about box and CSV export.
  void MakeWithDefaultAboutAndExport();
  // Opens the window on an area of the database (the harness's own by
  // default), or on a new, unposted one, and waits for its events.
  void Open(int32_t area = -1, bool newArea = false);

  template <class T>
  T* Find(const char* name) {
    T* x = w->findChild<T*>(name);
    EXPECT_NE(x, nullptr) << name;
    return x;
  }
  QAction* Action(const char* name);
  // What the user does: typing, picking and clicking. Picking and clicking
  // wait for the events grid's read they may start (WaitForEvents).
  void Type(const char* name, const QString& text);
  void Pick(const char* name, int index);
  void Click(const char* name);
  // Runs the loop until the events grid's reads (on their worker) are over; false on time-out.
  bool WaitForEvents(std::chrono::seconds limit = std::chrono::seconds(30));
  void SelectCard(int32_t id);
  void SelectController(int32_t id);
  // Starts communication and runs until the Zarn200 is ConfigReady.
  bool StartAndWait();
};

}  // namespace mainwintest
