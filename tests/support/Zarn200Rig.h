#pragma once
// The Zarn200 test rig, on the virtual-time platform, in two forms:
//
// TDetachedZarn200  a driver without a port, set up as a model: commands are
//                   queued by its builders, taken into flight by the base
//                   cycle and answered by hand (or by the device it carries,
//                   which is on no line).
// TZarn200LineRig   controllers on a serial port of the simulated line in
//                   front of one device (loader included) with its
//                   configuration memory, and on request its event and card
//                   store and its handling of configuration writes.
//
// Both record what the driver raises in a testsupport::TEventRecorder (`log`).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "SimLine.h"
#include "TestTransport.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"
#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"
#include "Zarn200SimEvents.h"
#include "Zarn200SimSetup.h"

namespace zarn200test {

using namespace std::chrono_literals;

// A simulator profile by name, optionally at another firmware or door mode.
inline zsim::Profile ProfileOf(std::string_view name, int firmware = 0, int mode = -1) {
  const zsim::Profile* found = zsim::FindProfile(name);
  EXPECT_NE(found, nullptr) << name;
  zsim::Profile p = found ? *found : zsim::Profile{};
  if (firmware) p.Firmware = firmware;
  if (mode >= 0) p.Mode = mode;
  return p;
}

// The reader count a model's start-up sets, by the reader layout of its row:
// four on the four-reader layout, one on the Zarn50's, two otherwise.
inline uint8_t ReadersOfType(comm::TControllerType type) {
  switch (comm::Zarn200Model(type).MappingGroup) {
    case comm::zarn200::mgFourReader: return 4;
    case comm::zarn200::mgZarn50: return 1;
    default: return 2;
  }
}

class TDetachedZarn200 {
 public:
  // The model given by numbers: type, firmware, two-door mode, the type's
  // reader count. The device carries the same type and firmware.
  explicit TDetachedZarn200(int firmware = 720, comm::TControllerType type = comm::ztZarn110, uint32_t id = 1)
      : dev(1, NumbersProfile(firmware, type)), store(dev), z(id, 1) {
    z.HWFirmwareVersion = firmware;
    z.SetControllerType(type);
    z.SetControllerMode(comm::cm2Door);
    z.SetReadersCount(ReadersOfType(type));
    Ready();
  }
  // The profile's model: versions, serial number, readers, relays, mode and
  // the IO set of that model.
  explicit TDetachedZarn200(const zsim::Profile& p) : dev(1, p), store(dev), z(1, 1) {
    z.HWVersion = p.HWVersion;
    z.HWFirmwareVersion = p.Firmware;
    z.HWSerialNumber = p.Serial;
    z.SetControllerType(static_cast<comm::TControllerType>(p.Type));
    z.SetReadersCount(static_cast<uint8_t>(p.Readers));
    comm::TZarn200Peer::fRelayCount(z) = static_cast<uint8_t>(p.Relays);
    z.SetControllerMode(static_cast<comm::TControllerMode>(p.Mode));
    comm::TZarn200Peer::SetIOTypes(z);
    Ready();
  }
  TDetachedZarn200(const TDetachedZarn200&) = delete;
  TDetachedZarn200& operator=(const TDetachedZarn200&) = delete;

  // Whether taking a command into flight forgets what was recorded before
  // (for tests that look at what one reply raises).
  bool ForgetLogOnFlight = false;

  // Takes the first due queued command into flight (pacing off); false when
  // there is none.
  bool TakeIntoFlight() {
    z.MaxTimeBetweenCmd = 0;
    comm::TCmd* c = nullptr;
    if (!z.GenerateCommand(c) || !c) return false;
    if (ForgetLogOnFlight) log.Clear();
    return true;
  }
  // Hands the reply (or a time-out with what arrived) to the driver.
  bool Answer(const std::string& reply, bool timeout = false) {
    if (!z.Cmd) return false;
    z.Cmd->Result = reply;
    z.Cmd->Timeout = timeout;
    return z.ProccessResponse();
  }
  // A reply frame from this controller's address.
  std::string ReplyFrame(uint8_t code, const std::string& data, uint8_t status = 0xE0) const {
    return zsim::BuildReply(static_cast<uint8_t>(z.ID), code, data, status);
  }
  // A poll answered with data (reply code FA unless another is given).
  bool Poll(const std::string& data, uint8_t code = 0xFA) {
    z.ClearCmdList();
    z.cmdPool();
    if (!TakeIntoFlight()) return false;
    return Answer(ReplyFrame(code, data));
  }
  // Queues a request (frame to this controller) and takes it into flight.
  comm::TCmd* Send(int32_t number, const std::string& data = "", const std::string& temp = "") {
    z.ClearCmdList();
    z.AddCmd(comm::TZarn200::BuildFrame(static_cast<uint8_t>(z.ID), comm::TZarn200::CommandCode(number), data), 0,
             number, temp, -1);
    return TakeIntoFlight() ? z.Cmd.get() : nullptr;
  }
  // Sends every queued command to the device and hands its reply (or a
  // time-out) to the driver, until the queue is empty; returns how many went.
  int Exchange(int limit = 200) {
    int n = 0;
    while (n < limit && z.CommandList.Count() > 0 && TakeIntoFlight()) {
      const zsim::Request req = zsim::ParseRequest(z.Cmd->Cmd);
      const std::optional<zsim::Reply> rep = dev.IsForMe(req) ? dev.Answer(req) : std::nullopt;
      Answer(rep ? zsim::BuildReply(dev.Address(), rep->Code, rep->Data, rep->Status) : "", !rep);
      ++n;
    }
    return n;
  }
  // Numbers of the queued commands, head first.
  std::vector<int> Queue() {
    std::vector<int> out;
    for (size_t i = 0; i < z.CommandList.Count(); ++i) out.push_back(z.CommandList.At(i)->CmdType);
    return out;
  }
  // Queued frames as the device would parse them.
  std::vector<zsim::Request> QueuedRequests() {
    std::vector<zsim::Request> out;
    for (size_t i = 0; i < z.CommandList.Count(); ++i) out.push_back(zsim::ParseRequest(z.CommandList.At(i)->Cmd));
    return out;
  }
  // Result counters of the closed commands.
  uint32_t Closed(comm::TCommandResults r) const { return z.Stat().CmdResults[static_cast<size_t>(r)]; }

  fake::InstalledFakePlatform fake;
  zsim::Zarn200Sim dev;
  zsim::DeviceStore store;
  comm::TZarn200 z;
  testsupport::TEventRecorder log;

 private:
  static zsim::Profile NumbersProfile(int firmware, comm::TControllerType type) {
    zsim::Profile p;
    p.Name = "numbers";
    p.Type = type;
    p.Firmware = firmware;
    p.Readers = ReadersOfType(type);
    p.Mode = 2;
    return p;
  }
  void Ready() {
    z.SetActive(true);
    z.ClearCmdList();
    z.SetConfigReady(true);
    log.Listen(z);
  }
};

// What a line rig's device carries besides its configuration memory.
struct TZarn200RigParts {
  uint8_t DeviceAddress = 1;
  bool EventStore = false;    // stored events, status blocks, cards and clock
  bool ConfigWrites = false;  // configuration writes, MF reader cards
  int32_t FirstDbid = 1;      // database id of the first controller started
};

class TZarn200LineRig {
 public:
  explicit TZarn200LineRig(const zsim::Profile& p, TZarn200RigParts parts = {})
      : dev(parts.DeviceAddress, p), nextDbid_(parts.FirstDbid) {
    if (parts.EventStore) store.emplace(dev);
    if (parts.ConfigWrites) setup.emplace(dev, cfg);
    line.Attach(dev);
    port = new testsupport::TestTransport("ttyS0");
    log.Listen(*port);
  }
  ~TZarn200LineRig() {
    port->Release();
    fake.RunPending();
    fake.Advance(10ms);
  }
  TZarn200LineRig(const TZarn200LineRig&) = delete;
  TZarn200LineRig& operator=(const TZarn200LineRig&) = delete;

  // Adds a controller at the address and switches the port on (or lets the
  // running port take it).
  comm::TZarn200& Add(uint32_t address, int32_t dbid) {
    auto d = std::make_unique<comm::TZarn200>(address, static_cast<uint32_t>(dbid));
    comm::TZarn200* raw = d.get();
    port->AddController(std::move(d));
    if (!port->Active()) port->SetActive(true);
    return *raw;
  }
  // Adds the rig's controller (the next database id) and starts the port.
  comm::TZarn200& Start(uint32_t address = 1) {
    z = &Add(address, nextDbid_++);
    return *z;
  }
  // Runs until the controller is ready and its queue is empty.
  bool Ready(comm::TZarn200& c, std::chrono::milliseconds limit = 120s) {
    return fake.AdvanceUntil([&] { return c.ConfigReady() && Idle(c); }, limit);
  }
  bool Ready() { return Ready(*z); }
  static bool Idle(const comm::TZarn200& c) { return c.CommandList.Count() == 0 && !c.Cmd; }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
    return fake.AdvanceUntil(pred, limit);
  }
  // Runs until the device has heard `polls` polls (or the limit passes).
  bool RunToPolls(size_t polls, std::chrono::milliseconds limit = 60s) {
    return fake.AdvanceUntil([&] { return Heard(0xFA) >= polls; }, limit);
  }
  // Requests with this code the device heard for itself.
  size_t Heard(uint8_t code) const {
    size_t n = 0;
    for (const auto& r : dev.Requests()) n += r.Code == code ? 1 : 0;
    return n;
  }
  // Codes the device heard, up to (not including) the first poll.
  std::vector<int> CodesBeforePoll() const {
    std::vector<int> out;
    for (const auto& r : dev.Requests()) {
      if (r.Code == 0xFA) break;
      out.push_back(r.Code);
    }
    return out;
  }
  // Hands a text to the controller and runs until everything it queued has gone out.
  bool Apply(const std::string& text, std::chrono::milliseconds limit = 120s) {
    mark_ = dev.Log().size();
    errorsMark_ = log.Errors.size();
    z->SetConfiguration(text);
    // The apply runs at the next reply; then the queue drains.
    if (!fake.AdvanceUntil([&] { return !z->ConfigurationPending(); }, limit)) return false;
    return fake.AdvanceUntil([&] { return Idle(*z); }, limit);
  }
  // Frames this device heard since the last apply, polls and confirmations left out.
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
    for (size_t i = errorsMark_; i < log.Errors.size(); ++i) n += log.Errors[i].Code == code ? 1 : 0;
    return n;
  }
  // Reads the device afresh: the controller is replaced by a new one at the
  // device's address, which runs its whole start-up.
  comm::TZarn200& Reread() {
    const int32_t old = static_cast<int32_t>(z->DBID);
    port->DelController(old);
    fake.RunPending();
    z = &Add(dev.Address(), nextDbid_++);
    return *z;
  }

  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyS0");
  zsim::LoaderSim dev;
  zsim::SimConfig& cfg = dev.Config();
  std::optional<zsim::DeviceStore> store;
  std::optional<zsim::SimSetup> setup;
  testsupport::TestTransport* port = nullptr;
  comm::TZarn200* z = nullptr;
  testsupport::TEventRecorder log;

 private:
  size_t mark_ = 0;
  size_t errorsMark_ = 0;
  int32_t nextDbid_ = 1;
};

}  // namespace zarn200test
