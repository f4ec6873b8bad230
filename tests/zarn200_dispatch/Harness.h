#pragma once
// Helpers of the Zarn200 dispatch tests: a driver with one command in flight
// (no port), a record of what the driver raised, and a port run over the
// simulated line with the device's configuration memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "HexText.h"
#include "TestTransport.h"
#include "Zarn200.h"
#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"

namespace z05 {

using namespace std::chrono_literals;
using comm::TZarn200;

using testsupport::Hex;

inline std::string B(std::initializer_list<int> v) { return zsim::Bytes(v); }

// What a controller raised.
struct Raised {
  std::vector<std::pair<comm::TControllerErrors, uint32_t>> Errors;
  std::vector<comm::TRxTxStates> RxTx;
  struct Notify {
    comm::TSystemJobs Job;
    comm::TSystemNotifications Phase;
    int32_t Parameter;
  };
  std::vector<Notify> Notifies;
  // Thrown from OnSystemNotify when set (a handler that fails inside a decoder).
  bool ThrowOnNotify = false;

  void Hook(comm::TBaseController& c) {
    c.OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t code) {
      Errors.push_back({k, code});
    };
    c.OnRxTx = [this](comm::TBaseController*, comm::TRxTxStates s) { RxTx.push_back(s); };
    c.OnSystemNotify = [this](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications n, int32_t p) {
      Notifies.push_back({j, n, p});
      if (ThrowOnNotify) throw std::runtime_error("handler failed");
    };
  }
  void Clear() {
    Errors.clear();
    RxTx.clear();
    Notifies.clear();
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> out;
    for (const auto& e : Errors) out.push_back(e.second);
    return out;
  }
  size_t Count(comm::TSystemJobs job, comm::TSystemNotifications phase) const {
    size_t n = 0;
    for (const auto& x : Notifies) n += (x.Job == job && x.Phase == phase) ? 1 : 0;
    return n;
  }
};

// A driver without a port: commands are queued by its builders, taken into
// flight by the base cycle and answered by hand.
class Bench {
 public:
  explicit Bench(int firmware = 720, comm::TControllerType type = 13, uint32_t id = 1) : z(id, 1) {
    z.HWFirmwareVersion = firmware;
    z.SetControllerType(type);
    z.SetControllerMode(comm::cm2Door);
    z.SetReadersCount(type == 18 || type == 26 || type == 27 ? 4 : type == 31 ? 1 : 2);
    z.SetActive(true);
    z.ClearCmdList();
    z.SetConfigReady(true);
    log.Hook(z);
  }

  // Takes the first queued command into flight; false when there is none.
  bool Fly() {
    comm::TCmd* c = nullptr;
    if (!z.GenerateCommand(c) || !c) return false;
    log.Clear();
    return true;
  }
  // Hands the reply (or a time-out with what arrived) to the driver.
  bool Answer(const std::string& reply, bool timeout = false) {
    if (!z.Cmd) return false;
    z.Cmd->Result = reply;
    z.Cmd->Timeout = timeout;
    return z.ProccessResponse();
  }
  std::string Reply(uint8_t code, const std::string& data, uint8_t status = 0xE0) const {
    return zsim::BuildReply(static_cast<uint8_t>(z.ID), code, data, status);
  }
  // Result counters of the closed commands.
  uint32_t Closed(comm::TCommandResults r) const { return z.Stat().CmdResults[static_cast<size_t>(r)]; }

  fake::InstalledFakePlatform fake;
  TZarn200 z;
  Raised log;
};

// One controller on a serial port of the simulated line, with a device and
// its configuration memory.
class LineRun {
 public:
  explicit LineRun(const zsim::Profile& p, uint8_t deviceAddress = 1) : dev(deviceAddress, p) {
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
    auto d = std::make_unique<TZarn200>(address, 1);
    z = d.get();
    port->AddController(std::move(d));
    // The port forwards what its controllers raise.
    port->OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t c) {
      log.Errors.push_back({k, c});
    };
    port->OnRxTxEvent = [this](comm::TBaseController*, comm::TRxTxStates s) { log.RxTx.push_back(s); };
    port->OnSystemNotifications = [this](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications n,
                                  int32_t p) { log.Notifies.push_back({j, n, p}); };
    port->SetActive(true);
    return *z;
  }
  // Runs until the device has heard `polls` polls (or the limit passes).
  bool RunToPolls(size_t polls, std::chrono::milliseconds limit = 60s) {
    return fake.AdvanceUntil([&] { return Heard(0xFA) >= polls; }, limit);
  }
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

  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyS0");
  zsim::Zarn200Sim dev;
  zsim::SimConfig& cfg = dev.Config();
  testsupport::TestTransport* port = nullptr;
  TZarn200* z = nullptr;
  Raised log;
};

}  // namespace z05
