#include "Rfl200cSim.h"

void Rfl200cSim::OnFrame(fake::SimLine& line, const std::string& frame, uint64_t /*timeUs*/) {
  ++heard_;
  for (const std::string& reply : Feed(frame)) line.SendToHost(reply, turnaround_);
}
