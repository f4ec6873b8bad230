// The cards page of the main window: the time schedule flag, sending cards,
// the door setup of a card and what the card fields take.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>

#include "Main.h"
#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

}  // namespace

// --- the time schedule flag follows the user; a schedule above 15 is kept ---

TEST(MainWindowHandlers, TSFlagOnlyFromUserActions) {
  // The schedule flag must be raised by the user's edits of the schedule or the active box, never
  // by loading a card into the editors.
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  EXPECT_FALSE(f.w->TSFlag());  // loading the row sets nothing
  f.Pick("cbTS", 3);
  EXPECT_TRUE(f.w->TSFlag());
  EXPECT_EQ(f.w->CardBuffer().CD_TS, 3);
  // Cancel clears the flag, so the next edit starts without it.
  f.Click("dbnCardEditCancel");
  EXPECT_FALSE(f.w->TSFlag());
  f.Click("dbnCardsEdit");
  // A click on the active box also raises the flag, and takes Alice's CD_ACTIVE to 0.
  f.Click("cbActive");
  EXPECT_TRUE(f.w->TSFlag());
  EXPECT_EQ(f.w->CardBuffer().CD_ACTIVE, 0);
  // A refused post keeps the flag for the next one; a post clears it.
  f.Find<QLineEdit>("eCDName")->setMaxLength(100);
  f.Type("eCDName", QString(61, QChar('x')));
  f.Click("dbnCardEditPost");
  ASSERT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkMessage).size(), 1u);
  EXPECT_TRUE(f.reports.empty());
  EXPECT_TRUE(f.w->TSFlag());
  f.Type("eCDName", "Alice");
  f.Click("dbnCardEditPost");
  EXPECT_EQ(f.w->CardState(), esBrowse);
  EXPECT_FALSE(f.w->TSFlag());
}

TEST(MainWindowEditors, AScheduleAbove15IsKeptWhenOtherFieldsArePosted) {
  TFixture f;
  {
    db::TTransaction t(f.h.other, db::tkReadCommitted);
    t.Start();
    // The schedule 200 is written and committed through a second connection before the window
    // opens, so the window loads it as existing data.
    f.h.other.ExecuteImmediate(t, "update USERS set CD_TS = 200 where CD_ID = " + std::to_string(f.h.cardAlice));
    t.Commit();
  }
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  EXPECT_EQ(f.Find<QComboBox>("cbTS")->currentText(), "200");
  f.Type("eCDName", "Alice B");
  f.Click("dbnCardEditPost");
  EXPECT_TRUE(f.reports.empty()) << f.reports.front();
  // Posting other fields leaves the 200 in place; only picking an item writes a schedule.
  EXPECT_EQ(f.h.Query("select CD_TS from USERS where CD_ID = ?", {f.h.cardAlice}), 200);
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {f.h.cardAlice}), "Alice B");
  // Picking an item writes it.
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  f.Pick("cbTS", 2);
  f.Click("dbnCardEditPost");
  EXPECT_EQ(f.h.Query("select CD_TS from USERS where CD_ID = ?", {f.h.cardAlice}), 2);
}

// --- sending cards ---

TEST(MainWindowActions, SendWithoutCommunicationAsksToStartIt) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  // Without started communication the send only logs a request to start it.
  f.Action("aSendCard")->trigger();
  EXPECT_EQ(f.w->LogLines().back(), "Start communication");
}

TEST(MainWindowActions, SendAndSendAllKeepTheSelection) {
  TFixture f;
  f.Open();
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  // The Zarn controller's two doors must be read before a right can be added on the first one.
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.dme->Data().Doors(f.h.cZarn).size() == 2; }));
  const int32_t door1 = f.h.dme->Data().Doors(f.h.cZarn)[0].D_ID;
  dbtest::AddRight(f.h.other, f.h.cardAlice, door1, false);
  // Carol gets a right on the same door but is not selected, so the single send must not reach the
  // store while Send All later must.
  const int32_t carol = dbtest::AddCard(f.h.other, f.h.area, "Carol", "0000000077", "7777", 2, true);
  dbtest::AddRight(f.h.other, carol, door1, false);
  // Tells the window that the card list changed, so Carol is loaded before the selection is made.
  f.w->ListChanged(dme::dlCards, -1);
  f.SelectCard(f.h.cardAlice);
  f.Action("aSendCard")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.FindCard("0012345678") != nullptr; }))
      << ::testing::PrintToString(f.w->LogLines());
  EXPECT_EQ(f.h.store.FindCard("0000000077"), nullptr);
  f.SelectCard(f.h.cardBob);
  f.SelectController(f.h.cZarn);  // the data module may have moved it to a controller it reported on
  f.w->UpdateActions();
  ASSERT_TRUE(f.Action("aSendAll")->isEnabled());
  f.Action("aSendAll")->trigger();
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.store.FindCard("0000000077") != nullptr; }));
  // Send All must leave Bob selected, both in the link and in the grid's current row.
  EXPECT_EQ(f.h.dme->Link().SelectedCard(), f.h.cardBob);
  EXPECT_EQ(f.w->CardModel().At(f.Find<QTableView>("dbgCards")->currentIndex().row())->CD_ID, f.h.cardBob);
}

// --- the door setup of a card ---

TEST(MainWindowEditors, DoorSetupPostsANewCardFirstAndStaysInEdit) {
  TFixture f;
  f.Open();
  f.Click("dbnCardsInsert");
  f.Type("eCDName", "Dora");
  f.Type("eCDNumber", "0000000099");
  // On an unsaved card, door setup posts it first to get the CD_ID that the recorded "doors <id>"
  // call uses; the card then stays in edit.
  f.Click("bDoorSetup");
  EXPECT_EQ(f.w->CardState(), esEdit);
  const int32_t id = f.w->CardBuffer().CD_ID;
  EXPECT_EQ(f.calls.back(), "doors " + std::to_string(id));
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {id}), "Dora");
}

// --- what the card number and PIN fields take ---

TEST(MainWindowEditors, CardNumbersAndPINsTakeDigitsAndTheLimitsAreShown) {
  TFixture f;
  f.Open();
  struct TCase {
    const char* edit;
    std::vector<QString> refused, taken;
  };
  // The card number takes hexadecimal digits in either case, the PIN only decimal ones; spaces and
  // dashes are refused by both.
  for (const TCase& c : {TCase{"eCDNumber", {"12AB-34", " 123", "12G4"}, {"1234", "12a4", "0A1B2C3D4E"}},
                         TCase{"eCDPass", {"12AB-34", " 123", "12a4"}, {"1234"}}}) {
    SCOPED_TRACE(c.edit);
    const QValidator* v = f.Find<QLineEdit>(c.edit)->validator();
    ASSERT_NE(v, nullptr);
    for (QString text : c.refused) {
      int pos = 0;
      EXPECT_EQ(v->validate(text, pos), QValidator::Invalid) << text.toStdString();
    }
    for (QString text : c.taken) {
      int pos = 0;
      EXPECT_EQ(v->validate(text, pos), QValidator::Acceptable) << text.toStdString();
    }
  }
  EXPECT_TRUE(f.Find<QLineEdit>("eCDNumber")->toolTip().contains("10"));
  EXPECT_TRUE(f.Find<QLineEdit>("eCDNumber")->toolTip().contains("A-F"));
  EXPECT_TRUE(f.Find<QLineEdit>("eCDPass")->toolTip().contains("4 digits"));
  EXPECT_TRUE(f.Find<QSpinBox>("seCAddress")->toolTip().contains("0-254"));
  EXPECT_EQ(f.Find<QLineEdit>("eSearchCardName")->placeholderText(), "Search cards here");
  EXPECT_EQ(f.Find<QLineEdit>("eSearch")->placeholderText(), "Search events here");
}

// The PIN field takes the four digits the door controllers keep, typed key
// by key; the card number field takes hexadecimal digits, stored in upper case.
TEST(MainWindowEditors, ThePinFieldTakesFourDigitsAsTyped) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  // Keys are sent one at a time, so the validator and the length limit judge each key as they
  // would the user's typing, unlike setText.
  auto type = [&](const char* name, const QString& keys) {
    auto* edit = f.Find<QLineEdit>(name);
    edit->setFocus(Qt::TabFocusReason);
    // With all text selected, the first key replaces the old value.
    edit->selectAll();
    for (QChar c : keys) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &release);
    }
    return edit->text();
  };
  EXPECT_EQ(f.Find<QLineEdit>("eCDPass")->maxLength(), 4);
  EXPECT_EQ(type("eCDPass", "123456"), "1234");
  // The limit drops keys after the fourth, and each letter is refused on its own, so "9x8y76"
  // leaves "9876".
  EXPECT_EQ(type("eCDPass", "9x8y76"), "9876");
  // 'g' is not a hex digit and is dropped; the edit keeps lower case, and the post stores
  // "a1b2c3d" in upper case, padded with zeros to ten characters, as "000A1B2C3D".
  EXPECT_EQ(type("eCDNumber", "a1b2c3dg"), "a1b2c3d");
  f.Click("dbnCardEditPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_EQ(f.h.QueryText("select CD_PASS from USERS where CD_ID = ?", {f.h.cardAlice}), "9876");
  EXPECT_EQ(f.h.QueryText("select CD_NUMBER from USERS where CD_ID = ?", {f.h.cardAlice}), "000A1B2C3D");
}
