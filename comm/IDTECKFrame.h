#pragma once
// The frame of the IDTECK ASCII protocol shared by the Zarn100 and iTDC: its
// bytes and checksum, digit decoding, the reply record with bounded reads,
// the command and device-error tables, and the description of what differs
// between the controllers that speak it (TIdteckVariant).
//
// Frame: 0x01, the bus address as decimal digits (2 or 3), the command code,
// the data, four checksum bytes over address+code+data, 0x0D.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BaseTypes.h"

namespace comm {

constexpr uint8_t kIdteckStart = 0x01;
constexpr uint8_t kIdteckEnd = 0x0D;
// Start byte, command byte, four checksum bytes and end byte: the frame
// bytes besides the address digits and the data.
constexpr size_t kIdteckFrameBytes = 7;
// Four checksum bytes and the end byte after the data.
constexpr size_t kIdteckFooterBytes = 5;

// The checksum of a frame body: the byte sum as hexadecimal text of at least
// four digits, its first four digits each sent as 0x30 + the digit's value.
std::string IDTECKChecksum(std::string_view ABody);

// The value of a digit byte: a byte below 20 is its own value, "0".."9" give
// 0..9; any other byte is not a digit (empty).
std::optional<uint8_t> IDTECKDigit(uint8_t AByte);

// Whether a text is one or more decimal digit characters.
bool IdteckAllDigits(std::string_view AText);

// Device text made safe for a Name=Value line: bytes below 0x20 and from
// 0x7F up become "?".
std::string IdteckPrintable(std::string_view AText);

// ---------------------------------------------------------------------------
// Reply records.

struct TIdteckCmdHeader {
  uint8_t StartChar = 0;
  std::string HWID;  // the address digits (2 Zarn100, 3 iTDC)
  uint8_t Cmd = 0;   // the command code the device answers
};
using TZarnCmdHeader = TIdteckCmdHeader;
using TiTDCCmdHeader = TIdteckCmdHeader;

struct TiTDCCmdFooter {
  std::string CheckSum;  // four bytes
  uint8_t EndChar = 0;
};

// A reply cut into header, data and footer. The data is read only through
// the bounded accessors, which report "absent" or "not a digit" instead of
// reading past the reply.
class TIdteckCmd {
 public:
  // Cuts a reply of L bytes: start byte, address digits, command byte, data
  // (L - 6 - AAddressDigits bytes), checksum, end byte. Empty when the reply
  // is too short to hold header and footer. Neither checksum nor address is
  // verified here (ReadIdteckReply checks the checksum).
  static std::optional<TIdteckCmd> Parse(std::string_view AReply, int AAddressDigits);

  TIdteckCmdHeader Header;
  TiTDCCmdFooter Footer;

  int32_t GetDataSize() const { return static_cast<int32_t>(FData.size()); }
  const std::string& Data() const { return FData; }
  // Data byte APos, or empty past the end.
  std::optional<uint8_t> Byte(size_t APos) const;
  // IDTECKDigit of data byte APos.
  std::optional<uint8_t> Digit(size_t APos) const;
  // ALen (1..9) decimal digit characters from APos as a number.
  std::optional<uint32_t> Number(size_t APos, size_t ALen) const;
  // ALen data bytes from APos as they are.
  std::optional<std::string> Text(size_t APos, size_t ALen) const;

 private:
  std::string FData;
};
using TZarn100Cmd = TIdteckCmd;
using TiTDCCmd = TIdteckCmd;

// ---------------------------------------------------------------------------
// Command table (indexed by the driver's command number) and device errors.

namespace idteck {

// Command numbers (TCmd::CmdType), rows of the command table.
enum TCommand : int32_t {
  cmStartComm, cmEndComm, cmAddCard, cmDelCard, cmPool, cmPoolConfirm, cmReadHoliday, cmSetHoliday, cmSysInit,
  cmChangeID, cmReadIOTable, cmSetTime, cmGetTime, cmShowLedAddress, cmLedColor, cmGetVersion, cmReadCard,
  cmReadCards, cmOpenAll, cmOpenRelay, cmCloseRelay, cmReadTS, cmSetIOTable, cmSetTS, cmGetRMode, cmSetRMode,
  cmGetDurredM, cmSetDurresM, cmGetAPB, cmSetAPB, cmAPBClearFlag, cmSetCardMemory
};

}  // namespace idteck

constexpr int kIdteckCommandCount = 32;
extern const std::array<uint8_t, kIdteckCommandCount> IdteckCommandCodes;
extern const std::array<std::string_view, kIdteckCommandCount> IdteckCommandNames;
// Expected reply lengths as a Zarn100 sees them (10 = the short fixed reply).
extern const std::array<int32_t, kIdteckCommandCount> IdteckExpectedLengths;
// The name of a command number; empty outside the table.
std::string_view IdteckCommandName(int32_t ACmdType);

struct TIdteckErrorText {
  char Code;
  std::string_view Text;
};
constexpr int kIdteckErrorCount = 25;
extern const std::array<TIdteckErrorText, kIdteckErrorCount> IdteckErrorTexts;
// The text of a device error code, or empty when there is none.
std::string GetIdteckErrorText(char ACode);

// ---------------------------------------------------------------------------
// What differs between the controllers that speak this protocol.

struct TIdteckVariant {
  const char* ClassName;  // trace category
  TControllerType Type;
  int AddressDigits;     // 2 or 3; the data starts after them and the code
  int32_t ShortReply;    // length of the fixed one-byte replies (10 / 11)
  int32_t InputCount, OutputCount;  // index 0 unused
  uint8_t ReaderCount;

  // IO table: key rows 1..IORows; the row stored at index r - 1. Columns
  // IOFirstColumn..IOLastColumn are keyed, read and written. The frame row
  // number of key row r is r - 1 + IOFrameRowBase.
  int IORows;
  int IOColumns;
  int IOFirstColumn, IOLastColumn;
  int IOFrameRowBase;
  int32_t IOReadDataLength;  // exact data length of an IO-table read reply

  bool ShortenCardNumber;  // keep only the last eight characters
  uint32_t CardMemoryStep, CardMemoryLimit;

  // Input-event records ("3", "4", "5"): input number, time stamp, state digit.
  size_t InputNumberPos, InputStampPos, InputStatePos;

  bool ReadIOTableAtStartup, ReadReaderModeAtStartup;
  bool HasAPBKey;          // "APB" in the configuration text
  bool APBSentOnlyIfChanged;  // SetAPB: send when it differs and store (else: always, mod 128)
  bool DecodeAPBValue;     // the anti-passback read is stored
  int APBMax;              // highest "APB" value an apply accepts
  bool ClockSetAlwaysOK;   // the clock write ends OK whatever its reply
  bool MarksRelayAcks;     // relay writes mark a private relay list
  bool CardTextWithZeros;  // card events report "00" + the eight characters
  int HolidayCodes, TSCodes;
};

extern const TIdteckVariant Zarn100Variant;
extern const TIdteckVariant iTDCVariant;

}  // namespace comm
