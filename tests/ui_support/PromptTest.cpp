// The standard prompt: only an explicit Yes is consent; closing the question
// answers No. The scripted prompt records what it was asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "GuiApp.h"
#include "Prompt.h"
#include "ScriptedPrompt.h"

namespace {

// Acts on the modal question box once it is open.
void WhenBoxOpens(std::function<void(QMessageBox*)> act) {
  QTimer::singleShot(0, [act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    act(box);
  });
}

TEST(DialogPrompt, OnlyAnExplicitYesIsConsent) {
  guitest::App();
  ui::TDialogPrompt prompt;
  struct TCase {
    const char* name;
    std::function<void(QMessageBox*)> act;
    bool expected;
  } cases[] = {
      {"Yes clicked", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
      {"No clicked", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
      {"closed", [](QMessageBox* b) { b->close(); }, false},
      {"rejected (Esc)", [](QMessageBox* b) { b->reject(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString shownText;
    WhenBoxOpens([&, act = c.act](QMessageBox* b) {
      shownText = b->windowTitle() + "|" + b->text();
      act(b);
    });
    EXPECT_EQ(prompt.AskYesNo(nullptr, "Caption", "Question?"), c.expected);
    EXPECT_EQ(shownText, "Caption|Question?");
  }
}

TEST(DialogPrompt, MessageShowsCaptionAndText) {
  guitest::App();
  ui::TDialogPrompt prompt;
  QString shown;
  WhenBoxOpens([&](QMessageBox* b) {
    shown = b->windowTitle() + "|" + b->text();
    b->button(QMessageBox::Ok)->click();
  });
  prompt.Message(nullptr, "Title", "Done.", ui::TMessageKind::mkWarning);
  EXPECT_EQ(shown, "Title|Done.");
}

TEST(ScriptedPrompt, AnswersInOrderAndRecordsUnscriptedQuestionsAsNo) {
  guitest::TScriptedPrompt scripted;
  ui::TScopedPrompt scope(scripted);
  scripted.AnswerYes();
  scripted.AnswerNo();
  scripted.ChooseFile("/tmp/x.csv");
  EXPECT_TRUE(ui::Prompt().AskYesNo(nullptr, "c", "one"));
  EXPECT_FALSE(ui::Prompt().AskYesNo(nullptr, "c", "two"));
  EXPECT_FALSE(ui::Prompt().AskYesNo(nullptr, "c", "three"));
  EXPECT_EQ(ui::Prompt().SaveFileName(nullptr, "Save", "events.csv", "*.csv"), "/tmp/x.csv");
  EXPECT_EQ(ui::Prompt().OpenFileName(nullptr, "Open", "/", "*"), "");
  ui::Prompt().Message(nullptr, "m", "note", ui::TMessageKind::mkError);
  EXPECT_TRUE(scripted.ScriptUsed());

  const auto& r = scripted.Records();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_FALSE(r[1].Unscripted);
  EXPECT_TRUE(r[2].Unscripted);
  EXPECT_TRUE(r[4].Unscripted);
  EXPECT_EQ(r[5].MessageKind, ui::TMessageKind::mkError);
  EXPECT_EQ(scripted.Texts(guitest::TPromptRecord::pkQuestion),
            (std::vector<QString>{"one", "two", "three"}));
}

TEST(ScriptedPrompt, ScopeRestoresTheStandardDialogs) {
  ui::IPrompt* standard = &ui::Prompt();
  {
    guitest::TScriptedPrompt scripted;
    ui::TScopedPrompt scope(scripted);
    EXPECT_EQ(&ui::Prompt(), &scripted);
  }
  EXPECT_EQ(&ui::Prompt(), standard);
}

}  // namespace
