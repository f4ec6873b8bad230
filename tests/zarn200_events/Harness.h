#pragma once
// Helpers of the Zarn200 poll, status and card tests: a driver set up as a
// model (no port) with replies handed to it by hand, a text rendering of
// everything it raised, and a port run over the simulated line with the
// device's configuration memory and its event and card store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FakePlatform.h"
#include "HexText.h"
#include "TestTransport.h"
#include "Zarn200.h"
#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"
#include "Zarn200SimEvents.h"

namespace z06 {

using namespace std::chrono_literals;
using comm::TZarn200;

using testsupport::Hex;

inline std::string B(std::initializer_list<int> v) { return zsim::Bytes(v); }

// A simulator profile, optionally at another firmware or door mode.
inline zsim::Profile P(std::string_view name, int firmware = 0, int mode = -1) {
  const zsim::Profile* found = zsim::FindProfile(name);
  EXPECT_NE(found, nullptr) << name;
  zsim::Profile p = found ? *found : zsim::Profile{};
  if (firmware) p.Firmware = firmware;
  if (mode >= 0) p.Mode = mode;
  return p;
}

inline std::string Time(const comm::TDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                t.Second());
  return buf;
}

// Everything a controller raised, one text line each, in order:
//   user door=D reader=R user=U pin=P time=T kind=K
//   input I door=D time=T kind=K value=V
//   io type=T n=N state=S value=V
//   error kind=K code=C
//   notify job=J phase=P param=X
struct Raised {
  std::vector<std::string> Lines;
  bool WithTime = true;

  static std::string Fmt(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
  }
  std::string T(const comm::TDateTime& t) const { return WithTime ? " time=" + Time(t) : std::string(); }

  void OnUser(uint32_t door, uint32_t reader, const std::string& u, const std::string& pin, const comm::TDateTime& t,
              comm::TEvents k) {
    Lines.push_back(Fmt("user door=%u reader=%u user=%s pin=%s", door, reader, u.c_str(), pin.c_str()) + T(t) +
                    Fmt(" kind=%d", static_cast<int>(k)));
  }
  void OnInput(int32_t in, int32_t door, const comm::TDateTime& t, comm::TEvents k, int32_t v) {
    Lines.push_back(Fmt("input %d door=%d", in, door) + T(t) + Fmt(" kind=%d value=%d", static_cast<int>(k), v));
  }
  void OnIO(comm::TIOTypes type, uint8_t n, comm::TIOStates s, int32_t v) {
    Lines.push_back(Fmt("io type=%d n=%d state=%d value=%d", static_cast<int>(type), n, static_cast<int>(s), v));
  }
  void OnError(comm::TControllerErrors k, uint32_t code) {
    Lines.push_back(Fmt("error kind=%d code=%u", static_cast<int>(k), code));
  }
  void OnNotify(comm::TSystemJobs j, comm::TSystemNotifications n, int32_t p) {
    Lines.push_back(Fmt("notify job=%d phase=%d param=%d", static_cast<int>(j), static_cast<int>(n), p));
  }

  void Hook(comm::TBaseController& c) {
    c.OnUserEvent = [this](comm::TBaseController*, uint32_t d, uint32_t r, const std::string& u, const std::string& p,
                           const comm::TDateTime& t, comm::TEvents k) { OnUser(d, r, u, p, t, k); };
    c.OnInputEvent = [this](comm::TBaseController*, int32_t i, int32_t d, const comm::TDateTime& t, comm::TEvents k,
                            int32_t v) { OnInput(i, d, t, k, v); };
    c.OnIONotify = [this](comm::TBaseController*, comm::TIOTypes type, uint8_t n, comm::TIOStates s, int32_t v) {
      OnIO(type, n, s, v);
    };
    c.OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t code) { OnError(k, code); };
    c.OnSystemNotify = [this](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications n, int32_t p) {
      OnNotify(j, n, p);
    };
  }
  // Lines starting with prefix.
  std::vector<std::string> Only(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines)
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }
  // Events and errors only (no io, no notify).
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines)
      if (l.rfind("io ", 0) != 0 && l.rfind("notify ", 0) != 0) out.push_back(l);
    return out;
  }
  void Clear() { Lines.clear(); }
};

// A driver set up as the profile's model, without a port: commands are
// queued by its builders, taken into flight by the base cycle and answered
// by hand. The device and its store only build records and blocks here.
class Bench {
 public:
  explicit Bench(const zsim::Profile& p) : dev(1, p), store(dev), z(1, 1) {
    z.HWVersion = p.HWVersion;
    z.HWFirmwareVersion = p.Firmware;
    z.HWSerialNumber = p.Serial;
    z.SetControllerType(static_cast<comm::TControllerType>(p.Type));
    z.SetReadersCount(static_cast<uint8_t>(p.Readers));
    z.fRelayCount = static_cast<uint8_t>(p.Relays);
    z.SetControllerMode(static_cast<comm::TControllerMode>(p.Mode));
    z.SetIOTypes();
    z.SetActive(true);
    z.ClearCmdList();
    z.SetConfigReady(true);
    log.Hook(z);
  }

  // Takes the first due queued command into flight; false when there is none.
  bool Fly() {
    z.MaxTimeBetweenCmd = 0;
    comm::TCmd* c = nullptr;
    return z.GenerateCommand(c) && c;
  }
  bool Answer(const std::string& reply, bool timeout = false) {
    if (!z.Cmd) return false;
    z.Cmd->Result = reply;
    z.Cmd->Timeout = timeout;
    return z.ProccessResponse();
  }
  std::string Frame(uint8_t code, const std::string& data, uint8_t status = 0xE0) const {
    return zsim::BuildReply(static_cast<uint8_t>(z.ID), code, data, status);
  }
  // A poll answered with data (reply code FA unless another is given).
  bool Poll(const std::string& data, uint8_t code = 0xFA) {
    z.ClearCmdList();
    z.cmdPool();
    if (!Fly()) return false;
    return Answer(Frame(code, data));
  }
  // Queues a request (frame to this controller) and takes it into flight.
  comm::TCmd* Send(int32_t number, const std::string& data = "", const std::string& temp = "") {
    z.ClearCmdList();
    z.AddCmd(TZarn200::BuildFrame(static_cast<uint8_t>(z.ID), TZarn200::CommandCode(number), data), 0, number, temp,
             -1);
    return Fly() ? z.Cmd.get() : nullptr;
  }
  // Sends every queued command to the device and hands its reply (or a
  // time-out) to the driver, until the queue is empty; returns how many went.
  int Exchange(int limit = 200) {
    int n = 0;
    while (n < limit && z.CommandList.Count() > 0 && Fly()) {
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
  TZarn200 z;
  Raised log;
};

// One controller on a serial port of the simulated line, with a device, its
// configuration memory and its event and card store.
class LineRun {
 public:
  explicit LineRun(const zsim::Profile& p, uint8_t deviceAddress = 1)
      : dev(deviceAddress, p), cfg(dev), store(dev) {
    line.Attach(dev);
    port = new testsupport::TestTransport("ttyS0");
  }
  ~LineRun() {
    port->Release();
    fake.RunPending();
    fake.Advance(10ms);
  }
  LineRun(const LineRun&) = delete;
  LineRun& operator=(const LineRun&) = delete;

  TZarn200& Start(uint32_t address = 1) {
    auto d = std::make_unique<TZarn200>(address, 7);
    z = d.get();
    port->AddController(std::move(d));
    port->OnUserEvent = [this](comm::TBaseController*, uint32_t d, uint32_t r, const std::string& u,
                               const std::string& p, const comm::TDateTime& t,
                               comm::TEvents k) { log.OnUser(d, r, u, p, t, k); };
    port->OnInputEvent = [this](comm::TBaseController*, int32_t i, int32_t d, const comm::TDateTime& t,
                                comm::TEvents k, int32_t v) { log.OnInput(i, d, t, k, v); };
    port->OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t c) {
      log.OnError(k, c);
    };
    port->OnSystemNotifications = [this](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications n,
                                         int32_t p) { log.OnNotify(j, n, p); };
    port->SetActive(true);
    return *z;
  }
  size_t Heard(uint8_t code) const {
    size_t n = 0;
    for (const auto& r : dev.Requests()) n += r.Code == code ? 1 : 0;
    return n;
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
    return fake.AdvanceUntil(pred, limit);
  }

  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyS0");
  zsim::Zarn200Sim dev;
  zsim::SimConfig cfg;
  zsim::DeviceStore store;
  testsupport::TestTransport* port = nullptr;
  TZarn200* z = nullptr;
  Raised log;
};

}  // namespace z06
