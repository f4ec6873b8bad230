#include "IDTECK.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "BasePort.h"
#include "ConfigApply.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {
namespace {

std::string Format(const char* fmt, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A configuration value as a number: 1..9 decimal digits, nothing else.
std::optional<int64_t> ParseValue(std::string_view s) { return ParseConfigNumber(s, kIdteckDigits); }

// A text of decimal digits as a signed 32-bit value; 0 when it is none or too large.
int32_t DecimalValue(std::string_view s) {
  if (!AllDigits(s)) return 0;
  int64_t n = 0;
  for (char c : s) {
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

// A BCD byte whose two nibbles are decimal digits.
bool IsBCD(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

}  // namespace

// ---------------------------------------------------------------------------
// Frame routines.

std::string IDTECKChecksum(std::string_view ABody) {
  uint64_t sum = 0;
  for (char c : ABody) sum += static_cast<uint8_t>(c);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%04llX", static_cast<unsigned long long>(sum));
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const char h = hex[i];
    const int d = (h >= '0' && h <= '9') ? h - '0' : h - 'A' + 10;
    out[static_cast<size_t>(i)] = static_cast<char>(0x30 + d);
  }
  return out;
}

std::optional<uint8_t> IDTECKDigit(uint8_t AByte) {
  if (AByte < 20) return AByte;
  if (AByte >= '0' && AByte <= '9') return static_cast<uint8_t>(AByte - '0');
  return std::nullopt;
}

std::string IdteckPrintable(std::string_view AText) {
  std::string out(AText);
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) c = '?';
  }
  return out;
}

std::optional<TIdteckCmd> TIdteckCmd::Parse(std::string_view AReply, int AAddressDigits) {
  const size_t ad = static_cast<size_t>(AAddressDigits);
  // Start byte, address, command byte, four checksum bytes, end byte.
  if (AReply.size() < ad + 7) return std::nullopt;
  TIdteckCmd r;
  r.Header.StartChar = static_cast<uint8_t>(AReply[0]);
  r.Header.HWID = std::string(AReply.substr(1, ad));
  r.Header.Cmd = static_cast<uint8_t>(AReply[1 + ad]);
  const size_t dataStart = ad + 2;
  const size_t dataEnd = AReply.size() - 5;
  r.FData = std::string(AReply.substr(dataStart, dataEnd - dataStart));
  r.Footer.CheckSum = std::string(AReply.substr(dataEnd, 4));
  r.Footer.EndChar = static_cast<uint8_t>(AReply.back());
  return r;
}

std::optional<uint8_t> TIdteckCmd::Byte(size_t APos) const {
  if (APos >= FData.size()) return std::nullopt;
  return static_cast<uint8_t>(FData[APos]);
}

std::optional<uint8_t> TIdteckCmd::Digit(size_t APos) const {
  auto b = Byte(APos);
  if (!b) return std::nullopt;
  return IDTECKDigit(*b);
}

std::optional<uint32_t> TIdteckCmd::Number(size_t APos, size_t ALen) const {
  if (ALen == 0 || ALen > 9 || APos > FData.size() || FData.size() - APos < ALen) return std::nullopt;
  std::string_view s(FData.data() + APos, ALen);
  if (!AllDigits(s)) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint32_t>(c - '0');
  return n;
}

std::optional<std::string> TIdteckCmd::Text(size_t APos, size_t ALen) const {
  if (APos > FData.size() || FData.size() - APos < ALen) return std::nullopt;
  return FData.substr(APos, ALen);
}

// ---------------------------------------------------------------------------
// Tables.

const std::array<uint8_t, kIdteckCommandCount> IdteckCommandCodes = {
    0x01, 0x0D, 0x41, 0x42, 0x56, 0x5D, 0x48, 0xD4, 0x51, 0xD0, 0x57, 0x4D, 0xF7, 0xD5, 0xF5, 0x40,
    0x44, 0x44, 0x00, 0x52, 0x52, 0x46, 0x57, 0xD3, 0x4B, 0x4B, 0xF8, 0x4C, 0x5F, 0x5F, 0x5F, 0x4F};

const std::array<std::string_view, kIdteckCommandCount> IdteckCommandNames = {
    "cmStartComm+",  "cmEndComm+",     "cmAddCard+",    "cmDelCard+",       "cmPool+",      "cmPoolConfirm+",
    "cmReadHoliday+", "cmSetHoliday",  "cmSysInit+",    " cmChangeID",      " cmReadIOTable+", "cmSetTime+",
    "cmGetTime",     "cmShowLedAddress", " cmLedColor", " cmGetVersion+",   " cmReadCard",  " cmReadCards+",
    "cmOpenAll",     "cmOpenRelay+",   "cmCloseRelay+", "cmReadTS+",        "cmSetIOTable+", "cmSetTS",
    "cmGetRMode+",   "cmSetRMode+",    "cmGetDurredM",  "cmSetDurresM+",    "cmGetAPB+",    "cmSetAPB+",
    "cmAPBClearFlag", "cmSetCardMemory+"};

const std::array<int32_t, kIdteckCommandCount> IdteckExpectedLengths = {
    0, 0, 10, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string_view IdteckCommandName(int32_t ACmdType) {
  if (ACmdType < 0 || ACmdType >= kIdteckCommandCount) return {};
  return IdteckCommandNames[static_cast<size_t>(ACmdType)];
}

const std::array<TIdteckErrorText, kIdteckErrorCount> IdteckErrorTexts = {{
    {'A', "CHECK SUM ERROR"},
    {'B', "ID MEMORY FULL ERROR"},
    {'C', "ID UNREGISTERED ERROR"},
    {'D', "ID IS NOT IN MEMORY ERROR"},
    {'E', "EVENT DATA WRONG ERROR"},
    {'F', "WRONG TIME ERROR"},
    {'H', "DATA LENGTH WRONG ERROR"},
    {'I', "NUMBER OVERFLOW ERROR"},
    {'J', "NO EVENT ERROR"},
    {'K', "EVENT DELETION ERROR"},
    {'L', "NO POLLING ERROR"},
    {'M', "FINGER REGISTER ERROR"},
    {'N', "FINGER REG ID ERROR"},
    {'O', "EVENT DATA IN MEMORY ERROR"},
    {'P', "DELETE FINGER ERROR"},
    {'Q', "MASTER FLAG ERROR"},
    {'R', "FIRST FINGER REG ERROR"},
    {'S', "WRONG ID FINGER ERROR"},
    {'T', "FINGER ERROR"},
    {'U', "ID IS MASTER ERROR"},
    {'V', "ID CONFLICT ERROR"},
    {'W', "FINGER DB FULL ERROR"},
    {'X', "MODE ERROR"},
    {'Z', "ERROR NONE"},
    {'0', "WRONG COMMAND ERROR (NACK)"},
}};

std::string GetIdteckErrorText(char ACode) {
  for (const auto& e : IdteckErrorTexts)
    if (e.Code == ACode) return std::string(e.Text);
  return {};
}

// iTDC input-event records: the input number sits where the Zarn100 has it
// (data 1), the time stamp at data 7..21, and the state digit right after the
// stamp (data 22).
const TIdteckVariant Zarn100Variant = {
    /*ClassName*/ "TZarn100", /*Type*/ 6, /*AddressDigits*/ 2, /*ShortReply*/ 10,
    /*InputCount*/ 6, /*OutputCount*/ 6, /*ReaderCount*/ 2,
    /*IORows*/ 15, /*IOColumns*/ 6, /*IOFirstColumn*/ 1, /*IOLastColumn*/ 5, /*IOFrameRowBase*/ 0,
    /*IOReadDataLength*/ 14,
    /*ShortenCardNumber*/ true, /*CardMemoryStep*/ 500, /*CardMemoryLimit*/ 10000,
    /*InputNumberPos*/ 1, /*InputStampPos*/ 2, /*InputStatePos*/ 17,
    /*ReadIOTableAtStartup*/ true, /*ReadReaderModeAtStartup*/ true,
    /*HasAPBKey*/ true, /*APBSentOnlyIfChanged*/ true, /*DecodeAPBValue*/ true, /*APBMax*/ 3,
    /*ClockSetAlwaysOK*/ true, /*MarksRelayAcks*/ false, /*CardTextWithZeros*/ true,
    /*HolidayCodes*/ 10, /*TSCodes*/ 10};

const TIdteckVariant iTDCVariant = {
    /*ClassName*/ "TiTDC", /*Type*/ 7, /*AddressDigits*/ 3, /*ShortReply*/ 11,
    /*InputCount*/ 15, /*OutputCount*/ 15, /*ReaderCount*/ 4,
    /*IORows*/ 45, /*IOColumns*/ 9, /*IOFirstColumn*/ 0, /*IOLastColumn*/ 8, /*IOFrameRowBase*/ 1,
    /*IOReadDataLength*/ 20,
    /*ShortenCardNumber*/ false, /*CardMemoryStep*/ 1000, /*CardMemoryLimit*/ 20000,
    /*InputNumberPos*/ 1, /*InputStampPos*/ 7, /*InputStatePos*/ 22,
    /*ReadIOTableAtStartup*/ false, /*ReadReaderModeAtStartup*/ false,
    /*HasAPBKey*/ false, /*APBSentOnlyIfChanged*/ false, /*DecodeAPBValue*/ false, /*APBMax*/ 255,
    /*ClockSetAlwaysOK*/ false, /*MarksRelayAcks*/ true, /*CardTextWithZeros*/ false,
    /*HolidayCodes*/ 10, /*TSCodes*/ 15};

// ---------------------------------------------------------------------------
// Creation.

TIdteckController::TIdteckController(const TIdteckVariant& AVariant, uint32_t AID, uint32_t ADBID)
    : TBaseController(AID, ADBID), FVariant(AVariant) {
  FSetConfig = false;
  SetControllerType(FVariant.Type);
  SetControllerMode(cm1Door);
  CardCount = 0;
  FCardMemory = -1;
  SetHWInputsCount(FVariant.InputCount);
  SetHWOutputsCount(FVariant.OutputCount);
  SetReadersCount(FVariant.ReaderCount);
  MaxTimeBetweenCmd = kStartPacingMs;
  MaxTriesCmd = kTimings[tkCommand].Retries;
  FIOTable.assign(static_cast<size_t>(FVariant.IORows), {});
  FHolidays.assign(static_cast<size_t>(FVariant.HolidayCodes), {});
  FTS.assign(static_cast<size_t>(FVariant.TSCodes), {});
}

TIdteckController::~TIdteckController() = default;

void TIdteckController::Trace(const std::string& AText) const { trace::Note(FVariant.ClassName, AText); }
void TIdteckController::TraceError(const std::string& AText) const { trace::Error(FVariant.ClassName, AText); }

std::string TIdteckController::Key(int AKeyIndex) const {
  return CfgPreff + std::string(ConfigKeyNames[static_cast<size_t>(AKeyIndex)]);
}

// ---------------------------------------------------------------------------
// Readers and doors: one door with an entry and an exit reader.

uint8_t TIdteckController::GetDoorReader(uint32_t) { return 1; }
uint32_t TIdteckController::GetReaderDoor(uint8_t) { return 1; }
TReaderType TIdteckController::GetReaderType(uint8_t ReaderIndex) { return ReaderIndex == 2 ? rtOut : rtIn; }

// ---------------------------------------------------------------------------
// Framing and queuing.

std::string TIdteckController::Frame(uint8_t ACode, const std::string& AData) const {
  std::string body = Format(FVariant.AddressDigits == 3 ? "%.3u" : "%.2u", ID);
  body.push_back(static_cast<char>(ACode));
  body += AData;
  std::string f(1, static_cast<char>(kIdteckStart));
  f += body;
  f += IDTECKChecksum(body);
  f.push_back(static_cast<char>(kIdteckEnd));
  return f;
}

int32_t TIdteckController::ReplyLength(int32_t ACmdType) const {
  if (ACmdType < 0 || ACmdType >= kIdteckCommandCount) return 0;
  const int32_t len = IdteckExpectedLengths[static_cast<size_t>(ACmdType)];
  return len == 10 ? FVariant.ShortReply : len;
}

TCmd* TIdteckController::Queue(int32_t ACmdType, const std::string& AData, int32_t AExpectedCount,
                               const std::string& ATemp, int32_t ADBID) {
  return AddCmd(Frame(IdteckCommandCodes[static_cast<size_t>(ACmdType)], AData), AExpectedCount, ACmdType, ATemp,
                ADBID);
}

void TIdteckController::Refuse(const std::string& AOperation, const std::string& AValue) {
  TraceError(AOperation + " refused: " + AValue);
  LastRefusal = AValue.rfind("PIN", 0) == 0 ? AOperation + ": PIN not accepted" : AOperation + ": " + AValue;
  ControllerError(ceCustomError, kRequestRefusedError, LastRefusal);
}

void TIdteckController::RefuseCardNumber(const std::string& AOperation, const std::string& ACardNumber) {
  Refuse(AOperation, "card number \"" + ShownValue(ACardNumber) + "\"" +
                         (AllDigits(ACardNumber) ? " does not fit the frame" : ""));
}

std::vector<TByteRange> TIdteckController::SecretBytes(const TCmd& ACmd, std::string_view AFrame,
                                                       bool AReply) const {
  // Start byte and address before the code; checksum and end byte after the data.
  const size_t dataAt = 1 + static_cast<size_t>(FVariant.AddressDigits) + 1;
  if (AFrame.size() < dataAt + 5) return {};
  const size_t dataEnd = AFrame.size() - 5;
  if (!AReply && ACmd.CmdType == cmAddCard && dataEnd - dataAt >= 8) {
    // Card, four PIN digits, two time-schedule digits and "30".
    return {{dataEnd - 8, 4}};
  }
  if (AReply && ACmd.CmdType == cmReadCard && dataEnd - dataAt == 10) return {{dataAt + 4, 4}};
  return {};
}

bool TIdteckController::GenerateCommand(TCmd*& ACmd) {
  const bool yielded = TBaseController::GenerateCommand(ACmd);
  // A clock write may have waited behind the start-up reads of other
  // controllers on the line, or for a retry: it carries the time of sending.
  if (yielded && ACmd && ACmd->CmdType == cmSetTime)
    ReplaceFrame(*ACmd, Frame(IdteckCommandCodes[cmSetTime], ClockText(Platform().NowLocal())));
  return yielded;
}

void TIdteckController::GenerateCommandSetupNewCommand() {
  TBaseController::GenerateCommandSetupNewCommand();
  Cmd->ExpectedStartChar = std::string(1, static_cast<char>(kIdteckStart));
  Cmd->ExpectedEndChar = std::string(1, static_cast<char>(kIdteckEnd));
  ApplyTiming(*this, kTimings[tkCommand]);
}

// ---------------------------------------------------------------------------
// Cards.

std::optional<std::string> TIdteckController::NormaliseCardNumber(const std::string& ACardNumber) const {
  if (!AllDigits(ACardNumber)) return std::nullopt;
  std::string s = ACardNumber;
  if (FVariant.ShortenCardNumber && s.size() > 8) {
    // Eight digits hold the number: only leading zeros may go.
    const size_t cut = s.size() - 8;
    if (s.find_first_not_of('0') < cut) return std::nullopt;
    s.erase(0, cut);
  }
  if (s.size() < 8) s.insert(0, 8 - s.size(), '0');
  return s;
}

std::optional<uint32_t> TIdteckController::CardMemorySize(int64_t AWanted) const {
  const int64_t step = FVariant.CardMemoryStep;
  int64_t n = AWanted <= step ? step : ((AWanted + step - 1) / step) * step;
  if (n > static_cast<int64_t>(FVariant.CardMemoryLimit)) return std::nullopt;
  return static_cast<uint32_t>(n);
}

uint32_t TIdteckController::PendingAdds() {
  uint32_t n = 0;
  {
    auto locked = CommandList.Lock();
    for (const auto& c : locked.Items())
      if (c && c->CmdType == cmAddCard) ++n;
  }
  if (Cmd && Cmd->CmdType == cmAddCard && Cmd->State != csFinish) ++n;
  return n;
}

void TIdteckController::cmdAddUser(const std::string& ACardNumber, const std::string& APassword,
                                   const std::string&, const std::string&, uint32_t ARelay, uint32_t ATSCode,
                                   uint32_t, int32_t ADBID) {
  auto card = NormaliseCardNumber(ACardNumber);
  if (!card) return RefuseCardNumber("cmdAddUser", ACardNumber);
  std::string pin = APassword.empty() ? std::string("7391") : APassword;
  // The frame holds four PIN digits: a longer PIN is refused, never cut.
  if (!AllDigits(pin) || pin.size() > 4) return Refuse("cmdAddUser", "PIN \"" + MaskedPin(APassword) + "\"");
  if (pin.size() < 4) pin.insert(0, 4 - pin.size(), '0');
  if (ATSCode > 99) return Refuse("cmdAddUser", Format("time-schedule code %u", ATSCode));

  // The memory must hold the cards stored, those already on their way and this one.
  const int64_t wanted = static_cast<int64_t>(CardCount) + PendingAdds() + 1;
  if (FCardMemory < wanted) {
    if (auto n = CardMemorySize(wanted)) {
      FCardMemory = static_cast<int32_t>(*n);
      Queue(cmSetCardMemory, Format("%.5u", *n), ReplyLength(cmSetCardMemory), "", -1);
    } else {
      Trace(Format("Card memory above %u not sent", FVariant.CardMemoryLimit));
    }
  }
  Queue(cmAddCard, *card + pin + Format("%.2u", ATSCode) + "30", ReplyLength(cmAddCard), "", ADBID);
  TRegisteredCard rc;
  rc.CardNumber = *card;
  rc.Password = pin;
  rc.Doors = ARelay;
  rc.TSCode1 = static_cast<int32_t>(ATSCode);
  FRegisteredCards[*card] = rc;
}

void TIdteckController::cmdDelUser(const std::string& ACardNumber, const std::string&, const std::string&,
                                   const std::string&, uint32_t, uint32_t, uint32_t, int32_t ADBID) {
  auto card = NormaliseCardNumber(ACardNumber);
  if (!card) return RefuseCardNumber("cmdDelUser", ACardNumber);
  Queue(cmDelCard, *card, ReplyLength(cmDelCard), *card, ADBID);
  FRegisteredCards.erase(*card);
}

void TIdteckController::cmdSetCardMemory(int32_t aCardMemory) {
  auto n = CardMemorySize(aCardMemory);
  if (!n) {
    Trace(Format("Card memory %d above %u not sent", aCardMemory, FVariant.CardMemoryLimit));
    return;
  }
  FCardMemory = static_cast<int32_t>(*n);
  Queue(cmSetCardMemory, Format("%.5u", *n), ReplyLength(cmSetCardMemory), "", -1);
}

void TIdteckController::cmdReadCard(const std::string& ACardNumber, int32_t ADBID) {
  if (!AllDigits(ACardNumber)) return RefuseCardNumber("cmdReadCard", ACardNumber);
  std::string padded = ACardNumber;
  if (padded.size() < 10) padded.insert(0, 10 - padded.size(), '0');
  std::string data;
  for (char c : padded) data.push_back(static_cast<char>(c - '0'));
  // Collected up to the end byte, so the reply is never cut short.
  Queue(cmReadCard, data, 0, padded, ADBID);
}

void TIdteckController::cmdReadRegisteredCardsCount() { Queue(cmReadCards, "0", ReplyLength(cmReadCards), "", -1); }
void TIdteckController::cmdReadRegisteredCards(int32_t) {}

// ---------------------------------------------------------------------------
// Clock, relays, address, initialisation.

void TIdteckController::cmdGetCtrTime() { Queue(cmGetTime, "", ReplyLength(cmGetTime), "", -1); }

std::string TIdteckController::ClockText(const TDateTime& ADateTime) {
  // The device's clock is written one second ahead.
  return Format("%.4d%.2d%.2d%.1d%.2d%.2d%.2d", ADateTime.Year(), ADateTime.Month(), ADateTime.Day(),
                ADateTime.DayOfWeekISO(), ADateTime.Hour(), ADateTime.Minute(), ADateTime.Second() + 1);
}

void TIdteckController::cmdSetCtrTime(const TDateTime& ADateTime, int32_t ADBID) {
  Queue(cmSetTime, ClockText(ADateTime), ReplyLength(cmSetTime), "", ADBID);
}

void TIdteckController::cmdOpenRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) {
  if (ARelay > 9) return Refuse("cmdOpenRelay", Format("relay %u", ARelay));
  if (ATimeSec > 99) return Refuse("cmdOpenRelay", Format("time %u s", ATimeSec));
  Queue(cmOpenRelay, Format("%u1%.2u", ARelay, ATimeSec), ReplyLength(cmOpenRelay), Format("%u", ARelay), ADBID);
}

void TIdteckController::cmdCloseRelay(uint32_t ARelay, uint8_t, int32_t) {
  if (ARelay > 9) return Refuse("cmdCloseRelay", Format("relay %u", ARelay));
  Queue(cmCloseRelay, Format("%u000", ARelay), FVariant.ShortReply, Format("%u", ARelay), -1);
}

void TIdteckController::cmdOpenAllRelays(uint8_t, int32_t ADBID) {
  for (uint32_t r = 1; r <= 5; ++r) cmdOpenRelay(r, 99, ADBID);
}

void TIdteckController::cmdChangeID(int32_t ANewID, int32_t ADBID) {
  if (ANewID < 0 || ANewID > 254) return Refuse("cmdChangeID", Format("address %d", ANewID));
  Queue(cmChangeID, std::string(1, static_cast<char>(ANewID)), ReplyLength(cmChangeID), Format("%d", ANewID),
        ADBID);
}

void TIdteckController::cmdSystemInit(TSystemInits AType, int32_t ADBID) {
  if (AType > siOrrin) return Refuse("cmdSystemInit", Format("kind %u", static_cast<unsigned>(AType)));
  Queue(cmSysInit, Format("%u", static_cast<unsigned>(AType) + 1), ReplyLength(cmSysInit),
        Format("%u", static_cast<unsigned>(AType)), ADBID);
}

void TIdteckController::cmdSetIO(int32_t, int32_t, TLockType, int32_t) {}

// ---------------------------------------------------------------------------
// Poll, version, mode.

void TIdteckController::cmdPool() {
  TBaseController::cmdPool();
  Queue(cmPool, "9", ReplyLength(cmPool), "", -1);
}

void TIdteckController::cmdPoolConfirm() { Queue(cmPoolConfirm, "1", ReplyLength(cmPoolConfirm), "", -1); }
void TIdteckController::cmdGetVersion(int32_t) { Queue(cmGetVersion, "", ReplyLength(cmGetVersion), "", -1); }
void TIdteckController::cmdGetControllerMode() { Queue(cmLedColor, "", ReplyLength(cmLedColor), "", -1); }

void TIdteckController::cmdSetControllerMode(TControllerMode aNewControllerMode) {
  if (aNewControllerMode > cmMFMasterController)
    return Refuse("cmdSetControllerMode", Format("mode %u", static_cast<unsigned>(aNewControllerMode)));
  Queue(cmShowLedAddress, std::string(1, static_cast<char>(aNewControllerMode)), ReplyLength(cmShowLedAddress),
        Format("%u", static_cast<unsigned>(aNewControllerMode)), -1);
}

// ---------------------------------------------------------------------------
// IO table, time schedules, holidays.

void TIdteckController::cmdReadIOTable(uint8_t AInput) {
  const int row = AInput - FVariant.IOFrameRowBase + 1;
  if (row < 1 || row > FVariant.IORows) return Refuse("cmdReadIOTable", Format("row %u", AInput));
  Queue(cmReadIOTable, Format("%u000000000000", AInput + 30u), ReplyLength(cmReadIOTable), Format("%u", AInput),
        -1);
}

void TIdteckController::cmdSetIOTable(uint8_t AInput) {
  const int row = AInput - FVariant.IOFrameRowBase + 1;
  if (row < 1 || row > FVariant.IORows) return Refuse("cmdSetIOTable", Format("row %u", AInput));
  std::string data = Format("%.2u", AInput);
  const auto& values = FIOTable[static_cast<size_t>(row - 1)];
  for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c) {
    const unsigned v = values[static_cast<size_t>(c)];
    if (v > 99) return Refuse("cmdSetIOTable", Format("row %u column %d value %u", AInput, c, v));
    data += Format("%.2u", v);
  }
  Queue(cmSetIOTable, data, ReplyLength(cmSetIOTable), "", -1);
}

void TIdteckController::cmdReadTS(uint8_t ATSCode) {
  if (ATSCode > 99) return Refuse("cmdReadTS", Format("code %u", ATSCode));
  Queue(cmReadTS, Format("%.2u", ATSCode), ReplyLength(cmReadTS), "", -1);
}

void TIdteckController::cmdSetTS(uint8_t ATSCode) {
  std::string data(1, static_cast<char>(ATSCode));
  data.push_back('\0');
  Queue(cmSetTS, data, ReplyLength(cmSetTS), "", -1);
}

void TIdteckController::cmdReadHoliday(uint8_t AHolidayCode) {
  if (AHolidayCode > 99) return Refuse("cmdReadHoliday", Format("code %u", AHolidayCode));
  Queue(cmReadHoliday, Format("%.2u", AHolidayCode), ReplyLength(cmReadHoliday), "", -1);
}

void TIdteckController::cmdSetHoliday(uint8_t AHolidayCode) {
  Queue(cmSetHoliday, std::string(1, static_cast<char>(AHolidayCode)), ReplyLength(cmSetHoliday), "", -1);
}

// ---------------------------------------------------------------------------
// Reader modes, duress, anti-passback.

void TIdteckController::cmdGetReaderMode() { Queue(cmGetRMode, "900", ReplyLength(cmGetRMode), "", -1); }

void TIdteckController::cmdSetReaderMode() {
  const unsigned r1 = fRMode[0], r2 = fRMode[1];
  if (r1 < 1 || r1 > 2 || r2 < 1 || r2 > 2) return Refuse("cmdSetReaderMode", Format("modes %u/%u", r1, r2));
  Queue(cmSetRMode, Format("%u00", ((r2 - 1) + 2 * (r1 - 1)) % 256 + 1), ReplyLength(cmSetRMode), "", -1);
}

void TIdteckController::cmdGetDurresMode() {}

void TIdteckController::cmdSetDurresMode(const std::string&) {
  const unsigned m1 = FDurresMode[0], p1 = FDurresMode[1], m2 = FDurresMode[2], p2 = FDurresMode[3];
  if (m1 > 1 || m2 > 1 || p1 > 99 || p2 > 99)
    return Refuse("cmdSetDurresMode", Format("modes %u/%u passwords %u/%u", m1, m2, p1, p2));
  std::string data;
  data.push_back(static_cast<char>(m1));
  data += ByteToBCDChar(static_cast<int32_t>(p1));
  data.push_back(static_cast<char>(m2));
  data += ByteToBCDChar(static_cast<int32_t>(p2));
  Queue(cmSetDurresM, data, ReplyLength(cmSetDurresM), "", -1);
}

void TIdteckController::cmdGetAPB() { Queue(cmGetAPB, "9", ReplyLength(cmGetAPB), "", -1); }
void TIdteckController::cmdClearAPBFlag() {}

void TIdteckController::cmdSetAPB(int32_t aAPBMode) {
  if (aAPBMode < 0 || aAPBMode > 255) return Refuse("cmdSetAPB", Format("mode %d", aAPBMode));
  Queue(cmSetAPB, Format("%d", aAPBMode), ReplyLength(cmSetAPB), "", -1);
}

void TIdteckController::SetAPB(uint8_t Value) {
  if (!FVariant.APBSentOnlyIfChanged) {
    cmdSetAPB(Value % 128);
    return;
  }
  if (Value > apbEnabledD12) return Refuse("SetAPB", Format("mode %u", Value));
  if (Value != FAPB) cmdSetAPB(Value);
  FAPB = static_cast<TAPBModes>(Value);
}

// ---------------------------------------------------------------------------
// Start-up.

void TIdteckController::GetStartupConfiguration() {
  TBaseController::GetStartupConfiguration();
  cmdReadRegisteredCardsCount();
  cmdGetAPB();
  if (FVariant.ReadIOTableAtStartup)
    for (int r = 1; r <= FVariant.IORows; ++r)
      cmdReadIOTable(static_cast<uint8_t>(r - 1 + FVariant.IOFrameRowBase));
  if (FVariant.ReadReaderModeAtStartup) cmdGetReaderMode();
  MaxTimeBetweenCmd = kStartupPacingMs;
}

// ---------------------------------------------------------------------------
// Reply check.

TIdteckReply ReadIdteckReply(std::string_view AFrame, int AAddressDigits, int32_t AExpectedCount) {
  TIdteckReply out;
  if (AFrame.size() <= 9) return out;
  out.Record = TIdteckCmd::Parse(AFrame, AAddressDigits);
  if (!out.Record) return out;
  // The check bytes must be those of the body (address, code, data): a reply
  // damaged on the line is asked again, never read, not even as a device error.
  if (out.Record->Footer.CheckSum != IDTECKChecksum(AFrame.substr(1, AFrame.size() - 6))) return out;
  if (out.Record->GetDataSize() == 1) {
    const uint8_t b = *out.Record->Byte(0);
    if (b == '0' || (b >= 'A' && b <= 'X')) {
      out.Check = TIdteckCheck::DeviceError;
      out.ErrorCode = b;
      return out;
    }
  }
  const bool lengthOk = AExpectedCount > 0 && AFrame.size() == static_cast<size_t>(AExpectedCount);
  const bool endOk = static_cast<uint8_t>(AFrame.back()) == kIdteckEnd;
  out.Check = lengthOk || endOk ? TIdteckCheck::Ok : TIdteckCheck::Bad;
  return out;
}

// ---------------------------------------------------------------------------
// Poll event records.

namespace {

// Fifteen digit characters from APos; empty when absent or not digits. A
// second 60 reads as 59; an impossible date gives the PC's local time.
std::optional<TDateTime> ReadTimeStamp(const TIdteckVariant& AVariant, const TIdteckCmd& R, size_t APos) {
  auto year = R.Number(APos, 4), month = R.Number(APos + 4, 2), day = R.Number(APos + 6, 2),
       dow = R.Number(APos + 8, 1), hour = R.Number(APos + 9, 2), minute = R.Number(APos + 11, 2),
       second = R.Number(APos + 13, 2);
  if (!year || !month || !day || !dow || !hour || !minute || !second) return std::nullopt;
  // The clock is written one second ahead, so the device can report second 60.
  const int sec = *second == 60 ? 59 : static_cast<int>(*second);
  if (auto t = TDateTime::TryCreate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day),
                                    static_cast<int>(*hour), static_cast<int>(*minute), sec))
    return *t;
  const TDateTime now = Platform().NowLocal();
  trace::Note(AVariant.ClassName, "Invalid event time " + *R.Text(APos, 15) + ", taken as " + now.ToString());
  return now;
}

}  // namespace

std::optional<TIdteckPollRecord> ReadIdteckPollRecord(const TIdteckVariant& AVariant, const TIdteckCmd& R) {
  TIdteckPollRecord out;
  const auto kind = R.Byte(0);
  if (!kind) return std::nullopt;
  out.Record = *kind;
  const size_t stamp = AVariant.InputStampPos;
  const size_t stateAt = AVariant.InputStatePos;
  auto ignored = [&](const std::string& AText) {
    trace::Note(AVariant.ClassName, AText);
    return out;
  };
  switch (*kind) {
    case '1':
      for (size_t i = 1; i <= 10; ++i) {
        auto v = R.Digit(i);
        if (!v) return std::nullopt;
        out.High[i - 1] = *v == 1;
      }
      out.Kind = TIdteckPollRecord::prState;
      return out;
    case '2': {
      auto reader = R.Digit(1);
      auto card = R.Text(2, 8);
      auto digit = R.Digit(25);
      if (!reader || !card || !digit) return std::nullopt;
      auto when = ReadTimeStamp(AVariant, R, 10);
      if (!when) return std::nullopt;
      out.Kind = TIdteckPollRecord::prUser;
      out.Reader = *reader;
      // A card field of anything but digits (a reader that sent raw bytes)
      // is reported as its bytes in hex after a "?": storable and shown as
      // it came, and never taken for a card number.
      if (AllDigits(*card)) {
        out.User = (AVariant.CardTextWithZeros ? "00" : "") + *card;
      } else {
        out.User = MarkedHex(*card);
        trace::Note(AVariant.ClassName, "Card field not digits, reported as " + out.User);
      }
      out.Event = static_cast<TEvents>(*digit + 3);
      out.When = *when;
      return out;
    }
    case '3':
    case '5': {
      auto digit = R.Digit(stateAt);
      if (!digit) return std::nullopt;
      auto when = ReadTimeStamp(AVariant, R, stamp);
      if (!when) return std::nullopt;
      if (*digit > 1) return ignored(Format("Door event %c with state %u ignored", *kind, *digit));
      // "3": left open (0) / closed again (1); "5": forced open (0) / closed (1).
      out.Kind = TIdteckPollRecord::prInput;
      out.Input = 2;
      out.Event = *kind == '3' ? (*digit == 0 ? eOvertimeDoorOpen : eOvertimeDoorClose)
                               : (*digit == 0 ? eForcedDoorOpened : eForcedDoorClosed);
      out.When = *when;
      return out;
    }
    case '4': {
      auto input = R.Digit(AVariant.InputNumberPos);
      if (!input || R.GetDataSize() < static_cast<int32_t>(stamp + 15)) return std::nullopt;
      if (*input < 1 || *input > 5) return ignored(Format("Input event for input %u ignored", *input));
      std::optional<uint8_t> digit;
      if (*input == 2) {
        digit = R.Digit(stateAt);
        if (!digit) return std::nullopt;
      }
      auto when = ReadTimeStamp(AVariant, R, stamp);
      if (!when) return std::nullopt;
      TEvents type = eDetectedSensor;
      if (*input == 1) type = eExitButton;
      if (*input == 2) {
        if (*digit > 1) return ignored(Format("Door contact state %u ignored", *digit));
        type = *digit == 0 ? eDoorOpen : eDoorClose;
      }
      out.Kind = TIdteckPollRecord::prInput;
      out.Input = *input;
      out.Event = type;
      out.When = *when;
      return out;
    }
    default:
      return out;
  }
}

// ---------------------------------------------------------------------------
// Reply handling: read and check once, decode, settle once, then raise.

bool TIdteckController::ProccessResponse() {
  TBaseController::ProccessResponse();
  // No command in flight (or a handler of the configuration applied in the
  // base step switched the controller off and on again).
  if (!Cmd) return false;
  TCmd& cmd = *Cmd;
  const bool more = !ConfigReady();
  if (cmd.Timeout && cmd.Result.size() > 6) cmd.Timeout = false;
  if (cmd.Timeout) return SettleTimeOut(more);
  TBaseController::CheckResponseForError();
  const TIdteckReply reply = ReadIdteckReply(cmd.Result, FVariant.AddressDigits, cmd.ExpectedCount);
  return Settle(Judge(cmd, reply), reply, more);
}

TIdteckController::TDecoded TIdteckController::Judge(const TCmd& ACmd, const TIdteckReply& AReply) {
  if (AReply.Check == TIdteckCheck::DeviceError) {
    // A retried delete answered "not in memory": the earlier try deleted the
    // card and its acknowledgement was lost. The delete is done.
    if (AReply.ErrorCode == 'D' && ACmd.CmdType == cmDelCard && ACmd.Tries > 0) return Ends(TEnd::AlreadyDeleted);
    return Ends(TEnd::DeviceError);
  }
  const bool open = ACmd.State != csFinish;
  if (AReply.Check == TIdteckCheck::Bad && open)
    return Ends(ACmd.CmdType == cmPoolConfirm ? TEnd::Unconfirmed : TEnd::Retry);
  if (ACmd.ExpectedCount == -1 || ACmd.CmdType == cmPoolConfirm || !open) return Ends(TEnd::Unread);
  if (!AReply.Record) return Ends(TEnd::Damaged);
  return Decode(ACmd, *AReply.Record);
}

bool TIdteckController::SettleTimeOut(bool AMore) {
  TCmd& cmd = *Cmd;
  if (cmd.CmdType == cmPoolConfirm) {
    EndUnansweredConfirmation(cmd, "no reply");
    RaiseRxTx(rtTimeOut);
    AddCmdToHistory();
    return false;
  }
  // Closed for good by this try: move on to the next controller.
  const bool last = cmd.State == csFinish || static_cast<int32_t>(cmd.Tries) >= MaxTriesCmd;
  RetryCommand();
  return last && !ConfigReady() ? false : AMore;
}

bool TIdteckController::Settle(const TDecoded& AEnd, const TIdteckReply& AReply, bool AMore) {
  TCmd& cmd = *Cmd;
  const std::string name(IdteckCommandName(cmd.CmdType));
  switch (AEnd.End) {
    case TEnd::Retry:
    case TEnd::Damaged:
      if (AEnd.End == TEnd::Damaged) {
        // Nothing was taken from it; asked again like a failed check.
        cmd.CmdResult = cmdrNone;
        cmd.ErrorDescription += "Damaged reply | ";
        Trace("Damaged reply to " + name);
      }
      RaiseRxTx(rtReceive);
      RetryCommand();
      return AMore;
    case TEnd::Unconfirmed:
      EndUnansweredConfirmation(cmd, "damaged reply");
      break;
    case TEnd::AlreadyDeleted:
      cmd.ErrorDescription = name + " - " + GetIdteckErrorText(static_cast<char>(AReply.ErrorCode)) +
                             " - card already deleted by an earlier try | " + cmd.ErrorDescription;
      Trace("Card " + IdteckPrintable(cmd.TempParameter) + " was already deleted by an earlier try");
      if (CardCount > 0) --CardCount;
      cmd.CmdResult = cmdrOK;
      cmd.State = csFinish;
      break;
    case TEnd::DeviceError:
      cmd.ErrorDescription = name + " - " + GetIdteckErrorText(static_cast<char>(AReply.ErrorCode)) + " | " +
                             cmd.ErrorDescription;
      cmd.State = csFinish;
      RaiseRxTx(rtReceive);
      ControllerError(ceCtrlError, AReply.ErrorCode);
      AddCmdToHistory();
      return AMore;
    case TEnd::Unread:
      cmd.State = csFinish;
      break;
    case TEnd::Done:
    case TEnd::Unknown: {
      if (AEnd.End == TEnd::Unknown) {
        cmd.ErrorDescription = name + " - " + "Decode Unknown Response from controller! |" + cmd.ErrorDescription +
                               " | ";
        cmd.CmdResult = cmdrError;
      } else {
        cmd.CmdResult = cmdrOK;
      }
      cmd.State = csFinish;
      // Settled: a handler of what follows may queue commands or switch the
      // controller off, so the command is not read again.
      const int32_t type = cmd.CmdType;
      const std::string temp = cmd.TempParameter;
      RaiseRxTx(rtReceive);
      if (AEnd.End == TEnd::Done)
        RaiseDecoded(AEnd, type, temp);
      else
        ControllerError(ceCtrlError, 301);
      AddCmdToHistory();
      return CommandList.Count() > 0;
    }
  }
  RaiseRxTx(rtReceive);
  AddCmdToHistory();
  return AMore;
}

void TIdteckController::EndUnansweredConfirmation(TCmd& ACmd, const char* AReason) const {
  // A confirmation is never sent twice: a device that deletes its oldest
  // event on every confirmation would lose an event nobody has read. The
  // next poll shows whether the event is still stored (then it is raised
  // and confirmed again), so nothing is lost either way.
  Trace(std::string("Event confirmation not repeated after ") + AReason + "; the next poll shows the event store");
  ACmd.ErrorDescription += std::string("Confirmation not repeated (") + AReason + ") | ";
  ACmd.State = csFinish;
}

void TIdteckController::RaiseDecoded(const TDecoded& AEnd, int32_t ACmdType, const std::string& ATempParameter) {
  switch (ACmdType) {
    case cmPool:
      if (AEnd.Poll) RaisePollRecord(*AEnd.Poll);
      break;
    case cmSysInit:
      // The count read corrects the zero after a partial initialisation.
      if (ATempParameter == "0")
        GetStartupConfiguration();
      else if (AEnd.Ack)
        cmdReadRegisteredCardsCount();
      break;
    case cmChangeID:
      ChangeID(ATempParameter);
      break;
    default:
      break;
  }
}

void TIdteckController::RaisePollRecord(const TIdteckPollRecord& ARecord) {
  FEventsStored = true;
  switch (ARecord.Kind) {
    case TIdteckPollRecord::prState:
      for (uint8_t n = 1; n <= 5; ++n) {
        SetHWInputs(n, 0, ARecord.High[n - 1u] ? ieHigh : ieLow);
        SetHWOutputs(n, ARecord.High[4u + n] ? ieHigh : ieLow);
      }
      break;
    case TIdteckPollRecord::prUser:
      RaiseUserEvent(1, ARecord.Reader, ARecord.User, "", ARecord.When, ARecord.Event);
      break;
    case TIdteckPollRecord::prInput:
      RaiseInputEvent(ARecord.Input, 0, ARecord.When, ARecord.Event, 2);
      break;
    case TIdteckPollRecord::prNothing:
      break;
  }
  if (ARecord.Record <= '1') {
    // Nothing stored: poll again in a second.
    MaxTimeBetweenCmd = kIdlePacingMs;
  } else if (!FEventsStored) {
    // The handlers could not store the event: it stays in the device and
    // the poll in a second reads it again.
    Trace(Format("Event %c not stored, not confirmed", ARecord.Record));
    MaxTimeBetweenCmd = kIdlePacingMs;
  } else {
    cmdPoolConfirm();
    MaxTimeBetweenCmd = 0;
  }
}

void TIdteckController::ChangeID(const std::string& ANewID) {
  auto next = ParseValue(ANewID);
  if (!next || *next > 254) return;
  const uint32_t old = ID;
  ID = static_cast<uint32_t>(*next);
  // The owner records the new address from this notification.
  if (ID != old) RaiseSystemNotify(sjIDChange, snUpdate, static_cast<int32_t>(old));
  ClearCmdList();
}

// ---------------------------------------------------------------------------
// Decoders.

TIdteckController::TDecoded TIdteckController::Decode(const TCmd& ACmd, const TIdteckCmd& R) {
  // Every reply carries at least one data byte.
  if (R.GetDataSize() == 0) return Ends(TEnd::Damaged);
  const bool ack = R.GetDataSize() == 1;
  // An acknowledgement ends its command OK; any other reply only when its
  // decoder reads it.
  const TEnd ackEnd = DecodeAck(ACmd, R);
  if (ackEnd == TEnd::Damaged) return Ends(TEnd::Damaged);
  const TEnd plain = ackEnd;
  auto end = [&](TEnd AEnd) { return Ends(AEnd, ack); };
  switch (ACmd.CmdType) {
    case cmAddCard:
      if (ack) ++CardCount;
      return end(plain);
    case cmDelCard:
      if (ack && CardCount > 0) --CardCount;
      return end(plain);
    case cmPool:
      return DecodePoolEvent(R);
    case cmReadHoliday:
      return end(DecodeHolidays(R));
    case cmSysInit:
      return end(TEnd::Done);
    case cmReadIOTable:
      return end(DecodeIOTable(ACmd, R, plain));
    case cmSetTime:
      return end(FVariant.ClockSetAlwaysOK ? TEnd::Done : plain);
    case cmGetTime:
      return end(DecodeCtrTime(R));
    case cmGetVersion:
      return end(DecodeVersion(R));
    case cmReadCard:
      return end(DecodeReadCard(ACmd, R, plain));
    case cmReadCards:
      return end(DecodeCardsCount(R, plain));
    case cmReadTS:
      return end(DecodeTimeSchedules(R));
    case cmGetRMode:
      return end(DecodeReaderMode(R));
    case cmGetDurredM:
      return end(DecodeDurresMode(R, plain));
    case cmGetAPB:
      return end(DecodeAPB(R));
    case cmOpenRelay:
    case cmCloseRelay:
      if (FVariant.MarksRelayAcks) {
        auto relay = ParseValue(ACmd.TempParameter);
        if (relay && *relay < static_cast<int64_t>(FRelays.size()))
          FRelays[static_cast<size_t>(*relay)] = ACmd.CmdType == cmOpenRelay;
      }
      return end(plain);
    default:
      // The address change among them: its acknowledgement is its answer.
      return end(plain);
  }
}

TIdteckController::TEnd TIdteckController::DecodeAck(const TCmd& ACmd, const TIdteckCmd& R) {
  if (R.GetDataSize() != 1) return TEnd::Unknown;
  if (ACmd.CmdType == cmLedColor) {
    const uint8_t mode = *R.Byte(0);
    if (mode > cmMFMasterController) return TEnd::Damaged;
    SetControllerMode(static_cast<TControllerMode>(mode));
    return TEnd::Done;
  }
  if (ACmd.CmdType == cmSysInit) CardCount = 0;
  if (ACmd.CmdType == cmShowLedAddress) {
    auto mode = ParseValue(ACmd.TempParameter);
    if (mode && *mode <= cmMFMasterController) SetControllerMode(static_cast<TControllerMode>(*mode));
  }
  return TEnd::Done;
}

TIdteckController::TDecoded TIdteckController::DecodePoolEvent(const TIdteckCmd& R) const {
  if (R.Header.Cmd != IdteckCommandCodes[cmPool]) {
    // An add or delete acknowledgement answering the poll.
    const bool ack = R.Header.Cmd == IdteckCommandCodes[cmAddCard] || R.Header.Cmd == IdteckCommandCodes[cmDelCard];
    return Ends(ack ? TEnd::Done : TEnd::Unknown);
  }
  auto record = ReadIdteckPollRecord(FVariant, R);
  if (!record) return Ends(TEnd::Damaged);
  return TDecoded{TEnd::Done, false, std::move(record)};
}

TIdteckController::TEnd TIdteckController::DecodeHolidays(const TIdteckCmd& R) {
  auto code = R.Number(0, 2);
  if (!code || *code >= FHolidays.size() || R.GetDataSize() < 2 + 4 * kHolidaySlots) return TEnd::Damaged;
  for (int s = 1; s <= kHolidaySlots; ++s) {
    const std::string entry = IdteckPrintable(*R.Text(2 + 4 * static_cast<size_t>(s - 1), 4));
    FHolidays[*code][static_cast<size_t>(s - 1)] = entry;
    Cfg.SetValue(Key(8) + Format("%u.%d", *code, s), entry);
  }
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeTimeSchedules(const TIdteckCmd& R) {
  auto code = R.Number(0, 2);
  if (!code || *code >= FTS.size() || R.GetDataSize() < 2 + 40 * 7 + 8 * 4 + 4 * 2 + 4) return TEnd::Damaged;
  for (int d = 0; d < kTSDays; ++d)
    for (int p = 0; p < kTSPeriods; ++p)
      for (int k = 1; k <= 2; ++k) {
        const size_t at = 2 + 40 * static_cast<size_t>(d) + 8 * static_cast<size_t>(p) + 4 * static_cast<size_t>(k);
        const std::string entry = IdteckPrintable(*R.Text(at, 4));
        FTS[*code][static_cast<size_t>(d)][static_cast<size_t>(p)][static_cast<size_t>(k - 1)] = entry;
        Cfg.SetValue(Key(7) + Format("%u.%d.%d.%d", *code, d, p, k), entry);
      }
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeIOTable(const TCmd& ACmd, const TIdteckCmd& R, TEnd APlain) {
  if (R.GetDataSize() != FVariant.IOReadDataLength) return APlain;  // not decoded: 301
  auto input = ParseValue(ACmd.TempParameter);
  if (!input) return TEnd::Damaged;
  const int64_t row = *input - FVariant.IOFrameRowBase + 1;
  if (row < 1 || row > FVariant.IORows) return TEnd::Damaged;
  auto echo = R.Number(0, 2);
  if (!echo || (*echo != *input && *echo != *input + 30)) return TEnd::Damaged;
  const int count = FVariant.IOLastColumn - FVariant.IOFirstColumn + 1;
  std::array<uint8_t, 9> values{};
  for (int i = 0; i < count; ++i) {
    auto v = R.Number(2 + 2 * static_cast<size_t>(i), 2);
    if (!v) return TEnd::Damaged;
    values[static_cast<size_t>(i)] = static_cast<uint8_t>(*v);
  }
  auto& stored = FIOTable[static_cast<size_t>(row - 1)];
  if (FVariant.IOFirstColumn > 0) stored[0] = static_cast<uint8_t>(*input);
  for (int i = 0; i < count; ++i) {
    const int c = FVariant.IOFirstColumn + i;
    stored[static_cast<size_t>(c)] = values[static_cast<size_t>(i)];
    Cfg.SetValue(Key(16) + Format("%lld.%d", static_cast<long long>(row), c),
                 Format("%u", values[static_cast<size_t>(i)]));
  }
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeCtrTime(const TIdteckCmd& R) {
  std::array<int, 7> v{};
  for (size_t i = 0; i < 7; ++i) {
    auto b = R.Byte(i);
    if (!b || !IsBCD(*b)) return TEnd::Damaged;
    v[i] = BCDToByte(*b);
  }
  const int sec = v[0] == 60 ? 59 : v[0];
  auto t = TDateTime::TryCreate(v[6] + 2000, v[5], v[4], v[2], v[1], sec);
  if (!t) return TEnd::Damaged;
  HWDeltaTime = Platform().NowLocal().MsBetween(*t);
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeVersion(const TIdteckCmd& R) {
  if (R.GetDataSize() > 1) {
    const std::string& d = R.Data();
    HWMODEL = IdteckPrintable(d.substr(0, 4));
    HWFirmwareVersion = IdteckPrintable(d.size() > 4 ? d.substr(4, 2) : std::string());
    HWSerialNumber = IdteckPrintable(d.size() > 6 ? d.substr(6, 10) : std::string());
    // The base class's numeric values follow the texts, so code holding a base
    // pointer reads the version the device reported (0 when it is not a number).
    TBaseController::HWFirmwareVersion = DecimalValue(HWFirmwareVersion);
    TBaseController::HWSerialNumber = DecimalValue(HWSerialNumber);
  }
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeReadCard(const TCmd& ACmd, const TIdteckCmd& R, TEnd APlain) {
  if (R.GetDataSize() != 10) return APlain;  // not decoded: 301
  for (size_t i = 4; i < 10; ++i)
    if (!IsBCD(*R.Byte(i))) return TEnd::Damaged;
  TRegisteredCard rc;
  rc.CardNumber = ACmd.TempParameter;
  for (size_t i = 4; i <= 7; ++i) rc.Password += Format("%u", BCDToByte(*R.Byte(i)));
  rc.TSCode1 = BCDToByte(*R.Byte(8));
  rc.Doors = BCDToByte(*R.Byte(9));
  FRegisteredCards[ACmd.TempParameter] = rc;
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeCardsCount(const TIdteckCmd& R, TEnd APlain) {
  if (R.GetDataSize() != 5) return APlain;  // not decoded: 301
  auto n = R.Number(0, 5);
  if (!n) return TEnd::Damaged;
  CardCount = *n;
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeReaderMode(const TIdteckCmd& R) {
  auto v = R.Digit(0);
  if (!v) return TEnd::Damaged;
  const uint8_t w = static_cast<uint8_t>(*v - 2);
  fRMode[0] = static_cast<uint8_t>(1 + ((w >> 1) & 1));
  fRMode[1] = static_cast<uint8_t>(1 + (w & 1));
  return TEnd::Done;
}

TIdteckController::TEnd TIdteckController::DecodeDurresMode(const TIdteckCmd& R, TEnd APlain) {
  if (R.GetDataSize() < 4 || !IsBCD(*R.Byte(1)) || !IsBCD(*R.Byte(3))) return TEnd::Damaged;
  FDurresMode[0] = *R.Byte(0);
  FDurresMode[1] = BCDToByte(*R.Byte(1));
  FDurresMode[2] = *R.Byte(2);
  FDurresMode[3] = BCDToByte(*R.Byte(3));
  return APlain;
}

TIdteckController::TEnd TIdteckController::DecodeAPB(const TIdteckCmd& R) {
  if (FVariant.DecodeAPBValue) {
    auto v = R.Digit(0);
    // Read back as the written mode + 4.
    if (!v || *v < 4 || *v > 7) return TEnd::Damaged;
    FAPB = static_cast<TAPBModes>(*v - 4);
  }
  return TEnd::Done;
}

// ---------------------------------------------------------------------------
// Configuration text.

std::string TIdteckController::GenConfiguration() {
  auto set = [&](int key, const std::string& value) { Cfg.SetValue(Key(key), value); };
  set(1, Format("%d", static_cast<int>(ControllerType())));
  set(2, Format("%u", ID));
  set(3, HWMODEL);
  set(4, HWFirmwareVersion);
  set(5, HWSerialNumber);
  set(6, Format("%u", CardCount));
  set(9, Format("%u", static_cast<unsigned>(ControllerMode())));
  set(10, Format("%u", fRMode[0]));
  set(11, Format("%u", fRMode[1]));
  // Unknown duress values: the empty value removes their keys.
  auto duress = [&](int i) { return FDurresKnown ? Format("%u", FDurresMode[i]) : std::string(); };
  set(12, duress(0));
  set(13, duress(2));
  set(14, duress(1));
  set(15, duress(3));
  if (FVariant.HasAPBKey) set(17, Format("%u", static_cast<unsigned>(FAPB)));
  const TDateTime now = Platform().NowLocal();
  set(0, Format("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", now.Day(), now.Month(), now.Year(), now.Hour(), now.Minute(),
                now.Second()));
  return Cfg.Text();
}

void TIdteckController::ProccessNewConfiguration() {
  TBaseController::ProccessNewConfiguration();
  // The text carries changes only: keys it lacks or leaves empty keep their values.
  TConfigApply apply(FAConfiguration, Cfg, kIdteckDigits);

  // A given value, or empty for "unchanged".
  auto given = [&](const std::string& name) { return std::string(apply.Given(name)); };
  auto changed = [&](std::string_view name) {
    const std::string_view a = apply.Given(name);
    return !a.empty() && a != apply.Now(name);
  };
  // Reads a value within range; records it as bad otherwise.
  auto read = [&](const std::string& name, int64_t lo, int64_t hi, bool& bad) -> int64_t {
    auto v = apply.Number(name);
    if (!v || *v < lo || *v > hi) {
      apply.Refuse(name, IdteckPrintable(given(name)));
      bad = true;
      return 0;
    }
    return *v;
  };
  auto hold = [&](std::initializer_list<std::string> names) {
    for (const auto& n : names) apply.HoldBack(n);
  };

  // Address: checked now, sent last.
  std::optional<int32_t> newID;
  {
    const std::string name = Key(2);
    const std::string a = given(name);
    if (!a.empty() && a != Format("%u", ID)) {
      bool bad = false;
      const int64_t v = read(name, 0, 254, bad);
      if (!bad && v != ID && CommPort() && CommPort()->AddressInUse(static_cast<uint32_t>(v), this)) {
        apply.RefuseText(name + "=" + a + " (address in use)");
        bad = true;
      }
      if (bad)
        hold({name});
      else if (v != ID)
        newID = static_cast<int32_t>(v);
    }
  }

  // Controller mode.
  {
    const std::string name = Key(9);
    const std::string a = given(name);
    if (!a.empty() && a != Format("%u", static_cast<unsigned>(ControllerMode()))) {
      bool bad = false;
      const int64_t v = read(name, 0, cmMFMasterController, bad);
      if (bad)
        hold({name});
      else
        cmdSetControllerMode(static_cast<TControllerMode>(v));
    }
  }

  // Reader modes.
  {
    const std::string n1 = Key(10), n2 = Key(11);
    if (changed(n1) || changed(n2)) {
      bool bad = false;
      int64_t r1 = given(n1).empty() ? fRMode[0] : read(n1, 1, 2, bad);
      int64_t r2 = given(n2).empty() ? fRMode[1] : read(n2, 1, 2, bad);
      if (!bad && (r1 < 1 || r1 > 2 || r2 < 1 || r2 > 2)) {
        apply.RefuseText(Format("%s/%s=%lld/%lld", n1.c_str(), n2.c_str(), static_cast<long long>(r1),
                                static_cast<long long>(r2)));
        bad = true;
      }
      if (bad) {
        hold({n1, n2});
      } else {
        fRMode[0] = static_cast<uint8_t>(r1);
        fRMode[1] = static_cast<uint8_t>(r2);
        cmdSetReaderMode();
      }
    }
  }

  // Duress settings: one write carries all four values, those the text
  // leaves out as last written (off and 0 when none was written in this
  // run). While they are unknown the generated text has none of their keys,
  // so only a value the user set writes them.
  {
    const std::string names[4] = {Key(12), Key(14), Key(13), Key(15)};  // mode1, pass1, mode2, pass2
    bool any = false;
    for (const auto& n : names) any = any || changed(n);
    if (any) {
      bool bad = false;
      int64_t v[4];
      for (int i = 0; i < 4; ++i) {
        const bool isMode = i % 2 == 0;
        v[i] = given(names[i]).empty() ? FDurresMode[i] : read(names[i], 0, isMode ? 1 : 99, bad);
      }
      if (!bad && (v[0] > 1 || v[2] > 1 || v[1] > 99 || v[3] > 99)) {
        apply.RefuseText(names[0] + "..." + names[3] + " (stored values out of range)");
        bad = true;
      }
      if (bad) {
        hold({names[0], names[1], names[2], names[3]});
      } else {
        for (int i = 0; i < 4; ++i) FDurresMode[i] = static_cast<uint8_t>(v[i]);
        cmdSetDurresMode("");
        FDurresKnown = true;
      }
    }
  }

  // The numbered keys of a list ("IOTable3.1", "Holidays2.5.1") whose value
  // the text changes, as their numbers; only keys written "%d.%d..." count.
  auto changedNumbered = [&](int AKeyIndex, size_t AParts) {
    std::set<std::vector<int>> out;
    const std::string prefix = Key(AKeyIndex);
    const TConfigText& edited = apply.Edited();
    for (size_t i = 0; i < edited.Count(); ++i) {
      const std::string_view name = edited.Name(i);
      if (name.size() <= prefix.size() || !TStringList::SameText(name.substr(0, prefix.size()), prefix)) continue;
      if (edited.IndexOfName(name) != static_cast<int>(i)) continue;  // the first line of a name counts
      std::vector<int> nums;
      bool canonical = true;
      size_t at = prefix.size();
      while (canonical && at <= name.size()) {
        const size_t dot = std::min(name.find('.', at), name.size());
        const std::string part(name.substr(at, dot - at));
        auto n = ParseValue(part);
        canonical = n && std::to_string(*n) == part;
        if (canonical) nums.push_back(static_cast<int>(*n));
        at = dot + 1;
      }
      if (canonical && nums.size() == AParts && changed(name)) out.insert(nums);
    }
    return out;
  };

  // IO table, one write per changed row in ascending order.
  const auto ioChanged = changedNumbered(16, 2);
  for (int r = 1; r <= FVariant.IORows; ++r) {
    bool marked = false, bad = false;
    std::array<int64_t, 9> v{};
    for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c) {
      v[static_cast<size_t>(c)] = -1;
      if (!ioChanged.count({r, c})) continue;
      marked = true;
      v[static_cast<size_t>(c)] = read(Key(16) + Format("%d.%d", r, c), 0, 99, bad);
    }
    if (!marked) continue;
    if (bad) {
      for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c)
        apply.HoldBack(Key(16) + Format("%d.%d", r, c));
      continue;
    }
    auto& row = FIOTable[static_cast<size_t>(r - 1)];
    for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c)
      if (v[static_cast<size_t>(c)] >= 0) row[static_cast<size_t>(c)] = static_cast<uint8_t>(v[static_cast<size_t>(c)]);
    cmdSetIOTable(static_cast<uint8_t>(r - 1 + FVariant.IOFrameRowBase));
  }

  // Holidays: one write per changed group (slots 0..31, parts 0..1).
  std::set<int> holidayGroups;
  for (const auto& n : changedNumbered(8, 3))
    if (n[0] >= 1 && n[0] <= 8 && n[1] < kHolidaySlots && n[2] <= 1) holidayGroups.insert(n[0]);
  for (int g : holidayGroups) cmdSetHoliday(static_cast<uint8_t>(g));

  // Anti-passback.
  {
    const std::string name = Key(17);
    if (!given(name).empty()) {
      bool bad = false;
      const int64_t v = read(name, 0, FVariant.APBMax, bad);
      if (bad)
        hold({name});
      else
        SetAPB(static_cast<uint8_t>(v));
    }
  }

  // The address change last: its acknowledgement empties the queue.
  if (newID) cmdChangeID(*newID, -1);

  // The applied text becomes the current one; values that were missing or
  // rejected keep their current text.
  apply.WriteApplied(Cfg, mkKeptCurrent);

  if (apply.AnyRefused()) {
    TraceError("Configuration values rejected: " + apply.RefusedList("; ") + ";");
    ControllerError(ceCtrlError, 320, "Configuration values refused: " + apply.RefusedList(", "));
  }
}

}  // namespace comm
