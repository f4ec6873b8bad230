#pragma once
// A Zarn100 driver on the virtual-time serial line with the IDTECK simulator
// behind it: the text the driver gives after its start-up, and what an
// applied text sends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "IdteckSim.h"
#include "TestTransport.h"
#include "Zarn100.h"

namespace dlgtest {

using namespace std::chrono_literals;

struct ZarnLine {
  fake::InstalledFakePlatform fake;
  fake::SimLine& line;
  testsupport::TestTransport port;
  IdteckSim sim;
  comm::TIdteckController* c = nullptr;
  testsupport::TEventRecorder log;  // everything the port raised

  explicit ZarnLine(unsigned address)
      : line(fake.AddSerialPort("ttyS0")), port("ttyS0"), sim(idtecksim::Variant::Zarn100, address) {
    line.Attach(sim);
    log.Listen(port);
    c = static_cast<comm::TIdteckController*>(
        port.AddController(std::make_unique<comm::TZarn100>(address, 10)));
  }
  ~ZarnLine() {
    port.SetActive(false);
    line.Detach(sim);
    fake.RunPending();
  }

  // Starts the port; the driver's text once the controller is ready.
  std::string Start() {
    port.SetActive(true);
    EXPECT_TRUE(fake.AdvanceUntil([&] { return c->ConfigReady(); }, 60s));
    fake.Advance(2s);
    return c->GenConfiguration();
  }

  // Command codes the host wrote from frame `from` on, polls (V) and event
  // confirmations (]) left out.
  std::vector<uint8_t> Sent(size_t from) const {
    std::vector<uint8_t> out;
    const auto& w = line.Written();
    for (size_t i = from; i < w.size(); ++i) {
      if (w[i].Bytes.size() <= 3) continue;
      const auto code = static_cast<uint8_t>(w[i].Bytes[3]);  // SOH, two address digits, code
      if (code != 'V' && code != ']') out.push_back(code);
    }
    return out;
  }

  // Hands a text to the driver, lets it apply at its next reply and send
  // what it queued; the codes sent meanwhile.
  std::vector<uint8_t> Apply(const std::string& text) {
    const size_t from = line.Written().size();
    c->SetConfiguration(text);
    fake.Advance(5s);
    return Sent(from);
  }
};

}  // namespace dlgtest
