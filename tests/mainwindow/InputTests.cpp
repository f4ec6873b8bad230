// What the installer types into the main window, key by key on the real
// widgets (offscreen): every edit takes no more than its column holds, the
// bridge's port box takes every TCP port, and an input the window refuses is
// a plain warning with one system-log line, never the exception report.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "DME.h"
#include "MainWindowFixture.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

// Shows the tab holding `name`, focuses the control as the installer does
// (the window active, the old text selected) and types `keys` one by one.
void KeyIn(TFixture& f, const char* name, const QString& keys) {
  QWidget* w = f.Find<QWidget>(name);
  ASSERT_NE(w, nullptr);
  auto* tabs = f.Find<QTabWidget>("Tabs");
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->widget(i)->isAncestorOf(w)) tabs->setCurrentIndex(i);
  if (auto* pages = f.Find<QTabWidget>("pcPorts"); pages->isAncestorOf(w))
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(w)) pages->setCurrentIndex(i);
  f.w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
  w->setFocus(Qt::TabFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) s->selectAll();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->selectAll();
  QTest::keyClicks(w, keys);
}

QString TextOf(TFixture& f, const char* name) {
  if (auto* m = f.w->findChild<QPlainTextEdit*>(name)) return m->toPlainText();
  return f.Find<QLineEdit>(name)->text();
}

// The refusals the prompt recorded: the texts of its warnings.
std::vector<QString> Warnings(const guitest::TScriptedPrompt& p) {
  std::vector<QString> out;
  for (const guitest::TPromptRecord& r : p.Records())
    if (r.Kind == guitest::TPromptRecord::pkMessage && r.MessageKind == ui::TMessageKind::mkWarning) out.push_back(r.Text);
  return out;
}

TEST(MainWindowTyping, EveryEditTakesWhatItsColumnHolds) {
  TFixture f;
  f.Open();
  struct TCase {
    const char* edit;
    const char* column;
    QChar key;
    const char* opens;   // the navigator button that opens the editor, if any
    const char* closes;  // the one that cancels it
    int fieldLimit = 0;  // a field that takes less than its column: its own limit
  };
  const std::vector<TCase> cases = {
      {"eAName", "A_NAME", 'n', nullptr, "dbnAreaCancel"},
      {"eACPerson", "A_CPERSON", 'p', nullptr, "dbnAreaCancel"},
      {"eACPPhone", "A_CPPHONE", '5', nullptr, "dbnAreaCancel"},
      {"eAPass", "A_PASS", 's', nullptr, "dbnAreaCancel"},
      {"mADesc", "A_DESC", 'd', nullptr, "dbnAreaCancel"},
      {"ePortName", "P_NAME", 'r', nullptr, "dbnPortsCancel"},
      {"eLanPortName", "P_NAME", 'l', nullptr, "dbnPortsLANCancel"},
      {"eCName", "C_NAME", 'c', "dbnControllersInsert", "dbnControllersCancel"},
      {"eCDName", "CD_NAME", 'h', "dbnCardsEdit", "dbnCardEditCancel"},
      {"eCDNumber", "CD_NUMBER", '7', "dbnCardsEdit", "dbnCardEditCancel"},
      // The PIN: as many digits as the door controllers keep.
      {"eCDPass", "CD_PASS", '3', "dbnCardsEdit", "dbnCardEditCancel", 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.edit);
    ASSERT_GT(dme::ColumnLimit(c.column), 0);
    const int limit = c.fieldLimit > 0 ? c.fieldLimit : dme::ColumnLimit(c.column);
    ASSERT_LE(limit, dme::ColumnLimit(c.column));
    if (std::string(c.opens ? c.opens : "") == "dbnCardsEdit") f.SelectCard(f.h.cardAlice);
    if (c.opens) f.Click(c.opens);
    KeyIn(f, c.edit, QString(limit + 3, c.key));
    EXPECT_EQ(TextOf(f, c.edit), QString(limit, c.key));
    f.Click(c.closes);
  }
  EXPECT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_TRUE(Warnings(f.prompt).empty());

  // What the area's edits show after the typing is what is stored: the
  // phone typed past its column is stored as it was shown.
  KeyIn(f, "eACPPhone", "+359 2 123 4567");
  EXPECT_EQ(TextOf(f, "eACPPhone"), "+359 2 123");
  KeyIn(f, "eAName", "Area typed");
  KeyIn(f, "mADesc", QString(520, 'x'));
  KeyIn(f, "eACPerson", "Ivan Petrov");
  f.Click("dbnAreaPost");
  EXPECT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_TRUE(Warnings(f.prompt).empty());
  EXPECT_EQ(f.w->AreaState(), esBrowse);
  const auto stored = *f.h.dme->Data().AreaRow(f.h.area);
  EXPECT_EQ(stored.A_CPPHONE, "+359 2 123");
  EXPECT_EQ(stored.A_NAME, "Area typed");
  EXPECT_EQ(stored.A_CPERSON, "Ivan Petro");
  EXPECT_EQ(stored.A_DESC, std::string(500, 'x'));
  EXPECT_EQ(TextOf(f, "eACPPhone").toStdString(), stored.A_CPPHONE);
  EXPECT_EQ(TextOf(f, "eACPerson").toStdString(), stored.A_CPERSON);
  EXPECT_EQ(TextOf(f, "mADesc").toStdString(), stored.A_DESC);
}

// A bridge listens on any TCP port: the box takes 1 to 65535 as typed.
TEST(MainWindowTyping, ThePortBoxTakesEveryTcpPort) {
  TFixture f;
  f.Open();
  struct TCase {
    const char* typed;
    const char* shown;
  };
  for (const TCase& c : {TCase{"10001", "10001"}, TCase{"65535", "65535"}, TCase{"65536", "6553"},
                         TCase{"5000", "5000"}, TCase{"1", "1"}, TCase{"123456", "12345"}, TCase{"9x9", "99"}}) {
    SCOPED_TRACE(c.typed);
    KeyIn(f, "eIPPort", c.typed);
    EXPECT_EQ(TextOf(f, "eIPPort"), c.shown);
  }
  // Typed, posted and shown again.
  KeyIn(f, "IP", "10.0.0.7");
  KeyIn(f, "eIPPort", "10001");
  f.Click("dbnPortsLANPost");
  EXPECT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_TRUE(Warnings(f.prompt).empty());
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {f.w->PortBuffer().P_ID}), "10.0.0.7:10001");
  f.w->ListChanged(dme::dlPorts, -1);
  EXPECT_EQ(TextOf(f, "eIPPort"), "10001");
  EXPECT_EQ(TextOf(f, "IP"), "10.0.0.7");
}

// Input the window refuses: a warning box with the reason and one line in
// the system log; the exception report stays out of it, the editor open.
TEST(MainWindowRefusals, AreAWarningWithOneLogLineNotTheReport) {
  struct TCase {
    const char* name;
    std::function<void(TFixture&)> act;
    std::function<std::string(TFixture&)> warning;
  };
  const std::vector<TCase> cases = {
      {"empty area name",
       [](TFixture& f) {
         f.Click("dbnAreaEdit");
         KeyIn(f, "eAName", "x");
         QTest::keyClick(f.Find<QLineEdit>("eAName"), Qt::Key_Backspace);
         f.Click("dbnAreaPost");
         EXPECT_EQ(f.w->AreaState(), esEdit);
       },
       [](TFixture&) { return std::string("Area: a name is needed"); }},
      {"address in use",
       [](TFixture& f) {
         f.SelectController(f.h.cZarn);
         f.Click("dbnControllersInsert");
         KeyIn(f, "eCName", "Second reader");
         KeyIn(f, "seCAddress", "3");
         f.Click("dbnControllersPost");
         EXPECT_EQ(f.w->ControllerState(), esInsert);
       },
       [](TFixture& f) {
         return "Address 3 is already used by \"" + f.h.dme->Data().ControllerRow(f.h.cRfl)->C_NAME + "\" on this port";
       }},
      {"port box out of range",
       [](TFixture& f) {
         KeyIn(f, "IP", "10.0.0.7");
         KeyIn(f, "eIPPort", "0");
         f.Click("dbnPortsLANPost");
         EXPECT_EQ(f.w->PortState(), esEdit);
       },
       [](TFixture&) { return std::string("IP Port: 1-65535"); }},
      {"bridge search without network",
       [](TFixture& f) {
         f.h.fake.SetUdpSendFails("Network is unreachable");
         f.Click("bAutodetect");
       },
       [](TFixture&) { return std::string("Autodetect Ethernet Devices: Network is unreachable"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture f;
    f.Open();
    const size_t lines = f.w->LogLines().size();
    c.act(f);
    EXPECT_TRUE(f.reports.empty()) << f.reports.front();
    const std::string warning = c.warning(f);
    EXPECT_EQ(Warnings(f.prompt), (std::vector<QString>{QString::fromStdString(warning)}));
    const std::vector<std::string> after = f.w->LogLines();
    ASSERT_EQ(after.size(), lines + 1);
    EXPECT_EQ(after.back(), warning);
  }
}

}  // namespace
