/*
 * Builds widgets for window-free control descriptions and later copies each control's state onto
 * the widget with the same objectName. MakeControl sets that name so ApplyState can find the
 * widget with findChild. DeleteChildWidgets takes a window's widgets down with their signals
 * switched off.
 */
#include "ViewBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <stdexcept>

namespace ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QWidget* MakeControl(const std::string& name, const setup::TControl& c, QWidget* parent) {
  QWidget* w = nullptr;
  switch (c.Kind) {
    case setup::TControlKind::ckGroup: w = new QGroupBox(parent); break;
    case setup::TControlKind::ckLabel: w = new QLabel(parent); break;
    case setup::TControlKind::ckButton: {
      auto* b = new QPushButton(parent);
      b->setAutoDefault(false);
      w = b;
      break;
    }
    case setup::TControlKind::ckCheck: w = new QCheckBox(parent); break;
    case setup::TControlKind::ckCombo: {
      auto* cb = new QComboBox(parent);
      cb->setEditable(false);
      w = cb;
      break;
    }
    case setup::TControlKind::ckSpin: w = new QSpinBox(parent); break;
    case setup::TControlKind::ckEdit: {
      auto* e = new QLineEdit(parent);
      // Only digits are accepted; the empty text still passes the validator.
      e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
      w = e;
      break;
    }
  }
  // ApplyState finds the widget by this objectName, so it must equal the state's control name.
  w->setObjectName(Q(name));
  return w;
}

void ApplyState(const setup::TViewState& state, QWidget* top) {
  for (const std::string& name : state.Names()) {
    const setup::TControl& c = state[name];
    QWidget* w = top->findChild<QWidget*>(Q(name));
    // A name in the state with no widget under top is a programming error, not a control to skip.
    if (!w) throw std::logic_error("no widget " + name);
    // Blocks this widget's signals until the end of the iteration, so setChecked, setCurrentIndex
    // or setValue do not reach connected handlers.
    const QSignalBlocker block(w);
    w->setHidden(!c.Visible);
    w->setEnabled(c.Enabled);
    if (!c.Hint.empty()) w->setToolTip(Q(c.Hint));
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      g->setTitle(Q(c.Caption));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(Q(c.Caption));
    } else if (auto* cb = qobject_cast<QCheckBox*>(w)) {
      cb->setText(Q(c.Caption));
      cb->setChecked(c.Checked);
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      b->setText(Q(c.Caption));
    } else if (auto* co = qobject_cast<QComboBox*>(w)) {
      QStringList items;
      for (const auto& i : c.Items) items << Q(i);
      QStringList now;
      for (int i = 0; i < co->count(); ++i) now << co->itemText(i);
      // Items are replaced only when the list differs, so an unchanged combo keeps its items; the
      // current index is set either way.
      if (now != items) {
        co->clear();
        co->addItems(items);
      }
      co->setCurrentIndex(c.Index);
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
      s->setRange(c.Min, c.Max);
      s->setValue(c.Value);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      // Setting only a changed text leaves the cursor of an unchanged edit where it is.
      if (e->text() != Q(c.Text)) e->setText(Q(c.Text));
    }
  }
}

}  // namespace ui

namespace ui {

void DeleteChildWidgets(QWidget* window) {
  // Direct children only; deleting each one also deletes its own children.
  const auto children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* w : children) {
    w->blockSignals(true);
    delete w;
  }
}

}  // namespace ui
