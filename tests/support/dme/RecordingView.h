#pragma once
// A DMEView that records every call as one line ("DoLog(text)",
// "ListChanged(cards, 7)", ...) and answers the questions from its fields.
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

  // The calls recorded so far, which are then forgotten.
  std::vector<std::string> Take();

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
};

}  // namespace dmetest
