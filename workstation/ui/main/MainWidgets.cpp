/*
 * Provides the main window's widget helpers. Line and memo editors take their maximum length from
 * dme::ColumnLimit for a named column. SizeColumns sizes grid columns from sample texts. The file
 * also has an on/off lamp and a record navigator whose buttons follow an editor state. A private
 * QPlainTextEdit subclass enforces the memo limit on both typed keys and pasted text, and
 * MemoLimit recovers that limit by a dynamic cast.
 */
#include "MainWidgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

#include "DME.h"

namespace mainwin {

void Limit(QLineEdit* edit, const char* column) {
  // A limit of 0 or less leaves the edit unlimited.
  if (const int n = dme::ColumnLimit(column); n > 0) edit->setMaxLength(n);
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* column) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (column) Limit(e, column);
  return e;
}

namespace {

class TLimitedMemo : public QPlainTextEdit {
 public:
  TLimitedMemo(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {}
  int Limit() const { return limit_; }

 protected:
  // Characters that may still come in place of the selection.
  int Room() const {
    // Selected text will be replaced, so it counts back as room. For example, a limit of 100 with
    // 95 characters and 3 selected gives 8.
    return limit_ - static_cast<int>(toPlainText().size()) + static_cast<int>(textCursor().selectedText().size());
  }
  void keyPressEvent(QKeyEvent* e) override {
    QString typed = e->text();
    // Return and Enter count as one newline character.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) typed = "\n";
    const bool printable = !typed.isEmpty() && (typed.at(0).isPrint() || typed == "\n" || typed == "\t");
    // Input without printable text, such as navigation, deletion and shortcut keys, goes on to the
    // base handler.
    if (limit_ > 0 && printable && static_cast<int>(typed.size()) > Room()) {
      e->accept();
      QApplication::beep();
      return;
    }
    QPlainTextEdit::keyPressEvent(e);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (limit_ <= 0 || !source->hasText()) {
      QPlainTextEdit::insertFromMimeData(source);
      return;
    }
    // Room is negative if the text already exceeds the limit; it is clamped to 0 so the paste is
    // emptied.
    const int room = std::max(0, Room());
    QString text = source->text();
    if (text.size() > room) {
      text.truncate(room);
      QApplication::beep();
    }
    insertPlainText(text);
  }

 private:
  int limit_;
};

}  // namespace

QPlainTextEdit* Memo(QWidget* parent, const char* name, const char* column) {
  // Without a column the limit is 0, which turns both checks off.
  auto* m = new TLimitedMemo(column ? dme::ColumnLimit(column) : 0, parent);
  m->setObjectName(name);
  return m;
}

int MemoLimit(const QPlainTextEdit* memo) {
  const auto* m = dynamic_cast<const TLimitedMemo*>(memo);
  // Memos not made by Memo report 0, the same as unlimited.
  return m ? m->Limit() : 0;
}

void SizeColumns(QTableView* grid, int stretch, const std::vector<QString>& samples, int rowDigits) {
  grid->setWordWrap(false);
  grid->verticalHeader()->setDefaultSectionSize(22);
  QHeaderView* header = grid->horizontalHeader();
  header->setStretchLastSection(false);
  const QFontMetrics fm(grid->font());
  const int pad = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 6;
  // Each column is the larger of its header hint and its sample plus padding. The minimum width
  // adds a row-number column of rowDigits digits, the scroll bar and both frame sides.
  int total = 0;
  // Columns without a sample keep their size and are not counted in the minimum width.
  for (int c = 0; c < header->count() && c < static_cast<int>(samples.size()); ++c) {
    const int width = std::max(header->sectionSizeHint(c), fm.horizontalAdvance(samples[c]) + pad);
    header->resizeSection(c, width);
    header->setSectionResizeMode(c, c == stretch ? QHeaderView::Stretch : QHeaderView::Interactive);
    total += width;
  }
  const int rowNumbers = fm.horizontalAdvance(QString(rowDigits, '0')) + pad;
  const int scrollBar = grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
  grid->setMinimumWidth(total + rowNumbers + scrollBar + 2 * grid->frameWidth());
}

// --- TLamp ---

TLamp::TLamp(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(16, 16);
}

void TLamp::SetOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

void TLamp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::darkGray, 1));
  // The off state is the same colour at a quarter of its brightness.
  p.setBrush(on_ ? color_ : color_.darker(400));
  p.drawEllipse(QRectF(1.5, 1.5, width() - 3, height() - 3));
}

// --- TNavigator ---

TNavigator::TNavigator(const QString& name, std::vector<TButton> buttons, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  static const struct {
    const char* Suffix;
    const char* Caption;
    const char* Hint;
  } kinds[] = {{"Insert", "+", "Insert record"},
               {"Delete", "-", "Delete record"},
               {"Edit", "^", "Edit record"},
               {"Post", "\u2713", "Post edit"},
               {"Cancel", "\u2717", "Cancel edit"}};
  // TButton values index kinds directly. A button given twice replaces the earlier map entry,
  // while both widgets stay in the row.
  for (TButton b : buttons) {
    auto* t = new QToolButton(this);
    t->setObjectName(name + kinds[b].Suffix);
    t->setText(QString::fromUtf8(kinds[b].Caption));
    t->setToolTip(kinds[b].Hint);
    row->addWidget(t);
    buttons_[b] = t;
  }
  row->addStretch();
}

QToolButton* TNavigator::Button(TButton b) const {
  auto it = buttons_.find(b);
  // Returns null for a button not given to the constructor.
  return it == buttons_.end() ? nullptr : it->second;
}

// Insert and Edit need browse mode, Delete also needs a row, and Post and Cancel need an edit or
// insert; in esInactive all are disabled.
void TNavigator::Follow(TEditorState state, bool hasRow) {
  const bool browse = state == esBrowse;
  for (auto& [b, button] : buttons_) {
    switch (b) {
      case nbInsert:
        button->setEnabled(browse);
        break;
      case nbDelete:
        button->setEnabled(browse && hasRow);
        break;
      case nbEdit:
        button->setEnabled(browse);
        break;
      case nbPost:
      case nbCancel:
        button->setEnabled(Editing(state));
        break;
    }
  }
}

}  // namespace mainwin
