// The RFL200C configuration apply on arbitrary texts. Invariants: no sanitizer
// report, no exception, at most one 320 per apply, and each group either
// raised that 320 or queued well-formed frames within the device's ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "../tests/support/Rfl200cSimCore.h"
#include "BasePort.h"
#include "Platform.h"
#include "RFL200C.h"
#include "StringList.h"

namespace {

class NullTimer : public comm::ITimer {
 public:
  void Start(uint32_t) override { active_ = true; }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }

 private:
  bool active_ = false;
};

class FuzzPlatform : public comm::IPlatform {
 public:
  uint32_t Tick = 1000000;
  uint32_t TickCount() override { return Tick; }
  comm::TDateTime NowLocal() override { return comm::TDateTime(2025, 3, 3, 8, 0, 0); }
  std::unique_ptr<comm::ITimer> CreateTimer(std::function<void()>) override { return std::make_unique<NullTimer>(); }
  void Post(std::function<void()>) override {}
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override { return {}; }
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override { return nullptr; }
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override { return nullptr; }
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override { return nullptr; }
  bool IsOnline() override { return false; }
};

FuzzPlatform& Plat() {
  static FuzzPlatform p;
  static bool installed = (comm::SetPlatform(&p), true);
  (void)installed;
  return p;
}

// Holds the controllers of one line; never connects.
class HoldingPort : public comm::TBasePort {
 public:
  HoldingPort() : TBasePort("fuzz", -1) {}
  void Connect() override {}
  void Disconnect() override {}
  comm::TPortState IsConnected() override { return comm::prsDisconnect; }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Reply(uint8_t addr, uint8_t code, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6) {
  std::string r;
  for (uint8_t b : {uint8_t{0x01}, addr, code, b3, b4, b5, b6, uint8_t{0x0D}}) r += static_cast<char>(b);
  r += static_cast<char>(rflsim::XorOf(r));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Plat();
  const std::string text(reinterpret_cast<const char*>(data), size);
  int errors320 = 0;
  {
    HoldingPort port;
    auto* d = static_cast<comm::TRFL200C*>(port.AddController(std::make_unique<comm::TRFL200C>(1, 1)));
    port.AddController(std::make_unique<comm::TRFL200C>(2, 2));
    port.OnControllerError = [&](comm::TBaseController*, comm::TControllerErrors k, uint32_t code) {
      if (k == comm::ceCtrlError && code == 320) ++errors320;
    };
    d->SetActive(true);
    comm::TCmd* c = nullptr;
    Check(d->GenerateCommand(c));
    c->Result = Reply(1, 0x44, 0, 0, 5, 0x0E);
    d->ProccessResponse();
    d->SetConfiguration(text);
    Check(d->GenerateCommand(c));
    c->Result = Reply(1, 0x56, 0, 0, 0x0E, 0xA4);
    d->ProccessResponse();

    Check(errors320 <= 1);
    std::map<uint8_t, int> perCode;
    for (size_t i = 0; i < d->CommandList.Count(); ++i) {
      const auto r = rflsim::ParseExact(d->CommandList.At(i)->Cmd);
      Check(r.has_value());
      Check(r->Address == 1);
      ++perCode[r->Code];
      switch (r->Code) {
        case 0x58: Check(r->D3 == 1 || r->D3 == 2); break;                  // toggle
        case 0x57: Check(r->D2 <= 1); break;                                // relay time and type
        case 0x53: break;                                                   // LED colour, any byte
        case 0x39: Check(r->D3 <= 254 && r->D3 != 1 && r->D3 != 2); break;  // address
        default: Check(false);
      }
    }
    for (const auto& [code, n] : perCode) Check(n == 1);
    // A group that is always sent and is missing was refused.
    comm::TStringList t;
    t.SetText(text);
    if (!t.Values("ToggleMode").empty() && !perCode.count(0x58)) Check(errors320 == 1);
    if (!t.Values("LedMode").empty() && !perCode.count(0x53)) Check(errors320 == 1);
  }
  return 0;
}
