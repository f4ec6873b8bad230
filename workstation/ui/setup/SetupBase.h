#pragma once
// What the setup dialogs share: a dialog over one controller's configuration
// text and the window-free form (TForm) that edits it. The form holds the
// logic; the dialog builds the controls of the form's state, shows what the
// form loaded, and hands the user's actions back to the form.
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform.h"
#include "QtText.h"
#include "StringList.h"
#include "ViewBinding.h"

namespace ui {

template <class TForm>
class TfSetupBase : public QDialog {
 public:
  // The widgets go first: their handlers refer to the form and the text.
  ~TfSetupBase() override { DeleteChildWidgets(this); }

  // The edited text (CR LF lines); valid after OK.
  std::string Text() const { return cfg_.Text(); }
  TForm& Form() { return form_; }

 protected:
  // A modal dialog named `name` over `text` (the controller's configuration).
  TfSetupBase(const std::string& text, const char* name, QWidget* parent)
      : QDialog(parent), cfg_(ConfigList(text)), form_(cfg_), name_(name) {
    setObjectName(name);
    setModal(true);
  }

  // Builds the controls, loads the text into them, captions the window with
  // the form's caption and connects the user's actions. The dialog's own
  // constructor calls it.
  void Open() {
    Build();
    form_.Load();
    setWindowTitle(Q(form_.Caption()));
    Refresh();
    Connect();
  }

  // Creates and lays out the controls of the form's state.
  virtual void Build() = 0;
  // Connects the controls' user actions to the form.
  virtual void Connect() = 0;
  // Brings the controls in line with the form.
  virtual void Refresh() { ApplyState(form_.View(), this); }
  // OK: the form saves the changed keys into the text and the dialog closes.
  virtual void OnOK() {
    form_.Save();
    accept();
  }

  // Connects the user actions of every control of the form's state to
  // `actions`, each followed by Refresh.
  void ConnectActions(const TUserActions& actions) {
    ConnectUserActions(this, form_.View(), name_, actions, [this] { Refresh(); });
  }
  // The dialog's layout: two columns side by side, the OK and Cancel buttons
  // below them on the right. Returns the dialog's own layout.
  QVBoxLayout* PlaceColumnsAndButtons(QLayout* left, QLayout* right, QWidget* ok, QWidget* cancel) {
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns);
    main->addLayout(buttons);
    return main;
  }
  // Connects OK (to OnOK) and Cancel (rejects).
  void ConnectOKCancel(const char* ok, const char* cancel) {
    OnClick(ok, [this] { OnOK(); });
    connect(findChild<QPushButton*>(cancel), &QPushButton::clicked, this, &QDialog::reject);
  }
  // Runs `handler` on a click of `button`, guarded under the dialog's name.
  void OnClick(const char* button, std::function<void()> handler) {
    connect(findChild<QPushButton*>(button), &QPushButton::clicked, this,
            [this, handler = std::move(handler)] { comm::Guarded(name_, handler); });
  }

  comm::TStringList cfg_;
  TForm form_;

 private:
  const char* name_;
};

// Shows a setup dialog (TDialog) for a controller's text and returns the
// edited text when the user presses OK, nothing on Cancel or close.
template <class TDialog>
std::optional<std::string> EditConfiguration(QWidget* parent, const std::string& text) {
  TDialog dlg(text, parent);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.Text();
}

}  // namespace ui
