/*
 * Holds the two schedule dialogs, time schedules and holidays, each a window over an editor that
 * keeps the data in the setup context. The text table is chosen by controller family. Each user
 * action calls the editor inside comm::Guarded and then redraws the whole view from the editor,
 * with the signals blocked so the redraw does not feed back into the handlers. THolidayDateEdit
 * passes typed digits to setup::TDayMonthEntry and uses the QDateEdit only to show and to move the
 * cursor.
 */
#include "ScheduleDialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Platform.h"
#include "Prompt.h"
#include "QtText.h"
#include "ViewBinding.h"

namespace ui {

namespace {

// The holiday picker: day and month typed as on a date picker (see
// setup::TDayMonthEntry), wherever the cursor stood and whatever day and
// month it showed; the arrows, Backspace and the mouse work as in any date
// edit. Only the day and the month are used: the year behind them is a leap
// year, so that 29 February can be chosen.
class THolidayDateEdit : public QDateEdit {
 public:
  // A leap year keeps QDate(kLeapYear, 2, 29) valid; every date this widget builds uses this year.
  static constexpr int kLeapYear = 2000;

  THolidayDateEdit(const QDate& date, QWidget* parent) : QDateEdit(date, parent) {
    setDisplayFormat("d.M");
    Sync();
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const QString text = e->text();
    // Only a single digit or a '.', with no Ctrl or Alt, goes to the entry. Everything else, such
    // as the arrows and Backspace, is left to QDateEdit, and Sync then matches the entry to
    // whatever it did.
    const bool typed = text.size() == 1 && (text[0].isDigit() || text[0] == '.') &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!typed) {
      QDateEdit::keyPressEvent(e);
      Sync();
      return;
    }
    // If the cursor has moved to the other section since the last key, the entry restarts there.
    if (Section() != entry_.Section()) entry_.Enter(Section());
    entry_.Key(text[0].toLatin1());
    // The date comes from the entry's shown day and month, and the entry's section is then made
    // current and selected, so the next digit lands there.
    setDate(QDate(kLeapYear, entry_.ShownMonth(), entry_.ShownDay()));
    const QDateTimeEdit::Section section =
        entry_.Section() == setup::TDayMonthEntry::dsDay ? QDateTimeEdit::DaySection : QDateTimeEdit::MonthSection;
    setCurrentSection(section);
    setSelectedSection(section);
    // Accepted here so that QDateEdit never sees the typed key.
    e->accept();
  }
  void focusInEvent(QFocusEvent* e) override {
    QDateEdit::focusInEvent(e);
    Sync();
  }
  void mousePressEvent(QMouseEvent* e) override {
    QDateEdit::mousePressEvent(e);
    Sync();
  }

 private:
  // Any section other than the month counts as the day.
  setup::TDayMonthEntry::TSection Section() const {
    return currentSection() == QDateTimeEdit::MonthSection ? setup::TDayMonthEntry::dsMonth
                                                           : setup::TDayMonthEntry::dsDay;
  }
  // The shown date and the cursor's section; the next digit starts anew.
  void Sync() { entry_.Reset(date().day(), date().month(), Section()); }

  setup::TDayMonthEntry entry_;
};

// Positional aggregate initialisation: the order must follow the fields of TScheduleTexts. The two
// tables also differ in the buttons' object names.
const TScheduleTexts kZarn200Texts = {
    "TfZarn200TS",
    "Zarn200 TS Setup",
    "Time schedule: %s for Day: %s",
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday", "Holiday"},
    "Time Schedules",
    "TS Day",
    "Begin",
    "End",
    "hour",
    "min",
    "bRepeatForAllDaysInTS",
    "Repeat for all days in TS",
    "bClearSchedule",
    "Clear Schedule",
    "TfZarn200HSetup",
    "Zarn200 Holiday Setup",
    "Code",
    "* Day.Month",
    "Add",
    "Remove",
    "Clear",
    "No place. Please delete item before add.",
};

const TScheduleTexts kZarn100Texts = {
    "TfZarn100TS",
    "Zarn100 TS Setup",
    "Времеви график: %s Ден: %s",
    {"Понеделник", "Вторник", "Сряда", "Четвъртък", "Петък", "Събота", "Неделя", "ПРАЗНИК"},
    "Времеви график",
    "Ден от времевият график",
    "Начало",
    "Край",
    "часа",
    "мин",
    "Button1",
    "Повтори за всички дни",
    "Button2",
    "Изчисти графика",
    "TfZarn100HSetup",
    "Zarn100 Holiday Setup",
    "Код",
    "* Ден.Месец",
    "Добави",
    "Изтрий",
    "Изчисти",
    "Няма място. Моля изтрийте преди да добавите.",
};

// "%s" replaced in order by the arguments.
QString FormatS(const char* format, const QString& a, const QString& b) {
  // The second search starts after the inserted first argument, so a "%s" inside a is never
  // replaced. Example: the Zarn200 format with "01" and "Monday" gives "Time schedule: 01 for Day:
  // Monday". A missing "%s" leaves its argument out.
  QString out = QString::fromUtf8(format);
  const int i = out.indexOf("%s");
  if (i >= 0) out.replace(i, 2, a);
  const int j = out.indexOf("%s", i < 0 ? 0 : i + static_cast<int>(a.size()));
  if (j >= 0) out.replace(j, 2, b);
  return out;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  // Without auto-default, pressing Enter in the dialog does not click a focused button.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

const TScheduleTexts& ScheduleTexts(setup::TFamily family) {
  // Every family other than fZarn200 gets the Zarn100 texts.
  return family == setup::TFamily::fZarn200 ? kZarn200Texts : kZarn100Texts;
}

// A negative day or month gives an empty part, and months 1 to 12 give the Bulgarian long name. So
// (3, 3) gives "3 " followed by the Bulgarian name of March, and (-1, -1) gives " ".
QString FormatHoliday(int day, int month) {
  const QString d = day < 0 ? QString() : QString::number(day);
  const QString m = month >= 1 && month <= 12 ? QLocale(QLocale::Bulgarian).monthName(month, QLocale::LongFormat)
                                              : (month < 0 ? QString() : QString::number(month));
  return d + " " + m;
}

// ---------------------------------------------------------------------------
// Time schedules.

TfTimeSchedule::TfTimeSchedule(setup::TSetupContext& ctx, setup::TFamily family, QWidget* parent)
    : QDialog(parent), editor_(ctx, family), texts_(ScheduleTexts(family)) {
  setObjectName(texts_.TSWindow);
  setWindowTitle(QString::fromUtf8(texts_.TSCaption));
  code_ = new QComboBox(this);
  code_->setObjectName("TSCode");
  code_->setEditable(false);
  for (const auto& c : editor_.Codes()) code_->addItem(Q(c));
  days_ = new QListWidget(this);
  days_->setObjectName("TSDays");
  for (const char* d : texts_.Days) days_->addItem(QString::fromUtf8(d));
  hours_ = new QGroupBox(this);
  hours_->setObjectName("HoursG");
  auto* g = new QGridLayout(hours_);
  g->addWidget(new QLabel(QString::fromUtf8(texts_.LabelBegin), hours_), 0, 0, 1, 2, Qt::AlignHCenter);
  g->addWidget(new QLabel(QString::fromUtf8(texts_.LabelEnd), hours_), 0, 2, 1, 2, Qt::AlignHCenter);
  for (int f = 0; f < 4; ++f)
    g->addWidget(new QLabel(QString::fromUtf8(f % 2 == 0 ? texts_.LabelHour : texts_.LabelMin), hours_), 1, f);
  // Four time rows i by four fields f; by the labels above, fields 0 and 2 hold hours and fields 1
  // and 3 minutes. Example: row 2, field 3 is named "d23" and has tag 23.
  for (int i = 0; i < 4; ++i)
    for (int f = 0; f < 4; ++f) {
      auto* l = new QComboBox(hours_);
      l->setObjectName(QString("d%1%2").arg(i).arg(f));
      l->setEditable(false);
      l->setProperty("tag", 10 * i + f);
      for (const auto& item : setup::TTimeScheduleEditor::Items(f)) l->addItem(Q(item));
      g->addWidget(l, 2 + i, f);
      lists_[static_cast<size_t>(i)][static_cast<size_t>(f)] = l;
      // activated fires only on a user's choice and not on setCurrentIndex, so ShowSchedule's own
      // updates never reach Choose.
      connect(l, &QComboBox::activated, this, [this, i, f](int index) {
        comm::Guarded("TfTimeSchedule", [&] { editor_.Choose(i, f, index); });
      });
    }
  repeat_ = Button(texts_.RepeatName, texts_.RepeatText, this);
  clear_ = Button(texts_.ClearName, texts_.ClearText, this);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QString::fromUtf8(texts_.LabelSchedules), this));
  left->addWidget(code_);
  left->addWidget(new QLabel(QString::fromUtf8(texts_.LabelDay), this));
  left->addWidget(days_);
  auto* right = new QVBoxLayout;
  right->addWidget(hours_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(repeat_);
  buttons->addWidget(clear_);
  right->addLayout(buttons);
  right->addStretch();
  auto* main = new QHBoxLayout(this);
  main->addLayout(left);
  main->addLayout(right);

  // Without a schedule code there is nothing to edit.
  const bool editable = editor_.Editable();
  // The day list stays enabled, so the days can still be browsed without a code.
  for (QWidget* w : std::initializer_list<QWidget*>{code_, hours_, repeat_, clear_}) w->setEnabled(editable);

  connect(code_, &QComboBox::activated, this, [this](int index) {
    comm::Guarded("TfTimeSchedule", [&] {
      // A new code keeps the current day, and a new day keeps the current code.
      editor_.Select(index, editor_.Day());
      ShowSchedule();
    });
  });
  connect(days_, &QListWidget::currentRowChanged, this, [this](int row) {
    comm::Guarded("TfTimeSchedule", [&] {
      editor_.Select(editor_.Code(), row);
      ShowSchedule();
    });
  });
  connect(repeat_, &QPushButton::clicked, this, [this] {
    comm::Guarded("TfTimeSchedule", [&] {
      editor_.RepeatForAllDays();
      ShowSchedule();
    });
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    comm::Guarded("TfTimeSchedule", [&] {
      editor_.Clear();
      ShowSchedule();
    });
  });
  // Code 1 and the first day.
  editor_.Select(0, 0);
  ShowSchedule();
}

TfTimeSchedule::~TfTimeSchedule() { DeleteChildWidgets(this); }

void TfTimeSchedule::ShowSchedule() {
  {
    // Without the blockers, setCurrentRow would fire currentRowChanged and call Select again
    // inside the redraw. When nothing is editable the code box shows no entry.
    const QSignalBlocker a(code_), b(days_);
    code_->setCurrentIndex(editor_.Editable() ? editor_.Code() : -1);
    days_->setCurrentRow(editor_.Day());
  }
  // The group title is built from whatever the code box and the day list show at this point.
  hours_->setTitle(FormatS(texts_.GroupFormat, code_->currentText(), days_->currentItem()->text()));
  for (int i = 0; i < 4; ++i)
    for (int f = 0; f < 4; ++f) {
      QComboBox* l = lists_[static_cast<size_t>(i)][static_cast<size_t>(f)];
      const QSignalBlocker block(l);
      // Each list shows the editor's index for its row and field; the blocker keeps this from
      // counting as a change.
      l->setCurrentIndex(editor_.ValueIndex(i, f));
    }
}

// ---------------------------------------------------------------------------
// Holidays.

TfHolidays::TfHolidays(setup::TSetupContext& ctx, setup::TFamily family, QWidget* parent)
    : QDialog(parent), editor_(ctx), texts_(ScheduleTexts(family)) {
  setObjectName(texts_.HolidayWindow);
  setWindowTitle(QString::fromUtf8(texts_.HolidayCaption));
  code_ = new QComboBox(this);
  code_->setObjectName("HCode");
  code_->setEditable(false);
  // Codes are shown as two digits ("01" to kCodes); SelectCode is given the 0-based position in
  // the list, not this text.
  for (int c = 1; c <= setup::THolidayEditor::kCodes; ++c) code_->addItem(QString("%1").arg(c, 2, 10, QChar('0')));
  days_ = new QListWidget(this);
  days_->setObjectName("Days");
  // The picker opens on today's day and month.
  const QDate today = QDate::currentDate();
  // Today's day and month are moved into the leap year, so the picker opens on today.
  date_ = new THolidayDateEdit(QDate(THolidayDateEdit::kLeapYear, today.month(), today.day()), this);
  date_->setObjectName("NewDate");
  add_ = Button("bAdd", texts_.AddText, this);
  del_ = Button("bDel", texts_.RemoveText, this);
  clear_ = Button("bClear", texts_.ClearHolidaysText, this);

  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel(QString::fromUtf8(texts_.LabelCode), this), 0, 0);
  g->addWidget(code_, 0, 1);
  g->addWidget(days_, 1, 0, 4, 2);
  g->addWidget(new QLabel(QString::fromUtf8(texts_.LabelDate), this), 0, 2);
  g->addWidget(date_, 1, 2);
  g->addWidget(add_, 2, 2);
  g->addWidget(del_, 3, 2);
  g->addWidget(clear_, 4, 2);

  connect(code_, &QComboBox::activated, this, [this](int index) {
    comm::Guarded("TfHolidays", [&] {
      editor_.SelectCode(index);
      ShowHolidays();
    });
  });
  // A selection change only enables or disables Remove and Clear; the data does not change.
  connect(days_, &QListWidget::itemSelectionChanged, this,
          [this] { comm::Guarded("TfHolidays", [&] { UpdateButtons(); }); });
  connect(add_, &QPushButton::clicked, this, [this] { comm::Guarded("TfHolidays", [&] { Add(); }); });
  connect(del_, &QPushButton::clicked, this, [this] { comm::Guarded("TfHolidays", [&] { Remove(); }); });
  connect(clear_, &QPushButton::clicked, this, [this] { comm::Guarded("TfHolidays", [&] { ClearFrom(); }); });
  // setCurrentIndex does not emit activated, so the list is drawn directly here.
  code_->setCurrentIndex(0);
  ShowHolidays();
}

TfHolidays::~TfHolidays() { DeleteChildWidgets(this); }

void TfHolidays::ShowHolidays() {
  // The blocker keeps clear() from firing itemSelectionChanged; after the rebuild nothing is
  // selected, and UpdateButtons then disables Remove and Clear.
  const QSignalBlocker block(days_);
  days_->clear();
  for (const auto& line : editor_.Lines()) {
    auto* item = new QListWidgetItem(FormatHoliday(line.Day, line.Month), days_);
    // Each row stores the editor's slot, so Remove and Clear act on the slot and not on the row
    // position.
    item->setData(Qt::UserRole, line.Slot);
  }
  UpdateButtons();
}

int TfHolidays::SelectedSlot() const {
  const auto items = days_->selectedItems();
  // The first selected item's slot, or -1 when nothing is selected.
  return items.isEmpty() ? -1 : items.front()->data(Qt::UserRole).toInt();
}

void TfHolidays::UpdateButtons() {
  const bool selected = SelectedSlot() >= 0;
  del_->setEnabled(selected);
  clear_->setEnabled(selected);
}

void TfHolidays::Add() {
  const QDate d = date_->date();
  // A full code gives a warning. The list is redrawn either way.
  if (editor_.Add(d.day(), d.month()) == setup::THolidayEditor::arFull)
    Prompt().Message(this, windowTitle(), QString::fromUtf8(texts_.NoPlace), TMessageKind::mkWarning);
  ShowHolidays();
}

void TfHolidays::Remove() {
  const int slot = SelectedSlot();
  if (slot < 0) return;
  editor_.Remove(slot);
  ShowHolidays();
}

void TfHolidays::ClearFrom() {
  const int slot = SelectedSlot();
  if (slot < 0) return;
  // The selected slot goes to the editor's Clear; with no selection nothing happens.
  editor_.Clear(slot);
  ShowHolidays();
}

}  // namespace ui
