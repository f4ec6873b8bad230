#pragma once
// Shared vocabulary of the communication layer: controller type codes and
// their tables, enumerations, shared records, event callback types, the
// display-name tables, the command record and the frame routines.
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"

namespace comm {

class TBaseController;
class TBasePort;

// Raised by an operation that a driver did not provide.
class EAbstractError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using TByteArray = std::vector<uint8_t>;

// A set of values of a small enumeration (up to 256 members).
template <class E, size_t N = 256>
class TSet {
 public:
  TSet() = default;
  TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  void Include(E e) { bits_.set(static_cast<size_t>(e)); }
  void Exclude(E e) { bits_.reset(static_cast<size_t>(e)); }
  bool Contains(E e) const { return static_cast<size_t>(e) < N && bits_.test(static_cast<size_t>(e)); }
  bool Empty() const { return bits_.none(); }
  void Clear() { bits_.reset(); }
  friend bool operator==(const TSet&, const TSet&) = default;

 private:
  std::bitset<N> bits_;
};

// A set of bytes.
using TByteSet = std::bitset<256>;

// ---------------------------------------------------------------------------
// Controller type codes: -1 (not learned yet) to 31. Printed as numbers.
using TControllerType = int8_t;

constexpr int kControllerTypeMin = -1;
constexpr int kControllerTypeMax = 31;
constexpr int kControllerTypeCount = 33;  // codes -1..31, tables indexed by code + 1

bool IsKnownControllerType(int code);
// Display name; "Unknown" for -1 and for any code outside -1..31.
std::string_view ControllerTypeName(int code);
// Highest bus address an address scan probes (of the built-in table); 0 for
// codes outside -1..31. The per-program values come from CommProfile.
uint8_t DefaultControllerProbeAddress(int code);
// Rows of the controller's IO table (without the firmware rule of type 13); 0 outside -1..31.
int ControllerIOTableRows(int code);

// ---------------------------------------------------------------------------
// Enumerations. Ordinals cross components and some are stored.

enum TControllerMode : uint8_t {
  cmNoDoor, cm1Door, cm2Door, cm3Door, cm4Door, cmMultiDoor, cmVendingNormal, cmVendingPriceHolding,
  cmMFReader, cmMFController, cmMFMasterController
};

enum TCommandState : uint8_t { csWaitForSend, csSent, csFinish };
enum TCommandResults : uint8_t { cmdrNone, cmdrOK, cmdrError, cmdrCRC };
constexpr int kCommandResultsCount = 4;
enum TPortErrors : uint8_t { peErrorOpenPort, peNotExpectReceiving, pePortError, peCheckSumError, peCustomError };
enum TControllerErrors : uint8_t { ceCmdError, ceCtrlError, cePortError, ceCheckSumError, ceCustomError };
enum TIOTypes : uint8_t { iotUnknown, iotInput, iotOutput, iotAlarmLine, iotAlarmZone };
enum TLockType : uint8_t { lsFailSafe, lsFileSecure };
enum TReaderMode : uint8_t { rmCardOnly, rmCardAndPin, rmCardAndWorkCode, rmCardOrPin };
enum TAPBModes : uint8_t { apbDisabled, apbEnabledD1, apbEnabledD2, apbEnabledD12 };
enum TRxTxStates : uint8_t { rtSend, rtReceive, rtTimeOut, rtRetry };
enum TAutoDetectStatus : uint8_t { adsNone, adsWorking, adsFinish, adsError };
enum TSystemNotifications : uint8_t { snStart, snFinish, snUpdate };
enum TSystemJobs : uint8_t {
  sjReadSystemConfig, sjProccessQueue, sjReadCardsList, sjDoorCountChange, sjAPBChange, sjIDChange, sjCardLost
};

enum TEvents : uint8_t {
  eNone, eCheckIn, eRejected, eAccessGranted, eAccessDenied, eInvalidTimeschedule, eAntipassbackIn,
  eAntipassbackOut, ePasswordError, eLineNormal, eDuress, eArm, eDisarm, eOvertimeDoorClose, eOvertimeDoorOpen,
  eForcedDoorClosed, eForcedDoorOpened, eExitButton, eDoorOpen, eDoorClose, eDetectedSensor, eFire, eTamperAlarm,
  eElectricStoppage, eOpenFromPC, eSirenOff, eSirenOn, eLineShort, eLineOpen, eControllerError, ePortError, eLogIn,
  eLogOut, eACOK, eACFail, eBattOK, eBattFail, eBattDisconnect, eFireOK, eFireAlarm, eFireOpen, eFireShort,
  eFireShortGnd, eVendingBalanceRequest, eVendingFinish, eVendingError, eAnalogNormal, eAnalogHigh, eAnalogLow,
  eArmDenied, eGasHi, eGasLow, eGasNormal, eDisamDenied, eCloseFromPC, eSensorNormal
};
constexpr int kEventsCount = 56;

enum TIOFunctions : uint8_t {
  iofNone, iofSystemVoltage, iofExit, iofDoorRelay, iofDoorContact, iofAlarmRelay, iofFreeUseOutput,
  iofFreeUseInput, iofExternalEmergency, iofAlarmLine, iofAlarmZone, iofSiren, iofFire, iofTemperature, iofRh,
  iofSOTOutput, iofGasCO, iofGasLPG
};
constexpr int kIOFunctionsCount = 18;

enum TIOStates : uint8_t { ieNone, ieLow, ieHigh, ieShort, ieOpen, ieNormal, ieNoAlarm, ieAlarm, ieDisarm, ieArm, ieDisabled };
constexpr int kIOStatesCount = 11;

// Controller side.
enum TSystemInits : uint8_t { siFull, siUsers, siEvents, siTSClear, siOrrin };
enum TAddCmdType : uint8_t { actInsertLast, actInsertFirst };
enum TReaderType : uint8_t { rtIn, rtOut };

// Port side.
enum TPortState : uint8_t { prsDisconnect, prsConnecting, prsConnect };
enum TProccessState : uint8_t { psNone, psSentCmd, psFinishCmd, psStopping };

// Reply collection of the serial and TCP ports (one declaration for both).
enum TReceivingStates : uint8_t { rsIdle, rsReceiving };
enum TReceivingTypes : uint8_t { rtLength, rtStartStop };

static_assert(eNone == 0 && eAccessGranted == 3 && eDoorOpen == 18 && eControllerError == 29 && eLogIn == 31 &&
              eFireShortGnd == 42 && eArmDenied == 49 && eDisamDenied == 53 && eSensorNormal == 55);
static_assert(cmNoDoor == 0 && cm4Door == 4 && cmMultiDoor == 5 && cmVendingNormal == 6 && cmMFReader == 8 &&
              cmMFMasterController == 10);
static_assert(iofNone == 0 && iofDoorRelay == 3 && iofAlarmZone == 10 && iofSOTOutput == 15 && iofGasLPG == 17);
static_assert(ieNone == 0 && ieLow == 1 && ieHigh == 2 && ieNormal == 5 && ieArm == 9 && ieDisabled == 10);

// Controller error (ceCustomError) raised by every driver when it refuses to
// queue a request whose values cannot be encoded; nothing is sent.
constexpr uint32_t kRequestRefusedError = 702;

// ---------------------------------------------------------------------------
// Display-name tables.

// Name of an I/O function or state; empty when the value is outside its table.
std::optional<std::string_view> IOFunctionName(int function);
std::optional<std::string_view> IOStateName(int state);

constexpr int kConfigKeyCount = 63;
// The configuration key texts, indexed from 0.
extern const std::array<std::string_view, kConfigKeyCount> ConfigKeyNames;
// The key text of an index; empty when out of range.
std::optional<std::string_view> ConfigKeyName(int index);

// ---------------------------------------------------------------------------
// Records.

struct TRegisteredCard {
  int32_t Index = 0;
  std::string CardNumber;
  std::string Password;
  int32_t TSCode1 = 0, TSCode2 = 0, TSCode3 = 0, TSCode4 = 0;
  uint32_t Doors = 0;
  bool APBFlag = false, APBFlag2 = false;
  bool AlarmZ1 = false, AlarmZ2 = false, AlarmZ3 = false, AlarmZ4 = false;
};

struct TQueueAddUser {
  std::string ACardNumber, APassword, ABio, AName;
  uint32_t ARelay = 0, ATSCode = 0, APrivileg = 0, ADBID = 0;
  int32_t CmdType = 0;  // 2 add, 3 delete
};

// The record a card look-up command carries: what to write or delete once
// the reply says whether the card is stored.
std::unique_ptr<TQueueAddUser> MakeQueueAddUser(const std::string& ACardNumber, const std::string& APassword,
                                                const std::string& ABio, const std::string& AName, uint32_t ARelay,
                                                uint32_t ATSCode, uint32_t APrivileg, int32_t ADBID, int32_t AKind);

// Settings card of the MF reader: 22 bytes on the device, 16-bit values little-endian.
struct TMFSettingCard {
  static constexpr size_t kSize = 22;
  uint8_t sizeRegister = 0;
  uint8_t flags1 = 0;
  uint8_t flags2 = 0;
  uint16_t moneySubtr = 0;
  uint16_t moneyRetMinSec = 0;
  uint16_t moneyRetMinValue = 0;
  uint8_t flags3 = 0;
  uint16_t r1TimeSec = 0;
  uint8_t r1TimeSecWarn = 0;
  uint8_t flags4 = 0;
  uint16_t r2TimeSec = 0;
  uint8_t r2TimeSecWarn = 0;
  uint8_t flags5 = 0;
  uint8_t ledSpeedIdle = 0;
  uint8_t ledSpeedCount = 0;
  uint8_t ledSpeedWarn = 0;
  uint8_t soundFlag = 0;

  std::string ToBytes() const;
  // Empty when bytes is not exactly 22 bytes long.
  static std::optional<TMFSettingCard> FromBytes(std::string_view bytes);
  friend bool operator==(const TMFSettingCard&, const TMFSettingCard&) = default;
};

struct TCtrlStat {
  uint32_t CmdCount = 0;
  uint32_t CmdTimeouts = 0;
  uint32_t CmdTries = 0;
  uint32_t CmdExecutionTime = 0;
  uint32_t CmdTimeSinceLastCmd = 0;
  std::array<uint32_t, kCommandResultsCount> CmdResults{};
  uint32_t CmdQueue = 0;
  uint32_t CmdLastTime = 0;
};

struct TComPortInformation {
  std::string cpiFileName;
  std::string cpiPnPName;
  std::string cpiName;
  bool cpiOpened = false;
};
using TComPortList = std::vector<TComPortInformation>;

struct TIOHL {
  int32_t Values[3] = {0, 0, 0};
};

// ---------------------------------------------------------------------------
// Event callbacks: the sender comes first.
//
// A user or input event answers whether the event was stored. A driver
// confirms an event read from the device's event store only when every
// handler answered true; otherwise the event stays in the device and is read
// again on a later poll.

using TOnUserEvent = std::function<bool(TBaseController* Sender, uint32_t ADoor, uint32_t AReader,
                                        const std::string& AUser, const std::string& APassword,
                                        const TDateTime& ATimeStamp, TEvents AEventType)>;
using TOnInputEvent = std::function<bool(TBaseController* Sender, int32_t AInput, int32_t ADoor,
                                         const TDateTime& ATimeStamp, TEvents AInputEventType, int32_t AValue)>;
using TOnIONotify = std::function<void(TBaseController* Sender, TIOTypes aIOType, uint8_t aIONumber,
                                       TIOStates aIOState, int32_t aIOValue)>;
using TOnSystemNotify = std::function<void(TBaseController* Sender, TSystemJobs aSystemJob,
                                           TSystemNotifications aNotification, int32_t aParameter)>;
using TOnRxTxEvent = std::function<void(TBaseController* Sender, TRxTxStates ASendReceive)>;
using TOnControllerError =
    std::function<void(TBaseController* Sender, TControllerErrors Status, uint32_t ErrorCode)>;
using TOnPortError = std::function<void(TBasePort* Sender, TPortErrors Status, uint32_t ErrorCode)>;
using TOnAutoDetect = std::function<void(TBasePort* Sender, TAutoDetectStatus AState, uint8_t ACurrentPosition,
                                         uint8_t AAllPositions)>;

// ---------------------------------------------------------------------------
// One queued or running command.
class TCmd {
 public:
  explicit TCmd(uint32_t ADBID);
  TCmd(const TCmd&) = delete;
  TCmd& operator=(const TCmd&) = delete;

  uint32_t FExactExecutionTime = 0;
  std::string Cmd;
  TByteArray CmdBytes;
  const char* CmdResultBytes = nullptr;
  int32_t CmdType = 0;
  TCommandState State = csWaitForSend;
  uint32_t SendTickTime = 0;
  int32_t ExpectedCount = 0;
  std::string ExpectedStartChar;
  std::string ExpectedEndChar;
  TCommandResults CmdResult = cmdrNone;
  std::string Result;
  uint32_t ResultTickTime = 0;
  bool Timeout = false;
  uint32_t TimeOutTime = 0;
  uint8_t Tries = 0;
  uint32_t ExecutionTime = 0;
  uint32_t TimeSinceLastCommand = 0;
  std::string ErrorDescription;
  std::string TempParameter;
  std::string TempParameter2;
  TByteArray TempParameterBytes;
  uint32_t ID = 0;
  uint32_t DBID = 0;
  std::unique_ptr<TQueueAddUser> QueueAddUser;

  uint32_t ExactExecutionTime() const { return FExactExecutionTime; }
  void SetExactExecutionTime(uint32_t v) { FExactExecutionTime = v; }
  // Copies of the frame as a byte array (empty for an empty frame).
  TByteArray asBytes() const;
  TByteArray asByteArray() const;
};

// A list of owned items guarded by its own lock: each operation is atomic.
// The lock is recursive so that a holder of Lock() may call the other operations.
template <class T>
class TCustomThreadList {
 public:
  using Item = std::unique_ptr<T>;

  void Add(Item item) {
    std::lock_guard g(mutex_);
    items_.push_back(std::move(item));
  }
  // Inserts at Index (clamped to 0..Count()).
  void MyInsert(size_t index, Item item) {
    std::lock_guard g(mutex_);
    if (index > items_.size()) index = items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  }
  // Takes the item out of the list and hands it back; empty when absent.
  Item Remove(const T* item) {
    std::lock_guard g(mutex_);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->get() == item) {
        Item out = std::move(*it);
        items_.erase(it);
        return out;
      }
    }
    return nullptr;
  }
  void Clear() {
    std::vector<Item> doomed;
    {
      std::lock_guard g(mutex_);
      doomed.swap(items_);
    }
  }
  size_t Count() const {
    std::lock_guard g(mutex_);
    return items_.size();
  }
  T* At(size_t index) const {
    std::lock_guard g(mutex_);
    return index < items_.size() ? items_[index].get() : nullptr;
  }

  // Scoped access to the items while the lock is held.
  class Locked {
   public:
    explicit Locked(TCustomThreadList& l) : list_(l), guard_(l.mutex_) {}
    std::vector<Item>& Items() { return list_.items_; }

   private:
    TCustomThreadList& list_;
    std::unique_lock<std::recursive_mutex> guard_;
  };
  Locked Lock() { return Locked(*this); }

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<Item> items_;
};

// ---------------------------------------------------------------------------
// Frame routines.

// High four bits of AValue when AHigh, else the low four bits.
uint8_t GetNibble(bool AHigh, uint8_t AValue);
// The byte's two hexadecimal digits read as a decimal number; 0 when a digit is above 9.
uint8_t BCDToByte(uint8_t AValue);
// The BCD byte of ANumber mod 100 as a one-byte string; a negative number gives one 0x00 byte.
std::string ByteToBCDChar(int32_t ANumber);
// CRC-8/MAXIM (Dallas 1-Wire) as a one-byte string.
std::string CRC8(std::string_view AData);
uint8_t CRC8Value(std::string_view AData);
extern const std::array<uint8_t, 256> CRC8Table;
// The CRC-8 as three bytes holding its decimal digits (values 0..9).
std::string CRC8Digits(std::string_view AData);
// "$%X " per byte.
std::string HexDump(std::string_view AData);
// Bytes [First, First + Count) of a frame.
struct TByteRange {
  size_t First = 0;
  size_t Count = 0;
};
// HexDump with the bytes of the ranges written as "$** ": a card PIN never
// reaches a dump.
std::string HexDump(std::string_view AData, const std::vector<TByteRange>& AMasked);
// The same for at most the first four bytes.
std::string HexDump4(const TByteArray& AData);
// Frames in command texts and log lines are dumped up to this many bytes.
inline constexpr size_t kFrameDumpBytes = 64;
// HexDump (masked as above) of at most the first kFrameDumpBytes bytes; the
// dump of a longer frame ends with "\u2026 (N bytes)", N the frame's length.
std::string FrameHexDump(std::string_view AData, const std::vector<TByteRange>& AMasked = {});

}  // namespace comm
