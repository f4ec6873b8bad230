#include "IdteckSim.h"

#include "Platform.h"

IdteckSim::IdteckSim(idtecksim::Variant v, unsigned address, fake::Micros turnaround)
    : IdteckSimCore(v, address), turnaround_(turnaround) {
  TimeSource = [] { return comm::Platform().NowLocal(); };
}

void IdteckSim::OnFrame(fake::SimLine& line, const std::string& frame, uint64_t /*timeUs*/) {
  ++heard_;
  for (std::string reply : Feed(frame)) {
    if (drop_ > 0) {
      --drop_;
      continue;
    }
    if (truncCount_ > 0) {
      --truncCount_;
      reply.resize(reply.size() > truncCut_ ? reply.size() - truncCut_ : 0);
    }
    if (noiseCount_ > 0) {
      --noiseCount_;
      reply = noise_ + reply;
    }
    if (Mangle && !Mangle(reply)) continue;
    if (chunking_)
      line.SendToHost(reply, turnaround_, *chunking_);
    else
      line.SendToHost(reply, turnaround_);
  }
}
