#pragma once
// Shared set-up of the controller and port tests: the fake platform, one
// simulated line with the test device simulator, a test transport on it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "BasePort.h"
#include "CommProfile.h"
#include "FakePlatform.h"
#include "TestDeviceSim.h"
#include "TestDriver.h"
#include "TestTransport.h"

namespace cptest {

using namespace std::chrono_literals;
using comm::TCmd;
using testsupport::TestDeviceSim;
using testsupport::TestDriver;
using testsupport::TestTransport;

// Everything a port raised, in order.
struct EventLog {
  struct PortErr {
    comm::TPortErrors Status;
    uint32_t Code;
  };
  struct CtrlErr {
    comm::TBaseController* Sender;
    comm::TControllerErrors Status;
    uint32_t Code;
  };
  struct RxTx {
    comm::TBaseController* Sender;
    comm::TRxTxStates State;
  };
  struct Sys {
    comm::TBaseController* Sender;
    comm::TSystemJobs Job;
    comm::TSystemNotifications Phase;
    int32_t Param;
  };
  struct AD {
    comm::TAutoDetectStatus State;
    uint8_t Pos, All;
  };
  std::vector<PortErr> PortErrors;
  std::vector<CtrlErr> CtrlErrors;
  std::vector<RxTx> RxTxs;
  std::vector<Sys> Systems;
  std::vector<AD> AutoDetects;
  int Users = 0, Inputs = 0, IOs = 0;

  void Hook(comm::TBasePort& port) {
    port.OnPortError = [this](comm::TBasePort*, comm::TPortErrors s, uint32_t c) { PortErrors.push_back({s, c}); };
    port.OnControllerError = [this](comm::TBaseController* s, comm::TControllerErrors st, uint32_t c) {
      CtrlErrors.push_back({s, st, c});
    };
    port.OnRxTxEvent = [this](comm::TBaseController* s, comm::TRxTxStates st) { RxTxs.push_back({s, st}); };
    port.OnSystemNotifications = [this](comm::TBaseController* s, comm::TSystemJobs j, comm::TSystemNotifications n,
                                        int32_t p) { Systems.push_back({s, j, n, p}); };
    port.OnAutoDetect = [this](comm::TBasePort*, comm::TAutoDetectStatus st, uint8_t a, uint8_t b) {
      AutoDetects.push_back({st, a, b});
    };
    port.OnUserEvent = [this](auto...) { ++Users; };
    port.OnInputEvent = [this](auto...) { ++Inputs; };
    port.OnIONotify = [this](auto...) { ++IOs; };
  }
  int CountRxTx(comm::TRxTxStates st, comm::TBaseController* c = nullptr) const {
    int n = 0;
    for (auto& r : RxTxs)
      if (r.State == st && (c == nullptr || r.Sender == c)) ++n;
    return n;
  }
  bool HasPortError(uint32_t code) const {
    for (auto& e : PortErrors)
      if (e.Code == code) return true;
    return false;
  }
  int CountCtrlError(uint32_t code) const {
    int n = 0;
    for (auto& e : CtrlErrors)
      if (e.Code == code) ++n;
    return n;
  }
};

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = &fake_.AddSerialPort("ttyS0");
    line_->Attach(sim_);
    port_ = std::make_unique<TestTransport>("ttyS0");
    log_.Hook(*port_);
  }
  void TearDown() override {
    port_.reset();
    fake_.RunPending();
    line_->Detach(sim_);
  }
  // A fresh port on the same line, once the line has gone quiet.
  void Recreate() {
    port_.reset();
    fake_.Advance(std::chrono::milliseconds(100));
    line_->ClearRecords();
    sim_.Requests.clear();
    port_ = std::make_unique<TestTransport>("ttyS0");
    log_ = EventLog();
    log_.Hook(*port_);
  }
  TestDriver* Add(uint32_t id, uint32_t dbid) {
    return static_cast<TestDriver*>(port_->AddController(std::make_unique<TestDriver>(id, dbid)));
  }
  void Run(std::chrono::microseconds d) { fake_.Advance(d); }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::microseconds limit = 10s) {
    return fake_.AdvanceUntil(pred, limit);
  }
  // Runs until the controller has become ready (its start-up commands answered).
  bool UntilReady(TestDriver* d) {
    return RunUntil([d] { return d->ConfigReady(); });
  }
  size_t Writes() const { return line_->Written().size(); }

  fake::InstalledFakePlatform fake_;
  fake::SimLine* line_ = nullptr;
  TestDeviceSim sim_;
  std::unique_ptr<TestTransport> port_;
  EventLog log_;
};

}  // namespace cptest
