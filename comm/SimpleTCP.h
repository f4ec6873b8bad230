#pragma once
// A small asynchronous TCP client on the platform's TCP link. Connecting,
// receiving and closing are all notified on the loop thread.
//
// A client that is wanted connected (SetConnected(true)) and loses or fails
// its connection raises OnDisconnected once and, with AutoTryReconnect set,
// tries again from a timer: 200 ms after a close or failure, the delay
// doubling after each attempt that fails to connect up to 5000 ms, and back to
// 200 ms once a connection is made. At most one attempt is pending; clearing
// AutoTryReconnect or SetConnected(false) cancels it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform.h"

namespace comm {

class TCustomSimpleSocket;
class TSimpleTCPClient;

// The pacing of a line's reconnect attempts, the bridge's and the serial
// device's alike: the first attempt 200 ms after the loss, the delay doubling
// after each attempt that fails up to 5000 ms, and back to 200 ms once the
// line is up again.
class TReconnectPacing {
 public:
  static constexpr uint32_t kFirstMs = 200;
  static constexpr uint32_t kMaxMs = 5000;
  // The delay of the next attempt; the one after it is longer.
  uint32_t Next() {
    const uint32_t delay = FDelay;
    FDelay = FDelay >= kMaxMs / 2 ? kMaxMs : FDelay * 2;
    return delay;
  }
  uint32_t Delay() const { return FDelay; }
  void Reset() { FDelay = kFirstMs; }

 private:
  uint32_t FDelay = kFirstMs;
};

// "a.b.c.d" when Text is exactly four groups of 1 to 3 decimal digits, each
// at most 255 (leading zeros read as decimal and dropped); empty otherwise.
std::optional<std::string> NormalizeIPv4(std::string_view Text);

class ESimpleSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TSimpleTCPErrorEvent =
    std::function<void(TCustomSimpleSocket* Sender, int32_t Socket, int32_t ErrorCode, const std::string& ErrorMsg)>;
using TSimpleTCPClientEvent = std::function<void(TSimpleTCPClient* Sender)>;
using TSimpleTCPClientDataAvailEvent = std::function<void(TSimpleTCPClient* Sender, int32_t DataSize)>;
// The stream is the bytes collected in one receive notification.
using TSimpleTCPClientIOEvent = std::function<void(TSimpleTCPClient* Sender, const std::string& Stream)>;

class TCustomSimpleSocket {
 public:
  // Error code of a host text that is not a dotted IPv4 address (no name lookup is made).
  static constexpr int32_t kErrorBadAddress = 10014;

  TCustomSimpleSocket() = default;
  virtual ~TCustomSimpleSocket() = default;
  TCustomSimpleSocket(const TCustomSimpleSocket&) = delete;
  TCustomSimpleSocket& operator=(const TCustomSimpleSocket&) = delete;

  bool AllowChangeHostAndPortOnConnection() const { return FAllowChangeHostAndPortOnConnection; }
  void SetAllowChangeHostAndPortOnConnection(bool Value) { FAllowChangeHostAndPortOnConnection = Value; }
  const std::string& Host() const { return FHost; }
  uint16_t Port() const { return FPort; }
  virtual void SetHost(const std::string& Value);  // abstract
  virtual void SetPort(uint16_t Value);            // abstract

  // Kept for callers that hook it; never raised.
  TSimpleTCPErrorEvent OnError;

 protected:
  virtual void DoError(int32_t Socket, int32_t ErrorCode);
  virtual void DoConnect();
  virtual void DoDisconnect(int32_t Socket);
  virtual void DoDataAvailable(int32_t DataSize, bool& Handled);
  virtual void DoRead(const std::string& Stream);

  bool FAllowChangeHostAndPortOnConnection = false;
  std::string FHost;
  uint16_t FPort = 0;
};

class TSimpleTCPClient : public TCustomSimpleSocket {
 public:
  static constexpr uint32_t kReconnectFirstMs = TReconnectPacing::kFirstMs;
  static constexpr uint32_t kReconnectMaxMs = TReconnectPacing::kMaxMs;

  TSimpleTCPClient();
  ~TSimpleTCPClient() override;

  bool AutoTryReconnect() const { return FAutoTryReconnect; }
  // Clearing it cancels a pending reconnect.
  void SetAutoTryReconnect(bool Value);
  // The connection is established.
  bool Connected() const { return FConnected; }
  // true: a connection is wanted and an attempt starts (asynchronously);
  // false: the connection or the attempt is dropped, OnDisconnected raised.
  virtual void SetConnected(bool Value);
  // A connection is wanted (connecting or connected).
  bool ConditionallyConnected() const { return FConditionallyConnected; }
  bool ReconnectPending() const;
  // Delay of the next scheduled reconnect.
  uint32_t ReconnectDelay() const { return FPacing.Delay(); }
  // Why the last attempt failed or the connection broke, as the system said
  // it (such as "Connection refused"); "" when it gave no reason.
  const std::string& LastErrorText() const { return FLastErrorText; }

  // Throws ESimpleSocketError "Can not change Host while connected" (or
  // Port) for a different value while connected or connecting, unless
  // AllowChangeHostAndPortOnConnection, which reconnects with the new value
  // (an attempt under way would otherwise still go to the old address).
  void SetHost(const std::string& Value) override;
  void SetPort(uint16_t Value) override;

  // Bytes waiting to be received.
  size_t BytesWaiting();
  // Send: bytes accepted, 0 for an empty buffer, -1 without a connection or
  // on failure (a failure closes the connection).
  int64_t Send(const void* Buffer, size_t BufLength);
  int64_t Send(const std::string& Buffer) { return Send(Buffer.data(), Buffer.size()); }
  // The whole stream in one send.
  int64_t SendStream(const std::string& Stream) { return Send(Stream); }
  // Up to BufLength waiting bytes into Buffer (replacing it); the count, or
  // -1 without a connection. Nothing blocks: with ReceiveCompletely, what is
  // waiting now is all that can be had.
  int64_t Receive(std::string& Buffer, size_t BufLength, bool ReceiveCompletely);
  // Appends up to DataSize waiting bytes to Stream; the count appended.
  int64_t ReceiveStream(std::string& Stream, int32_t DataSize, bool ReceiveCompletely);

  TSimpleTCPClientEvent OnConnected;
  TSimpleTCPClientEvent OnDisconnected;
  // A handler takes the bytes itself with Receive / ReceiveStream.
  TSimpleTCPClientDataAvailEvent OnDataAvailable;
  // Bytes of a notification that no data-available handler took.
  TSimpleTCPClientIOEvent OnRead;

 protected:
  void DoError(int32_t Socket, int32_t ErrorCode) override;
  void DoConnect() override;
  void DoDisconnect(int32_t Socket) override;
  void DoDataAvailable(int32_t DataSize, bool& Handled) override;
  void DoRead(const std::string& Stream) override;

 private:
  void Close(bool raise);
  void ScheduleReconnect();
  void ReadNotification();
  void Pull();
  bool EnsureLink();

  bool FAutoTryReconnect = false;
  bool FConditionallyConnected = false;
  bool FConnected = false;
  bool FDestroying = false;
  TReconnectPacing FPacing;
  std::unique_ptr<ITcpLink> FLink;
  std::unique_ptr<ITimer> FReconnectTimer;
  std::string FInput;  // bytes taken from the link and not yet received
  std::string FLastErrorText;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace comm
