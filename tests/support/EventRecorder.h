#pragma once
// One recorder for everything a controller or a port raises, for tests and
// fuzz targets: user and input events, IO and system notifications, rx/tx
// steps, controller errors, port errors and auto-detect steps. Each record
// keeps its sender and the event's arguments; the recorder also keeps one
// text line per event in the order raised (rx/tx steps are traffic and get
// no line).
//
//   testsupport::TEventRecorder log;
//   log.Listen(controller);   // the controller's own handlers
//   log.Listen(*port);        // or what the port forwards, plus its own
//
// Lines read:
//   user door=D reader=R user=U pin=P time=T kind=K
//   input I door=D time=T kind=K value=V
//   io type=T n=N state=S value=V
//   error kind=K code=C
//   notify job=J phase=P param=X
//   port error kind=K code=C
//   autodetect state=S position=P of=N
// (time=T only while WithTime is set).
//
// Records compare equal when their arguments are equal: the sender, the
// port and the command's trace say where an event came from, not what it is.
//
// Header only: the fuzz build compiles it against comm alone.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BaseController.h"
#include "BasePort.h"
#include "DateTime.h"

namespace testsupport {

struct TUserRecord {
  uint32_t Door = 0, Reader = 0;
  std::string User, Password;
  comm::TDateTime Time;
  comm::TEvents Kind{};
  comm::TBaseController* Sender = nullptr;
  friend bool operator==(const TUserRecord& a, const TUserRecord& b) {
    return a.Door == b.Door && a.Reader == b.Reader && a.User == b.User && a.Password == b.Password &&
           a.Time == b.Time && a.Kind == b.Kind;
  }
};

struct TInputRecord {
  int32_t Input = 0, Door = 0;
  comm::TDateTime Time;
  comm::TEvents Kind{};
  int32_t Value = 0;
  comm::TBaseController* Sender = nullptr;
  friend bool operator==(const TInputRecord& a, const TInputRecord& b) {
    return a.Input == b.Input && a.Door == b.Door && a.Time == b.Time && a.Kind == b.Kind && a.Value == b.Value;
  }
};

struct TIORecord {
  comm::TIOTypes Type{};
  uint8_t Number = 0;
  comm::TIOStates State{};
  int32_t Value = 0;
  comm::TBaseController* Sender = nullptr;
  friend bool operator==(const TIORecord& a, const TIORecord& b) {
    return a.Type == b.Type && a.Number == b.Number && a.State == b.State && a.Value == b.Value;
  }
};

struct TNotifyRecord {
  comm::TSystemJobs Job{};
  comm::TSystemNotifications Phase{};
  int32_t Parameter = 0;
  comm::TBaseController* Sender = nullptr;
  friend bool operator==(const TNotifyRecord& a, const TNotifyRecord& b) {
    return a.Job == b.Job && a.Phase == b.Phase && a.Parameter == b.Parameter;
  }
};

struct TErrorRecord {
  TErrorRecord() = default;
  // A test's expectation names the kind and the code only.
  TErrorRecord(comm::TControllerErrors kind, uint32_t code, std::string trace = {},
               comm::TBaseController* sender = nullptr)
      : Kind(kind), Code(code), Trace(std::move(trace)), Sender(sender) {}
  comm::TControllerErrors Kind{};
  uint32_t Code = 0;
  std::string Trace;  // the trace text of the command in flight when it was raised
  comm::TBaseController* Sender = nullptr;
  friend bool operator==(const TErrorRecord& a, const TErrorRecord& b) { return a.Kind == b.Kind && a.Code == b.Code; }
};

// One rx/tx step, with the command in flight at that moment (when there was one).
struct TRxTxRecord {
  comm::TRxTxStates State{};
  comm::TBaseController* Sender = nullptr;
  bool HasCommand = false;
  int32_t Command = -1;  // the command's number (CmdType)
  comm::TCommandResults Result{};
  uint32_t DBID = 0;
  std::string Trace;
  operator comm::TRxTxStates() const { return State; }
};

struct TPortErrorRecord {
  comm::TPortErrors Kind{};
  uint32_t Code = 0;
  comm::TBasePort* Port = nullptr;
  friend bool operator==(const TPortErrorRecord& a, const TPortErrorRecord& b) {
    return a.Kind == b.Kind && a.Code == b.Code;
  }
};

struct TAutoDetectRecord {
  comm::TAutoDetectStatus State{};
  uint8_t Position = 0, Positions = 0;
  comm::TBasePort* Port = nullptr;
  friend bool operator==(const TAutoDetectRecord& a, const TAutoDetectRecord& b) {
    return a.State == b.State && a.Position == b.Position && a.Positions == b.Positions;
  }
};

class TEventRecorder {
 public:
  enum TKind { kUser, kInput, kIO, kNotify, kRxTx, kError, kPortError, kAutoDetect };

  // Every event in the order raised.
  struct TEntry {
    TKind Kind;
    comm::TBaseController* Sender;  // the controller (nullptr for port events)
    comm::TBasePort* Port;          // the port that raised or forwarded it (nullptr when heard from the controller)
  };

  std::vector<TUserRecord> Users;
  std::vector<TInputRecord> Inputs;
  std::vector<TIORecord> IO;
  std::vector<TNotifyRecord> Notifies;
  std::vector<TRxTxRecord> RxTx;
  std::vector<TErrorRecord> Errors;
  std::vector<TPortErrorRecord> PortErrors;
  std::vector<TAutoDetectRecord> AutoDetects;
  std::vector<TEntry> All;
  // One text line per event (rx/tx steps left out), as described above.
  std::vector<std::string> Lines;

  // Whether user and input lines carry the time stamp.
  bool WithTime = true;
  // A system notification handler that fails: it throws after recording.
  bool ThrowOnNotify = false;
  // What the user and input handlers answer: whether the event was stored.
  bool Stored = true;

  // Sets every handler of the controller.
  void Listen(comm::TBaseController& c) {
    c.OnUserEvent = [this](comm::TBaseController* s, uint32_t d, uint32_t r, const std::string& u,
                           const std::string& p, const comm::TDateTime& t, comm::TEvents k) {
      return User(s, nullptr, d, r, u, p, t, k);
    };
    c.OnInputEvent = [this](comm::TBaseController* s, int32_t i, int32_t d, const comm::TDateTime& t,
                            comm::TEvents k, int32_t v) { return Input(s, nullptr, i, d, t, k, v); };
    c.OnIONotify = [this](comm::TBaseController* s, comm::TIOTypes ty, uint8_t n, comm::TIOStates st, int32_t v) {
      IONote(s, nullptr, ty, n, st, v);
    };
    c.OnSystemNotify = [this](comm::TBaseController* s, comm::TSystemJobs j, comm::TSystemNotifications n,
                              int32_t p) { Notify(s, nullptr, j, n, p); };
    c.OnRxTx = [this](comm::TBaseController* s, comm::TRxTxStates st) { Step(s, nullptr, st); };
    c.OnControllerError = [this](comm::TBaseController* s, comm::TControllerErrors k, uint32_t code) {
      Error(s, nullptr, k, code);
    };
  }

  // Sets every handler of the port: what its controllers raise and its own.
  void Listen(comm::TBasePort& port) {
    comm::TBasePort* p = &port;
    port.OnUserEvent = [this, p](comm::TBaseController* s, uint32_t d, uint32_t r, const std::string& u,
                                 const std::string& pw, const comm::TDateTime& t, comm::TEvents k) {
      return User(s, p, d, r, u, pw, t, k);
    };
    port.OnInputEvent = [this, p](comm::TBaseController* s, int32_t i, int32_t d, const comm::TDateTime& t,
                                  comm::TEvents k, int32_t v) { return Input(s, p, i, d, t, k, v); };
    port.OnIONotify = [this, p](comm::TBaseController* s, comm::TIOTypes ty, uint8_t n, comm::TIOStates st,
                                int32_t v) { IONote(s, p, ty, n, st, v); };
    port.OnSystemNotifications = [this, p](comm::TBaseController* s, comm::TSystemJobs j,
                                           comm::TSystemNotifications n, int32_t x) { Notify(s, p, j, n, x); };
    port.OnRxTxEvent = [this, p](comm::TBaseController* s, comm::TRxTxStates st) { Step(s, p, st); };
    port.OnControllerError = [this, p](comm::TBaseController* s, comm::TControllerErrors k, uint32_t code) {
      Error(s, p, k, code);
    };
    port.OnPortError = [this](comm::TBasePort* s, comm::TPortErrors k, uint32_t code) {
      PortErrors.push_back({k, code, s});
      Add(kPortError, nullptr, s, Line("port error kind=%d code=%u", static_cast<int>(k), code));
    };
    port.OnAutoDetect = [this](comm::TBasePort* s, comm::TAutoDetectStatus st, uint8_t at, uint8_t of) {
      AutoDetects.push_back({st, at, of, s});
      Add(kAutoDetect, nullptr, s,
          Line("autodetect state=%d position=%d of=%d", static_cast<int>(st), static_cast<int>(at),
               static_cast<int>(of)));
    };
  }

  void Clear() {
    Users.clear();
    Inputs.clear();
    IO.clear();
    Notifies.clear();
    RxTx.clear();
    Errors.clear();
    PortErrors.clear();
    AutoDetects.clear();
    All.clear();
    Lines.clear();
  }

  // Lines starting with prefix.
  std::vector<std::string> Only(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  // Lines of user and input events and controller errors (no notifications).
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    size_t line = 0;
    for (const TEntry& e : All) {
      if (e.Kind == kRxTx) continue;
      if (e.Kind == kUser || e.Kind == kInput || e.Kind == kError) out.push_back(Lines[line]);
      ++line;
    }
    return out;
  }
  // Codes of the controller errors, in order.
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> out;
    for (const auto& e : Errors) out.push_back(e.Code);
    return out;
  }
  // Controller errors with this code.
  size_t ErrorsWith(uint32_t code) const {
    size_t n = 0;
    for (const auto& e : Errors) n += e.Code == code ? 1 : 0;
    return n;
  }
  size_t ErrorsWith(comm::TControllerErrors kind, uint32_t code) const {
    size_t n = 0;
    for (const auto& e : Errors) n += (e.Kind == kind && e.Code == code) ? 1 : 0;
    return n;
  }
  // System notifications of this job and phase.
  size_t Count(comm::TSystemJobs job, comm::TSystemNotifications phase) const {
    size_t n = 0;
    for (const auto& x : Notifies) n += (x.Job == job && x.Phase == phase) ? 1 : 0;
    return n;
  }
  // The rx/tx steps, in order.
  std::vector<comm::TRxTxStates> RxTxStates() const {
    std::vector<comm::TRxTxStates> out;
    for (const auto& r : RxTx) out.push_back(r.State);
    return out;
  }
  // Rx/tx steps in this state (of this controller, when one is given).
  size_t RxTxCount(comm::TRxTxStates s, const comm::TBaseController* sender = nullptr) const {
    size_t n = 0;
    for (const auto& r : RxTx) n += r.State == s && (!sender || r.Sender == sender) ? 1 : 0;
    return n;
  }
  // Port errors with this code.
  size_t PortErrorsWith(uint32_t code) const {
    size_t n = 0;
    for (const auto& e : PortErrors) n += e.Code == code ? 1 : 0;
    return n;
  }
  // The commands as they were closed: the rx/tx steps that ended a command
  // (a reply taken or the final time-out) with the command in flight.
  std::vector<TRxTxRecord> Closed() const {
    std::vector<TRxTxRecord> out;
    for (const auto& r : RxTx)
      if (r.HasCommand && (r.State == comm::rtReceive || r.State == comm::rtTimeOut)) out.push_back(r);
    return out;
  }

  static std::string TimeText(const comm::TDateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year(), t.Month(), t.Day(), t.Hour(),
                  t.Minute(), t.Second());
    return buf;
  }

  // A line as printf writes it (for the lines a test expects).
  template <class... A>
  static std::string Line(const char* fmt, A... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
  }

 private:
  std::string Stamp(const comm::TDateTime& t) const { return WithTime ? " time=" + TimeText(t) : std::string(); }
  void Add(TKind k, comm::TBaseController* s, comm::TBasePort* p, std::string line) {
    All.push_back({k, s, p});
    Lines.push_back(std::move(line));
  }

  bool User(comm::TBaseController* s, comm::TBasePort* p, uint32_t d, uint32_t r, const std::string& u,
            const std::string& pw, const comm::TDateTime& t, comm::TEvents k) {
    Users.push_back({d, r, u, pw, t, k, s});
    Add(kUser, s, p,
        Line("user door=%u reader=%u user=%s pin=%s", d, r, u.c_str(), pw.c_str()) + Stamp(t) +
            Line(" kind=%d", static_cast<int>(k)));
    return Stored;
  }
  bool Input(comm::TBaseController* s, comm::TBasePort* p, int32_t i, int32_t d, const comm::TDateTime& t,
             comm::TEvents k, int32_t v) {
    Inputs.push_back({i, d, t, k, v, s});
    Add(kInput, s, p, Line("input %d door=%d", i, d) + Stamp(t) + Line(" kind=%d value=%d", static_cast<int>(k), v));
    return Stored;
  }
  void IONote(comm::TBaseController* s, comm::TBasePort* p, comm::TIOTypes ty, uint8_t n, comm::TIOStates st,
              int32_t v) {
    IO.push_back({ty, n, st, v, s});
    Add(kIO, s, p,
        Line("io type=%d n=%d state=%d value=%d", static_cast<int>(ty), static_cast<int>(n), static_cast<int>(st), v));
  }
  void Notify(comm::TBaseController* s, comm::TBasePort* p, comm::TSystemJobs j, comm::TSystemNotifications n,
              int32_t x) {
    Notifies.push_back({j, n, x, s});
    Add(kNotify, s, p, Line("notify job=%d phase=%d param=%d", static_cast<int>(j), static_cast<int>(n), x));
    if (ThrowOnNotify) throw std::runtime_error("handler failed");
  }
  void Step(comm::TBaseController* s, comm::TBasePort* p, comm::TRxTxStates st) {
    TRxTxRecord r;
    r.State = st;
    r.Sender = s;
    if (s && s->Cmd) {
      r.HasCommand = true;
      r.Command = s->Cmd->CmdType;
      r.Result = s->Cmd->CmdResult;
      r.DBID = s->Cmd->DBID;
      r.Trace = s->Cmd->ErrorDescription;
    }
    RxTx.push_back(std::move(r));
    All.push_back({kRxTx, s, p});
  }
  void Error(comm::TBaseController* s, comm::TBasePort* p, comm::TControllerErrors k, uint32_t code) {
    Errors.push_back({k, code, s && s->Cmd ? s->Cmd->ErrorDescription : std::string(), s});
    Add(kError, s, p, Line("error kind=%d code=%u", static_cast<int>(k), code));
  }
};

}  // namespace testsupport
