#include "FakeTcp.h"

#include "FakePlatform.h"

namespace fake {

// ---------------------------------------------------------------- endpoint

SimTcpEndpoint::SimTcpEndpoint(FakePlatform& platform, std::string ip, uint16_t port)
    : platform_(platform),
      ip_(std::move(ip)),
      port_(port),
      line_(platform, ip_ + ":" + std::to_string(port), "bridge line") {
  line_.AttachHost(this);
}

SimTcpEndpoint::~SimTcpEndpoint() { line_.DetachHost(this); }

TcpOutcome SimTcpEndpoint::NextOutcome() {
  ++attempts_;
  if (queued_.empty()) return outcome_;
  TcpOutcome next = std::move(queued_.front());
  queued_.pop_front();
  return next;
}

FakeTcpLink* SimTcpEndpoint::Client(uint64_t connection) const {
  auto it = clients_.find(connection);
  return it == clients_.end() ? nullptr : it->second;
}

std::vector<uint64_t> SimTcpEndpoint::OpenConnections() const {
  std::vector<uint64_t> ids;
  for (const auto& [id, link] : clients_) ids.push_back(id);
  return ids;
}

void SimTcpEndpoint::SendToClient(const std::string& bytes, Micros after) {
  if (bytes.empty()) return;
  platform_.ScheduleAfter(after, "TCP receive", [this, bytes, ids = OpenConnections()] {
    for (uint64_t id : ids) {
      if (FakeTcpLink* link = Client(id)) link->FromRemote(bytes);
    }
  });
}

void SimTcpEndpoint::RemoteClose(Micros after) {
  platform_.ScheduleAfter(after, "TCP remote close", [this, ids = OpenConnections()] {
    for (uint64_t id : ids) {
      if (FakeTcpLink* link = Client(id)) {
        link->RemoteError(TcpOutcome::kRemoteClosedCode, "The remote host closed the connection");
      }
    }
  });
}

void SimTcpEndpoint::FailConnection(int code, const std::string& text, Micros after) {
  platform_.ScheduleAfter(after, "TCP connection error", [this, code, text, ids = OpenConnections()] {
    for (uint64_t id : ids) {
      if (FakeTcpLink* link = Client(id)) link->RemoteError(code, text);
    }
  });
}

void SimTcpEndpoint::ClientWrite(const std::string& bytes) {
  written_.push_back({bytes, platform_.NowUs()});
  platform_.ScheduleAfter(latency_, "TCP remote", [this, bytes] {
    if (OnClientData) {
      auto handler = OnClientData;
      handler(*this, bytes);
    }
    line_.HostWrite(bytes);
  });
}

void SimTcpEndpoint::FromLine(const std::string& bytes) { SendToClient(bytes, latency_); }

void SimTcpEndpoint::LineLost() {}

std::string SimTcpEndpoint::WrittenBytes() const {
  std::string all;
  for (const auto& w : written_) all += w.Bytes;
  return all;
}

// ---------------------------------------------------------------- client link

FakeTcpLink::FakeTcpLink(FakePlatform& platform) : ref_(platform) {}

FakeTcpLink::~FakeTcpLink() {
  if (ref_.Get() != nullptr) Detach();
}

void FakeTcpLink::Detach() {
  if (endpoint_ != nullptr && connection_ != 0) endpoint_->RemoveClient(connection_);
  endpoint_ = nullptr;
  connection_ = 0;
}

bool FakeTcpLink::ConnectTo(const std::string& ipv4, uint16_t port) {
  FakePlatform* p = ref_.Get();
  if (p == nullptr) return false;
  Abort();
  if (!IsDottedIPv4(ipv4) || port == 0 || p->TcpConnectStartFails()) return false;
  endpoint_ = p->FindTcpEndpoint(ipv4, port);
  const TcpOutcome outcome = endpoint_ != nullptr ? endpoint_->NextOutcome() : p->UnknownTcpOutcome();
  state_ = Connecting;
  input_.clear();
  const uint64_t attempt = ++attempt_;
  if (outcome.What == TcpOutcome::Never) return true;
  std::weak_ptr<int> alive = alive_;
  p->ScheduleAfter(outcome.Delay, "TCP connect", [this, alive, attempt, outcome] {
    if (!alive.expired()) Complete(attempt, outcome);
  });
  return true;
}

void FakeTcpLink::Complete(uint64_t attempt, const TcpOutcome& outcome) {
  if (attempt != attempt_ || state_ != Connecting) return;
  if (outcome.What == TcpOutcome::Accept && endpoint_ != nullptr) {
    state_ = Connected;
    connection_ = ref_.Get()->NewConnectionId();
    endpoint_->AddClient(connection_, this);
    FireEvent("TCP connected", OnConnected);
    return;
  }
  // Refused. An address without an endpoint accepts nothing.
  const bool refused = outcome.What == TcpOutcome::Refuse;
  const int code = refused ? outcome.Code : TcpOutcome::kRefusedCode;
  const std::string text = refused ? outcome.Text : std::string("Connection refused");
  state_ = Idle;
  endpoint_ = nullptr;
  FireEvent("TCP error", OnError, code, text);
}

void FakeTcpLink::Abort() {
  ++attempt_;
  if (ref_.Get() != nullptr) Detach();
  state_ = Idle;
  input_.clear();
}

int64_t FakeTcpLink::Write(const std::string& bytes) {
  if (!IsConnected() || endpoint_ == nullptr || endpoint_->WriteFails()) return -1;
  if (!bytes.empty()) endpoint_->ClientWrite(bytes);
  return static_cast<int64_t>(bytes.size());
}

std::string FakeTcpLink::ReadAll() {
  std::string out;
  out.swap(input_);
  return out;
}

void FakeTcpLink::FromRemote(const std::string& bytes) {
  input_ += bytes;
  FireEvent("TCP ready-read", OnReadyRead, input_.size());
}

void FakeTcpLink::RemoteError(int code, const std::string& text) {
  Detach();
  state_ = Idle;
  const uint64_t attempt = attempt_;
  std::weak_ptr<int> alive = alive_;
  FireEvent("TCP error", OnError, code, text);
  // The error handler may have destroyed this link, aborted or reconnected it.
  if (alive.expired() || attempt != attempt_) return;
  FireEvent("TCP disconnected", OnDisconnected);
}

}  // namespace fake
