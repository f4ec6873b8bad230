// The Zarn200 model table, read by the models' type names, against the model
// facts written down by hand: which types the driver serves, their kinds, start-up reads, input and output
// counts, schedules, alarm inputs, poll lengths and card records, and the
// firmware numbers at which the protocol changes.
#include <gtest/gtest.h>

#include <vector>

#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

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
  for (int t = kControllerTypeMin; t <= kControllerTypeMax; ++t) EXPECT_EQ(M(t).Type, t) << t;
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
      {-1, K::NotServed},
      {0, K::NotServed},
      {1, K::NotServed},
      {6, K::NotServed},
      {7, K::NotServed},
      {ztZarn1XX, K::NotServed},
      {12, K::NotServed},
      {ztZarn110, K::DoorController},
      {ztZarn120, K::DoorController},
      {ztZarn140, K::DoorController},
      {ztZarn150, K::DoorController},
      {ztZarn160, K::DoorController},
      {ztZarn170, K::DoorController},
      {ztFirePanel, K::FirePanel},
      {ztAlarmPanel, K::AlarmPanel},
      {ztRelayPanel, K::RelayPanel},
      {ztRelayPanel512, K::RelayPanel512},
      {ztTempRh, K::Climate},
      {ztVending, K::Vending},
      {ztMFReader, K::MFReader},
      {ztZarn130, K::DoorController},
      {ztZarn180, K::DoorController},
      {ztZarn115, K::DoorController},
      {ztKelvane, K::Kelvane},
      {ztVapreo, K::Vapreo},
      {ztZarn50, K::DoorController},
  };
  for (const auto& r : rows) EXPECT_EQ(M(r.type).Kind, r.kind) << r.type;
}

TEST(Zarn200ModelTable, StartupChainOfEveryModel) {
  const std::vector<TStartupStep> door{S::ControllerMode, S::OutTSFrom607, S::APB,       S::CardCount,     S::IOTable,
                                       S::ReaderMode,     S::Duress,       S::InputMask, S::TimeSchedules, S::Holidays};
  for (int t : {ztZarn110, ztZarn120, ztZarn140, ztZarn150, ztZarn160, ztZarn170, ztZarn130, ztZarn180, ztZarn115})
    EXPECT_EQ(Chain(t), door) << t;
  EXPECT_EQ(Chain(ztFirePanel), (std::vector<TStartupStep>{S::ControllerMode, S::IOTable}));
  EXPECT_EQ(Chain(ztAlarmPanel), (std::vector<TStartupStep>{S::ControllerMode}));
  for (int t : {ztRelayPanel, ztRelayPanel512})
    EXPECT_EQ(Chain(t), (std::vector<TStartupStep>{S::ReadersAtLeast2, S::ControllerMode, S::Status, S::CardCount}))
        << t;
  EXPECT_EQ(Chain(ztTempRh), (std::vector<TStartupStep>{S::ModeNoDoor, S::CardCount, S::IOTable, S::InputMask}));
  EXPECT_EQ(Chain(ztVending), (std::vector<TStartupStep>{S::ReadersAtLeast1, S::ControllerMode, S::ModeNoDoor,
                                                         S::IOTable, S::ClearEvents}));
  EXPECT_EQ(Chain(ztMFReader), (std::vector<TStartupStep>{S::ModeNoDoor, S::ControllerMode, S::ReadersAtLeast1}));
  for (int t : {ztKelvane, ztVapreo})
    EXPECT_EQ(Chain(t), (std::vector<TStartupStep>{S::ModeNoDoor, S::OutTS, S::IOTypes})) << t;
  EXPECT_EQ(Chain(ztZarn50), (std::vector<TStartupStep>{S::ControllerMode, S::APB, S::CardCount, S::IOTable,
                                                        S::ReaderMode, S::InputMask, S::Duress}));
  for (int t : {-1, 0, 1, 6, 7, 11, 12}) EXPECT_EQ(Chain(t), std::vector<TStartupStep>{}) << t;
}

TEST(Zarn200ModelTable, InputAndOutputCounts) {
  const struct {
    int type, inputs, outputs;
  } rows[] = {
      {ztZarn110, 4, 4}, {ztZarn120, 4, 3}, {ztZarn140, 6, 5},  {ztZarn150, 6, 5},   {ztZarn160, 13, 8},
      {ztZarn170, 6, 6}, {ztVending, 0, 0}, {ztZarn130, 10, 9}, {ztZarn180, 23, 15}, {ztZarn115, 10, 6},
      {ztKelvane, 3, 3}, {ztVapreo, 3, 3},  {ztZarn50, 2, 3},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(M(r.type).Inputs, r.inputs) << r.type;
    EXPECT_EQ(M(r.type).Outputs, r.outputs) << r.type;
  }
  // Relay panels: three inputs; the outputs follow the relay count.
  EXPECT_EQ(M(ztRelayPanel).Inputs, 3);
  EXPECT_EQ(M(ztRelayPanel512).Inputs, 3);
}

TEST(Zarn200ModelTable, TimeScheduleCounts) {
  const struct {
    int type, below720, from720;
  } rows[] = {
      {ztZarn1XX, 7, 7}, {ztZarn110, 7, 14}, {ztZarn120, 7, 7},    {ztZarn140, 7, 7},  {ztZarn150, 7, 7},
      {ztZarn160, 7, 7}, {ztZarn170, 0, 0},  {ztRelayPanel, 0, 0}, {ztMFReader, 0, 0}, {ztZarn130, 3, 3},
      {ztZarn180, 3, 3}, {ztZarn115, 7, 14}, {ztZarn50, 7, 7},     {-1, 0, 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(M(r.type).TSCount, r.below720) << r.type;
    EXPECT_EQ(M(r.type).TSCountFrom720, r.from720) << r.type;
  }
}

TEST(Zarn200ModelTable, AlarmZonesSirenAndEmergencyInputs) {
  // Zarn160: lines on inputs 6-7, zones 8-11, siren 12; Zarn180: lines 10-13,
  // zones 14-21, siren 22; Zarn115: line 6, zone lines 7-8, siren 9.
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(ztZarn160, 1, 0), 6);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(ztZarn180, 4, 0), 13);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(ztZarn115, 1, 0), 6);
  EXPECT_EQ(TZarn200Peer::AlarmLineInputIndexFor(ztZarn110, 1, 42), 42);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(ztZarn160, 0), 12);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(ztZarn180, 0), 22);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(ztZarn115, 0), 9);
  EXPECT_EQ(TZarn200Peer::SirenInputIndexFor(ztZarn170, 7), 7);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztZarn160, 1, 1), 8);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztZarn180, 4, 2), 21);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztZarn115, 1, 2), 8);
  EXPECT_EQ(TZarn200Peer::ZoneLineInputFor(ztAlarmPanel, 3, 1), 3);
  EXPECT_EQ(M(ztZarn160).AlarmZones, 4);
  EXPECT_EQ(M(ztZarn180).AlarmZones, 4);
  EXPECT_EQ(M(ztZarn115).AlarmZones, 1);
  for (int t : {ztZarn110, ztZarn170, ztAlarmPanel, ztZarn130, ztZarn50}) EXPECT_EQ(M(t).AlarmZones, 0) << t;
  // The emergency event's input: 3 for the Zarn110 and Zarn120; 5 for the Zarn140..Zarn170 and
  // Zarn115; 9 for the Zarn130 and Zarn180.
  const int emergency[][2] = {{ztZarn110, 3},    {ztZarn120, 3},  {ztZarn140, 5}, {ztZarn150, 5}, {ztZarn160, 5},
                              {ztZarn170, 5},    {ztZarn115, 5},  {ztZarn130, 9}, {ztZarn180, 9}, {ztZarn50, 0},
                              {ztRelayPanel, 0}, {ztMFReader, 0}, {-1, 0}};
  for (const auto& r : emergency) EXPECT_EQ(TZarn200Peer::EmergencyInputNumber(r[0]), r[1]) << r[0];
}

TEST(Zarn200ModelTable, ModesPacingAndIOTableRows) {
  for (int t = ztZarn110; t <= ztZarn50; ++t) {
    SCOPED_TRACE(t);
    const bool vending = t == ztVending, mf = t == ztMFReader;
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmNoDoor), !vending && !mf);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmMultiDoor), !vending && !mf);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmVendingNormal), vending);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmVendingPriceHolding), vending);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmMFReader), mf);
    EXPECT_EQ(TZarn200Peer::ModeAllowed(t, cmMFMasterController), mf);
    // Idle pacing: the quick one for the vending unit and the MF reader.
    EXPECT_EQ(M(t).IdlePacingMs, (vending || mf) ? zarn200::kQuickIdlePacingMs : zarn200::kIdlePacingMs);
    // The dialog shows translated rows for the Zarn110, Zarn130, Zarn180, Zarn115, Zarn50
    // and some rows of the Zarn170.
    const bool translated = t == ztZarn110 || t == ztZarn130 || t == ztZarn180 || t == ztZarn115 || t == ztZarn50;
    EXPECT_EQ(M(t).IOTableRows, translated       ? TIOTableRows::Translated
                                : t == ztZarn170 ? TIOTableRows::Zarn170
                                                 : TIOTableRows::Plain);
  }
}

// The keys of the configuration text that depend on the model: output masks
// (Zarn110, Zarn130, Zarn180 and Zarn115, each its own set), SOT lines (Zarn180
// four, Zarn115 one), the reader-mode schedule keys of readers 3 and 4 (Zarn130), and the
// relay-panel, temperature-module and gas-level groups.
TEST(Zarn200ModelTable, ConfigurationTextForms) {
  for (int t = kControllerTypeMin; t <= kControllerTypeMax; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(M(t).InputMask != TMaskForm::OneByte,
              t == ztZarn110 || t == ztZarn130 || t == ztZarn180 || t == ztZarn115);
    EXPECT_EQ(M(t).SotLinesWritten, t == ztZarn180 ? 4 : t == ztZarn115 ? 1 : 0);
    EXPECT_EQ(M(t).LongReaderModesFrom715, t == ztZarn130);
    // Only the relay panel carries the open-time group, only the temperature
    // module the analog limits, only the Vapreo the gas levels.
    EXPECT_EQ(M(t).Kind == K::RelayPanel, t == ztRelayPanel);
    EXPECT_EQ(M(t).Kind == K::Climate, t == ztTempRh);
    EXPECT_EQ(M(t).Kind == K::Vapreo, t == ztVapreo);
  }
  // Output masks 1..3 (Zarn110), every output (Zarn130 and Zarn180), 3 and 4 (Zarn115).
  EXPECT_EQ(M(ztZarn110).InputMask, TMaskForm::Zarn110);
  EXPECT_EQ(M(ztZarn130).InputMask, TMaskForm::SevenBitPairs);
  EXPECT_EQ(M(ztZarn180).InputMask, TMaskForm::SevenBitPairs);
  EXPECT_EQ(M(ztZarn115).InputMask, TMaskForm::SevenBitBytes);
}

TEST(Zarn200ModelTable, LargeUpgradeImages) {
  // The 0x7F40 program memory takes the longer image on the vending unit, Zarn130, Zarn180
  // and Zarn115 from firmware 711.
  for (int t = kControllerTypeMin; t <= kControllerTypeMax; ++t)
    EXPECT_EQ(M(t).LargeUpgradeImage, t == ztVending || t == ztZarn130 || t == ztZarn180 || t == ztZarn115) << t;
  EXPECT_EQ(kFwLargeUpgradeImage, 711);
}

TEST(Zarn200ModelTable, PollLengths) {
  // Status length S and event length E by type and firmware.
  const struct {
    int type, fw, status, event;
  } rows[] = {
      {ztZarn110, 715, 6, 30},   {ztZarn110, 599, 10, 28},    {ztZarn110, 650, 12, 30},   {ztZarn180, 715, 10, 30},
      {ztZarn115, 715, 7, 30},   {ztKelvane, 650, 11, 30},    {ztVapreo, 500, 16, 30},    {ztMFReader, 600, 13, 21},
      {ztMFReader, 732, 14, 27}, {ztRelayPanel, 735, 14, 32}, {ztRelayPanel, 708, 6, 38}, {ztRelayPanel, 700, 12, 38},
      {ztTempRh, 708, 6, 40},    {ztTempRh, 700, 12, 40},     {ztZarn115, 732, 14, 37},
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
      {ztZarn160, 16, TCardRecord::Zarn160},       {ztZarn180, 18, TCardRecord::Zarn180},
      {ztRelayPanel, 22, TCardRecord::RelayPanel}, {ztRelayPanel512, 16, TCardRecord::RelayPanel512},
      {ztTempRh, 24, TCardRecord::Sensor},         {ztZarn110, 16, TCardRecord::Door},
      {ztZarn130, 16, TCardRecord::Door},          {ztZarn50, 16, TCardRecord::Door},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(M(r.type).CardRecordLength, r.length) << r.type;
    EXPECT_EQ(M(r.type).CardRecord, r.form) << r.type;
  }
  // A download asks the relay panel for 8 cards a block, every other model for 11.
  EXPECT_EQ(M(ztRelayPanel).CardsPerListBlock, 8);
  for (int t : {ztZarn110, ztZarn160, ztRelayPanel512, ztTempRh, ztZarn180, ztZarn50})
    EXPECT_EQ(M(t).CardsPerListBlock, 11) << t;
  // The card look-up answers the door controllers Zarn110..Zarn170, Zarn130..Zarn115 and the
  // relay panels.
  for (int t = ztZarn110; t <= ztZarn50; ++t) {
    const bool door = (t >= ztZarn110 && t <= ztZarn170) || (t >= ztZarn130 && t <= ztZarn115);
    const TCardLookup want = door                   ? TCardLookup::Door
                             : t == ztRelayPanel    ? TCardLookup::RelayPanel
                             : t == ztRelayPanel512 ? TCardLookup::RelayPanel512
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
      {ztZarn1XX, 11, "Zarn1XX"},
      {ztZarn110, 13, "Zarn110"},
      {ztZarn120, 14, "Zarn120"},
      {ztZarn140, 15, "Zarn140"},
      {ztZarn150, 16, "Zarn150"},
      {ztZarn160, 17, "Zarn160"},
      {ztZarn170, 18, "Zarn170"},
      {ztFirePanel, 19, "Fire Panel"},
      {ztAlarmPanel, 20, "Alarm Panel"},
      {ztRelayPanel, 21, "Relay Panel"},
      {ztRelayPanel512, 22, "Relay Panel 512"},
      {ztTempRh, 23, "Temperature & Rh"},
      {ztVending, 24, "Vending"},
      {ztMFReader, 25, "MF Reader"},
      {ztZarn130, 26, "Zarn130"},
      {ztZarn180, 27, "Zarn180"},
      {ztZarn115, 28, "Zarn115"},
      {ztKelvane, 29, "Kelvane"},
      {ztVapreo, 30, "Vapreo"},
      {ztZarn50, 31, "Zarn50"},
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
  for (int t = kControllerTypeMin; t <= kControllerTypeMax; ++t) EXPECT_EQ(Zarn200ModelFor(t).Type, t) << t;
  for (int n : {-129, -2, 32, 127, 128, 256 + 27, 256 + 13, -256 + 26, 1 << 20}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Zarn200ModelFor(n).Type, -1);
    EXPECT_EQ(Zarn200ModelFor(n).Tool.IOTableOutputs, 4);
    EXPECT_FALSE(Zarn200ModelFor(n).Tool.CardsReadBack);
    EXPECT_FALSE(Zarn200ModelFor(n).Tool.SetupDialog);
  }
}

// The family's setup dialog edits the family code and every code above it;
// the rows of other drivers' codes do not offer it.
TEST(Zarn200ModelTable, SetupDialogFromTheFamilyCodeUp) {
  for (int t = kControllerTypeMin; t <= kControllerTypeMax; ++t) EXPECT_EQ(M(t).Tool.SetupDialog, t >= ztZarn1XX) << t;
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
