/*
 * Builds, at compile time, the table of Zarn200 model rows that Zarn200Model() and
 * Zarn200ModelFor() index. Each model is one block written with designated initialisers, so any
 * column it leaves out keeps the default of TZarn200Model. Door-controller blocks pass through
 * InSeries, which stamps the columns they share from kDoorSeries. OneBlockPerFamilyCode checks at
 * compile time that every block sits at a distinct family code. Table() then gives every type code
 * a default row and copies each block over its own row, and the result initialises kZarn200Models
 * as a constant.
 */
#include "Zarn200Models.h"

namespace comm {

namespace {

using K = TZarn200Kind;
using S = TStartupStep;
using M = TSetupModes;

// ---------------------------------------------------------------------------
// The door-controller series: Zarn110..Zarn170, Zarn130, Zarn180 and Zarn115
// read the same start-up chain, and write and look up cards the same way. A
// block of the series leaves these columns to the series row.

struct TSeriesRow {
  // The Kind every block of the series gets: TZarn200Kind::DoorController for kDoorSeries.
  TZarn200Kind Kind;
  // Slots after the listed steps are value-initialised to End, the first enumerator. kDoorSeries
  // lists 10 of the kMaxStartupSteps (12) steps, so its last two slots read End.
  std::array<TStartupStep, kMaxStartupSteps> Startup;
  // How the series writes cards; Zarn50, which is not in the series, names the same
  // TCardWrite::Door itself.
  TCardWrite CardWrite;
  // How the series looks up cards; Zarn50 leaves this column at its default TCardLookup::None,
  // unlike the series.
  TCardLookup CardLookup;
};

// The start-up chain of the series, in the order it runs. OutTSFrom607 reads output schedules only
// from kFwOutputSchedules. Zarn50 uses a shorter chain of its own, with InputMask before Duress
// and no schedule or holiday reads.
constexpr TSeriesRow kDoorSeries{
    .Kind = K::DoorController,
    .Startup = {S::ControllerMode, S::OutTSFrom607, S::APB, S::CardCount, S::IOTable, S::ReaderMode, S::Duress,
                S::InputMask, S::TimeSchedules, S::Holidays},
    .CardWrite = TCardWrite::Door,
    .CardLookup = TCardLookup::Door,
};

// Takes the block by value and returns the filled copy, so it can be called inside the constexpr
// initialiser of kBlocks. The blocks passed here name none of the four series columns.
constexpr TZarn200Model InSeries(const TSeriesRow& ASeries, TZarn200Model AModel) {
  // These four assignments replace whatever the block held in the same columns, so a series model
  // cannot keep a Kind, start-up chain, card write or card look-up of its own through this call.
  AModel.Kind = ASeries.Kind;
  AModel.Startup = ASeries.Startup;
  AModel.CardWrite = ASeries.CardWrite;
  AModel.CardLookup = ASeries.CardLookup;
  // The copy returned here is what kBlocks stores. For ztZarn110 it holds Kind DoorController, the
  // ten-step chain, and Door card write and look-up, next to its own columns.
  return AModel;
}

// ---------------------------------------------------------------------------
// One block per model, keyed by its TZarn200Type name. A column a block does
// not name keeps the default of TZarn200Model; a type code without a block is
// not served by the driver.

constexpr TZarn200Model kBlocks[] = {
    {
        // The family code the database stores; the driver never learns it as
        // a model, but it keeps the seven schedules of the family.
        .Type = ztZarn1XX,
        .TSCount = 7,
        .TSCountFrom720 = 7,
        .Tool = {.Modes = M::TwoDoors},
    },
    InSeries(kDoorSeries,
             {
                 .Type = ztZarn110,
                 .MappingGroup = zarn200::mgTwoReader,
                 .Inputs = 4,
                 .Outputs = 4,
                 .IOLayout = TIOLayout::Zarn110,
                 .EmergencyInput = 3,
                 .TSCount = 7,
                 .TSCountFrom720 = 14,
                 .Event64Flag = true,
                 .InputMask = TMaskForm::Zarn110,
                 .CardTSBefore711 = TCardTS::Nibbles,
                 .CardTSFrom711 = TCardTS::Nibbles,
                 .StatusIO = TStatusIO::Zarn110,
                 .StatusOutputs = 2,
                 .Voltage = TVoltage::ScaledFrom734,
                 .EventCodes = TEventCodes::Zarn110,
                 .IOTableRows = TIOTableRows::Translated,
                 .ReaderNamesDoor = true,
                 .Tool = {.Modes = M::TwoDoors,
                          .ReaderSchedules = TReaderSchedules::TwoReaders,
                          .ReaderSchedulesFrom = kFwWideRecords,
                          .APBFrom = kFwZarn110APB,
                          .Event64From = kFwExternalCardDatabase,
                          .OutputMaskFirst = 1,
                          .OutputMaskLast = 3,
                          .OutputScheduleBoxes = 0b0011,
                          .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 .Type = ztZarn120,
                 .MappingGroup = zarn200::mgTwoReader,
                 .Inputs = 4,
                 .Outputs = 3,
                 .IOLayout = TIOLayout::Zarn120,
                 .EmergencyInput = 3,
                 .TSCount = 7,
                 .TSCountFrom720 = 7,
                 .StatusIO = TStatusIO::Zarn110,
                 .StatusOutputs = 2,
                 .Voltage = TVoltage::Scaled,
                 .Tool = {.Modes = M::TwoDoors, .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 .Type = ztZarn140,
                 .MappingGroup = zarn200::mgTwoReader,
                 .Inputs = 6,
                 .Outputs = 5,
                 .IOLayout = TIOLayout::Zarn140,
                 .EmergencyInput = 5,
                 .TSCount = 7,
                 .TSCountFrom720 = 7,
                 .StatusIO = TStatusIO::FourInputs,
                 .StatusOutputs = 4,
                 .Voltage = TVoltage::Scaled,
                 .Tool = {.Modes = M::TwoDoors, .OutputScheduleBoxes = 0b1100, .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 .Type = ztZarn150,
                 .MappingGroup = zarn200::mgTwoReader,
                 .Inputs = 6,
                 .Outputs = 5,
                 .IOLayout = TIOLayout::Zarn150,
                 .EmergencyInput = 5,
                 .TSCount = 7,
                 .TSCountFrom720 = 7,
                 .StatusIO = TStatusIO::FourInputs,
                 .StatusOutputs = 4,
                 .Tool = {.Modes = M::TwoDoors, .MasterCard = false, .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 // Four alarm zones.
                 .Type = ztZarn160,
                 .MappingGroup = zarn200::mgTwoReader,
                 .Inputs = 13,
                 .Outputs = 8,
                 .IOLayout = TIOLayout::Zarn160,
                 .AlarmZones = 4,
                 .Zones = TZoneForm::Zarn160,
                 .AlarmLineInputBase = 5,
                 .ZoneLineBase = 5,
                 .ZoneLineStride = 2,
                 .SirenInput = 12,
                 .EmergencyInput = 5,
                 .TSCount = 7,
                 .TSCountFrom720 = 7,
                 .CardZoneRights = true,
                 .CardRecord = TCardRecord::Zarn160,
                 .StatusIO = TStatusIO::FourInputs,
                 .StatusOutputs = 5,
                 .Voltage = TVoltage::Zarn160,
                 .Tool = {.Modes = M::TwoDoors, .IOTableOutputs = 8, .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 // Four readers.
                 .Type = ztZarn170,
                 .MappingGroup = zarn200::mgFourReader,
                 .Inputs = 6,
                 .Outputs = 6,
                 .IOLayout = TIOLayout::Zarn170,
                 .EmergencyInput = 5,
                 .ModeForm = TModeForm::Zarn170,
                 .ReaderModeRead = TReaderModeRead::Nibbles,
                 .ReaderModeWrite = TReaderModeWrite::Nibbles,
                 .Duress = TDuressForm::Zarn170,
                 .CardTSBefore711 = TCardTS::Zero,
                 .StatusIO = TStatusIO::FourInputs,
                 .StatusOutputs = 5,
                 .Voltage = TVoltage::Scaled,
                 .EventCodes = TEventCodes::Zarn170,
                 .IOTableRows = TIOTableRows::Zarn170,
                 .Tool = {.Modes = M::FourDoors, .Readers = 4, .MasterCard = false, .CardsReadBack = true},
             }),
    {
        .Type = ztFirePanel,
        .Kind = K::FirePanel,
        .Startup = {S::ControllerMode, S::IOTable},
        .Voltage = TVoltage::Scaled,
    },
    {
        .Type = ztAlarmPanel,
        .Kind = K::AlarmPanel,
        .Startup = {S::ControllerMode},
        .Voltage = TVoltage::AlarmPanel,
    },
    {
        // Relay masks.
        .Type = ztRelayPanel,
        .Kind = K::RelayPanel,
        .MappingGroup = zarn200::mgRelayPanel,
        .Inputs = 3,
        .IOLayout = TIOLayout::RelayPanel,
        .Startup = {S::ReadersAtLeast2, S::ControllerMode, S::Status, S::CardCount},
        .ModeForm = TModeForm::RelayPanel,
        .CardWrite = TCardWrite::RelayPanel,
        .CardRecord = TCardRecord::RelayPanel,
        .CardRecordLength = 22,
        .CardsPerListBlock = 8,
        .CardLookup = TCardLookup::RelayPanel,
        .EventBase = TEventBase::RelayPanel,
        .StatusIO = TStatusIO::RelayPanel,
        .EventCodes = TEventCodes::RelayPanel,
        .Tool = {.Modes = M::Elevator,
                 .Readers = 0,
                 .MasterCard = false,
                 .APBFrom = kFwNever,
                 .Schedules = false,
                 .IOButton = TSetupIOButton::Hidden,
                 .DefaultIOTable = false,
                 .InputMasks = false,
                 .OutputSchedules = false,
                 .RelayOpenTime = true,
                 .CardsReadBack = true},
    },
    {
        .Type = ztRelayPanel512,
        .Kind = K::RelayPanel512,
        .Inputs = 3,
        .IOLayout = TIOLayout::RelayPanel,
        .Startup = {S::ReadersAtLeast2, S::ControllerMode, S::Status, S::CardCount},
        .CardRecord = TCardRecord::RelayPanel512,
        .CardLookup = TCardLookup::RelayPanel512,
        .StatusIO = TStatusIO::RelayPanel,
        .Tool = {.Modes = M::Elevator,
                 .Readers = 0,
                 .MasterCard = false,
                 .APBFrom = kFwNever,
                 .Schedules = false,
                 .IOButton = TSetupIOButton::Hidden,
                 .DefaultIOTable = false,
                 .InputMasks = false,
                 .OutputSchedules = false,
                 .RelayOpenTime = true},
    },
    {
        // Its cards are its sensors.
        .Type = ztTempRh,
        .Kind = K::Climate,
        .Startup = {S::ModeNoDoor, S::CardCount, S::IOTable, S::InputMask},
        .CardRecord = TCardRecord::Sensor,
        .CardRecordLength = 24,
        .EventBase = TEventBase::Climate,
        .EventCodes = TEventCodes::Climate,
        .Tool = {.ModeChoice = false,
                 .Readers = 0,
                 .MasterCard = false,
                 .APBFrom = kFwNever,
                 .Schedules = false,
                 .IOButton = TSetupIOButton::Hidden,
                 .DefaultIOTable = false,
                 .InputMasks = false,
                 .OutputSchedules = false,
                 .AnalogLimits = true},
    },
    {
        // The IO-table button edits the prices.
        .Type = ztVending,
        .Kind = K::Vending,
        .FirstMode = cmVendingNormal,
        .LastMode = cmVendingPriceHolding,
        .IOLayout = TIOLayout::Vending,
        .Startup = {S::ReadersAtLeast1, S::ControllerMode, S::ModeNoDoor, S::IOTable, S::ClearEvents},
        .IdlePacingMs = zarn200::kQuickIdlePacingMs,
        .ModeForm = TModeForm::Vending,
        .EventCodes = TEventCodes::Vending,
        .LargeUpgradeImage = true,
        .Tool = {.Modes = M::Vending,
                 .Readers = 0,
                 .MasterCard = false,
                 .APBFrom = kFwNever,
                 .Schedules = false,
                 .IOButton = TSetupIOButton::Prices,
                 .DefaultIOTable = false,
                 .InputMasks = false,
                 .OutputSchedules = false},
    },
    {
        .Type = ztMFReader,
        .Kind = K::MFReader,
        .FirstMode = cmMFReader,
        .LastMode = cmMFMasterController,
        .Startup = {S::ModeNoDoor, S::ControllerMode, S::ReadersAtLeast1},
        .IdlePacingMs = zarn200::kQuickIdlePacingMs,
        .ModeForm = TModeForm::MFReader,
        .CardWrite = TCardWrite::MFReader,
        .StatusFixedLength = 13,
        .EventBase = TEventBase::MFReader,
        .EventCodes = TEventCodes::MFReader,
    },
    InSeries(kDoorSeries,
             {
                 // Four readers; the reader-mode schedules show with the long
                 // reader modes.
                 .Type = ztZarn130,
                 .MappingGroup = zarn200::mgFourReader,
                 .Inputs = 10,
                 .Outputs = 9,
                 .IOLayout = TIOLayout::Zarn130,
                 .EmergencyInput = 9,
                 .TSCount = 3,
                 .TSCountFrom720 = 3,
                 .ModeForm = TModeForm::Zarn130,
                 .SotLinesRead = 4,
                 .ReaderModeRead = TReaderModeRead::Nibbles,
                 .ReaderModeWrite = TReaderModeWrite::FourBytes,
                 .LongReaderModesFrom715 = true,
                 .Duress = TDuressForm::FourBits,
                 .InputMask = TMaskForm::SevenBitPairs,
                 .CardTSFrom711 = TCardTS::Pairs,
                 .StatusIO = TStatusIO::Wide,
                 .Voltage = TVoltage::ScaledFrom734,
                 .EventCodes = TEventCodes::Zarn130,
                 .IOTableRows = TIOTableRows::Translated,
                 .SotLinesByMode = true,
                 .LargeUpgradeImage = true,
                 .Tool = {.Modes = M::FourDoors,
                          .DoubleDoorOnHw9From = kFwWideRecords,
                          .Readers = 4,
                          .Hardware9TwoReaders = true,
                          .ReaderSchedules = TReaderSchedules::FourReaders,
                          .ReaderSchedulesFrom = kFwZarn130LongReaderModes,
                          .MasterCard = false,
                          .APBDoors = 2,
                          .Event64From = kFwExternalCardDatabase,
                          .DualPersonFrom = kFwModeWriteFlags,
                          .OutputMaskFirst = 5,
                          .OutputMaskLast = 8,
                          .IOTableOutputs = 8,
                          .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 // Four readers, four alarm zones; it loads the reader-mode
                 // schedules from kFwWideRecords on but shows none.
                 .Type = ztZarn180,
                 .MappingGroup = zarn200::mgFourReader,
                 .Inputs = 23,
                 .Outputs = 15,
                 .IOLayout = TIOLayout::Zarn180,
                 .AlarmZones = 4,
                 .Zones = TZoneForm::Zarn180,
                 .AlarmLineInputBase = 9,
                 .ZoneLineBase = 11,
                 .ZoneLineStride = 2,
                 .SirenInput = 22,
                 .EmergencyInput = 9,
                 .TSCount = 3,
                 .TSCountFrom720 = 3,
                 .ModeForm = TModeForm::Zarn130,
                 .SotLinesRead = 4,
                 .SotLinesWritten = 4,
                 .ReaderModeRead = TReaderModeRead::Nibbles,
                 .ReaderModeWrite = TReaderModeWrite::FourBytes,
                 .Duress = TDuressForm::FourBits,
                 .InputMask = TMaskForm::SevenBitPairs,
                 .CardTSFrom711 = TCardTS::Pairs,
                 .CardDoorMaskDoors = 4,
                 .PrivilegeSlots = TPrivilegeSlots::Zarn180,
                 .CardRecord = TCardRecord::Zarn180,
                 .CardRecordLength = 18,
                 .PairedDoorRelays = true,
                 .StatusExtra = 4,
                 .EventExtra = -4,
                 .StatusIO = TStatusIO::Wide,
                 .Voltage = TVoltage::ScaledFrom734,
                 .EventCodes = TEventCodes::Zarn180,
                 .IOTableRows = TIOTableRows::Translated,
                 .LargeUpgradeImage = true,
                 .Tool = {.Modes = M::FourDoors,
                          .DoubleDoorOnHw9From = kFwWideRecords,
                          .Readers = 4,
                          .Hardware9TwoReaders = true,
                          .ReaderSchedules = TReaderSchedules::FourReaders,
                          .MasterCard = false,
                          .APBDoors = 2,
                          .Event64From = kFwExternalCardDatabase,
                          .DualPersonFrom = kFwModeWriteFlags,
                          .OutputMaskFirst = 5,
                          .OutputMaskLast = 8,
                          .IOTableOutputs = 8,
                          .CardsReadBack = true},
             }),
    InSeries(kDoorSeries,
             {
                 // One alarm zone.
                 .Type = ztZarn115,
                 .MappingGroup = zarn200::mgTwoReader,
                 .Inputs = 10,
                 .Outputs = 6,
                 .IOLayout = TIOLayout::Zarn115,
                 .AlarmZones = 1,
                 .Zones = TZoneForm::Zarn115,
                 .AlarmLineInputBase = 5,
                 .ZoneLineBase = 6,
                 .ZoneLineStride = 0,
                 .SirenInput = 9,
                 .EmergencyInput = 5,
                 .TSCount = 7,
                 .TSCountFrom720 = 14,
                 .Event64Flag = true,
                 .SotLinesRead = 1,
                 .SotLinesWritten = 1,
                 .ReaderModeRead = TReaderModeRead::Nibbles,
                 .Duress = TDuressForm::Zarn115,
                 .InputMask = TMaskForm::SevenBitBytes,
                 .CardTSFrom711 = TCardTS::Nibbles,
                 .CardDoorMaskDoors = 1,
                 .PrivilegeSlots = TPrivilegeSlots::Zarn115,
                 .StatusExtra = 1,
                 .EventExtra = -1,
                 .StatusIO = TStatusIO::Wide,
                 .Voltage = TVoltage::ScaledFrom734,
                 .EventCodes = TEventCodes::Zarn115,
                 .IOTableRows = TIOTableRows::Translated,
                 .ReaderNamesDoor = true,
                 .LargeUpgradeImage = true,
                 .Tool = {.Modes = M::TwoDoors,
                          .MasterCard = false,
                          .Event64From = kFwExternalCardDatabase,
                          .OutputMaskFirst = 3,
                          .OutputMaskLast = 4,
                          .OutputScheduleBoxes = 0b1111},
             }),
    {
        // Temperature and humidity inputs.
        .Type = ztKelvane,
        .Kind = K::Kelvane,
        .Inputs = 3,
        .Outputs = 3,
        .IOLayout = TIOLayout::Kelvane,
        .Startup = {S::ModeNoDoor, S::OutTS, S::IOTypes},
        .StatusExtra = -1,
        .EventExtra = 1,
        .Tool = {.TimeFactor = false},
    },
    {
        // Gas inputs.
        .Type = ztVapreo,
        .Kind = K::Vapreo,
        .Inputs = 3,
        .Outputs = 3,
        .IOLayout = TIOLayout::Vapreo,
        .Startup = {S::ModeNoDoor, S::OutTS, S::IOTypes},
        .StatusExtra = 6,
        .EventExtra = -4,
        .EventCodes = TEventCodes::Vapreo,
        .Tool = {.ModeChoice = false,
                 .Readers = 0,
                 .MasterCard = false,
                 .APBFrom = kFwNever,
                 .TimeFactor = false,
                 .Schedules = false,
                 .IOButton = TSetupIOButton::Hidden,
                 .InputMasks = false,
                 .OutputMasks = false,
                 .OutputSchedules = false,
                 .GasLevels = true},
    },
    {
        // One reader.
        .Type = ztZarn50,
        .Kind = K::DoorController,
        .MappingGroup = zarn200::mgZarn50,
        .Inputs = 2,
        .Outputs = 3,
        .IOLayout = TIOLayout::Zarn50,
        .TSCount = 7,
        .TSCountFrom720 = 7,
        .Startup = {S::ControllerMode, S::APB, S::CardCount, S::IOTable, S::ReaderMode, S::InputMask, S::Duress},
        .ReaderModeRead = TReaderModeRead::Nibbles,
        .Duress = TDuressForm::Zarn50,
        .CardWrite = TCardWrite::Door,
        .StatusIO = TStatusIO::Zarn50,
        .StatusOutputs = 2,
        .Voltage = TVoltage::ScaledFrom734,
        .EventCodes = TEventCodes::Zarn50,
        .IOTableRows = TIOTableRows::Translated,
        .Tool = {.ModeChoice = false,
                 .Readers = 1,
                 .Schedules = false,
                 .OutputMasks = false,
                 .OutputSchedules = false,
                 .IOTableOutputs = 2,
                 .CardsReadBack = true},
    },
};

// Maps a type code to its row index. Zarn200Model reads the row at type + 1, so the two agree only
// while kControllerTypeMin is -1. In that case ztZarn110 (13) lands in row 14, and ztZarn50 (31)
// in row 32.
constexpr size_t RowOf(int ACode) { return static_cast<size_t>(ACode - kControllerTypeMin); }

// Each block names a code of the family, and no code has two blocks.
constexpr bool OneBlockPerFamilyCode() {
  // One flag per row, all false at the start (value-initialised); a flag is set once a block has
  // claimed that row.
  std::array<bool, kZarn200ModelRows> seen{};
  // Walks the blocks in their written order. Only the Type of each block matters here; no other
  // column is checked.
  for (const TZarn200Model& m : kBlocks) {
    // The bounds are tested before seen is indexed, so a Type outside
    // ztZarn1XX..kControllerTypeMax is refused without reading past the array. The lower bound is
    // the family code 11, not kControllerTypeMin, so no block can claim a code below it. A second
    // block with the same Type finds its flag already set and fails the check.
    if (m.Type < ztZarn1XX || m.Type > kControllerTypeMax || seen[RowOf(m.Type)]) return false;
    // Marks the row, so that a later block with the same code is refused.
    seen[RowOf(m.Type)] = true;
  }
  // Reached only when every block had an in-range code and no code was used twice.
  return true;
}
// A block with a code below 11, above kControllerTypeMax, or repeated stops the build here.
// Without this check, Table() would copy both repeated blocks in turn and keep only the later one
// at that row.
static_assert(OneBlockPerFamilyCode());

// The rows of every code, the blocks at theirs; a code of the family without
// a block keeps the defaults. The codes below the family code belong to other
// drivers: their rows offer no setup dialog.
constexpr std::array<TZarn200Model, kZarn200ModelRows> Table() {
  // Every row starts as a default TZarn200Model: Kind NotServed, MappingGroup mgOther, Type -1 and
  // SetupDialog true.
  std::array<TZarn200Model, kZarn200ModelRows> t{};
  // Covers every code in the range, with or without a block, so each index of the table is filled
  // before the blocks are applied.
  for (int code = kControllerTypeMin; code <= kControllerTypeMax; ++code) {
    // A reference into t, so the writes below change the table itself.
    TZarn200Model& row = t[RowOf(code)];
    // Rows without a block still report their own code rather than the default -1. For example,
    // code 12 has no block, and its row reads Type 12 with Kind NotServed.
    row.Type = static_cast<TControllerType>(code);
    // Codes below the family code (11) lose the setup dialog. Code 12, which has no block but sits
    // above 11, keeps SetupDialog true while its Kind stays NotServed.
    if (code < ztZarn1XX) row.Tool.SetupDialog = false;
  }
  // Each block replaces its whole row, Type and Tool included. This must come after the loop
  // above, or the defaults would overwrite the blocks. A block's own Tool starts from
  // TZarn200Tool's defaults, so SetupDialog is true on every block row. That holds because all
  // blocks sit at codes of 11 or above, as the static_assert proves. The family-code block,
  // ztZarn1XX, names no Kind and so stays NotServed, but it carries its seven schedules and the
  // TwoDoors mode list.
  for (const TZarn200Model& m : kBlocks) t[RowOf(m.Type)] = m;
  // Returns the table by value; because Table() is constexpr, the whole array is built during
  // compilation when it initialises kZarn200Models.
  return t;
}

}  // namespace

// constinit requires Table() to be evaluated as a constant, so the array is filled before any
// dynamic initialisation runs. A Zarn200Model() call from another file's static initialiser
// therefore sees the finished rows, not zeros. The declaration is matched by the extern in
// Zarn200Models.h.
constinit const std::array<TZarn200Model, kZarn200ModelRows> kZarn200Models = Table();

}  // namespace comm
