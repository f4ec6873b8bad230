#pragma once
// The IDTECK ASCII protocol shared by the Zarn100 and iTDC drivers: the frame
// and its checksum, digit decoding, the reply record with bounded reads, the
// command and device-error tables, and one driver core that both controllers
// run with a small description of their differences (TIdteckVariant).
//
// Frame: 0x01, the bus address as decimal digits (2 or 3), the command code,
// the data, four checksum bytes over address+code+data, 0x0D.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BaseController.h"
#include "BaseTypes.h"
#include "CommandTiming.h"
#include "DateTime.h"

namespace comm {

constexpr uint8_t kIdteckStart = 0x01;
constexpr uint8_t kIdteckEnd = 0x0D;

// The checksum of a frame body: the byte sum as hexadecimal text of at least
// four digits, its first four digits each sent as 0x30 + the digit's value.
std::string IDTECKChecksum(std::string_view ABody);

// The value of a digit byte: a byte below 20 is its own value, "0".."9" give
// 0..9; any other byte is not a digit (empty).
std::optional<uint8_t> IDTECKDigit(uint8_t AByte);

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

// What the check of a reply found.
enum class TIdteckCheck : uint8_t {
  Bad,          // too short, wrong check bytes, or neither of the expected length nor ending in the end byte
  Ok,
  DeviceError,  // one data byte that is a device error code ('0', 'A'..'X')
};

// A reply as the driver takes it, read and checked once: its record (header,
// data, footer) when it is long enough to hold one, and what the check found.
struct TIdteckReply {
  std::optional<TIdteckCmd> Record;
  TIdteckCheck Check = TIdteckCheck::Bad;
  uint8_t ErrorCode = 0;  // the code of a DeviceError reply
};

// Reads and checks a reply of a controller with AAddressDigits address
// digits to a command that expects AExpectedCount bytes (0 or less: up to
// the end byte). A reply of nine bytes or fewer, or one whose check bytes
// are not those of its body, is Bad.
TIdteckReply ReadIdteckReply(std::string_view AFrame, int AAddressDigits, int32_t AExpectedCount);

// ---------------------------------------------------------------------------
// Command table (indexed by the driver's command number) and device errors.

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

// The event record of a poll reply, read before anything is raised.
struct TIdteckPollRecord {
  enum TKind : uint8_t { prNothing, prState, prUser, prInput };
  TKind Kind = prNothing;
  uint8_t Record = 0;  // the record kind byte: '1' state, '2' card, '3'..'5' door and inputs
  // prState: inputs 1..5, then outputs 1..5; true = high.
  std::array<bool, 10> High{};
  uint32_t Reader = 0;  // prUser
  std::string User;     // prUser: the card text ("?" and hex when the field is not digits)
  int32_t Input = 0;    // prInput
  TEvents Event{};      // prUser, prInput
  TDateTime When;       // prUser, prInput
};

// Reads the event record of a poll reply's data. Empty when the record is
// absent or damaged; a kind, input or state the driver ignores gives
// prNothing (traced under the variant's name).
std::optional<TIdteckPollRecord> ReadIdteckPollRecord(const TIdteckVariant& AVariant, const TIdteckCmd& R);

// ---------------------------------------------------------------------------
// The driver core.
//
// What a caller uses: construction (TZarn100, TiTDC), Variant(), the
// base-class operations (the port's command cycle, the card, clock, relay,
// address, initialisation, poll and version commands, GenConfiguration /
// SetConfiguration) and GetAPB(). Reader and duress modes, schedules,
// holidays, the IO table, anti-passback and the card memory are read at
// start-up and changed through the configuration text. Everything else is
// the driver's own; tests and fuzz targets reach it through TIdteckPeer
// (tests/support/IdteckPeer.h).
//
// From inside a controller event (a handler of OnUserEvent, OnRxTx, ...) a
// program may read properties and queue commands; it must not free the
// controller or its port (TBasePort::Release defers that) and must not wait.

struct TIdteckPeer;

class TIdteckController : public TBaseController {
 public:
  // Command numbers (TCmd::CmdType), rows of the command table.
  enum TCommand : int32_t {
    cmStartComm, cmEndComm, cmAddCard, cmDelCard, cmPool, cmPoolConfirm, cmReadHoliday, cmSetHoliday, cmSysInit,
    cmChangeID, cmReadIOTable, cmSetTime, cmGetTime, cmShowLedAddress, cmLedColor, cmGetVersion, cmReadCard,
    cmReadCards, cmOpenAll, cmOpenRelay, cmCloseRelay, cmReadTS, cmSetIOTable, cmSetTS, cmGetRMode, cmSetRMode,
    cmGetDurredM, cmSetDurresM, cmGetAPB, cmSetAPB, cmAPBClearFlag, cmSetCardMemory
  };

  static constexpr int kHolidaySlots = 32;
  static constexpr int kTSDays = 8, kTSPeriods = 5;

  // Retries and reply time-out by kind of command (every command of the
  // protocol waits alike), and the pacing between commands, ms: of a new
  // driver, while the start-up reads run, and while only polls go out.
  enum TTimingKind : uint8_t { tkCommand };
  static constexpr std::array<TCommandTiming, 1> kTimings{{
      // retries, reply time-out (ms)
      {5, 1500},  // tkCommand
  }};
  static constexpr uint32_t kStartPacingMs = 200;
  static constexpr uint32_t kStartupPacingMs = 10;
  static constexpr uint32_t kIdlePacingMs = 1000;

  TIdteckController(const TIdteckVariant& AVariant, uint32_t AID, uint32_t ADBID);
  ~TIdteckController() override;

  const TIdteckVariant& Variant() const { return FVariant; }

  // ---- base-class operations
  uint8_t GetDoorReader(uint32_t DoorIndex) override;    // 1
  uint32_t GetReaderDoor(uint8_t ReaderIndex) override;  // 1
  TReaderType GetReaderType(uint8_t ReaderIndex) override;  // reader 2 rtOut, any other rtIn
  std::string GenConfiguration() override;
  void ProccessNewConfiguration() override;
  // The base choice; a clock write it yields (new or retried) takes the PC's
  // local time now, as it goes out.
  bool GenerateCommand(TCmd*& ACmd) override;
  void GenerateCommandSetupNewCommand() override;
  // Reads and checks the reply once, decodes it, settles the command in
  // flight (done, retry, error) and only then raises what the reply carries.
  bool ProccessResponse() override;
  void GetStartupConfiguration() override;

  void cmdAddUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                  const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                  int32_t ADBID) override;
  void cmdDelUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                  const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                  int32_t ADBID) override;
  void cmdGetCtrTime() override;
  // Queues the clock write; the frame is built again with the PC's local time
  // each time it is sent, so a write that waits in the queue sets no old time.
  void cmdSetCtrTime(const TDateTime& ADateTime, int32_t ADBID) override;
  void cmdOpenRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) override;
  void cmdCloseRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) override;
  void cmdOpenAllRelays(uint8_t ATimeSec, int32_t ADBID) override;
  void cmdChangeID(int32_t ANewID, int32_t ADBID) override;
  void cmdSystemInit(TSystemInits AType, int32_t ADBID) override;
  void cmdSetIO(int32_t AAddress, int32_t ARelayOpenTime, TLockType ALockState, int32_t ADBID) override;  // nothing
  void cmdPool() override;
  void cmdPoolConfirm() override;
  void cmdGetVersion(int32_t ADBID) override;
  void cmdReadRegisteredCards(int32_t ADBID) override;  // nothing

  // ---- properties
  TAPBModes GetAPB() const { return FAPB; }

 private:
  friend struct TIdteckPeer;

  // ---- requests the start-up, the configuration apply and the card commands queue
  void cmdGetControllerMode();
  void cmdSetControllerMode(TControllerMode aNewControllerMode);
  void cmdReadRegisteredCardsCount();
  void cmdReadCard(const std::string& ACardNumber, int32_t ADBID);
  void cmdReadIOTable(uint8_t AInput);  // frame row number
  void cmdSetIOTable(uint8_t AInput);   // frame row number
  void cmdReadTS(uint8_t ATSCode);
  void cmdSetTS(uint8_t ATSCode);
  void cmdReadHoliday(uint8_t AHolidayCode);
  void cmdSetHoliday(uint8_t AHolidayCode);
  void cmdGetReaderMode();
  void cmdSetReaderMode();
  void cmdGetDurresMode();  // nothing
  void cmdSetDurresMode(const std::string& aDurressPassword);
  void cmdGetAPB();
  void cmdClearAPBFlag();  // nothing
  void cmdSetAPB(int32_t aAPBMode);
  void cmdSetCardMemory(int32_t aCardMemory);

  void SetAPB(uint8_t Value);

  // ---- state
  // IO table: IORows rows of IOColumns values.
  std::vector<std::array<uint8_t, 9>> FIOTable;
  std::vector<std::array<std::string, kHolidaySlots>> FHolidays;
  // [code][day][period][k - 1]
  std::vector<std::array<std::array<std::array<std::string, 2>, kTSPeriods>, kTSDays>> FTS;
  uint8_t fRMode[2] = {0, 0};
  uint8_t FDurresMode[4] = {0, 0, 0, 0};
  // The device is never asked for its duress settings: they are known only
  // once a duress write went out in this run. Until then the configuration
  // text leaves their keys out, and an apply writes them only when the text
  // carries one of them.
  bool FDurresKnown = false;
  TAPBModes FAPB = apbDisabled;
  int32_t FCardMemory = -1;
  std::map<std::string, TRegisteredCard> FRegisteredCards;
  int64_t HWDeltaTime = 0;  // ms: PC clock minus controller clock
  std::string HWMODEL;
  std::string HWSerialNumber;
  std::string HWFirmwareVersion;
  // The iTDC's own relay marks (relays 0..7).
  std::array<bool, 8> FRelays{};

  // The card text of an add or delete as it is sent and keyed (empty when refused).
  std::optional<std::string> NormaliseCardNumber(const std::string& ACardNumber) const;
  // Rounded card-memory size for a wanted size, or empty above the limit.
  std::optional<uint32_t> CardMemorySize(int64_t AWanted) const;
  // Adds queued or in flight.
  uint32_t PendingAdds();

  const TIdteckVariant& FVariant;

  // Frames the body ("%.2d"/"%.3d" of ID, code, data) and queues it.
  TCmd* Queue(int32_t ACmdType, const std::string& AData, int32_t AExpectedCount, const std::string& ATemp,
              int32_t ADBID);
  std::string Frame(uint8_t ACode, const std::string& AData) const;
  // The data of a clock write: the moment with its second written one ahead.
  static std::string ClockText(const TDateTime& ADateTime);
  int32_t ReplyLength(int32_t ACmdType) const;
  // Refuses a request: trace error, OnControllerError (ceCustomError, 702).
  void Refuse(const std::string& AOperation, const std::string& AValue);
  // Refuses a card number that is not all digits or does not fit the frame.
  void RefuseCardNumber(const std::string& AOperation, const std::string& ACardNumber);
  // PIN bytes of card writes and of card read replies.
  std::vector<TByteRange> SecretBytes(const TCmd& ACmd, std::string_view AFrame, bool AReply) const override;

  // How a reply ends its command.
  enum class TEnd : uint8_t {
    Done,            // decoded: closed OK, then what it carries is raised
    Unknown,         // not a reply its decoder reads: closed with error 301
    Damaged,         // decoded as damaged: nothing taken from it, sent again
    Retry,           // failed the check: sent again
    Unconfirmed,     // a confirmation whose reply failed the check: closed, never repeated
    AlreadyDeleted,  // a retried delete answered "not in memory": closed OK
    DeviceError,     // the device reported an error: closed, its code raised
    Unread,          // no reply wanted, or the command had ended already: closed as it is
  };
  struct TDecoded {
    TEnd End = TEnd::Done;
    bool Ack = false;  // the reply held one data byte (an acknowledgement)
    std::optional<TIdteckPollRecord> Poll;
  };
  static TDecoded Ends(TEnd AEnd, bool AAck = false) { return {AEnd, AAck, std::nullopt}; }

  // The outcome of a reply for the command in flight; changes no command.
  TDecoded Judge(const TCmd& ACmd, const TIdteckReply& AReply);
  // Reply decoders: they read the reply and the command and store what the
  // reply reports (nothing when it is damaged); they raise nothing.
  TDecoded Decode(const TCmd& ACmd, const TIdteckCmd& R);
  TDecoded DecodePoolEvent(const TIdteckCmd& R) const;
  TEnd DecodeAck(const TCmd& ACmd, const TIdteckCmd& R);
  TEnd DecodeHolidays(const TIdteckCmd& R);
  TEnd DecodeIOTable(const TCmd& ACmd, const TIdteckCmd& R, TEnd APlain);
  TEnd DecodeCtrTime(const TIdteckCmd& R);
  TEnd DecodeVersion(const TIdteckCmd& R);
  TEnd DecodeReadCard(const TCmd& ACmd, const TIdteckCmd& R, TEnd APlain);
  TEnd DecodeCardsCount(const TIdteckCmd& R, TEnd APlain);
  TEnd DecodeTimeSchedules(const TIdteckCmd& R);
  TEnd DecodeReaderMode(const TIdteckCmd& R);
  TEnd DecodeDurresMode(const TIdteckCmd& R, TEnd APlain);
  TEnd DecodeAPB(const TIdteckCmd& R);

  // Settles the command in flight once by its outcome, raises rtReceive and
  // what the reply carries, and closes the command.
  bool Settle(const TDecoded& AEnd, const TIdteckReply& AReply, bool AMore);
  // A reply that timed out: the command is sent again (a poll confirmation
  // is closed instead).
  bool SettleTimeOut(bool AMore);
  // What a decoded reply carries, raised after its command was settled.
  void RaiseDecoded(const TDecoded& AEnd, int32_t ACmdType, const std::string& ATempParameter);
  void RaisePollRecord(const TIdteckPollRecord& ARecord);
  void ChangeID(const std::string& ANewID);

  // Marks a poll confirmation whose reply was lost or damaged as ended
  // without sending it again.
  void EndUnansweredConfirmation(TCmd& ACmd, const char* AReason) const;

  void Trace(const std::string& AText) const;
  void TraceError(const std::string& AText) const;
  std::string Key(int AKeyIndex) const;
};

// Device text made safe for a Name=Value line: bytes below 0x20 and from
// 0x7F up become "?".
std::string IdteckPrintable(std::string_view AText);

}  // namespace comm
