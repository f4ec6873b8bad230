/*
 * Turns a window-free TViewState into Qt widgets and keeps them in step with it. MakeControls
 * creates one widget for each named control, placed under its parent. ApplyState pushes the state
 * onto the widgets with their signals blocked. ConnectUserActions routes user-only signals back to
 * the form's actions, each followed by a refresh. Widgets are found by objectName, which
 * MakeControl sets to the control's name, so all three calls rely on the same names.
 */
#include "ViewBinding.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <stdexcept>

#include "Platform.h"
#include "QtText.h"

namespace ui {

QButtonGroup* RadioButtons(QWidget* radioGroup) {
  // The group made for a radio control is a direct child of its box; a null box gives null.
  return radioGroup ? radioGroup->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ShowRadioIndex(QWidget* radioGroup, int index) {
  QButtonGroup* buttons = RadioButtons(radioGroup);
  if (!buttons) return;
  // An exclusive group cannot uncheck its last button; -1 shows none.
  buttons->setExclusive(false);
  for (QAbstractButton* b : buttons->buttons()) {
    // Blocking each button while it is set keeps the shown state from calling back into the form.
    const QSignalBlocker block(b);
    b->setChecked(buttons->id(b) == index);
  }
  buttons->setExclusive(true);
}

comm::TStringList ConfigList(const std::string& text) {
  comm::TStringList l;
  l.SetText(text);
  return l;
}

QWidget* MakeControl(const std::string& name, const setup::TControl& c, QWidget* parent) {
  QWidget* w = nullptr;
  switch (c.Kind) {
    case setup::TControlKind::ckGroup: w = new QGroupBox(parent); break;
    case setup::TControlKind::ckLabel: w = new QLabel(parent); break;
    case setup::TControlKind::ckButton: {
      auto* b = new QPushButton(parent);
      // In a dialog, Enter would otherwise press an auto-default button from any field.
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
    case setup::TControlKind::ckSpin: {
      // A typed value reaches the form when the edit is finished (Enter,
      // focus out, OK); arrow keys and wheel steps reach it at once. So a
      // rule that couples two boxes never sees a half-typed number.
      auto* s = new QSpinBox(parent);
      s->setKeyboardTracking(false);
      w = s;
      break;
    }
    case setup::TControlKind::ckRadio: {
      // The buttons carry their item index as the group's id.
      auto* g = new QGroupBox(parent);
      auto* layout = new QGridLayout(g);
      auto* buttons = new QButtonGroup(g);
      for (size_t i = 0; i < c.Items.size(); ++i) {
        auto* b = new QRadioButton(Q(c.Items[i]), g);
        buttons->addButton(b, static_cast<int>(i));
        // Two columns: five items fill rows 0, 0, 1, 1, 2.
        layout->addWidget(b, static_cast<int>(i / 2), static_cast<int>(i % 2));
      }
      w = g;
      break;
    }
    case setup::TControlKind::ckEdit: {
      auto* e = new QLineEdit(parent);
      // Digits only, any length; LimitDigits replaces this validator with one that limits the
      // length.
      e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
      w = e;
      break;
    }
  }
  w->setObjectName(Q(name));
  return w;
}

std::map<std::string, QWidget*> MakeControls(const setup::TViewState& state, QWidget* window) {
  std::map<std::string, QWidget*> w;
  for (const std::string& name : state.Names()) {
    const setup::TControl& c = state[name];
    // A parent must come before its children in Names(); otherwise at throws std::out_of_range.
    QWidget* parent = c.Parent.empty() ? window : w.at(c.Parent);
    w[name] = MakeControl(name, c, parent);
  }
  return w;
}

void ConnectUserActions(QWidget* window, const setup::TViewState& state, const char* where,
                        const TUserActions& actions, const std::function<void()>& refresh) {
  // Each handler runs the action and the refresh inside the guard.
  auto guarded = [where, refresh](auto action) {
    return [where, refresh, action](auto... args) {
      comm::Guarded(where, [&] {
        action(args...);
        refresh();
      });
    };
  };
  for (const std::string& name : state.Names()) {
    QWidget* w = window->findChild<QWidget*>(QString::fromStdString(name));
    // A control without a widget is skipped here, while ApplyState throws for it.
    if (w == nullptr) continue;
    // Radio controls are tested by kind first, since their widget is a plain group box and the
    // clicks come from its button group.
    if (state[name].Kind == setup::TControlKind::ckRadio) {
      // An empty action leaves its kind of control unconnected.
      if (actions.Select)
        QObject::connect(RadioButtons(w), &QButtonGroup::idClicked, window,
                         guarded([a = actions.Select, name](int index) { a(name, index); }));
    } else if (auto* co = qobject_cast<QComboBox*>(w)) {
      // activated, clicked and textEdited fire on user actions only, not on ApplyState's own
      // changes.
      if (actions.Select)
        QObject::connect(co, &QComboBox::activated, window,
                         guarded([a = actions.Select, name](int index) { a(name, index); }));
    } else if (auto* cb = qobject_cast<QCheckBox*>(w)) {
      if (actions.Check)
        QObject::connect(cb, &QCheckBox::clicked, window,
                         guarded([a = actions.Check, name](bool checked) { a(name, checked); }));
    } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
      // valueChanged also fires on setValue, but ApplyState blocks the box's signals while it sets
      // the value.
      if (actions.Spin)
        QObject::connect(sp, &QSpinBox::valueChanged, window,
                         guarded([a = actions.Spin, name](int value) { a(name, value); }));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (actions.Edit)
        QObject::connect(e, &QLineEdit::textEdited, window, guarded([a = actions.Edit, name](const QString& text) {
                           a(name, text.toStdString());
                         }));
    }
  }
}

void LimitDigits(QLineEdit* edit, int digits) {
  // For example, digits 4 gives the pattern [0-9]{0,4}.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(digits)), edit));
}

void FinishTyping(QWidget* window) {
  // Commits text still being typed into spin boxes, which, with keyboard tracking off, has not yet
  // reached the form.
  for (QAbstractSpinBox* s : window->findChildren<QAbstractSpinBox*>()) s->interpretText();
}

void ApplyState(const setup::TViewState& state, QWidget* top) {
  for (const std::string& name : state.Names()) {
    const setup::TControl& c = state[name];
    QWidget* w = top->findChild<QWidget*>(Q(name));
    if (!w) throw std::logic_error("no widget " + name);
    const QSignalBlocker block(w);
    w->setHidden(!c.Visible);
    w->setEnabled(c.Enabled);
    // An empty hint leaves any earlier tooltip in place.
    if (!c.Hint.empty()) w->setToolTip(Q(c.Hint));
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      g->setTitle(Q(c.Caption));
      if (c.Kind == setup::TControlKind::ckRadio) ShowRadioIndex(g, c.Index);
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
      // Refilling only when the items differ keeps a refresh from clearing and refilling every
      // list.
      if (now != items) {
        co->clear();
        co->addItems(items);
      }
      co->setCurrentIndex(c.Index);
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
      // The range is set first so the new value is not clamped by the previous range.
      s->setRange(c.Min, c.Max);
      s->setValue(c.Value);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      // Writing only a changed text keeps the cursor where the user is typing, since this runs
      // after each edit.
      if (e->text() != Q(c.Text)) e->setText(Q(c.Text));
    }
  }
}

}  // namespace ui

namespace ui {

void DeleteChildWidgets(QWidget* window) {
  const auto children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* w : children) {
    // Signals are blocked before each deletion, so no handler reaches the form or the text while
    // the window is being torn down.
    w->blockSignals(true);
    delete w;
  }
}

}  // namespace ui
