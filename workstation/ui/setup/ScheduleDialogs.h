#pragma once
// The time-schedule and holiday editors of both controller families. They
// have no OK or Cancel: every change lands in the setup dialog's text at
// once and reaches the controller only when that dialog closes with OK.
// Window names and texts come from each family's text table.
#include <QDialog>
#include <array>
#include <memory>

#include "ScheduleEditors.h"

class QComboBox;
class QGroupBox;
class QListWidget;
class QDateEdit;
class QPushButton;

namespace ui {

// The texts and names that differ between the two families.
struct TScheduleTexts {
  const char* TSWindow;      // objectName of the time-schedule editor
  const char* TSCaption;
  const char* GroupFormat;   // "%s" for the code, then "%s" for the day
  std::array<const char*, 8> Days;
  const char* LabelSchedules;
  const char* LabelDay;
  const char* LabelBegin;
  const char* LabelEnd;
  const char* LabelHour;
  const char* LabelMin;
  const char* RepeatName;
  const char* RepeatText;
  const char* ClearName;
  const char* ClearText;
  const char* HolidayWindow;  // objectName of the holiday editor
  const char* HolidayCaption;
  const char* LabelCode;
  const char* LabelDate;
  const char* AddText;
  const char* RemoveText;
  const char* ClearHolidaysText;
  const char* NoPlace;
};

const TScheduleTexts& ScheduleTexts(setup::TFamily family);

// A holiday's line: the day and the month's long name in Bulgarian; a month
// outside 1..12 shows its number.
QString FormatHoliday(int day, int month);

class TfTimeSchedule : public QDialog {
  Q_OBJECT
 public:
  TfTimeSchedule(setup::TSetupContext& ctx, setup::TFamily family, QWidget* parent = nullptr);
  // The widgets go first: they refer to the editor state below.
  ~TfTimeSchedule() override;
  setup::TTimeScheduleEditor& Editor() { return editor_; }

 private:
  void ShowSchedule();

  setup::TTimeScheduleEditor editor_;
  const TScheduleTexts& texts_;
  QComboBox* code_;
  QListWidget* days_;
  QGroupBox* hours_;
  std::array<std::array<QComboBox*, 4>, 4> lists_{};
  QPushButton* repeat_;
  QPushButton* clear_;
};

class TfHolidays : public QDialog {
  Q_OBJECT
 public:
  TfHolidays(setup::TSetupContext& ctx, setup::TFamily family, QWidget* parent = nullptr);
  // The widgets go first: they refer to the editor state below.
  ~TfHolidays() override;
  setup::THolidayEditor& Editor() { return editor_; }

 private:
  void ShowHolidays();
  void UpdateButtons();
  void Add();
  void Remove();
  void ClearFrom();
  int SelectedSlot() const;

  setup::THolidayEditor editor_;
  const TScheduleTexts& texts_;
  QComboBox* code_;
  QListWidget* days_;
  QDateEdit* date_;
  QPushButton* add_;
  QPushButton* del_;
  QPushButton* clear_;
};

}  // namespace ui
