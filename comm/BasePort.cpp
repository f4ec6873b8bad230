/*
 * Runs a command cycle over the port's controllers: each is asked in turn for a command
 * (GenerateCommand), the command is sent, reply chunks are collected until the reply is complete
 * or timed out, and the reply is handed back (ProccessResponse) before the next controller is
 * chosen. One platform timer carries every wait, and ProccessState tells TimerEvent what a firing
 * means: a reply is awaited, an idle interval has passed, or a stop was asked. TCallScope counts
 * how deeply the port's own code is on the stack, so deleting the port and freeing removed
 * controllers wait until it has left. A generation number is handed to KeepCycling after each step
 * that can run outside code. Controller events reach the port's handlers through hooked lambdas
 * and forwarders that shield and time each call.
 */
#include "BasePort.h"

#include <algorithm>
#include <cstdio>

#include "CommProfile.h"
#include "Fmt.h"
#include "Trace.h"

namespace comm {

// With rtLength the reply is complete only at exactly ExpectedCount bytes: for 8 expected, 8 bytes
// end it and 9 never do. Otherwise the last byte must equal the first character of
// ExpectedEndChar. With no end character nothing ever completes, and the time-out ends the wait.
bool ReplyComplete(TReceivingTypes AType, const std::string& ARXBuff, const TCmd* ACmd) {
  if (ACmd == nullptr || ARXBuff.empty()) return false;
  if (AType == rtLength)
    return ACmd->ExpectedCount > 0 && ARXBuff.size() == static_cast<size_t>(ACmd->ExpectedCount);
  return !ACmd->ExpectedEndChar.empty() && ARXBuff.back() == ACmd->ExpectedEndChar.front();
}

namespace {

// Counts nested cycle steps in FStepDepth for its scope; CycleRunning sees a step in progress as a
// running cycle, so AddController and SetActive do not start a second one.
struct DepthGuard {
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  int& depth;
};

// Unsigned tick count: differences such as now - SendTickTime stay right across a wrap.
uint32_t Now() { return Platform().TickCount(); }

constexpr std::string_view kCategory = "TBasePort";

// Runs f; an exception is handed to the exception hook with its origin.
template <class F>
bool Shielded(const char* where, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    ReportException(where, e.what());
  } catch (...) {
    ReportException(where, "unknown exception");
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life.

TBasePort::TBasePort(const std::string& AAddress, int32_t ADBID) : DBID(ADBID), Address(AAddress) {
  // The timer callback holds only a weak_ptr to FAlive, so a firing that is already queued does
  // nothing once the destructor has reset FAlive. Each firing runs inside a call scope.
  std::weak_ptr<int> alive = FAlive;
  Timer = Platform().CreateTimer([this, alive] {
    if (alive.expired()) return;
    Guarded("TBasePort timer", [this] {
      TCallScope scope(*this);
      TimerEvent();
    });
  });
}

TBasePort::~TBasePort() {
  // FAlive goes first, so every posted task and timer callback sees the port as gone.
  FAlive.reset();
  if (Timer) Timer->Stop();
  FActive = false;
  Cmd = nullptr;
  FCmdOwner = nullptr;
  ControllerIndex = nullptr;
  std::lock_guard guard(FCriticalSection);
  // Live and retired controllers are unhooked before they are freed, so none of their events calls
  // into this port afterwards.
  for (auto& [key, ctr] : FControllers) UnhookController(ctr.get());
  for (auto& ctr : FRetired) UnhookController(ctr.get());
  FControllers.clear();
  FRetired.clear();
  Timer.reset();
}

TBasePort::TCallScope::TCallScope(TBasePort& APort) : port_(APort) { port_.EnterCall(); }
TBasePort::TCallScope::~TCallScope() { port_.LeaveCall(); }

void TBasePort::EnterCall() { ++FCallDepth; }

void TBasePort::LeaveCall() {
  // Only the outermost leave runs the deferred work, and it posts that work to the loop rather
  // than running it here.
  if (--FCallDepth > 0) return;
  // Work that waited until none of the port's code is on the stack goes to
  // the next loop turn.
  if (FFreeRetiredWhenIdle) {
    FFreeRetiredWhenIdle = false;
    ScheduleRetiredFree();
  }
  if (FDeleteWhenIdle) {
    FDeleteWhenIdle = false;
    PostDelete();
  }
}

void TBasePort::Release() {
  // Runs at most once. The port is switched off inside a call scope; deletion waits while port
  // code is on the stack, and then LeaveCall posts it.
  if (FReleaseRequested) return;
  FReleaseRequested = true;
  Shielded("TBasePort::Release", [this] {
    TCallScope scope(*this);
    SetActive(false);
  });
  if (FCallDepth > 0)
    FDeleteWhenIdle = true;
  else
    PostDelete();
}

// The callback is kept for FinishIfAsked, which runs it once.
void TBasePort::Finish(std::function<void()> AFinished) {
  FOnFinished = std::move(AFinished);
  FFinishing = true;
  // A reply is awaited: the reply step (or its time-out) ends it.
  if (FActive && FReplyPending && !FFinished) return;
  FinishIfAsked();
}

bool TBasePort::FinishIfAsked() {
  // Returns true as soon as Finish was asked, whether it finishes now or did so before; callers
  // then stop yielding commands. The port is switched off only once. The callback is posted to the
  // loop when a platform exists and is called directly otherwise.
  if (!FFinishing) return false;
  if (FFinished) return true;
  FFinished = true;
  Shielded("TBasePort::Finish", [this] {
    TCallScope scope(*this);
    SetActive(false);
  });
  std::function<void()> finished = std::move(FOnFinished);
  FOnFinished = nullptr;
  if (!finished) return true;
  if (!HasPlatform()) {
    Guarded("TBasePort::Finish", finished);
    return true;
  }
  Platform().Post([finished = std::move(finished)] { Guarded("TBasePort::Finish", finished); });
  return true;
}

void TBasePort::Release(std::unique_ptr<TBasePort> APort) {
  // Ownership leaves the unique_ptr, and the object deletes itself through the member Release.
  if (APort) APort.release()->Release();
}

void TBasePort::PostDelete() {
  // Without a platform the port is deleted at once. A posted delete that finds port code on the
  // stack again sets FDeleteWhenIdle, so LeaveCall posts it once more.
  if (!HasPlatform()) {
    delete this;
    return;
  }
  std::weak_ptr<int> alive = FAlive;
  Platform().Post([this, alive] {
    if (alive.expired()) return;
    if (FCallDepth > 0) {
      FDeleteWhenIdle = true;
      return;
    }
    delete this;
  });
}

// ---------------------------------------------------------------------------
// Abstract transport operations.

void TBasePort::Connect() { throw EAbstractError("Abstract operation TBasePort::Connect"); }
// Transports override Connect, Disconnect and IsConnected; the base ones throw EAbstractError.
void TBasePort::Disconnect() { throw EAbstractError("Abstract operation TBasePort::Disconnect"); }
TPortState TBasePort::IsConnected() { throw EAbstractError("Abstract operation TBasePort::IsConnected"); }

// ---------------------------------------------------------------------------
// Controllers.

void TBasePort::HookController(TBaseController* ACtr) {
  // Routes each of the six controller events to the port's forwarder of the same kind. The lambdas
  // capture the raw this, so UnhookController must clear them before the port is freed.
  ACtr->OnUserEvent = [this](TBaseController* s, uint32_t door, uint32_t reader, const std::string& user,
                             const std::string& pin, const TDateTime& ts, TEvents ev) {
    return UserEvent(s, door, reader, user, pin, ts, ev);
  };
  ACtr->OnInputEvent = [this](TBaseController* s, int32_t input, int32_t door, const TDateTime& ts, TEvents ev,
                              int32_t value) { return InputEvent(s, input, door, ts, ev, value); };
  ACtr->OnControllerError = [this](TBaseController* s, TControllerErrors st, uint32_t code) {
    ControllerError(s, st, code);
  };
  ACtr->OnRxTx = [this](TBaseController* s, TRxTxStates st) { RxTxEvent(s, st); };
  ACtr->OnIONotify = [this](TBaseController* s, TIOTypes t, uint8_t n, TIOStates st, int32_t v) {
    IONotify(s, t, n, st, v);
  };
  ACtr->OnSystemNotify = [this](TBaseController* s, TSystemJobs j, TSystemNotifications n, int32_t p) {
    SystemNotifications(s, j, n, p);
  };
}

void TBasePort::UnhookController(TBaseController* ACtr) {
  ACtr->OnUserEvent = nullptr;
  ACtr->OnInputEvent = nullptr;
  ACtr->OnControllerError = nullptr;
  ACtr->OnRxTx = nullptr;
  ACtr->OnIONotify = nullptr;
  ACtr->OnSystemNotify = nullptr;
  // The port pointer is cleared along with the handlers.
  ACtr->SetCommPort(nullptr);
}

std::optional<int32_t> TBasePort::KeyOf(const TBaseController* ACtr) const {
  if (ACtr == nullptr) return std::nullopt;
  // The key is tried first as DBID; a full scan follows because DBID is a public field and need
  // not still match the key the controller was stored under. Null or unregistered (for example
  // retired) gives nullopt.
  const auto key = static_cast<int32_t>(ACtr->DBID);
  auto it = FControllers.find(key);
  if (it != FControllers.end() && it->second.get() == ACtr) return key;
  for (const auto& [k, c] : FControllers)
    if (c.get() == ACtr) return k;
  return std::nullopt;
}

bool TBasePort::IsRegistered(const TBaseController* ACtr) const { return KeyOf(ACtr).has_value(); }

TBaseController* TBasePort::AddController(std::unique_ptr<TBaseController> ACtr) {
  if (!ACtr) return nullptr;
  TCallScope scope(*this);
  TBaseController* raw = ACtr.get();
  {
    std::lock_guard guard(FCriticalSection);
    const auto key = static_cast<int32_t>(raw->DBID);
    // A duplicate DBID destroys the new controller and returns nullptr; the registered one is
    // untouched.
    if (FControllers.count(key) != 0) {
      ACtr.reset();  // the registered one stays
      return nullptr;
    }
    // Controllers added while a scan runs become probes.
    if (FAutoDetectState == adsWorking) raw->AutoDetectMode = true;
    HookController(raw);
    raw->SetCommPort(this);
    FControllers.emplace(key, std::move(ACtr));
  }
  // Runs outside the lock: SetActive starts the startup configuration, which queues commands.
  Shielded("TBaseController::SetActive", [&] { raw->SetActive(FActive); });
  // The cycle starts only for an active port with no cycle running, while the controller is still
  // registered, and when it is the only controller or the line is connected.
  if (FActive && !CycleRunning() && IsRegistered(raw) &&
      (FControllers.size() == 1 || IsConnected() == prsConnect))
    ProccessStart();
  return raw;
}

void TBasePort::DelController(int32_t ACtrDBID) {
  TCallScope scope(*this);
  bool none = false;
  {
    std::lock_guard guard(FCriticalSection);
    auto it = FControllers.find(ACtrDBID);
    if (it == FControllers.end()) return;
    TBaseController* ctr = it->second.get();
    // Switching off can raise events whose handlers change the map, so the entry is looked up
    // again afterwards.
    Shielded("TBaseController::SetActive", [&] { ctr->SetActive(false); });
    it = FControllers.find(ACtrDBID);  // a handler may have changed the map
    if (it == FControllers.end() || it->second.get() != ctr) return;
    RetireController(it);
    none = FControllers.empty();
  }
  // With the last controller gone, the next timer firing ends the cycle (psStopping).
  if (none) ProccessStop();
}

void TBasePort::RetireController(std::map<int32_t, std::unique_ptr<TBaseController>>::iterator it) {
  TBaseController* ctr = it->second.get();
  // The TCmd belongs to the controller, so the port drops its pointers to it; a late reply then
  // goes to nobody.
  if (FCmdOwner == ctr) {
    FCmdOwner = nullptr;
    Cmd = nullptr;
  }
  if (ControllerIndex == ctr) ControllerIndex = nullptr;
  // Kept alive in FRetired because its code may still be on the stack; it is freed later.
  FRetired.push_back(std::move(it->second));
  FControllers.erase(it);
  ScheduleRetiredFree();
}

void TBasePort::ScheduleRetiredFree() {
  // At most one free is posted at a time. Without a platform, retired controllers stay until the
  // destructor.
  if (FRetiredFreePosted || FRetired.empty() || !HasPlatform()) return;
  FRetiredFreePosted = true;
  std::weak_ptr<int> alive = FAlive;
  Platform().Post([this, alive] {
    if (alive.expired()) return;
    FRetiredFreePosted = false;
    // Port code is on the stack again: LeaveCall reschedules the free.
    if (FCallDepth > 0) {
      FFreeRetiredWhenIdle = true;
      return;
    }
    FreeRetired();
  });
}

void TBasePort::FreeRetired() {
  std::vector<std::unique_ptr<TBaseController>> doomed;
  {
    std::lock_guard guard(FCriticalSection);
    // The lock is held only for the swap; unhooking and freeing happen after it is released.
    doomed.swap(FRetired);
  }
  for (auto& ctr : doomed) {
    UnhookController(ctr.get());
    ctr.reset();
  }
}

TBaseController* TBasePort::GetController(int32_t ADBID) const {
  auto it = FControllers.find(ADBID);
  return it == FControllers.end() ? nullptr : it->second.get();
}

TBaseController* TBasePort::GetControllerByID(uint32_t AID) const {
  // Linear search; the first match in key order wins.
  for (const auto& [key, ctr] : FControllers)
    if (ctr->ID == AID) return ctr.get();
  return nullptr;
}

bool TBasePort::AddressInUse(uint32_t AID, const TBaseController* ASelf) const {
  const TBaseController* holder = GetControllerByID(AID);
  // ASelf is excluded, so a controller keeping its own address does not count as a clash.
  return holder != nullptr && holder != ASelf;
}

void TBasePort::ExecuteForEach(const std::function<void(TBaseController*)>& aProc) {
  if (!aProc) return;
  // Keys are copied and each is found again, so aProc may add or remove controllers: removed ones
  // are skipped and added ones are not visited.
  std::vector<int32_t> keys;
  for (const auto& [key, ctr] : FControllers) keys.push_back(key);
  for (int32_t key : keys) {
    auto it = FControllers.find(key);
    if (it != FControllers.end()) aProc(it->second.get());
  }
}

void TBasePort::SetTimeForAll() {
  // Queues a clock set on every controller with local time now and database id -1.
  ExecuteForEach([](TBaseController* c) { c->cmdSetCtrTime(Platform().NowLocal(), -1); });
}

// ---------------------------------------------------------------------------
// Switching on and off.

bool TBasePort::CycleRunning() const {
  // The cycle counts as running while a reply is awaited, while a step is in progress, or while
  // the timer is armed.
  return FReplyPending || FStepDepth > 0 || (Timer && Timer->IsActive());
}

void TBasePort::SetActive(bool Value) {
  TCallScope scope(*this);
  // Switching on after a finished scan returns the port to normal mode, so controller errors, IO
  // notifications and RxTx events are forwarded again.
  if (Value && FAutoDetectState == adsFinish) FAutoDetectState = adsNone;
  FActive = Value;
  if (FControllers.empty()) {
    // Without controllers switching on only stores the flag (the first
    // controller added starts the cycle); switching off still frees the line.
    if (!Value) {
      Disconnect();
      // Disconnect may run code that switches the port on again; only a port that is still off
      // stops its cycle.
      if (!FActive) {
        if (CycleRunning())
          ProccessStop();
        else
          ProccessState = psNone;
      }
    }
    return;
  }
  // Keys are copied because a controller's SetActive can change the map.
  std::vector<int32_t> keys;
  for (const auto& [key, ctr] : FControllers) keys.push_back(key);
  for (int32_t key : keys) {
    auto it = FControllers.find(key);
    if (it == FControllers.end()) continue;
    TBaseController* ctr = it->second.get();
    Shielded("TBaseController::SetActive", [&] { ctr->SetActive(Value); });
  }
  if (Value)
    Connect();
  else
    Disconnect();
  if (Value) {
    // Starts only when connected now.
    if (FActive && !CycleRunning() && IsConnected() == prsConnect) ProccessStart();
  } else if (!FActive) {
    // A running cycle is stopped through the timer; an idle one goes straight to psNone.
    if (CycleRunning())
      ProccessStop();
    else
      ProccessState = psNone;
  }
}

uint8_t TBasePort::DetectControllers(TControllerType AType) {
  // A result of 0 means the type cannot be scanned, and nothing changes. Otherwise counters and
  // the list are reset and scan mode starts; controllers added from now on are probes.
  const uint8_t highest = CommProfile().ProbeAddress(AType);
  if (highest == 0) return 0;
  FAutoDetectState = adsWorking;
  DetectedControllers.Clear();
  adMaxAddress = highest;
  adDetectedAddress = 0;
  adFailedAddress = 0;
  return highest;
}

// ---------------------------------------------------------------------------
// The command cycle.

void TBasePort::StartTimer(TProccessState AState, uint32_t AInterval) {
  // The one timer serves every wait; the state chosen here tells TimerEvent what its firing means.
  ProccessState = AState;
  Timer->Start(AInterval);
}

void TBasePort::EndDropping() {
  // Leaves CollectReply's dropping mode and forgets the dropped count.
  FDropping = false;
  FDroppedBytes = 0;
}

void TBasePort::EndCycleIfOff() {
  // Only an off port is wound down; an active port whose cycle moved on keeps its timer.
  if (FActive) return;
  Timer->Stop();
  FReplyPending = false;
  EndDropping();
  ProccessState = psNone;
}

void TBasePort::ProccessStart() {
  TCallScope scope(*this);
  if (FinishIfAsked()) return;
  DepthGuard step(FStepDepth);
  // A new generation; steps of the older cycle see it through KeepCycling and stop.
  const uint64_t gen = ++FCycleGeneration;
  Timer->Stop();
  FReplyPending = false;
  EndDropping();
  ProccessState = psNone;
  if (IsConnected() != prsConnect) Connect();
  if (!KeepCycling(gen)) {
    EndCycleIfOff();
    return;
  }
  // A connection still being made starts the cycle once it is up.
  if (IsConnected() != prsConnect) return;
  // No command is in flight before the first pass.
  Cmd = nullptr;
  FCmdOwner = nullptr;
  TNextCmd next = RunPass();
  if (!KeepCycling(gen)) {
    EndCycleIfOff();
    return;
  }
  if (next.Command != nullptr) {
    CycleLoop(next, gen);
    return;
  }
  // Nothing was yielded. While any controller is active (for example only paced), the idle timer
  // retries; with all of them off, the port switches off and reports error 1.
  bool anyActive = false;
  for (const auto& [key, ctr] : FControllers) anyActive = anyActive || ctr->Active();
  if (anyActive) {
    // Controllers that are only paced: try again after the idle interval.
    StartTimer(psFinishCmd, DefaultTimeOut);
    return;
  }
  // No controller can communicate at start.
  SetActive(false);
  PortError(this, peCustomError, 1);
}

// Only marks the state; the next timer firing restarts the cycle or idles it.
void TBasePort::ProccessStop() { ProccessState = psStopping; }

void TBasePort::SendData() {
  // The receive buffer and dropping mode are reset before each command, and the send time is
  // stamped.
  RXBuff.clear();
  EndDropping();
  if (Cmd == nullptr) return;
  Cmd->Timeout = false;
  Cmd->SendTickTime = Now();
  // ExpectedCount -1 means no reply: no timer and no wait, and the transport hands on through
  // ReceiveData.
  if (Cmd->ExpectedCount == -1) return;
  // A TimeOutTime of 0 falls back to DefaultTimeOut.
  StartTimer(psSentCmd, Cmd->TimeOutTime != 0 ? Cmd->TimeOutTime : DefaultTimeOut);
  FReplyPending = true;
}

void TBasePort::CycleLoop(TNextCmd ANext, uint64_t AGeneration) {
  // Loops instead of recursing: each turn sends one command. A reply handed on during the send
  // gets its reply step at once and the loop continues; otherwise the loop returns and the reply,
  // or its time-out, drives the next step.
  while (ANext.Command != nullptr) {
    if (FinishIfAsked()) return;  // no new command after Finish
    Cmd = ANext.Command;
    FCmdOwner = ANext.Controller;
    ControllerID = static_cast<int32_t>(ANext.Controller->ID);
    FInSend = true;
    FReplyWhileSending = false;
    Shielded("TBasePort::SendData", [this] { SendData(); });
    FInSend = false;
    if (!KeepCycling(AGeneration)) {
      EndCycleIfOff();
      return;
    }
    if (!FReplyWhileSending) {
      // Normally the reply is awaited now; a transport that neither waits nor
      // hands on must not leave the cycle standing.
      if (!FReplyPending && !Timer->IsActive()) StartTimer(psFinishCmd, DefaultTimeOut);
      return;
    }
    ANext = ReplyStepNext(AGeneration);
  }
}

void TBasePort::ReceiveData() {
  TCallScope scope(*this);
  // The transport calls this when a reply is complete, and TimerEvent calls it on time-out. The
  // current generation is kept, so an outer step started by ProccessStart continues.
  if (FInSend) {
    // Handed on from inside the send (no reply expected): the cycle loop
    // continues with it once the send returns.
    FReplyWhileSending = true;
    return;
  }
  DepthGuard step(FStepDepth);
  const uint64_t gen = FCycleGeneration;
  TNextCmd next = ReplyStepNext(gen);
  CycleLoop(next, gen);
}

TBasePort::TNextCmd TBasePort::ReplyStepNext(uint64_t AGeneration) {
  Timer->Stop();
  FReplyPending = false;
  EndDropping();
  if (Cmd != nullptr) {
    const uint32_t now = Now();
    // LineHeard sees the raw result before framing trims it.
    LineHeard(*Cmd, FCmdOwner);
    ExtractFrame(*Cmd);
    Cmd->ResultTickTime = now;
    // Wrap-safe unsigned difference.
    Cmd->ExecutionTime = now - Cmd->SendTickTime;
  }
  ProccessState = psFinishCmd;
  if (!FActive) {
    ProccessState = psNone;
    return {};
  }
  TBaseController* owner = FCmdOwner;
  // The reply goes only to a controller that is still registered and still holds this command in
  // flight.
  if (owner != nullptr && Cmd != nullptr && IsRegistered(owner) && owner->Cmd.get() == Cmd) {
    // The reply belongs to the controller that yielded the command.
    ControllerID = static_cast<int32_t>(owner->ID);
    const bool again = HandReply(owner);
    if (FinishIfAsked()) return {};
    if (!KeepCycling(AGeneration)) {
      EndCycleIfOff();
      return {};
    }
    // true asks the same controller first. FTurnKey is set to it, so the next RunPass continues
    // after it. If it yields nothing, the normal next decision follows.
    if (again && IsRegistered(owner)) {
      ControllerIndex = owner;
      if (auto key = KeyOf(owner)) FTurnKey = *key;
      TCmd* c = AskInTurn(owner);
      if (!KeepCycling(AGeneration)) {
        EndCycleIfOff();
        return {};
      }
      if (c != nullptr && IsRegistered(owner) && owner->Cmd.get() == c) return {owner, c};
    }
  }
  return GoToNextDecision(AGeneration);
}

void TBasePort::ProccessGoToNext() {
  TCallScope scope(*this);
  if (!FActive) return;
  DepthGuard step(FStepDepth);
  const uint64_t gen = FCycleGeneration;
  TNextCmd next = GoToNextDecision(gen);
  CycleLoop(next, gen);
}

TBasePort::TNextCmd TBasePort::GoToNextDecision(uint64_t AGeneration) {
  if (FinishIfAsked()) return {};
  if (!FActive) {
    EndCycleIfOff();
    return {};
  }
  switch (ProccessState) {
    // A next step with no cycle (error 2) or while a reply is awaited (error 3) returns without
    // arming the timer.
    case psNone:
      PortError(this, peCustomError, 2);
      return {};
    case psSentCmd:
      PortError(this, peCustomError, 3);
      return {};
    case psStopping:  // switched off and on again meanwhile: go on
    case psFinishCmd:
      break;
  }
  if (FControllers.empty()) {
    ProccessState = psNone;
    return {};
  }
  Cmd = nullptr;
  FCmdOwner = nullptr;
  ProccessState = psFinishCmd;
  TNextCmd next = RunPass();
  if (!KeepCycling(AGeneration)) {
    EndCycleIfOff();
    return {};
  }
  if (next.Command != nullptr) return next;
  if (FControllers.empty()) {
    ProccessState = psNone;
    return {};
  }
  // Nothing to send: the idle timer retries through TimerEvent's psFinishCmd branch.
  StartTimer(psFinishCmd, DefaultTimeOut);
  return {};
}

void TBasePort::TimerEvent() {
  Timer->Stop();
  switch (ProccessState) {
    // Time-out: a partial reply is handed on as Result unless it was dropped for length, then the
    // reply step runs.
    case psSentCmd:
      if (Cmd != nullptr) {
        Cmd->Timeout = true;
        if (FDropping) {
          // A framing error: nothing of the reply is handed on.
          Cmd->Result.clear();
          Cmd->ErrorDescription += Fmt("Reply longer than %zu bytes (%llu bytes dropped) | ", MaxReplyBytes,
                                       static_cast<unsigned long long>(FDroppedBytes));
        } else {
          Cmd->Result = RXBuff;
        }
      }
      EndDropping();
      ReceiveData();
      break;
    case psFinishCmd:
      ProccessGoToNext();
      break;
    case psStopping:
      FReplyPending = false;
      // A stop is followed by a restart when the port is on again and has controllers.
      if (FActive && !FControllers.empty())
        ProccessStart();
      else
        ProccessState = psNone;
      break;
    case psNone:
      FReplyPending = false;
      break;
  }
}

TBasePort::TNextCmd TBasePort::RunPass() {
  const size_t n = FControllers.size();
  // Gives each controller present at the start at most one turn, round-robin from the key after
  // FTurnKey, wrapping at the end. Keys 3, 7, 9 with FTurnKey 7 ask 9, then 3, then 7. upper_bound
  // also works when FTurnKey's controller has been removed.
  for (size_t i = 0; i < n && !FControllers.empty(); ++i) {
    auto it = FTurnKey ? FControllers.upper_bound(*FTurnKey) : FControllers.begin();
    if (it == FControllers.end()) it = FControllers.begin();
    TBaseController* ctr = it->second.get();
    FTurnKey = it->first;
    ControllerIndex = ctr;
    ControllerID = static_cast<int32_t>(ctr->ID);
    TCmd* c = AskInTurn(ctr);
    // A driver's handler switched the port off: the pass ends.
    if (!FActive) return {};
    if (c != nullptr && IsRegistered(ctr) && ctr->Cmd.get() == c) return {ctr, c};
  }
  return {};
}

TCmd* TBasePort::AskInTurn(TBaseController* ACtr) {
  TCmd* c = AskController(ACtr);
  // A probe that yields nothing and has switched itself off counts as not answering; ScanOutcome
  // removes it.
  if (c == nullptr && FAutoDetectState == adsWorking && ACtr->AutoDetectMode && !ACtr->Active() &&
      IsRegistered(ACtr)) {
    // A probe that switched itself off without an outcome has failed.
    ScanOutcome(ACtr, false);
  }
  return c;
}

TCmd* TBasePort::AskController(TBaseController* ACtr) {
  TCmd* out = nullptr;
  try {
    // A false return also clears out, so no stray pointer passes through.
    if (!ACtr->GenerateCommand(out)) out = nullptr;
  } catch (const std::exception& e) {
    DriverFailed(ACtr, "GenerateCommand", e.what());
    out = nullptr;
  } catch (...) {
    DriverFailed(ACtr, "GenerateCommand", "unknown exception");
    out = nullptr;
  }
  return out;
}

bool TBasePort::HandReply(TBaseController* ACtr) {
  try {
    // An exception counts as false: move on.
    return ACtr->ProccessResponse();
  } catch (const std::exception& e) {
    DriverFailed(ACtr, "ProccessResponse", e.what());
  } catch (...) {
    DriverFailed(ACtr, "ProccessResponse", "unknown exception");
  }
  return false;
}

void TBasePort::DriverFailed(TBaseController* ACtr, const char* AWhere, const std::string& AWhat) {
  ReportException(std::string("TBaseController::") + AWhere, AWhat);
  // Reports controller error 301, then closes the command in flight as an error through
  // AddCmdToHistory, so it is counted and freed. The port drops its pointer first.
  ControllerError(ACtr, ceCtrlError, 301);
  if (!ACtr->Cmd) return;
  if (Cmd == ACtr->Cmd.get()) {
    Cmd = nullptr;
    FCmdOwner = nullptr;
  }
  ACtr->Cmd->CmdResult = cmdrError;
  ACtr->Cmd->State = csFinish;
  Shielded("TBaseController::AddCmdToHistory", [&] { ACtr->AddCmdToHistory(); });
}

// ---------------------------------------------------------------------------
// The line's state.

void TBasePort::ConnectionChange(TConnectionChange AChange, const std::string& AReason) {
  if (!OnConnectionChange) return;
  // The handler is copied, so it may replace OnConnectionChange while it runs.
  const TOnConnectionChange handler = OnConnectionChange;
  TCallScope scope(*this);
  Guarded("TBasePort::OnConnectionChange", [&] { handler(this, AChange, AReason); });
}

void TBasePort::LineUp() {
  FLineUp = true;
  // A fresh connection forgets which controllers were silent.
  FSilent.clear();
}

void TBasePort::LineDown(const std::string& AReason) {
  FSilent.clear();
  const bool wasUp = FLineUp;
  FLineUp = false;
  // Reports once per outage and only while active: ccLost when the line was up, ccCannotConnect
  // when it never came up.
  if (!FActive || FDownReported) return;
  FDownReported = true;
  ConnectionChange(wasUp ? ccLost : ccCannotConnect, AReason);
}

void TBasePort::PauseCycle() {
  // The new generation stops the outer steps. The port stays active, and the controllers' commands
  // are kept.
  ++FCycleGeneration;
  Timer->Stop();
  FReplyPending = false;
  EndDropping();
  ProccessState = psNone;
}

void TBasePort::LineReset() {
  FLineUp = false;
  // Forgets a reported outage, so the next LineDown reports again.
  FDownReported = false;
  FSilent.clear();
}

void TBasePort::LineHeard(const TCmd& ACmd, TBaseController* AOwner) {
  // Commands without a reply say nothing about the line.
  if (!FActive || ACmd.ExpectedCount == -1) return;
  if (!ACmd.Timeout) {
    FSilent.clear();
    // An answer in time ends a reported outage with ccBack.
    if (FDownReported) {
      FDownReported = false;
      FLineUp = true;
      ConnectionChange(ccBack, "");
    }
    return;
  }
  if (!ACmd.Result.empty() || !RXBuff.empty()) {
    FSilent.clear();  // something answers
    return;
  }
  // A time-out with nothing received marks the owner as silent, once per key. When every
  // registered key is silent, ccNoAnswer is reported once. Keys 3 and 7: 3 times out gives {3},
  // then 7 times out gives {3, 7}, which is reported.
  if (!WatchAnswers || !FLineUp || FDownReported || AOwner == nullptr) return;
  const std::optional<int32_t> key = KeyOf(AOwner);
  if (!key) return;
  if (std::find(FSilent.begin(), FSilent.end(), *key) == FSilent.end()) FSilent.push_back(*key);
  for (const auto& [k, ctr] : FControllers)
    if (std::find(FSilent.begin(), FSilent.end(), k) == FSilent.end()) return;
  FDownReported = true;
  FLineUp = false;
  ConnectionChange(ccNoAnswer, "");
}

// ---------------------------------------------------------------------------
// Frames.

TBasePort::TReplyProgress TBasePort::CollectReply(TReceivingTypes AType, std::string_view AChunk) {
  if (Cmd == nullptr) return rpDropped;
  if (FDropping) {
    // The line is not quiet yet: the wait for quiet starts again.
    FDroppedBytes += AChunk.size();
    if (!AChunk.empty()) StartTimer(psSentCmd, DefaultTimeOut);
    return rpDropped;
  }
  // Too long: the whole buffer is dropped, and its memory released through the swap. Each later
  // non-empty chunk restarts the timer, so the time-out comes only after DefaultTimeOut of quiet;
  // TimerEvent then records the dropped count.
  if (RXBuff.size() + AChunk.size() > MaxReplyBytes) {
    FDropping = true;
    FDroppedBytes = RXBuff.size() + AChunk.size();
    std::string().swap(RXBuff);
    trace::Warning(kCategory, Fmt("%s: reply longer than %zu bytes; dropped until the line is quiet", Address.c_str(),
                                  MaxReplyBytes));
    StartTimer(psSentCmd, DefaultTimeOut);
    return rpDropped;
  }
  RXBuff.append(AChunk);
  if (!ReplyComplete(AType, RXBuff, Cmd)) return rpIncomplete;
  Cmd->Result = RXBuff;
  return rpComplete;
}

std::string TBasePort::ExtractFrame(const std::string& AData, const std::string& AStartChar,
                                    const std::string& AEndChar) {
  // Keeps each run from a start character up to and including the end character and drops the
  // bytes between runs. Start '<' and end '>' turn "xx<ab>yy<c>" into "<ab><c>". With no end
  // character everything from the first start is kept, and with no start character the data is
  // returned unchanged. Only the first character of each marker counts.
  if (AData.empty() || AStartChar.empty()) return AData;
  const char start = AStartChar[0];
  const bool hasEnd = !AEndChar.empty();
  const char end = hasEnd ? AEndChar[0] : '\0';
  std::string out;
  bool inFrame = false;
  for (char ch : AData) {
    if (ch == start) inFrame = true;
    if (!inFrame) continue;
    out.push_back(ch);
    if (hasEnd && ch == end) inFrame = false;
  }
  return out;
}

void TBasePort::ExtractFrame(TCmd& ACmd) {
  if (ACmd.Result.empty() || ACmd.ExpectedStartChar.empty()) return;
  ACmd.Result = ExtractFrame(ACmd.Result, ACmd.ExpectedStartChar, ACmd.ExpectedEndChar);
}

// ---------------------------------------------------------------------------
// Scan bookkeeping.

void TBasePort::ScanOutcome(TBaseController* ACtr, bool AAnswered) {
  // Each probe is counted once: it is removed afterwards, so a second report finds no key.
  const auto key = KeyOf(ACtr);
  if (!key) return;  // already reported and removed
  if (AAnswered)
    ++adDetectedAddress;
  else
    ++adFailedAddress;
  // Progress is answered plus failed, out of adMaxAddress.
  const auto position = static_cast<uint8_t>(adDetectedAddress + adFailedAddress);
  AutoDetect(this, adsWorking, position, adMaxAddress);
  if (AAnswered) {
    std::string name;
    Shielded("TBaseController::FriendlyName", [&] { name = ACtr->FriendlyName(); });
    DetectedControllers.AddObject(name, static_cast<intptr_t>(ACtr->ID));
  }
  if (IsRegistered(ACtr)) DelController(*key);
  ScanFinishTest();
}

void TBasePort::ScanFinishTest() {
  // The scan ends when no probe is left: state adsFinish, a final notify, and the port switched
  // off.
  if (FAutoDetectState != adsWorking || !FControllers.empty()) return;
  FAutoDetectState = adsFinish;
  AutoDetect(this, adsFinish, static_cast<uint8_t>(adDetectedAddress + adFailedAddress), adMaxAddress);
  SetActive(false);
}

// ---------------------------------------------------------------------------
// Forwarders.

template <class F>
void TBasePort::Forward(TPortEventKind AKind, const char* AWhere, F&& ACall) {
  TCallScope scope(*this);
  // Times the handler on the tick count and counts a throwing call too; without a platform the
  // time adds 0.
  const uint32_t t0 = HasPlatform() ? Now() : 0u;
  Shielded(AWhere, ACall);
  auto& s = FStatistics[AKind];
  ++s.Count;
  s.Total += (HasPlatform() ? Now() : 0u) - t0;
}

bool TBasePort::UserEvent(TBaseController* Sender, uint32_t ADoor, uint32_t AReader, const std::string& AUser,
                          const std::string& APassword, const TDateTime& ATimeStamp, TEvents AEventType) {
  // With no handler, or a controller not downloading events, the answer is true (stored). A
  // handler that throws counts as not stored. Handlers are copied so they may replace themselves.
  if (!OnUserEvent || (Sender != nullptr && !Sender->DownloadEvents())) return true;
  bool stored = false;  // a handler that threw has stored nothing
  Forward(pekUE, "TBasePort::OnUserEvent", [&] {
    auto h = OnUserEvent;
    stored = h(Sender, ADoor, AReader, AUser, APassword, ATimeStamp, AEventType);
  });
  return stored;
}

bool TBasePort::InputEvent(TBaseController* Sender, int32_t AInput, int32_t ADoor, const TDateTime& ATimeStamp,
                           TEvents AInputEventType, int32_t AValue) {
  if (!OnInputEvent || (Sender != nullptr && !Sender->DownloadEvents())) return true;
  bool stored = false;
  Forward(pekIE, "TBasePort::OnInputEvent", [&] {
    auto h = OnInputEvent;
    stored = h(Sender, AInput, ADoor, ATimeStamp, AInputEventType, AValue);
  });
  return stored;
}

void TBasePort::PortError(TBasePort* Sender, TPortErrors Status, uint32_t ErrorCode) {
  // The code is kept even when no handler is set.
  LastErrorMessageCode = ErrorCode;
  if (!OnPortError) return;
  Forward(pekPE, "TBasePort::OnPortError", [&] {
    auto h = OnPortError;
    h(Sender, Status, ErrorCode);
  });
}

void TBasePort::ControllerError(TBaseController* Sender, TControllerErrors Status, uint32_t ErrorCode) {
  // Silent in scan mode and after a finished scan, until the port is switched on again.
  if (!OnControllerError || FAutoDetectState != adsNone) return;
  Forward(pekCE, "TBasePort::OnControllerError", [&] {
    auto h = OnControllerError;
    h(Sender, Status, ErrorCode);
  });
}

void TBasePort::RxTxEvent(TBaseController* Sender, TRxTxStates ASendReceive) {
  // In scan mode these states are scan outcomes: receive means answered and time-out means not
  // answering, and nothing reaches OnRxTxEvent. After a finished scan they are dropped.
  if (FAutoDetectState != adsNone) {
    if (FAutoDetectState != adsWorking) return;
    TCallScope scope(*this);
    if (ASendReceive == rtReceive)
      ScanOutcome(Sender, true);
    else if (ASendReceive == rtTimeOut)
      ScanOutcome(Sender, false);
    return;
  }
  if (!OnRxTxEvent) return;
  Forward(pekRxTx, "TBasePort::OnRxTxEvent", [&] {
    auto h = OnRxTxEvent;
    h(Sender, ASendReceive);
  });
}

void TBasePort::IONotify(TBaseController* Sender, TIOTypes aIOType, uint8_t aIONumber, TIOStates aIOState,
                         int32_t aIOValue) {
  // Not forwarded while a scan is running or finished.
  if (!OnIONotify || FAutoDetectState != adsNone) return;
  Forward(pekION, "TBasePort::OnIONotify", [&] {
    auto h = OnIONotify;
    h(Sender, aIOType, aIONumber, aIOState, aIOValue);
  });
}

void TBasePort::AutoDetect(TBasePort* Sender, TAutoDetectStatus AState, uint8_t ACurrentPosition,
                           uint8_t AAllPositions) {
  if (!OnAutoDetect) return;
  Forward(pekAD, "TBasePort::OnAutoDetect", [&] {
    auto h = OnAutoDetect;
    h(Sender, AState, ACurrentPosition, AAllPositions);
  });
}

void TBasePort::SystemNotifications(TBaseController* Sender, TSystemJobs aSystemJob,
                                    TSystemNotifications aNotification, int32_t aParameter) {
  if (!OnSystemNotifications) return;
  Forward(pekSN, "TBasePort::OnSystemNotifications", [&] {
    auto h = OnSystemNotifications;
    h(Sender, aSystemJob, aNotification, aParameter);
  });
}

std::string TBasePort::Statistics() const {
  // Indexed by TPortEventKind, so the names must follow that order.
  static constexpr const char* kNames[kPortEventKinds] = {"UE", "IE", "PE", "CE", "RxTx", "ION", "AD", "SN"};
  std::string out;
  char buf[64];
  for (int i = 0; i < kPortEventKinds; ++i) {
    const auto& s = FStatistics[static_cast<size_t>(i)];
    // Integer average per call, 0 for a kind never called: a Total of 25 over 2 calls prints
    // "12ms". The list ends with ", ".
    const uint32_t avg = s.Count != 0 ? s.Total / s.Count : 0;
    const int n = std::snprintf(buf, sizeof buf, "%s:%ums, ", kNames[i], avg);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace comm
