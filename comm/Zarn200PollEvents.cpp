/*
 * Builds, at compile time, a table that maps each poll-reply event number to a row: the handler
 * family, the record form, the event raised, the door rule and the reader. PollEventRow looks a
 * number up, and any number past the table gets a default row whose family is Unhandled. Alongside
 * the table sit the record geometry helpers. TranslatePollEvent takes the event number out of a
 * record, StatusLength and EventLength size a record by model and firmware, EventFieldOffset moves
 * field positions for the wide layout, and EventPinBytes names the PIN bytes. EventLength calls
 * StatusLength for models whose event base is the status record.
 */
#include "Zarn200PollEvents.h"

#include <array>

#include "Zarn200.h"
#include "Zarn200Events.h"
#include "Zarn200Models.h"

namespace comm::zarn200 {

namespace {

using F = TEventFamily;
using E = TEventForm;
using D = TDoorRule;

// Build runs in constant evaluation, so a row number at or past kZarn200EventCount stops
// compilation instead of writing out of range.
constexpr std::array<TPollEventRow, kZarn200EventCount> Build() {
  std::array<TPollEventRow, kZarn200EventCount> t{};
  // Each call overwrites the five main fields of one entry and returns it, so a caller can then
  // set Input or the form flags on that entry. Numbers that never get a call keep the default row,
  // which is Unhandled.
  auto row = [&t](uint8_t n, TEventFamily f, TEventForm form, TEvents kind = eNone, TDoorRule door = D::None,
                  uint8_t reader = 0) -> TPollEventRow& {
    TPollEventRow& r = t[n];
    r.Family = f, r.Form = form, r.Kind = kind, r.Door = door, r.Reader = reader;
    return r;
  };

  // Door.
  for (uint8_t n : {1, 2}) row(n, F::Door, E::Duress, eDuress, D::One, 1);
  for (uint8_t n : {3, 4}) row(n, F::Door, E::Duress, eDuress, D::EventDoor, 2);
  row(32, F::Door, E::Duress, eDuress, D::EventDoor, 3);
  // This braced list holds two numbers, not a range: only 33 and 38 get this row.
  for (uint8_t n : {33, 38}) row(n, F::Door, E::Duress, eDuress, D::EventDoor, 4);
  {
    TPollEventRow& r = row(5, F::Door, E::Granted, eAccessGranted, D::One, 1);
    r.RelayPanelForm = r.MFReaderForm = true;
  }
  row(9, F::Door, E::Granted, eAccessGranted, D::EventDoor, 2).RelayPanelForm = true;
  {
    TPollEventRow& r = row(6, F::Door, E::Denied, eAccessDenied, D::ReaderDoorWhenOld, 1);
    r.RelayPanelForm = r.MFReaderForm = true;
  }
  row(7, F::Door, E::Denied, eInvalidTimeschedule, D::ReaderDoorWhenOld, 1);
  row(8, F::Door, E::Denied, eAntipassbackIn, D::ReaderDoorWhenNew, 1);
  row(10, F::Door, E::Denied, eAccessDenied, D::ReaderDoor, 2).RelayPanelForm = true;
  row(11, F::Door, E::Denied, eInvalidTimeschedule, D::ReaderDoor, 2);
  row(12, F::Door, E::Denied, eAntipassbackOut, D::ReaderDoor, 2);
  row(13, F::Door, E::Overtime, eOvertimeDoorOpen, D::One).ReaderFrom711 = true;
  row(14, F::Door, E::Overtime, eOvertimeDoorOpen, D::Two);
  for (uint8_t n : {15, 16, 36, 37}) row(n, F::Door, E::ExitButton, eExitButton, D::ReaderDoor);
  {
    TPollEventRow& r = row(17, F::Door, E::Forced, eForcedDoorOpened, D::ReaderDoor);
    r.Input = 2;
    r.ReaderFrom711 = true;
  }
  row(18, F::Door, E::Forced, eForcedDoorOpened).Input = 4;
  row(30, F::Door, E::PowerOn, eElectricStoppage, D::One);
  {
    constexpr TEvents kKinds[] = {eAccessGranted, eAccessDenied, eInvalidTimeschedule, eAntipassbackIn};
    // The kind cycles through four events and the reader follows the number. For example, 46 gives
    // eAccessGranted at reader 3, and 51 gives (51-46)%4 = 1, that is eAccessDenied at reader 4.
    for (uint8_t n = 46; n <= 53; ++n)
      row(n, F::Door, E::OuterReader, kKinds[(n - 46) % 4], D::EventDoor, n <= 49 ? 3 : 4);
  }

  // Alarm.
  row(19, F::Alarm, E::Emergency, eFire);
  {
    constexpr TEvents kFire[] = {eFireOK, eFireAlarm, eFireOpen, eFireShort, eFireShortGnd};
    // kFire is indexed from 21: 21 gives eFireOK and 25 gives eFireShortGnd.
    for (uint8_t n = 21; n <= 25; ++n) row(n, F::Alarm, E::FireZone, kFire[n - 21]);
  }
  row(27, F::Alarm, E::Sensor, eDetectedSensor).Input = 3;
  row(28, F::Alarm, E::Sensor, eDetectedSensor).Input = 4;
  row(34, F::Alarm, E::Zone);
  row(35, F::Alarm, E::Arm, eArm, D::EventDoor);
  row(67, F::Alarm, E::ArmDenied, eArmDenied, D::EventDoor);

  // Relay panel (and the outputs of every model).
  row(31, F::RelayPanel, E::Output, eOpenFromPC);
  row(41, F::RelayPanel, E::MaskAccess, eAccessGranted, D::None, 1);
  row(42, F::RelayPanel, E::MaskAccess, eAccessDenied, D::None, 1);
  row(43, F::RelayPanel, E::MaskAccess, eAccessGranted, D::None, 2);
  row(44, F::RelayPanel, E::MaskAccess, eAccessDenied, D::None, 2);

  // Climate.
  for (uint8_t n : {57, 58}) row(n, F::Climate, E::Analog, eAnalogNormal);
  row(66, F::Climate, E::Gas, eGasHi);

  // Vending.
  row(54, F::Vending, E::Balance, eVendingBalanceRequest, D::One, 1);
  row(55, F::Vending, E::Sale, eVendingFinish, D::One, 1);
  row(56, F::Vending, E::VendingLink);

  // Device.
  row(26, F::Device, E::DeviceError);
  row(45, F::Device, E::OneWireError);
  row(65, F::Device, E::IONotify);
  return t;
}

constexpr std::array<TPollEventRow, kZarn200EventCount> kRows = Build();
constexpr TPollEventRow kUnhandled{};

}  // namespace

const TPollEventRow& PollEventRow(uint8_t event) {
  // Numbers at or past the table size get kUnhandled, so callers never index out of range.
  return event < kRows.size() ? kRows[event] : kUnhandled;
}

}  // namespace comm::zarn200

namespace comm {

// ---------------------------------------------------------------------------
// The record's event number, its length and field positions, and the bytes
// of a PIN it carries (masked in the trace of the reply).

std::optional<uint8_t> zarn200::TranslatePollEvent(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan AData) {
  // For MF readers, the first data byte decides the event: 1 gives event 6, 2..10 give event 5,
  // and any other value gives 0. Empty data gives no event.
  if (AModel.Kind == TZarn200Kind::MFReader) {
    if (AData.empty()) return std::nullopt;
    const uint8_t c = AData[0];
    return static_cast<uint8_t>(c == 1 ? 6 : (c >= 2 && c <= 10) ? 5 : 0);
  }
  // The code byte sits at data index 10 on wide-record firmware and at 8 below it. The data must
  // be longer than that index. The translated code has its top bit cleared, so the result is
  // 0..127.
  const size_t at = AFirmware >= kFwWideRecords ? 10 : 8;
  if (AData.size() <= at) return std::nullopt;
  return static_cast<uint8_t>(TranslateEventCode(AModel.Type, AData[at], AFirmware) & 0x7F);
}

int32_t TZarn200::StatusLength(TControllerType AType, int32_t AFirmware) {
  if (AFirmware >= kFwWideRecords) return 14;
  const TZarn200Model& m = Zarn200Model(AType);
  if (m.StatusFixedLength != 0) return m.StatusFixedLength;
  // A worked case: below kFwPinInEventRecord the base is 10, below kFwReplyCRC it is 12, and
  // otherwise 6. The model's StatusExtra is then added.
  const int32_t s = AFirmware < kFwPinInEventRecord ? 10 : AFirmware < kFwReplyCRC ? 12 : 6;
  return s + m.StatusExtra;
}

int32_t TZarn200::EventLength(TControllerType AType, int32_t AFirmware) {
  const int32_t f = AFirmware;
  const TZarn200Model& m = Zarn200Model(AType);
  int32_t base = 0;  // each TEventBase sets it below
  switch (m.EventBase) {
    case TEventBase::RelayPanel:
      // A worked case: at firmware that reaches both thresholds, 20-6-6 = 8. The return line then
      // adds 18+6+EventExtra, giving 32+EventExtra.
      base = 20 - (f >= kFwReplyCRC ? 6 : 0) - (f >= kFwRelayPanelShortEvent ? 6 : 0);
      break;
    case TEventBase::Climate: base = 22 - (f >= kFwReplyCRC ? 6 : 0); break;
    case TEventBase::MFReader: base = 3; break;
    case TEventBase::Status: base = StatusLength(AType, f); break;
  }
  return base + 18 + (f >= kFwReplyCRC ? 6 : 0) + m.EventExtra;
}

size_t TZarn200::EventFieldOffset(size_t APos, int32_t AFirmware) {
  if (AFirmware < kFwWideRecords) return APos;
  // In the wide layout, positions before 27 move by 2 and later ones by 1. For example, the PIN at
  // 28 becomes 29.
  return APos < 27 ? APos + 2 : APos + 1;
}

uint8_t TZarn200::EmergencyInputNumber(TControllerType AType) { return Zarn200Model(AType).EmergencyInput; }

std::vector<TByteRange> TZarn200::EventPinBytes(TControllerType AType, uint8_t AEvent, int32_t AFirmware) {
  const TZarn200Kind kind = Zarn200Model(AType).Kind;
  if (kind == TZarn200Kind::MFReader) {
    // The number read with the card, raised as its PIN.
    if (AEvent == 5) return {{13, 8}};
    if (AEvent == 6) return {{9, 8}};
    return {};
  }
  const bool old = AFirmware < kFwPinInEventRecord;
  const uint8_t e = AEvent;
  // Events 5 and 9 carry a PIN from kFwPinInEventRecord on, except on relay panels. Events 6..12
  // other than 9 carry one from that firmware on, and 46..54 carry one at any firmware.
  const bool carriesPin = ((e == 5 || e == 9) && !old && kind != TZarn200Kind::RelayPanel) ||
                          (e >= 6 && e <= 12 && e != 9 && !old) || (e >= 46 && e <= 54);
  if (!carriesPin) return {};
  return {{EventFieldOffset(28, AFirmware), 2}};
}

}  // namespace comm
