#include "Zarn200Models.h"

namespace comm {

namespace {

using K = TZarn200Kind;
using S = TStartupStep;

// Start-up reads of the door controllers (Zarn110..Zarn180, Zarn115).
constexpr std::array<TStartupStep, kMaxStartupSteps> kDoorStartup{
    S::ControllerMode, S::OutTSFrom607, S::APB,    S::CardCount,     S::IOTable, S::ReaderMode,
    S::Duress,         S::InputMask,    S::TimeSchedules, S::Holidays, S::End,   S::End};

// What the service tool shows of each model (TZarn200Tool). A model not
// listed keeps the defaults: two readers, the mode list empty.
constexpr void AddToolColumns(std::array<TZarn200Model, kZarn200ModelRows>& t) {
  auto tool = [&t](TZarn200Type type) -> TZarn200Tool& { return t[static_cast<size_t>(type + 1)].Tool; };
  using M = TSetupModes;

  {  // Zarn1XX: the family code, before the model is known
    TZarn200Tool& m = tool(ztZarn1XX);
    m.Modes = M::TwoDoors;
  }
  {  // Zarn110
    TZarn200Tool& m = tool(ztZarn110);
    m.Modes = M::TwoDoors;
    m.APBFrom = kFwZarn110APB;
    m.ReaderSchedules = TReaderSchedules::TwoReaders, m.ReaderSchedulesFrom = kFwWideRecords;
    m.Event64From = kFwExternalCardDatabase;
    m.OutputMaskFirst = 1, m.OutputMaskLast = 3;
    m.OutputScheduleBoxes = 0b0011;
    m.CardsReadBack = true;
  }
  {  // Zarn120
    TZarn200Tool& m = tool(ztZarn120);
    m.Modes = M::TwoDoors;
    m.CardsReadBack = true;
  }
  {  // Zarn140
    TZarn200Tool& m = tool(ztZarn140);
    m.Modes = M::TwoDoors;
    m.OutputScheduleBoxes = 0b1100;
    m.CardsReadBack = true;
  }
  {  // Zarn150
    TZarn200Tool& m = tool(ztZarn150);
    m.Modes = M::TwoDoors;
    m.MasterCard = false;
    m.CardsReadBack = true;
  }
  {  // Zarn160
    TZarn200Tool& m = tool(ztZarn160);
    m.Modes = M::TwoDoors;
    m.IOTableOutputs = 8;
    m.CardsReadBack = true;
  }
  {  // Zarn170
    TZarn200Tool& m = tool(ztZarn170);
    m.Modes = M::FourDoors;
    m.Readers = 4;
    m.MasterCard = false;
    m.CardsReadBack = true;
  }
  // Fire Panel, Alarm Panel: the defaults.
  for (TZarn200Type relays : {ztRelayPanel, ztRelayPanel512}) {
    TZarn200Tool& m = tool(relays);
    m.Modes = M::Elevator;
    m.Readers = 0;
    m.MasterCard = false;
    m.APBFrom = kFwNever;
    m.Schedules = false;
    m.IOButton = TSetupIOButton::Hidden;
    m.DefaultIOTable = false;
    m.InputMasks = false;
    m.OutputSchedules = false;
    m.RelayOpenTime = true;
  }
  tool(ztRelayPanel).CardsReadBack = true;
  {  // Temperature & Rh
    TZarn200Tool& m = tool(ztTempRh);
    m.ModeChoice = false;
    m.Readers = 0;
    m.MasterCard = false;
    m.APBFrom = kFwNever;
    m.Schedules = false;
    m.IOButton = TSetupIOButton::Hidden;
    m.DefaultIOTable = false;
    m.InputMasks = false;
    m.OutputSchedules = false;
    m.AnalogLimits = true;
  }
  {  // Vending: the IO-table button edits the prices
    TZarn200Tool& m = tool(ztVending);
    m.Modes = M::Vending;
    m.Readers = 0;
    m.MasterCard = false;
    m.APBFrom = kFwNever;
    m.Schedules = false;
    m.IOButton = TSetupIOButton::Prices;
    m.DefaultIOTable = false;
    m.InputMasks = false;
    m.OutputSchedules = false;
  }
  // MF Reader: the defaults.
  for (TZarn200Type fourReaders : {ztZarn130, ztZarn180}) {
    TZarn200Tool& m = tool(fourReaders);
    m.Modes = M::FourDoors;
    m.DoubleDoorOnHw9From = kFwWideRecords;
    m.Readers = 4;
    m.Hardware9TwoReaders = true;
    m.ReaderSchedules = TReaderSchedules::FourReaders;
    m.MasterCard = false;
    m.APBDoors = 2;
    m.Event64From = kFwExternalCardDatabase;
    m.DualPersonFrom = kFwModeWriteFlags;
    m.OutputMaskFirst = 5, m.OutputMaskLast = 8;
    m.IOTableOutputs = 8;
    m.CardsReadBack = true;
  }
  // Zarn130: the reader-mode schedules show with the long reader modes. The
  // Zarn180 loads them from kFwWideRecords on but shows none.
  tool(ztZarn130).ReaderSchedulesFrom = kFwZarn130LongReaderModes;
  {  // Zarn115
    TZarn200Tool& m = tool(ztZarn115);
    m.Modes = M::TwoDoors;
    m.MasterCard = false;
    m.Event64From = kFwExternalCardDatabase;
    m.OutputMaskFirst = 3, m.OutputMaskLast = 4;
    m.OutputScheduleBoxes = 0b1111;
  }
  {  // Kelvane
    TZarn200Tool& m = tool(ztKelvane);
    m.TimeFactor = false;
  }
  {  // Vapreo: gas levels
    TZarn200Tool& m = tool(ztVapreo);
    m.ModeChoice = false;
    m.Readers = 0;
    m.MasterCard = false;
    m.APBFrom = kFwNever;
    m.TimeFactor = false;
    m.Schedules = false;
    m.IOButton = TSetupIOButton::Hidden;
    m.InputMasks = false;
    m.OutputMasks = false;
    m.OutputSchedules = false;
    m.GasLevels = true;
  }
  {  // Zarn50: one reader
    TZarn200Tool& m = tool(ztZarn50);
    m.ModeChoice = false;
    m.Readers = 1;
    m.Schedules = false;
    m.OutputMasks = false;
    m.OutputSchedules = false;
    m.IOTableOutputs = 2;
    m.CardsReadBack = true;
  }
}

constexpr std::array<TZarn200Model, kZarn200ModelRows> Build() {
  std::array<TZarn200Model, kZarn200ModelRows> t{};
  for (int i = 0; i < kZarn200ModelRows; ++i) t[static_cast<size_t>(i)].Type = static_cast<TControllerType>(i - 1);
  auto row = [&t](int type) -> TZarn200Model& { return t[static_cast<size_t>(type + 1)]; };

  // The family code the database stores; the driver never learns it as a
  // model, but it keeps the seven schedules of the family.
  row(11).TSCount = row(11).TSCountFrom720 = 7;

  {  // 13 Zarn110
    TZarn200Model& m = row(13);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgTwoReader;
    m.Inputs = 4, m.Outputs = 4, m.IOLayout = TIOLayout::Zarn110;
    m.EmergencyInput = 3;
    m.TSCount = 7, m.TSCountFrom720 = 14;
    m.Startup = kDoorStartup;
    m.Event64Flag = true;
    m.InputMask = TMaskForm::Zarn110;
    m.CardWrite = TCardWrite::Door;
    m.CardTSBefore711 = TCardTS::Nibbles, m.CardTSFrom711 = TCardTS::Nibbles;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::Zarn110, m.StatusOutputs = 2;
    m.Voltage = TVoltage::ScaledFrom734;
    m.EventCodes = TEventCodes::Zarn110;
    m.IOTableRows = TIOTableRows::Translated;
    m.ReaderNamesDoor = true;
  }
  {  // 14 Zarn120
    TZarn200Model& m = row(14);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgTwoReader;
    m.Inputs = 4, m.Outputs = 3, m.IOLayout = TIOLayout::Zarn120;
    m.EmergencyInput = 3;
    m.TSCount = m.TSCountFrom720 = 7;
    m.Startup = kDoorStartup;
    m.CardWrite = TCardWrite::Door;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::Zarn110, m.StatusOutputs = 2;
    m.Voltage = TVoltage::Scaled;
  }
  {  // 15 Zarn140
    TZarn200Model& m = row(15);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgTwoReader;
    m.Inputs = 6, m.Outputs = 5, m.IOLayout = TIOLayout::Zarn140;
    m.EmergencyInput = 5;
    m.TSCount = m.TSCountFrom720 = 7;
    m.Startup = kDoorStartup;
    m.CardWrite = TCardWrite::Door;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::FourInputs, m.StatusOutputs = 4;
    m.Voltage = TVoltage::Scaled;
  }
  {  // 16 Zarn150
    TZarn200Model& m = row(16);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgTwoReader;
    m.Inputs = 6, m.Outputs = 5, m.IOLayout = TIOLayout::Zarn150;
    m.EmergencyInput = 5;
    m.TSCount = m.TSCountFrom720 = 7;
    m.Startup = kDoorStartup;
    m.CardWrite = TCardWrite::Door;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::FourInputs, m.StatusOutputs = 4;
  }
  {  // 17 Zarn160: four alarm zones
    TZarn200Model& m = row(17);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgTwoReader;
    m.Inputs = 13, m.Outputs = 8, m.IOLayout = TIOLayout::Zarn160;
    m.AlarmZones = 4, m.Zones = TZoneForm::Zarn160;
    m.AlarmLineInputBase = 5, m.ZoneLineBase = 5, m.ZoneLineStride = 2, m.SirenInput = 12;
    m.EmergencyInput = 5;
    m.TSCount = m.TSCountFrom720 = 7;
    m.Startup = kDoorStartup;
    m.CardWrite = TCardWrite::Door;
    m.CardZoneRights = true;
    m.CardRecord = TCardRecord::Zarn160;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::FourInputs, m.StatusOutputs = 5;
    m.Voltage = TVoltage::Zarn160;
  }
  {  // 18 Zarn170: four readers
    TZarn200Model& m = row(18);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgFourReader;
    m.Inputs = 6, m.Outputs = 6, m.IOLayout = TIOLayout::Zarn170;
    m.EmergencyInput = 5;
    m.Startup = kDoorStartup;
    m.ModeForm = TModeForm::Zarn170;
    m.ReaderModeRead = TReaderModeRead::Nibbles, m.ReaderModeWrite = TReaderModeWrite::Nibbles;
    m.Duress = TDuressForm::Zarn170;
    m.CardWrite = TCardWrite::Door;
    m.CardTSBefore711 = TCardTS::Zero;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::FourInputs, m.StatusOutputs = 5;
    m.Voltage = TVoltage::Scaled;
    m.EventCodes = TEventCodes::Zarn170;
    m.IOTableRows = TIOTableRows::Zarn170;
  }
  {  // 19 Fire Panel
    TZarn200Model& m = row(19);
    m.Kind = K::FirePanel;
    m.Startup = {S::ControllerMode, S::IOTable};
    m.Voltage = TVoltage::Scaled;
  }
  {  // 20 Alarm Panel
    TZarn200Model& m = row(20);
    m.Kind = K::AlarmPanel;
    m.Startup = {S::ControllerMode};
    m.Voltage = TVoltage::AlarmPanel;
  }
  {  // 21 Relay Panel: relay masks
    TZarn200Model& m = row(21);
    m.Kind = K::RelayPanel;
    m.MappingGroup = zarn200::mgRelayPanel;
    m.Inputs = 3, m.IOLayout = TIOLayout::RelayPanel;
    m.Startup = {S::ReadersAtLeast2, S::ControllerMode, S::Status, S::CardCount};
    m.ModeForm = TModeForm::RelayPanel;
    m.CardWrite = TCardWrite::RelayPanel;
    m.CardRecord = TCardRecord::RelayPanel, m.CardRecordLength = 22, m.CardsPerListBlock = 8;
    m.CardLookup = TCardLookup::RelayPanel;
    m.EventBase = TEventBase::RelayPanel;
    m.StatusIO = TStatusIO::RelayPanel;
    m.EventCodes = TEventCodes::RelayPanel;
  }
  {  // 22 Relay Panel 512
    TZarn200Model& m = row(22);
    m.Kind = K::RelayPanel512;
    m.Inputs = 3, m.IOLayout = TIOLayout::RelayPanel;
    m.Startup = {S::ReadersAtLeast2, S::ControllerMode, S::Status, S::CardCount};
    m.CardRecord = TCardRecord::RelayPanel512;
    m.CardLookup = TCardLookup::RelayPanel512;
    m.StatusIO = TStatusIO::RelayPanel;
  }
  {  // 23 Temperature & Rh: its cards are its sensors
    TZarn200Model& m = row(23);
    m.Kind = K::Climate;
    m.Startup = {S::ModeNoDoor, S::CardCount, S::IOTable, S::InputMask};
    m.CardRecord = TCardRecord::Sensor, m.CardRecordLength = 24;
    m.EventBase = TEventBase::Climate;
    m.EventCodes = TEventCodes::Climate;
  }
  {  // 24 Vending
    TZarn200Model& m = row(24);
    m.LargeUpgradeImage = true;
    m.Kind = K::Vending;
    m.FirstMode = cmVendingNormal, m.LastMode = cmVendingPriceHolding;
    m.IOLayout = TIOLayout::Vending;
    m.Startup = {S::ReadersAtLeast1, S::ControllerMode, S::ModeNoDoor, S::IOTable, S::ClearEvents};
    m.IdlePacingMs = zarn200::kQuickIdlePacingMs;
    m.ModeForm = TModeForm::Vending;
    m.EventCodes = TEventCodes::Vending;
  }
  {  // 25 MF Reader
    TZarn200Model& m = row(25);
    m.Kind = K::MFReader;
    m.FirstMode = cmMFReader, m.LastMode = cmMFMasterController;
    m.Startup = {S::ModeNoDoor, S::ControllerMode, S::ReadersAtLeast1};
    m.IdlePacingMs = zarn200::kQuickIdlePacingMs;
    m.ModeForm = TModeForm::MFReader;
    m.CardWrite = TCardWrite::MFReader;
    m.StatusFixedLength = 13;
    m.EventBase = TEventBase::MFReader;
    m.EventCodes = TEventCodes::MFReader;
  }
  {  // 26 Zarn130: four readers
    TZarn200Model& m = row(26);
    m.LargeUpgradeImage = true;
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgFourReader;
    m.Inputs = 10, m.Outputs = 9, m.IOLayout = TIOLayout::Zarn130;
    m.EmergencyInput = 9;
    m.TSCount = m.TSCountFrom720 = 3;
    m.Startup = kDoorStartup;
    m.ModeForm = TModeForm::Zarn130;
    m.SotLinesRead = 4;
    m.ReaderModeRead = TReaderModeRead::Nibbles, m.ReaderModeWrite = TReaderModeWrite::FourBytes;
    m.LongReaderModesFrom715 = true;
    m.Duress = TDuressForm::FourBits;
    m.InputMask = TMaskForm::SevenBitPairs;
    m.CardWrite = TCardWrite::Door;
    m.CardTSFrom711 = TCardTS::Pairs;
    m.CardLookup = TCardLookup::Door;
    m.StatusIO = TStatusIO::Wide;
    m.Voltage = TVoltage::ScaledFrom734;
    m.EventCodes = TEventCodes::Zarn130;
    m.IOTableRows = TIOTableRows::Translated;
    m.SotLinesByMode = true;
  }
  {  // 27 Zarn180: four readers, four alarm zones
    TZarn200Model& m = row(27);
    m.LargeUpgradeImage = true;
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgFourReader;
    m.Inputs = 23, m.Outputs = 15, m.IOLayout = TIOLayout::Zarn180;
    m.AlarmZones = 4, m.Zones = TZoneForm::Zarn180;
    m.AlarmLineInputBase = 9, m.ZoneLineBase = 11, m.ZoneLineStride = 2, m.SirenInput = 22;
    m.EmergencyInput = 9;
    m.TSCount = m.TSCountFrom720 = 3;
    m.Startup = kDoorStartup;
    m.ModeForm = TModeForm::Zarn130;
    m.SotLinesRead = 4, m.SotLinesWritten = 4;
    m.ReaderModeRead = TReaderModeRead::Nibbles, m.ReaderModeWrite = TReaderModeWrite::FourBytes;
    m.Duress = TDuressForm::FourBits;
    m.InputMask = TMaskForm::SevenBitPairs;
    m.CardWrite = TCardWrite::Door;
    m.CardTSFrom711 = TCardTS::Pairs;
    m.CardDoorMaskDoors = 4;
    m.PrivilegeSlots = TPrivilegeSlots::Zarn180;
    m.CardRecord = TCardRecord::Zarn180, m.CardRecordLength = 18;
    m.CardLookup = TCardLookup::Door;
    m.PairedDoorRelays = true;
    m.StatusExtra = 4, m.EventExtra = -4;
    m.StatusIO = TStatusIO::Wide;
    m.Voltage = TVoltage::ScaledFrom734;
    m.EventCodes = TEventCodes::Zarn180;
    m.IOTableRows = TIOTableRows::Translated;
  }
  {  // 28 Zarn115: one alarm zone
    TZarn200Model& m = row(28);
    m.LargeUpgradeImage = true;
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgTwoReader;
    m.Inputs = 10, m.Outputs = 6, m.IOLayout = TIOLayout::Zarn115;
    m.AlarmZones = 1, m.Zones = TZoneForm::Zarn115;
    m.AlarmLineInputBase = 5, m.ZoneLineBase = 6, m.ZoneLineStride = 0, m.SirenInput = 9;
    m.EmergencyInput = 5;
    m.TSCount = 7, m.TSCountFrom720 = 14;
    m.Startup = kDoorStartup;
    m.Event64Flag = true;
    m.SotLinesRead = 1, m.SotLinesWritten = 1;
    m.ReaderModeRead = TReaderModeRead::Nibbles;
    m.Duress = TDuressForm::Zarn115;
    m.InputMask = TMaskForm::SevenBitBytes;
    m.CardWrite = TCardWrite::Door;
    m.CardTSFrom711 = TCardTS::Nibbles;
    m.CardDoorMaskDoors = 1;
    m.PrivilegeSlots = TPrivilegeSlots::Zarn115;
    m.CardLookup = TCardLookup::Door;
    m.StatusExtra = 1, m.EventExtra = -1;
    m.StatusIO = TStatusIO::Wide;
    m.Voltage = TVoltage::ScaledFrom734;
    m.EventCodes = TEventCodes::Zarn115;
    m.IOTableRows = TIOTableRows::Translated;
    m.ReaderNamesDoor = true;
  }
  {  // 29 Kelvane: temperature and humidity inputs
    TZarn200Model& m = row(29);
    m.Kind = K::Kelvane;
    m.Inputs = 3, m.Outputs = 3, m.IOLayout = TIOLayout::Kelvane;
    m.Startup = {S::ModeNoDoor, S::OutTS, S::IOTypes};
    m.StatusExtra = -1, m.EventExtra = 1;
  }
  {  // 30 Vapreo: gas inputs
    TZarn200Model& m = row(30);
    m.Kind = K::Vapreo;
    m.Inputs = 3, m.Outputs = 3, m.IOLayout = TIOLayout::Vapreo;
    m.Startup = {S::ModeNoDoor, S::OutTS, S::IOTypes};
    m.StatusExtra = 6, m.EventExtra = -4;
    m.EventCodes = TEventCodes::Vapreo;
  }
  {  // 31 Zarn50: one reader
    TZarn200Model& m = row(31);
    m.Kind = K::DoorController;
    m.MappingGroup = zarn200::mgZarn50;
    m.Inputs = 2, m.Outputs = 3, m.IOLayout = TIOLayout::Zarn50;
    m.TSCount = m.TSCountFrom720 = 7;
    m.Startup = {S::ControllerMode, S::APB, S::CardCount, S::IOTable, S::ReaderMode, S::InputMask, S::Duress};
    m.ReaderModeRead = TReaderModeRead::Nibbles;
    m.Duress = TDuressForm::Zarn50;
    m.CardWrite = TCardWrite::Door;
    m.StatusIO = TStatusIO::Zarn50, m.StatusOutputs = 2;
    m.Voltage = TVoltage::ScaledFrom734;
    m.EventCodes = TEventCodes::Zarn50;
    m.IOTableRows = TIOTableRows::Translated;
  }
  AddToolColumns(t);
  return t;
}

}  // namespace

constinit const std::array<TZarn200Model, kZarn200ModelRows> kZarn200Models = Build();

}  // namespace comm
