#pragma once
// The RFL200C simulator on the virtual-time line: it hears every frame the host
// writes and answers after its turnaround when the frame is addressed to it.
//
//   fake::SimLine& line = fake.AddSerialPort("ttyS0");
//   Rfl200cSim dev(3);            // bus address 3
//   line.Attach(dev);
//   dev.PushGranted(123, 178, 110);
#include <chrono>
#include <string>

#include "Rfl200cSimCore.h"
#include "SimLine.h"

class Rfl200cSim : public fake::SimDevice, public rflsim::Rfl200cSimCore {
 public:
  explicit Rfl200cSim(uint8_t address = 1, fake::Micros turnaround = std::chrono::milliseconds(5))
      : Rfl200cSimCore(address), turnaround_(turnaround) {}

  void OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) override;

  void SetTurnaround(fake::Micros t) { turnaround_ = t; }
  // Frames seen on the line, whoever they were for.
  size_t FramesHeard() const { return heard_; }

 private:
  fake::Micros turnaround_;
  size_t heard_ = 0;
};
