#include "SimLine.h"

#include <algorithm>
#include <stdexcept>

#include "FakePlatform.h"

namespace fake {

// ---------------------------------------------------------------- line

SimLine::SimLine(FakePlatform& platform, std::string name, std::string description)
    : platform_(platform), name_(std::move(name)), description_(std::move(description)) {}

SimLine::~SimLine() = default;

void SimLine::SetFormat(int32_t baudRate, uint8_t dataBits, comm::TParity parity, comm::TStopBits stopBits) {
  if (baudRate <= 0) throw std::invalid_argument("baud rate must be positive");
  baud_ = baudRate;
  // Counted in half bits so that 1.5 stop bits stay exact.
  uint32_t half = 2 * (1 + uint32_t{dataBits});
  if (parity != comm::parNone) half += 2;
  half += stopBits == comm::sbOne ? 2 : stopBits == comm::sbOneAndHalf ? 3 : 4;
  halfBits_ = half;
}

uint64_t SimLine::WireNs(size_t bytes) const {
  return uint64_t{bytes} * halfBits_ * 1000000000ULL / (2ULL * static_cast<uint64_t>(baud_));
}

uint64_t SimLine::NowNs() const { return platform_.NowUs() * 1000; }

void SimLine::Attach(SimDevice& device) {
  if (std::find(devices_.begin(), devices_.end(), &device) == devices_.end()) devices_.push_back(&device);
}

void SimLine::Detach(SimDevice& device) {
  devices_.erase(std::remove(devices_.begin(), devices_.end(), &device), devices_.end());
}

void SimLine::AttachHost(Host* host) { host_ = host; }

void SimLine::DetachHost(Host* host) {
  if (host_ == host) host_ = nullptr;
}

void SimLine::HostWrite(const std::string& bytes) {
  const uint64_t start = std::max(NowNs(), txFreeNs_);
  const uint64_t end = start + WireNs(bytes.size());
  txFreeNs_ = end;
  written_.push_back({bytes, platform_.NowUs(), CeilUs(start), CeilUs(end)});
  if (bytes.empty()) return;
  platform_.ScheduleAt(CeilUs(end), "serial line frame", [this, bytes, end] { DeliverFrame(bytes, end); });
}

void SimLine::DeliverFrame(const std::string& frame, uint64_t endNs) {
  if (silent_) return;
  frameEndNs_ = endNs;
  // A device may detach itself or others while handling the frame.
  const std::vector<SimDevice*> devices = devices_;
  for (SimDevice* device : devices) {
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) continue;
    comm::Guarded("serial line device", [&] { device->OnFrame(*this, frame, platform_.NowUs()); });
  }
  frameEndNs_.reset();
}

void SimLine::SendToHost(const std::string& bytes, Micros after) { SendToHost(bytes, after, chunking_); }

void SimLine::SendToHost(const std::string& bytes, Micros after, const Chunking& chunking) {
  if (silent_ || bytes.empty()) return;
  const uint64_t reference = frameEndNs_ ? *frameEndNs_ : NowNs();
  const uint64_t afterNs = after.count() > 0 ? static_cast<uint64_t>(after.count()) * 1000 : 0;
  const uint64_t start = std::max(reference + afterNs, rxFreeNs_);
  rxFreeNs_ = start + WireNs(bytes.size());
  size_t pos = 0, index = 0;
  while (pos < bytes.size()) {
    size_t size = bytes.size() - pos;
    if (!chunking.Sizes.empty()) {
      size = chunking.Sizes[std::min(index, chunking.Sizes.size() - 1)];
      size = std::clamp<size_t>(size, 1, bytes.size() - pos);
    }
    std::string chunk = bytes.substr(pos, size);
    pos += size;
    ++index;
    const uint64_t chunkEnd = start + WireNs(pos);
    platform_.ScheduleAt(CeilUs(chunkEnd), "serial line receive", [this, chunk] { DeliverToHost(chunk); });
  }
}

void SimLine::InjectNoise(const std::string& bytes, Micros after) {
  if (bytes.empty()) return;
  platform_.ScheduleAfter(after, "serial line noise", [this, bytes] { DeliverToHost(bytes); });
}

void SimLine::DeliverToHost(const std::string& bytes) {
  if (host_ == nullptr) return;
  delivered_.push_back({bytes, platform_.NowUs()});
  host_->FromLine(bytes);
}

void SimLine::SetWriteStalled(bool v) {
  const bool resumed = writeStalled_ && !v;
  writeStalled_ = v;
  if (!resumed) return;
  platform_.ScheduleAfter(Micros{0}, "serial line write resumed", [this] {
    if (writeStalled_) return;
    if (Host* host = host_) host->WriteResumed();
  });
}

void SimLine::LoseDevice(Micros after, std::string text) {
  platform_.ScheduleAfter(after, "serial line lost", [this, text = std::move(text)] {
    present_ = false;
    lostText_ = text;
    if (Host* host = host_) {
      host_ = nullptr;
      host->LineLost();
    }
  });
}

std::string SimLine::WrittenBytes() const {
  std::string all;
  for (const auto& w : written_) all += w.Bytes;
  return all;
}

void SimLine::ClearRecords() {
  written_.clear();
  delivered_.clear();
}

// ---------------------------------------------------------------- serial link

FakeSerialLink::FakeSerialLink(FakePlatform& platform) : ref_(platform) {}

FakeSerialLink::~FakeSerialLink() {
  if (line_ != nullptr && ref_.Get() != nullptr) line_->DetachHost(this);
}

bool FakeSerialLink::Open(const std::string& name, const comm::TSerialSettings& settings) {
  FakePlatform* p = ref_.Get();
  if (p == nullptr || IsOpen()) return false;
  SimLine* line = p->FindSerialPort(name);
  // The texts a serial device's open gives on Linux for the same causes.
  if (line == nullptr || !line->Present()) {
    error_ = "No such file or directory";
    return false;
  }
  if (line->OpenFails()) {
    error_ = line->OpenError();
    return false;
  }
  if (line->HasHost()) {
    error_ = "Device or resource busy";
    return false;
  }
  if (settings.BaudRate <= 0) {
    error_ = "Invalid argument";
    return false;
  }
  error_.clear();
  line->SetFormat(settings.BaudRate, settings.DataBits, settings.Parity, settings.StopBits);
  line->AttachHost(this);
  line_ = line;
  settings_ = settings;
  input_.clear();
  return true;
}

bool FakeSerialLink::Close() {
  if (!IsOpen()) return true;
  if (line_->CloseFails()) return false;
  line_->DetachHost(this);
  line_ = nullptr;
  input_.clear();
  unsent_.clear();
  return true;
}

bool FakeSerialLink::Write(const std::string& bytes) {
  if (!IsOpen()) return false;
  if (line_->WriteFails()) {
    error_ = "write failed";
    return false;
  }
  if (bytes.empty()) return true;
  if (line_->WriteErrorAsync()) {
    std::weak_ptr<int> alive = alive_;
    ref_.Get()->Post([this, alive] {
      if (alive.expired()) return;
      error_ = "write failed";
      FireEvent("serial link error", OnError, comm::leWriteFailed, error_);
    });
    return true;
  }
  if (line_->WriteStalled() || !unsent_.empty()) {
    unsent_.push_back(bytes);
    return true;
  }
  line_->HostWrite(bytes);
  return true;
}

size_t FakeSerialLink::BytesToWrite() const {
  size_t n = 0;
  for (const std::string& w : unsent_) n += w.size();
  return n;
}

bool FakeSerialLink::ClearOutput() {
  if (!IsOpen()) return false;
  unsent_.clear();
  return true;
}

void FakeSerialLink::WriteResumed() {
  if (unsent_.empty()) return;
  std::vector<std::string> writes;
  writes.swap(unsent_);
  for (const std::string& w : writes) line_->HostWrite(w);
  FireEvent("serial link bytes written", OnBytesWritten);
}

bool FakeSerialLink::ClearInput() {
  if (!IsOpen()) return false;
  if (line_->ClearFails()) {
    error_ = "clearing the input failed";
    return false;
  }
  input_.clear();
  return true;
}

std::string FakeSerialLink::ReadAll() {
  std::string out;
  out.swap(input_);
  return out;
}

void FakeSerialLink::FromLine(const std::string& bytes) {
  input_ += bytes;
  FireEvent("serial link ready-read", OnReadyRead, input_.size());
}

void FakeSerialLink::LineLost() {
  error_ = line_ != nullptr ? line_->LostText() : std::string("device lost");
  line_ = nullptr;
  input_.clear();
  unsent_.clear();
  FireEvent("serial link error", OnError, comm::leDeviceLost, error_);
}

}  // namespace fake
