// Set-up and checks that several Zarn200 targets share.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "FuzzCheck.h"
#include "Zarn200.h"

namespace fuzz {

// The reader count of a model as its start-up would set it.
inline uint8_t Zarn200ModelReaders(comm::TControllerType t) {
  if (t == 18 || t == 26 || t == 27) return 4;
  if (t == 24 || t == 25 || t == 31) return 1;
  return 2;
}

// Hands the reply of the command in flight to the driver: no exception may
// escape, and the command ends closed, or open with this try counted.
inline void ProcessReply(comm::TZarn200& z, uint8_t triesBefore) {
  try {
    z.ProccessResponse();
  } catch (...) {
    std::abort();
  }
  if (z.Cmd) {
    Check(z.Cmd->State != comm::csFinish);
    Check(z.Cmd->Tries == triesBefore + 1);
  }
}

}  // namespace fuzz
