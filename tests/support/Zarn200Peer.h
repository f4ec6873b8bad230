#pragma once
// The test peer of the Zarn200 driver: the one way tests, fuzz targets and
// benchmarks reach the driver's state and inner steps (comm/Zarn200.h keeps
// them private). Each member forwards to the driver's own: a field as a
// reference, a step or a table routine as a call.
//
//   comm::TZarn200Peer::FIOTable(z)[3][1] = 2;
//   comm::TZarn200Peer::cmdReadTS(z, 4);
//   comm::TZarn200Peer::StatusLength(13, 720);
#include <type_traits>
#include <utility>

#include "Zarn200.h"

namespace comm {

#define VELTRANA_ZARN200_FIELD(name) \
  static auto& name(TZarn200& z) { return z.name; } \
  static const auto& name(const TZarn200& z) { return z.name; }
#define VELTRANA_ZARN200_STEP(name)                               \
  template <class Z, class... A>                                  \
  static decltype(auto) name(Z& z, A&&... args) {                 \
    using T = std::conditional_t<std::is_const_v<Z>, const TZarn200&, TZarn200&>; \
    return static_cast<T>(z).name(std::forward<A>(args)...);      \
  }
#define VELTRANA_ZARN200_STATIC(name)                        \
  template <class... A>                                      \
  static decltype(auto) name(A&&... args) {                  \
    return TZarn200::name(std::forward<A>(args)...);         \
  }

struct TZarn200Peer {
  // State.
  VELTRANA_ZARN200_FIELD(FFWUpgrade)
  VELTRANA_ZARN200_FIELD(fFirmware)
  VELTRANA_ZARN200_FIELD(fProccessorType)
  VELTRANA_ZARN200_FIELD(fUpgradeTime)
  VELTRANA_ZARN200_FIELD(FRegisteredCards)
  VELTRANA_ZARN200_FIELD(fRelayCount)
  VELTRANA_ZARN200_FIELD(fRelayBoardCount)
  VELTRANA_ZARN200_FIELD(fRelayTimeFactor)
  VELTRANA_ZARN200_FIELD(fRelayDefaultOpenTime)
  VELTRANA_ZARN200_FIELD(MasterCardMode)
  VELTRANA_ZARN200_FIELD(fEvent64)
  VELTRANA_ZARN200_FIELD(fDualPersonMode)
  VELTRANA_ZARN200_FIELD(fSotLineFlags)
  VELTRANA_ZARN200_FIELD(fSotLineEnable)
  VELTRANA_ZARN200_FIELD(fSotDCFlags)
  VELTRANA_ZARN200_FIELD(fMFReaderConfig)
  VELTRANA_ZARN200_FIELD(MFSettingCard)
  VELTRANA_ZARN200_FIELD(FTS)
  VELTRANA_ZARN200_FIELD(FHolidays)
  VELTRANA_ZARN200_FIELD(FIOTable)
  VELTRANA_ZARN200_FIELD(FIOTableShadow)
  VELTRANA_ZARN200_FIELD(FTemperatureMax)
  VELTRANA_ZARN200_FIELD(FTemperatureMin)
  VELTRANA_ZARN200_FIELD(FRhMax)
  VELTRANA_ZARN200_FIELD(FRhMin)
  VELTRANA_ZARN200_FIELD(FRhCorrection)
  VELTRANA_ZARN200_FIELD(FTempCorrection)
  VELTRANA_ZARN200_FIELD(FTReset)
  VELTRANA_ZARN200_FIELD(FInputMask)
  VELTRANA_ZARN200_FIELD(FOutpuMask)
  VELTRANA_ZARN200_FIELD(fOutputTS)
  VELTRANA_ZARN200_FIELD(FLPGLevel)
  VELTRANA_ZARN200_FIELD(FCOLevel)
  VELTRANA_ZARN200_FIELD(FLPGCalibrate)
  VELTRANA_ZARN200_FIELD(FCOCalibrate)
  VELTRANA_ZARN200_FIELD(FDurresMode)
  VELTRANA_ZARN200_FIELD(HWDeltaTime)
  VELTRANA_ZARN200_FIELD(fCode)
  VELTRANA_ZARN200_FIELD(FLastCard)
  VELTRANA_ZARN200_FIELD(FLastHourCorrection)
  VELTRANA_ZARN200_FIELD(CardReaded)
  VELTRANA_ZARN200_FIELD(FIFlags)
  VELTRANA_ZARN200_FIELD(fLastZoneStatus)

  // Requests and inner steps.
  VELTRANA_ZARN200_STEP(cmdAddUserReal)
  VELTRANA_ZARN200_STEP(cmdDelUserReal)
  VELTRANA_ZARN200_STEP(PackPrivilege)
  VELTRANA_ZARN200_STEP(cmdGetStatus)
  VELTRANA_ZARN200_STEP(cmdGetControllerMode)
  VELTRANA_ZARN200_STEP(cmdGetReaderMode)
  VELTRANA_ZARN200_STEP(cmdGetDurresMode)
  VELTRANA_ZARN200_STEP(cmdGetAPBMode)
  VELTRANA_ZARN200_STEP(cmdGetInputMask)
  VELTRANA_ZARN200_STEP(cmdGetOutTS)
  VELTRANA_ZARN200_STEP(cmdReadTS)
  VELTRANA_ZARN200_STEP(cmdReadHoliday)
  VELTRANA_ZARN200_STEP(cmdReadIOTable)
  VELTRANA_ZARN200_STEP(cmdReadRegisteredCardsCount)
  VELTRANA_ZARN200_STEP(cmdReadCard)
  VELTRANA_ZARN200_STEP(cmdSetControllerMode)
  VELTRANA_ZARN200_STEP(cmdSetReaderMode)
  VELTRANA_ZARN200_STEP(cmdSetDurresMode)
  VELTRANA_ZARN200_STEP(cmdSetAPBMode)
  VELTRANA_ZARN200_STEP(cmdSetTS)
  VELTRANA_ZARN200_STEP(cmdSetHoliday)
  VELTRANA_ZARN200_STEP(cmdSetIOTable)
  VELTRANA_ZARN200_STEP(cmdSetInputMask)
  VELTRANA_ZARN200_STEP(cmdSetOutTS)
  VELTRANA_ZARN200_STEP(GetReadersForDoor)
  VELTRANA_ZARN200_STEP(GetDoorForInput)
  VELTRANA_ZARN200_STEP(GetDoorForOutput)
  VELTRANA_ZARN200_STEP(ReaderEventDoor)
  VELTRANA_ZARN200_STEP(AlarmLineInputIndex)
  VELTRANA_ZARN200_STEP(SirenInputIndex)
  VELTRANA_ZARN200_STEP(ZoneLineInput)
  VELTRANA_ZARN200_STEP(GetOutputTS)
  VELTRANA_ZARN200_STEP(GetIOTableCell)
  VELTRANA_ZARN200_STEP(SetIOTableCell)
  VELTRANA_ZARN200_STEP(GetIOTableShadow)
  VELTRANA_ZARN200_STEP(SetIOTableShadow)
  VELTRANA_ZARN200_STEP(GetTSByte)
  VELTRANA_ZARN200_STEP(SetTSByte)
  VELTRANA_ZARN200_STEP(GetHolidayByte)
  VELTRANA_ZARN200_STEP(SetHolidayByte)
  VELTRANA_ZARN200_STEP(SetIOTypes)
  VELTRANA_ZARN200_STEP(SetOutputTS)
  VELTRANA_ZARN200_STEP(SetLastZoneStatus)
  VELTRANA_ZARN200_STEP(GetLastZoneStatus)
  VELTRANA_ZARN200_STEP(RegisteredCardIndex)
  VELTRANA_ZARN200_STEP(GetIOTableByte)
  VELTRANA_ZARN200_STEP(SetIOTableByte)

  // Table and value routines.
  VELTRANA_ZARN200_STATIC(ByteToDigits)
  VELTRANA_ZARN200_STATIC(RelayMaskDigits)
  VELTRANA_ZARN200_STATIC(KeepDigits)
  VELTRANA_ZARN200_STATIC(AlarmLineInputIndexFor)
  VELTRANA_ZARN200_STATIC(SirenInputIndexFor)
  VELTRANA_ZARN200_STATIC(ZoneLineInputFor)
  VELTRANA_ZARN200_STATIC(ModeAllowed)
  VELTRANA_ZARN200_STATIC(StatusLength)
  VELTRANA_ZARN200_STATIC(EventLength)
  VELTRANA_ZARN200_STATIC(EmergencyInputNumber)
};

#undef VELTRANA_ZARN200_FIELD
#undef VELTRANA_ZARN200_STEP
#undef VELTRANA_ZARN200_STATIC

}  // namespace comm
