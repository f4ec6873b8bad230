/*
 * Builds the main window under test with fake outside services and drives it as a user would. The
 * lambdas from Services() capture the fixture, append a text to calls or reports and return the
 * scripted setupAnswer, wizardAnswer or updateAnswer, so the fixture must outlive its window.
 * Open, Pick and Click end in WaitForEvents, which runs the loop until the events grid's
 * background read is over.
 */
#include "MainWindowFixture.h"

#include <QAction>

#include "BaseController.h"
#include "EventSearch.h"

using namespace mainwin;

namespace mainwintest {

TMainFixture::~TMainFixture() {
  // The window goes first and the queued events are run while the harness and the prompt it uses
  // still exist.
  w.reset();
  guitest::ProcessEvents();
}

TMainServices TMainFixture::Services() {
  TMainServices s;
  s.ReportError = [this](const std::string& t) { reports.push_back(t); };
  s.EditConfiguration = [this](QWidget*, TSetupDialog d, const std::string& cfg) {
    // Records the dialog number and 1 or 0 for a non-empty text, e.g. "setup 3 1".
    calls.push_back("setup " + std::to_string(d) + " " + std::to_string(cfg.size() > 0));
    return setupAnswer;
  };
  s.RunWizard = [this](QWidget*, const std::optional<std::string>& port) {
    calls.push_back("wizard " + port.value_or("-"));
    return wizardAnswer;
  };
  s.CheckForUpdate = [this](QWidget*, const QString& caption, const QString& file, const QString&) {
    calls.push_back("update " + caption.toStdString() + " " + file.toStdString());
    return updateAnswer;
  };
  s.StartupUpdateCheck = [this](QWidget*) {
    calls.push_back("startup check");
    return false;
  };
  s.InstallExceptionReport = [this](const QString& caption, std::function<void(const std::string&)>) {
    calls.push_back("report " + caption.toStdString());
  };
  s.CreateAbout = [this](const QString& p, const QString&) { calls.push_back("about made " + p.toStdString()); };
  s.ShowAbout = [this](QWidget*) { calls.push_back("about shown"); };
  s.RunDoorList = [this](QWidget*, dme::TDME&, int32_t id) { calls.push_back("doors " + std::to_string(id)); };
  return s;
}

void TMainFixture::Make() { w = std::make_unique<TfMain>(Services()); }

void TMainFixture::MakeWithDefaultAboutAndExport() {
  TMainServices s = Services();
  TMainServices d = DefaultMainServices();
  s.CreateAbout = d.CreateAbout;
  s.ShowAbout = d.ShowAbout;
  s.Export = d.Export;
  w = std::make_unique<TfMain>(s);
}

void TMainFixture::Open(int32_t area, bool newArea) {
  if (!w) Make();
  w->setObjectName("fMain");
  // A new area takes a fresh, unposted row; otherwise the row must exist, as it is dereferenced
  // unchecked.
  dme::TAreaRow row = newArea ? h.dme->Data().NewArea() : *h.dme->Data().AreaRow(area < 0 ? h.area : area);
  w->Open(*h.dme, row, newArea, logFile);
  guitest::ProcessEvents();
  EXPECT_TRUE(WaitForEvents());
}

QAction* TMainFixture::Action(const char* name) { return Find<QAction>(name); }

void TMainFixture::Type(const char* name, const QString& text) {
  auto* e = Find<QLineEdit>(name);
  e->setText(text);
  // setText alone does not emit textEdited, so the user's signal is sent by hand.
  emit e->textEdited(text);
}

void TMainFixture::Pick(const char* name, int index) {
  auto* c = Find<QComboBox>(name);
  c->setCurrentIndex(index);
  // setCurrentIndex emits neither activated nor textActivated, so both are sent as a user's pick
  // would send them.
  emit c->activated(index);
  emit c->textActivated(c->itemText(index));
  EXPECT_TRUE(WaitForEvents());
}

void TMainFixture::Click(const char* name) {
  Find<QAbstractButton>(name)->click();
  EXPECT_TRUE(WaitForEvents());
}

bool TMainFixture::WaitForEvents(std::chrono::seconds limit) {
  // With no search object, or one that is idle, the wait ends at once and reports success.
  auto* search = w->findChild<TEventSearch*>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The read hands its rows over by a posted call, which wakes the loop.
  while (search && search->Busy() && std::chrono::steady_clock::now() < deadline)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return !search || !search->Busy();
}

void TMainFixture::SelectCard(int32_t id) {
  auto* grid = Find<QTableView>("dbgCards");
  // The key lambda picks CD_ID, so Find looks for the row whose card id equals id.
  int row = w->CardModel().Find([](const dme::TCardRow& r) { return r.CD_ID; }, id);
  grid->setCurrentIndex(w->CardModel().index(row, 0));
}

void TMainFixture::SelectController(int32_t id) {
  auto* grid = Find<QTableView>("dbgControllers");
  for (int i = 0; i < w->ControllerModel().rowCount(); ++i)
    if (w->ControllerModel().At(i)->C_ID == id) grid->setCurrentIndex(w->ControllerModel().index(i, 0));
}

bool TMainFixture::StartAndWait() {
  Action("aStartComm")->trigger();
  return h.RunUntil([&] {
    comm::TBaseController* c = h.Controller(h.cZarn);
    return c && c->ConfigReady();
  });
}

}  // namespace mainwintest
