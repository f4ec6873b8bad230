#pragma once
// Helpers of the Zarn100 and RFL200C setup dialog tests: texts from ordered
// key lists, the real dialog shown offscreen and user actions on its controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GuiApp.h"
#include "ConfigTextHelpers.h"
#include "StringList.h"
#include "ViewBinding.h"

namespace dlgtest {

// `text` with the changes applied: a present key takes the value in place, an
// absent one is appended; the value "<none>" removes the key.
inline std::string With(const std::string& text, const TKeys& changes) {
  comm::TStringList l;
  l.SetText(text);
  for (const auto& [k, v] : changes) {
    const int at = l.IndexOfName(k);
    if (v == "<none>") {
      if (at >= 0) l.Delete(static_cast<size_t>(at));
    } else if (at >= 0) {
      l.SetStrings(static_cast<size_t>(at), k + "=" + v);
    } else {
      l.Add(k + "=" + v);
    }
  }
  return l.Text();
}

// The checked button of a radio group; -1 when none is.
inline int RadioIndex(QWidget* group) {
  QButtonGroup* b = ui::RadioButtons(group);
  return b ? b->checkedId() : -2;
}

inline QStringList RadioItems(QWidget* group) {
  QStringList out;
  QButtonGroup* b = ui::RadioButtons(group);
  for (int i = 0; b && i < static_cast<int>(b->buttons().size()); ++i) out << b->button(i)->text();
  return out;
}

inline QStringList Items(QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// The real dialog, shown.
template <class D>
class Dialog {
 public:
  explicit Dialog(const std::string& text) {
    guitest::App();
    dlg = std::make_unique<D>(text);
    dlg->show();
  }
  ~Dialog() { dlg->hide(); }

  template <class W = QWidget>
  W* Find(const char* name) {
    W* w = dlg->template findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Presses OK; the edited text.
  std::string PressOK() {
    Find<QPushButton>("bOK")->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    return dlg->Text();
  }
  // User actions on the real controls, as the user's own signals carry them.
  void Choose(const char* combo, int index) {
    QComboBox* c = Find<QComboBox>(combo);
    ASSERT_TRUE(c->isEnabled()) << combo;
    c->setCurrentIndex(index);
    emit c->activated(index);
  }
  void ChooseText(const char* combo, const QString& text) {
    QComboBox* c = Find<QComboBox>(combo);
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << combo << " has no " << text.toStdString();
    Choose(combo, i);
  }
  // Clicks the radio button of `text` in a radio group.
  void Pick(const char* group, const QString& text) {
    QButtonGroup* b = ui::RadioButtons(Find(group));
    ASSERT_NE(b, nullptr) << group;
    for (QAbstractButton* button : b->buttons())
      if (button->text() == text) {
        ASSERT_TRUE(button->isEnabled()) << group;
        button->click();
        return;
      }
    FAIL() << group << " has no " << text.toStdString();
  }
  void Type(const char* edit, const QString& text) {
    QLineEdit* e = Find<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    e->insert(text);  // emits textEdited, as typing does
  }
  QString Label(const char* name) { return Find<QLabel>(name)->text(); }
  QString Combo(const char* name) { return Find<QComboBox>(name)->currentText(); }

  std::unique_ptr<D> dlg;
};

}  // namespace dlgtest
