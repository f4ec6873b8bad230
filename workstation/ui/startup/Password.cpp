/*
 * Builds the password dialog: a label, a masked line edit and the OK and Cancel buttons. The
 * caller runs it modally and reads the done() code. Only for prOk does it compare Typed() against
 * the area's password.
 */
#include "Password.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

TfPassword::TfPassword(QWidget* parent) : QDialog(parent) {
  setObjectName("fPassword");
  setWindowTitle("Password protected area");
  setModal(true);

  auto* lPassword = new QLabel("Enter password:", this);
  lPassword->setObjectName("lPassword");
  Password = new QLineEdit(this);
  Password->setObjectName("Password");
  Password->setEchoMode(QLineEdit::Password);
  // Mask character "*".
  Password->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");

  auto* bOk = new QPushButton("OK", this);
  bOk->setObjectName("bOk");
  bOk->setDefault(true);
  auto* bCancel = new QPushButton("Cancel", this);
  bCancel->setObjectName("bCancel");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bOk);
  buttons->addWidget(bCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lPassword);
  layout->addWidget(Password);
  layout->addLayout(buttons);
  resize(300, 120);

  // These codes are the values that exec() returns to the caller.
  connect(bOk, &QPushButton::clicked, this, [this] { done(prOk); });
  connect(bCancel, &QPushButton::clicked, this, [this] { done(prCancel); });
  // The edit gets focus so the password can be typed right away.
  Password->setFocus();
}

// The text is converted to UTF-8, and PasswordMatches compares those bytes exactly.
std::string TfPassword::Typed() const { return Password->text().toStdString(); }

// Pressing Esc or closing the window gives the same code as Cancel.
void TfPassword::reject() { done(prCancel); }

}  // namespace ui
