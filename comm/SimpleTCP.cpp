/*
 * Keeps a TCP connection wanted on the platform's TCP link. SetConnected(true) checks the host
 * with NormalizeIPv4, creates the link once and starts an asynchronous connect. Link events reach
 * DoConnect, DoDisconnect, DoError and ReadNotification. Loss or failure goes through
 * SetConnected(false), whose Close raises OnDisconnected, and then through ScheduleReconnect,
 * which restarts the attempt from a paced timer. Received bytes wait in FInput until Receive takes
 * them. After each user handler, a weak_ptr to FAlive shows whether the handler destroyed the
 * client, so freed members are not touched.
 */
#include "SimpleTCP.h"

#include <algorithm>

#include "BaseTypes.h"
#include "Trace.h"

namespace comm {

namespace {
constexpr std::string_view kCategory = "TSimpleTCPClient";
}

std::optional<std::string> NormalizeIPv4(std::string_view Text) {
  std::string out;
  int groups = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    unsigned value = 0;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
      if (++digits > 3) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(Text[i] - '0');
      ++i;
    }
    if (digits == 0 || value > 255) return std::nullopt;
    // A fifth group is rejected as soon as it is read, before the end of the text.
    if (++groups > 4) return std::nullopt;
    if (!out.empty()) out += '.';
    out += std::to_string(value);
    if (i == Text.size()) break;
    if (Text[i] != '.') return std::nullopt;
    ++i;
  }
  if (groups != 4) return std::nullopt;
  return out;
}

// ---------------------------------------------------------------------------

void TCustomSimpleSocket::SetHost(const std::string&) { throw EAbstractError("TCustomSimpleSocket::SetHost"); }
void TCustomSimpleSocket::SetPort(uint16_t) { throw EAbstractError("TCustomSimpleSocket::SetPort"); }
// The base hooks do nothing, and its data-available hook reports the bytes as not taken.
void TCustomSimpleSocket::DoError(int32_t, int32_t) {}
void TCustomSimpleSocket::DoConnect() {}
void TCustomSimpleSocket::DoDisconnect(int32_t) {}
void TCustomSimpleSocket::DoDataAvailable(int32_t, bool& Handled) { Handled = false; }
void TCustomSimpleSocket::DoRead(const std::string&) {}

// ---------------------------------------------------------------------------

TSimpleTCPClient::TSimpleTCPClient() = default;

TSimpleTCPClient::~TSimpleTCPClient() {
  // With FDestroying set, Close raises no OnDisconnected and ScheduleReconnect returns at once.
  FDestroying = true;
  *FAlive = false;
  FAutoTryReconnect = false;
  if (FReconnectTimer) FReconnectTimer->Stop();
  Close(false);
}

bool TSimpleTCPClient::EnsureLink() {
  if (FLink) return true;
  FLink = Platform().CreateTcpLink();
  if (!FLink) return false;
  FLink->OnConnected = [this] { DoConnect(); };
  FLink->OnDisconnected = [this] { DoDisconnect(0); };
  // The text is stored before DoError, so an OnDisconnected handler raised through it can read
  // LastErrorText.
  FLink->OnError = [this](int code, const std::string& text) {
    trace::Note(kCategory, "connection error " + std::to_string(code) + ": " + text);
    FLastErrorText = text;
    DoError(0, code);
  };
  FLink->OnReadyRead = [this](size_t) { ReadNotification(); };
  return true;
}

bool TSimpleTCPClient::ReconnectPending() const { return FReconnectTimer && FReconnectTimer->IsActive(); }

void TSimpleTCPClient::SetAutoTryReconnect(bool Value) {
  FAutoTryReconnect = Value;
  if (!Value) {
    if (FReconnectTimer) FReconnectTimer->Stop();
    FPacing.Reset();
  }
}

void TSimpleTCPClient::SetConnected(bool Value) {
  // Asking for the state already wanted does nothing: no second attempt, and no second
  // OnDisconnected.
  if (Value == FConditionallyConnected) return;
  if (!Value) {
    if (FReconnectTimer) FReconnectTimer->Stop();
    Close(!FDestroying);
    return;
  }
  // It is set before the address check, so a bad address also goes through DoError, closes, raises
  // OnDisconnected and is retried on the paced timer.
  FConditionallyConnected = true;
  if (FReconnectTimer) FReconnectTimer->Stop();
  const auto address = NormalizeIPv4(FHost);
  if (!address || FPort == 0) {
    FLastErrorText = "not an IPv4 address with a TCP port";
    DoError(-1, kErrorBadAddress);
    return;
  }
  bool started = false;
  FLastErrorText.clear();
  try {
    started = EnsureLink() && FLink->ConnectTo(*address, FPort);
  } catch (const std::exception& e) {
    trace::Warning(kCategory, std::string("connect failed: ") + e.what());
    FLastErrorText = e.what();
  }
  if (!started) DoError(-1, -1);
}

// The flags are cleared before the handler runs, so a handler can call SetConnected(true) again.
// The handler is copied so that reassigning OnDisconnected inside it cannot destroy the running
// function.
void TSimpleTCPClient::Close(bool raise) {
  FConditionallyConnected = false;
  FConnected = false;
  FInput.clear();
  if (FLink) FLink->Abort();
  if (raise && OnDisconnected) {
    const TSimpleTCPClientEvent handler = OnDisconnected;
    handler(this);
  }
}

void TSimpleTCPClient::ScheduleReconnect() {
  if (FDestroying || !FAutoTryReconnect || FConditionallyConnected) return;
  if (!FReconnectTimer) {
    FReconnectTimer = Platform().CreateTimer([this] {
      // This is checked again when the timer fires, because reconnecting may have been turned off
      // or another attempt started meanwhile.
      if (FAutoTryReconnect && !FConditionallyConnected) SetConnected(true);
    });
  }
  // Successive failures wait 200, 400, 800, 1600, 3200, then 5000 ms. Next doubles the delay until
  // it is at least 2500, then uses 5000.
  FReconnectTimer->Start(FPacing.Next());
}

void TSimpleTCPClient::DoError(int32_t Socket, int32_t ErrorCode) {
  const std::weak_ptr<bool> alive = FAlive;
  SetConnected(false);
  // The OnDisconnected handler may have destroyed the client, so no member is touched.
  if (alive.expired()) return;
  TCustomSimpleSocket::DoError(Socket, ErrorCode);
  ScheduleReconnect();
}

void TSimpleTCPClient::DoConnect() {
  FConnected = true;
  // The next loss starts over at 200 ms.
  FPacing.Reset();
  if (OnConnected) {
    const TSimpleTCPClientEvent handler = OnConnected;
    handler(this);
  }
}

void TSimpleTCPClient::DoDisconnect(int32_t) {
  const std::weak_ptr<bool> alive = FAlive;
  SetConnected(false);
  if (alive.expired()) return;
  ScheduleReconnect();
}

void TSimpleTCPClient::DoDataAvailable(int32_t DataSize, bool& Handled) {
  // Any hooked handler counts as having handled the call, even if it took nothing.
  // ReadNotification checks whether the count fell.
  Handled = static_cast<bool>(OnDataAvailable);
  if (Handled) {
    const TSimpleTCPClientDataAvailEvent handler = OnDataAvailable;
    handler(this, DataSize);
  }
}

void TSimpleTCPClient::DoRead(const std::string& Stream) {
  if (OnRead) {
    const TSimpleTCPClientIOEvent handler = OnRead;
    handler(this, Stream);
  }
}

void TSimpleTCPClient::Pull() {
  if (FLink && FLink->BytesAvailable() > 0) FInput += FLink->ReadAll();
}

size_t TSimpleTCPClient::BytesWaiting() {
  if (!FConnected) return 0;
  Pull();
  return FInput.size();
}

// Example: 10 bytes wait and the handler takes 4, so it is asked about 6. If it takes none, the 6
// go to the collection, and the loop pulls again until nothing is waiting.
void TSimpleTCPClient::ReadNotification() {
  const std::weak_ptr<bool> alive = FAlive;
  std::string collected;
  while (true) {
    const size_t waiting = BytesWaiting();
    if (waiting == 0) break;
    bool handled = false;
    DoDataAvailable(static_cast<int32_t>(std::min<size_t>(waiting, INT32_MAX)), handled);
    if (alive.expired()) return;
    // A handler that took some bytes is asked again about the rest; bytes it
    // did not take go to OnRead.
    if (handled && BytesWaiting() < waiting) continue;
    collected += FInput;
    FInput.clear();
  }
  if (!collected.empty()) DoRead(collected);
}

int64_t TSimpleTCPClient::Send(const void* Buffer, size_t BufLength) {
  if (!FConnected || !FLink) return -1;
  if (BufLength == 0) return 0;
  const int64_t n = FLink->Write(std::string(static_cast<const char*>(Buffer), BufLength));
  // A negative result closes the connection and schedules a reconnect.
  if (n < 0) DoError(0, -1);
  return n;
}

// The last flag changes nothing: only bytes the link already holds are returned.
int64_t TSimpleTCPClient::Receive(std::string& Buffer, size_t BufLength, bool) {
  Buffer.clear();
  if (!FConnected) return -1;
  Pull();
  const size_t n = std::min(BufLength, FInput.size());
  Buffer.assign(FInput, 0, n);
  FInput.erase(0, n);
  return static_cast<int64_t>(n);
}

int64_t TSimpleTCPClient::ReceiveStream(std::string& Stream, int32_t DataSize, bool ReceiveCompletely) {
  // A non-positive size leaves Stream unchanged, and a -1 from Receive is reported as 0.
  if (DataSize <= 0) return 0;
  std::string part;
  const int64_t n = Receive(part, static_cast<size_t>(DataSize), ReceiveCompletely);
  if (n > 0) Stream += part;
  return n < 0 ? 0 : n;
}

void TSimpleTCPClient::SetHost(const std::string& Value) {
  if (Value == FHost) return;
  if (FConditionallyConnected) {
    // With the flag set, the client closes (raising OnDisconnected) and connects again to the new
    // value.
    if (!FAllowChangeHostAndPortOnConnection) throw ESimpleSocketError("Can not change Host while connected");
    SetConnected(false);
    FHost = Value;
    SetConnected(true);
    return;
  }
  FHost = Value;
}

void TSimpleTCPClient::SetPort(uint16_t Value) {
  if (Value == FPort) return;
  if (FConditionallyConnected) {
    if (!FAllowChangeHostAndPortOnConnection) throw ESimpleSocketError("Can not change Port while connected");
    SetConnected(false);
    FPort = Value;
    SetConnected(true);
    return;
  }
  FPort = Value;
}

}  // namespace comm
