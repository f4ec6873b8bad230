// The time-schedule and holiday editors of both families, on their windows:
// the keys they write, the codes they offer, their captions and texts, and
// the holiday slots including texts whose used slots are not packed.
#include <QDateEdit>
#include <QGroupBox>
#include <QListWidget>
#include <QTest>

#include "DialogHelpers.h"
#include "ScheduleDialogs.h"

using namespace dlgtest;

namespace {

std::string TSKey(int c, int d, int i, int f) {
  return "TSs" + std::to_string(c) + "." + std::to_string(d) + "." + std::to_string(i) + "." + std::to_string(f);
}

// A text with schedules for codes 1 .. codes: value (c + d + i + f) mod 20.
TKeys Schedules(int tsCount, int codes) {
  // Header keys first: controller type 13, firmware 720 and the TSCount under test. Each code then
  // gets 8 × 4 × 4 = 128 keys.
  TKeys k = {{"ControllerType", "13"}, {"SWVersion", "720"}, {"TSCount", std::to_string(tsCount)}};
  // Values are (c + d + i + f) % 20, so any key's value can be recomputed in a check. For example,
  // code 3, day 5, 1, 1 gives 10.
  for (int c = 1; c <= codes; ++c)
    for (int d = 0; d < 8; ++d)
      for (int i = 0; i < 4; ++i)
        for (int f = 0; f < 4; ++f) k.emplace_back(TSKey(c, d, i, f), std::to_string((c + d + i + f) % 20));
  return k;
}

// Owns the text, the context and the schedule window. cfg is declared before ctx, so it is built
// before ctx(cfg) runs.
struct Editor {
  explicit Editor(const TKeys& keys, setup::TFamily family = setup::TFamily::fZarn200) : ctx(cfg) {
    guitest::App();
    cfg.SetText(TextOf(keys));
    // The snapshot is taken before the window is built, so Diff against it shows every write the
    // window makes, construction included.
    before = cfg.Text();
    ctx.ReadHeader();
    ts = std::make_unique<ui::TfTimeSchedule>(ctx, family);
    ts->show();
  }
  // The combo box named "d" followed by both digits: List(0, 1) finds "d01".
  QComboBox* List(int i, int f) { return ts->findChild<QComboBox*>(QString("d%1%2").arg(i).arg(f)); }
  // setCurrentIndex alone does not emit activated, which is the signal a user's pick sends, so it
  // is emitted by hand. Index 1 is code "02".
  void Select(int code, int day) {
    auto* c = ts->findChild<QComboBox*>("TSCode");
    c->setCurrentIndex(code);
    emit c->activated(code);
    ts->findChild<QListWidget*>("TSDays")->setCurrentRow(day);  // a click on the day
  }
  // Picks an item the way a user would: the index is set, then activated is emitted so that the
  // editor's handler runs.
  void Choose(int i, int f, int index) {
    QComboBox* l = List(i, f);
    l->setCurrentIndex(index);
    emit l->activated(index);
  }
  comm::TStringList cfg;
  setup::TSetupContext ctx;
  std::string before;
  std::unique_ptr<ui::TfTimeSchedule> ts;
};

TEST(TimeSchedule, ChoosingAMinuteWritesOnlyThatKey) {
  Editor e(Schedules(7, 8));
  e.Select(1, 1);  // code 02, Tuesday
  e.Choose(0, 1, 30);
  EXPECT_EQ(Diff(e.before, e.cfg.Text()), std::vector<std::string>{"TSs2.1.0.1=30"});
  EXPECT_EQ(e.ts->findChild<QGroupBox*>("HoursG")->title(), "Time schedule: 02 for Day: Tuesday");
  EXPECT_EQ(e.List(0, 0)->currentIndex(), 3);  // (2 + 1 + 0 + 0) mod 20, shown, not written
}

// Monday (day 0) of code 03 is copied onto all eight days, index 7 included, so each day ends with
// Monday's (3 + i + f) % 20.
TEST(TimeSchedule, RepeatForAllDaysCopiesMondayOntoTheHolidayDayToo) {
  Editor e(Schedules(7, 8));
  e.Select(2, 0);  // code 03, Monday
  e.ts->findChild<QPushButton*>("bRepeatForAllDaysInTS")->click();
  for (int d = 0; d < 8; ++d)
    for (int i = 0; i < 4; ++i)
      for (int f = 0; f < 4; ++f)
        EXPECT_EQ(e.cfg.Values(TSKey(3, d, i, f)), std::to_string((3 + i + f) % 20)) << d << i << f;
  // Other codes stay.
  EXPECT_EQ(e.cfg.Values(TSKey(2, 5, 1, 1)), std::to_string((2 + 5 + 1 + 1) % 20));
}

// Clearing from Sunday still zeroes all 8 × 4 × 4 = 128 keys of code 04, not just that day.
TEST(TimeSchedule, ClearEmptiesTheWholeCode) {
  Editor e(Schedules(7, 8));
  e.Select(3, 6);  // code 04, Sunday
  e.ts->findChild<QPushButton*>("bClearSchedule")->click();
  int zeros = 0;
  for (int d = 0; d < 8; ++d)
    for (int i = 0; i < 4; ++i)
      for (int f = 0; f < 4; ++f) zeros += e.cfg.Values(TSKey(4, d, i, f)) == "0";
  EXPECT_EQ(zeros, 128);
  EXPECT_EQ(e.cfg.Values(TSKey(5, 0, 0, 1)), "6");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(e.List(i, 3)->currentIndex(), 0);
}

// With TSCount 3 the code list has four items, 01 to 04. List d20 has 24 items from "00" to "23",
// and d23 has 60 items up to "59".
TEST(TimeSchedule, CodesAndLists) {
  {
    Editor e(Schedules(3, 4));
    auto* codes = e.ts->findChild<QComboBox*>("TSCode");
    QStringList items;
    for (int i = 0; i < codes->count(); ++i) items << codes->itemText(i);
    EXPECT_EQ(items, (QStringList{"01", "02", "03", "04"}));
    EXPECT_FALSE(codes->isEditable());
    EXPECT_EQ(e.List(2, 0)->count(), 24);
    EXPECT_EQ(e.List(2, 0)->itemText(0), "00");
    EXPECT_EQ(e.List(2, 0)->itemText(23), "23");
    EXPECT_EQ(e.List(2, 3)->count(), 60);
    EXPECT_EQ(e.List(2, 3)->itemText(59), "59");
    // List d33 carries the tag 33, its two digits.
    EXPECT_EQ(e.List(3, 3)->property("tag").toInt(), 33);
    EXPECT_EQ(e.ts->objectName(), "TfZarn200TS");
    EXPECT_EQ(e.ts->windowTitle(), "Zarn200 TS Setup");
    EXPECT_EQ(e.ts->findChild<QListWidget*>("TSDays")->item(7)->text(), "Holiday");
  }
  // Without "TSCount" there is no code, and nothing can be chosen.
  TKeys noCount = Schedules(7, 1);
  // Index 2 is the TSCount pair, the third header key built by Schedules.
  noCount.erase(noCount.begin() + 2);
  Editor e(noCount);
  // Without a code the editor offers nothing: the lists and the repeat button are disabled, and no
  // item is selected.
  EXPECT_EQ(e.ts->findChild<QComboBox*>("TSCode")->count(), 0);
  EXPECT_FALSE(e.List(0, 0)->isEnabled());
  EXPECT_FALSE(e.ts->findChild<QPushButton*>("bRepeatForAllDaysInTS")->isEnabled());
  EXPECT_EQ(e.List(0, 0)->currentIndex(), -1);
}

// A missing or unusable value shows no selection and is written only when
// chosen; Repeat copies "0" for it.
TEST(TimeSchedule, MissingValues) {
  // Monday's first three values of code 1 are empty, non-numeric and "24". None of them selects an
  // item.
  TKeys k = With(Schedules(7, 8), {{TSKey(1, 0, 0, 0), ""}, {TSKey(1, 0, 0, 1), "x"}, {TSKey(1, 0, 0, 2), "24"}});
  Editor e(k);
  EXPECT_EQ(e.List(0, 0)->currentIndex(), -1);
  EXPECT_EQ(e.List(0, 1)->currentIndex(), -1);
  EXPECT_EQ(e.List(0, 2)->currentIndex(), -1);
  // The fourth value is untouched: (1 + 0 + 0 + 3) % 20 = 4.
  EXPECT_EQ(e.List(0, 3)->currentIndex(), 4);
  // Choosing one item writes only that key. The three values that showed nothing stay as they were
  // until Repeat runs.
  e.Choose(1, 1, 5);
  EXPECT_EQ(Diff(e.before, e.cfg.Text()), std::vector<std::string>{"TSs1.0.1.1=5"});
  e.ts->findChild<QPushButton*>("bRepeatForAllDaysInTS")->click();
  // Repeat writes "0" for each Monday value that had no selection, on every day up to 7, while the
  // chosen 5 is copied as 5.
  EXPECT_EQ(e.cfg.Values(TSKey(1, 0, 0, 0)), "0");
  EXPECT_EQ(e.cfg.Values(TSKey(1, 0, 0, 1)), "0");
  EXPECT_EQ(e.cfg.Values(TSKey(1, 7, 0, 2)), "0");
  EXPECT_EQ(e.cfg.Values(TSKey(1, 7, 1, 1)), "5");
}

// The Zarn100 family uses another object name, title and Bulgarian texts. Its buttons are named
// Button1 and Button2, and bRepeatForAllDaysInTS does not exist.
TEST(TimeSchedule, Zarn100Texts) {
  Editor e(Schedules(7, 8), setup::TFamily::fZarn100);
  EXPECT_EQ(e.ts->objectName(), "TfZarn100TS");
  EXPECT_EQ(e.ts->windowTitle(), "Zarn100 TS Setup");
  EXPECT_EQ(e.ts->findChild<QComboBox*>("TSCode")->count(), 8);
  EXPECT_EQ(e.ts->findChild<QGroupBox*>("HoursG")->title(), "Времеви график: 01 Ден: Понеделник");
  EXPECT_EQ(e.ts->findChild<QListWidget*>("TSDays")->item(7)->text(), "ПРАЗНИК");
  EXPECT_EQ(e.ts->findChild<QPushButton*>("Button1")->text(), "Повтори за всички дни");
  EXPECT_EQ(e.ts->findChild<QPushButton*>("Button2")->text(), "Изчисти графика");
  EXPECT_EQ(e.ts->findChild<QPushButton*>("bRepeatForAllDaysInTS"), nullptr);
}

// ---------------------------------------------------------------------------
// Holidays.

std::string HKey(int c, int s, int j) {
  // Joins code, slot and j behind "Holidays": j 0 holds the day and j 1 the month, as Holidays
  // writes them.
  return "Holidays" + std::to_string(c) + "." + std::to_string(s) + "." + std::to_string(j);
}

// Code 1 with the given (day, month) per slot; every other slot and code empty.
TKeys Holidays(const std::vector<std::pair<int, int>>& code1) {
  // Eight codes of 32 slots each. Every slot gets both keys, with "0" for any slot not given.
  TKeys k = {{"ControllerType", "13"}};
  for (int c = 1; c <= 8; ++c)
    for (int s = 0; s < 32; ++s) {
      // Holidays({{1, 1}, {25, 12}}) fills code 1 slot 0 with 1, 1 and slot 1 with 25, 12, and
      // zeroes all other slots.
      const auto v = c == 1 && s < static_cast<int>(code1.size()) ? code1[static_cast<size_t>(s)] : std::pair{0, 0};
      k.emplace_back(HKey(c, s, 0), std::to_string(v.first));
      k.emplace_back(HKey(c, s, 1), std::to_string(v.second));
    }
  return k;
}

// Like Editor, but it installs the scripted prompt before the window exists so that its messages
// are recorded. scoped and h are declared after prompt, so they are destroyed before it.
struct HEditor {
  explicit HEditor(const TKeys& keys, setup::TFamily family = setup::TFamily::fZarn200) : ctx(cfg) {
    guitest::App();
    cfg.SetText(TextOf(keys));
    before = cfg.Text();
    ctx.ReadHeader();
    scoped = std::make_unique<ui::TScopedPrompt>(prompt);
    h = std::make_unique<ui::TfHolidays>(ctx, family);
    h->show();
  }
  QListWidget* Days() { return h->findChild<QListWidget*>("Days"); }
  QStringList Lines() {
    QStringList out;
    for (int i = 0; i < Days()->count(); ++i) out << Days()->item(i)->text();
    return out;
  }
  void Add(int day, int month) {
    // The year 2026 plays no part, since only day and month are stored.
    h->findChild<QDateEdit*>("NewDate")->setDate(QDate(2026, month, day));
    h->findChild<QPushButton*>("bAdd")->click();
  }
  // The slot's day and month as stored strings, for code 1 unless another code is given.
  std::pair<std::string, std::string> Slot(int s, int code = 1) {
    return {cfg.Values(HKey(code, s, 0)), cfg.Values(HKey(code, s, 1))};
  }
  comm::TStringList cfg;
  setup::TSetupContext ctx;
  std::string before;
  guitest::TScriptedPrompt prompt;
  std::unique_ptr<ui::TScopedPrompt> scoped;
  std::unique_ptr<ui::TfHolidays> h;
};

using P = std::pair<std::string, std::string>;

// 15 March falls between 1 January and 25 December. It takes slot 1, and 25 December moves down to
// slot 2.
TEST(HolidayEditor, AddInsertsInOrder) {
  HEditor e(Holidays({{1, 1}, {25, 12}}));
  e.Add(15, 3);
  EXPECT_EQ(e.Slot(0), (P{"1", "1"}));
  EXPECT_EQ(e.Slot(1), (P{"15", "3"}));
  EXPECT_EQ(e.Slot(2), (P{"25", "12"}));
  EXPECT_EQ(e.Slot(3), (P{"0", "0"}));
  const QLocale bg(QLocale::Bulgarian);
  // Lines read as day followed by the Bulgarian month name.
  EXPECT_EQ(e.Lines(), (QStringList{"1 " + bg.monthName(1), "15 " + bg.monthName(3), "25 " + bg.monthName(12)}));
  EXPECT_EQ(e.Lines()[1], "15 март");
}

// A date already listed leaves the text as it was and raises no message.
TEST(HolidayEditor, AddingAPresentDateChangesNothing) {
  HEditor e(Holidays({{1, 1}, {25, 12}}));
  e.Add(25, 12);
  EXPECT_EQ(e.cfg.Text(), e.before);
  EXPECT_TRUE(e.prompt.Records().empty());
}

TEST(HolidayEditor, FullListShowsTheMessage) {
  std::vector<std::pair<int, int>> all;
  // Slot s holds day 1 + s % 28 of month 1 + s / 28: 1 to 28 January, then 1 to 4 February. All 32
  // slots are used.
  for (int s = 0; s < 32; ++s) all.push_back({1 + s % 28, 1 + s / 28});
  HEditor e(Holidays(all));
  e.Add(10, 10);
  EXPECT_EQ(e.cfg.Text(), e.before);
  ASSERT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage).size(), 1u);
  EXPECT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage)[0], "No place. Please delete item before add.");
  // Code 2 is empty and takes it.
  auto* code = e.h->findChild<QComboBox*>("HCode");
  // Index 1 is code 2. The activated signal is emitted by hand so the editor switches code.
  code->setCurrentIndex(1);
  emit code->activated(1);
  e.Add(10, 10);
  EXPECT_EQ(e.Slot(0, 2), (P{"10", "10"}));
}

// Removing slot 0 moves every later holiday up one slot, and the last slot, 31, ends up empty.
TEST(HolidayEditor, RemoveMovesTheRestUp) {
  HEditor e(Holidays({{1, 1}, {15, 3}, {25, 12}}));
  e.Days()->setCurrentRow(0);
  e.h->findChild<QPushButton*>("bDel")->click();
  EXPECT_EQ(e.Slot(0), (P{"15", "3"}));
  EXPECT_EQ(e.Slot(1), (P{"25", "12"}));
  EXPECT_EQ(e.Slot(2), (P{"0", "0"}));
  EXPECT_EQ(e.Slot(31), (P{"0", "0"}));
}

// A text from the controller need not be packed: the lines carry their
// slots, and Remove and Clear act on the selected holiday.
TEST(HolidayEditor, EmptySlotBetweenUsedOnes) {
  {
    HEditor e(Holidays({{1, 1}, {0, 0}, {10, 5}, {20, 6}}));
    ASSERT_EQ(e.Lines().size(), 3);
    e.Days()->setCurrentRow(1);  // 10 May, in slot 2
    e.h->findChild<QPushButton*>("bDel")->click();
    EXPECT_EQ(e.Slot(0), (P{"1", "1"}));
    EXPECT_EQ(e.Slot(1), (P{"0", "0"}));
    EXPECT_EQ(e.Slot(2), (P{"20", "6"}));
    EXPECT_EQ(e.Slot(3), (P{"0", "0"}));
  }
  // Clear on 10 May empties its slot and slot 3 after it, keeps 1 January, and leaves a single
  // line.
  HEditor e(Holidays({{1, 1}, {0, 0}, {10, 5}, {20, 6}}));
  e.Days()->setCurrentRow(1);
  e.h->findChild<QPushButton*>("bClear")->click();
  EXPECT_EQ(e.Slot(0), (P{"1", "1"}));
  EXPECT_EQ(e.Slot(2), (P{"0", "0"}));
  EXPECT_EQ(e.Slot(3), (P{"0", "0"}));
  EXPECT_EQ(e.Lines().size(), 1);
}

// Without a selection both buttons are disabled. Clicking them anyway changes nothing and writes
// no key for row -1.
TEST(HolidayEditor, ButtonsNeedASelection) {
  HEditor e(Holidays({{1, 1}, {15, 3}}));
  auto* del = e.h->findChild<QPushButton*>("bDel");
  auto* clear = e.h->findChild<QPushButton*>("bClear");
  EXPECT_FALSE(del->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
  del->click();
  clear->click();
  EXPECT_EQ(e.cfg.Text(), e.before);
  EXPECT_FALSE(e.cfg.Text().find("Holidays1.-1") != std::string::npos);
  e.Days()->setCurrentRow(1);
  EXPECT_TRUE(del->isEnabled());
  EXPECT_TRUE(clear->isEnabled());
  // Removing refills the list, so the selection is lost and the buttons disable again.
  del->click();  // the list is shown afresh: no selection again
  EXPECT_FALSE(del->isEnabled());
}

TEST(HolidayEditor, MonthNames) {
  // A month outside 1 to 12, such as 13, is shown as its number.
  HEditor e(Holidays({{5, 5}, {3, 13}}));
  EXPECT_EQ(e.Lines(), (QStringList{"5 май", "3 13"}));
  EXPECT_EQ(ui::FormatHoliday(5, 5), "5 " + QLocale(QLocale::Bulgarian).monthName(5, QLocale::LongFormat));
}

// A slot whose month is 0 counts as empty when adding; values pass a 16-bit conversion.
TEST(HolidayEditor, MonthZeroAndSixteenBits) {
  // Slot 1 holds day 7 with month 0 and counts as free, so 2 February goes into it and 10 May
  // stays in slot 2.
  HEditor e(Holidays({{1, 1}, {7, 0}, {10, 5}}));
  e.Add(2, 2);
  EXPECT_EQ(e.Slot(1), (P{"2", "2"}));
  EXPECT_EQ(e.Slot(2), (P{"10", "5"}));
  comm::TStringList cfg;
  // 65539 and 65540 stored in slot 1 come back as 3 and 4 once Remove(0) moves them into slot 0.
  // That is each value minus 65536.
  cfg.SetText(TextOf(With(Holidays({{1, 1}}), {{HKey(1, 1, 0), "65539"}, {HKey(1, 1, 1), "65540"}})));
  setup::TSetupContext ctx(cfg);
  setup::THolidayEditor h(ctx);
  h.Remove(0);
  EXPECT_EQ(cfg.Values(HKey(1, 0, 0)), "3");
  EXPECT_EQ(cfg.Values(HKey(1, 0, 1)), "4");
}

// A full code in the Zarn100 family gives the Bulgarian message. The code list still ends at "08".
TEST(HolidayEditor, Zarn100Texts) {
  std::vector<std::pair<int, int>> all;
  for (int s = 0; s < 32; ++s) all.push_back({1 + s % 28, 1 + s / 28});
  HEditor e(Holidays(all), setup::TFamily::fZarn100);
  EXPECT_EQ(e.h->objectName(), "TfZarn100HSetup");
  EXPECT_EQ(e.h->windowTitle(), "Zarn100 Holiday Setup");
  EXPECT_EQ(e.h->findChild<QPushButton*>("bAdd")->text(), "Добави");
  EXPECT_EQ(e.h->findChild<QPushButton*>("bDel")->text(), "Изтрий");
  EXPECT_EQ(e.h->findChild<QPushButton*>("bClear")->text(), "Изчисти");
  e.Add(10, 10);
  ASSERT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage).size(), 1u);
  EXPECT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage)[0], "Няма място. Моля изтрийте преди да добавите.");
  auto* codes = e.h->findChild<QComboBox*>("HCode");
  EXPECT_EQ(codes->count(), 8);
  EXPECT_EQ(codes->itemText(7), "08");
}

}  // namespace

// The day and month typed into the picker are the ones added, whatever the
// picker showed before and wherever its cursor stood: typing goes key by key.
TEST(HolidayEditor, TypedDayAndMonthAreTakenAsTyped) {
  struct TCase {
    QDate shown;  // what the picker shows before the typing
    bool click;   // the installer clicks into the field first (else Tab)
    const char* typed;
    P stored;
  };
  // Some typed dates do not exist in the shown month, such as 31 December typed over 14 February.
  // The typed day must be kept whole and not cut to the shown month's length.
  const std::vector<TCase> cases = {
      {QDate(2000, 3, 14), false, "24.12", {"24", "12"}}, {QDate(2000, 3, 14), true, "24.12", {"24", "12"}},
      {QDate(2000, 2, 14), false, "31.12", {"31", "12"}}, {QDate(2000, 2, 14), true, "31.1", {"31", "1"}},
      {QDate(2000, 11, 30), false, "29.2", {"29", "2"}},  {QDate(2000, 12, 25), true, "5.5", {"5", "5"}},
      {QDate(2000, 1, 1), false, "9.10", {"9", "10"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.click ? " after a click" : " after Tab") + " over " +
                 c.shown.toString("d.M").toStdString());
    // A fresh editor with no holidays for each case, so the added date lands in slot 0.
    HEditor e(Holidays({}));
    auto* date = e.h->findChild<QDateEdit*>("NewDate");
    date->setDate(c.shown);
    e.h->activateWindow();
    // Key clicks reach only the focused widget of the active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(e.h.get()));
    if (c.click) {
      // A click in the middle of the day.
      QTest::mouseClick(date->findChild<QLineEdit*>(), Qt::LeftButton, {}, QPoint(4, date->height() / 2));
    } else {
      // Focus goes first to the code box, so the picker then gets focus with the Tab reason, as a
      // user tabbing in would give it.
      e.h->findChild<QComboBox*>("HCode")->setFocus(Qt::OtherFocusReason);
      // Focus goes from the code box to the picker by Tab, past the day list.
      date->setFocus(Qt::TabFocusReason);
    }
    // keyClicks sends one key per character, as the user would type them.
    QTest::keyClicks(date, c.typed);
    EXPECT_EQ(date->date().day(), std::stoi(c.stored.first));
    EXPECT_EQ(date->date().month(), std::stoi(c.stored.second));
    e.h->findChild<QPushButton*>("bAdd")->click();
    EXPECT_EQ(e.Slot(0), c.stored);
  }
}

// The picker's typing without a window: keys in, day and month out.
TEST(DayMonthEntry, KeysAsOnADatePicker) {
  using E = setup::TDayMonthEntry;
  // Start day, month and the section the cursor stands in, then the keys, the day and month they
  // produce, and the day the picker would show.
  struct TCase {
    int day, month;
    E::TSection at;
    const char* keys;
    int typedDay, typedMonth, shownDay;
  };
  // Typing "31" over 14 February keeps day 31 but shows 29. "55" yields 5 May, and "39" yields day
  // 9. A month "13" typed from the month section leaves month 3. Month 4 over day 31 shows 30, and
  // "0" keeps day 0 but shows 1.
  const std::vector<TCase> cases = {
      {14, 3, E::dsDay, "24.12", 24, 12, 24},  {14, 2, E::dsDay, "31.12", 31, 12, 31},
      {14, 2, E::dsDay, "31", 31, 2, 29},      {14, 3, E::dsDay, "1.1", 1, 1, 1},
      {14, 3, E::dsDay, "5.5", 5, 5, 5},       {14, 3, E::dsDay, "55", 5, 5, 5},
      {14, 3, E::dsDay, "2412", 24, 12, 24},   {14, 3, E::dsDay, "09.09", 9, 9, 9},
      {14, 3, E::dsMonth, "7", 14, 7, 14},     {14, 3, E::dsMonth, "13", 14, 3, 14},
      {31, 1, E::dsMonth, "4", 31, 4, 30},     {14, 3, E::dsDay, "39", 9, 3, 9},
      {14, 3, E::dsDay, "0", 0, 3, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.keys);
    E e;
    e.Reset(c.day, c.month, c.at);
    // Each digit and dot of every case is accepted.
    for (const char* k = c.keys; *k; ++k) EXPECT_TRUE(e.Key(*k));
    EXPECT_EQ(e.Day(), c.typedDay);
    EXPECT_EQ(e.Month(), c.typedMonth);
    EXPECT_EQ(e.ShownDay(), c.shownDay);
  }
  // An entry without Reset turns down a letter.
  E e;
  EXPECT_FALSE(e.Key('x'));
}
