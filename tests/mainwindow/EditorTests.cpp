// What every editor of the main window does alike: an open editor keeps its
// buffer when its list is read again, a refused post is a warning, the edits
// take the column limits, deletes ask, each state change is traced, and a
// value set without a click is the value posted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "BaseController.h"
#include "Main.h"
#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"
#include "StderrCapture.h"
#include "Trace.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

}  // namespace

// --- an open editor keeps its buffer; a refused post keeps it and warns ---

TEST(MainWindowEditors, AnOpenEditorKeepsItsBufferAndRowOnListChanged) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardBob);
  f.Click("dbnCardsEdit");
  f.Type("eCDName", "Bob edited");
  f.w->ListChanged(dme::dlCards, f.h.cardAlice);
  EXPECT_EQ(f.w->CardState(), esEdit);
  EXPECT_EQ(f.w->CardBuffer().CD_ID, f.h.cardBob);
  EXPECT_EQ(f.w->CardBuffer().CD_NAME, "Bob edited");
  EXPECT_EQ(f.Find<QLineEdit>("eCDName")->text(), "Bob edited");
  EXPECT_EQ(f.h.dme->Link().SelectedCard(), f.h.cardBob);
  f.Click("dbnCardEditPost");
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {f.h.cardBob}), "Bob edited");
  // Browsing: the grid follows the requested row.
  f.w->ListChanged(dme::dlCards, f.h.cardAlice);
  EXPECT_EQ(f.h.dme->Link().SelectedCard(), f.h.cardAlice);
  // The controller editor likewise.
  f.SelectController(f.h.cRfl);
  f.Click("dbnControllersInsert");
  f.Type("eCName", "New one");
  f.w->ListChanged(dme::dlControllers, f.h.cZarn);
  EXPECT_EQ(f.w->ControllerState(), esInsert);
  EXPECT_EQ(f.w->ControllerBuffer().C_NAME, "New one");
}

TEST(MainWindowEditors, ARefusedPostKeepsTheBufferAndIsAWarning) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  const QString tooLong(61, QChar(0x0416));
  auto* name = f.Find<QLineEdit>("eCDName");
  EXPECT_EQ(name->maxLength(), 60);
  // Past the edit's own limit, as an imported or filled value could be.
  name->setMaxLength(100);
  f.Type("eCDName", tooLong);
  f.Click("dbnCardEditPost");
  EXPECT_TRUE(f.reports.empty());
  const std::vector<QString> messages = f.prompt.Texts(guitest::TPromptRecord::pkMessage);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(f.prompt.Records().back().MessageKind, ui::TMessageKind::mkWarning);
  EXPECT_EQ(messages[0], "Name: at most 60 characters");
  EXPECT_EQ(f.w->LogLines().back(), "Name: at most 60 characters");
  EXPECT_EQ(f.w->CardState(), esEdit);
  EXPECT_EQ(QString::fromStdString(f.w->CardBuffer().CD_NAME), tooLong);
  EXPECT_EQ(f.h.QueryText("select CD_NAME from USERS where CD_ID = ?", {f.h.cardAlice}), "Alice");
}

TEST(MainWindowEditors, EditsTakeTheColumnLimits) {
  TFixture f;
  f.Open();
  EXPECT_EQ(f.Find<QLineEdit>("eSearch")->maxLength(), 248);
  EXPECT_EQ(f.Find<QLineEdit>("eSearchCardName")->maxLength(), 248);
  EXPECT_EQ(f.Find<QLineEdit>("IP")->maxLength(), 15);
  for (const char* name : {"eAName", "eACPerson", "eACPPhone", "eAPass", "ePortName", "eCName", "eCDName",
                           "eCDNumber", "eCDPass"})
    EXPECT_LT(f.Find<QLineEdit>(name)->maxLength(), 32767) << name;
}

// --- deleting a card or a controller asks ---

TEST(MainWindowActions, CardAndControllerDeletesAsk) {
  TFixture f;
  f.Open();
  f.SelectCard(f.h.cardBob);
  f.prompt.AnswerNo();
  f.Click("dbnCardsDelete");
  EXPECT_EQ(f.h.Query("select count(*) from USERS where CD_ID = ?", {f.h.cardBob}), 1);
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion), (std::vector<QString>{text::DeleteRecord}));
  // Yes, then the data module's own question (communication is off): Yes.
  f.prompt.AnswerYes();
  f.prompt.AnswerYes();
  f.SelectCard(f.h.cardBob);
  f.Click("dbnCardsDelete");
  EXPECT_EQ(f.h.Query("select count(*) from USERS where CD_ID = ?", {f.h.cardBob}), 0);

  // The controller delete takes its doors and every right on them: it asks
  // first, and No keeps all of it.
  dbtest::AddRight(f.h.other, f.h.cardAlice, f.h.dRfl1, false);
  auto rows = [&] {
    return std::vector<int64_t>{
        f.h.Query("select count(*) from CONTROLLERS where C_ID = ?", {f.h.cRfl}),
        f.h.Query("select count(*) from DOORS where CONTROLLERS_C_ID = ?", {f.h.cRfl}),
        f.h.Query("select count(*) from USERS_DOORS where DOORS_D_ID = ?", {f.h.dRfl1})};
  };
  f.prompt.Clear();
  f.SelectController(f.h.cRfl);
  f.prompt.AnswerNo();
  f.Click("dbnControllersDelete");
  EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkQuestion), (std::vector<QString>{text::DeleteRecord}));
  EXPECT_EQ(rows(), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(f.w->ControllerModel().rowCount(), 3);
  f.prompt.AnswerYes();
  f.SelectController(f.h.cRfl);
  f.Click("dbnControllersDelete");
  EXPECT_EQ(rows(), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(f.w->ControllerModel().rowCount(), 2);
  EXPECT_TRUE(f.reports.empty());
}

// --- each state change is traced ---

TEST(MainWindowEditors, EachStateChangeIsTraced) {
  TFixture f;
  f.Open();
  const comm::trace::Level before = comm::trace::GetLevel();
  comm::trace::SetLevel(comm::trace::Level::Note);
  testsupport::TStderrCapture capture(f.h.copy.Folder() / "trace.txt");
  f.Click("dbnCardsInsert");
  f.Click("dbnCardEditCancel");
  f.Click("dbnAreaEdit");
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(before);
  EXPECT_NE(trace.find("StateChanget for dsCards to 3"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StateChanget for dsCards to 1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("StateChanget for dsArea to 2"), std::string::npos) << trace;
}

// --- changes made without a click are posted ---

// The keyboard or assistive technology sets a control's value without a
// click: the value shown is the value posted. What the window writes itself
// sets no TS flag.
TEST(MainWindowEditors, ChangesWithoutAClickArePosted) {
  TFixture f;
  f.Open();
  f.Click("dbnControllersInsert");
  f.Find<QLineEdit>("eCName")->setText("Keyboard");
  f.Find<QRadioButton>("rbCType1")->setChecked(true);
  f.Find<QSpinBox>("seCAddress")->setValue(7);
  f.Click("dbnControllersPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_EQ(f.h.Query("select count(*) from CONTROLLERS where C_NAME = 'Keyboard' and C_TYPE = 1 and C_ADDRESS = 7"),
            1);

  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  EXPECT_FALSE(f.w->TSFlag());
  f.Find<QCheckBox>("cbActive")->setChecked(false);
  EXPECT_TRUE(f.w->TSFlag());
  f.w->TSFlag() = false;
  f.Find<QComboBox>("cbTS")->setCurrentIndex(5);
  EXPECT_TRUE(f.w->TSFlag());
  f.Find<QLineEdit>("eCDName")->setText("Alice K");
  f.Click("dbnCardEditPost");
  ASSERT_TRUE(f.reports.empty()) << f.reports.front();
  EXPECT_EQ(f.h.Query("select count(*) from USERS where CD_ID = ? and CD_TS = 5 and CD_ACTIVE = 0 and "
                      "CD_NAME = 'Alice K'",
                      {f.h.cardAlice}),
            1);

  // The program's own changes: the row shown on edit, a card filled from a reader.
  f.SelectCard(f.h.cardBob);
  f.Click("dbnCardsEdit");
  EXPECT_FALSE(f.w->TSFlag());
  dme::TCardRow read = f.w->CardBuffer();
  read.CD_TS = 7;
  read.CD_ACTIVE = 1;
  f.w->FillEditedCard(read);
  EXPECT_FALSE(f.w->TSFlag());
  EXPECT_EQ(f.Find<QComboBox>("cbTS")->currentText(), "07");
  EXPECT_TRUE(f.Find<QCheckBox>("cbActive")->isChecked());
  EXPECT_EQ(f.w->CardBuffer().CD_TS, 7);
}
