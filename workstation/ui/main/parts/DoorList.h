// The door-right dialog of a card: every door of the area on the left, the
// card's rights on the right, and four actions between them. Each change is
// written by the data module at once; the dialog only shows the lists and
// passes on the current rows.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace dme {
class TDME;
}

namespace ui {

class TfDoorList : public QDialog {
  Q_OBJECT

 public:
  // The doors of the module's selected area and the rights of card cardId.
  TfDoorList(dme::TDME& module, int32_t cardId, QWidget* parent = nullptr);

  // Reads both lists again (keeping the current rows where they still are).
  void Reload();

  QAction* aAddAll = nullptr;
  QAction* aAdd = nullptr;
  QAction* aRemoveAll = nullptr;
  QAction* aRemove = nullptr;

 private:
  // Runs one change; a database error is shown, never passed to the loop.
  template <class F>
  void Change(F&& body);
  int32_t CurrentDoor() const;
  int32_t CurrentRight() const;

  dme::TDME& module_;
  int32_t cardId_;
  QTableWidget* doors_ = nullptr;
  QTableWidget* rights_ = nullptr;
  QCheckBox* alarm_ = nullptr;
  std::vector<int32_t> doorIds_;
  std::vector<int32_t> rightDoorIds_;
};

}  // namespace ui
