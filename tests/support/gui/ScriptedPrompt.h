// The prompt of GUI tests: answers come from a script, every prompt is
// recorded. A question with no scripted answer is answered as a closed box
// (No) and recorded as unscripted, so a test sees questions it did not expect.
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "Prompt.h"

namespace guitest {

struct TPromptRecord {
  enum TKind { pkQuestion, pkMessage, pkOpenFile, pkSaveFile } Kind;
  QString Caption;
  QString Text;  // question or message text; the proposed name or folder for files
  ui::TMessageKind MessageKind = ui::TMessageKind::mkInformation;
  bool Unscripted = false;
  QString Filter = {};  // the name filter of a file choice
};

class TScriptedPrompt final : public ui::IPrompt {
 public:
  // Scripted answers, used in order.
  void AnswerYes() { answers_.push_back(true); }
  void AnswerNo() { answers_.push_back(false); }
  void ChooseFile(const QString& path) { files_.push_back(path); }

  const std::vector<TPromptRecord>& Records() const { return records_; }
  // Texts of the recorded prompts of one kind, in order.
  std::vector<QString> Texts(TPromptRecord::TKind kind) const;
  // Whether every scripted answer was used.
  bool ScriptUsed() const { return answers_.empty() && files_.empty(); }
  void Clear();

  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  void Message(QWidget* parent, const QString& caption, const QString& text,
               ui::TMessageKind kind) override;
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override;
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filter) override;

 private:
  QString NextFile(TPromptRecord::TKind kind, const QString& caption, const QString& text,
                   const QString& filter);

  std::deque<bool> answers_;
  std::deque<QString> files_;
  std::vector<TPromptRecord> records_;
};

}  // namespace guitest
