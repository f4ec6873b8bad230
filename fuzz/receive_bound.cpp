// The receive path of the serial and TCP ports under replies that never end:
// bytes in any split, over a small reply bound or the real one, with time
// passing in between. The reply buffer never holds more than the bound, a
// reply handed on never exceeds it, the links keep nothing unread, and the
// port keeps sending.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>

#include "BaseController.h"
#include "FuzzCheck.h"
#include "LinePlatform.h"
#include "STCP.h"
#include "Serial.h"

namespace {

class BoundDriver : public comm::TBaseController {
 public:
  using TBaseController::AddCmd;
  BoundDriver() : TBaseController(1, 1) { MaxTriesCmd = 2; }

  int32_t Expected = 0;
  std::string End;
  size_t LongestResult = 0;
  size_t Answers = 0;

  void cmdPool() override {
    comm::TCmd* c = AddCmd(std::string("P"), Expected, 4, "", -1);
    c->ExpectedEndChar = End;
  }
  bool ProccessResponse() override {
    TBaseController::ProccessResponse();
    if (!Cmd) return false;
    LongestResult = std::max(LongestResult, Cmd->Result.size());
    ++Answers;
    if (Cmd->Timeout) {
      RetryCommand();
      if (Cmd && Cmd->State == comm::csFinish) AddCmdToHistory();
      return false;
    }
    Cmd->CmdResult = comm::cmdrOK;
    Cmd->State = comm::csFinish;
    AddCmdToHistory();
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  fuzz::MiniPlatform platform;
  comm::IPlatform* previous = comm::SetPlatform(&platform);
  comm::TExceptionHook hook = comm::SetExceptionHook([](const std::string&, const std::string&) {});
  {
    const bool tcp = fdp.ConsumeBool();
    std::unique_ptr<comm::TBasePort> port;
    if (tcp)
      port = std::make_unique<comm::TSTCP>("127.0.0.1:5000", -1);
    else
      port = std::make_unique<comm::TSerial>("ttyFZ", -1);
    if (fdp.ConsumeBool()) port->MaxReplyBytes = fdp.ConsumeIntegralInRange<size_t>(1, 64);
    const size_t bound = port->MaxReplyBytes;
    auto driver = std::make_unique<BoundDriver>();
    BoundDriver* d = driver.get();
    d->Expected = fdp.ConsumeIntegralInRange<int32_t>(0, 80);
    if (fdp.ConsumeBool()) d->End = std::string(1, static_cast<char>(fdp.ConsumeIntegral<uint8_t>()));
    port->AddController(std::move(driver));
    port->SetActive(true);
    if (tcp && platform.tcp) platform.tcp->CompleteConnect();
    for (int step = 0; step < 400 && fdp.remaining_bytes() > 0; ++step) {
      switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
        case 1: {
          // A chunk of bytes, sometimes a long run of one byte.
          std::string chunk = fdp.ConsumeRandomLengthString(96);
          if (fdp.ConsumeBool())
            chunk += std::string(fdp.ConsumeIntegralInRange<size_t>(0, 9000), static_cast<char>(fdp.ConsumeIntegral<uint8_t>()));
          if (tcp) {
            if (platform.tcp) platform.tcp->Feed(chunk);
            fuzz::Check(platform.tcp == nullptr || platform.tcp->BytesAvailable() == 0);
          } else if (platform.serial) {
            platform.serial->Feed(chunk);
            fuzz::Check(platform.serial->BytesAvailable() == 0);
          }
          break;
        }
        case 2:
          platform.Advance(fdp.ConsumeIntegralInRange<uint32_t>(1, 600));
          break;
        case 3:
          platform.RunPosted();
          break;
      }
      fuzz::Check(port->RXBuff.size() <= bound);
      fuzz::Check(d->LongestResult <= bound);
    }
    // Quiet from here on: the port gets back to sending.
    const size_t before = d->Answers;
    if (port->Active() && d->Active()) {
      platform.Advance(6000);
      fuzz::Check(d->Answers > before || !d->Active() || !port->Active());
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
