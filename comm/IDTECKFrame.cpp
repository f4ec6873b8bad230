// Frame routines, the reply record, the command and device-error tables and
// the descriptions of the Zarn100 and the iTDC.
#include "IDTECKFrame.h"

#include <cstdio>

namespace comm {

// ---------------------------------------------------------------------------
// Frame routines.

bool IdteckAllDigits(std::string_view AText) {
  // An empty text counts as not digits, so callers never accept a missing field as a number.
  if (AText.empty()) return false;
  for (char c : AText)
    if (c < '0' || c > '9') return false;
  return true;
}

// Sums the body's bytes and prints the sum as hex with at least four digits. Only the first four
// characters are kept, and each hex digit d becomes the byte 0x30 + d, so A..F turn into ':'..'?'.
// Sum 0x1A2F gives "1:2?".
std::string IDTECKChecksum(std::string_view ABody) {
  uint64_t sum = 0;
  for (char c : ABody) sum += static_cast<uint8_t>(c);
  char hex[32];
  // A sum above 0xFFFF prints more than four digits, and the high ones are kept: 0x12345 gives
  // "1234".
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
  // A raw byte below 20 is taken as its own value, so 15 reads as 15. An ASCII digit reads as its
  // digit, and anything else is nothing.
  if (AByte < 20) return AByte;
  if (AByte >= '0' && AByte <= '9') return static_cast<uint8_t>(AByte - '0');
  return std::nullopt;
}

std::string IdteckPrintable(std::string_view AText) {
  std::string out(AText);
  for (char& c : out) {
    const auto b = static_cast<uint8_t>(c);
    // Control bytes and every byte from 0x7F up become '?', so device text can be traced and
    // stored as shown.
    if (b < 0x20 || b >= 0x7F) c = '?';
  }
  return out;
}

// Layout: start byte, AAddressDigits of address, command byte, data, then a footer whose first
// four bytes are the checksum and whose last byte is the end byte. With two address digits the
// command is byte 3 and the data starts at byte 4. The checksum is stored here, not compared.
std::optional<TIdteckCmd> TIdteckCmd::Parse(std::string_view AReply, int AAddressDigits) {
  const size_t ad = static_cast<size_t>(AAddressDigits);
  if (AReply.size() < ad + kIdteckFrameBytes) return std::nullopt;
  TIdteckCmd r;
  r.Header.StartChar = static_cast<uint8_t>(AReply[0]);
  r.Header.HWID = std::string(AReply.substr(1, ad));
  r.Header.Cmd = static_cast<uint8_t>(AReply[1 + ad]);
  const size_t dataStart = ad + 2;
  const size_t dataEnd = AReply.size() - kIdteckFooterBytes;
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
  // At most nine digits, so the value stays below 10^9 and fits uint32. Subtracting rather than
  // adding keeps the bounds test from overflowing.
  if (ALen == 0 || ALen > 9 || APos > FData.size() || FData.size() - APos < ALen) return std::nullopt;
  std::string_view s(FData.data() + APos, ALen);
  if (!IdteckAllDigits(s)) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint32_t>(c - '0');
  return n;
}

std::optional<std::string> TIdteckCmd::Text(size_t APos, size_t ALen) const {
  // A zero length at the end of the data gives an empty text, not nothing.
  if (APos > FData.size() || FData.size() - APos < ALen) return std::nullopt;
  return FData.substr(APos, ALen);
}

// ---------------------------------------------------------------------------
// Tables.

const std::array<uint8_t, kIdteckCommandCount> IdteckCommandCodes = {
    0x01, 0x0D, 0x41, 0x42, 0x56, 0x5D, 0x48, 0xD4, 0x51, 0xD0, 0x57, 0x4D, 0xF7, 0xD5, 0xF5, 0x40,
    0x44, 0x44, 0x00, 0x52, 0x52, 0x46, 0x57, 0xD3, 0x4B, 0x4B, 0xF8, 0x4C, 0x5F, 0x5F, 0x5F, 0x4F};

// Indexed by command type in the same order as IdteckCommandCodes, and only used through
// IdteckCommandName.
const std::array<std::string_view, kIdteckCommandCount> IdteckCommandNames = {
    "cmStartComm+",  "cmEndComm+",     "cmAddCard+",    "cmDelCard+",       "cmPool+",      "cmPoolConfirm+",
    "cmReadHoliday+", "cmSetHoliday",  "cmSysInit+",    " cmChangeID",      " cmReadIOTable+", "cmSetTime+",
    "cmGetTime",     "cmShowLedAddress", " cmLedColor", " cmGetVersion+",   " cmReadCard",  " cmReadCards+",
    "cmOpenAll",     "cmOpenRelay+",   "cmCloseRelay+", "cmReadTS+",        "cmSetIOTable+", "cmSetTS",
    "cmGetRMode+",   "cmSetRMode+",    "cmGetDurredM",  "cmSetDurresM+",    "cmGetAPB+",    "cmSetAPB+",
    "cmAPBClearFlag", "cmSetCardMemory+"};

// Indexed by command type; only entries 2, 3, 5, 11 and 16 are nonzero.
const std::array<int32_t, kIdteckCommandCount> IdteckExpectedLengths = {
    0, 0, 10, 10, 0, 10, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string_view IdteckCommandName(int32_t ACmdType) {
  // A type outside the tables gives an empty view rather than reading past them.
  if (ACmdType < 0 || ACmdType >= kIdteckCommandCount) return {};
  return IdteckCommandNames[static_cast<size_t>(ACmdType)];
}

// Maps the device's one-character error codes to texts, searched in order by GetIdteckErrorText.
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

// Against the Zarn100: three address digits, 45 IO rows over columns 0..8 numbered from frame row
// 1, 15 time-schedule codes, and relay acknowledgements marked in its relay list.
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


}  // namespace comm
