#pragma once
// A DMEView that records every call as one line ("DoLog(text)",
// "ListChanged(cards, 7)", ...) and answers the questions from its fields.
#include <functional>
#include <string>
#include <vector>

#include "DMERows.h"
#include "DMEView.h"

namespace dmetest {

class TRecordingView : public dme::DMEView {
 public:
  // Answers.
  bool EditorOpen = false;  // CardEditorOpen()
  bool Setup = false;       // SetupOffered()
  bool Answer = false;      // AskYesNo(): false is what closing the question gives

  // Every call, in order.
  std::vector<std::string> Calls;
  // The cards handed to FillEditedCard, in order.
  std::vector<dme::TCardRow> FilledCards;

  // Runs after each call is recorded, with its line (a test may act from
  // inside a handler through it).
  std::function<void(const std::string&)> OnCall;

  // The calls recorded so far, which are then forgotten.
  std::vector<std::string> Take();
  // The texts of the DoLog calls so far (kept).
  std::vector<std::string> Logs() const;
  // How many calls so far are exactly this line.
  size_t Count(const std::string& line) const;

  void DoLog(const std::string& text) override;
  void AppendToLastLogLine(const std::string& text) override;
  void CtrlLog(const std::string& text) override;
  void ClearCtrlLog() override;
  void SetStatusText(const std::string& text) override;
  void SetLamps(bool tx, bool rx) override;
  void SetControllerDetails(const std::string& text) override;
  void UpdateIOs(const comm::TBaseController& controller) override;
  void SetIPFields(const std::string& ip, const std::string& port) override;
  bool CardEditorOpen() override;
  void FillEditedCard(const dme::TCardRow& values) override;
  bool SetupOffered() override;
  bool AskYesNo(const std::string& text) override;
  void ListChanged(dme::TDMEList list, int32_t selectId) override;

 private:
  void Record(std::string line);
};

}  // namespace dmetest
