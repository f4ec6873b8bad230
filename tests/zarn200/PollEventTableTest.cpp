// The table of poll events: which numbers have a row, and what the rows say
// (the family that reads the record, its form, the kind it raises, the door
// rule and the reader it names).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Zarn200Events.h"
#include "Zarn200PollEvents.h"

using namespace comm;
using namespace comm::zarn200;

namespace {

using F = TEventFamily;
using E = TEventForm;
using D = TDoorRule;

// Numbers the controller may send that raise nothing but the unhandled-event
// error, including numbers past the table.
TEST(Zarn200PollEventTable, NumbersWithoutARowAreUnhandled) {
  const std::set<int> unhandled{0, 20, 29, 39, 40, 59, 60, 61, 62, 63, 64};
  for (int n = 0; n <= 255; ++n) {
    const TPollEventRow& row = PollEventRow(static_cast<uint8_t>(n));
    const bool expected = unhandled.count(n) > 0 || n >= kZarn200EventCount;
    EXPECT_EQ(row.Family == F::Unhandled, expected) << n;
    EXPECT_EQ(row.Form == E::None, expected) << n;
  }
}

TEST(Zarn200PollEventTable, RowsNameTheirFamilyKindDoorAndReader) {
  struct Case {
    int Event;
    F Family;
    E Form;
    TEvents Kind;
    D Door;
    uint8_t Reader;
  };
  const std::vector<Case> cases{
      {1, F::Door, E::Duress, eDuress, D::One, 1},
      {4, F::Door, E::Duress, eDuress, D::EventDoor, 2},
      {32, F::Door, E::Duress, eDuress, D::EventDoor, 3},
      {38, F::Door, E::Duress, eDuress, D::EventDoor, 4},
      {5, F::Door, E::Granted, eAccessGranted, D::One, 1},
      {9, F::Door, E::Granted, eAccessGranted, D::EventDoor, 2},
      {6, F::Door, E::Denied, eAccessDenied, D::ReaderDoorWhenOld, 1},
      {7, F::Door, E::Denied, eInvalidTimeschedule, D::ReaderDoorWhenOld, 1},
      {8, F::Door, E::Denied, eAntipassbackIn, D::ReaderDoorWhenNew, 1},
      {12, F::Door, E::Denied, eAntipassbackOut, D::ReaderDoor, 2},
      {13, F::Door, E::Overtime, eOvertimeDoorOpen, D::One, 0},
      {14, F::Door, E::Overtime, eOvertimeDoorOpen, D::Two, 0},
      {37, F::Door, E::ExitButton, eExitButton, D::ReaderDoor, 0},
      {17, F::Door, E::Forced, eForcedDoorOpened, D::ReaderDoor, 0},
      {30, F::Door, E::PowerOn, eElectricStoppage, D::One, 0},
      {46, F::Door, E::OuterReader, eAccessGranted, D::EventDoor, 3},
      {49, F::Door, E::OuterReader, eAntipassbackIn, D::EventDoor, 3},
      {51, F::Door, E::OuterReader, eAccessDenied, D::EventDoor, 4},
      {19, F::Alarm, E::Emergency, eFire, D::None, 0},
      {21, F::Alarm, E::FireZone, eFireOK, D::None, 0},
      {25, F::Alarm, E::FireZone, eFireShortGnd, D::None, 0},
      {28, F::Alarm, E::Sensor, eDetectedSensor, D::None, 0},
      {34, F::Alarm, E::Zone, eNone, D::None, 0},
      {35, F::Alarm, E::Arm, eArm, D::EventDoor, 0},
      {67, F::Alarm, E::ArmDenied, eArmDenied, D::EventDoor, 0},
      {31, F::RelayPanel, E::Output, eOpenFromPC, D::None, 0},
      {42, F::RelayPanel, E::MaskAccess, eAccessDenied, D::None, 1},
      {43, F::RelayPanel, E::MaskAccess, eAccessGranted, D::None, 2},
      {57, F::Climate, E::Analog, eAnalogNormal, D::None, 0},
      {66, F::Climate, E::Gas, eGasHi, D::None, 0},
      {54, F::Vending, E::Balance, eVendingBalanceRequest, D::One, 1},
      {55, F::Vending, E::Sale, eVendingFinish, D::One, 1},
      {56, F::Vending, E::VendingLink, eNone, D::None, 0},
      {26, F::Device, E::DeviceError, eNone, D::None, 0},
      {45, F::Device, E::OneWireError, eNone, D::None, 0},
      {65, F::Device, E::IONotify, eNone, D::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Event);
    const TPollEventRow& row = PollEventRow(static_cast<uint8_t>(c.Event));
    EXPECT_EQ(row.Family, c.Family);
    EXPECT_EQ(row.Form, c.Form);
    EXPECT_EQ(row.Kind, c.Kind);
    EXPECT_EQ(row.Door, c.Door);
    EXPECT_EQ(row.Reader, c.Reader);
  }
}

// The rows a relay panel or an MF reader reads its own way, the rows whose
// record names its reader from firmware 711, and the inputs rows name.
TEST(Zarn200PollEventTable, ModelFormsAndNamedInputs) {
  for (int n = 0; n < kZarn200EventCount; ++n) {
    SCOPED_TRACE(n);
    const TPollEventRow& row = PollEventRow(static_cast<uint8_t>(n));
    EXPECT_EQ(row.RelayPanelForm, n == 5 || n == 6 || n == 9 || n == 10);
    EXPECT_EQ(row.MFReaderForm, n == 5 || n == 6);
    EXPECT_EQ(row.ReaderFrom711, n == 13 || n == 17);
    const int input = n == 17 ? 2 : n == 18 ? 4 : n == 27 ? 3 : n == 28 ? 4 : 0;
    EXPECT_EQ(row.Input, input);
  }
}

}  // namespace
