#include "STCP.h"

#include "Trace.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TSTCP";

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

// A decimal port number 1..65535 made of digits only.
uint16_t ParsePort(std::string_view text) {
  if (text.empty()) return 0;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return 0;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

bool IsValidIP(const std::string& AText) {
  if (AText.size() > 15 || AText.empty() || AText.front() == '.') return false;
  int dots = 0;
  size_t groupDigits = 0;
  unsigned groupValue = 0;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '.') {
      if (i + 1 >= AText.size() || AText[i + 1] < '0' || AText[i + 1] > '9') return false;
      ++dots;
      groupDigits = 0;
      groupValue = 0;
    } else if (c >= '0' && c <= '9') {
      if (++groupDigits > 3) return false;
      groupValue = groupValue * 10 + static_cast<unsigned>(c - '0');
      if (groupValue > 255) return false;
    } else {
      return false;
    }
  }
  return dots >= 3;
}

TTcpAddress SplitTcpAddress(const std::string& AAddress) {
  TTcpAddress out;
  const std::string text = TrimBlanks(AAddress);
  const size_t colon = text.find(':');
  const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
  if (IsValidIP(host)) {
    if (const auto normalized = NormalizeIPv4(host)) out.Host = *normalized;
  }
  if (colon != std::string::npos) out.Port = ParsePort(std::string_view(text).substr(colon + 1));
  out.Valid = !out.Host.empty() && out.Port != 0;
  return out;
}

// ---------------------------------------------------------------------------

uint32_t TSTCP::TcpTimeOut(uint32_t ATimeOutTime) {
  return ATimeOutTime > 200 && ATimeOutTime < kMinTcpTimeOut ? kMinTcpTimeOut : ATimeOutTime;
}

TSTCP::TSTCP(const std::string& AAddress, int32_t ADBID)
    : TBasePort(AAddress, ADBID), FAddress(SplitTcpAddress(AAddress)) {
  if (!FAddress.Valid) {
    // No handler can be hooked yet: the code stays for the caller to read,
    // and switching the port on reports it again.
    trace::Warning(kCategory, "IP Address wrong.");
    PortError(this, pePortError, kErrorBadAddress);
  }
  FTCPClient = std::make_unique<TSimpleTCPClient>();
  FTCPClient->SetHost(FAddress.Host);
  FTCPClient->SetPort(FAddress.Port);
  FTCPClient->OnDataAvailable = [this](TSimpleTCPClient* s, int32_t n) { TCPDataAvailable(s, n); };
  FTCPClient->OnConnected = [this](TSimpleTCPClient* s) { TCPConnected(s); };
  FTCPClient->OnDisconnected = [this](TSimpleTCPClient* s) { TCPDisconnected(s); };
  ReceivingState = rsIdle;
  // A bridge may take the connection while nothing answers behind it.
  WatchAnswers = true;
}

TSTCP::~TSTCP() {
  Guarded("TSTCP destructor", [&] {
    if (Active()) SetActive(false);
  });
  Guarded("TSTCP destructor", [&] {
    if (FTCPClient) {
      FTCPClient->OnDataAvailable = nullptr;
      FTCPClient->OnConnected = nullptr;
      FTCPClient->OnDisconnected = nullptr;
      FTCPClient.reset();
    }
  });
}

void TSTCP::Connect() {
  if (FTCPClient->Connected()) return;
  if (!FAddress.Valid) {
    PortError(this, pePortError, kErrorBadAddress);
    if (Active()) SetActive(false);
    return;
  }
  if (FTCPClient->ConditionallyConnected()) return;  // an attempt is under way
  try {
    FTCPClient->SetAutoTryReconnect(true);
    FTCPClient->SetConnected(true);
  } catch (const std::exception& e) {
    trace::Warning(kCategory, std::string("connect failed: ") + e.what());
    PortError(this, peErrorOpenPort, 200);
  }
}

void TSTCP::Disconnect() {
  LineReset();
  try {
    FTCPClient->SetAutoTryReconnect(false);
    if (FTCPClient->ConditionallyConnected()) FTCPClient->SetConnected(false);
  } catch (const std::exception& e) {
    trace::Warning(kCategory, std::string("disconnect failed: ") + e.what());
    PortError(this, pePortError, 203);
  }
  ReceivingState = rsIdle;
}

TPortState TSTCP::IsConnected() { return FTCPClient->Connected() ? prsConnect : prsDisconnect; }

void TSTCP::SendData() {
  if (Cmd != nullptr) Cmd->TimeOutTime = TcpTimeOut(Cmd->TimeOutTime);
  TBasePort::SendData();
  if (!Active() || Cmd == nullptr) {
    ReceivingState = rsIdle;
    return;
  }
  ReceivingType = Cmd->ExpectedCount > 0 ? rtLength : rtStartStop;
  // Not connected (still connecting, or reconnecting): nothing is written;
  // the reply time-out and the driver's retry take care of the command.
  if (FTCPClient->Connected()) FTCPClient->Send(Cmd->Cmd);
  if (Cmd->ExpectedCount == -1) {
    ReceivingState = rsIdle;
    ReceiveData();
  } else {
    ReceivingState = rsReceiving;
  }
}

void TSTCP::TCPDataAvailable(TSimpleTCPClient* Sender, int32_t DataSize) {
  TCallScope scope(*this);
  std::string bytes;
  Sender->ReceiveStream(bytes, DataSize, true);
  if (ReceivingState == rsIdle || Cmd == nullptr) return;  // nothing awaited: dropped
  if (CollectReply(ReceivingType, bytes) == rpComplete) {
    ReceivingState = rsIdle;
    ReceiveData();
  }
}

void TSTCP::TCPConnected(TSimpleTCPClient*) {
  TCallScope scope(*this);
  // The line counts as back with its first reply, not with the connection.
  LineUp();
  // A command still in flight from before a reconnect is left to its
  // time-out and retry; only an idle cycle is started.
  if (Active() && !CycleRunning()) ProccessStart();
}

void TSTCP::TCPDisconnected(TSimpleTCPClient* Sender) {
  TCallScope scope(*this);
  // While active the client reconnects by itself (AutoTryReconnect).
  if (!Active()) {
    ProccessStop();
    return;
  }
  LineDown(Sender->LastErrorText());
}

}  // namespace comm
