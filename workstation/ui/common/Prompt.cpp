/*
 * Answers questions, messages and file choices with modal QMessageBox and QFileDialog calls, and
 * keeps one process-wide override pointer. Prompt returns the override when one is set, otherwise
 * a function-static TDialogPrompt. SetPrompt swaps the pointer and returns the old one so the
 * caller can put it back.
 */
#include "Prompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ui {

namespace {

// Not owned: whoever installs a prompt must keep it alive until it is replaced, because Prompt
// dereferences it.
IPrompt* installed = nullptr;

}  // namespace

bool TDialogPrompt::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  // Escape and the close button give the escape button's answer: No.
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);  // messages carry names and texts of devices
  // Enter on an untouched question also answers No.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TDialogPrompt::Message(QWidget* parent, const QString& caption, const QString& text,
                            TMessageKind kind) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == TMessageKind::mkWarning) icon = QMessageBox::Warning;
  if (kind == TMessageKind::mkError) icon = QMessageBox::Critical;
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString TDialogPrompt::OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter) {
  // An empty string comes back when the user cancels.
  return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString TDialogPrompt::SaveFileName(QWidget* parent, const QString& caption,
                                    const QString& proposed, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

IPrompt& Prompt() {
  // Built on first use; tests that install their own prompt never open a real dialog.
  static TDialogPrompt standard;
  return installed != nullptr ? *installed : standard;
}

IPrompt* SetPrompt(IPrompt* prompt) {
  IPrompt* previous = installed;
  installed = prompt;
  return previous;
}

}  // namespace ui
