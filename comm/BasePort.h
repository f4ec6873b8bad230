#pragma once
// The base of the transports (serial port, TCP port). A port owns the
// controllers on its line, keyed by database id, and runs one command cycle
// over them: it asks them in turn for a command, sends it, waits for the reply
// or the time-out with its one timer, cuts the frame, hands the reply to the
// controller that yielded the command, then moves on. It forwards the
// controllers' events to its own with timing and an exception guard, and runs
// the address scan.
//
// A transport implements Connect, Disconnect, IsConnected and SendData
// (calling TBasePort::SendData first, then writing Cmd->Cmd), hands each chunk
// of reply bytes to CollectReply and, once it reports the reply complete,
// calls ReceiveData. Platform callbacks of a transport should be wrapped in a
// TCallScope so that a deferred release never frees the port under them.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BaseController.h"
#include "BaseTypes.h"
#include "CommandTiming.h"
#include "Platform.h"
#include "StringList.h"

namespace comm {

// Whether the bytes collected so far complete the reply to ACmd: exactly
// ExpectedCount bytes (rtLength), or a last byte equal to the expected end
// byte (rtStartStop). Each transport
// asks it after every chunk of reply bytes.
bool ReplyComplete(TReceivingTypes AType, const std::string& ARXBuff, const TCmd* ACmd);

// How the line of an active port changed.
enum TConnectionChange : uint8_t { ccCannotConnect, ccLost, ccBack, ccNoAnswer };

class TBasePort;
// AReason: the system's text for ccCannotConnect and ccLost ("" when none).
using TOnConnectionChange =
    std::function<void(TBasePort* Sender, TConnectionChange AChange, const std::string& AReason)>;

class TBasePort {
 public:
  // The longest reply a port collects for one command. The longest reply a
  // driver legitimately awaits is a Zarn200 card-list block: 11 records of
  // 24 bytes (the sensor modules' layout) in an 8-byte reply frame, 272
  // bytes; the Zarn200 IO table (28 rows of 8 bytes, 232) comes next, and the
  // IDTECK and RFL200C replies are short fixed frames. 8 KB leaves room for
  // noise before a frame, for every driver on a shared line and for a
  // device that answers with more than the serial line's 1024-byte buffer,
  // and stops a reply that never ends (no end byte, more bytes than
  // expected) from growing without limit.
  static constexpr size_t kMaxReplyBytes = 8192;

  // What a chunk of reply bytes did to the reply awaited.
  enum TReplyProgress : uint8_t {
    rpIncomplete,  // collected; the reply goes on
    rpComplete,    // Cmd->Result holds the reply: the transport hands it on
    rpDropped,     // over the bound, or after it: dropped until the line is quiet
  };

  // Event kinds of the handler statistics, in this order.
  enum TPortEventKind : uint8_t { pekUE, pekIE, pekPE, pekCE, pekRxTx, pekION, pekAD, pekSN };
  static constexpr int kPortEventKinds = 8;
  struct TEventStat {
    uint32_t Count = 1;  // starts at 1
    uint32_t Total = 0;  // ms
  };

  // The timer comes from the platform, created disabled.
  TBasePort(const std::string& AAddress, int32_t ADBID);
  // Frees every registered and retired controller. Calls no virtual
  // operation: a transport switches the port off in its own destructor.
  virtual ~TBasePort();
  TBasePort(const TBasePort&) = delete;
  TBasePort& operator=(const TBasePort&) = delete;

  // ---------------------------------------------------------------------
  // Virtual operations (slot order).
  virtual void Connect();                 // abstract
  virtual void Disconnect();              // abstract
  virtual TPortState IsConnected();       // abstract
  // Base send step: empties RXBuff, clears Cmd->Timeout, stamps SendTickTime
  // and, unless ExpectedCount is -1, starts the reply timer (psSentCmd).
  virtual void SendData();
  // Hands a complete reply (or a time-out) on: cuts the frame, closes the
  // wait, gives the reply to the controller that yielded the command and
  // moves on. Transports call it when a reply is complete, or at once after
  // writing a command that expects no reply.
  virtual void ReceiveData();
  virtual void ProccessStart();
  virtual void ProccessGoToNext();
  virtual void ProccessStop();

  // ---------------------------------------------------------------------
  // Controllers.

  // Takes ownership of ACtr in every case. When its DBID is registered it is
  // freed at once and nullptr is returned; otherwise it is registered,
  // becomes a scan probe while a scan runs, gets the port's forwarders, takes
  // the port's Active, and an active port whose cycle is idle starts it.
  TBaseController* AddController(std::unique_ptr<TBaseController> ACtr);
  // Switches the controller off and removes it; the port keeps it in a
  // retired list and frees it on a later loop turn (or at destruction).
  void DelController(int32_t ACtrDBID);
  TBaseController* GetController(int32_t ADBID) const;
  // The first registered controller (in key order) with bus address AID.
  TBaseController* GetControllerByID(uint32_t AID) const;
  // Whether a registered controller other than ASelf holds bus address AID:
  // the check a driver makes before it takes a new address.
  bool AddressInUse(uint32_t AID, const TBaseController* ASelf) const;
  uint8_t ControllersCount() const { return static_cast<uint8_t>(FControllers.size()); }
  size_t ControllerCount() const { return FControllers.size(); }
  size_t RetiredCount() const { return FRetired.size(); }
  void ExecuteForEach(const std::function<void(TBaseController*)>& aProc);
  // Queues cmdSetCtrTime with the local time on every controller.
  void SetTimeForAll();

  bool Active() const { return FActive; }
  void SetActive(bool Value);

  // Starts an address scan for a controller type: returns the highest bus
  // address to probe (from the CommProfile), or 0 and starts nothing.
  uint8_t DetectControllers(TControllerType AType);
  TAutoDetectStatus AutoDetectState() const { return FAutoDetectState; }

  // "UE:%dms, IE:%dms, ..." average handler time per event kind.
  std::string Statistics() const;
  const std::array<TEventStat, kPortEventKinds>& EventStatistics() const { return FStatistics; }

  // True while a reply is awaited, the cycle timer is pending or a cycle step
  // runs.
  bool CycleRunning() const;

  // Deferred release: switches the port off and deletes it through Post on a
  // later loop turn, never while the port's own code is on the stack. The
  // caller gives up ownership (the port must have been created with new).
  // Safe to call from inside any of the port's events.
  void Release();
  static void Release(std::unique_ptr<TBasePort> APort);
  bool Releasing() const { return FReleaseRequested; }

  // Switching off that lets the command in flight finish: no new command is
  // started; a command waiting for its reply keeps waiting (at most its reply
  // time-out) and its controller handles the reply as usual, so that an
  // event it carries is still reported. Then the port switches off and
  // AFinished runs on a later loop turn. A port with nothing awaited switches
  // off at once. Safe to call from inside any of the port's events.
  void Finish(std::function<void()> AFinished);
  // Finish was called and the port has not switched off yet.
  bool Finishing() const { return FFinishing && !FFinished; }

  // Cuts the valid frame out of ACmd.Result (start byte to end byte; several
  // frames are joined, noise dropped). Nothing happens when Result or
  // ExpectedStartChar is empty.
  static void ExtractFrame(TCmd& ACmd);
  static std::string ExtractFrame(const std::string& AData, const std::string& AStartChar,
                                  const std::string& AEndChar);

  // Adds a chunk received while a reply is awaited to RXBuff and tells
  // whether the reply is complete (ReplyComplete; Cmd->Result is then set).
  // A chunk that would take RXBuff past MaxReplyBytes makes the reply a
  // framing error: RXBuff is released, and this and every later chunk are
  // dropped until no byte has come for DefaultTimeOut ms; then the command
  // is handed on as a failed try (Timeout set, no reply bytes) and takes its
  // retry path. Without a command in flight the chunk is dropped.
  TReplyProgress CollectReply(TReceivingTypes AType, std::string_view AChunk);
  // The awaited reply ran over the bound: received bytes are being dropped.
  bool DroppingReply() const { return FDropping; }

  // ---------------------------------------------------------------------
  // Forwarders: raise the port's events with the same arguments (the
  // controller stays the sender), timed and guarded. AddController points
  // each controller's events at these. A user or input event answers what
  // the port's handler answered (false also when it threw); true when no
  // handler is set or the controller does not download events.
  bool UserEvent(TBaseController* Sender, uint32_t ADoor, uint32_t AReader, const std::string& AUser,
                 const std::string& APassword, const TDateTime& ATimeStamp, TEvents AEventType);
  bool InputEvent(TBaseController* Sender, int32_t AInput, int32_t ADoor, const TDateTime& ATimeStamp,
                  TEvents AInputEventType, int32_t AValue);
  // Stores LastErrorMessageCode and raises OnPortError. Transports raise
  // their port errors through it.
  void PortError(TBasePort* Sender, TPortErrors Status, uint32_t ErrorCode);
  void ControllerError(TBaseController* Sender, TControllerErrors Status, uint32_t ErrorCode);
  void RxTxEvent(TBaseController* Sender, TRxTxStates ASendReceive);
  void IONotify(TBaseController* Sender, TIOTypes aIOType, uint8_t aIONumber, TIOStates aIOState, int32_t aIOValue);
  void AutoDetect(TBasePort* Sender, TAutoDetectStatus AState, uint8_t ACurrentPosition, uint8_t AAllPositions);
  void SystemNotifications(TBaseController* Sender, TSystemJobs aSystemJob, TSystemNotifications aNotification,
                           int32_t aParameter);

  // ---------------------------------------------------------------------
  // Events.
  TOnUserEvent OnUserEvent;
  TOnInputEvent OnInputEvent;
  TOnPortError OnPortError;
  TOnControllerError OnControllerError;
  TOnRxTxEvent OnRxTxEvent;
  TOnIONotify OnIONotify;
  TOnAutoDetect OnAutoDetect;
  TOnSystemNotify OnSystemNotifications;
  // Raised while the port is active: once when its line cannot be made, is
  // lost or gives no answer (not again for each reconnect that fails), and
  // once when it is back after that: with the first reply that comes, since a
  // line that takes a connection and drops it again is not back.
  TOnConnectionChange OnConnectionChange;

  // ---------------------------------------------------------------------
  // Fields.
  TBaseController* ControllerIndex = nullptr;  // the controller whose turn it is (last asked)
  int32_t ControllerID = 0;                    // bus address of the controller that gets the reply
  uint8_t adMaxAddress = 0, adDetectedAddress = 0, adFailedAddress = 0;
  std::string RXBuff;                          // bytes received for the command in flight
  TCmd* Cmd = nullptr;                         // the command in flight, owned by its controller
  int32_t DBID = -1;
  std::string Address;
  TPortState PortState = prsDisconnect;
  TProccessState ProccessState = psNone;
  uint32_t LastErrorMessageCode = 0;
  uint32_t DefaultTimeOut = kPortDefaultTimeoutMs;  // ms: reply time-out default and idle interval
  size_t MaxReplyBytes = kMaxReplyBytes;       // bound of RXBuff (CollectReply)
  TStringList DetectedControllers;             // scan result; object = bus address

 protected:
  // Marks the port's own code as running for the deferred release: a
  // transport wraps each of its platform callbacks in one.
  class TCallScope {
   public:
    explicit TCallScope(TBasePort& APort);
    ~TCallScope();
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

   private:
    TBasePort& port_;
  };

  // The timer's handler: reply time-out or idle interval.
  void TimerEvent();
  // Starts the cycle timer with a state and an interval.
  void StartTimer(TProccessState AState, uint32_t AInterval);
  // The controller that yielded Cmd (nullptr once it was removed).
  TBaseController* CmdOwner() const { return FCmdOwner; }

  // The transport's line: it was made (or made again), it was lost or could
  // not be made (AReason: the system's text), the port was switched off.
  void LineUp();
  void LineDown(const std::string& AReason);
  void LineReset();
  // The line is away for a while: the cycle stands still (nothing is sent,
  // nothing times out, the controllers keep their queues and their command
  // in flight) until the transport starts it again (ProccessStart).
  void PauseCycle();
  // A made line on which every controller's command timed out without a
  // byte coming back is reported once as giving no answer.
  bool WatchAnswers = false;

  std::unique_ptr<ITimer> Timer;
  std::array<TEventStat, kPortEventKinds> FStatistics{};
  mutable std::recursive_mutex FCriticalSection;
  bool FActive = false;
  TAutoDetectStatus FAutoDetectState = adsNone;
  std::map<int32_t, std::unique_ptr<TBaseController>> FControllers;

 private:
  struct TNextCmd {
    TBaseController* Controller = nullptr;
    TCmd* Command = nullptr;
  };
  // One pass over the controllers in turn, from the key after the turn
  // position, wrapping round; stops at the first that yields a command.
  TNextCmd RunPass();
  // Asks one controller for a command, guarded.
  TCmd* AskController(TBaseController* ACtr);
  // Hands the reply to its controller, guarded; true = ask it again at once.
  bool HandReply(TBaseController* ACtr);
  // Closes a controller's command in flight as failed after its driver threw.
  void DriverFailed(TBaseController* ACtr, const char* AWhere, const std::string& AWhat);
  // Scan bookkeeping.
  void ScanOutcome(TBaseController* ACtr, bool AAnswered);
  void ScanFinishTest();
  void RetireController(std::map<int32_t, std::unique_ptr<TBaseController>>::iterator it);
  void ScheduleRetiredFree();
  void FreeRetired();
  void PostDelete();
  std::optional<int32_t> KeyOf(const TBaseController* ACtr) const;
  bool IsRegistered(const TBaseController* ACtr) const;
  // Asks a controller in turn; a scan probe that switched itself off without
  // an outcome counts as failed.
  TCmd* AskInTurn(TBaseController* ACtr);
  // Sends commands until one waits for its reply or the idle timer runs.
  void CycleLoop(TNextCmd ANext, uint64_t AGeneration);
  TNextCmd ReplyStepNext(uint64_t AGeneration);
  TNextCmd GoToNextDecision(uint64_t AGeneration);
  // Ends the cycle in psNone when the port was switched off.
  void EndCycleIfOff();
  void HookController(TBaseController* ACtr);
  void UnhookController(TBaseController* ACtr);
  void EnterCall();
  void LeaveCall();
  bool KeepCycling(uint64_t AGeneration) const { return FActive && AGeneration == FCycleGeneration; }
  template <class F>
  void Forward(TPortEventKind AKind, const char* AWhere, F&& ACall);

  // Forgets a reply being dropped (a new send, a hand-on, a new cycle).
  void EndDropping();
  // A reply (or only bytes of one) came for Cmd, or its time-out passed
  // without a byte: the line's state for OnConnectionChange.
  void LineHeard(const TCmd& ACmd, TBaseController* AOwner);
  void ConnectionChange(TConnectionChange AChange, const std::string& AReason);
  // The end of Finish: nothing is awaited any more.
  bool FinishIfAsked();

  std::optional<int32_t> FTurnKey;  // turn position (DBID key of the last controller asked)
  bool FDropping = false;       // the awaited reply ran over MaxReplyBytes
  uint64_t FDroppedBytes = 0;   // bytes of that reply, kept ones included
  TBaseController* FCmdOwner = nullptr;
  bool FReplyPending = false;   // a sent command waits for its reply or time-out
  bool FInSend = false;         // inside the transport's SendData
  bool FReplyWhileSending = false;
  int FStepDepth = 0;           // cycle steps on the stack
  int FCallDepth = 0;           // any of the port's own code on the stack
  uint64_t FCycleGeneration = 0;
  std::vector<std::unique_ptr<TBaseController>> FRetired;
  bool FRetiredFreePosted = false;
  bool FFreeRetiredWhenIdle = false;
  bool FReleaseRequested = false;
  bool FDeleteWhenIdle = false;
  bool FLineUp = false;          // a line was made since the last report
  bool FDownReported = false;    // lost, not made or silent was reported
  std::vector<int32_t> FSilent;  // keys of the controllers timed out without a byte on the line made
  bool FFinishing = false;
  bool FFinished = false;
  std::function<void()> FOnFinished;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace comm
