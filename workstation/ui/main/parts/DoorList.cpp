/*
 * A modal tool dialog that edits which doors a card may open. The left grid lists the doors of the
 * area selected in the module's link. The right grid lists the card's rights with their alarm
 * column. Each add or remove calls the module's card operations at once, and then Reload rebuilds
 * both grids from the data. doorIds_ and rightDoorIds_ hold the door id behind each grid row, in
 * row order, and CurrentDoor and CurrentRight map a row to its door only through them.
 */
#include "DoorList.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "DME.h"
#include "Prompt.h"

namespace ui {

namespace {

namespace text {
const char* const Caption = "Списък с наличните врати";
const char* const DoorColumn = "Врата";
const char* const AlarmColumn = "Alarm";
const char* const AvailableHint = "All available doors in system";
const char* const SelectedHint = "Selected doors for the user";
const char* const Note = "PLEASE NOTE : All changes made here are applaied  immediate to the hardware!";
const char* const AlarmControl = "Alarm control";
const char* const Yes = "Yes";
const char* const All = "All";
const char* const DeleteRecord = "Delete record?";
}  // namespace text

// The grids are read-only, select whole rows and show no row numbers; the last column takes the
// spare width.
QTableWidget* NewGrid(const char* name, const QStringList& columns, const char* hint, QWidget* parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(columns.size()), parent);
  grid->setObjectName(name);
  grid->setHorizontalHeaderLabels(columns);
  grid->setToolTip(QString::fromUtf8(hint));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

// The action is parented to and added to owner. Its hint is both the tooltip and the status tip.
QAction* NewAction(QWidget* owner, const char* name, const char* caption, const char* hint) {
  auto* action = new QAction(QString::fromUtf8(caption), owner);
  action->setObjectName(name);
  action->setToolTip(QString::fromUtf8(hint));
  action->setStatusTip(QString::fromUtf8(hint));
  owner->addAction(action);
  return action;
}

QToolButton* NewButton(QAction* action, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  // The button takes its text, tooltip and click from the action.
  button->setDefaultAction(action);
  return button;
}

// Reload sets the row count before it fills the rows.
void SetRow(QTableWidget* grid, int row, const QStringList& values) {
  for (int c = 0; c < values.size(); ++c) grid->setItem(row, c, new QTableWidgetItem(values[c]));
}

}  // namespace

TfDoorList::TfDoorList(dme::TDME& module, int32_t cardId, QWidget* parent)
    : QDialog(parent, Qt::Tool), module_(module), cardId_(cardId) {
  setObjectName("fDoorList");
  setWindowTitle(QString::fromUtf8(text::Caption));
  setModal(true);

  auto* note = new QLabel(QString::fromUtf8(text::Note), this);
  note->setObjectName("pNote");
  note->setFrameShape(QFrame::Panel);
  note->setAlignment(Qt::AlignCenter);

  doors_ = NewGrid("gDoors", {QString::fromUtf8(text::DoorColumn)}, text::AvailableHint, this);
  rights_ = NewGrid("gUserDoors",
                    {QString::fromUtf8(text::DoorColumn), QString::fromUtf8(text::AlarmColumn)},
                    text::SelectedHint, this);

  aAddAll = NewAction(this, "aAddAll", ">>>", "Add all available doors");
  aAdd = NewAction(this, "aAdd", ">", "Add current selected door");
  aRemoveAll = NewAction(this, "aRemoveAll", "<<<", "Remove all doors from user");
  aRemove = NewAction(this, "aRemove", "<", "Remove current door from user");

  alarm_ = new QCheckBox(QString::fromUtf8(text::AlarmControl), this);
  alarm_->setObjectName("cbAlarmControl");

  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(NewButton(aAddAll, "bAddAll", this));
  middle->addWidget(NewButton(aAdd, "bAdd", this));
  middle->addWidget(NewButton(aRemoveAll, "bRemoveAll", this));
  middle->addWidget(NewButton(aRemove, "bRemove", this));
  middle->addWidget(alarm_);
  middle->addStretch();

  auto* lists = new QHBoxLayout;
  lists->addWidget(doors_, 1);
  lists->addLayout(middle);
  lists->addWidget(rights_, 1);

  auto* yes = new QPushButton(QString::fromUtf8(text::Yes), this);
  yes->setObjectName("bYes");
  yes->setDefault(true);
  auto* all = new QPushButton(QString::fromUtf8(text::All), this);
  all->setObjectName("bAll");
  all->setEnabled(false);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(yes);
  bottom->addWidget(all);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(lists, 1);
  layout->addLayout(bottom);

  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  // The door under the left grid's current row is added, with the alarm box's state. With no
  // current door nothing is added, but Change still reloads.
  connect(aAdd, &QAction::triggered, this, [this] {
    Change([&] {
      const int32_t door = CurrentDoor();
      if (door >= 0) module_.Cards().DoorListAdd(cardId_, door, alarm_->isChecked());
    });
  });
  connect(aAddAll, &QAction::triggered, this,
          [this] { Change([&] { module_.Cards().DoorListAddAll(cardId_, alarm_->isChecked()); }); });
  // Removing rights asks first, as every delete of a list does.
  auto confirmed = [this] { return Prompt().AskYesNo(this, windowTitle(), QString::fromUtf8(text::DeleteRecord)); };
  // A confirmation is asked only when a right is current. A "no" changes nothing and does not
  // reload.
  connect(aRemove, &QAction::triggered, this, [this, confirmed] {
    const int32_t door = CurrentRight();
    if (door < 0 || !confirmed()) return;
    Change([&] { module_.Cards().DoorListRemove(cardId_, door); });
  });
  connect(aRemoveAll, &QAction::triggered, this, [this, confirmed] {
    if (rights_->rowCount() == 0 || !confirmed()) return;
    Change([&] { module_.Cards().DoorListRemoveAll(cardId_); });
  });

  // The grids are filled before the dialog is shown. It is resized before centering, because
  // centering uses the new rect().
  Reload();
  resize(560, 360);
  if (parent) move(parent->geometry().center() - rect().center());
}

// A refusal is shown as a warning and any other std::exception as an error. Reload runs either
// way, so the grids show what the data now holds even after a failed change. An error from Reload
// is reported separately.
template <class F>
void TfDoorList::Change(F&& body) {
  try {
    body();
  } catch (const dme::ERefusal& e) {
    Prompt().Message(this, windowTitle(), QString::fromStdString(e.what()), TMessageKind::mkWarning);
  } catch (const std::exception& e) {
    Prompt().Message(this, windowTitle(), QString::fromStdString(e.what()), TMessageKind::mkError);
  }
  try {
    Reload();
  } catch (const std::exception& e) {
    Prompt().Message(this, windowTitle(), QString::fromStdString(e.what()), TMessageKind::mkError);
  }
}

void TfDoorList::Reload() {
  // The current rows are kept so that Reload can restore them. If the current row was 5 and the
  // list shrinks to 3 rows, the current row becomes 2. An empty grid gets no current cell.
  const int doorRow = doors_->currentRow();
  const int rightRow = rights_->currentRow();
  doorIds_.clear();
  rightDoorIds_.clear();
  // The doors come from the link's selected area.
  const std::vector<dme::TDoorListRow> doors = module_.Data().DoorList(module_.Link().SelectedArea());
  doors_->setRowCount(static_cast<int>(doors.size()));
  for (size_t i = 0; i < doors.size(); ++i) {
    SetRow(doors_, static_cast<int>(i), {QString::fromStdString(doors[i].D_NAME)});
    doorIds_.push_back(doors[i].D_ID);
  }
  const std::vector<dme::TRightRow> rights = module_.Data().Rights(cardId_);
  rights_->setRowCount(static_cast<int>(rights.size()));
  for (size_t i = 0; i < rights.size(); ++i) {
    SetRow(rights_, static_cast<int>(i),
           {QString::fromStdString(rights[i].door_name), QString::fromStdString(rights[i].sot())});
    // Ids are pushed in the same order as the rows, so a row index is also the id's index.
    rightDoorIds_.push_back(rights[i].DOORS_D_ID);
  }
  if (doors_->rowCount() > 0) doors_->setCurrentCell(std::clamp(doorRow, 0, doors_->rowCount() - 1), 0);
  if (rights_->rowCount() > 0) rights_->setCurrentCell(std::clamp(rightRow, 0, rights_->rowCount() - 1), 0);
}

// Returns -1 when there is no current row or the row has no id. The add and remove actions then do
// nothing.
int32_t TfDoorList::CurrentDoor() const {
  const int row = doors_->currentRow();
  return row >= 0 && static_cast<size_t>(row) < doorIds_.size() ? doorIds_[static_cast<size_t>(row)] : -1;
}

int32_t TfDoorList::CurrentRight() const {
  const int row = rights_->currentRow();
  return row >= 0 && static_cast<size_t>(row) < rightDoorIds_.size() ? rightDoorIds_[static_cast<size_t>(row)] : -1;
}

}  // namespace ui
