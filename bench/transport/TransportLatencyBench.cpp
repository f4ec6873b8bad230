// How quickly a port sends its next frame once a reply is complete, on the
// real Qt event loop: a peer thread answers each frame at once and records
// when it wrote the last byte of a reply and when it read the first byte of
// the next frame. Reported as p50 and p99 of that gap over many exchanges.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BaseController.h"
#include "LoopbackBridge.h"
#include "Platform.h"
#include "PtyPair.h"
#include "QtPlatform.h"
#include "STCP.h"
#include "Serial.h"

namespace {

constexpr int kExchanges = 2000;

void EnsureApp() {
  static int argc = 1;
  static char name[] = "veltrana_bench_transport";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Polls without pause: every reply is followed at once by the next frame.
class PollingDriver : public comm::TBaseController {
 public:
  PollingDriver() : TBaseController(1, 1) {}
  void GetStartupConfiguration() override {}
  void cmdPool() override {
    TBaseController::cmdPool();
    comm::TCmd* c = AddCmd(std::string("POLL\n"), 0, 4, "", -1);
    c->ExpectedEndChar = "\n";
    c->TimeOutTime = 1000;
  }
  bool ProccessResponse() override {
    TBaseController::ProccessResponse();
    if (!Cmd) return false;
    if (Cmd->Timeout) ++timeouts;
    else ++answered;
    Cmd->CmdResult = comm::cmdrOK;
    Cmd->State = comm::csFinish;
    AddCmdToHistory();
    return true;
  }
  int answered = 0;
  int timeouts = 0;
};

template <class Gap>
void Report(benchmark::State& state, const std::vector<Gap>& gaps, int timeouts) {
  std::vector<double> us;
  for (const auto& g : gaps)
    us.push_back(std::chrono::duration<double, std::micro>(g.NextFrameRead - g.ReplyWritten).count());
  std::sort(us.begin(), us.end());
  if (us.empty()) {
    state.SkipWithError("no exchanges measured");
    return;
  }
  const auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * (us.size() - 1)))]; };
  state.counters["exchanges"] = static_cast<double>(us.size());
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
  state.counters["timeouts"] = timeouts;
  if (at(0.50) >= 1000.0) state.SkipWithError("p50 gap is 1 ms or more");
}

bool RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return done();
}

void BM_SerialPtyReplyToNextFrameGap(benchmark::State& state) {
  EnsureApp();
  platform_qt::QtPlatform platform;
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  for (auto _ : state) {
    ptyfix::PtyPair pty;
    if (!pty.Ok()) {
      state.SkipWithError("openpty failed");
      break;
    }
    ptyfix::PtyPeer peer(pty.MasterFd(), '\n', [](const std::string&) { return std::vector<std::string>{"OK\n"}; });
    comm::TSerial port(pty.SlavePath(), -1);
    auto d = std::make_unique<PollingDriver>();
    PollingDriver* driver = d.get();
    port.AddController(std::move(d));
    port.SetActive(true);
    RunUntil([&] { return driver->answered >= kExchanges + 1; }, 60000);
    port.SetActive(false);
    peer.Stop();
    Report(state, peer.Gaps(), driver->timeouts);
  }
  comm::SetPlatform(previous);
}
BENCHMARK(BM_SerialPtyReplyToNextFrameGap)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TcpLoopbackReplyToNextFrameGap(benchmark::State& state) {
  EnsureApp();
  platform_qt::QtPlatform platform;
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  for (auto _ : state) {
    loopback::LoopbackBridge bridge('\n', [](const std::string&) { return std::string("OK\n"); });
    if (!bridge.Ok()) {
      state.SkipWithError("cannot listen on 127.0.0.1");
      break;
    }
    comm::TSTCP port("127.0.0.1:" + std::to_string(bridge.Port()), -1);
    auto d = std::make_unique<PollingDriver>();
    PollingDriver* driver = d.get();
    port.AddController(std::move(d));
    port.SetActive(true);
    RunUntil([&] { return driver->answered >= kExchanges + 1; }, 60000);
    port.SetActive(false);
    bridge.Stop();
    Report(state, bridge.Gaps(), driver->timeouts);
  }
  comm::SetPlatform(previous);
}
BENCHMARK(BM_TcpLoopbackReplyToNextFrameGap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
