#pragma once
// Driver of the maker's own controller line (Zarn50, Zarn110..Zarn180, fire,
// alarm and relay panels, temperature & humidity, vending, MF reader, Kelvane,
// Vapreo): one byte-oriented frame protocol on an addressed line.
//
//   request: CB addr code data... c1 c2 c3 CE
//   reply:   CB addr code data... status c1 c2 c3 CE
//
// c1..c3 are the decimal digits of the CRC-8/MAXIM over address..(status).
// The operations are spread over Zarn200*.cpp. The reply value and its check
// are in Zarn200Reply.h, the value types and free decoders of the replies in
// Zarn200Decoders.h; this header holds the driver class.
//
// What a caller uses (the public part of TZarn200): construction, the
// base-class operations (the port's command cycle, the card, clock, relay,
// address, initialisation, poll and version commands, GenConfiguration /
// SetConfiguration), the Zarn200 commands and properties (firmware transfer,
// MF reader cards and codes, vending, the downloaded card list, the last
// apply) and the protocol tables. Modes, schedules, holidays, masks, the IO
// table and the other settings are read at start-up and changed through the
// configuration text. The state and the inner steps are private: the
// driver's own files and the test peer TZarn200Peer
// (tests/support/Zarn200Peer.h) reach them.
//
// From inside a controller event (a handler of OnUserEvent, OnRxTx, ...) a
// program may read properties and queue commands; it must not free the
// controller or its port (TBasePort::Release defers that) and must not wait.
// A program may call any public operation between events, from the one
// thread that runs the ports.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BaseController.h"
#include "BaseTypes.h"
#include "DateTime.h"
#include "Zarn200Decoders.h"
#include "Zarn200Events.h"
#include "Zarn200Mapping.h"
#include "Zarn200Reply.h"

namespace comm {

class TFirmware;  // the firmware image of an upgrade (FirmwareRoutines)

struct TZarn200Peer;

class TZarn200 : public TBaseController {
 public:
  // Command numbers: the row of the command table, carried as TCmd::CmdType.
  enum TZarn200Command : uint8_t {
    cmStartComm, cmEndComm, cmAddCard, cmDelCard, cmPool, cmPoolConfirm, cmReadHoliday, cmSetHoliday, cmSysInit,
    cmChangeID, cmReadIOTable, cmSetTime, cmGetTime, cmGetStatus, cmWriteControllerMode, cmReadControllerMode,
    cmGetVersion, cmReadCard, cmReadCards, cmOpenAll, cmOpenRelay, cmCloseRelay, cmReadTS, cmSetIOTable, cmSetTS,
    cmGetRMode, cmSetRMode, cmGetDuressM, cmSetDurresM, cmGetAPB, cmSetAPB, cmGetInputMask, cmSetInputMask,
    cmFirmwareUpgrade, cmSetOutTS, cmGetOutTS, cmUpgaradeStart, cmUpgradeData, cmSendBalance
  };
  static constexpr int kCommandCount = 39;

  // The driver's event numbers; they also number the rows of FIOTable.
  enum TZarn200Events : uint8_t {
    eNoEvent, eR1DuressOK, eR1DuressError, eR2DuressOK, eR2DuressError, eR1CardOK, eR1CardError, eR1TSError,
    eR1APBError, eR2CardOK, eR2CardError, eR2TSError, eR2APBError, eD1Overtime, eD2Overtime, eOpenDoorIn1,
    eOpenDoorIn2, eForcedOpenD1, eForcedOpenD2, eEmergencyOpenDoor, eArmOnSiren, eFireZNormal, eFireZAlarm,
    eFireZOpen, eFireZShort, eFireZShortGND, eSystemInfo, eFreeUseIn3, eFreeUseIn4, eSirenOnOffFromPC, ePowerOn,
    eOpenCloseDoorFromPC, eR3DuressOK, eR4DuressOK, eZoneAlarm, eZoneArmDisarm, eOpenDoorIn3, eOpenDoorIn4,
    eR34DuressError, eUnknown8, eUnknown9, eLift1OK, eLift1Error, eLift2OK, eLift2Error, e1WError, eR3CardOK,
    eR3CardError, eR3TSError, eR3APBError, eR4CardOK, eR4CardError, eR4TSError, eR4APBError, eVendRequest,
    eVendFinish, eVendError, eAHigh, eALow, eDuressOK, eDuressError, eDoorOvertime, eDoorForcedOpen, eInDelay,
    eOutDelay, eVendButton, eGas, eArmDenied
  };
  static_assert(eArmDenied + 1 == kZarn200EventCount);

  // Frame bytes and reply status bytes.
  static constexpr uint8_t kStartByte = 0xCB;
  static constexpr uint8_t kEndByte = 0xCE;
  static constexpr uint8_t kStatusOK = 0xE0;
  static constexpr uint8_t kStatusCRC = 0xE5;
  static constexpr uint8_t kStatusCardNotFound = 0xE9;
  static constexpr uint8_t kStatusNoCards = 0xEA;
  static constexpr uint8_t kStatusBusy = 0xEC;

  // Controller error codes of this driver (kind ceCtrlError unless noted).
  static constexpr uint32_t kErrNoDecoder = 301;
  static constexpr uint32_t kErrReplyCRC = 304;
  static constexpr uint32_t kErrConfigApply = 320;
  static constexpr uint32_t kErrDecoderFailed = 330;
  static constexpr uint32_t kErrUnhandledEvent = 666;             // ceCustomError
  static constexpr uint32_t kErrVendingResult = 700;              // ceCustomError
  static constexpr uint32_t kErrVendingLink = 701;                // ceCustomError
  static constexpr uint32_t kErrRequestRefused = kRequestRefusedError;  // 702, ceCustomError
  // Marks the partner relay call of a Zarn180 door pair.
  static constexpr int32_t kPartnerRelayDBID = -20;
  // Card-write time-out: 700 + 9 ms per stored card, capped at the value for
  // 99,999 cards (the largest count the device reports).
  static constexpr uint32_t kCardWriteTimeoutCap = 700 + 9 * 99999;

  // Values that belong to the device maker and are not known here. While one
  // is empty, the operation that needs it queues nothing and is refused.
  static constexpr std::string_view kSiOrrinBelow732 = "";   // two data bytes below firmware 732
  static constexpr std::string_view kSiOrrinFrom732 = "";    // two data bytes from firmware 732
  static constexpr std::string_view kSetCodesGuard = "";     // eight hexadecimal digits
  static constexpr std::string_view kSetSerialGuard = "";    // eight hexadecimal digits

  TZarn200(uint32_t AID, uint32_t ADBID);
  ~TZarn200() override;

  // ---------------------------------------------------------------------
  // Base-class operations: the port's command cycle, the card, clock, relay,
  // address, initialisation, poll and version commands, the configuration
  // text.
  uint8_t GetDoorReader(uint32_t DoorIndex) override;
  uint32_t GetReaderDoor(uint8_t ReaderIndex) override;
  TReaderType GetReaderType(uint8_t ReaderIndex) override;
  int32_t GetDoorCount() override;
  int32_t GetIODoor(TIOTypes aType, uint8_t aIndex) override;
  bool PermitedID(int32_t aID) override;
  std::string GenFriendlyName() override;
  // The base choice; a clock write it yields (new or retried) takes the PC's
  // local time now, as it goes out.
  bool GenerateCommand(TCmd*& ACmd) override;
  void GenerateCommandSetupNewCommand() override;
  bool ProccessResponse() override;
  bool CheckResponseForError() override;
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
  void cmdSetIO(int32_t AAddress, int32_t ARelayOpenTime, TLockType ALockState, int32_t ADBID) override;
  void cmdPool() override;
  void cmdPoolConfirm() override;
  void cmdGetVersion(int32_t ADBID) override;
  void cmdReadRegisteredCards(int32_t ADBID) override;
  void SetHWOutputControl(uint8_t OutputIndex, int32_t TimeMS, TIOStates Value) override;
  uint8_t GetTSCountForController() override;
  // The configuration text: every single-valued key set on Cfg, then Cfg whole.
  std::string GenConfiguration() override;
  // Applies the pending text: queues the writes of the groups that changed. A
  // group holding a value outside its range is held back (nothing of it stored
  // or sent) and the apply ends with one error 320 naming every such key.
  void ProccessNewConfiguration() override;
  // A held controller yields nothing until its hold has passed.
  bool GenerateCommandCheckTimeOuts() override;
  // The final time-out of a transfer command ends the transfer.
  void TimeOutCommand() override;
  // Switching on again starts without a transfer or a hold.
  void GetStartupConfiguration() override;

  // ---------------------------------------------------------------------
  // Zarn200 commands and properties: firmware transfer, MF reader cards and
  // codes, vending, the downloaded card list and the last apply.
  void cmdSendBalance(const std::string& ACardNumber, int32_t aBalance, int32_t aScaleFactor);
  void cmdSetNewBalanceString(const std::string& aCode, int32_t aDBID);
  void cmdSetCodes(uint32_t aCodeA, uint32_t aCodeBC, int32_t aDBID);
  void cmdSetSerial(uint32_t aSerial, int32_t aDBID);
  // Whether a downloaded card's door data (reader bits on door controllers,
  // relay bits otherwise) hold door aDoorNumber (from 1).
  bool CheckDoorReadCards(uint32_t aDoorNumber, uint32_t aDoorData);
  // Keys of the groups the last apply held back, and what it traced about them.
  const std::vector<std::string>& LastApplyHeldBack() const { return fHeldBackKeys; }
  const std::string& LastApplyTrace() const { return fApplyTrace; }
  // MF reader card and code writes (hexadecimal digit bytes, one digit a byte).
  void cmdCreateCode(uint32_t aSerial, uint32_t aCounter, uint32_t aBalance, uint32_t aDBID);
  // False, with nothing queued, when ACardNumber is not a hexadecimal number of 1 to 8 digits.
  bool cmdCreateUserCard(const std::string& ACardNumber, int32_t aCustomerID, int32_t aDBID);
  void cmdCreateMFRCard(const std::string& ACardNumber, int32_t aCustomerID, int32_t aDBID);
  void cmdCreateMFSCard(const std::string& ACardNumber, const TMFSettingCard& aSettings, int32_t aCustomerID,
                        int32_t aDBID);
  void cmdCreateObjectCard(const std::string& ACardNumber, int32_t aCustomerID, int32_t aDBID);
  // The vending code the MF reader reported last.
  const std::string& Code() const { return fCode; }
  uint8_t VendingTimeout() const { return GetIOTableByte(76); }
  void SetVendingTimeout(uint8_t v) { SetIOTableByte(76, v); }
  uint8_t VendingScaleFactor() const { return GetIOTableByte(80); }
  void SetVendingScaleFactor(uint8_t v) { SetIOTableByte(80, v); }
  // Starts a firmware transfer from an Intel HEX file; an empty name sends
  // the loader command to address 255 instead. False when nothing was queued
  // (a file that does not load, an image without data, a transfer running).
  bool cmdFirmwareUpgrade(const std::string& AHexFile);
  // Whether the controller is held (sends nothing, not even a poll).
  bool Held() const;
  // The card list the last download filled, by card number.
  const std::map<std::string, std::unique_ptr<TRegisteredCard>>& RegisteredCards() const { return FRegisteredCards; }

  // ---------------------------------------------------------------------
  // Protocol tables: pure functions of their arguments.
  // False for 203 and 206 (the frame's start and end bytes).
  static bool ValidID(uint8_t aID);
  // Command table and status texts.
  static uint8_t CommandCode(int32_t ACommand);          // 0 outside the table
  static std::string_view CommandName(int32_t ACommand);  // "Unknown" outside the table
  static int32_t CommandExpectedCount(int32_t ACommand);  // 0 outside the table
  // Status text of a reply status byte ("Unknown response/error" outside E0..EE).
  static std::string_view StatusText(uint8_t AStatus);
  // A request frame: CB, address, code, data, check digits, CE.
  static std::string BuildFrame(uint8_t AAddress, uint8_t ACode, std::string_view AData);
  // Event number that the IO-table dialog shows for controller row ARow.
  static uint8_t MapIOTableRow(TControllerType AType, uint8_t ARow, int32_t AFirmware);
  // Where vending byte a (1..80) lives: controller row (a - 1) / 4 + 1, high
  // digit in cell 7 - 2 ((a - 1) mod 4), low digit in the cell below (the
  // price editor uses it too).
  struct TVendingCells {
    int32_t Row, High, Low;
  };
  static TVendingCells VendingCells(int32_t a);

  // Data byte of event field position APos: from firmware 732 a field below
  // 27 moves by two bytes, one from 27 on.
  static size_t EventFieldOffset(size_t APos, int32_t AFirmware);
  // The decimal texts of the 10 bytes at APosition, joined.
  static std::optional<std::string> CardDigitsText(TByteSpan AReply, size_t APosition);
  // Seven BCD bytes: second, minute, hour, weekday (ignored), day, month,
  // year - 2000, clamped to a valid local time.
  static std::optional<TDateTime> DecodeTimeStamp(TByteSpan AReply, size_t AOffset);

 private:
  friend struct TZarn200Peer;
  // The groups of the configuration apply (Zarn200Setup.cpp).
  friend struct TZarn200Apply;

  // Writes the single-valued keys into Cfg from the values the driver holds
  // (GenConfiguration is this and the text of Cfg).
  void SetCfgValues();

  // The data of a clock write: seven BCD bytes, the second written one ahead.
  static std::string ClockData(const TDateTime& ADateTime);

  // ---------------------------------------------------------------------
  // Card operations of the driver.
  void cmdAddUserReal(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                      const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                      int32_t ADBID);
  void cmdDelUserReal(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                      const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                      int32_t ADBID);
  // Rearranges the door and alarm bits of a privilege word for the models
  // whose door slots differ from the door numbers (Zarn180, Zarn115).
  uint32_t PackPrivilege(uint32_t P);

  // Reads and other requests.
  void cmdGetStatus();
  void cmdGetControllerMode();
  void cmdGetReaderMode();
  void cmdGetDurresMode();
  void cmdGetAPBMode();
  void cmdGetInputMask();
  void cmdGetOutTS();
  void cmdReadTS(uint8_t ATSCode);
  void cmdReadHoliday(uint8_t AHolidayCode, int32_t ADBID);
  void cmdReadIOTable();
  void cmdReadRegisteredCardsCount();
  void cmdReadCard(const std::string& ACardNumber, int32_t ADBID);

  // Configuration writes.
  void cmdSetControllerMode(TControllerMode aNewControllerMode);
  void cmdSetReaderMode();
  void cmdSetDurresMode();
  void cmdSetAPBMode(TAPBModes aNewAPB);
  void cmdSetTS(uint8_t ATSCode);
  void cmdSetHoliday(uint8_t AHolidayCode, int32_t ADBID);
  void cmdSetIOTable();
  void cmdSetInputMask(uint16_t ANewInputMask, uint16_t aNewOutputMask);
  void cmdSetOutTS();

  // ---------------------------------------------------------------------
  // Reply check.

  // The reply frame AFrame read and checked for the command ACmd.
  TZarn200Reply ReadReply(std::string_view AFrame, const TCmd& ACmd) const;

  // ---------------------------------------------------------------------
  // Mapping (door, reader, lines).
  uint32_t GetReadersForDoor(uint32_t ADoor);
  int32_t GetDoorForInput(int32_t AInput);
  int32_t GetDoorForOutput(int32_t AOutput);
  uint32_t GetLinesForSOT(uint8_t ALine);
  uint32_t ReaderEventDoor(uint8_t AReader);
  zarn200::TShape Shape() const;

  // ---------------------------------------------------------------------
  // Value routines. Each reads only inside the bytes it is given and
  // returns nothing when a byte it needs lies outside them.

  // b as three digit bytes (hundreds, tens, units).
  static std::string ByteToDigits(uint8_t b);
  // ByteToDigits of the four bytes of mask, highest first (12 bytes).
  static std::string RelayMaskDigits(uint32_t mask);
  // Removes every character that is not 0..9.
  static void KeepDigits(std::string& AText);

  static uint8_t AlarmLineInputIndexFor(TControllerType AType, uint8_t ALine, uint8_t ADefault);
  static uint8_t SirenInputIndexFor(TControllerType AType, uint8_t ADefault);
  static uint8_t ZoneLineInputFor(TControllerType AType, uint8_t AZone, uint8_t ALine);
  uint8_t AlarmLineInputIndex(uint8_t ALine, uint8_t ADefault) const;
  uint8_t SirenInputIndex(uint8_t ADefault) const;
  uint8_t ZoneLineInput(uint8_t AZone, uint8_t ALine) const;

  // Time-schedule code of output k (element k of fOutputTS); 0 when there is no such element.
  uint8_t GetOutputTS(size_t k) const;

  // ---------------------------------------------------------------------
  // IO table access by event number; numbers from 68 on read as 0 and are not stored.
  uint8_t GetIOTableCell(int32_t AEvent, int32_t ACell) const;
  void SetIOTableCell(int32_t AEvent, int32_t ACell, uint8_t AValue);
  // Raw bytes of controller row ARow (1..28) as the last IO-table reply carried them.
  uint8_t GetIOTableShadow(int32_t ARow, int32_t AByte) const;
  void SetIOTableShadow(int32_t ARow, int32_t AByte, uint8_t AValue);

  // Time schedules (codes 1..16) and holidays (codes 1..8); out of range reads 0 and stores nothing.
  uint8_t GetTSByte(int32_t ACode, int32_t ARow, int32_t AInterval, int32_t AByte) const;
  void SetTSByte(int32_t ACode, int32_t ARow, int32_t AInterval, int32_t AByte, uint8_t AValue);
  uint8_t GetHolidayByte(int32_t ACode, int32_t AEntry, int32_t APart) const;
  void SetHolidayByte(int32_t ACode, int32_t AEntry, int32_t APart, uint8_t AValue);

  // ---------------------------------------------------------------------
  // State. Filled by the reply decoders; public so that the decoders, the
  // configuration text and the tests can reach it.

  bool FFWUpgrade = false;
  std::shared_ptr<TFirmware> fFirmware;  // owned here alone; empty until an upgrade loads one
  uint8_t fProccessorType = 0;
  uint32_t fUpgradeTime = 0;
  std::map<std::string, std::unique_ptr<TRegisteredCard>> FRegisteredCards;

  uint8_t fRelayCount = 0;
  uint8_t fRelayBoardCount = 0;
  uint8_t fRelayTimeFactor = 0;
  uint8_t fRelayDefaultOpenTime = 1;
  uint8_t MasterCardMode = 0;
  uint8_t fEvent64 = 0;
  uint8_t fDualPersonMode = 0;
  std::array<bool, 4> fSotLineFlags{};   // lines 1..4 at 0..3
  std::array<bool, 4> fSotLineEnable{};
  std::array<bool, 4> fSotDCFlags{};
  TMFReaderConfig fMFReaderConfig;
  TMFSettingCard MFSettingCard;

  // [code - 1][row][interval][byte]
  std::array<std::array<std::array<std::array<uint8_t, 4>, 4>, 8>, 16> FTS{};
  // [code - 1][entry][part]
  std::array<std::array<std::array<uint8_t, 2>, 32>, 8> FHolidays{};
  // [event number][cell]; cell k is output k + 1.
  std::array<std::array<uint8_t, 8>, kZarn200EventCount> FIOTable{};
  // [controller row - 1][byte], the raw bytes of each controller row.
  std::array<std::array<uint8_t, 8>, 28> FIOTableShadow{};

  int32_t FTemperatureMax = 0;
  int32_t FTemperatureMin = 0;
  uint8_t FRhMax = 0, FRhMin = 0, FRhCorrection = 0;
  int32_t FTempCorrection = 0;  // signed, sent like the temperature limits
  uint8_t FTReset = 0;
  uint16_t FInputMask = 0;
  uint16_t FOutpuMask = 0;
  std::vector<uint8_t> fOutputTS;
  int32_t FLPGLevel = 0, FCOLevel = 0;
  int32_t FLPGCalibrate = 0, FCOCalibrate = 0;
  std::array<TZarn200Durres, 4> FDurresMode{};  // readers 1..4 at 0..3
  int64_t HWDeltaTime = 0;  // PC clock minus controller clock, ms
  std::string fCode;

  std::string FLastCard = std::string(10, '0');
  int32_t FLastHourCorrection = -1;
  bool CardReaded = false;
  std::array<uint8_t, 10> FIFlags{};
  std::array<uint8_t, 8> fLastZoneStatus{};

  // --- reply dispatch and start-up configuration ---
  // A decoder reads the reply to the command in flight and stores what it
  // carries; it neither retries nor closes the command, writes nothing into
  // it and raises no error of the reply check. It returns how the reply ended
  // (TReplyVerdict), and the dispatch settles the command by that once (Settle).
  static TReplyVerdict Damaged(std::string AReason) { return {TDecodeEnd::Damaged, std::move(AReason)}; }

  // The reply check for the command in flight (there must be one), the first
  // step of every decoder: nothing when AReply may be read as AAsk asks,
  // else its verdict. It reads the command's code and changes nothing.
  std::optional<TReplyVerdict> ReplyVerdict(const TZarn200Reply& AReply, TReplyAsk AAsk = TReplyAsk::Answer) const;
  // Frame byte 2 of the command in flight, the code its reply carries; none
  // when the frame is too short to hold one.
  std::optional<uint8_t> AwaitedCode() const;
  // The decoder of command number ACommand, or the acknowledgement or plain
  // check of a command without one.
  TReplyVerdict Decode(int32_t ACommand, const TZarn200Reply& AReply);
  // Settles the command in flight by AVerdict, once: writes what the reply
  // check found into the command and raises its error, then closes it (then
  // what the reply raises, rtReceive, released) or sends it again with its
  // try counted. AMore is what a reply that leaves the command open answers
  // the port.
  bool Settle(TReplyVerdict AVerdict, int32_t ACommand, const TZarn200Reply& AReply, bool AMore);
  // Writes what the reply check found into the command in flight, then
  // raises its error (whose handler may release the command).
  void RecordCheck(const TReplyVerdict& AVerdict);
  // A try of the command in flight is used up: counted (rtRetry) or, on the
  // last, the final time-out; a timed-out command is released. Returns
  // AMore, or ALast when the command timed out.
  bool RetryTry(bool AMore, bool ALast);
  // A failed decoder: the command in flight gets cmdrError and its trace
  // text AReason; error 330.
  void DecoderFailed(const std::string& AReason);
  // DecoderFailed for what the raising of a settled poll reply threw.
  void PollReplyFailed(const std::string& AReason);
  // What a settled poll reply raises: the events and status it carries, the
  // confirmation and the poll pacing.
  void RaisePollReply(const TZarn200Reply& AReply);

  // Decoders of the poll, status and card replies.
  TReplyVerdict DecodeAddCard(const TZarn200Reply& AReply);          // cmAddCard (2)
  // The card count after a write (ADelta +1) or delete (-1) reply.
  TReplyVerdict CountReply(const TZarn200Reply& AReply, int ADelta);
  TReplyVerdict DecodeDelCard(const TZarn200Reply& AReply);          // cmDelCard (3)
  TReplyVerdict DecodeReceivedEvents(const TZarn200Reply& AReply);   // cmPool (4)
  void DecodeIOStatus(TByteSpan AData);         // a status block, called by DecodeReceivedEvents
  TReplyVerdict DecodeCardLookup(const TZarn200Reply& AReply);       // cmReadCard (17)
  TReplyVerdict DecodeCardList(const TZarn200Reply& AReply);         // cmReadCards (18)

  // Decoders of the version, configuration read and configuration write replies.
  TReplyVerdict DecodeVersion(const TZarn200Reply& AReply);            // cmGetVersion (16)
  TReplyVerdict DecodeControllerMode(const TZarn200Reply& AReply);     // cmReadControllerMode (15)
  TReplyVerdict DecodeSetControllerMode(const TZarn200Reply& AReply);  // cmWriteControllerMode (14)
  TReplyVerdict DecodeReaderMode(const TZarn200Reply& AReply);         // cmGetRMode (25)
  TReplyVerdict DecodeTimeSchedules(const TZarn200Reply& AReply);      // cmReadTS (22)
  TReplyVerdict DecodeHolidays(const TZarn200Reply& AReply);           // cmReadHoliday (6)
  TReplyVerdict DecodeSetHoliday(const TZarn200Reply& AReply);         // cmSetHoliday (7)
  TReplyVerdict DecodeSetTime(const TZarn200Reply& AReply);            // cmSetTime (11)
  TReplyVerdict DecodeCtrTime(const TZarn200Reply& AReply);            // cmGetTime (12)
  TReplyVerdict DecodeControllerStatus(const TZarn200Reply& AReply);   // cmGetStatus (13)
  TReplyVerdict DecodeAPB(const TZarn200Reply& AReply);                // cmGetAPB, cmSetAPB (29, 30)
  TReplyVerdict DecodeInputMask(const TZarn200Reply& AReply);          // cmGetInputMask (31)
  TReplyVerdict DecodeSetInputMask(const TZarn200Reply& AReply);       // cmSetInputMask (32)
  TReplyVerdict DecodeOutTS(const TZarn200Reply& AReply);              // cmGetOutTS (35)
  TReplyVerdict DecodeDurresMode(const TZarn200Reply& AReply);         // cmGetDuressM (27)
  TReplyVerdict DecodeIOTable(const TZarn200Reply& AReply);            // cmReadIOTable (10)
  TReplyVerdict DecodeSystemInit(const TZarn200Reply& AReply);         // cmSysInit (8)
  TReplyVerdict DecodeChangeID(const TZarn200Reply& AReply);           // cmChangeID (9)
  // The firmware transfer step for the replies to 33, 36 and 37 while
  // FFWUpgrade is set; ANext true asks the port for this controller again at once.
  TReplyVerdict FirmwareUpgradeStep(std::string_view AReply, bool& ANext);
  // Settles a transfer command by the step's end.
  bool SettleTransfer(std::string_view AReply);

  // Model of a hardware version (-1 for none) and the reader count it implies (0: none).
  static TControllerType TypeForHWVersion(int32_t AHWVersion, uint8_t& AReaders);
  // The modes a model can be in: 6-7 vending, 8-10 MF reader, 0-5 the rest.
  static bool ModeAllowed(TControllerType AType, int32_t AMode);
  // Queues the configuration reads of the model (after its version reply).
  void QueueStartupChain();
  // Moves every queued frame of this controller from AOld to ANew (address
  // byte, check digits, command ID); raw firmware records stay as they are.
  void ReaddressQueue(uint8_t AOld, uint8_t ANew);

  // Inputs, outputs and IO table.
  // Input and output counts and functions from the model and FControllerMode.
  void SetIOTypes();
  // Time-schedule code of output n (1 .. fOutputTS.size() - 1).
  void SetOutputTS(uint8_t n, uint8_t code);
  // Stores byte (zone - 1) * 2 + (part - 1) of fLastZoneStatus; zone 1..4, part 1..2.
  void SetLastZoneStatus(uint8_t zone, uint8_t part, uint8_t value);

  // --- poll, events, status, alarm zones and card list ---
  // Poll reply lengths: a reply of StatusLength data bytes is a status block,
  // EventLength is the length of a full event record.
  static int32_t StatusLength(TControllerType AType, int32_t AFirmware);
  static int32_t EventLength(TControllerType AType, int32_t AFirmware);
  // Input of the emergency event: 3, 5 or 9 by model, 0 for the others.
  static uint8_t EmergencyInputNumber(TControllerType AType);
  // Number of the ADoor-th input whose function is iofExit; 0 when there is none.
  int32_t ExitButtonInput(uint32_t ADoor) const;
  // Raises what the event record ARecord (decoded from AData) carries.
  // Called by RaisePollReply.
  void RaisePollEvent(const zarn200::TPollRecord& ARecord, TByteSpan AData);
  // The bytes of an event record of event AEvent that hold the reader's PIN
  // (none when the event carries none).
  static std::vector<TByteRange> EventPinBytes(TControllerType AType, uint8_t AEvent, int32_t AFirmware);
  // The data of a poll reply read once: a status block, or an event record -
  // its event number, the record (or why it is damaged) and its PIN bytes.
  struct TPollRead {
    bool Status = false;
    std::optional<uint8_t> Event;  // none: too short for its event code
    TDecodeResult<zarn200::TPollRecord> Record;
    std::vector<TByteRange> PinBytes;  // of the data
  };
  TPollRead ReadPoll(TByteSpan AData) const;
  // The poll reply in flight, read once while ProccessResponse runs (the
  // reply's dump masks its PIN by it, RaisePollReply raises it); else none.
  const TPollRead* fPollRead = nullptr;
  // PIN bytes of card writes and deletes, of event records on the poll, of
  // card-list records and of card look-up replies.
  std::vector<TByteRange> SecretBytes(const TCmd& ACmd, std::string_view AFrame, bool AReply) const override;
  // The gas levels of the 12 digit bytes ADigits of an event record, stored by ApplyGasLevels.
  void DecodeGasLevels(TByteSpan ADigits, std::optional<uint8_t> AFlags, const TDateTime& ATime);
  // Sets the level flags not set yet; AStatusPath records the calibration
  // readings; AFlags (the gas-flag byte of an event) raises level changes.
  void ApplyGasLevels(const zarn200::TGasLevels& AGas, bool AStatusPath, std::optional<uint8_t> AFlags,
                      const TDateTime& ATime);
  // Stored state of line ALine (1, 2) of zone AZone (1..4); 0 outside.
  uint8_t GetLastZoneStatus(uint8_t AZone, uint8_t ALine) const;
  // Sets the controller clock at the first status block of every third hour.
  void CorrectControllerTime();
  // Reports doors that closed after a forced-open or overtime event.
  void RaiseLatchedDoorEvents();
  // Alarm-zone event (event 34) of the event record AData.
  void DecodeZoneEvent(TByteSpan AData);
  // Decodes the status block AData into inputs and outputs; false (traced)
  // when a field does not parse.
  bool DecodeStatusBlock(TByteSpan AData);

  // Low byte of the Index of a registered card; 0 when the dictionary does
  // not hold it or its Index lies outside 1..255 (no input of that number).
  uint8_t RegisteredCardIndex(const std::string& ACardNumber) const;

  // Vending bytes 1..80 kept as hexadecimal digit pairs in IO-table cells:
  // byte a lives in controller row (a - 1) / 4 + 1, high digit in cell
  // 7 - 2 ((a - 1) mod 4), low digit in the cell below. Outside 1..80 a byte
  // reads 0 and is not written.
  uint8_t GetIOTableByte(int32_t a) const;
  void SetIOTableByte(int32_t a, uint8_t v);
  // Queues a request frame to this controller. The position follows
  // AAtHead; AExpected defaults to the command table's reply length.
  TCmd* QueueFrame(uint8_t ACode, std::string_view AData, int32_t ACmdType, const std::string& AText,
                   int32_t ADBID, bool AAtHead = false, std::optional<int32_t> AExpected = std::nullopt);
  // A request that cannot be encoded: nothing is queued, the trace names the
  // operation and the value, and OnControllerError (ceCustomError, 702) is raised.
  void Refuse(std::string_view AOperation, std::string_view AValue);
  // Door controllers: types 13..18, 26..28, 31.
  static bool IsDoorController(TControllerType AType);
  // Checks a card number after filtering: 1..10 digits, padded to 10.
  bool PrepareCardNumber(std::string_view AOperation, std::string& ACard);
  // Checks a PIN: digits only, at most AFieldDigits of them when the frame
  // keeps it as that many digit bytes (0: no such field); padded to 4.
  bool PreparePin(std::string_view AOperation, std::string& APin, size_t AFieldDigits);
  // The PIN bytes after the ten card digits of a card write (ADelete false)
  // or delete frame of this model and firmware: a door controller's write
  // and every delete from firmware 700 on but the relay panel's hold four
  // digits, the MF reader's write eight hexadecimal digits; 0: no PIN.
  size_t CardFramePinBytes(bool ADelete) const;
  // Time-schedule bytes of a card write or delete; false (refused) when
  // they cannot be encoded.
  bool CardTSBytes(std::string_view AOperation, uint32_t AReaders, uint32_t ATSCode, std::string& AOut);
  void RelayCommand(bool AOpen, uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID);
  void QueueCardLookup(const std::string& ACard, const std::string& APin, const std::string& ABio,
                       const std::string& AName, uint32_t AReaders, uint32_t ATSCode, uint32_t APrivileg,
                       int32_t ADBID, int32_t AKind);

  // --- configuration text, vending and MF cards, firmware upgrade ---
  // Ends a transfer: upgrade mode off, so time-outs, pacing and reply handling are normal again.
  void EndTransfer(std::string_view AWhy);
  // Holds the controller until tick AUntil (extends a hold already running).
  void HoldUntil(uint32_t AUntil);
  // Queues a transfer command (start byte or upload record) as raw bytes at the head.
  void QueueTransfer(const std::string& ABytes, int32_t ACmdType);
  bool fHeld = false;
  uint32_t fHoldUntil = 0;
  std::vector<std::string> fHeldBackKeys;
  std::string fApplyTrace;
};

}  // namespace comm