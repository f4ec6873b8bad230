// TfPassword: asks once for the password of a protected area. The edit is
// masked; the typed text is never shown, traced or logged.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace ui {

class TfPassword : public QDialog {
  Q_OBJECT

 public:
  enum TResult { prOk = 1, prCancel = 2 };

  explicit TfPassword(QWidget* parent = nullptr);

  // The typed text (UTF-8).
  std::string Typed() const;

  // Esc and the window manager's close count as "Cancel".
  void reject() override;

 private:
  QLineEdit* Password;
};

}  // namespace ui
