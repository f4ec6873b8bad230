// Typing into the real dialog key by key, as the user does: what OK writes is
// what the user finished typing, never a value the text passed through on
// the way.
#include <QApplication>
#include <QDateEdit>
#include <QTest>
#include <QWheelEvent>

#include "DialogHelpers.h"
#include "ScheduleDialogs.h"
#include "TypicalTexts.h"

using namespace dlgtest;
using namespace dlgtest::texts;

namespace {

// The dialog shown and active, so focus moves as it does for the user.
struct ActiveDialog : Dialog {
  explicit ActiveDialog(const std::string& text) : Dialog(text) {
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  }
  // Focuses the control, selects its text and types `keys` one by one.
  void KeyIn(const char* name, const QString& keys) {
    QWidget* w = Find<QWidget>(name);
    w->setFocus();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) s->selectAll();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    QTest::keyClicks(w, keys);
  }
  // Leaves the focused control with Tab.
  void Leave() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
  int SpinValue(const char* name) { return Find<QSpinBox>(name)->value(); }
};

std::string Limits(int tmin, int tmax) {
  return TextOf(With(Typical(ztTempRh, "6", 720), {{"Tmin", std::to_string(tmin)}, {"Tmax", std::to_string(tmax)}}));
}

struct TypedLimit {
  const char* Box;
  const char* Keys;
  bool LeaveByTab;  // else OK takes the typed value as it is
  int MinAfter;     // what the minimum box shows once the edit is finished
  std::vector<std::string> Written;
};

// With minimum 20 and maximum 30, a typed limit is written as typed; only a
// finished minimum above the maximum becomes the maximum - 1.
TEST(Typing, TemperatureLimitsTakeTheFinishedValue) {
  const TypedLimit cases[] = {
      {"TMax", "25", true, 20, {"Tmax=25"}},   {"TMax", "25", false, 20, {"Tmax=25"}},
      {"TMax", "100", true, 20, {"Tmax=100"}}, {"TMax", "100", false, 20, {"Tmax=100"}},
      {"TMin", "25", true, 25, {"Tmin=25"}},   {"TMin", "25", false, 25, {"Tmin=25"}},
      {"TMin", "100", true, 29, {"Tmin=29"}},  {"TMin", "100", false, 29, {"Tmin=29"}},
  };
  for (const TypedLimit& c : cases) {
    SCOPED_TRACE(std::string(c.Box) + " " + c.Keys + (c.LeaveByTab ? " Tab" : " OK"));
    const std::string text = Limits(20, 30);
    ActiveDialog d(text);
    d.KeyIn(c.Box, c.Keys);
    if (c.LeaveByTab) {
      d.Leave();
      EXPECT_EQ(d.SpinValue("TMin"), c.MinAfter);
    }
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(text, *out), c.Written);
  }
}

// Arrow keys and wheel steps are finished edits: the rule applies at once.
TEST(Typing, StepsApplyTheLimitRuleAtOnce) {
  {
    const std::string text = Limits(20, 21);
    ActiveDialog d(text);
    d.Find<QSpinBox>("TMax")->setFocus();
    QTest::keyClick(d.Find<QSpinBox>("TMax"), Qt::Key_Down);
    QTest::keyClick(d.Find<QSpinBox>("TMax"), Qt::Key_Down);
    EXPECT_EQ(d.SpinValue("TMax"), 19);
    EXPECT_EQ(d.SpinValue("TMin"), 18);
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(text, *out), (std::vector<std::string>{"Tmax=19", "Tmin=18"}));
  }
  {
    const std::string text = Limits(20, 21);
    ActiveDialog d(text);
    QSpinBox* max = d.Find<QSpinBox>("TMax");
    max->setFocus();
    const QPointF at(max->width() / 2.0, max->height() / 2.0);
    QWheelEvent down(at, max->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(max, &down);
    EXPECT_EQ(d.SpinValue("TMax"), 19);
    EXPECT_EQ(d.SpinValue("TMin"), 18);
  }
}

// The duress password takes two digits, as the driver does (0 to 99): a
// third key is refused and what the field shows is what OK writes.
TEST(Typing, DuressPasswordTakesTwoDigits) {
  const struct {
    const char* Keys;
    const char* Shown;
  } cases[] = {{"150", "15"}, {"99", "99"}, {"7", "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys);
    const std::string text = TextOf(Typical(ztZarn170, "6", 720));
    ActiveDialog d(text);
    d.KeyIn("DPassR1", c.Keys);
    EXPECT_EQ(d.Find<QLineEdit>("DPassR1")->text().toStdString(), c.Shown);
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(text, *out), std::vector<std::string>{std::string("DurresPassR1=") + c.Shown});
  }
}

// A schedule or holiday editor over a text of its own, shown and active.
template <class Window>
struct ActiveEditor {
  explicit ActiveEditor(const std::string& text) : ctx(cfg) {
    guitest::App();
    cfg.SetText(text);
    ctx.ReadHeader();
    w = std::make_unique<Window>(ctx, setup::TFamily::fZarn200);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  template <class W>
  W* Find(const char* name) {
    W* found = w->template findChild<W*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Types a date into the picker from its day on, key by key.
  void TypeDate(const QString& keys) {
    auto* d = Find<QDateEdit>("NewDate");
    d->setFocus();
    d->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(d, keys);
  }
  comm::TStringList cfg;
  setup::TSetupContext ctx;
  std::unique_ptr<Window> w;
};

std::string HolidayText() { return TextOf(Typical(ztZarn110, "6", 720)); }

// 29 February can be typed whatever the current year, and is stored as the
// editor stores it for any other year.
TEST(Typing, HolidayOn29February) {
  ActiveEditor<ui::TfHolidays> typed(HolidayText());
  typed.TypeDate("29.2");
  const QDate shown = typed.Find<QDateEdit>("NewDate")->date();
  EXPECT_EQ(shown.day(), 29);
  EXPECT_EQ(shown.month(), 2);
  typed.Find<QPushButton>("bAdd")->click();

  comm::TStringList cfg;
  cfg.SetText(HolidayText());
  setup::TSetupContext ctx(cfg);
  ctx.ReadHeader();
  setup::THolidayEditor editor(ctx);
  ASSERT_EQ(editor.Add(29, 2), setup::THolidayEditor::arAdded);
  EXPECT_EQ(Diff(cfg.Text(), typed.cfg.Text()), std::vector<std::string>{});
  EXPECT_EQ(Diff(HolidayText(), cfg.Text()).front(), "Holidays1.0.0=29");
}

// Day 32 and month 13 cannot be entered; what is added is a calendar date.
TEST(Typing, HolidayDayAndMonthOfTheCalendarOnly) {
  for (const char* keys : {"32.1", "5.13", "31.2"}) {
    SCOPED_TRACE(keys);
    ActiveEditor<ui::TfHolidays> e(HolidayText());
    e.TypeDate(keys);
    e.Find<QPushButton>("bAdd")->click();
    for (const auto& line : e.w->Editor().Lines()) {
      EXPECT_TRUE(QDate(2000, line.Month, line.Day).isValid()) << line.Day << "." << line.Month;
    }
  }
}

// The time lists offer hours 0 to 23 and minutes 0 to 59: typing 24 or 60
// into them picks no such value.
TEST(Typing, ScheduleHoursAndMinutesOfTheClockOnly) {
  const std::string text = TextOf(Typical(ztZarn110, "6", 720));
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    ActiveEditor<ui::TfTimeSchedule> e(text);
    const QString name = QString("d0%1").arg(f);
    auto* list = e.Find<QComboBox>(name.toLatin1().constData());
    const int limit = f % 2 == 0 ? 24 : 60;
    EXPECT_EQ(list->count(), limit);
    list->setFocus();
    QTest::keyClicks(list, QString::number(limit));
    const auto written = setup::ParseNumber(e.cfg.Values("TSs1.0.0." + std::to_string(f)));
    ASSERT_TRUE(written.has_value());
    EXPECT_GE(*written, 0);
    EXPECT_LT(*written, limit);
  }
}

}  // namespace
