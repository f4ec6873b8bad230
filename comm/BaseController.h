#pragma once
// The base class of every controller driver: the command queue, the choice of
// the next command (retry, pacing, due time, poll when idle), retries and the
// final time-out, command statistics, start-up, and the controller's state
// (inputs, outputs, readers, type, mode, anti-passback, readiness), its
// pending configuration and its description.
//
// One object stands for one controller at one bus address on one port. The
// port asks it for commands (GenerateCommand) and hands replies back
// (ProccessResponse). Drivers override the virtual operations they need; the
// abstract ones throw EAbstractError.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BaseTypes.h"
#include "DateTime.h"
#include "StringList.h"

namespace comm {

class TBasePort;

class TBaseController {
 public:
  // A controller at bus address AID with database id ADBID (-1 for none is
  // stored as 0xFFFFFFFF). Inactive, type -1, not ready.
  TBaseController(uint32_t AID, uint32_t ADBID);
  virtual ~TBaseController();
  TBaseController(const TBaseController&) = delete;
  TBaseController& operator=(const TBaseController&) = delete;

  // ---------------------------------------------------------------------
  // Virtual operations (slot order). Abstract ones throw EAbstractError.
  virtual uint8_t GetTSCountForController();                        // abstract
  virtual uint8_t GetDoorReader(uint32_t DoorIndex);                // abstract
  virtual uint32_t GetReaderDoor(uint8_t ReaderIndex);              // abstract
  virtual TReaderType GetReaderType(uint8_t ReaderIndex);           // abstract
  // Ordinal of ControllerMode when below 6 (cmNoDoor..cmMultiDoor), else 0.
  virtual int32_t GetDoorCount();
  virtual void SetHWOutputControl(uint8_t OutputIndex, int32_t TimeMS, TIOStates Value);  // does nothing
  virtual int32_t GetIODoor(TIOTypes aType, uint8_t aIndex);        // abstract
  virtual bool PermitedID(int32_t aID);                             // true
  virtual std::string GenConfiguration();                           // abstract
  // "Type:%s ID:%.3d " (service tool) or "Type:%s ID:%d " (auto-detect tool).
  virtual std::string GenFriendlyName();
  // Applies the pending configuration text; the base clears FSetConfig.
  virtual void ProccessNewConfiguration();

  // Command cycle. GenerateCommand yields the command to send in ACmd (owned
  // by the controller; it stays its command in flight) and returns true, or
  // returns false with ACmd = nullptr.
  virtual bool GenerateCommand(TCmd*& ACmd);
  // True while the pacing interval since the last closed command has not
  // passed (too early to yield a new command).
  virtual bool GenerateCommandCheckTimeOuts();
  // Prepares the command in flight for sending; it neither releases the
  // command nor raises anything. Base: State := csSent, Timeout := false.
  // Drivers run it first, then set the expected start/end bytes and TimeOutTime.
  virtual void GenerateCommandSetupNewCommand();
  // Base reply step; returns false. Drivers run it first, then decide: true =
  // ask this controller again at once, false = move on.
  virtual bool ProccessResponse();
  // Base: stamps FStat.CmdLastTime and returns true (true = the reply is bad).
  virtual bool CheckResponseForError();
  // Tries == MaxTriesCmd: TimeOutCommand; else Tries + 1 and rtRetry.
  virtual void RetryCommand();
  // Finishes the command; with no accepted result: switch off and error 10.
  // Then rtTimeOut, unless a handler of the error released the command.
  virtual void TimeOutCommand();
  virtual void SuccessCommand();  // does nothing

  virtual void cmdAddUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                          const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                          int32_t ADBID);                                                   // abstract
  virtual void cmdDelUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                          const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                          int32_t ADBID);                                                   // abstract
  virtual void cmdGetCtrTime();                                                             // abstract
  virtual void cmdSetCtrTime(const TDateTime& ADateTime, int32_t ADBID);                    // abstract
  virtual void cmdOpenRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID);              // abstract
  virtual void cmdCloseRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID);             // abstract
  virtual void cmdOpenAllRelays(uint8_t ATimeSec, int32_t ADBID);                           // abstract
  virtual void cmdChangeID(int32_t ANewID, int32_t ADBID);                                  // abstract
  virtual void cmdSystemInit(TSystemInits AType, int32_t ADBID);                            // abstract
  virtual void cmdSetIO(int32_t AAddress, int32_t ARelayOpenTime, TLockType ALockState, int32_t ADBID);  // abstract
  // Base: sets ConfigReady when the type is known. Overrides run it first and
  // then queue their poll (command number 4, database id -1).
  virtual void cmdPool();
  virtual void cmdPoolConfirm();                                                            // abstract
  virtual void cmdGetVersion(int32_t ADBID);                                                // abstract
  virtual void cmdReadRegisteredCards(int32_t ADBID);                                       // abstract
  // Base: ConfigReady := false; unless a scan probe, cmdSetCtrTime (local
  // now, -1); then cmdGetVersion (-1).
  virtual void GetStartupConfiguration();

  // Queuing. Each returns the new command, which stays owned by the queue.
  // A driver that overrides one form should add `using TBaseController::AddCmd;`.
  virtual TCmd* AddCmd(const std::string& ACmd, int32_t AExpectedCount, int32_t ACmdType,
                       const std::string& ATempParameter, const std::string& ATempParameter2, int32_t ADBID);
  virtual TCmd* AddCmd(const std::string& ACmd, int32_t AExpectedCount, int32_t ACmdType,
                       const std::string& ATempParameter, int32_t ADBID);
  virtual TCmd* AddCmd(const TByteArray& ACmd, int32_t AExpectedCount, int32_t ACmdType,
                       const TByteArray& ATempParameter, int32_t ADBID);

  // ---------------------------------------------------------------------
  // Plain operations of the command machinery.

  // Closes the command in flight: statistics, LastCommandTime, frees it.
  void AddCmdToHistory();
  // Empties the queue. CmdQueue keeps counting the command in flight; a
  // reported long queue is ended (OnSystemNotify sjProccessQueue snFinish).
  void ClearCmdList();
  void ClearCmdHistoryList();
  // Releases the command in flight that its driver did not close: a finished
  // one is closed through AddCmdToHistory (counted), an unfinished one is
  // freed and only taken off CmdQueue.
  void ReleaseCmdInFlight();
  // Raises OnControllerError when a handler is set.
  void ControllerError(TControllerErrors AErrorType, uint32_t AMessageCode);
  // The same for an error with its own reason (a request or configuration
  // values the driver will not send): ErrorReason holds it while the handler
  // runs, so the handler shows it instead of the trace text of a command.
  void ControllerError(TControllerErrors AErrorType, uint32_t AMessageCode, const std::string& AReason);
  const std::string& ErrorReason() const { return FErrorReason; }

  // ---------------------------------------------------------------------
  // Properties.
  TBasePort* CommPort() const { return FPort; }
  void SetCommPort(TBasePort* APort) { FPort = APort; }

  bool Active() const { return FActive; }
  // Switching on: releases the command in flight, empties the queue, runs
  // GetStartupConfiguration, then sets Active. Switching off keeps the queue
  // and ends a reported long queue.
  void SetActive(bool Value);

  bool ConfigReady() const { return FConfigReady; }
  void SetConfigReady(bool Value);
  bool DownloadEvents() const { return FDownloadEvents; }
  void SetDownloadEvents(bool Value) { FDownloadEvents = Value; }
  TControllerMode ControllerMode() const { return FControllerMode; }
  void SetControllerMode(TControllerMode Value) { FControllerMode = Value; }
  TControllerType ControllerType() const { return FControllerType; }
  // Stores the type only while it is still -1.
  void SetControllerType(TControllerType AType);
  TAPBModes ControllerAPB() const { return FControllerAPB; }
  void SetControllerAPB(TAPBModes Value);
  bool InQueue() const { return fInQueue; }
  bool LastCmdTimeout() const { return FLastCmdTimeout; }
  void SetLastCmdTimeout(bool Value) { FLastCmdTimeout = Value; }
  uint32_t LastCommandTime() const { return FLastExecutionTime; }
  void SetLastCommandTime(uint32_t Value) { FLastExecutionTime = Value; }
  const TCtrlStat& Stat() const { return FStat; }
  int32_t Doors() { return GetDoorCount(); }
  uint8_t TSCount() { return GetTSCountForController(); }
  std::string FriendlyName() { return GenFriendlyName(); }
  // Empty while fewer than two commands have been closed.
  std::string Statistics() const;

  // Inputs (indexes from 0).
  int32_t HWInputsCount() const { return FInputCount; }
  // Grows the arrays when larger; a negative count is taken as 0.
  void SetHWInputsCount(int32_t Value);
  // Stores part APart (0..2) of input AInput; a change raises OnIONotify.
  void SetHWInputs(uint8_t AInput, uint8_t APart, int32_t AValue);
  // -1 before ConfigReady or out of range.
  int32_t GetHWInputs(uint8_t AInput, uint8_t APart);
  void SetHWInputsFunctions(uint8_t AInput, TIOFunctions AFunction);
  TIOFunctions GetHWInputsFunctions(uint8_t AInput);
  int32_t HWRealInputsCount() const;

  // Outputs (indexes from 0).
  int32_t HWOutputsCount() const { return FOutputCount; }
  void SetHWOutputsCount(int32_t Value);
  void SetHWOutputs(uint8_t AOutput, int32_t AValue);
  int32_t GetHWOutputs(uint8_t AOutput);
  // The low byte of the stored output value (which may lie outside the
  // named states), ieNone before ConfigReady or for an index out of range.
  TIOStates GetHWOutputsControl(uint8_t OutputIndex, int32_t TimeMS);
  void SetHWOutputsFunctions(uint8_t AOutput, TIOFunctions AFunction);
  TIOFunctions GetHWOutputsFunctions(uint8_t AOutput);
  int32_t HWRealOutputsCount() const;
  TIOStates GetTriggeredOutputState(int32_t AOutputIndex);

  // Readers (numbers from 1).
  uint8_t ReadersCount() const { return FReaderCount; }
  // Only ever grows.
  void SetReadersCount(uint8_t Value);
  void SetReadersMode(uint8_t AReader, uint8_t AMode);
  void SetReadersModeTS(uint8_t AReader, uint8_t AMode);
  void SetReadersTS(uint8_t AReader, uint8_t ATS);
  uint8_t GetReadersMode(uint8_t AReader) const;
  uint8_t GetReadersModeTS(uint8_t AReader) const;
  uint8_t GetReadersTS(uint8_t AReader) const;

  // 28 for type 13 from firmware 720, else the type's IO-table row count.
  static uint8_t GetIOTableRows(TControllerType AType, int32_t AFirmware);

  // Takes a configuration text that differs from the pending one; the driver
  // applies it at the next reply (ProccessNewConfiguration).
  void SetConfiguration(const std::string& AConfiguration);
  // The pending configuration text and whether it waits to be applied.
  const TStringList& PendingConfiguration() const { return FAConfiguration; }
  bool ConfigurationPending() const { return FSetConfig; }

  // ---------------------------------------------------------------------
  // Public fields.
  uint32_t ID = 0;    // bus address
  uint32_t DBID = 0;  // database id, key of the port's controller map
  uint32_t CardCount = 0;
  int32_t Tries = 0;  // not used by the base
  int32_t HWVersion = 0, HWSerialNumber = 0, HWFirmwareVersion = 0;
  std::string CfgPreff;
  TStringList Cfg;
  uint32_t LastCmdCheck = 0;

  // The command in flight (the last one handed to the port), owned here.
  std::unique_ptr<TCmd> Cmd;
  TCustomThreadList<TCmd> CommandList;
  TCustomThreadList<TCmd> CommandHistoryList;
  TAddCmdType AddCmdType = actInsertLast;
  uint32_t MaxTimeBetweenCmd = 0;
  int32_t MaxTriesCmd = 0;
  bool AutoDetectMode = false;
  bool fInQueue = false;
  // Why the driver last refused to queue a request (controller error 702):
  // the operation and the value that does not fit its frame; never a PIN.
  std::string LastRefusal;

  // Events; the port sets all six when the controller is added.
  TOnUserEvent OnUserEvent;
  TOnInputEvent OnInputEvent;
  TOnControllerError OnControllerError;
  TOnRxTxEvent OnRxTx;
  TOnIONotify OnIONotify;
  TOnSystemNotify OnSystemNotify;

 protected:
  void RaiseRxTx(TRxTxStates AState);
  // Raise a user or input event. A handler that answers false (not stored)
  // clears FEventsStored, which a driver sets before it decodes a stored
  // event and reads before it confirms it.
  void RaiseUserEvent(uint32_t ADoor, uint32_t AReader, const std::string& AUser, const std::string& APassword,
                      const TDateTime& ATimeStamp, TEvents AEventType);
  void RaiseInputEvent(int32_t AInput, int32_t ADoor, const TDateTime& ATimeStamp, TEvents AInputEventType,
                       int32_t AValue);
  void RaiseSystemNotify(TSystemJobs AJob, TSystemNotifications ANotification, int32_t AParameter);
  // Ends a reported long queue (clears fInQueue and notifies) when it is set.
  void EndLongQueue();
  // A queued command is due when its time is 0 or has passed (wrap-safe).
  static bool IsDue(uint32_t AExactTime, uint32_t ANow);
  // Puts a rebuilt frame into a command about to be sent; the "Tx-" dump at
  // the head of its trace text follows.
  void ReplaceFrame(TCmd& ACmd, const std::string& AFrame) const;
  // The bytes of AFrame (a frame sent for ACmd, or with AReply its reply)
  // that hold a card PIN. A driver whose frames carry PINs says where;
  // by default none.
  virtual std::vector<TByteRange> SecretBytes(const TCmd& ACmd, std::string_view AFrame, bool AReply) const;
  // The dump of such a frame in a trace text: its PIN bytes masked, at most
  // its first kFrameDumpBytes bytes (FrameHexDump).
  std::string FrameDump(const TCmd& ACmd, std::string_view AFrame, bool AReply) const;
  [[noreturn]] void Abstract(const char* AOperation) const;

  std::string FErrorReason;
  TControllerType FControllerType = -1;
  TControllerMode FControllerMode = cmNoDoor;
  bool FActive = false;
  int32_t FInputCount = 0;
  int32_t FOutputCount = 0;
  uint8_t FReaderCount = 0;
  bool FConfigReady = false;
  std::vector<TIOHL> FInputs;
  std::vector<int32_t> FOutputs;
  std::vector<TReaderMode> FReadersMode;
  std::vector<TReaderMode> FReadersModeTS;
  std::vector<int32_t> FReadersTS;
  std::vector<TIOFunctions> FInputFunctions;
  std::vector<TIOFunctions> FOutupFunctions;
  TAPBModes FControllerAPB = apbDisabled;
  TCtrlStat FStat;
  bool FDownloadEvents = true;
  bool FEventsStored = true;
  bool FLastCmdTimeout = false;
  TBasePort* FPort = nullptr;
  uint32_t FLastExecutionTime = 0;
  bool FSetConfig = false;
  bool FCmdSeries = false;
  TStringList FAConfiguration;

 private:
  // Steps shared by the three forms of queuing.
  std::unique_ptr<TCmd> NewCountedCmd(int32_t ADBID);
  void QueueCmd(std::unique_ptr<TCmd> ACmd, int32_t ACmdType);
  template <class Fill>
  TCmd* QueueNewCmd(int32_t AExpectedCount, int32_t ACmdType, int32_t ADBID, Fill&& AFill);
};

}  // namespace comm
