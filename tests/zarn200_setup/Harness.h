#pragma once
// Helpers of the configuration text, vending, MF and firmware transfer tests:
// a Zarn200 controller on a port of the simulated line, in front of a device
// with its configuration memory, its write handling and its loader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "HexText.h"
#include "StringList.h"
#include "TestTransport.h"
#include "Zarn200.h"
#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"
#include "Zarn200SimSetup.h"

namespace z07 {

using namespace std::chrono_literals;
using comm::TZarn200;

using testsupport::Hex;

inline zsim::Profile ProfileOf(const char* name, int firmware = 0) {
  const zsim::Profile* p = zsim::FindProfile(name);
  EXPECT_NE(p, nullptr) << name;
  zsim::Profile out = p ? *p : zsim::Profile{};
  if (firmware) out.Firmware = firmware;
  return out;
}

// What the controllers of a port raised.
struct Raised {
  std::vector<std::pair<comm::TControllerErrors, uint32_t>> Errors;
  std::vector<comm::TRxTxStates> RxTx;
  size_t Count(uint32_t code) const {
    size_t n = 0;
    for (const auto& e : Errors) n += e.second == code ? 1 : 0;
    return n;
  }
};

// A text as name -> value (names as written).
inline std::map<std::string, std::string> Pairs(const std::string& text) {
  comm::TStringList l;
  l.SetText(text);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < l.Count(); ++i) out.emplace(l.Names(i), l.ValueFromIndex(i));
  return out;
}

// Sets name=value in a text; an empty value removes the line.
inline std::string With(const std::string& text, const std::map<std::string, std::string>& changes) {
  comm::TStringList l;
  l.SetText(text);
  for (const auto& [k, v] : changes) l.SetValue(k, v);
  return l.Text();
}

// One Zarn200 controller on a serial port of the simulated line, with a
// device (loader included), its configuration memory and its write handling.
class Rig {
 public:
  explicit Rig(const zsim::Profile& p, uint8_t deviceAddress = 1) : dev(deviceAddress, p), cfg(dev), setup(dev, cfg) {
    line.Attach(dev);
    port = new testsupport::TestTransport("ttyS0");
    port->OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t c) {
      log.Errors.push_back({k, c});
    };
    port->OnRxTxEvent = [this](comm::TBaseController*, comm::TRxTxStates s) { log.RxTx.push_back(s); };
  }
  ~Rig() {
    port->Release();
    fake.RunPending();
    fake.Advance(10ms);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Adds a controller at the address and switches the port on (or lets the
  // running port take it).
  TZarn200& Add(uint32_t address, int32_t dbid) {
    auto d = std::make_unique<TZarn200>(address, static_cast<uint32_t>(dbid));
    TZarn200* raw = d.get();
    port->AddController(std::move(d));
    if (!port->Active()) port->SetActive(true);
    return *raw;
  }
  TZarn200& Start(uint32_t address = 1) {
    z = &Add(address, nextDbid_++);
    return *z;
  }
  // Runs until the controller is ready and its queue is empty.
  bool Ready(TZarn200& c, std::chrono::milliseconds limit = 120s) {
    return fake.AdvanceUntil([&] { return c.ConfigReady() && Idle(c); }, limit);
  }
  bool Ready() { return Ready(*z); }
  static bool Idle(const TZarn200& c) { return c.CommandList.Count() == 0 && !c.Cmd; }
  // Hands a text to the controller and runs until everything it queued has gone out.
  bool Apply(const std::string& text, std::chrono::milliseconds limit = 120s) {
    mark_ = dev.Log().size();
    errorsMark_ = log.Errors.size();
    z->SetConfiguration(text);
    // The apply runs at the next reply; then the queue drains.
    if (!fake.AdvanceUntil([&] { return !z->ConfigurationPending(); }, limit)) return false;
    return fake.AdvanceUntil([&] { return Idle(*z); }, limit);
  }
  // Frames this device heard since the last apply, polls left out.
  std::vector<zsim::Request> Written() const {
    std::vector<zsim::Request> out;
    const auto& all = dev.Log();
    for (size_t i = mark_; i < all.size(); ++i)
      if (all[i].Framed && all[i].Code != 0xFA && all[i].Code != 0xDA) out.push_back(all[i]);
    return out;
  }
  std::vector<int> WrittenCodes() const {
    std::vector<int> out;
    for (const auto& r : Written()) out.push_back(r.Code);
    return out;
  }
  size_t ErrorsSinceApply(uint32_t code) const {
    size_t n = 0;
    for (size_t i = errorsMark_; i < log.Errors.size(); ++i) n += log.Errors[i].second == code ? 1 : 0;
    return n;
  }
  // Reads the device afresh: the controller is replaced by a new one at the
  // device's address, which runs its whole start-up.
  TZarn200& Reread() {
    const int32_t old = static_cast<int32_t>(z->DBID);
    port->DelController(old);
    fake.RunPending();
    z = &Add(dev.Address(), nextDbid_++);
    return *z;
  }

  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyS0");
  zsim::LoaderSim dev;
  zsim::SimConfig cfg;
  zsim::SimSetup setup;
  testsupport::TestTransport* port = nullptr;
  TZarn200* z = nullptr;
  Raised log;

 private:
  size_t mark_ = 0;
  size_t errorsMark_ = 0;
  int32_t nextDbid_ = 1;
};

// Keys GenConfiguration writes that no apply changes.
inline bool ReadOnlyKey(const std::string& k) {
  for (const char* r : {"Generated in", "ControllerType", "HWVersion", "SWVersion", "SerialNumber", "TSCount",
                        "ControllerEventsCount", "HWOutputCount", "HWInputCount", "CardCount", "RelaysBoards",
                        "SysVolt"})
    if (k == r) return true;
  return false;
}

}  // namespace z07
