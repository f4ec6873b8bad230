// The Zarn200 model table against the model facts written down by hand: which
// types the driver serves, their kinds, start-up reads, input and output
// counts, schedules, alarm inputs, poll lengths and card records, and the
// firmware numbers at which the protocol changes.
#include <gtest/gtest.h>

#include <vector>

#include "Zarn200.h"
#include "Zarn200Peer.h"
#include "Zarn200Models.h"

using namespace comm;

namespace {

using K = TZarn200Kind;
using S = TStartupStep;

std::vector<TStartupStep> Chain(int type) {
  std::vector<TStartupStep> steps;
  for (TStartupStep s : Zarn200Model(static_cast<TControllerType>(type)).Startup) {
    if (s == S::End) break;
    steps.push_back(s);
  }
  return steps;
}

const TZarn200Model& M(int type) { return Zarn200Model(static_cast<TControllerType>(type)); }

}  // namespace

TEST(Zarn200ModelTable, RowsAreIndexedByTypeAndUnknownCodesReadAsTypeMinusOne) {
  for (int t = -1; t <= 31; ++t) EXPECT_EQ(M(t).Type, t) << t;
  for (int t : {-128, -2, 32, 33, 127}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(M(t).Type, -1);
    EXPECT_EQ(M(t).Kind, K::NotServed);
    EXPECT_EQ(Chain(t), std::vector<TStartupStep>{});
  }
}

TEST(Zarn200ModelTable, KindOfEveryType) {
  // The driver serves the types it learns from the version reply: 13 to 31.
  const struct {
    int type;
    TZarn200Kind kind;
  } rows[] = {
      {-1, K::NotServed},     {0, K::NotServed},       {1, K::NotServed},       {6, K::NotServed},
      {7, K::NotServed},      {11, K::NotServed},      {12, K::NotServed},      {13, K::DoorController},
      {14, K::DoorController}, {15, K::DoorController}, {16, K::DoorController}, {17, K::DoorController},
      {18, K::DoorController}, {19, K::FirePanel},      {20, K::AlarmPanel},     {21, K::RelayPanel},
      {22, K::RelayPanel512}, {23, K::Climate},        {24, K::Vending},        {25, K::MFReader},
      {26, K::DoorController}, {27, K::DoorController}, {28, K::DoorController}, {29, K::Kelvane},
      {30, K::Vapreo},        {31, K::DoorController},
  };
  for (const auto& r : rows) EXPECT_EQ(M(r.type).Kind, r.kind) << r.type;
}

TEST(Zarn200ModelTable, StartupChainOfEveryModel) {
  const std::vector<TStartupStep> door{S::ControllerMode, S::OutTSFrom607, S::APB,      S::CardCount,
                                       S::IOTable,        S::ReaderMode,   S::Duress,   S::InputMask,
                                       S::TimeSchedules,  S::Holidays};
  for (int t : {13, 14, 15, 16, 17, 18, 26, 27, 28}) EXPECT_EQ(Chain(t), door) << t;
  EXPECT_EQ(Chain(19), (std::vector<TStartupStep>{S::ControllerMode, S::IOTable}));
  EXPECT_EQ(Chain(20), (std::vector<TStartupStep>{S::ControllerMode}));
  for (int t : {21, 22})
    EXPECT_EQ(Chain(t), (std::vector<TStartupStep>{S::ReadersAtLeast2, S::ControllerMode, S::Status, S::CardCount}))
        << t;
  EXPECT_EQ(Chain(23), (std::vector<TStartupStep>{S::ModeNoDoor, S::CardCount, S::IOTable, S::InputMask}));
  EXPECT_EQ(Chain(24), (std::vector<TStartupStep>{S::ReadersAtLeast1, S::ControllerMode, S::ModeNoDoor, S::IOTable,
                                                  S::ClearEvents}));
  EXPECT_EQ(Chain(25), (std::vector<TStartupStep>{S::ModeNoDoor, S::ControllerMode, S::ReadersAtLeast1}));
  for (int t : {29, 30}) EXPECT_EQ(Chain(t), (std::vector<TStartupStep>{S::ModeNoDoor, S::OutTS, S::IOTypes})) << t;
  EXPECT_EQ(Chain(31), (std::vector<TStartupStep>{S::ControllerMode, S::APB, S::CardCount, S::IOTable, S::ReaderMode,
                                                  S::InputMask, S::Duress}));
  for (int t : {-1, 0, 1, 6, 7, 11, 12}) EXPECT_EQ(Chain(t), std::vector<TStartupStep>{}) << t;
}

TEST(Zarn200ModelTable, InputAndOutputCounts) {
  const struct {
    int type, inputs, outputs;
  } rows[] = {
      {13, 4, 4},  {14, 4, 3}, {15, 6, 5}, {16, 6, 5}, {17, 13, 8}, {18, 6, 6}, {24, 0, 0},
      {26, 10, 9}, {27, 23, 15}, {28, 10, 6}, {29, 3, 3}, {30, 3, 3}, {31, 2, 3},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(M(r.type).Inputs, r.inputs) << r.type;
    EXPECT_EQ(M(r.type).Outputs, r.outputs) << r.type;
  }
  // Relay panels: three inputs; the outputs follow the relay count.
  EXPECT_EQ(M(21).Inputs, 3);
  EXPECT_EQ(M(22).Inputs, 3);
}

TEST(Zarn200ModelTable, TimeScheduleCounts) {
  const struct {
    int type, below720, from720;
  } rows[] = {
      {11, 7, 7}, {13, 7, 14}, {14, 7, 7}, {15, 7, 7}, {16, 7, 7}, {17, 7, 7}, {18, 0, 0},
      {21, 0, 0}, {25, 0, 0},  {26, 3, 3}, {27, 3, 3}, {28, 7, 14}, {31, 7, 7}, {-1, 0, 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(M(r.type).TSCount, r.below720) << r.type;
    EXPECT_EQ(M(r.type).TSCountFrom720, r.from720) << r.type;
  }
}

TEST(Zarn200ModelTable, AlarmZonesSirenAndEmergencyInputs) {
  // Zarn160: lines on inputs 6-7, zones 8-11, siren 12; Zarn180: lines 10-13,
  // zones 14-21, siren 22; Zarn115: line 6, zone lines 7-8, siren 9.
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(17, 1, 0), 6);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(27, 4, 0), 13);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(28, 1, 0), 6);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(13, 1, 42), 42);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(17, 0), 12);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(27, 0), 22);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(28, 0), 9);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(18, 7), 7);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(17, 1, 1), 8);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(27, 4, 2), 21);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(28, 1, 2), 8);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(20, 3, 1), 3);
  EXPECT_EQ(M(17).AlarmZones, 4);
  EXPECT_EQ(M(27).AlarmZones, 4);
  EXPECT_EQ(M(28).AlarmZones, 1);
  for (int t : {13, 18, 20, 26, 31}) EXPECT_EQ(M(t).AlarmZones, 0) << t;
  // The emergency event's input: 3 for types 13, 14; 5 for 15..18 and 28; 9 for 26, 27.
  const int emergency[][2] = {{13, 3}, {14, 3}, {15, 5}, {16, 5}, {17, 5}, {18, 5}, {28, 5},
                              {26, 9}, {27, 9}, {31, 0}, {21, 0}, {25, 0}, {-1, 0}};
  for (const auto& r : emergency) EXPECT_EQ(TZarn200Peer::EmergencyInputNumber(r[0]), r[1]) << r[0];
}

TEST(Zarn200ModelTable, ModesPacingAndIOTableRows) {
  for (int t = 13; t <= 31; ++t) {
    SCOPED_TRACE(t);
    const bool vending = t == 24, mf = t == 25;
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmNoDoor), !vending && !mf);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmMultiDoor), !vending && !mf);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmVendingNormal), vending);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmVendingPriceHolding), vending);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmMFReader), mf);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmMFMasterController), mf);
    // Idle pacing: the quick one for the vending unit and the MF reader.
    EXPECT_EQ(M(t).IdlePacingMs, (vending || mf) ? zarn200::kQuickIdlePacingMs : zarn200::kIdlePacingMs);
    // The dialog shows translated rows for 13, 26, 27, 28, 31 and some rows of 18.
    const bool translated = t == 13 || t == 26 || t == 27 || t == 28 || t == 31;
    EXPECT_EQ(M(t).IOTableRows, translated ? TIOTableRows::Translated
                                           : t == 18 ? TIOTableRows::Zarn170 : TIOTableRows::Plain);
  }
}

// The keys of the configuration text that depend on the model: output masks
// (types 13, 26, 27 and 28, each its own set), SOT lines (type 27 four, type
// 28 one), the reader-mode schedule keys of readers 3 and 4 (type 26), and the
// relay-panel, temperature-module and gas-level groups.
TEST(Zarn200ModelTable, ConfigurationTextForms) {
  for (int t = -1; t <= 31; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(M(t).InputMask != TMaskForm::OneByte, t == 13 || t == 26 || t == 27 || t == 28);
    EXPECT_EQ(M(t).SotLinesWritten, t == 27 ? 4 : t == 28 ? 1 : 0);
    EXPECT_EQ(M(t).LongReaderModesFrom715, t == 26);
    // Only the relay panel carries the open-time group, only the temperature
    // module the analog limits, only the Vapreo the gas levels.
    EXPECT_EQ(M(t).Kind == K::RelayPanel, t == 21);
    EXPECT_EQ(M(t).Kind == K::Climate, t == 23);
    EXPECT_EQ(M(t).Kind == K::Vapreo, t == 30);
  }
  // Output masks 1..3 (type 13), every output (types 26 and 27), 3 and 4 (type 28).
  EXPECT_EQ(M(13).InputMask, TMaskForm::Zarn110);
  EXPECT_EQ(M(26).InputMask, TMaskForm::SevenBitPairs);
  EXPECT_EQ(M(27).InputMask, TMaskForm::SevenBitPairs);
  EXPECT_EQ(M(28).InputMask, TMaskForm::SevenBitBytes);
}

TEST(Zarn200ModelTable, LargeUpgradeImages) {
  // The 0x7F40 program memory takes the longer image on types 24, 26, 27 and 28 from firmware 711.
  for (int t = -1; t <= 31; ++t) EXPECT_EQ(M(t).LargeUpgradeImage, t == 24 || t == 26 || t == 27 || t == 28) << t;
  EXPECT_EQ(kFwLargeUpgradeImage, 711);
}

TEST(Zarn200ModelTable, PollLengths) {
  // Status length S and event length E by type and firmware.
  const struct {
    int type, fw, status, event;
  } rows[] = {
      {13, 715, 6, 30},  {13, 599, 10, 28}, {13, 650, 12, 30}, {27, 715, 10, 30}, {28, 715, 7, 30},
      {29, 650, 11, 30}, {30, 500, 16, 30}, {25, 600, 13, 21}, {25, 732, 14, 27}, {21, 735, 14, 32},
      {21, 708, 6, 38},  {21, 700, 12, 38}, {23, 708, 6, 40},  {23, 700, 12, 40}, {28, 732, 14, 37},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << r.type << " firmware " << r.fw);
    EXPECT_EQ(TZarn200Peer::StatusLength(static_cast<TControllerType>(r.type), r.fw), r.status);
    EXPECT_EQ(TZarn200Peer::EventLength(static_cast<TControllerType>(r.type), r.fw), r.event);
  }
}

TEST(Zarn200ModelTable, CardRecordsAndListBlocks) {
  const struct {
    int type;
    int length;
    TCardRecord form;
  } rows[] = {
      {17, 16, TCardRecord::Zarn160},    {27, 18, TCardRecord::Zarn180}, {21, 22, TCardRecord::RelayPanel},
      {22, 16, TCardRecord::RelayPanel512}, {23, 24, TCardRecord::Sensor}, {13, 16, TCardRecord::Door},
      {26, 16, TCardRecord::Door},       {31, 16, TCardRecord::Door},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(M(r.type).CardRecordLength, r.length) << r.type;
    EXPECT_EQ(M(r.type).CardRecord, r.form) << r.type;
  }
  // A download asks the relay panel for 8 cards a block, every other model for 11.
  EXPECT_EQ(M(21).CardsPerListBlock, 8);
  for (int t : {13, 17, 22, 23, 27, 31}) EXPECT_EQ(M(t).CardsPerListBlock, 11) << t;
  // The card look-up answers door controllers 13..18, 26..28 and the relay panels.
  for (int t = 13; t <= 31; ++t) {
    const bool door = (t >= 13 && t <= 18) || (t >= 26 && t <= 28);
    const TCardLookup want = door ? TCardLookup::Door
                             : t == 21 ? TCardLookup::RelayPanel
                             : t == 22 ? TCardLookup::RelayPanel512
                                       : TCardLookup::None;
    EXPECT_EQ(M(t).CardLookup, want) << t;
  }
}

TEST(Zarn200ModelTable, FirmwareNumbers) {
  EXPECT_EQ(kFwPinInEventRecord, 600);
  EXPECT_EQ(kFwCardLookupApbFlag, 600);
  EXPECT_EQ(kFwCardLookupTwoApbFlags, 606);
  EXPECT_EQ(kFwCardLookupLastWithFlags, 999);
  EXPECT_EQ(kFwMasterCardMode, 602);
  EXPECT_EQ(kFwOutputSchedules, 607);
  EXPECT_EQ(kFwDirectCardWrite, 700);
  EXPECT_EQ(kFwRelayTimeFactor, 700);
  EXPECT_EQ(kFwReaddressByInit, 701);
  EXPECT_EQ(kFwReaddressRepeat, 702);
  EXPECT_EQ(kFwTimeInRelayFrame, 704);
  EXPECT_EQ(kFwCardCountFourDigits, 704);
  EXPECT_EQ(kFwEvent64Flag, 705);
  EXPECT_EQ(kFwReplyCRC, 708);
  EXPECT_EQ(kFwCardCountFiveDigits, 710);
  EXPECT_EQ(kFwCardTSPerReader, 711);
  EXPECT_EQ(kFwDoorEventReader, 711);
  EXPECT_EQ(kFwZarn180RelayNumbers, 712);
  EXPECT_EQ(kFwZarn110NewEventCodes, 713);
  EXPECT_EQ(kFwZarn115SotLine, 713);
  EXPECT_EQ(kFwArmDeniedFlag, 713);
  EXPECT_EQ(kFwSotLines, 714);
  EXPECT_EQ(kFwZarn130LongReaderModes, 715);
  EXPECT_EQ(kFwFourteenSchedules, 720);
  EXPECT_EQ(kFwWideRecords, 732);
  EXPECT_EQ(kFwVoltageScale, 734);
  EXPECT_EQ(kFwRelayPanelShortEvent, 735);
  EXPECT_EQ(kFwRelayPanelNewEventCodes, 736);
  EXPECT_EQ(kFwModeWriteFlags, 737);
}

// The named type codes are the codes of the models of the same names.
TEST(Zarn200ModelTable, TypeCodesNameTheirModels) {
  const struct {
    TZarn200Type code;
    int number;
    const char* name;
  } codes[] = {
      {ztZarn1XX, 11, "Zarn1XX"},         {ztZarn110, 13, "Zarn110"},     {ztZarn120, 14, "Zarn120"},
      {ztZarn140, 15, "Zarn140"},         {ztZarn150, 16, "Zarn150"},     {ztZarn160, 17, "Zarn160"},
      {ztZarn170, 18, "Zarn170"},         {ztFirePanel, 19, "Fire Panel"}, {ztAlarmPanel, 20, "Alarm Panel"},
      {ztRelayPanel, 21, "Relay Panel"},  {ztRelayPanel512, 22, "Relay Panel 512"},
      {ztTempRh, 23, "Temperature & Rh"}, {ztVending, 24, "Vending"},     {ztMFReader, 25, "MF Reader"},
      {ztZarn130, 26, "Zarn130"},         {ztZarn180, 27, "Zarn180"},     {ztZarn115, 28, "Zarn115"},
      {ztKelvane, 29, "Kelvane"},         {ztVapreo, 30, "Vapreo"},       {ztZarn50, 31, "Zarn50"},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(static_cast<int>(c.code), c.number) << c.name;
    EXPECT_EQ(ControllerTypeName(c.code), c.name) << c.number;
    EXPECT_EQ(M(c.code).Type, c.number) << c.name;
  }
}

// A type read as a number (from a configuration text or the database) finds
// its row only inside -1..31; any other number reads the row of -1, never the
// row of its low byte.
TEST(Zarn200ModelTable, CodesReadAsNumbers) {
  for (int t = -1; t <= 31; ++t) EXPECT_EQ(Zarn200ModelFor(t).Type, t) << t;
  for (int n : {-129, -2, 32, 127, 128, 256 + 27, 256 + 13, -256 + 26, 1 << 20}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Zarn200ModelFor(n).Type, -1);
    EXPECT_EQ(Zarn200ModelFor(n).Tool.IOTableOutputs, 4);
    EXPECT_FALSE(Zarn200ModelFor(n).Tool.CardsReadBack);
  }
}

// The firmware numbers of the service tool's own rules.
TEST(Zarn200ModelTable, ToolFirmwareNumbers) {
  EXPECT_EQ(kFwCardOrPin, 606);
  EXPECT_EQ(kFwZarn110APB, 708);
  EXPECT_EQ(kFwExternalCardDatabase, 735);
  for (int32_t fw : {-1, 0, 601, 1000}) {
    EXPECT_TRUE(ShownFrom(kFwAlways, fw)) << fw;
    EXPECT_FALSE(ShownFrom(kFwNever, fw)) << fw;
  }
  EXPECT_FALSE(ShownFrom(kFwNever, kFwNever));
  EXPECT_FALSE(ShownFrom(kFwSotLines, 713));
  EXPECT_TRUE(ShownFrom(kFwSotLines, 714));
}
