#pragma once
// A simulated Zarn200-family device on the virtual-time line. It hears every
// frame the host writes, keeps a log of them, and answers the frames addressed
// to it after its turnaround, with the line's byte timing. Faults can be
// injected per device for the next n replies and/or for one request code.
//
//   fake::SimLine& line = fake.AddSerialPort("ttyS0");
//   Zarn200Sim dev(1, *zsim::FindProfile("Zarn110-715"));
//   line.Attach(dev);
//   dev.AddFault(zsim::Fault::Status(0xE4).Times(1));
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HexText.h"
#include "SimLine.h"
#include "Zarn200SimCore.h"

namespace zsim {

class SimConfig;

struct Fault {
  enum Kind : uint8_t {
    ForceStatus,   // the status byte becomes Value
    OtherAddress,  // the reply carries address Value
    BadCrc,        // the check digits are wrong
    WrongCode,     // the reply carries code Value
    Silence,       // no reply
    Truncate,      // only the first Length bytes go out
    Late,          // the reply starts Delay after the usual turnaround
    Split,         // the reply goes out in chunks of Chunks sizes with Gap between them
    NoiseBefore,   // Noise goes out just before the reply
    NoiseAfter,    // Noise goes out right after the reply
    Twin,          // a second device at the same address answers too (its reply follows)
  };
  Kind What = Silence;
  int Remaining = 1;                 // replies it still applies to; -1 for ever
  std::optional<uint8_t> OnlyCode;   // only replies to requests with this code
  uint8_t Value = 0;
  size_t Length = 0;
  fake::Micros Delay{0};
  std::vector<size_t> Chunks;
  fake::Micros Gap{0};
  std::string Noise;
  std::optional<Profile> TwinProfile;  // the twin answers as this model (default: the same one)

  static Fault Status(uint8_t status) { return Make(ForceStatus, status); }
  static Fault Address(uint8_t address) { return Make(OtherAddress, address); }
  static Fault Crc() { return Make(BadCrc); }
  static Fault Code(uint8_t code) { return Make(WrongCode, code); }
  static Fault Silent() { return Make(Silence); }
  static Fault TruncateTo(size_t n) {
    Fault f = Make(Truncate);
    f.Length = n;
    return f;
  }
  static Fault LateBy(fake::Micros d) {
    Fault f = Make(Late);
    f.Delay = d;
    return f;
  }
  static Fault SplitInto(std::vector<size_t> chunks, fake::Micros gap) {
    Fault f = Make(Split);
    f.Chunks = std::move(chunks);
    f.Gap = gap;
    return f;
  }
  static Fault NoiseFirst(std::string noise) {
    Fault f = Make(NoiseBefore);
    f.Noise = std::move(noise);
    return f;
  }
  static Fault NoiseLast(std::string noise) {
    Fault f = Make(NoiseAfter);
    f.Noise = std::move(noise);
    return f;
  }
  static Fault SecondDevice(std::optional<Profile> as = std::nullopt) {
    Fault f = Make(Twin);
    f.TwinProfile = std::move(as);
    return f;
  }

  Fault& Times(int n) {
    Remaining = n;
    return *this;
  }
  Fault& Always() {
    Remaining = -1;
    return *this;
  }
  Fault& ForCode(uint8_t code) {
    OnlyCode = code;
    return *this;
  }

 private:
  static Fault Make(Kind k, uint8_t v = 0) {
    Fault f;
    f.What = k;
    f.Value = v;
    return f;
  }
};

// One reply as the device put it on the line (after faults).
struct SentReply {
  uint64_t TimeUs = 0;     // when the request that caused it had arrived
  std::string Bytes;       // everything sent for it, noise and twin included
  std::vector<Fault::Kind> Faults;
};

class Zarn200Sim : public fake::SimDevice, public Core {
 public:
  // The device comes with its configuration memory (Zarn200SimConfig.h) answering every configuration read.
  Zarn200Sim(uint8_t address, Profile profile, fake::Micros turnaround = std::chrono::milliseconds(3));
  ~Zarn200Sim() override;
  SimConfig& Config() { return *config_; }

  void OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) override;

  void SetTurnaround(fake::Micros t) { turnaround_ = t; }
  fake::Micros Turnaround() const { return turnaround_; }

  void AddFault(Fault f) { faults_.push_back(std::move(f)); }
  void ClearFaults() { faults_.clear(); }
  size_t ActiveFaults() const { return faults_.size(); }

  // Every frame heard on the line, whoever it was for.
  const std::vector<Request>& Log() const { return log_; }
  // Frames addressed to this device.
  std::vector<Request> Requests() const;
  const std::vector<SentReply>& Sent() const { return sent_; }
  void ClearLog() {
    log_.clear();
    sent_.clear();
  }

  // Frames the device built with 0xCB or 0xCE inside although no fault asked
  // for it (tests expect this to stay empty).
  const std::vector<std::string>& Violations() const { return violations_; }

 private:
  std::vector<Fault> TakeFaults(uint8_t code);

  fake::Micros turnaround_;
  std::unique_ptr<SimConfig> config_;
  std::vector<Fault> faults_;
  std::vector<Request> log_;
  std::vector<SentReply> sent_;
  std::vector<std::string> violations_;
};

// The frames written on a line that are not well-formed requests to bus
// address `address`, in hex: empty when every frame went to that controller.
inline std::vector<std::string> ForeignFrames(const fake::SimLine& line, uint8_t address) {
  std::vector<std::string> out;
  for (const fake::SimWrite& w : line.Written()) {
    const Request r = ParseRequest(w.Bytes);
    if (!r.Framed || r.Address != address) out.push_back(testsupport::Hex(w.Bytes));
  }
  return out;
}

}  // namespace zsim
