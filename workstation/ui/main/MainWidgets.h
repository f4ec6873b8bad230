#pragma once
// The small widgets and helpers the pages of the main window share: the
// lamps, the navigators, edits sized by the data module's columns and grid
// columns fitted to their contents.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MainRules.h"
#include "QtText.h"

class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QToolButton;

namespace mainwin {

using ui::Q;
inline std::string S(const QString& s) { return s.toStdString(); }

// Edits take the column limits of the data module.
void Limit(QLineEdit* edit, const char* column);
// A line edit named `name`, limited like `column` (none when null).
QLineEdit* Edit(QWidget* parent, const char* name, const char* column);
// A memo named `name` that takes no more characters than `column` holds: a
// key past the limit is refused and a paste takes what still fits.
QPlainTextEdit* Memo(QWidget* parent, const char* name, const char* column);
// The number of characters a memo made by Memo takes (0: no limit).
int MemoLimit(const QPlainTextEdit* memo);

// Column widths of a grid. Every column is as wide as the wider of its title
// and a sample of the values it shows; the column `stretch` takes what is
// left of the grid. The grid is at least as wide as all of that together
// with the row numbers (`rowDigits` digits) and a vertical scroll bar, so the
// layout never cuts a column. Rows are one line, without wrapping.
void SizeColumns(QTableView* grid, int stretch, const std::vector<QString>& samples, int rowDigits);

// A lamp: a filled circle, lit or dark.
class TLamp : public QWidget {
 public:
  TLamp(const QColor& color, QWidget* parent = nullptr);
  void SetOn(bool on);
  bool On() const { return on_; }
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_;
  bool on_ = false;
};

// A navigator: tool buttons for the record operations of one editor.
class TNavigator : public QWidget {
 public:
  enum TButton : uint8_t { nbInsert, nbDelete, nbEdit, nbPost, nbCancel };
  TNavigator(const QString& name, std::vector<TButton> buttons, QWidget* parent = nullptr);
  QToolButton* Button(TButton b) const;
  // Insert, Delete and Edit while browsing (Delete and Edit with a row), Post and Cancel while editing.
  void Follow(TEditorState state, bool hasRow);

 private:
  std::map<TButton, QToolButton*> buttons_;
};

}  // namespace mainwin
