#pragma once
// The test peer of the IDTECK driver core (Zarn100, iTDC): the one way tests
// and fuzz targets reach the driver's requests, state and inner steps
// (comm/IDTECK.h keeps them private). Each member forwards to the driver's
// own: a field as a reference, a step as a call.
#include <utility>

#include "IDTECK.h"

namespace comm {

#define VELTRANA_IDTECK_FIELD(name) \
  static auto& name(TIdteckController& d) { return d.name; }
#define VELTRANA_IDTECK_STEP(name)                                    \
  template <class... A>                                               \
  static decltype(auto) name(TIdteckController& d, A&&... args) {     \
    return d.name(std::forward<A>(args)...);                          \
  }

struct TIdteckPeer {
  // Requests.
  VELTRANA_IDTECK_STEP(cmdGetControllerMode)
  VELTRANA_IDTECK_STEP(cmdSetControllerMode)
  VELTRANA_IDTECK_STEP(cmdReadRegisteredCardsCount)
  VELTRANA_IDTECK_STEP(cmdReadCard)
  VELTRANA_IDTECK_STEP(cmdReadIOTable)
  VELTRANA_IDTECK_STEP(cmdSetIOTable)
  VELTRANA_IDTECK_STEP(cmdReadTS)
  VELTRANA_IDTECK_STEP(cmdSetTS)
  VELTRANA_IDTECK_STEP(cmdReadHoliday)
  VELTRANA_IDTECK_STEP(cmdSetHoliday)
  VELTRANA_IDTECK_STEP(cmdGetReaderMode)
  VELTRANA_IDTECK_STEP(cmdSetReaderMode)
  VELTRANA_IDTECK_STEP(cmdGetDurresMode)
  VELTRANA_IDTECK_STEP(cmdSetDurresMode)
  VELTRANA_IDTECK_STEP(cmdGetAPB)
  VELTRANA_IDTECK_STEP(cmdClearAPBFlag)
  VELTRANA_IDTECK_STEP(cmdSetAPB)
  VELTRANA_IDTECK_STEP(cmdSetCardMemory)
  VELTRANA_IDTECK_STEP(SetAPB)

  // Inner steps.
  VELTRANA_IDTECK_STEP(NormaliseCardNumber)
  VELTRANA_IDTECK_STEP(CardMemorySize)
  VELTRANA_IDTECK_STEP(PendingAdds)
  VELTRANA_IDTECK_STEP(Queue)
  VELTRANA_IDTECK_STEP(Frame)
  VELTRANA_IDTECK_STEP(ReplyLength)
  static std::string ClockText(const TDateTime& t) { return TIdteckController::ClockText(t); }

  // State.
  VELTRANA_IDTECK_FIELD(FIOTable)
  VELTRANA_IDTECK_FIELD(FHolidays)
  VELTRANA_IDTECK_FIELD(FTS)
  VELTRANA_IDTECK_FIELD(fRMode)
  VELTRANA_IDTECK_FIELD(FDurresMode)
  VELTRANA_IDTECK_FIELD(FDurresKnown)
  VELTRANA_IDTECK_FIELD(FAPB)
  VELTRANA_IDTECK_FIELD(FCardMemory)
  VELTRANA_IDTECK_FIELD(FRegisteredCards)
  VELTRANA_IDTECK_FIELD(HWDeltaTime)
  VELTRANA_IDTECK_FIELD(HWMODEL)
  VELTRANA_IDTECK_FIELD(HWSerialNumber)
  VELTRANA_IDTECK_FIELD(HWFirmwareVersion)
  VELTRANA_IDTECK_FIELD(FRelays)
};

#undef VELTRANA_IDTECK_FIELD
#undef VELTRANA_IDTECK_STEP

}  // namespace comm
