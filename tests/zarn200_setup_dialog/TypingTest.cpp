// Typing into the real dialog key by key, as the user does: what OK writes is
// what the user finished typing, never a value the text passed through on
// the way.
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "DialogHelpers.h"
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
  return TextOf(With(Typical(23, "6", 720), {{"Tmin", std::to_string(tmin)}, {"Tmax", std::to_string(tmax)}}));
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
    const std::string text = TextOf(Typical(18, "6", 720));
    ActiveDialog d(text);
    d.KeyIn("DPassR1", c.Keys);
    EXPECT_EQ(d.Find<QLineEdit>("DPassR1")->text().toStdString(), c.Shown);
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(Diff(text, *out), std::vector<std::string>{std::string("DurresPassR1=") + c.Shown});
  }
}

}  // namespace
