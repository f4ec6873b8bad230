#pragma once
// A Zarn100 or iTDC driver on the virtual-time platform, driven directly:
// the test takes the next command the controller yields, hands it a reply
// written from the wire format, and records every event the driver raises.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "IDTECK.h"
#include "IdteckSimCore.h"
#include "Zarn100.h"
#include "iTDC.h"

namespace idtecktest {

using comm::TIdteckController;
using Variant = idtecksim::Variant;

inline const char* Name(Variant v) { return v == Variant::Zarn100 ? "Zarn100" : "iTDC"; }

struct UserEv {
  uint32_t Door, Reader;
  std::string User, Password;
  comm::TDateTime Time;
  comm::TEvents Type;
};
struct InputEv {
  int32_t Input, Door;
  comm::TDateTime Time;
  comm::TEvents Type;
  int32_t Value;
};
struct IONote {
  comm::TIOTypes Type;
  uint8_t Number;
  comm::TIOStates State;
  int32_t Value;
};
struct SysNote {
  comm::TSystemJobs Job;
  comm::TSystemNotifications Phase;
  int32_t Param;
};
struct CtlErr {
  comm::TControllerErrors Status;
  uint32_t Code;
  std::string Trace;  // the command's trace text when the error was raised
};

class Driver {
 public:
  explicit Driver(Variant v, uint32_t id = 1) : v_(v) {
    if (v == Variant::Zarn100)
      ctl_ = std::make_unique<comm::TZarn100>(id, 5);
    else
      ctl_ = std::make_unique<comm::TiTDC>(id, 5);
    Hook();
  }
  ~Driver() { ctl_.reset(); }

  TIdteckController& C() { return *ctl_; }
  TIdteckController* operator->() { return ctl_.get(); }
  Variant V() const { return v_; }
  fake::FakePlatform& Fake() { return fake_; }

  // Switched on with the start-up reads dropped: an empty queue.
  void StartClean() {
    ctl_->SetActive(true);
    ctl_->ReleaseCmdInFlight();
    ctl_->ClearCmdList();
  }

  // The frames waiting in the queue, in order.
  std::vector<comm::TCmd*> Queued() {
    std::vector<comm::TCmd*> out;
    for (size_t i = 0; i < ctl_->CommandList.Count(); ++i) out.push_back(ctl_->CommandList.At(i));
    return out;
  }
  std::vector<int32_t> QueuedTypes() {
    std::vector<int32_t> out;
    for (auto* c : Queued()) out.push_back(c->CmdType);
    return out;
  }

  // The next command the controller yields (nullptr when none).
  comm::TCmd* Take() {
    comm::TCmd* c = nullptr;
    ctl_->GenerateCommand(c);
    return c;
  }
  // Queues nothing itself: yields the first queued command and answers it.
  bool Answer(const std::string& reply, bool timeout = false) {
    if (!ctl_->Cmd) return false;
    ctl_->Cmd->Result = reply;
    ctl_->Cmd->Timeout = timeout;
    return ctl_->ProccessResponse();
  }
  // Takes the next command and answers it; false when none was yielded.
  bool Exchange(const std::string& reply, bool timeout = false) {
    if (!Take()) return false;
    Answer(reply, timeout);
    return true;
  }

  // A reply frame from this controller's address.
  std::string R(uint8_t code, const std::string& data) const {
    return idtecksim::MakeFrame(v_, ctl_->ID, code, data);
  }

  std::vector<UserEv> Users;
  std::vector<InputEv> Inputs;
  std::vector<IONote> IO;
  std::vector<SysNote> Sys;
  std::vector<CtlErr> Errors;
  std::vector<comm::TRxTxStates> RxTx;

  size_t ErrorsWith(uint32_t code) const {
    size_t n = 0;
    for (auto& e : Errors) n += e.Code == code;
    return n;
  }

 private:
  void Hook() {
    auto* c = ctl_.get();
    c->OnUserEvent = [this](comm::TBaseController*, uint32_t d, uint32_t r, const std::string& u,
                            const std::string& p, const comm::TDateTime& t, comm::TEvents e) {
      Users.push_back({d, r, u, p, t, e});
    };
    c->OnInputEvent = [this](comm::TBaseController*, int32_t i, int32_t d, const comm::TDateTime& t, comm::TEvents e,
                             int32_t v) { Inputs.push_back({i, d, t, e, v}); };
    c->OnIONotify = [this](comm::TBaseController*, comm::TIOTypes t, uint8_t n, comm::TIOStates s, int32_t v) {
      IO.push_back({t, n, s, v});
    };
    c->OnSystemNotify = [this](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications p,
                               int32_t a) { Sys.push_back({j, p, a}); };
    c->OnControllerError = [this](comm::TBaseController* s, comm::TControllerErrors st, uint32_t code) {
      auto* ctl = static_cast<TIdteckController*>(s);
      Errors.push_back({st, code, ctl->Cmd ? ctl->Cmd->ErrorDescription : std::string()});
    };
    c->OnRxTx = [this](comm::TBaseController*, comm::TRxTxStates s) { RxTx.push_back(s); };
  }

  fake::InstalledFakePlatform fake_;
  Variant v_;
  std::unique_ptr<TIdteckController> ctl_;
};

// Frame of a request to address `id` as the wire format writes it.
inline std::string F(Variant v, unsigned id, uint8_t code, const std::string& data) {
  return idtecksim::MakeFrame(v, id, code, data);
}

inline std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

// Fifteen stamp characters.
inline std::string Stamp(int y, int mo, int d, int dow, int h, int mi, int s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%1d%02d%02d%02d", y, mo, d, dow, h, mi, s);
  return buf;
}

}  // namespace idtecktest
