// The setup dialog with its sub-dialogs: each opens modally with its caption,
// edits the dialog's text live; the dialog's OK hands the edits on, its
// Cancel discards them. And the one entry point.
#include <QApplication>
#include <QDateEdit>
#include <QListWidget>
#include <QTimer>
#include <functional>

#include "DialogHelpers.h"
#include "ScheduleDialogs.h"
#include "TypicalTexts.h"
#include "Zarn200IOTableDialog.h"
#include "Zarn200PricesDialog.h"

using namespace dlgtest;
using namespace dlgtest::texts;

namespace {

// Runs `act` on the modal window the next button opens, then closes it.
void WhileOpen(const std::function<void(QWidget*)>& act) {
  QTimer::singleShot(0, [act] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    act(w);
    w->close();
  });
}

struct SubCase {
  const char* Name;
  int Type;
  const char* Button;
  const char* Window;
  const char* Caption;
  std::function<void(QWidget*)> Edit;
  std::vector<std::string> Written;
};

std::vector<SubCase> Cases() {
  return {
      {"TimeSchedules", ztZarn110, "bTS", "TfZarn200TS", "Timeschedules Setup Zarn110 (13.12.2026 10:00:00)",
       [](QWidget* w) {
         auto* l = w->findChild<QComboBox*>("d12");
         l->setCurrentIndex(7);
         emit l->activated(7);
       },
       {"TSs1.0.1.2=7"}},
      {"Holidays", ztZarn110, "bHolidays", "TfZarn200HSetup", "Holiday Setup Zarn110 (13.12.2026 10:00:00)",
       [](QWidget* w) {
         w->findChild<QDateEdit*>("NewDate")->setDate(QDate(2026, 2, 3));
         w->findChild<QPushButton*>("bAdd")->click();
       },
       // 3 February goes before 1 April, 2 May and 3 June, which move down a slot.
       {"Holidays1.0.0=3", "Holidays1.0.1=2", "Holidays1.1.0=1", "Holidays1.1.1=4", "Holidays1.2.0=2",
        "Holidays1.2.1=5", "Holidays1.3.0=3", "Holidays1.3.1=6"}},
      {"IOTable", ztZarn130, "bIOs", "TfZarn200IOTable", "Input/Output Setup Zarn130 (13.12.2026 10:00:00)",
       [](QWidget* w) {
         auto* dlg = static_cast<ui::TfZarn200IOTable*>(w);
         dlg->Model().setData(dlg->Model().index(0, 7), 99, Qt::EditRole);
       },
       {"IOTable1.7=99"}},
      {"Prices", ztVending, "bIOs", "TfZarn200Prices", "Prices Setup Vending (13.12.2026 10:00:00)",
       [](QWidget* w) {
         auto* dlg = static_cast<ui::TfZarn200Prices*>(w);
         dlg->Model().setData(dlg->Model().index(1, 1), 0x3C, Qt::EditRole);
       },
       {"IOTable1.4=12", "IOTable1.5=3"}},
  };
}

TEST(SubDialogs, OKHandsEditsOnAndCancelDiscardsThem) {
  guitest::App();
  for (const SubCase& c : Cases())
    for (bool ok : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (ok ? " OK" : " Cancel"));
      guitest::TScriptedPrompt prompt;
      ui::TScopedPrompt scoped(prompt);
      const std::string text = TextOf(Typical(c.Type, "6", 720));
      Dialog d(text);
      QString window, caption;
      WhileOpen([&](QWidget* w) {
        window = w->objectName();
        caption = w->windowTitle();
        c.Edit(w);
      });
      d.Find<QPushButton>(c.Button)->click();
      EXPECT_EQ(window.toStdString(), c.Window);
      EXPECT_EQ(caption.toStdString(), c.Caption);
      // The edit is in the dialog's text at once.
      EXPECT_EQ(Diff(text, d.dlg->Text()), c.Written);
      if (ok) {
        const auto out = d.PressOK();
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(Diff(text, *out), c.Written);
      } else {
        d.Find<QPushButton>("BitBtn2")->click();
        EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
      }
    }
}

// The entry point: the edited text on OK, nothing on Cancel or close.
TEST(SubDialogs, EntryPoint) {
  guitest::App();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  const std::string text = TextOf(Typical(ztZarn110, "6", 720));
  WhileOpen([](QWidget* w) {
    w->findChild<QCheckBox*>("APB")->click();
    w->findChild<QPushButton*>("bOK")->click();
  });
  const auto edited = ui::EditZarn200Configuration(nullptr, text);
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(Diff(text, *edited), std::vector<std::string>{"APB=0"});

  WhileOpen([](QWidget* w) { w->findChild<QCheckBox*>("APB")->click(); });  // then closed
  EXPECT_FALSE(ui::EditZarn200Configuration(nullptr, text).has_value());

  WhileOpen([](QWidget* w) {
    w->findChild<QCheckBox*>("APB")->click();
    w->findChild<QPushButton*>("BitBtn2")->click();
  });
  EXPECT_FALSE(ui::EditZarn200Configuration(nullptr, text).has_value());

  // OK unchanged: the text as it came, byte for byte.
  WhileOpen([](QWidget* w) { w->findChild<QPushButton*>("bOK")->click(); });
  EXPECT_EQ(ui::EditZarn200Configuration(nullptr, text), text);
}

}  // namespace
