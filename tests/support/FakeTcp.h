#pragma once
// Scripted TCP in virtual time: a SimTcpEndpoint stands for a remote address
// and port (typically a serial-to-TCP bridge); FakeTcpLink is the client the
// fake platform hands out.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeBase.h"
#include "Platform.h"
#include "SimLine.h"

namespace fake {

class FakeTcpLink;

// What happens to one connect attempt.
struct TcpOutcome {
  enum Kind : uint8_t { Accept, Refuse, Never };
  // The codes and texts the Qt platform passes on (QAbstractSocket::SocketError).
  static constexpr int kRefusedCode = 0;
  static constexpr int kRemoteClosedCode = 1;

  Kind What = Accept;
  Micros Delay{0};
  int Code = kRefusedCode;
  std::string Text = "Connection refused";

  static TcpOutcome AcceptAfter(Micros delay = Micros{0}) { return {Accept, delay, 0, ""}; }
  static TcpOutcome RefuseAfter(Micros delay = Micros{0}, int code = kRefusedCode,
                                std::string text = "Connection refused") {
    return {Refuse, delay, code, std::move(text)};
  }
  // The attempt never completes (until the client aborts).
  static TcpOutcome Hang() { return {Never, Micros{0}, 0, ""}; }
};

struct TcpWrite {
  std::string Bytes;
  uint64_t TimeUs = 0;  // when the client wrote them
};

// The remote side of a TCP address. Bytes a client writes arrive after the
// latency: they go to OnClientData and out on Line(), the bridge's serial
// side, where SimDevice objects may answer; what the devices send comes back
// to the connected clients after the latency, chunked as the line says.
class SimTcpEndpoint : private SimLine::Host {
 public:
  SimTcpEndpoint(FakePlatform& platform, std::string ip, uint16_t port);
  ~SimTcpEndpoint() override;
  SimTcpEndpoint(const SimTcpEndpoint&) = delete;
  SimTcpEndpoint& operator=(const SimTcpEndpoint&) = delete;

  const std::string& Ip() const { return ip_; }
  uint16_t Port() const { return port_; }

  // ---- connect script
  // Outcome of every attempt once the queued ones are used up (default: accept at once).
  void SetOutcome(TcpOutcome outcome) { outcome_ = std::move(outcome); }
  // Outcomes for the next attempts, in order.
  void QueueOutcome(TcpOutcome outcome) { queued_.push_back(std::move(outcome)); }
  int Attempts() const { return attempts_; }

  // ---- network
  // One-way delay of the network in both directions (default 0).
  void SetLatency(Micros latency) { latency_ = latency; }
  Micros Latency() const { return latency_; }
  // Client writes return -1.
  void SetWriteFails(bool v) { writeFails_ = v; }
  bool WriteFails() const { return writeFails_; }

  // ---- remote actions, on the connections open now
  void SendToClient(const std::string& bytes, Micros after = Micros{0});
  // The remote closes: as on the Qt platform the clients see OnError
  // (kRemoteClosedCode, "The remote host closed the connection"), then
  // OnDisconnected unless the error handler aborted or reconnected.
  void RemoteClose(Micros after = Micros{0});
  // The connection breaks with an error: OnError, then OnDisconnected as above.
  void FailConnection(int code, const std::string& text, Micros after = Micros{0});

  size_t ClientCount() const { return clients_.size(); }
  const std::vector<TcpWrite>& Written() const { return written_; }
  std::string WrittenBytes() const;

  // Called with each client write when it arrives at the remote side.
  std::function<void(SimTcpEndpoint& endpoint, const std::string& bytes)> OnClientData;

  // The bridge's serial side (9600 8N1 unless changed); attach devices here.
  SimLine& Line() { return line_; }

  // ---- used by FakeTcpLink
  TcpOutcome NextOutcome();
  void AddClient(uint64_t connection, FakeTcpLink* link) { clients_[connection] = link; }
  void RemoveClient(uint64_t connection) { clients_.erase(connection); }
  void ClientWrite(const std::string& bytes);

 private:
  void FromLine(const std::string& bytes) override;
  void LineLost() override;
  FakeTcpLink* Client(uint64_t connection) const;
  std::vector<uint64_t> OpenConnections() const;

  FakePlatform& platform_;
  std::string ip_;
  uint16_t port_;
  TcpOutcome outcome_;
  std::deque<TcpOutcome> queued_;
  int attempts_ = 0;
  Micros latency_{0};
  bool writeFails_ = false;
  std::map<uint64_t, FakeTcpLink*> clients_;
  std::vector<TcpWrite> written_;
  SimLine line_;
};

class FakeTcpLink : public comm::ITcpLink {
 public:
  explicit FakeTcpLink(FakePlatform& platform);
  ~FakeTcpLink() override;

  // Drops any attempt or connection silently first, as the Qt platform does.
  bool ConnectTo(const std::string& ipv4, uint16_t port) override;
  // Silent: cancels an attempt or drops the connection without callbacks.
  void Abort() override;
  bool IsConnected() const override { return state_ == Connected && ref_.Get() != nullptr; }
  int64_t Write(const std::string& bytes) override;
  size_t BytesAvailable() const override { return input_.size(); }
  std::string ReadAll() override;

  bool IsConnecting() const { return state_ == Connecting && ref_.Get() != nullptr; }

  // ---- used by SimTcpEndpoint
  void FromRemote(const std::string& bytes);
  void RemoteError(int code, const std::string& text);

 private:
  enum State : uint8_t { Idle, Connecting, Connected };
  void Complete(uint64_t attempt, const TcpOutcome& outcome);
  void Detach();

  PlatformRef ref_;
  State state_ = Idle;
  SimTcpEndpoint* endpoint_ = nullptr;
  uint64_t attempt_ = 0;     // bumped by every ConnectTo and Abort
  uint64_t connection_ = 0;  // id under which the endpoint knows this connection
  std::string input_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace fake
