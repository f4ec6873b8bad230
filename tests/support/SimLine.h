#pragma once
// A simulated serial line in virtual time. The host side is a serial link
// (FakeSerialLink) or a network bridge (SimTcpEndpoint); the device side is any
// number of SimDevice objects, each of which sees every frame the host writes.
//
// Timing: every byte takes (1 start + data + parity + stop) bits at the line's
// baud rate (10 bits at 8N1: 1041.67 us at 9600). Times are kept in
// nanoseconds from the start of each transmission, so fractions do not
// accumulate; an event fires at the first microsecond at which its last byte
// has fully arrived.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeBase.h"
#include "Platform.h"

namespace fake {

// How bytes sent from the device side reach the host: in chunks of the given
// sizes (the last size repeats); empty means the whole transmission at once.
// Each chunk is handed over when its last byte has arrived.
struct Chunking {
  std::vector<size_t> Sizes;

  static Chunking Whole() { return {}; }
  static Chunking PerByte() { return {{1}}; }
  static Chunking Fixed(size_t n) { return {{n}}; }
  static Chunking Of(std::vector<size_t> sizes) { return {std::move(sizes)}; }
};

// A device on the line. OnFrame receives each frame the host wrote (one
// Write call) when its last byte has been sent; the device answers through
// line.SendToHost(). Every device on the line sees every frame.
class SimDevice {
 public:
  virtual ~SimDevice() = default;
  virtual void OnFrame(SimLine& line, const std::string& frame, uint64_t timeUs) = 0;
};

// A device made of a function, for small scripted answers in tests.
class FunctionDevice : public SimDevice {
 public:
  using Handler = std::function<void(SimLine& line, const std::string& frame, uint64_t timeUs)>;
  explicit FunctionDevice(Handler handler) : handler_(std::move(handler)) {}
  void OnFrame(SimLine& line, const std::string& frame, uint64_t timeUs) override {
    if (handler_) handler_(line, frame, timeUs);
  }

 private:
  Handler handler_;
};

// One host write as it went out on the wire.
struct SimWrite {
  std::string Bytes;
  uint64_t CalledUs = 0;  // when Write was called
  uint64_t StartUs = 0;   // when its first bit went out (after earlier writes)
  uint64_t EndUs = 0;     // when its last byte had been sent (devices see it then)
};

// One chunk handed to the host side.
struct SimChunk {
  std::string Bytes;
  uint64_t TimeUs = 0;
};

class SimLine {
 public:
  // The host side of the line: a serial link or a bridge.
  class Host {
   public:
    virtual ~Host() = default;
    virtual void FromLine(const std::string& bytes) = 0;
    virtual void LineLost() = 0;
    // The line takes bytes again after SetWriteStalled(true).
    virtual void WriteResumed() {}
  };

  SimLine(FakePlatform& platform, std::string name, std::string description);
  ~SimLine();
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  FakePlatform& Platform() const { return platform_; }

  // ---- wire format (a serial link sets it from its settings when it opens)
  void SetFormat(int32_t baudRate, uint8_t dataBits = 8, comm::TParity parity = comm::parNone,
                 comm::TStopBits stopBits = comm::sbOne);
  int32_t BaudRate() const { return baud_; }
  // Bits per character including start, parity and stop bits.
  double BitsPerByte() const { return halfBits_ / 2.0; }
  // Exact duration of n bytes on the wire, in nanoseconds (rounded down).
  uint64_t WireNs(size_t bytes) const;

  // ---- devices
  void Attach(SimDevice& device);
  void Detach(SimDevice& device);
  size_t DeviceCount() const { return devices_.size(); }

  // Default chunking of SendToHost (initially Whole).
  void SetChunking(Chunking chunking) { chunking_ = std::move(chunking); }
  const Chunking& GetChunking() const { return chunking_; }

  // Sends bytes from the device side. Transmission starts `after` past the
  // reference point (inside OnFrame: the exact end of the frame being
  // handled; elsewhere: now), but not before earlier device-side bytes have
  // gone out. Dropped while the line is silent.
  void SendToHost(const std::string& bytes, Micros after = Micros{0});
  void SendToHost(const std::string& bytes, Micros after, const Chunking& chunking);
  // Noise: hands bytes to the host in one piece at now + after, not timed by
  // the wire and delivered even on a silent line.
  void InjectNoise(const std::string& bytes, Micros after = Micros{0});

  // ---- host side
  // Puts a frame on the wire from the host side (behind any frame still going out).
  void HostWrite(const std::string& bytes);
  void AttachHost(Host* host);
  void DetachHost(Host* host);
  bool HasHost() const { return host_ != nullptr; }

  // ---- records
  const std::vector<SimWrite>& Written() const { return written_; }
  // Chunks that reached a host, with their times.
  const std::vector<SimChunk>& Delivered() const { return delivered_; }
  // Everything written by the host, concatenated.
  std::string WrittenBytes() const;
  void ClearRecords();

  // ---- fault knobs
  void SetOpenFails(bool v) { openFails_ = v; }
  // Opening fails with this text as the link's reason ("" opens normally again).
  void SetOpenError(std::string text) {
    openFails_ = !text.empty();
    openError_ = std::move(text);
  }
  void SetCloseFails(bool v) { closeFails_ = v; }
  // Write returns false and sends nothing.
  void SetWriteFails(bool v) { writeFails_ = v; }
  // Write returns true, sends nothing, and the link raises leWriteFailed.
  void SetWriteErrorAsync(bool v) { writeErrorAsync_ = v; }
  void SetClearFails(bool v) { clearFails_ = v; }
  // A stalled writer: the line takes nothing, so a serial link keeps what is
  // written (BytesToWrite) until the stall ends; then it goes out in order.
  void SetWriteStalled(bool v);
  // Devices hear nothing and send nothing (a cut cable); noise still arrives.
  void SetSilent(bool v) { silent_ = v; }
  // The device behind the port disappears at now + after: the open link
  // closes and raises leDeviceLost; the port leaves the port list and cannot
  // be opened until Restore(). The link reports `text` as its reason.
  void LoseDevice(Micros after = Micros{0}, std::string text = "device lost");
  void Restore() { present_ = true; }

  bool OpenFails() const { return openFails_; }
  // The reason a failing open gives ("open failed" unless set).
  const std::string& OpenError() const { return openError_; }
  // The reason a lost device gives (the text of the last LoseDevice).
  const std::string& LostText() const { return lostText_; }
  bool CloseFails() const { return closeFails_; }
  bool WriteFails() const { return writeFails_; }
  bool WriteErrorAsync() const { return writeErrorAsync_; }
  bool ClearFails() const { return clearFails_; }
  bool WriteStalled() const { return writeStalled_; }
  bool Silent() const { return silent_; }
  bool Present() const { return present_; }

 private:
  void DeliverFrame(const std::string& frame, uint64_t endNs);
  void DeliverToHost(const std::string& bytes);
  uint64_t NowNs() const;

  FakePlatform& platform_;
  std::string name_, description_;
  int32_t baud_ = 9600;
  uint32_t halfBits_ = 20;
  std::vector<SimDevice*> devices_;
  Host* host_ = nullptr;
  Chunking chunking_;
  uint64_t txFreeNs_ = 0;  // end of the host's last transmission
  uint64_t rxFreeNs_ = 0;  // end of the device side's last transmission
  std::optional<uint64_t> frameEndNs_;
  std::vector<SimWrite> written_;
  std::vector<SimChunk> delivered_;
  std::string openError_ = "open failed";
  std::string lostText_ = "device lost";
  bool openFails_ = false, closeFails_ = false, writeFails_ = false, writeErrorAsync_ = false, clearFails_ = false,
       silent_ = false, present_ = true, writeStalled_ = false;
};

// The serial link the fake platform hands out; it attaches to the SimLine
// registered under the name it opens.
class FakeSerialLink : public comm::ISerialLink, private SimLine::Host {
 public:
  explicit FakeSerialLink(FakePlatform& platform);
  ~FakeSerialLink() override;

  bool Open(const std::string& name, const comm::TSerialSettings& settings) override;
  bool Close() override;
  bool IsOpen() const override { return line_ != nullptr && ref_.Get() != nullptr; }
  bool Write(const std::string& bytes) override;
  size_t BytesToWrite() const override;
  bool ClearInput() override;
  bool ClearOutput() override;
  size_t BytesAvailable() const override { return input_.size(); }
  std::string ReadAll() override;
  std::string ErrorText() const override { return error_; }

  // The line it is attached to (nullptr when closed), and the settings of the last Open.
  SimLine* Line() const { return IsOpen() ? line_ : nullptr; }
  const comm::TSerialSettings& Settings() const { return settings_; }

 private:
  void FromLine(const std::string& bytes) override;
  void LineLost() override;
  void WriteResumed() override;

  PlatformRef ref_;
  SimLine* line_ = nullptr;
  // Writes held back by a stalled line, one entry a write.
  std::vector<std::string> unsent_;
  std::string error_;
  comm::TSerialSettings settings_;
  std::string input_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace fake
