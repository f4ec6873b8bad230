#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Timing.h"

#include <cstdio>
#include <exception>

#include "CommProfile.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";

struct TCommandRow {
  std::string_view Name;
  uint8_t Code;
  int32_t Expected;
};

constexpr std::array<TCommandRow, TZarn200::kCommandCount> kCommands = {{
    {"cmStartComm", 0xCB, 0},
    {"cmEndComm", 0xCE, 0},
    {"cmAddCard", 0xD1, 0},
    {"cmDelCard", 0xD2, 0},
    {"cmPool", 0xFA, 0},
    {"cmPoolConfirm", 0xDA, 0},
    {"cmReadHoliday", 0xF4, 0},
    {"cmSetHoliday", 0xD4, 0},
    {"cmSysInit", 0xDC, 0},
    {"cmChangeID", 0xD0, 0},
    {"cmReadIOTable", 0xF9, 0},
    {"cmSetTime", 0xD7, 0},
    {"cmGetTime", 0xF7, 0},
    {"cmGetStatus", 0xFD, 0},
    {"cmWriteControllerMode", 0xD5, 0},
    {"cmReadControllerMode", 0xF5, 0},
    {"cmGetVersion", 0xF0, 0},
    {"cmReadCard", 0xF1, 0},
    {"cmReadCards", 0xF2, 0},
    {"cmOpenAll", 0x00, 0},
    {"cmOpenRelay", 0xDB, 0},
    {"cmCloseRelay", 0xDB, 0},
    {"cmReadTS", 0xF3, 0},
    {"cmSetIOTable", 0xD9, 0},
    {"cmSetTS", 0xD3, 0},
    {"cmGetRMode", 0xF6, 0},
    {"cmSetRMode", 0xD6, 0},
    {"cmGetDuressM", 0xF8, 0},
    {"cmSetDurresM", 0xD8, 0},
    {"cmGetAPB", 0xFC, 0},
    {"cmSetAPB", 0xDE, 0},
    {"cmGetInputMask", 0xFB, 0},
    {"cmSetInputMask", 0xDD, 0},
    {"cmFirmwareUpgrade", 0xBF, -1},
    {"cmSetOutTS", 0xDF, 0},
    {"cmGetOutTS", 0xFF, 0},
    {"cmUpgaradeStart", 0xC1, 2},
    {"cmUpgradeData", 0xFF, 1},
    {"cmSendBalance", 0xFF, 0},
}};

constexpr std::array<std::string_view, 15> kStatusTexts = {
    "OK",
    "I2C Error(E1)",
    "I2C Error(E2)",
    "RS485 Error(E3)",
    "Wrong Value/Parameter (E4)",
    "CRC Error(E5)",
    "Unknown (E6)",
    "Cards memory full(E7)",
    "Unknown (E8)",
    "Card not found (E9)",
    "No Cards(EA)",
    "Unknown (EB)",
    "Controller Busy / Program mode (EC)",
    "1W Error (ED)",
    "Error Unknown Command",
};

bool Fits(TByteSpan bytes, size_t offset, size_t count) {
  return offset <= bytes.size() && bytes.size() - offset >= count;
}

}  // namespace

TZarn200::TZarn200(uint32_t AID, uint32_t ADBID) : TBaseController(AID, ADBID) {
  FSetConfig = false;
  CardCount = 0;
  MaxTimeBetweenCmd = zarn200::kStartPacingMs;
  MaxTriesCmd = zarn200::Timing(zarn200::tkCommand).Retries;
  trace::Note(kCategory, Fmt("TZarn200Create(%u,%d)", ID, static_cast<int32_t>(DBID)));
}

TZarn200::~TZarn200() {
  trace::Note(kCategory, Fmt("TZarn200Destroy %u(%d)", ID, static_cast<int32_t>(DBID)));
  FRegisteredCards.clear();
  fFirmware.reset();
}

// ---------------------------------------------------------------------------
// Command table and frame.

uint8_t TZarn200::CommandCode(int32_t ACommand) {
  return ACommand >= 0 && ACommand < kCommandCount ? kCommands[static_cast<size_t>(ACommand)].Code : 0;
}

std::string_view TZarn200::CommandName(int32_t ACommand) {
  return ACommand >= 0 && ACommand < kCommandCount ? kCommands[static_cast<size_t>(ACommand)].Name : "Unknown";
}

int32_t TZarn200::CommandExpectedCount(int32_t ACommand) {
  return ACommand >= 0 && ACommand < kCommandCount ? kCommands[static_cast<size_t>(ACommand)].Expected : 0;
}

std::string_view TZarn200::StatusText(uint8_t AStatus) {
  if (AStatus >= 0xE0 && AStatus <= 0xEE) return kStatusTexts[AStatus - 0xE0];
  return "Unknown response/error";
}

std::string TZarn200::BuildFrame(uint8_t AAddress, uint8_t ACode, std::string_view AData) {
  std::string body;
  body.reserve(AData.size() + 2);
  body.push_back(static_cast<char>(AAddress));
  body.push_back(static_cast<char>(ACode));
  body.append(AData);
  std::string frame(1, static_cast<char>(kStartByte));
  frame += body;
  frame += CRC8Digits(body);
  frame.push_back(static_cast<char>(kEndByte));
  return frame;
}

TCmd* TZarn200::QueueFrame(uint8_t ACode, std::string_view AData, int32_t ACmdType, const std::string& AText,
                           int32_t ADBID, bool AAtHead, std::optional<int32_t> AExpected) {
  const std::string frame = BuildFrame(static_cast<uint8_t>(ID), ACode, AData);
  const int32_t expected = AExpected ? *AExpected : CommandExpectedCount(ACmdType);
  if (AAtHead) AddCmdType = actInsertFirst;
  TCmd* cmd = AddCmd(frame, expected, ACmdType, AText, ADBID);
  AddCmdType = actInsertLast;
  return cmd;
}

void TZarn200::Refuse(std::string_view AOperation, std::string_view AValue) {
  trace::Error(kCategory, std::string(AOperation) + " refused: " + std::string(AValue));
  LastRefusal = AValue.rfind("PIN", 0) == 0 ? std::string(AOperation) + ": PIN not accepted"
                                           : std::string(AOperation) + ": " + std::string(AValue);
  ControllerError(ceCustomError, kErrRequestRefused, LastRefusal);
}

bool TZarn200::IsDoorController(TControllerType AType) {
  return Zarn200Model(AType).Kind == TZarn200Kind::DoorController;
}

// ---------------------------------------------------------------------------
// Value routines.

std::optional<int32_t> zarn200::DecodeTemperature(TByteSpan AData, size_t AOffset) {
  if (!Fits(AData, AOffset, 3)) return std::nullopt;
  const int32_t v = 100 * AData[AOffset] + 10 * AData[AOffset + 1] + AData[AOffset + 2];
  return v > 150 ? v - 255 : v;
}

std::optional<TDateTime> TZarn200::DecodeTimeStamp(TByteSpan AReply, size_t AOffset) {
  if (!Fits(AReply, AOffset, 7)) return std::nullopt;
  int second = BCDToByte(AReply[AOffset]);
  int minute = BCDToByte(AReply[AOffset + 1]);
  int hour = BCDToByte(AReply[AOffset + 2]);
  int day = BCDToByte(AReply[AOffset + 4]);
  int month = BCDToByte(AReply[AOffset + 5]);
  const int year = 2000 + BCDToByte(AReply[AOffset + 6]);
  if (second >= 60) second = 59;
  if (minute >= 60) minute = 59;
  if (hour >= 24) hour = 23;
  if (month < 1 || month > 12) month = 12;
  const int last = TDateTime::DaysInMonth(year, month);
  if (day < 1 || day > last) day = last;
  if (auto t = TDateTime::TryCreate(year, month, day, hour, minute, second, 0)) return t;
  return HasPlatform() ? Platform().NowLocal() : TDateTime();
}

std::optional<std::string> TZarn200::CardDigitsText(TByteSpan AReply, size_t APosition) {
  if (!Fits(AReply, APosition, 10)) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < 10; ++i) text += std::to_string(AReply[APosition + i]);
  return text;
}

std::string TZarn200::ByteToDigits(uint8_t b) {
  return std::string{static_cast<char>(b / 100), static_cast<char>(b % 100 / 10), static_cast<char>(b % 10)};
}

std::string TZarn200::RelayMaskDigits(uint32_t mask) {
  return ByteToDigits(static_cast<uint8_t>(mask >> 24)) + ByteToDigits(static_cast<uint8_t>(mask >> 16)) +
         ByteToDigits(static_cast<uint8_t>(mask >> 8)) + ByteToDigits(static_cast<uint8_t>(mask));
}

void TZarn200::KeepDigits(std::string& AText) {
  std::string out;
  for (char c : AText)
    if (c >= '0' && c <= '9') out.push_back(c);
  AText.swap(out);
}

bool TZarn200::ValidID(uint8_t aID) { return aID != 203 && aID != 206; }

namespace zarn200 {

uint8_t AlarmLineInputOf(const TZarn200Model& m, uint8_t ALine, uint8_t ADefault) {
  return m.AlarmLineInputBase == 0 ? ADefault : static_cast<uint8_t>(ALine + m.AlarmLineInputBase);
}

uint8_t SirenInputOf(const TZarn200Model& m, uint8_t ADefault) { return m.SirenInput == 0 ? ADefault : m.SirenInput; }

uint8_t ZoneLineInputOf(const TZarn200Model& m, uint8_t AZone, uint8_t ALine) {
  // The Zarn115's one zone has its lines on inputs 7 and 8 (stride 0).
  // Zone on 6, lines on 7 and 8: where its status block and input functions put them, so events match the I/O panel.
  if (m.Zones == TZoneForm::None) return AZone;
  return static_cast<uint8_t>(m.ZoneLineStride * AZone + m.ZoneLineBase + ALine);
}

}  // namespace zarn200

uint8_t TZarn200::AlarmLineInputIndexFor(TControllerType AType, uint8_t ALine, uint8_t ADefault) {
  return zarn200::AlarmLineInputOf(Zarn200Model(AType), ALine, ADefault);
}

uint8_t TZarn200::SirenInputIndexFor(TControllerType AType, uint8_t ADefault) {
  return zarn200::SirenInputOf(Zarn200Model(AType), ADefault);
}

uint8_t TZarn200::ZoneLineInputFor(TControllerType AType, uint8_t AZone, uint8_t ALine) {
  return zarn200::ZoneLineInputOf(Zarn200Model(AType), AZone, ALine);
}

uint8_t TZarn200::AlarmLineInputIndex(uint8_t ALine, uint8_t ADefault) const {
  return AlarmLineInputIndexFor(FControllerType, ALine, ADefault);
}
uint8_t TZarn200::SirenInputIndex(uint8_t ADefault) const { return SirenInputIndexFor(FControllerType, ADefault); }
uint8_t TZarn200::ZoneLineInput(uint8_t AZone, uint8_t ALine) const {
  return ZoneLineInputFor(FControllerType, AZone, ALine);
}

uint8_t TZarn200::GetOutputTS(size_t k) const { return k < fOutputTS.size() ? fOutputTS[k] : 0; }

// ---------------------------------------------------------------------------
// Tables with range-checked access.

uint8_t TZarn200::GetIOTableCell(int32_t AEvent, int32_t ACell) const {
  if (AEvent < 0 || AEvent >= kZarn200EventCount || ACell < 0 || ACell > 7) return 0;
  return FIOTable[static_cast<size_t>(AEvent)][static_cast<size_t>(ACell)];
}

void TZarn200::SetIOTableCell(int32_t AEvent, int32_t ACell, uint8_t AValue) {
  if (AEvent < 0 || AEvent >= kZarn200EventCount || ACell < 0 || ACell > 7) return;
  FIOTable[static_cast<size_t>(AEvent)][static_cast<size_t>(ACell)] = AValue;
}

uint8_t TZarn200::GetIOTableShadow(int32_t ARow, int32_t AByte) const {
  if (ARow < 1 || ARow > 28 || AByte < 0 || AByte > 7) return 0;
  return FIOTableShadow[static_cast<size_t>(ARow - 1)][static_cast<size_t>(AByte)];
}

void TZarn200::SetIOTableShadow(int32_t ARow, int32_t AByte, uint8_t AValue) {
  if (ARow < 1 || ARow > 28 || AByte < 0 || AByte > 7) return;
  FIOTableShadow[static_cast<size_t>(ARow - 1)][static_cast<size_t>(AByte)] = AValue;
}

uint8_t TZarn200::GetTSByte(int32_t ACode, int32_t ARow, int32_t AInterval, int32_t AByte) const {
  if (ACode < 1 || ACode > 16 || ARow < 0 || ARow > 7 || AInterval < 0 || AInterval > 3 || AByte < 0 || AByte > 3)
    return 0;
  return FTS[static_cast<size_t>(ACode - 1)][static_cast<size_t>(ARow)][static_cast<size_t>(AInterval)]
            [static_cast<size_t>(AByte)];
}

void TZarn200::SetTSByte(int32_t ACode, int32_t ARow, int32_t AInterval, int32_t AByte, uint8_t AValue) {
  if (ACode < 1 || ACode > 16 || ARow < 0 || ARow > 7 || AInterval < 0 || AInterval > 3 || AByte < 0 || AByte > 3)
    return;
  FTS[static_cast<size_t>(ACode - 1)][static_cast<size_t>(ARow)][static_cast<size_t>(AInterval)]
     [static_cast<size_t>(AByte)] = AValue;
}

uint8_t TZarn200::GetHolidayByte(int32_t ACode, int32_t AEntry, int32_t APart) const {
  if (ACode < 1 || ACode > 8 || AEntry < 0 || AEntry > 31 || APart < 0 || APart > 1) return 0;
  return FHolidays[static_cast<size_t>(ACode - 1)][static_cast<size_t>(AEntry)][static_cast<size_t>(APart)];
}

void TZarn200::SetHolidayByte(int32_t ACode, int32_t AEntry, int32_t APart, uint8_t AValue) {
  if (ACode < 1 || ACode > 8 || AEntry < 0 || AEntry > 31 || APart < 0 || APart > 1) return;
  FHolidays[static_cast<size_t>(ACode - 1)][static_cast<size_t>(AEntry)][static_cast<size_t>(APart)] = AValue;
}

// ---------------------------------------------------------------------------
// Mapping.

zarn200::TShape TZarn200::Shape() const {
  return zarn200::TShape{FControllerType, FControllerMode, HWVersion, fRelayCount};
}

int32_t TZarn200::GetDoorCount() { return zarn200::DoorCount(Shape()); }
uint8_t TZarn200::GetDoorReader(uint32_t DoorIndex) { return zarn200::DoorReader(Shape(), DoorIndex); }
uint32_t TZarn200::GetReaderDoor(uint8_t ReaderIndex) { return zarn200::ReaderDoor(Shape(), ReaderIndex); }
TReaderType TZarn200::GetReaderType(uint8_t ReaderIndex) { return zarn200::ReaderType(Shape(), ReaderIndex); }
int32_t TZarn200::GetIODoor(TIOTypes, uint8_t) { return 0; }
uint32_t TZarn200::GetReadersForDoor(uint32_t ADoor) { return zarn200::ReadersForDoor(Shape(), ADoor); }

int32_t TZarn200::GetDoorForInput(int32_t AInput) {
  if (FInputCount <= 0) return 0;
  std::vector<TIOFunctions> f(FInputFunctions.begin(),
                              FInputFunctions.begin() + std::min<size_t>(FInputFunctions.size(),
                                                                         static_cast<size_t>(FInputCount)));
  return zarn200::DoorForInput(Shape(), f, AInput);
}

int32_t TZarn200::GetDoorForOutput(int32_t AOutput) {
  if (FOutputCount <= 0) return 0;
  std::vector<TIOFunctions> f(FOutupFunctions.begin(),
                              FOutupFunctions.begin() + std::min<size_t>(FOutupFunctions.size(),
                                                                         static_cast<size_t>(FOutputCount)));
  return zarn200::DoorForOutput(Shape(), f, AOutput);
}

uint32_t TZarn200::GetLinesForSOT(uint8_t ALine) { return zarn200::LinesForSOT(Shape(), ALine); }
uint32_t TZarn200::ReaderEventDoor(uint8_t AReader) { return zarn200::ReaderEventDoor(Shape(), AReader); }

bool TZarn200::PermitedID(int32_t aID) { return aID != 203 && aID != 206; }

// ---------------------------------------------------------------------------
// Description.

std::string TZarn200::GenFriendlyName() {
  std::string s = TBaseController::GenFriendlyName();
  const bool tool = CommProfile().DescriptionForm == dfServiceTool;
  if (tool) {
    s += Fmt("Hardware:%d Firmware:%d Serial:%.6d, Readers:%d Inputs:%d, Outputs:%d Doors:%d Cards:%u", HWVersion,
             HWFirmwareVersion, HWSerialNumber, static_cast<int>(ReadersCount()), HWInputsCount(),
             HWOutputsCount(), GetDoorCount(), CardCount);
  } else if (HWInputsCount() == 0) {
    s += Fmt("Hardware:%d Firmware:%d Serial:%6d, Readers:%d", HWVersion, HWFirmwareVersion, HWSerialNumber,
             static_cast<int>(ReadersCount()));
  } else {
    s += Fmt("Hardware:%d Firmware:%d Serial:%6d, Readers:%d Inputs:%d, Outputs:%d Doors:%d Cards:%u", HWVersion,
             HWFirmwareVersion, HWSerialNumber, static_cast<int>(ReadersCount()), HWInputsCount(),
             HWOutputsCount(), GetDoorCount(), CardCount);
  }
  return s;
}

// ---------------------------------------------------------------------------
// Sending.

bool TZarn200::GenerateCommand(TCmd*& ACmd) {
  const bool yielded = TBaseController::GenerateCommand(ACmd);
  // A clock write may have waited behind the start-up reads of other
  // controllers on the line, or for a retry: it carries the time of sending.
  // The address stays the one the frame was queued for.
  if (yielded && ACmd && ACmd->CmdType == cmSetTime && ACmd->Cmd.size() > 2)
    ReplaceFrame(*ACmd, BuildFrame(static_cast<uint8_t>(ACmd->Cmd[1]), CommandCode(cmSetTime),
                                   ClockData(Platform().NowLocal())));
  return yielded;
}

void TZarn200::GenerateCommandSetupNewCommand() {
  TBaseController::GenerateCommandSetupNewCommand();
  // No command in flight: nothing to set up.
  if (!Cmd) return;
  Cmd->ExpectedStartChar = std::string(1, static_cast<char>(kStartByte));
  Cmd->ExpectedEndChar = std::string(1, static_cast<char>(kEndByte));
  const int32_t n = Cmd->CmdType;
  if (n == cmFirmwareUpgrade || n == cmUpgaradeStart || n == cmUpgradeData) {
    Cmd->ExpectedStartChar.clear();
    Cmd->ExpectedEndChar = std::string(1, 'K');  // not = "K": GCC 12 -O3 warns falsely (-Wrestrict)
  }
  using namespace zarn200;
  const TTimingKind kind = AutoDetectMode                         ? tkProbe
                           : FFWUpgrade                           ? tkUpgrade
                           : n == cmAddCard || n == cmDelCard     ? tkCardWrite
                           : n == cmSysInit || n == cmSetIOTable  ? tkLongWrite
                                                                  : tkCommand;
  ApplyTiming(*this, Timing(kind));
  switch (kind) {
    case tkCardWrite: Cmd->TimeOutTime = CardWriteTimeout(CardCount); break;
    case tkUpgrade: MaxTimeBetweenCmd = kUpgradePacingMs; break;
    case tkProbe:
      Cmd->TimeOutTime = CommProfile().ScanProbeTimeout;
      MaxTimeBetweenCmd = kProbePacingMs;
      break;
    case tkCommand:
    case tkLongWrite: break;
  }
}
// The class's cap is the table's time for the most cards the device reports.
static_assert(TZarn200::kCardWriteTimeoutCap == zarn200::CardWriteTimeout(zarn200::kMostCardsReported));

// The reply as a value and its check are in Zarn200Reply.cpp, the dispatch
// (ReadReply, ProccessResponse) in Zarn200Dispatch.cpp.

}  // namespace comm
