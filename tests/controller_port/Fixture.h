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
#include "EventRecorder.h"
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

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = &fake_.AddSerialPort("ttyS0");
    line_->Attach(sim_);
    port_ = std::make_unique<TestTransport>("ttyS0");
    log_.Listen(*port_);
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
    log_.Clear();
    log_.Listen(*port_);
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
  testsupport::TEventRecorder log_;  // everything the port raised
};

}  // namespace cptest
