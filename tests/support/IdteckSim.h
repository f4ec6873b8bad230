#pragma once
// The IDTECK controller simulator (Zarn100 or iTDC) on the virtual-time line:
// it hears every frame the host writes and answers after its turnaround when
// the frame is addressed to it. The device clock follows the platform's local
// time from the moment the host sets it.
//
//   fake::SimLine& line = fake.AddSerialPort("ttyS0");
//   IdteckSim dev(idtecksim::Variant::Zarn100, 1);
//   line.Attach(dev);
//   dev.Swipe(1, "12345678", 0, fake.NowLocal());
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "IdteckSimCore.h"
#include "SimLine.h"

class IdteckSim : public fake::SimDevice, public idtecksim::IdteckSimCore {
 public:
  IdteckSim(idtecksim::Variant v, unsigned address, fake::Micros turnaround = std::chrono::milliseconds(5));

  void OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) override;

  void SetTurnaround(fake::Micros t) { turnaround_ = t; }
  // Replies go out in chunks of these sizes (empty: the line's default).
  void SetReplyChunking(std::optional<fake::Chunking> c) { chunking_ = std::move(c); }
  // The next `count` replies are not sent (the device missed the request).
  void DropReplies(int count = 1) { drop_ = count; }
  // The next `count` replies lose their last `cut` bytes on the wire.
  void TruncateReplies(size_t cut, int count = 1) { truncCut_ = cut, truncCount_ = count; }
  // Bytes put on the line before the next `count` replies.
  void NoiseBeforeReplies(std::string noise, int count = 1) { noise_ = std::move(noise), noiseCount_ = count; }
  // Sees every reply before it goes out: may change it, or return false to drop it.
  std::function<bool(std::string& reply)> Mangle;
  // Frames seen on the line, whoever they were for.
  size_t FramesHeard() const { return heard_; }

 private:
  fake::Micros turnaround_;
  std::optional<fake::Chunking> chunking_;
  int drop_ = 0;
  size_t truncCut_ = 0;
  int truncCount_ = 0;
  std::string noise_;
  int noiseCount_ = 0;
  size_t heard_ = 0;
};
