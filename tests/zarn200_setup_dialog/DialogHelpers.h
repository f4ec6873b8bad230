#pragma once
// Helpers of the setup dialog tests: texts built from ordered key lists, the
// real dialog and its controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GuiApp.h"
#include "ScriptedPrompt.h"
#include "ConfigTextHelpers.h"
#include "StringList.h"
#include "Zarn200Setup.h"
#include "Zarn200Models.h"

namespace dlgtest {

// The Zarn200 model types by name (ztZarn110, ztRelayPanel, ...).
using enum comm::TZarn200Type;

// keys with the changes applied: a present key takes the value in place, an
// absent one is appended; an empty value removes the key.
inline TKeys With(TKeys keys, const TKeys& changes) {
  for (const auto& [k, v] : changes) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& p) { return p.first == k; });
    if (it == keys.end()) {
      if (!v.empty()) keys.emplace_back(k, v);
    } else if (v.empty()) {
      keys.erase(it);
    } else {
      it->second = v;
    }
  }
  return keys;
}

// The real dialog, shown.
class Dialog {
 public:
  explicit Dialog(const std::string& text) {
    guitest::App();
    dlg = std::make_unique<ui::TfZarn200Setup>(text);
    dlg->show();
  }
  ~Dialog() { dlg->hide(); }

  template <class W>
  W* Find(const char* name) {
    W* w = dlg->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QPushButton* OK() { return Find<QPushButton>("bOK"); }
  // Presses OK; the edited text, or nothing when OK was disabled.
  std::optional<std::string> PressOK() {
    QPushButton* b = OK();
    if (!b->isEnabled()) return std::nullopt;
    b->click();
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
  void Click(const char* check) {
    QCheckBox* c = Find<QCheckBox>(check);
    ASSERT_TRUE(c->isEnabled()) << check;
    c->click();
  }
  void Spin(const char* spin, int value) { Find<QSpinBox>(spin)->setValue(value); }
  void Type(const char* edit, const QString& text) {
    QLineEdit* e = Find<QLineEdit>(edit);
    e->setFocus();
    e->selectAll();
    e->insert(text);  // emits textEdited, as typing does
  }

  std::unique_ptr<ui::TfZarn200Setup> dlg;
};

}  // namespace dlgtest
