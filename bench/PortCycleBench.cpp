// CPU time of one complete poll exchange through the port base: the
// controller yields its poll, the port sends it, the simulated device
// answers on the virtual-time line, the port cuts the frame and hands it to
// the driver, which closes the command. Reported per exchange.
//
// The benchmark binary links only the communication layer, so the virtual-
// time platform, the test driver, transport and simulator are compiled in here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "FakePlatform.h"
#include "FakeTcp.h"
#include "SimLine.h"
#include "TestDeviceSim.h"
#include "TestDriver.h"
#include "TestTransport.h"

namespace {

void BM_PortPollExchange(benchmark::State& state) {
  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyBench");
  testsupport::TestDeviceSim sim;
  line.Attach(sim);
  {
    testsupport::TestTransport port("ttyBench");
    auto* d = static_cast<testsupport::TestDriver*>(
        port.AddController(std::make_unique<testsupport::TestDriver>(1, 1)));
    port.SetActive(true);
    fake.AdvanceUntil([d] { return d->ConfigReady() && d->Decoded > 3; }, std::chrono::seconds(5));
    int64_t n = 0;
    for (auto _ : state) {
      const int before = d->Decoded;
      fake.AdvanceUntil([d, before] { return d->Decoded > before; }, std::chrono::seconds(1));
      if ((++n & 0x3FF) == 0) {  // keep the records of the line and the device small
        line.ClearRecords();
        sim.Requests.clear();
      }
    }
    if (!d->Active() || d->Stat().CmdTimeouts != 0) state.SkipWithError("the exchange did not run cleanly");
    state.SetItemsProcessed(state.iterations());
    port.SetActive(false);
  }
  fake.RunPending();
  line.Detach(sim);
}
BENCHMARK(BM_PortPollExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
