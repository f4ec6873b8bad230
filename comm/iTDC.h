#pragma once
// Driver of IDTECK's iTDC: one door, 15 inputs and outputs (the state reply
// carries 1..5), four readers, controller type 7, a three-digit address in the
// frame. The protocol, the decoders and the configuration text are the IDTECK
// core's (IDTECK.h); this class gives it the iTDC's description.
#include <array>
#include <cstdint>

#include "IDTECK.h"

namespace comm {

class TiTDC : public TIdteckController {
 public:
  static constexpr int kIOTableRows = 45;
  TiTDC(uint32_t AID, uint32_t ADBID);
};

// Forty-five rows (numbered 1..45) of nine values.
using TiTDCIOSet = std::array<std::array<uint8_t, 9>, TiTDC::kIOTableRows>;

}  // namespace comm
