// CPU time of one event through the Zarn200 driver: the poll goes into
// flight, its reply (one stored event) passes the reply check and the poll
// decoder, the event reaches a counting handler, the confirmation is queued,
// and the queue is cleared for the next round. The CPU column is
// microseconds per event.
//
// The benchmark binary links only the communication layer: the platform is a
// fixed clock here and the records are written byte by byte from the wire
// format.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../fuzz/support/FuzzPlatform.h"
#include "../tests/support/Zarn200SimCore.h"
#include "Zarn200.h"
#include "../tests/support/Zarn200Peer.h"

namespace {

using PlatformScope = fuzz::ScopedPlatform<>;

std::string Bcd(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(zsim::ToBcd(v)));
  return s;
}

// 2024-02-29 13:45:30 as the record's seven BCD bytes.
const std::string kTime = Bcd({30, 45, 13, 4, 29, 2, 24});

struct Model {
  int Type, HWVersion, Firmware, Readers, Relays;
  comm::TControllerMode Mode;
};

// The driver set up as the model, with an event counter on both callbacks.
std::unique_ptr<comm::TZarn200> Driver(const Model& m, int64_t& events) {
  auto z = std::make_unique<comm::TZarn200>(1, 1);
  z->HWVersion = m.HWVersion;
  z->HWFirmwareVersion = m.Firmware;
  z->SetControllerType(static_cast<comm::TControllerType>(m.Type));
  z->SetReadersCount(static_cast<uint8_t>(m.Readers));
  comm::TZarn200Peer::fRelayCount(*z) = static_cast<uint8_t>(m.Relays);
  z->SetControllerMode(m.Mode);
  comm::TZarn200Peer::SetIOTypes(*z);
  z->SetActive(true);
  z->ClearCmdList();
  z->SetConfigReady(true);
  z->OnUserEvent = [&events](comm::TBaseController*, uint32_t, uint32_t, const std::string&, const std::string&,
                             const comm::TDateTime&, comm::TEvents) {
    ++events;
    return true;
  };
  z->OnInputEvent = [&events](comm::TBaseController*, int32_t, int32_t, const comm::TDateTime&, comm::TEvents,
                              int32_t) {
    ++events;
    return true;
  };
  return z;
}

void RunEvents(benchmark::State& state, comm::TZarn200& z, const std::string& record, int64_t& events) {
  const std::string reply = zsim::BuildReply(1, 0xFA, record, 0xE0);
  for (auto _ : state) {
    z.cmdPool();
    comm::TCmd* cmd = nullptr;
    if (!z.GenerateCommand(cmd) || !cmd) {
      state.SkipWithError("no poll in flight");
      break;
    }
    z.Cmd->Result = reply;
    benchmark::DoNotOptimize(z.ProccessResponse());
    if (z.CommandList.Count() != 1) {
      state.SkipWithError("the event was not confirmed");
      break;
    }
    z.ClearCmdList();
  }
  if (events != static_cast<int64_t>(state.iterations())) state.SkipWithError("not one event per reply");
  state.SetItemsProcessed(events);
}

// Zarn110, firmware 733: a card read on reader 1 (38 bytes, fields moved).
void BM_Zarn200EventCardRead733(benchmark::State& state) {
  PlatformScope scope;
  int64_t events = 0;
  auto z = Driver({13, 6, 733, 2, 0, comm::cm2Door}, events);
  std::string d(38, '\0');
  d[10] = 3;  // raw code 3: reader 1 granted
  d.replace(11, 7, kTime);
  d.replace(18, 10, zsim::Bytes({0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
  d[28] = 1;
  d[29] = 0x12;
  d[30] = 0x34;
  RunEvents(state, *z, d, events);
}
BENCHMARK(BM_Zarn200EventCardRead733)->Unit(benchmark::kMicrosecond);

// Relay panel, firmware 710, one-door mode: relay 3 switched from the PC.
void BM_Zarn200EventRelayOutput(benchmark::State& state) {
  PlatformScope scope;
  int64_t events = 0;
  auto z = Driver({21, 30, 710, 2, 16, comm::cm1Door}, events);
  std::string d(38, '\0');
  d[8] = 31;
  d.replace(9, 7, kTime);
  d.replace(26, 12, zsim::Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
  RunEvents(state, *z, d, events);
}
BENCHMARK(BM_Zarn200EventRelayOutput)->Unit(benchmark::kMicrosecond);

// Temperature module, firmware 720: a high reading of a registered sensor.
void BM_Zarn200EventAnalog(benchmark::State& state) {
  PlatformScope scope;
  int64_t events = 0;
  auto z = Driver({23, 15, 720, 0, 0, comm::cmNoDoor}, events);
  comm::TZarn200Peer::FTemperatureMax(*z) = 25;
  auto sensor = std::make_unique<comm::TRegisteredCard>();
  sensor->CardNumber = "0102030405060A";
  sensor->Index = 3;
  comm::TZarn200Peer::FRegisteredCards(*z)[sensor->CardNumber] = std::move(sensor);
  std::string d(40, '\0');
  d[8] = 51;  // raw code 51: analog high
  d.replace(9, 7, kTime);
  std::string id;
  for (int g : {1, 2, 3, 4, 5, 6, 10}) id += zsim::DigitBytes(static_cast<uint64_t>(g), 3);
  d.replace(16, 21, id);
  d.replace(37, 3, zsim::DigitBytes(30, 3));
  RunEvents(state, *z, d, events);
}
BENCHMARK(BM_Zarn200EventAnalog)->Unit(benchmark::kMicrosecond);

}  // namespace
