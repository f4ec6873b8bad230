// Controllers of every family on the virtual-time serial line with their
// simulators: the clock each device is set to, and the counters and versions
// that code holding a base pointer reads (the main window's statistics).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "IdteckSim.h"
#include "RFL200C.h"
#include "Rfl200cSim.h"
#include "Serial.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"
#include "iTDC.h"

namespace {

using namespace std::chrono_literals;

struct Line {
  fake::InstalledFakePlatform fake;
  fake::SimLine& line;
  comm::TSerial port;
  std::vector<std::pair<comm::TControllerErrors, uint32_t>> errors;
  std::vector<std::unique_ptr<fake::SimDevice>> devices;
  // Helpers of the devices (their configuration memory), gone before them.
  std::vector<std::shared_ptr<void>> helpers;

  Line() : line(fake.AddSerialPort("ttyS0")), port("ttyS0", -1) {
    port.OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t c) {
      errors.push_back({k, c});
    };
  }
  ~Line() {
    port.SetActive(false);
    for (auto& d : devices) line.Detach(*d);
    fake.RunPending();
  }
  template <class T, class... A>
  T& Device(A&&... args) {
    auto d = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *d;
    line.Attach(ref);
    devices.push_back(std::move(d));
    return ref;
  }
  comm::TBaseController* Add(std::unique_ptr<comm::TBaseController> c) { return port.AddController(std::move(c)); }
  bool Until(const std::function<bool()>& pred, fake::Micros limit = 120s) { return fake.AdvanceUntil(pred, limit); }
};

// One device with a clock: how far its clock is from the PC's time, in ms
// (empty until the host has set it), and how to lose one of its replies.
struct ClockedDevice {
  std::function<std::optional<int64_t>()> Offset;
  std::function<void()> LoseOneReadReply;
};

ClockedDevice AddIdteck(Line& l, idtecksim::Variant v, unsigned address) {
  IdteckSim& sim = l.Device<IdteckSim>(v, address);
  const size_t codeAt = static_cast<size_t>(idtecksim::AddressDigits(v)) + 1;
  if (v == idtecksim::Variant::Zarn100)
    l.Add(std::make_unique<comm::TZarn100>(address, address));
  else
    l.Add(std::make_unique<comm::TiTDC>(address, address));
  ClockedDevice d;
  d.Offset = [&sim, &l]() -> std::optional<int64_t> {
    if (sim.LastClockText.empty()) return std::nullopt;
    return sim.ClockNow().MsBetween(l.fake.NowLocal());
  };
  d.LoseOneReadReply = [&sim, codeAt] {
    // The reply to the card-count read after the clock write.
    auto lost = std::make_shared<bool>(false);
    sim.Mangle = [lost, codeAt](std::string& r) {
      if (*lost || r.size() <= codeAt || r[codeAt] != 'D') return true;
      *lost = true;
      return false;
    };
  };
  return d;
}

ClockedDevice AddZarn200(Line& l, uint8_t address, std::vector<std::unique_ptr<zsim::SimConfig>>& configs) {
  auto& sim = l.Device<zsim::Zarn200Sim>(address, *zsim::FindProfile("Zarn110-720"));
  configs.push_back(std::make_unique<zsim::SimConfig>(sim));
  zsim::SimConfig& cfg = *configs.back();
  l.Add(std::make_unique<comm::TZarn200>(address, address));
  ClockedDevice d;
  d.Offset = [&sim, &cfg]() -> std::optional<int64_t> {
    for (const auto& r : sim.Requests())
      if (r.Code == 0xD7) return cfg.Memory().ClockOffsetMs;
    return std::nullopt;
  };
  d.LoseOneReadReply = [&sim] { sim.AddFault(zsim::Fault::Silent().ForCode(0xF0).Times(1)); };
  return d;
}

// Four controllers start on one line; the port stays with each until its
// start-up reads are done, so the later ones send their clock write seconds
// after it was queued. Each device's clock must be within one second of the
// PC's time at the moment the frame arrived (written one second ahead, so
// from just below 0 up to +1000 ms).
TEST(FamiliesOnOneLine, EveryClockIsSetToThePcTimeOfSending) {
  enum class Mix { Idteck, Zarn200 };
  for (Mix mix : {Mix::Idteck, Mix::Zarn200})
    for (bool lossy : {false, true}) {
      SCOPED_TRACE(std::string(mix == Mix::Idteck ? "Zarn100 and iTDC" : "Zarn200") +
                   (lossy ? ", one lost reply per controller" : ", clean line"));
      Line l;
      l.fake.SetNowLocal(comm::TDateTime(2025, 6, 2, 10, 0, 0));
      std::vector<std::unique_ptr<zsim::SimConfig>> configs;
      std::vector<ClockedDevice> devices;
      if (mix == Mix::Idteck) {
        devices.push_back(AddIdteck(l, idtecksim::Variant::Zarn100, 1));
        devices.push_back(AddIdteck(l, idtecksim::Variant::Zarn100, 2));
        devices.push_back(AddIdteck(l, idtecksim::Variant::iTDC, 3));
        devices.push_back(AddIdteck(l, idtecksim::Variant::iTDC, 4));
      } else {
        for (uint8_t a = 1; a <= 4; ++a) devices.push_back(AddZarn200(l, a, configs));
      }
      if (lossy)
        for (auto& d : devices) d.LoseOneReadReply();
      l.port.SetActive(true);
      ASSERT_TRUE(l.Until([&] {
        for (auto& d : devices)
          if (!d.Offset()) return false;
        return true;
      }));
      for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE("controller " + std::to_string(i + 1));
        const int64_t offset = *devices[i].Offset();
        EXPECT_GT(offset, -200) << "device clock behind the PC by " << -offset << " ms";
        EXPECT_LE(offset, 1000);
      }
      EXPECT_TRUE(l.errors.empty());
    }
}

// A clock write whose reply is lost is sent again with the time of the retry.
TEST(FamiliesOnOneLine, ARetriedClockWriteCarriesTheTimeOfTheRetry) {
  for (auto v : {idtecksim::Variant::Zarn100, idtecksim::Variant::iTDC}) {
    SCOPED_TRACE(v == idtecksim::Variant::Zarn100 ? "Zarn100" : "iTDC");
    Line l;
    IdteckSim& sim = l.Device<IdteckSim>(v, 1);
    sim.DropReplies(1);  // the clock write is heard and carried out, its reply lost
    if (v == idtecksim::Variant::Zarn100)
      l.Add(std::make_unique<comm::TZarn100>(1, 1));
    else
      l.Add(std::make_unique<comm::TiTDC>(1, 1));
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return sim.Heard.size() >= 2; }));
    ASSERT_EQ(sim.Heard[0].Code, 'M');
    ASSERT_EQ(sim.Heard[1].Code, 'M');
    // The retry went out 1.5 s later and says so.
    EXPECT_NE(sim.Heard[0].Data, sim.Heard[1].Data);
    const int64_t offset = sim.ClockNow().MsBetween(l.fake.NowLocal());
    EXPECT_GT(offset, -200);
    EXPECT_LE(offset, 1000);
  }
  {
    SCOPED_TRACE("Zarn200");
    Line l;
    auto& sim = l.Device<zsim::Zarn200Sim>(1, *zsim::FindProfile("Zarn110-720"));
    zsim::SimConfig cfg(sim);
    sim.AddFault(zsim::Fault::Silent().ForCode(0xD7).Times(1));
    l.Add(std::make_unique<comm::TZarn200>(1, 1));
    l.port.SetActive(true);
    std::vector<zsim::Request> sets;
    ASSERT_TRUE(l.Until([&] {
      sets.clear();
      for (const auto& r : sim.Requests())
        if (r.Code == 0xD7) sets.push_back(r);
      return sets.size() >= 2;
    }));
    const int64_t offset = cfg.Memory().ClockOffsetMs;
    EXPECT_GT(offset, -200);
    EXPECT_LE(offset, 1000);
  }
}

// Every family keeps its card count and versions in the base class's fields:
// the statistics text shows the cards the device holds, and a base pointer
// reads the same count and firmware as the driver.
TEST(FamiliesOnOneLine, CountersAndVersionsReadThroughTheBaseClass) {
  struct Row {
    const char* name;
    std::function<comm::TBaseController*(Line&)> make;
    uint32_t cards;
    int32_t firmware;
  };
  const std::vector<Row> rows = {
      {"RFL200C",
       [](Line& l) {
         auto& sim = l.Device<Rfl200cSim>(uint8_t{1});
         for (uint8_t i = 1; i <= 3; ++i) sim.AddCard(0, 0, i);
         return l.Add(std::make_unique<comm::TRFL200C>(1, 1));
       },
       3, -1},  // the device never reports its versions
      {"Zarn100",
       [](Line& l) {
         auto& sim = l.Device<IdteckSim>(idtecksim::Variant::Zarn100, 1u);
         sim.MemorySize = 500;
         for (int i = 1; i <= 4; ++i) sim.Cards["0000000" + std::to_string(i)] = {};
         return l.Add(std::make_unique<comm::TZarn100>(1, 1));
       },
       4, 12},
      {"iTDC",
       [](Line& l) {
         auto& sim = l.Device<IdteckSim>(idtecksim::Variant::iTDC, 1u);
         sim.Firmware = "31";
         sim.MemorySize = 1000;
         for (int i = 1; i <= 2; ++i) sim.Cards["0000000" + std::to_string(i)] = {};
         return l.Add(std::make_unique<comm::TiTDC>(1, 1));
       },
       2, 31},
      {"Zarn200",
       [](Line& l) {
         auto& sim = l.Device<zsim::Zarn200Sim>(uint8_t{1}, *zsim::FindProfile("Zarn110-720"));
         auto cfg = std::make_shared<zsim::SimConfig>(sim);
         cfg->Memory().CardCount = 5;
         l.helpers.push_back(cfg);
         return l.Add(std::make_unique<comm::TZarn200>(1, 1));
       },
       5, 720},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Line l;
    comm::TBaseController* base = row.make(l);
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return base->ConfigReady() && base->Stat().CmdCount > 2; }));
    l.fake.Advance(3s);
    EXPECT_EQ(base->CardCount, row.cards);
    EXPECT_EQ(base->HWFirmwareVersion, row.firmware);
    const std::string stats = base->Statistics();
    EXPECT_NE(stats.find(" Cards:" + std::to_string(row.cards) + " "), std::string::npos) << stats;
    EXPECT_TRUE(l.errors.empty());
  }
}

}  // namespace
