/*
 * Records every view call as one text line in Calls through Record, which then hands the line to
 * OnCall. The question methods record their call and return the answer field the test set
 * beforehand. Take, Logs and Count read the recorded lines back, and only Take forgets them.
 */
#include "RecordingView.h"

#include <utility>

#include "BaseController.h"

namespace dmetest {

namespace {
const char* Bool(bool b) { return b ? "true" : "false"; }
}  // namespace

// std::exchange returns the list and leaves Calls empty, so the next Take sees only later calls.
std::vector<std::string> TRecordingView::Take() { return std::exchange(Calls, {}); }

std::vector<std::string> TRecordingView::Logs() const {
  std::vector<std::string> out;
  for (const std::string& c : Calls)
    if (c.rfind("DoLog(", 0) == 0) out.push_back(c.substr(6, c.size() - 7));
  return out;
}

size_t TRecordingView::Count(const std::string& line) const {
  size_t n = 0;
  for (const std::string& c : Calls) n += c == line ? 1 : 0;
  return n;
}

// The line is in Calls before OnCall runs, so a handler that calls Count or Logs already sees it.
void TRecordingView::Record(std::string line) {
  Calls.push_back(line);
  if (OnCall) OnCall(line);
}

void TRecordingView::DoLog(const std::string& text) { Record("DoLog(" + text + ")"); }

void TRecordingView::AppendToLastLogLine(const std::string& text) {
  Record("AppendToLastLogLine(" + text + ")");
}

void TRecordingView::CtrlLog(const std::string& text) { Record("CtrlLog(" + text + ")"); }

void TRecordingView::ClearCtrlLog() { Record("ClearCtrlLog()"); }

void TRecordingView::SetStatusText(const std::string& text) { Record("SetStatusText(" + text + ")"); }

void TRecordingView::SetLamps(bool tx, bool rx) {
  Record(std::string("SetLamps(") + Bool(tx) + ", " + Bool(rx) + ")");
}

void TRecordingView::SetControllerDetails(const std::string& text) {
  Record("SetControllerDetails(" + text + ")");
}

void TRecordingView::UpdateIOs(const comm::TBaseController& controller) {
  Record("UpdateIOs(ID:" + std::to_string(controller.ID) + " DBID:" + std::to_string(controller.DBID) + ")");
}

void TRecordingView::SetIPFields(const std::string& ip, const std::string& port) {
  Record("SetIPFields(" + ip + ", " + port + ")");
}

bool TRecordingView::CardEditorOpen() {
  Record("CardEditorOpen()");
  return EditorOpen;
}

// Keeps the whole row, as the line shows only its name and number.
void TRecordingView::FillEditedCard(const dme::TCardRow& values) {
  Record("FillEditedCard(" + values.CD_NAME + ", " + values.CD_NUMBER + ")");
  FilledCards.push_back(values);
}

bool TRecordingView::SetupOffered() {
  Record("SetupOffered()");
  return Setup;
}

bool TRecordingView::AskYesNo(const std::string& text) {
  Record("AskYesNo(" + text + ")");
  return Answer;
}

void TRecordingView::ListChanged(dme::TDMEList list, int32_t selectId) {
  Record(std::string("ListChanged(") + dme::ListName(list) + ", " + std::to_string(selectId) + ")");
}

}  // namespace dmetest
