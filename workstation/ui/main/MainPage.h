#pragma once
// What the pages of the main window share: the frame they sit in (TfMain)
// and the base of a page. A page builds one tab's controls, wires their
// signals and runs the editor over them; it is no widget of its own (its
// controls sit on the tab the frame adds), so the widget tree is the frame's.
#include <QObject>
#include <QWidget>
#include <functional>
#include <string>

#include "DME.h"
#include "MainRules.h"
#include "MainServices.h"
#include "MainWidgets.h"

class QAction;

namespace mainwin {

// Texts of the window.
namespace text {
inline constexpr const char* StartComm = "Start Communication";
inline constexpr const char* StopComm = "Stop Communication";
inline constexpr const char* StartCommAgain = "Start communication";
inline constexpr const char* NewAreaMessage =
    "Please enter initial data for the new area. After confirm the data, press Next!";
inline constexpr const char* AddAllQuestion = "This command will add ALL cards to ALL doors in this controller";
inline constexpr const char* DeleteRecord = "Delete record?";
// The questions before a system initialisation; %1 names the controller.
inline constexpr const char* SysInitFullQuestion =
    "This command will initialize the controller %1 and delete ALL its cards. Continue?";
inline constexpr const char* SysInitCardsQuestion = "This command will delete ALL cards from the controller %1. Continue?";
// The statistics panel is as wide as this (TBaseController::Statistics of a long run).
inline constexpr const char* StatisticsSample =
    "ID:254/99999 Cards:65535 Cmd:9999999 T:9999999 TO:99999 AETime:9999 Cy:9999 OK:9999999 Err:99999 Q:99 L:99999";
}  // namespace text

// The window the pages sit in, as they see it.
class TMainFrame {
 public:
  virtual ~TMainFrame() = default;
  // The open data module; null before Open and after Detach.
  virtual dme::TDME* Module() const = 0;
  // The window: the parent of questions and dialogs, its caption their title.
  virtual QWidget* Window() = 0;
  virtual const TMainServices& Services() const = 0;
  // Runs body; a refused input (dme::ERefusal) is shown as a warning, any
  // other error goes to the exception report. The enabling rules run
  // afterwards.
  virtual void RunGuarded(const std::function<void()>& body) = 0;
  // An unexpected error: the exception report.
  virtual void Report(const std::string& text) = 0;
  // A refused input: a warning box with the text and one system-log line.
  virtual void Refuse(const std::string& text) = 0;
  // A line of the system log.
  virtual void DoLog(const std::string& text) = 0;
  // Hands the options the pages show to the data module.
  virtual void SyncOptions() = 0;
};

// The window's actions. The frame makes them, shows them in its menu and
// enables them; the pages put them on their buttons and run the ones that act
// on what they show.
struct TMainActions {
  QAction *aStartComm = nullptr, *aExit = nullptr, *aAbout = nullptr, *aCtrlSetup = nullptr, *aSendCard = nullptr,
          *eExport = nullptr, *aSendAll = nullptr, *aSysInitFull = nullptr, *aSysInitCards = nullptr,
          *aSysInitEvents = nullptr, *aControllerSearch = nullptr, *aUsersExport = nullptr,
          *aReadAllRegisteredCards = nullptr, *aUpdate = nullptr, *aAddAllUsers = nullptr;
};

// A page: the frame it belongs to and the guard of its handlers. The page is
// the context of its connections, so none outlives it.
class TMainPage : public QObject {
 protected:
  explicit TMainPage(TMainFrame& frame) : FFrame(frame) {}

  dme::TDME* Module() const { return FFrame.Module(); }
  QWidget* Window() const { return FFrame.Window(); }
  template <class F>
  void Guard(F&& body) {
    FFrame.RunGuarded(std::function<void()>(std::forward<F>(body)));
  }
  void Report(const std::string& text) { FFrame.Report(text); }
  void Refuse(const std::string& text) { FFrame.Refuse(text); }
  void SyncOptions() { FFrame.SyncOptions(); }
  // Sets an editor's state and notes the change in the trace.
  static void SetState(TEditorState& state, const char* dataSource, TEditorState value);

  TMainFrame& FFrame;
  int FLoading = 0;  // > 0 while the page writes its own controls
};

}  // namespace mainwin
