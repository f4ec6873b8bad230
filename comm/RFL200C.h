#pragma once
// Driver of IDTECK's RFL200C reader-controller (controller type 1): one door,
// one reader, four inputs, two outputs. It speaks a ten-byte frame of raw
// bytes with an XOR check and expects nine-byte replies:
//
//   request: 01 addr code D1 D2 D3 flag 0D xor FF   (xor of bytes 0-7)
//   reply:   01 addr code b3 b4 b5 status 0D xor
//
// It polls for card and exit-button events (the device has no confirmation),
// adds and deletes cards after looking each one up, drives the door relay,
// changes the bus address, relay type and time, toggle mode and LED colour,
// and builds and applies the configuration text of the setup dialog. The
// device has no clock and no card-list download.
//
// What a caller uses: construction, the base-class operations (the port's
// command cycle, the card, relay, address, initialisation and version
// commands, GenConfiguration / SetConfiguration) and the read-only
// properties below. The relay type and time, toggle mode and LED colour are
// changed through the configuration text. Everything else is the driver's
// own; tests and fuzz targets reach it through TRFL200CPeer
// (tests/support/Rfl200cPeer.h).
//
// From inside a controller event (a handler of OnUserEvent, OnRxTx, ...) a
// program may read properties and queue commands; it must not free the
// controller or its port (TBasePort::Release defers that) and must not wait.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BaseController.h"
#include "CommandTiming.h"

namespace comm {

// XOR of all bytes, as a one-byte string.
std::string XorChecksum(std::string_view AData);

// A reply as the driver takes it, read and checked once.
struct TRFL200CReply {
  std::array<uint8_t, 9> Bytes{};  // the first nine bytes; missing ones read 0
  size_t Size = 0;
  // Nine bytes whose check byte is right and, where byte 6 is a status, no
  // "LRC error" status.
  bool Intact = false;
  // The answer of a card lookup (seven to nine bytes, status "found" or "not
  // found"): taken without the check, since the device may cut it short.
  bool Lookup = false;
  uint8_t Code() const { return Bytes[2]; }
  uint8_t Status() const { return Bytes[6]; }
};

struct TRFL200CPeer;
class TConfigApply;

class TRFL200C : public TBaseController {
 public:
  // The controller type every RFL200C reports.
  static constexpr TControllerType kType = 1;

  // Command numbers: index of the code and name tables, TCmd::CmdType of the
  // queued command, and the selector of its reply decoder.
  enum TRFL200CCommands : uint8_t {
    cmStartComm, cmEndComm, cmAddCard, cmDelCard, cmPool, cmSetIO, cmSysInit, cmChangeID, cmDelCardFlag,
    cmShowLedAddress, cmLedColor, cmGetVersion, cmReadCards, cmOpenAll, cmOpenRelay, cmCloseRelay, cmToggle
  };
  static constexpr int kCommandCount = 17;

  // Status bytes of a reply.
  static constexpr uint8_t kStatusOk = 0x70;        // 'p'
  static constexpr uint8_t kStatusLrcError = 0x71;  // 'q'
  static constexpr uint8_t kStatusNotFound = 0x74;  // 't'
  // Retries, reply time-outs and pacing: the timing table's RFL200C block.
  using TTimingKind = rfl200c::TTimingKind;
  static constexpr TTimingKind tkCommand = rfl200c::tkCommand;
  static constexpr TTimingKind tkProbe = rfl200c::tkProbe;
  static constexpr const auto& kTimings = rfl200c::kTimings;
  static constexpr uint32_t kIdlePacingMs = rfl200c::kIdlePacingMs;
  static constexpr uint32_t kProbePacingMs = rfl200c::kProbePacingMs;
  // Controller error codes.
  static constexpr uint32_t kErrUnknownReply = 301;
  static constexpr uint32_t kErrDeviceStatus = 302;
  static constexpr uint32_t kErrBadConfiguration = 320;
  // The value of a setting the driver does not know, in its configuration
  // text (as for the versions it never learns).
  static constexpr int kUnknownValue = -1;

  TRFL200C(uint32_t AID, uint32_t ADBID);
  ~TRFL200C() override = default;

  // ---- base-class operations
  uint8_t GetDoorReader(uint32_t DoorIndex) override;
  uint32_t GetReaderDoor(uint8_t ReaderIndex) override;
  TReaderType GetReaderType(uint8_t ReaderIndex) override;
  void SetHWOutputControl(uint8_t OutputIndex, int32_t TimeMS, TIOStates Value) override;
  std::string GenConfiguration() override;
  void ProccessNewConfiguration() override;
  void GenerateCommandSetupNewCommand() override;
  // Reads and checks the reply once, decodes it, settles the command in
  // flight (done, retry, error) and only then raises what the reply carries.
  bool ProccessResponse() override;
  void cmdAddUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                  const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                  int32_t ADBID) override;
  void cmdDelUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                  const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                  int32_t ADBID) override;
  void cmdGetCtrTime() override {}
  void cmdSetCtrTime(const TDateTime&, int32_t) override {}
  void cmdOpenRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) override;
  void cmdCloseRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) override;
  void cmdOpenAllRelays(uint8_t ATimeSec, int32_t ADBID) override;
  void cmdChangeID(int32_t ANewID, int32_t ADBID) override;
  void cmdSystemInit(TSystemInits AType, int32_t ADBID) override;
  void cmdSetIO(int32_t AAddress, int32_t ARelayOpenTime, TLockType ALockState, int32_t ADBID) override;
  void cmdPool() override;
  void cmdPoolConfirm() override {}
  void cmdGetVersion(int32_t ADBID) override;
  void cmdReadRegisteredCards(int32_t) override {}

  // ---- properties (as the device reported or was last set)
  TLockType OutputRelayType() const { return FOutputRelayType; }
  uint8_t OutputRelayOpenTime() const { return FOutputRelayOpenTime; }
  bool ToggleMode() const { return FToggleMode; }
  uint8_t LedMode() const { return FLedMode; }
  // Whether the device acknowledged a toggle mode / LED colour in this run.
  bool ToggleModeKnown() const { return FToggleKnown; }
  bool LedModeKnown() const { return FLedKnown; }

 private:
  friend struct TRFL200CPeer;

  // ---- operations the configuration apply and the card commands queue
  void cmdAddUserReal(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                      const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                      int32_t ADBID);
  void cmdDelUserReal(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                      const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                      int32_t ADBID);
  void cmdReadCard(const std::string& ACardNumber, int32_t ADBID);
  void cmdShowLEDSystemAddress(uint8_t aVisible);
  void cmdChangeLEDColor(uint8_t aDefault);

  void SetOutputRelayType(TLockType Value);
  void SetOutputRelayOpenTime(uint8_t Value);
  void SetToggleMode(bool Value);

  // ---- card numbers
  // The eight-digit form and the three frame bytes of a card number: site
  // part (first three digits) and number part (last five, high and low byte).
  // Shorter texts get leading zeros; longer ones may only lose leading zeros.
  // Empty when the number does not fit: a non-digit, a dropped non-zero
  // digit, a site part above 255 or a number part above 65535.
  struct TCardBytes {
    std::string Text;  // eight digits
    uint8_t D1 = 0, D2 = 0, D3 = 0;
  };
  static std::optional<TCardBytes> CardBytes(std::string_view ACardNumber);
  // "00%.3d%.5d" of (site, high * 256 + low): the ten-digit form of an event's card.
  static std::string CardText(uint8_t ASite, uint8_t AHigh, uint8_t ALow);
  // Text of a reply status; "" for a status without one.
  static std::string_view StatusText(uint8_t AStatus);

  TLockType FOutputRelayType = lsFailSafe;
  uint8_t FOutputRelayOpenTime = 5;
  bool FToggleMode = false;
  uint8_t FLedMode = 0;
  int32_t FNewToggleMode = -1;
  // The device cannot be asked for its toggle mode or LED colour: each is
  // known only once the device acknowledged a write of it in this run. Until
  // then the configuration text carries kUnknownValue for it, and an apply
  // sends it only when the text carries another value.
  bool FToggleKnown = false;
  bool FLedKnown = false;

  // The ten-byte frame for this controller's address.
  std::string Frame(uint8_t ACode, uint8_t AD1, uint8_t AD2, uint8_t AD3, uint8_t AFlag) const;
  // Queues nothing; traces the refusal and raises (ceCustomError, 702).
  void Refuse(std::string_view AOperation, std::string_view AValue);
  void QueueLookup(std::string_view AOperation, const std::string& ACardNumber, const std::string& APassword,
                   const std::string& ABio, const std::string& AName, uint32_t ARelay, uint32_t ATSCode,
                   uint32_t APrivileg, int32_t ADBID, int32_t AKind);

  // How a reply (or its absence) ends its command.
  enum class TEnd : uint8_t {
    Done,            // closed OK, then what the reply carries is applied and raised
    Unknown,         // not a reply its decoder reads: closed with error 301
    DeviceStatus,    // a status other than OK: error 302, then closed with error 301
    DeviceRefused,   // a delete's lookup that proves nothing: error 302, closed with an error
    AlreadyDeleted,  // a retried delete answered "not found": closed OK
    Unread,          // no reply wanted: closed as it is
    TimedOut,        // no reply: sent again, or timed out after the last try
    Failed,          // a reply that failed the check: sent again, or timed out after the last try
  };
  // The verdict on the command in flight: how it ends, why (the text the
  // settling puts before the command's text), and the controller error
  // raised after settling (0: none).
  struct TVerdict {
    TEnd End = TEnd::Done;
    std::string Reason;
    uint32_t ErrorCode = 0;
  };
  // A command that timed out with this many bytes collected takes them as
  // its reply (a lookup's answer may be cut short).
  static constexpr size_t kLeastTimedOutReply = 7;
  static constexpr const char* kCategory = "TRFL200C";  // trace category

  // Reads and checks a reply to command number ACmdType.
  static TRFL200CReply ReadReply(std::string_view AFrame, int32_t ACmdType);
  // The verdict on ACmd from its reply (or its time-out); changes nothing
  // and raises nothing.
  static TVerdict Check(const TCmd& ACmd, const TRFL200CReply& AReply);
  // The outcome of a reply (checked, or a lookup's answer) for ACmd; changes nothing.
  static TEnd Decode(const TCmd& ACmd, const TRFL200CReply& AReply);
  static TEnd DecodeStatus(const TCmd& ACmd, const TRFL200CReply& AReply);

  // Settles the command in flight once by the verdict: writes its state,
  // result and text, then raises the errors and what the reply carries,
  // reading the command afresh after every raise (a handler may release
  // it), then rtReceive while a command is left, and closes the command.
  bool Settle(const TVerdict& AVerdict, const TRFL200CReply& AReply, bool AMore);
  // The card write a lookup asks for; when none, the lookup answers for its
  // requester (ACmd takes the requester's database id).
  static std::optional<TQueueAddUser> LookupFollowUp(TCmd& ACmd, const TRFL200CReply& AReply);
  // What a reply that ended Done carries, applied after its command was settled.
  void Apply(int32_t ACmdType, const std::string& ATempParameter, const TRFL200CReply& AReply,
             const std::optional<TQueueAddUser>& AFollowUp);
  void ApplyPoll(const TRFL200CReply& AReply);
  void ApplyIOStatus(const TRFL200CReply& AReply, uint8_t AIOBits);
  void ApplyChangeID(const std::string& ANewID);
  void QueueFollowUp(const TQueueAddUser& ARecord);
  static std::string DeviceStatusText(uint8_t AStatus);
  // ATrace marked as a reply that no decoder takes.
  static std::string UnknownReplyText(const std::string& ATrace);

  // ---- the configuration apply, group by group (RFL200CConfig.cpp)
  std::optional<uint32_t> ApplyAddress(TConfigApply& AApply);
  std::optional<bool> ApplyToggleMode(TConfigApply& AApply);
  // Whether the relay type or time changes (into ANewType, ANewTime).
  bool ApplyRelay(TConfigApply& AApply, TLockType& ANewType, uint8_t& ANewTime);
  std::optional<uint8_t> ApplyLedMode(TConfigApply& AApply);
};

extern const std::array<uint8_t, TRFL200C::kCommandCount> RFL200CCommandCodes;
extern const std::array<std::string_view, TRFL200C::kCommandCount> RFL200CCommandNames;

}  // namespace comm
