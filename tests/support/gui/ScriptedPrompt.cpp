/*
 * Plays back answers that the test queued in advance. AskYesNo takes the next answer from the
 * yes/no queue, and both file choices take the next path from one shared file queue. Every call
 * appends a record, Message included. A call that finds its queue empty returns No or an empty
 * path and marks its record Unscripted.
 */
#include "ScriptedPrompt.h"

namespace guitest {

// Filters the records by kind and keeps their order.
std::vector<QString> TScriptedPrompt::Texts(TPromptRecord::TKind kind) const {
  std::vector<QString> texts;
  for (const auto& r : records_)
    if (r.Kind == kind) texts.push_back(r.Text);
  return texts;
}

void TScriptedPrompt::Clear() {
  // Clears the unused script and the records alike.
  answers_.clear();
  files_.clear();
  records_.clear();
}

bool TScriptedPrompt::AskYesNo(QWidget*, const QString& caption, const QString& text) {
  TPromptRecord r{TPromptRecord::pkQuestion, caption, text};
  bool answer = false;
  if (answers_.empty()) {
    r.Unscripted = true;
  } else {
    answer = answers_.front();
    answers_.pop_front();
  }
  records_.push_back(r);
  return answer;
}

void TScriptedPrompt::Message(QWidget*, const QString& caption, const QString& text,
                              ui::TMessageKind kind) {
  TPromptRecord r{TPromptRecord::pkMessage, caption, text};
  r.MessageKind = kind;
  records_.push_back(r);
}

// Open and save share one queue, so ChooseFile calls must follow the order of the dialogs whatever
// their kind; Text holds the folder or the proposed name.
QString TScriptedPrompt::NextFile(TPromptRecord::TKind kind, const QString& caption,
                                  const QString& text, const QString& filter) {
  TPromptRecord r{kind, caption, text};
  r.Filter = filter;
  QString path;
  if (files_.empty()) {
    r.Unscripted = true;
  } else {
    path = files_.front();
    files_.pop_front();
  }
  records_.push_back(r);
  return path;
}

QString TScriptedPrompt::OpenFileName(QWidget*, const QString& caption, const QString& folder,
                                      const QString& filter) {
  return NextFile(TPromptRecord::pkOpenFile, caption, folder, filter);
}

QString TScriptedPrompt::SaveFileName(QWidget*, const QString& caption, const QString& proposed,
                                      const QString& filter) {
  return NextFile(TPromptRecord::pkSaveFile, caption, proposed, filter);
}

}  // namespace guitest
