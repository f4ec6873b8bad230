#include "BaseController.h"

#include <cmath>
#include <cstdio>

#include "CommProfile.h"
#include "CommandTiming.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {
namespace {

constexpr const char* kCategory = "TBaseController";
constexpr int32_t kPollCmdType = 4;

std::string Format(const char* fmt, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

uint32_t Now() { return Platform().TickCount(); }

}  // namespace

TBaseController::TBaseController(uint32_t AID, uint32_t ADBID) : ID(AID), DBID(ADBID) {}

TBaseController::~TBaseController() {
  // No events out of an object being destroyed (its driver part is gone).
  OnUserEvent = nullptr;
  OnInputEvent = nullptr;
  OnControllerError = nullptr;
  OnRxTx = nullptr;
  OnIONotify = nullptr;
  OnSystemNotify = nullptr;
  try {
    if (FActive) SetActive(false);
  } catch (...) {
  }
  try {
    ClearCmdList();
  } catch (const std::exception& e) {
    trace::Error(kCategory, std::string("ClearCmdList ") + e.what());
  } catch (...) {
    trace::Error(kCategory, "ClearCmdList unknown exception");
  }
  try {
    ClearCmdHistoryList();
  } catch (const std::exception& e) {
    trace::Error(kCategory, std::string("ClearCmdHistoryList ") + e.what());
  } catch (...) {
    trace::Error(kCategory, "ClearCmdHistoryList unknown exception");
  }
  Cmd.reset();
}

void TBaseController::Abstract(const char* AOperation) const {
  throw EAbstractError(std::string("Abstract operation TBaseController::") + AOperation);
}

// ---------------------------------------------------------------------------
// Abstract and simple virtual operations.

uint8_t TBaseController::GetTSCountForController() { Abstract("GetTSCountForController"); }
uint8_t TBaseController::GetDoorReader(uint32_t) { Abstract("GetDoorReader"); }
uint32_t TBaseController::GetReaderDoor(uint8_t) { Abstract("GetReaderDoor"); }
TReaderType TBaseController::GetReaderType(uint8_t) { Abstract("GetReaderType"); }

int32_t TBaseController::GetDoorCount() {
  return FControllerMode < 6 ? static_cast<int32_t>(FControllerMode) : 0;
}

void TBaseController::SetHWOutputControl(uint8_t, int32_t, TIOStates) {}
int32_t TBaseController::GetIODoor(TIOTypes, uint8_t) { Abstract("GetIODoor"); }
bool TBaseController::PermitedID(int32_t) { return true; }
std::string TBaseController::GenConfiguration() { Abstract("GenConfiguration"); }

std::string TBaseController::GenFriendlyName() {
  const std::string name(ControllerTypeName(FControllerType));
  if (CommProfile().DescriptionForm == dfAutoDetect) return Format("Type:%s ID:%u ", name.c_str(), ID);
  return Format("Type:%s ID:%.3u ", name.c_str(), ID);
}

void TBaseController::ProccessNewConfiguration() { FSetConfig = false; }

void TBaseController::cmdAddUser(const std::string&, const std::string&, const std::string&, const std::string&,
                                 uint32_t, uint32_t, uint32_t, int32_t) {
  Abstract("cmdAddUser");
}
void TBaseController::cmdDelUser(const std::string&, const std::string&, const std::string&, const std::string&,
                                 uint32_t, uint32_t, uint32_t, int32_t) {
  Abstract("cmdDelUser");
}
void TBaseController::cmdGetCtrTime() { Abstract("cmdGetCtrTime"); }
void TBaseController::cmdSetCtrTime(const TDateTime&, int32_t) { Abstract("cmdSetCtrTime"); }
void TBaseController::cmdOpenRelay(uint32_t, uint8_t, int32_t) { Abstract("cmdOpenRelay"); }
void TBaseController::cmdCloseRelay(uint32_t, uint8_t, int32_t) { Abstract("cmdCloseRelay"); }
void TBaseController::cmdOpenAllRelays(uint8_t, int32_t) { Abstract("cmdOpenAllRelays"); }
void TBaseController::cmdChangeID(int32_t, int32_t) { Abstract("cmdChangeID"); }
void TBaseController::cmdSystemInit(TSystemInits, int32_t) { Abstract("cmdSystemInit"); }
void TBaseController::cmdSetIO(int32_t, int32_t, TLockType, int32_t) { Abstract("cmdSetIO"); }
void TBaseController::cmdPoolConfirm() { Abstract("cmdPoolConfirm"); }
void TBaseController::cmdGetVersion(int32_t) { Abstract("cmdGetVersion"); }
void TBaseController::cmdReadRegisteredCards(int32_t) { Abstract("cmdReadRegisteredCards"); }

void TBaseController::cmdPool() {
  if (!FConfigReady && FControllerType != -1) SetConfigReady(true);
}

void TBaseController::GetStartupConfiguration() {
  SetConfigReady(false);
  if (!AutoDetectMode) cmdSetCtrTime(Platform().NowLocal(), -1);
  cmdGetVersion(-1);
}

// ---------------------------------------------------------------------------
// Events.

void TBaseController::RaiseRxTx(TRxTxStates AState) {
  if (OnRxTx) OnRxTx(this, AState);
}

void TBaseController::RaiseUserEvent(uint32_t ADoor, uint32_t AReader, const std::string& AUser,
                                     const std::string& APassword, const TDateTime& ATimeStamp,
                                     TEvents AEventType) {
  if (OnUserEvent && !OnUserEvent(this, ADoor, AReader, AUser, APassword, ATimeStamp, AEventType))
    FEventsStored = false;
}

void TBaseController::RaiseInputEvent(int32_t AInput, int32_t ADoor, const TDateTime& ATimeStamp,
                                      TEvents AInputEventType, int32_t AValue) {
  if (OnInputEvent && !OnInputEvent(this, AInput, ADoor, ATimeStamp, AInputEventType, AValue))
    FEventsStored = false;
}

void TBaseController::RaiseSystemNotify(TSystemJobs AJob, TSystemNotifications ANotification, int32_t AParameter) {
  if (OnSystemNotify) OnSystemNotify(this, AJob, ANotification, AParameter);
}

void TBaseController::ControllerError(TControllerErrors AErrorType, uint32_t AMessageCode) {
  if (OnControllerError) OnControllerError(this, AErrorType, AMessageCode);
}

void TBaseController::ControllerError(TControllerErrors AErrorType, uint32_t AMessageCode,
                                      const std::string& AReason) {
  FErrorReason = AReason;
  try {
    ControllerError(AErrorType, AMessageCode);
  } catch (...) {
    FErrorReason.clear();
    throw;
  }
  FErrorReason.clear();
}

void TBaseController::EndLongQueue() {
  if (!fInQueue) return;
  fInQueue = false;
  RaiseSystemNotify(sjProccessQueue, snFinish, 0);
}

// ---------------------------------------------------------------------------
// Queuing.

// A new command counted as open, with the long-queue thresholds tested.
std::unique_ptr<TCmd> TBaseController::NewCountedCmd(int32_t ADBID) {
  auto cmd = std::make_unique<TCmd>(ADBID == -1 ? 0u : static_cast<uint32_t>(ADBID));
  ++FStat.CmdQueue;
  if (FStat.CmdQueue > 4 && !fInQueue) {
    fInQueue = true;
    RaiseSystemNotify(sjProccessQueue, snStart, 0);
  }
  if (FStat.CmdQueue < 3 && fInQueue) {
    fInQueue = false;
    RaiseSystemNotify(sjProccessQueue, snFinish, 0);
  }
  return cmd;
}

void TBaseController::QueueCmd(std::unique_ptr<TCmd> ACmd, int32_t ACmdType) {
  if (AddCmdType == actInsertFirst)
    CommandList.MyInsert(0, std::move(ACmd));
  else
    CommandList.Add(std::move(ACmd));
  if (ACmdType != kPollCmdType) MaxTimeBetweenCmd = kRequestPacingMs;
}

// The one body of the AddCmd forms: a counted command of ACmdType whose
// frame and parameters AFill writes, queued.
template <class Fill>
TCmd* TBaseController::QueueNewCmd(int32_t AExpectedCount, int32_t ACmdType, int32_t ADBID, Fill&& AFill) {
  auto cmd = NewCountedCmd(ADBID);
  AFill(*cmd);
  cmd->CmdType = ACmdType;
  cmd->ExpectedCount = AExpectedCount;
  cmd->ID = ID;
  if (cmd->CmdBytes.empty()) cmd->ErrorDescription = "Tx-" + FrameDump(*cmd, cmd->Cmd, false) + " |";
  TCmd* raw = cmd.get();
  QueueCmd(std::move(cmd), ACmdType);
  return raw;
}

TCmd* TBaseController::AddCmd(const std::string& ACmd, int32_t AExpectedCount, int32_t ACmdType,
                              const std::string& ATempParameter, const std::string& ATempParameter2,
                              int32_t ADBID) {
  return QueueNewCmd(AExpectedCount, ACmdType, ADBID, [&](TCmd& cmd) {
    cmd.Cmd = ACmd;
    cmd.TempParameter = ATempParameter;
    cmd.TempParameter2 = ATempParameter2;
  });
}

TCmd* TBaseController::AddCmd(const std::string& ACmd, int32_t AExpectedCount, int32_t ACmdType,
                              const std::string& ATempParameter, int32_t ADBID) {
  return QueueNewCmd(AExpectedCount, ACmdType, ADBID, [&](TCmd& cmd) {
    cmd.Cmd = ACmd;
    cmd.TempParameter = ATempParameter;
  });
}

TCmd* TBaseController::AddCmd(const TByteArray& ACmd, int32_t AExpectedCount, int32_t ACmdType,
                              const TByteArray& ATempParameter, int32_t ADBID) {
  return QueueNewCmd(AExpectedCount, ACmdType, ADBID, [&](TCmd& cmd) {
    cmd.CmdBytes = ACmd;
    cmd.ErrorDescription = "Tx-" + HexDump4(ACmd) + " |";
    cmd.TempParameterBytes = ATempParameter;
  });
}

// ---------------------------------------------------------------------------
// Choosing the next command.

void TBaseController::ReplaceFrame(TCmd& ACmd, const std::string& AFrame) const {
  const std::string oldDump = "Tx-" + FrameDump(ACmd, ACmd.Cmd, false) + " |";
  if (ACmd.ErrorDescription.compare(0, oldDump.size(), oldDump) == 0)
    ACmd.ErrorDescription.replace(0, oldDump.size(), "Tx-" + FrameDump(ACmd, AFrame, false) + " |");
  ACmd.Cmd = AFrame;
}

std::vector<TByteRange> TBaseController::SecretBytes(const TCmd&, std::string_view, bool) const { return {}; }

std::string TBaseController::FrameDump(const TCmd& ACmd, std::string_view AFrame, bool AReply) const {
  return FrameHexDump(AFrame, SecretBytes(ACmd, AFrame, AReply));
}

bool TBaseController::IsDue(uint32_t AExactTime, uint32_t ANow) {
  return AExactTime == 0 || static_cast<int32_t>(ANow - AExactTime) > 0;
}

bool TBaseController::GenerateCommandCheckTimeOuts() {
  const uint32_t elapsed = Now() - FLastExecutionTime + 1u;
  int64_t limit = static_cast<int64_t>(MaxTimeBetweenCmd);
  if (FLastCmdTimeout) limit += static_cast<int64_t>(MaxTimeBetweenCmd) * static_cast<int64_t>(MaxTriesCmd);
  if (trace::Enabled(trace::Level::Note))
    trace::Note(kCategory, Format("Time since last cmd %u ms < MaxTimeBetweenCmds %lld ms", elapsed,
                                  static_cast<long long>(limit)));
  return static_cast<int64_t>(elapsed) < limit;
}

bool TBaseController::GenerateCommand(TCmd*& ACmd) {
  trace::MethodScope scope(kCategory, "GenerateCommand");
  ACmd = nullptr;
  if (!FActive) {
    ReleaseCmdInFlight();
    trace::Note(kCategory, "No New command.");
    return false;
  }
  // A command under retry goes out again, not paced. A finished one is
  // released instead of being resent.
  if (Cmd && Cmd->Tries > 0 && Cmd->State != csFinish) {
    Cmd->Timeout = false;
    ACmd = Cmd.get();
    trace::Note(kCategory, "Retrying last command.");
    return true;
  }
  ReleaseCmdInFlight();
  if (GenerateCommandCheckTimeOuts()) {
    trace::Note(kCategory, "Retrying last command.");
    return false;
  }
  // The queue is checked at most twice: once more after the driver's poll.
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<TCmd> taken;
    bool empty = false;
    {
      auto locked = CommandList.Lock();
      auto& items = locked.Items();
      if (items.empty()) {
        empty = true;
      } else {
        const uint32_t now = Now();
        for (auto it = items.begin(); it != items.end(); ++it) {
          if (IsDue((*it)->FExactExecutionTime, now)) {
            taken = std::move(*it);
            items.erase(it);
            break;
          }
        }
      }
    }
    if (taken) {
      Cmd = std::move(taken);
      GenerateCommandSetupNewCommand();
      if (!AutoDetectMode) RaiseRxTx(rtSend);
      // A handler that switched the controller off and on again released it.
      if (!Cmd) return false;
      ACmd = Cmd.get();
      trace::Note(kCategory, "Generate new command.");
      return true;
    }
    if (empty && AutoDetectMode) {
      // A probe with nothing left to ask switches itself off.
      SetActive(false);
      break;
    }
    if (AutoDetectMode || round == 1) break;
    cmdPool();
    if (!FActive) break;
  }
  trace::Note(kCategory, "No New command.");
  return false;
}

void TBaseController::GenerateCommandSetupNewCommand() {
  // The drivers' own set-up calls this too: with no command taken, nothing to set up.
  if (!Cmd) return;
  Cmd->State = csSent;
  Cmd->Timeout = false;
}

// ---------------------------------------------------------------------------
// Replies, retries, time-outs.

bool TBaseController::ProccessResponse() {
  FCmdSeries = false;
  // A reply with no command in flight (a handler released it): nothing to settle.
  if (!Cmd) return false;
  if (Cmd->ID != ID) Cmd->ErrorDescription = "Proccessing wrong response | " + Cmd->ErrorDescription;
  Cmd->TimeSinceLastCommand = 0;
  if (CommandList.Count() > 0) MaxTimeBetweenCmd = kQueuedPacingMs;
  if (!Cmd->Result.empty())
    Cmd->ErrorDescription += "Rx-" + FrameDump(*Cmd, Cmd->Result, true) + " | ";
  else
    Cmd->ErrorDescription += "Rx-No Data | ";
  if (FSetConfig) ProccessNewConfiguration();
  return false;
}

bool TBaseController::CheckResponseForError() {
  FStat.CmdLastTime = Now();
  return true;
}

void TBaseController::RetryCommand() {
  // The time-out of a command a handler has already released: nothing to retry.
  if (!Cmd) return;
  if (static_cast<int32_t>(Cmd->Tries) >= MaxTriesCmd) {
    TimeOutCommand();
    return;
  }
  ++Cmd->Tries;
  RaiseRxTx(rtRetry);
}

void TBaseController::TimeOutCommand() {
  if (Cmd) {
    Cmd->State = csFinish;
    if (Cmd->CmdResult == cmdrNone) {
      SetActive(false);
      ControllerError(ceCmdError, 10);
      // A handler that switched the controller on again released the
      // command: no command is left to report.
      if (!Cmd) return;
    }
  }
  RaiseRxTx(rtTimeOut);
}

void TBaseController::SuccessCommand() {}

// ---------------------------------------------------------------------------
// Closing and releasing.

void TBaseController::AddCmdToHistory() {
  // No command in flight: nothing to keep.
  if (!Cmd) return;
  trace::MethodScope scope(kCategory, "AddCmdToHistory");
  try {
    if (FStat.CmdQueue > 0) --FStat.CmdQueue;
    ++FStat.CmdCount;
    FStat.CmdTries += Cmd->Tries;
    if (Cmd->Timeout) ++FStat.CmdTimeouts;
    FStat.CmdExecutionTime += Cmd->ExecutionTime;
    FStat.CmdTimeSinceLastCmd += Cmd->TimeSinceLastCommand;
    const size_t r = static_cast<size_t>(Cmd->CmdResult);
    if (r < FStat.CmdResults.size()) ++FStat.CmdResults[r];
  } catch (const std::exception& e) {
    trace::Error(kCategory, std::string("Stats: ") + e.what());
  }
  trace::Note(kCategory, "Statistic finish. Starting Clear Last Cmd from history.");
  FLastExecutionTime = Now();
  Cmd.reset();
}

void TBaseController::ReleaseCmdInFlight() {
  // No command in flight: nothing to release.
  if (!Cmd) return;
  if (Cmd->State == csFinish) {
    AddCmdToHistory();
    return;
  }
  if (FStat.CmdQueue > 0) --FStat.CmdQueue;
  Cmd.reset();
}

void TBaseController::ClearCmdList() {
  FStat.CmdQueue = Cmd ? 1u : 0u;
  {
    auto locked = CommandList.Lock();
    auto& items = locked.Items();
    while (!items.empty()) items.pop_back();
  }
  EndLongQueue();
}

void TBaseController::ClearCmdHistoryList() { CommandHistoryList.Clear(); }

// ---------------------------------------------------------------------------
// Switching on and off.

void TBaseController::SetActive(bool Value) {
  if (Value && !FActive) {
    ReleaseCmdInFlight();
    ClearCmdList();
    GetStartupConfiguration();
    FActive = true;
    return;
  }
  if (!Value && FActive) {
    FActive = false;
    EndLongQueue();
    return;
  }
  FActive = Value;
}

// ---------------------------------------------------------------------------
// Type, mode, readiness.

void TBaseController::SetControllerType(TControllerType AType) {
  if (FControllerType == -1) FControllerType = AType;
}

void TBaseController::SetControllerAPB(TAPBModes Value) {
  FControllerAPB = Value;
  if (FConfigReady) RaiseSystemNotify(sjAPBChange, snUpdate, 0);
}

void TBaseController::SetConfigReady(bool Value) {
  if (FConfigReady == Value) return;
  FConfigReady = Value;
  RaiseSystemNotify(sjReadSystemConfig, snFinish, Value ? 1 : 0);
}

// The one exception to the controller-type table's IO-table row counts: the
// Zarn110 keeps the long IO table of its family from this firmware on. The
// fact belongs to the shared type table, not to the Zarn200 driver, so the
// base names it here instead of asking the driver's model table.
namespace {
constexpr TControllerType kTypeZarn110 = 13;
constexpr int32_t kFwZarn110LongIOTable = 720;
constexpr uint8_t kLongIOTableRows = 28;
}  // namespace

uint8_t TBaseController::GetIOTableRows(TControllerType AType, int32_t AFirmware) {
  if (AType == kTypeZarn110 && AFirmware >= kFwZarn110LongIOTable) return kLongIOTableRows;
  return static_cast<uint8_t>(ControllerIOTableRows(AType));
}

void TBaseController::SetConfiguration(const std::string& AConfiguration) {
  if (FAConfiguration.TextIs(AConfiguration)) return;
  FAConfiguration.SetText(AConfiguration);
  FSetConfig = true;
}

// ---------------------------------------------------------------------------
// Inputs.

void TBaseController::SetHWInputsCount(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value > FInputCount) {
    FInputs.resize(static_cast<size_t>(Value));
    FInputFunctions.resize(static_cast<size_t>(Value), iofNone);
  }
  FInputCount = Value;
}

void TBaseController::SetHWInputs(uint8_t AInput, uint8_t APart, int32_t AValue) {
  if (AInput >= FInputCount || AInput >= FInputs.size()) {
    trace::Warning(kCategory, Format("SetHWInputs>Requested InputIndex:%d InputCount:%d", AInput, FInputCount));
    return;
  }
  if (APart > 2) {
    trace::Warning(kCategory, Format("SetHWInputs>Requested InputPart:%d", APart));
    return;
  }
  int32_t& slot = FInputs[AInput].Values[APart];
  if (slot == AValue) return;
  slot = AValue;
  if (!OnIONotify) return;
  // 0..10 are states; anything else (above 10, or a negative reading such as a
  // temperature below zero) is a value with no state, so no enum leaves its range.
  if (AValue >= 0 && AValue <= 10)
    OnIONotify(this, iotInput, AInput, static_cast<TIOStates>(AValue), 0);
  else
    OnIONotify(this, iotInput, AInput, ieNone, AValue);
}

int32_t TBaseController::GetHWInputs(uint8_t AInput, uint8_t APart) {
  if (FConfigReady && AInput < FInputCount && AInput < FInputs.size() && APart <= 2)
    return FInputs[AInput].Values[APart];
  trace::Warning(kCategory, Format("GetHWInputs> Requested InputIndex:%d InputCount:%d", AInput, FInputCount));
  return -1;
}

void TBaseController::SetHWInputsFunctions(uint8_t AInput, TIOFunctions AFunction) {
  if (AInput < FInputCount && AInput < FInputFunctions.size()) {
    FInputFunctions[AInput] = AFunction;
    return;
  }
  trace::Warning(kCategory,
                 Format("SetHWInputsFunctions>Requested InputIndex:%d InputCount:%d", AInput, FInputCount));
}

TIOFunctions TBaseController::GetHWInputsFunctions(uint8_t AInput) {
  if (AInput < FInputCount && AInput < FInputFunctions.size()) return FInputFunctions[AInput];
  trace::Warning(kCategory,
                 Format("GetHWInputsFunctions> Requested InputIndex:%d InputCount:%d", AInput, FInputCount));
  return iofNone;
}

namespace {
// Points before the first alarm line or zone are real hardware; the count when there is none.
int32_t RealPointsCount(int32_t count, const std::vector<TIOFunctions>& functions) {
  if (count <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(count), functions.size());
  for (size_t i = 0; i < n; ++i)
    if (functions[i] == iofAlarmLine || functions[i] == iofAlarmZone) return static_cast<int32_t>(i);
  return count;
}
}  // namespace

int32_t TBaseController::HWRealInputsCount() const { return RealPointsCount(FInputCount, FInputFunctions); }

// ---------------------------------------------------------------------------
// Outputs.

void TBaseController::SetHWOutputsCount(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value > FOutputCount) {
    FOutputs.resize(static_cast<size_t>(Value));
    FOutupFunctions.resize(static_cast<size_t>(Value), iofNone);
  }
  FOutputCount = Value;
}

void TBaseController::SetHWOutputs(uint8_t AOutput, int32_t AValue) {
  if (AOutput >= FOutputCount || AOutput >= FOutputs.size()) return;
  if (FOutputs[AOutput] == AValue) return;
  FOutputs[AOutput] = AValue;
  if (!OnIONotify) return;
  // A value outside the states goes out as a value, never as an enum out of range.
  if (AValue >= 0 && AValue < kIOStatesCount)
    OnIONotify(this, iotOutput, AOutput, static_cast<TIOStates>(AValue), 0);
  else
    OnIONotify(this, iotOutput, AOutput, ieNone, AValue);
}

int32_t TBaseController::GetHWOutputs(uint8_t AOutput) {
  if (FConfigReady && AOutput < FOutputCount && AOutput < FOutputs.size()) return FOutputs[AOutput];
  trace::Warning(kCategory,
                 Format("GetHWOutputs> Requested OutputIndex:%d OutputCount:%d", AOutput, FOutputCount));
  return -1;
}

TIOStates TBaseController::GetHWOutputsControl(uint8_t OutputIndex, int32_t) {
  if (FConfigReady && OutputIndex < FOutputCount && OutputIndex < FOutputs.size()) {
    // The state is the low byte of the stored value, whatever the rest holds.
    return static_cast<TIOStates>(static_cast<uint8_t>(FOutputs[OutputIndex]));
  }
  trace::Warning(kCategory, Format("GetHWOutputsControl> Requested OutputIndex:%d OutputCount:%d", OutputIndex,
                                   FOutputCount));
  return ieNone;
}

void TBaseController::SetHWOutputsFunctions(uint8_t AOutput, TIOFunctions AFunction) {
  if (AOutput < FOutputCount && AOutput < FOutupFunctions.size()) FOutupFunctions[AOutput] = AFunction;
}

TIOFunctions TBaseController::GetHWOutputsFunctions(uint8_t AOutput) {
  if (AOutput < FOutputCount && AOutput < FOutupFunctions.size()) return FOutupFunctions[AOutput];
  trace::Warning(kCategory, Format("GetHWOutputsControl> Requested OutputIndex:%d OutputCount:%d", AOutput,
                                   FOutputCount));
  return iofNone;
}

int32_t TBaseController::HWRealOutputsCount() const { return RealPointsCount(FOutputCount, FOutupFunctions); }

TIOStates TBaseController::GetTriggeredOutputState(int32_t AOutputIndex) {
  if (AOutputIndex < 0 || AOutputIndex >= FOutputCount || static_cast<size_t>(AOutputIndex) >= FOutputs.size())
    return ieNone;
  const auto i = static_cast<size_t>(AOutputIndex);
  const int32_t state = FOutputs[i];
  switch (FOutupFunctions[i]) {
    case iofDoorRelay:
    case iofAlarmRelay:
    case iofFreeUseOutput:
    case iofSiren:
      if (state == ieLow) return ieHigh;
      if (state == ieHigh) return ieLow;
      return ieNone;
    case iofAlarmLine:
    case iofAlarmZone:
      if (state == ieArm) return ieDisarm;
      if (state == ieDisarm) return ieArm;
      return ieNone;
    default:
      return ieNone;
  }
}

// ---------------------------------------------------------------------------
// Readers.

void TBaseController::SetReadersCount(uint8_t Value) {
  if (Value <= FReaderCount) return;
  FReadersMode.resize(Value, rmCardOnly);
  FReadersModeTS.resize(Value, rmCardOnly);
  FReadersTS.resize(Value, 0);
  FReaderCount = Value;
}

void TBaseController::SetReadersMode(uint8_t AReader, uint8_t AMode) {
  if (AReader >= 1 && AReader <= FReaderCount) FReadersMode[AReader - 1u] = static_cast<TReaderMode>(AMode);
}

void TBaseController::SetReadersModeTS(uint8_t AReader, uint8_t AMode) {
  if (AReader >= 1 && AReader <= FReaderCount) FReadersModeTS[AReader - 1u] = static_cast<TReaderMode>(AMode);
}

void TBaseController::SetReadersTS(uint8_t AReader, uint8_t ATS) {
  if (AReader >= 1 && AReader <= FReaderCount) FReadersTS[AReader - 1u] = ATS;
}

uint8_t TBaseController::GetReadersMode(uint8_t AReader) const {
  return AReader >= 1 && AReader <= FReaderCount ? static_cast<uint8_t>(FReadersMode[AReader - 1u]) : 0;
}

uint8_t TBaseController::GetReadersModeTS(uint8_t AReader) const {
  return AReader >= 1 && AReader <= FReaderCount ? static_cast<uint8_t>(FReadersModeTS[AReader - 1u]) : 0;
}

uint8_t TBaseController::GetReadersTS(uint8_t AReader) const {
  return AReader >= 1 && AReader <= FReaderCount ? static_cast<uint8_t>(FReadersTS[AReader - 1u]) : 0;
}

// ---------------------------------------------------------------------------
// Statistics text.

std::string TBaseController::Statistics() const {
  if (FStat.CmdCount <= 1) return {};
  const double aeTime = std::nearbyint(static_cast<double>(FStat.CmdExecutionTime) / FStat.CmdCount);
  const double cy = std::nearbyint(static_cast<double>(FStat.CmdTimeSinceLastCmd) / (FStat.CmdCount - 1));
  const uint32_t sinceCheck = (HasPlatform() ? Platform().TickCount() : 0u) - FStat.CmdLastTime;
  return Format("ID:%u/%u Cards:%u Cmd:%u T:%u TO:%u AETime:%lld Cy:%lld OK:%u Err:%u Q:%u L:%u", ID, DBID,
                CardCount, FStat.CmdCount, FStat.CmdTries, FStat.CmdTimeouts, static_cast<long long>(aeTime),
                static_cast<long long>(cy), FStat.CmdResults[cmdrOK], FStat.CmdResults[cmdrError], FStat.CmdQueue,
                sinceCheck);
}

}  // namespace comm
