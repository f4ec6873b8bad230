#include "MCManagment.h"

#include <algorithm>
#include <exception>

#include "CommProfile.h"
#include "Trace.h"

namespace comm {

namespace {
constexpr std::string_view kCategory = "TUDPSearch";
}

TUDPSearch::TUDPSearch(uint16_t aPort, std::string aSearchString, uint32_t aTimeOut, std::string aTargetAddress,
                       uint16_t aTargetPort)
    : fSearchString(std::move(aSearchString)),
      fPort(aPort),
      fTimeOut(aTimeOut),
      fTargetAddress(std::move(aTargetAddress)),
      fTargetPort(aTargetPort == 0 ? aPort : aTargetPort) {
  try {
    idUDPServer = Platform().CreateUdpEndpoint();
    TimerOut = Platform().CreateTimer([this] { TimerOutTimer(); });
  } catch (const std::exception& e) {
    fLastError = e.what();
  } catch (...) {
    fLastError = "cannot create the UDP endpoint";
  }
  if (idUDPServer) {
    idUDPServer->OnDatagram = [this](const std::string& bytes, const std::string& sender) { UDPRead(bytes, sender); };
  }
  if (idUDPServer && TimerOut) Search();
}

TUDPSearch::~TUDPSearch() {
  *fAlive = false;
  if (TimerOut) TimerOut->Stop();
  if (idUDPServer) {
    idUDPServer->OnDatagram = nullptr;
    idUDPServer->Close();
  }
}

uint16_t TUDPSearch::LocalPort() const { return idUDPServer && fListening ? idUDPServer->LocalPort() : 0; }

bool TUDPSearch::Search() {
  ++fGeneration;
  if (TimerOut) TimerOut->Stop();
  fDetected.clear();
  fSenders.clear();
  fIgnored = 0;
  fLastError.clear();
  if (!idUDPServer || !TimerOut) {
    fLastError = "no UDP endpoint";
    return false;
  }
  try {
    if (!fListening) {
      const TPlatformResult bound = idUDPServer->Bind(fPort);
      if (!bound.Ok) {
        fLastError = bound.ErrorText.empty() ? "cannot bind the discovery port" : bound.ErrorText;
        trace::Warning(kCategory, "bind failed: " + fLastError);
        idUDPServer->Close();
        return false;
      }
      fListening = true;
    }
    const TPlatformResult sent = idUDPServer->SendTo(fSearchString, fTargetAddress, fTargetPort);
    if (!sent.Ok) {
      fLastError = sent.ErrorText.empty() ? "cannot send the discovery query" : sent.ErrorText;
      trace::Warning(kCategory, "send failed: " + fLastError);
      fListening = false;
      idUDPServer->Close();
      return false;
    }
    TimerOut->Start(fTimeOut);
    return true;
  } catch (const std::exception& e) {
    fLastError = e.what();
  } catch (...) {
    fLastError = "discovery failed";
  }
  fListening = false;
  idUDPServer->Close();
  return false;
}

std::string TUDPSearch::CleanAnswer(std::string_view payload) {
  size_t b = 0, e = payload.size();
  while (b < e && static_cast<uint8_t>(payload[b]) <= 0x20) ++b;
  while (e > b && static_cast<uint8_t>(payload[e - 1]) <= 0x20) --e;
  std::string out(payload.substr(b, e - b));
  for (char& c : out)
    if (static_cast<uint8_t>(c) >= 0x80) c = '?';
  return out;
}

void TUDPSearch::UDPRead(const std::string& payload, const std::string& senderIp) {
  if (!fListening) return;  // the window has ended
  if (payload.size() > kMaxAnswerLength) return;
  std::string text = payload;  // 7-bit text: other bytes read as "?"
  for (char& c : text)
    if (static_cast<uint8_t>(c) >= 0x80) c = '?';
  // Our own query coming back, or another station's query.
  if (!fSearchString.empty() && text.find(fSearchString) != std::string::npos) return;
  if (fSenders.contains(senderIp)) return;  // the first answer of an address wins
  if (fDetected.size() >= kMaxBridges) {
    ++fIgnored;
    return;
  }
  fSenders.insert(senderIp);
  fDetected.emplace_back(senderIp, CleanAnswer(text));
}

void TUDPSearch::TimerOutTimer() {
  if (TimerOut) TimerOut->Stop();
  // Answers that arrived in the window but wait in the endpoint (the loop was
  // busy when the window ended) still count.
  if (idUDPServer && fListening)
    Guarded("TUDPSearch::TimerOutTimer", [this] { idUDPServer->ReadPending(kMaxPendingAtClose); });
  fListening = false;
  if (idUDPServer) idUDPServer->Close();
  // The callback may release the search: it runs after this timer event has returned.
  std::weak_ptr<bool> alive = fAlive;
  const uint64_t generation = fGeneration;
  Platform().Post([this, alive, generation] {
    const auto a = alive.lock();
    if (!a || !*a || generation != fGeneration) return;
    Notify();
  });
}

void TUDPSearch::Notify() {
  if (!fSearchNotify) return;
  const TSearchNotyfy callback = fSearchNotify;  // survives the release of the search
  try {
    callback(this);
  } catch (const std::exception& e) {
    trace::Warning(kCategory, std::string("search callback raised: ") + e.what());
  } catch (...) {
    trace::Warning(kCategory, "search callback raised an unknown exception");
  }
}

TStringList TUDPSearch::DetectedAsStringList() const {
  TStringList list;
  for (const auto& [ip, answer] : fDetected)
    if (!answer.empty()) list.Add(ip + "=" + answer);
  if (CommProfile().DiscoveryOrder == doSorted) list.Sort();
  return list;
}

std::string TUDPSearch::IgnoredAnswersText(size_t aCount) {
  return aCount == 0 ? std::string() : std::to_string(aCount) + " more answers ignored";
}

std::string TUDPSearch::DetectedAsString() const { return DetectedAsStringList().Text(); }

std::string TUDPSearch::GetInfoField(const std::string& aModuleInfo, TInfoField aIF) {
  if (aModuleInfo.empty()) return "";
  TStringList lines;
  lines.SetText(aModuleInfo);
  const size_t index = static_cast<size_t>(aIF);
  return index < lines.Count() ? lines.Strings(index) : "";
}

}  // namespace comm
