#pragma once
// Driver of IDTECK's Zarn100: one door, inputs and outputs 1..5, two readers,
// controller type 6. The protocol, the decoders and the configuration text are
// the IDTECK core's (IDTECK.h); this class gives it the Zarn100's description.
#include <array>
#include <cstdint>
#include <string_view>

#include "IDTECK.h"

namespace comm {

// The Zarn100 names of the shared tables.
inline const auto& Zarn100CommandCodes = IdteckCommandCodes;
inline const auto& Zarn100CommandNames = IdteckCommandNames;
inline const auto& Zarn100ExpectedLengths = IdteckExpectedLengths;

class TZarn100 : public TIdteckController {
 public:
  // Rows of the IO table: the input events of the controller.
  enum TZarn100Events : uint8_t {
    eNoEvent, eInput1, eInput2, eInput3, eInput4, eInput5, eRF1OK, eRF1Error, eRF1ErrorTS, eRF1ErrorAPB, eRF2OK,
    eRF2Error, eRF2ErrorTS, eRF2ErrorAPB, eDuressD1
  };
  static constexpr int kZarn100EventCount = 15;

  TZarn100(uint32_t AID, uint32_t ADBID);
};

// Row names of the IO table, indexed by TZarn100::TZarn100Events.
extern const std::array<std::string_view, TZarn100::kZarn100EventCount> Zarn100EventNames;

// Fifteen rows of six values: column 0 holds the row number the device
// echoes, columns 1..5 the five outputs.
using TZarn100IOSet = std::array<std::array<uint8_t, 6>, TZarn100::kZarn100EventCount>;

}  // namespace comm
