#include "RecordingView.h"

#include <utility>

#include "BaseController.h"

namespace dmetest {

namespace {
const char* Bool(bool b) { return b ? "true" : "false"; }
}  // namespace

std::vector<std::string> TRecordingView::Take() { return std::exchange(Calls, {}); }

void TRecordingView::DoLog(const std::string& text) { Calls.push_back("DoLog(" + text + ")"); }

void TRecordingView::AppendToLastLogLine(const std::string& text) {
  Calls.push_back("AppendToLastLogLine(" + text + ")");
}

void TRecordingView::CtrlLog(const std::string& text) { Calls.push_back("CtrlLog(" + text + ")"); }

void TRecordingView::ClearCtrlLog() { Calls.push_back("ClearCtrlLog()"); }

void TRecordingView::SetStatusText(const std::string& text) { Calls.push_back("SetStatusText(" + text + ")"); }

void TRecordingView::SetLamps(bool tx, bool rx) {
  Calls.push_back(std::string("SetLamps(") + Bool(tx) + ", " + Bool(rx) + ")");
}

void TRecordingView::SetControllerDetails(const std::string& text) {
  Calls.push_back("SetControllerDetails(" + text + ")");
}

void TRecordingView::UpdateIOs(const comm::TBaseController& controller) {
  Calls.push_back("UpdateIOs(ID:" + std::to_string(controller.ID) + " DBID:" + std::to_string(controller.DBID) + ")");
}

void TRecordingView::SetIPFields(const std::string& ip, const std::string& port) {
  Calls.push_back("SetIPFields(" + ip + ", " + port + ")");
}

bool TRecordingView::CardEditorOpen() {
  Calls.push_back("CardEditorOpen()");
  return EditorOpen;
}

void TRecordingView::FillEditedCard(const dme::TCardRow& values) {
  Calls.push_back("FillEditedCard(" + values.CD_NAME + ", " + values.CD_NUMBER + ")");
  FilledCards.push_back(values);
}

bool TRecordingView::SetupOffered() {
  Calls.push_back("SetupOffered()");
  return Setup;
}

bool TRecordingView::AskYesNo(const std::string& text) {
  Calls.push_back("AskYesNo(" + text + ")");
  return Answer;
}

void TRecordingView::ListChanged(dme::TDMEList list, int32_t selectId) {
  Calls.push_back(std::string("ListChanged(") + dme::ListName(list) + ", " + std::to_string(selectId) + ")");
}

}  // namespace dmetest
