#pragma once
// A Zarn100 or iTDC driver on the virtual-time platform, driven directly:
// the test takes the next command the controller yields, hands it a reply
// written from the wire format, and records every event the driver raises.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "HexText.h"
#include "IDTECK.h"
#include "IdteckPeer.h"
#include "IdteckSimCore.h"
#include "Zarn100.h"
#include "iTDC.h"

namespace idtecktest {

using comm::TIdteckController;
using comm::TIdteckPeer;
using Variant = idtecksim::Variant;
using testsupport::Hex;

inline const char* Name(Variant v) { return v == Variant::Zarn100 ? "Zarn100" : "iTDC"; }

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
  TIdteckController& operator*() { return *ctl_; }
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
  std::string ReplyFrame(uint8_t code, const std::string& data) const {
    return idtecksim::MakeFrame(v_, ctl_->ID, code, data);
  }

  // Everything the controller raised.
  testsupport::TEventRecorder log;

 private:
  void Hook() { log.Listen(*ctl_); }

  fake::InstalledFakePlatform fake_;
  Variant v_;
  std::unique_ptr<TIdteckController> ctl_;
};

// Frame of a request to address `id` as the wire format writes it.
inline std::string RequestFrame(Variant v, unsigned id, uint8_t code, const std::string& data) {
  return idtecksim::MakeFrame(v, id, code, data);
}

// Fifteen stamp characters.
inline std::string Stamp(int y, int mo, int d, int dow, int h, int mi, int s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%1d%02d%02d%02d", y, mo, d, dow, h, mi, s);
  return buf;
}

}  // namespace idtecktest
