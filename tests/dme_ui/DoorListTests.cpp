// The door-right dialog offscreen over a real database file: its texts, the
// four actions on the current rows, the alarm check box and "Yes".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "CommHarness.h"
#include "DoorList.h"
#include "GuiApp.h"
#include "ScriptedPrompt.h"
#include "WidgetDump.h"

using dmetest::TCommHarness;

namespace {

// Rights of the card cardAlice as they stand in the data, each as the door name and its SOTACTIVE
// value, so "Zarn100 door 1 1" is a right with alarm; sorted so the checks do not depend on the
// order the rights come back in.
std::vector<std::string> Rights(TCommHarness& h) {
  std::vector<std::string> out;
  for (const dme::TRightRow& r : h.dme->Data().Rights(h.cardAlice))
    out.push_back(r.door_name + " " + std::to_string(r.SOTACTIVE));
  std::sort(out.begin(), out.end());
  return out;
}

// Rows of a table as text, cells joined by " | "; a cell without an item counts as empty text, so
// a right row reads like "Zarn100 door 1 | Alarm: Yes".
std::vector<std::string> Grid(const QTableWidget* grid) {
  std::vector<std::string> out;
  for (int r = 0; r < grid->rowCount(); ++r) {
    std::string line;
    for (int c = 0; c < grid->columnCount(); ++c)
      line += (c ? " | " : "") + (grid->item(r, c) ? grid->item(r, c)->text().toStdString() : std::string());
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(DoorListDialog, CaptionHintsAndControls) {
  guitest::App();
  TCommHarness h;
  QWidget main;
  main.resize(800, 600);
  // The dialog gets a parent so the centring check at the end has a geometry to compare with.
  ui::TfDoorList d(*h.dme, h.cardAlice, &main);
  EXPECT_EQ(d.windowTitle().toStdString(), "Списък с наличните врати");
  EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
  struct Action {
    const char* name;
    const char* text;
    const char* hint;
  };
  // Each action is found by its object name; SCOPED_TRACE tells which of the four failed.
  for (const Action& a : std::vector<Action>{{"aAddAll", ">>>", "Add all available doors"},
                                             {"aAdd", ">", "Add current selected door"},
                                             {"aRemoveAll", "<<<", "Remove all doors from user"},
                                             {"aRemove", "<", "Remove current door from user"}}) {
    SCOPED_TRACE(a.name);
    auto* action = d.findChild<QAction*>(a.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), a.text);
    EXPECT_EQ(action->toolTip().toStdString(), a.hint);
  }
  auto* doors = d.findChild<QTableWidget*>("gDoors");
  auto* rights = d.findChild<QTableWidget*>("gUserDoors");
  ASSERT_TRUE(doors && rights);
  EXPECT_EQ(doors->toolTip().toStdString(), "All available doors in system");
  EXPECT_EQ(rights->toolTip().toStdString(), "Selected doors for the user");
  EXPECT_EQ(doors->horizontalHeaderItem(0)->text().toStdString(), "Врата");
  EXPECT_EQ(rights->horizontalHeaderItem(0)->text().toStdString(), "Врата");
  EXPECT_EQ(rights->horizontalHeaderItem(1)->text().toStdString(), "Alarm");
  EXPECT_EQ(doors->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(d.findChild<QLabel*>("pNote")->text().toStdString(),
            "PLEASE NOTE : All changes made here are applaied  immediate to the hardware!");
  EXPECT_EQ(d.findChild<QCheckBox*>("cbAlarmControl")->text().toStdString(), "Alarm control");
  EXPECT_EQ(d.findChild<QPushButton*>("bYes")->text().toStdString(), "Yes");
  EXPECT_FALSE(d.findChild<QPushButton*>("bAll")->isEnabled());
  // The doors of the seeded database in the order the table shows them; row 1 is "Zarn100 door 1",
  // which the next test relies on.
  EXPECT_EQ(Grid(doors), (std::vector<std::string>{"RFL door", "Zarn100 door 1", "Zarn100 door 2", "iTDC door"}));
  const QString dump = guitest::DumpWidgets(&d);
  // The add-all action is shown on a tool button named bAddAll, as the widget dump lists it.
  EXPECT_TRUE(dump.contains("bAddAll QToolButton")) << dump.toStdString();
  d.show();
  // Centred on its parent (to a few pixels of frame).
  EXPECT_LE((d.geometry().center() - main.geometry().center()).manhattanLength(), 6);
}

// Questions the actions ask go to the scripted prompt, and each answer is set just before the
// action that asks it.
TEST(DoorListDialog, TheFourActionsOnTheCurrentRows) {
  guitest::App();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped{prompt};
  TCommHarness h;
  ui::TfDoorList d(*h.dme, h.cardAlice);
  auto* doors = d.findChild<QTableWidget*>("gDoors");
  auto* rights = d.findChild<QTableWidget*>("gUserDoors");
  auto* alarm = d.findChild<QCheckBox*>("cbAlarmControl");
  // ">" with "Alarm control": the current door with its alarm.
  doors->setCurrentCell(1, 0);
  alarm->setChecked(true);
  d.aAdd->trigger();
  EXPECT_EQ(Rights(h), std::vector<std::string>{"Zarn100 door 1 1"});
  EXPECT_EQ(Grid(rights), std::vector<std::string>{"Zarn100 door 1 | Alarm: Yes"});
  // ">" on a door the card has: the right keeps its alarm setting.
  alarm->setChecked(false);
  doors->setCurrentCell(1, 0);
  d.aAdd->trigger();
  EXPECT_EQ(Rights(h), std::vector<std::string>{"Zarn100 door 1 1"});
  // ">>>": every door, the new ones without alarm.
  d.aAddAll->trigger();
  EXPECT_EQ(Rights(h), (std::vector<std::string>{"RFL door 0", "Zarn100 door 1 1", "Zarn100 door 2 0", "iTDC door 0"}));
  EXPECT_EQ(rights->rowCount(), 4);
  // "<" and "<<<" ask "Delete record?" first; No keeps the rights.
  rights->setCurrentCell(0, 0);
  prompt.AnswerNo();
  d.aRemove->trigger();
  prompt.AnswerNo();
  d.aRemoveAll->trigger();
  EXPECT_EQ(Rights(h).size(), 4u);
  EXPECT_EQ(prompt.Texts(guitest::TPromptRecord::pkQuestion),
            (std::vector<QString>{"Delete record?", "Delete record?"}));
  // "<" with Yes: the current right only.
  rights->setCurrentCell(0, 0);
  // The door name of the current right is kept so the check below can test that no remaining right
  // starts with it; rfind at position 0 is a prefix test.
  const std::string first = rights->item(0, 0)->text().toStdString();
  prompt.AnswerYes();
  d.aRemove->trigger();
  EXPECT_EQ(Rights(h).size(), 3u);
  for (const std::string& r : Rights(h)) EXPECT_EQ(r.rfind(first + " ", 0), std::string::npos);
  // "<<<" with Yes: every right.
  prompt.AnswerYes();
  d.aRemoveAll->trigger();
  EXPECT_TRUE(Rights(h).empty());
  EXPECT_EQ(rights->rowCount(), 0);
  // Records are cleared so the last check sees only questions asked from here on.
  prompt.Clear();
  d.aRemove->trigger();  // nothing current: nothing happens, nothing asked
  d.aRemoveAll->trigger();
  EXPECT_TRUE(Rights(h).empty());
  EXPECT_TRUE(prompt.Records().empty());
}

// Clicking "Yes" closes the dialog with the Accepted result.
TEST(DoorListDialog, YesAccepts) {
  guitest::App();
  TCommHarness h;
  ui::TfDoorList d(*h.dme, h.cardAlice);
  d.show();
  d.findChild<QPushButton*>("bYes")->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}
