#pragma once
// Devices on a simulated line that speak the made-up frames of the test
// driver (see TestDriver.h for the wire format). Written from the wire
// format, one unit per bus address.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SimLine.h"

namespace testsupport {

class TestDeviceSim : public fake::SimDevice {
 public:
  enum TMode : uint8_t {
    mAnswer,    // a good reply
    mSilent,    // no reply
    mUnknown,   // a well-formed reply with a status no decoder accepts
    mDamaged    // a reply with a wrong check byte
  };
  struct Unit {
    TMode Mode = mAnswer;
    uint8_t Type = 13;                                   // answered to the version command
    std::chrono::microseconds Delay = std::chrono::milliseconds(5);
    std::vector<uint8_t> Ignore;  // commands it never answers
  };
  struct Request {
    uint8_t Address = 0;
    uint8_t Command = 0;
    uint64_t TimeUs = 0;  // when the request had fully arrived
  };

  // Every address answers like `Default` unless it has a unit of its own.
  Unit Default;
  std::map<uint8_t, Unit> Units;
  // Frames that were not requests of this format.
  int Garbage = 0;
  std::vector<Request> Requests;
  // Extra bytes sent before / after each reply (noise on the line).
  std::string NoiseBefore, NoiseAfter;

  Unit& At(uint8_t address) { return Units[address]; }
  size_t CountFor(uint8_t address, int command = -1) const;

  void OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) override;
};

}  // namespace testsupport
