// Reply completion of the serial and TCP ports: random commands (expected
// count, start and end byte, time-out) answered by random chunks, with time
// passing in between, through TSerial and TSTCP on a stand-in platform.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseController.h"
#include "LinePlatform.h"
#include "Platform.h"
#include "STCP.h"
#include "Serial.h"

namespace {

using fuzz::MiniPlatform;

// Sends what it is given and checks each reply handed back to it.
class FuzzDriver : public comm::TBaseController {
 public:
  using TBaseController::AddCmd;
  FuzzDriver() : TBaseController(1, 1) { MaxTriesCmd = 1; }

  struct Plan {
    int32_t expected;
    std::string start, end;
    uint32_t timeout;
  };
  void Queue(const Plan& s) {
    if (!Active()) {
      startup.push_back(s);
      return;
    }
    Add(s);
  }
  void GetStartupConfiguration() override {
    for (const Plan& s : startup) Add(s);
    startup.clear();
  }
  void cmdPool() override { TBaseController::cmdPool(); }

  bool ProccessResponse() override {
    TBaseController::ProccessResponse();
    if (!Cmd) return false;
    const comm::TCmd& c = *Cmd;
    if (!c.Timeout && c.ExpectedCount != -1 && c.ExpectedStartChar.empty()) {
      // A reply handed on before its time-out is complete.
      if (c.ExpectedCount > 0 && c.Result.size() != static_cast<size_t>(c.ExpectedCount)) std::abort();
      if (c.ExpectedCount == 0 && (c.Result.empty() || c.ExpectedEndChar.empty() ||
                                   c.Result.back() != c.ExpectedEndChar.front()))
        std::abort();
    }
    if (c.ExpectedCount == -1 && !c.Result.empty()) std::abort();
    if (c.Timeout && c.Result.empty()) {
      RetryCommand();
      return false;
    }
    Cmd->CmdResult = comm::cmdrOK;
    Cmd->State = comm::csFinish;
    AddCmdToHistory();
    return false;
  }

 private:
  void Add(const Plan& s) {
    comm::TCmd* c = AddCmd(std::string("Q"), s.expected, 1, "", -1);
    c->ExpectedStartChar = s.start;
    c->ExpectedEndChar = s.end;
    c->TimeOutTime = s.timeout;
  }
  std::vector<Plan> startup;
};

FuzzDriver::Plan RandomPlan(FuzzedDataProvider& fdp) {
  FuzzDriver::Plan s;
  s.expected = fdp.ConsumeIntegralInRange<int32_t>(-1, 24);
  if (fdp.ConsumeBool()) s.start = std::string(1, static_cast<char>(fdp.ConsumeIntegral<uint8_t>()));
  if (fdp.ConsumeBool()) s.end = std::string(1, static_cast<char>(fdp.ConsumeIntegral<uint8_t>()));
  s.timeout = fdp.ConsumeIntegralInRange<uint32_t>(0, 6000);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  MiniPlatform platform;
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  comm::TExceptionHook hook = comm::SetExceptionHook([](const std::string&, const std::string&) {});
  {
    const bool tcp = fdp.ConsumeBool();
    std::unique_ptr<comm::TBasePort> port;
    if (tcp)
      port = std::make_unique<comm::TSTCP>("127.0.0.1:5000", -1);
    else
      port = std::make_unique<comm::TSerial>("ttyFZ", -1);
    auto driver = std::make_unique<FuzzDriver>();
    FuzzDriver* d = driver.get();
    d->Queue(RandomPlan(fdp));
    port->AddController(std::move(driver));
    port->SetActive(true);
    if (tcp && platform.tcp) platform.tcp->CompleteConnect();
    for (int step = 0; step < 200 && fdp.remaining_bytes() > 0; ++step) {
      switch (fdp.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: {
          const std::string chunk = fdp.ConsumeRandomLengthString(40);
          if (tcp) {
            if (platform.tcp) platform.tcp->Feed(chunk);
          } else if (platform.serial) {
            platform.serial->Feed(chunk);
          }
          break;
        }
        case 2:
          platform.Advance(fdp.ConsumeIntegralInRange<uint32_t>(1, 6000));
          break;
        case 3:
          d->Queue(RandomPlan(fdp));
          break;
        case 4:
          if (tcp && platform.tcp) {
            if (fdp.ConsumeBool())
              platform.tcp->RemoteClose();
            else
              platform.tcp->CompleteConnect();
          }
          break;
        case 5:
          platform.RunPosted();
          break;
      }
    }
    port->SetActive(false);
    platform.RunPosted();
    port.reset();
    platform.RunPosted();
  }
  comm::SetExceptionHook(hook);
  comm::SetPlatform(previous);
  return 0;
}
