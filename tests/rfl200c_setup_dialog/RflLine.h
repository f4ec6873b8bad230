#pragma once
// An RFL200C driver on the virtual-time serial line with the simulator behind
// it: the text the driver gives after its start-up, and what an applied text
// sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "RFL200C.h"
#include "Rfl200cSim.h"
#include "Serial.h"

namespace dlgtest {

using comm::TRFL200C;

inline uint8_t Code(int32_t cmd) { return comm::RFL200CCommandCodes[static_cast<size_t>(cmd)]; }

struct RflLine {
  fake::InstalledFakePlatform fake;
  fake::SimLine& line;
  comm::TSerial port;
  Rfl200cSim sim;
  TRFL200C* c = nullptr;
  testsupport::TEventRecorder log;  // everything the port raised

  explicit RflLine(uint8_t address) : line(fake.AddSerialPort("ttyS0")), port("ttyS0", -1), sim(address) {
    line.Attach(sim);
    log.Listen(port);
    c = static_cast<TRFL200C*>(port.AddController(std::make_unique<TRFL200C>(address, 30)));
  }
  ~RflLine() {
    port.SetActive(false);
    line.Detach(sim);
    fake.RunPending();
  }

  std::string Start() {
    port.SetActive(true);
    EXPECT_TRUE(fake.AdvanceUntil([&] { return c->ConfigReady(); }, std::chrono::seconds(30)));
    fake.Advance(std::chrono::seconds(2));
    return c->GenConfiguration();
  }

  // The frames the host wrote from `from` on, polls left out.
  std::vector<std::string> Sent(size_t from) const {
    std::vector<std::string> out;
    const auto& w = line.Written();
    for (size_t i = from; i < w.size(); ++i)
      if (w[i].Bytes.size() > 2 && static_cast<uint8_t>(w[i].Bytes[2]) != Code(TRFL200C::cmPool))
        out.push_back(w[i].Bytes);
    return out;
  }
  static std::vector<uint8_t> Codes(const std::vector<std::string>& frames) {
    std::vector<uint8_t> out;
    for (const auto& f : frames) out.push_back(static_cast<uint8_t>(f[2]));
    return out;
  }

  // Hands a text to the driver, lets it apply at its next reply and send what
  // it queued; the frames sent meanwhile.
  std::vector<std::string> Apply(const std::string& text) {
    const size_t from = line.Written().size();
    c->SetConfiguration(text);
    fake.Advance(std::chrono::seconds(5));
    return Sent(from);
  }
};

}  // namespace dlgtest
