#pragma once
// The driver core of the IDTECK ASCII protocol shared by the Zarn100 and
// iTDC drivers: one class that both controllers run with a small description
// of their differences (TIdteckVariant). Its parts:
//
//   IDTECKFrame.h     the frame, its checksum, the reply record, the tables
//   IDTECKDecoders.h  the decoders: functions of the reply record
//   IDTECKReply.h     the reply check and its verdict on the command
//   IDTECK.cpp        creation, the reply step: settling, storing, raising
//   IDTECKRequests.cpp  the requests the driver queues
//   IDTECKConfig.cpp  the configuration text and its apply
//
// Retries, reply time-out and pacing: CommandTiming.h (comm::idteck).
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
#include "IDTECKDecoders.h"
#include "IDTECKFrame.h"
#include "IDTECKReply.h"

namespace comm {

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
struct TIdteckConfigEdit;

class TIdteckController : public TBaseController {
 public:
  // Command numbers (TCmd::CmdType), rows of the command table.
  using TCommand = idteck::TCommand;
  using enum idteck::TCommand;

  static constexpr int kHolidaySlots = kIdteckHolidaySlots;
  static constexpr int kTSDays = kIdteckTSDays, kTSPeriods = kIdteckTSPeriods;

  // Retries and reply time-out by kind of command: the table of CommandTiming.h.
  using TTimingKind = idteck::TTimingKind;
  static constexpr TTimingKind tkCommand = idteck::tkCommand;
  static constexpr const auto& kTimings = idteck::kTimings;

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
  std::array<bool, kIdteckRelayMarks> FRelays{};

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

  // Settles the command in flight once by the verdict on its reply: writes
  // its state, result and text, stores what the reply carries, and only then
  // raises, reading the command afresh after every raise (a handler may
  // release it); closes the command.
  bool Settle(const TIdteckVerdict& AVerdict, bool AMore);
  // A reply that timed out: the command is sent again (a poll confirmation
  // is closed instead).
  bool SettleTimeOut(const TIdteckVerdict& AVerdict, bool AMore);
  // A reply a decoder read (Done) or none reads (Unknown).
  bool SettleDecoded(const TIdteckVerdict& AVerdict);
  // Stores what a settled reply carries; raises nothing.
  void Store(const TIdteckValue& AValue);
  // What a decoded reply carries, raised after its command was settled.
  void RaiseDecoded(const TIdteckVerdict& AVerdict, int32_t ACmdType, const std::string& ATempParameter);
  void RaisePollRecord(const TIdteckPollRecord& ARecord);
  void ChangeID(const std::string& ANewID);

  // Marks a poll confirmation whose reply was lost or damaged as ended
  // without sending it again.
  void EndUnansweredConfirmation(TCmd& ACmd, const std::string& AReason) const;

  // ---- the configuration apply, group by group (IDTECKConfig.cpp)
  // The address an apply changes to, checked now and sent last.
  std::optional<int32_t> ApplyAddress(TIdteckConfigEdit& AEdit);
  void ApplyControllerMode(TIdteckConfigEdit& AEdit);
  void ApplyReaderModes(TIdteckConfigEdit& AEdit);
  void ApplyDuress(TIdteckConfigEdit& AEdit);
  void ApplyIOTable(TIdteckConfigEdit& AEdit);
  void ApplyHolidays(TIdteckConfigEdit& AEdit);
  void ApplyAPB(TIdteckConfigEdit& AEdit);

  void Trace(const std::string& AText) const;
  void TraceError(const std::string& AText) const;
  std::string Key(int AKeyIndex) const;
};

}  // namespace comm
