// The editors opened from the Zarn100 dialog: the IO table edits the dialog's
// text live, and only the dialog's OK hands the edits to the driver; the
// time-schedule and holiday editors open with the Zarn100 texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <functional>

#include "ScheduleDialogs.h"
#include "SetupDialogHelpers.h"
#include "Texts.h"
#include "Zarn100IOTableDialog.h"
#include "Zarn100Setup.h"
#include "ZarnLine.h"

namespace {

// Runs `act` on the modal window that opens next, once it is shown.
void WhenModal(const std::function<void(QWidget*)>& act) {
  QTimer::singleShot(0, [act] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    act(w);
  });
}

QString Click(QWidget* w, const char* button) {
  auto* b = w->findChild<QPushButton*>(button);
  EXPECT_NE(b, nullptr) << button;
  if (b) b->click();
  return b ? b->text() : QString();
}

// Through the entry point: opens the IO table with Button1, sets output 1 of
// "Input 2(Door Contact)" (row 3) to 40, closes it, then presses `finish`.
std::optional<std::string> EditRow3(const std::string& text, const char* finish, QString* ioCaption) {
  WhenModal([=](QWidget* setup) {
    EXPECT_EQ(setup->objectName(), "TfZarn100Setup");
    WhenModal([=](QWidget* io) {
      EXPECT_EQ(io->objectName(), "TfZarn100IOTable");
      *ioCaption = io->windowTitle();
      io->findChild<QListWidget*>("Input")->setCurrentRow(2);
      auto* r1 = io->findChild<QComboBox*>("R1");
      r1->setCurrentIndex(40);
      emit r1->activated(40);
      io->close();
    });
    Click(setup, "Button1");
    Click(setup, finish);
  });
  return ui::EditZarn100Configuration(nullptr, text);
}

TEST(Zarn100DialogSubDialogs, IOTableEditsReachTheControllerOnlyAfterOK) {
  guitest::App();
  for (const char* finish : {"bCancel", "bOK"}) {
    SCOPED_TRACE(finish);
    dlgtest::ZarnLine l(3);
    l.sim.IOTable[2] = {1, 2, 3, 4, 5};
    const std::string text = l.Start();
    ASSERT_EQ(dlgtest::Value(text, "IOTable3.1"), "1");
    QString ioCaption;
    const size_t before = l.line.Written().size();
    const auto out = EditRow3(text, finish, &ioCaption);
    EXPECT_EQ(ioCaption, "Zarn100 IO Table");  // not changed by the dialog
    if (std::string(finish) == "bCancel") {
      // Nothing comes back, so nothing reaches the driver.
      EXPECT_FALSE(out.has_value());
      l.fake.Advance(std::chrono::seconds(5));
      EXPECT_TRUE(l.Sent(before).empty());
      EXPECT_EQ(l.sim.IOTable[2], (std::vector<int>{1, 2, 3, 4, 5}));
      continue;
    }
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(dlgtest::Diff(text, *out), std::vector<std::string>{"IOTable3.1=40"});
    // Exactly one IO-table write, of frame row 2, and the simulator holds it.
    const size_t from = l.line.Written().size();
    EXPECT_EQ(l.Apply(*out), std::vector<uint8_t>{'W'});
    for (size_t i = from; i < l.line.Written().size(); ++i) {
      if (static_cast<uint8_t>(l.line.Written()[i].Bytes[3]) == 'W') {
        EXPECT_EQ(l.line.Written()[i].Bytes.substr(4, 12), "02" "40" "02" "03" "04" "05");
      }
    }
    EXPECT_EQ(l.sim.IOTable[2], (std::vector<int>{40, 2, 3, 4, 5}));
    EXPECT_TRUE(l.log.Errors.empty());
    // The driver's text now holds the new value.
    EXPECT_EQ(dlgtest::Value(l.c->GenConfiguration(), "IOTable3.1"), "40");
  }
}

TEST(Zarn100DialogSubDialogs, ScheduleAndHolidayEditorsWithTheZarn100Texts) {
  dlgtest::Dialog<ui::TfZarn100Setup> d(dlgtest::Zarn100Text());
  QStringList codes;
  for (int c = 1; c <= 8; ++c) codes << QString("%1").arg(c, 2, 10, QChar('0'));
  QString name, caption;
  QStringList items, days;
  QString repeat, clear;
  WhenModal([&](QWidget* w) {
    name = w->objectName();
    caption = w->windowTitle();
    items = dlgtest::Items(w->findChild<QComboBox*>("TSCode"));
    auto* list = w->findChild<QListWidget*>("TSDays");
    for (int i = 0; i < list->count(); ++i) days << list->item(i)->text();
    repeat = w->findChild<QPushButton*>("Button1")->text();
    clear = w->findChild<QPushButton*>("Button2")->text();
    w->close();
  });
  d.dlg->OpenTimeSchedules();
  EXPECT_EQ(name, "TfZarn100TS");
  EXPECT_EQ(caption, "Zarn100 TS Setup");
  EXPECT_EQ(items, codes);
  EXPECT_EQ(days, (QStringList{"Понеделник", "Вторник", "Сряда", "Четвъртък", "Петък", "Събота", "Неделя",
                               "ПРАЗНИК"}));
  EXPECT_EQ(repeat, "Повтори за всички дни");
  EXPECT_EQ(clear, "Изчисти графика");

  WhenModal([&](QWidget* w) {
    name = w->objectName();
    caption = w->windowTitle();
    items = dlgtest::Items(w->findChild<QComboBox*>("HCode"));
    repeat = w->findChild<QPushButton*>("bAdd")->text();
    w->close();
  });
  d.dlg->OpenHolidays();
  EXPECT_EQ(name, "TfZarn100HSetup");
  EXPECT_EQ(caption, "Zarn100 Holiday Setup");
  EXPECT_EQ(items, codes);
  EXPECT_EQ(repeat, "Добави");
  // The buttons stay disabled all the while.
  EXPECT_FALSE(d.Find("Button2")->isEnabled());
  EXPECT_FALSE(d.Find("Button3")->isEnabled());
  EXPECT_EQ(d.PressOK(), dlgtest::Zarn100Text());
}

TEST(Zarn100DialogSubDialogs, Button1OpensTheEditorOnTheDialogsText) {
  dlgtest::Dialog<ui::TfZarn100Setup> d(dlgtest::Zarn100Text());
  std::vector<int> shown;
  WhenModal([&](QWidget* w) {
    w->findChild<QListWidget*>("Input")->setCurrentRow(6);
    for (int k = 1; k <= 5; ++k) shown.push_back(w->findChild<QComboBox*>(QString("R%1").arg(k))->currentIndex());
    w->close();
  });
  d.Find<QPushButton>("Button1")->click();
  EXPECT_EQ(shown, (std::vector<int>{7, 14, 21, 28, 99}));
}

}  // namespace
