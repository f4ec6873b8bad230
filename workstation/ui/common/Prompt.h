// Questions, messages and file choices of the windows go through one
// interface: the programs answer them with standard dialogs, tests with a
// scripted stand-in. Every call is modal for its caller and returns the
// user's answer.
#pragma once

#include <QString>

class QWidget;

namespace ui {

enum class TMessageKind { mkInformation, mkWarning, mkError };

class IPrompt {
 public:
  virtual ~IPrompt() = default;

  // A Yes/No question. Closing the question (Esc, the window's close button)
  // answers No: only an explicit Yes is consent.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A message with one OK button.
  virtual void Message(QWidget* parent, const QString& caption, const QString& text,
                       TMessageKind kind = TMessageKind::mkInformation) = 0;
  // File choices; an empty result means the user cancelled. `filter` is a
  // Qt name filter list such as "CSV files (*.csv)".
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                               const QString& filter) = 0;
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                               const QString& filter) = 0;
};

// The standard dialogs (QMessageBox, QFileDialog).
class TDialogPrompt final : public IPrompt {
 public:
  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  void Message(QWidget* parent, const QString& caption, const QString& text,
               TMessageKind kind) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filter) override;
};

// The prompt in use: the standard dialogs unless one was installed.
IPrompt& Prompt();
// Installs `prompt` (nullptr restores the standard dialogs); returns the one it replaced.
IPrompt* SetPrompt(IPrompt* prompt);

// Installs a prompt for the lifetime of the object.
class TScopedPrompt {
 public:
  explicit TScopedPrompt(IPrompt& prompt) : previous_(SetPrompt(&prompt)) {}
  ~TScopedPrompt() { SetPrompt(previous_); }
  TScopedPrompt(const TScopedPrompt&) = delete;
  TScopedPrompt& operator=(const TScopedPrompt&) = delete;

 private:
  IPrompt* previous_;
};

}  // namespace ui
