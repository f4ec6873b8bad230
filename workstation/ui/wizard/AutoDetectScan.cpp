/*
 * Builds the scan's state texts and the TScanProgress state machine, which turns start, link,
 * report, probe and failure events into a view and the delay before its next change without an
 * event. Start must come first, because every other event is ignored while idle. Three free
 * helpers take their figures from a live port: WatchLink hooks a TCP client's events,
 * ProbedAddresses counts the addresses asked, and LinkOpen tests the connection.
 */
#include "AutoDetectScan.h"

#include <algorithm>

#include "BaseController.h"
#include "BasePort.h"
#include "STCP.h"

namespace ui {

std::string ConnectingText(const std::string& AAddress) { return "Connecting to " + AAddress + " ..."; }

std::string ScanningText(const std::string& AAddress) { return "Scanning " + AAddress + " ..."; }

std::string NoAnswerText(const std::string& AAddress) {
  return "No answer from " + AAddress + " yet; still trying.";
}

std::string PortFailureText(const std::string& AAddress, uint32_t ACode, const std::string& AReason) {
  std::string text = "Port error " + std::to_string(ACode) + " on " + AAddress;
  if (!AReason.empty()) text += ": " + AReason;
  return text;
}

void TScanProgress::Start(const std::string& AAddress, uint32_t ANow, int AMaximum) {
  *this = TScanProgress();
  FPhase = spConnecting;
  FAddress = AAddress;
  FConnectingSince = ANow;
  FMaximum = AMaximum;
}

void TScanProgress::SetLinkOpen(bool AOpen, uint32_t ANow) {
  // An idle or failed scan ignores link changes, so a failure stays on screen.
  if (FPhase != spConnecting && FPhase != spScanning) return;
  if (AOpen) {
    FPhase = spScanning;
  } else if (FPhase == spScanning) {
    FPhase = spConnecting;
    FConnectingSince = ANow;
  }
}

void TScanProgress::Progress(int ACurrent, int AAll) {
  if (FPhase == spIdle || FPhase == spFailed) return;
  FReported = true;
  FMaximum = AAll;
  FPosition = ACurrent;
}

void TScanProgress::Probed(int AProbed) {
  if (FPhase == spIdle || FPhase == spFailed) return;
  // Taking the maximum means a smaller count never moves the bar back.
  FProbed = std::max(FProbed, AProbed);
}

void TScanProgress::Failed(const std::string& AText) {
  if (FPhase == spIdle) return;
  FPhase = spFailed;
  FFailure = AText;
}

TScanView TScanProgress::View(uint32_t ANow) const {
  TScanView v;
  v.Phase = FPhase;
  v.Maximum = FMaximum;
  // The position is the larger of the reported and probed counts, capped at the maximum unless the
  // report itself exceeds it. For example, position 3, probed 12 and maximum 10 give 10.
  v.Position = std::min(std::max(FPosition, FProbed), std::max(FMaximum, FPosition));
  const bool figures = FReported || FProbed > 0;
  switch (FPhase) {
    case spIdle:
      break;
    case spConnecting:
      v.Busy = !figures;
      v.Text = ConnectingText(FAddress);
      // The tick wraps: the difference of two ticks is the time between them.
      if (ANow - FConnectingSince >= kNoAnswerAfterMs) v.Text += "\n" + NoAnswerText(FAddress);
      break;
    case spScanning:
      v.Busy = !figures;
      v.Text = ScanningText(FAddress);
      break;
    case spFailed:
      v.Text = FFailure;
      break;
  }
  return v;
}

std::optional<uint32_t> TScanProgress::NextChange(uint32_t ANow) const {
  if (FPhase != spConnecting) return std::nullopt;
  const uint32_t waited = ANow - FConnectingSince;
  if (waited >= kNoAnswerAfterMs) return std::nullopt;
  // For example, connecting since tick 1000 and now 4000 gives 3000 waited, so 7000 ms remain.
  return kNoAnswerAfterMs - waited;
}

void WatchLink(comm::TBasePort& APort, std::function<void(comm::TBasePort*)> AChanged) {
  auto* tcp = dynamic_cast<comm::TSTCP*>(&APort);
  if (tcp == nullptr || !AChanged) return;
  comm::TSimpleTCPClient& client = tcp->TCPClient();
  // Each handler keeps the client's previous one and runs it first, then reports the TSTCP as the
  // changed port.
  const auto chain = [tcp, AChanged](comm::TSimpleTCPClientEvent AOwn) {
    return [tcp, AChanged, own = std::move(AOwn)](comm::TSimpleTCPClient* Sender) {
      if (own) own(Sender);
      AChanged(tcp);
    };
  };
  client.OnConnected = chain(std::move(client.OnConnected));
  client.OnDisconnected = chain(std::move(client.OnDisconnected));
}

int ProbedAddresses(comm::TBasePort& APort, const std::vector<uint8_t>& AAddresses) {
  int probed = 0;
  for (const uint8_t a : AAddresses) {
    // The port removes an address once it is done; a probe's command is its
    // current one from the moment it goes out until then.
    const comm::TBaseController* c = APort.GetControllerByID(a);
    // A missing address was finished and removed by the port. One still present counts only once
    // it has a current command.
    if (c == nullptr || c->Cmd) ++probed;
  }
  return probed;
}

// Only prsConnect counts as open.
bool LinkOpen(comm::TBasePort& APort) { return APort.IsConnected() == comm::prsConnect; }

}  // namespace ui
