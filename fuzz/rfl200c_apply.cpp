// The RFL200C configuration apply on arbitrary texts. Invariants: no sanitizer
// report, no exception, at most one 320 per apply, and each group either
// raised that 320 or queued well-formed frames within the device's ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "../tests/support/EventRecorder.h"
#include "../tests/support/Rfl200cSimCore.h"
#include "ConfigApply.h"
#include "FuzzPlatform.h"
#include "HoldingPort.h"
#include "RFL200C.h"
#include "StringList.h"

namespace {

using fuzz::Check;

std::string Reply(uint8_t addr, uint8_t code, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6) {
  std::string r;
  for (uint8_t b : {uint8_t{0x01}, addr, code, b3, b4, b5, b6, uint8_t{0x0D}}) r += static_cast<char>(b);
  r += static_cast<char>(rflsim::XorOf(r));
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Plat();
  const std::string text(reinterpret_cast<const char*>(data), size);
  testsupport::TEventRecorder log;
  size_t errors320 = 0;
  {
    fuzz::HoldingPort port;
    auto* d = static_cast<comm::TRFL200C*>(port.AddController(std::make_unique<comm::TRFL200C>(1, 1)));
    port.AddController(std::make_unique<comm::TRFL200C>(2, 2));
    log.Listen(port);
    d->SetActive(true);
    comm::TCmd* c = nullptr;
    Check(d->GenerateCommand(c));
    c->Result = Reply(1, 0x44, 0, 0, 5, 0x0E);
    d->ProccessResponse();
    d->SetConfiguration(text);
    Check(d->GenerateCommand(c));
    c->Result = Reply(1, 0x56, 0, 0, 0x0E, 0xA4);
    d->ProccessResponse();

    errors320 = log.ErrorsWith(comm::ceCtrlError, 320);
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
    // The driver knows neither toggle mode nor colour yet: a value the text
    // carries for one (other than -1, "unknown") is sent or refused.
    comm::TStringList t;
    t.SetText(text);
    auto carries = [&](const char* key) {
      const std::string v = t.Values(key);
      return !v.empty() && comm::ParseConfigNumber(v, comm::kRfl200cNumbers) != comm::TRFL200C::kUnknownValue;
    };
    if (carries("ToggleMode") && !perCode.count(0x58)) Check(errors320 == 1);
    if (carries("LedMode") && !perCode.count(0x53)) Check(errors320 == 1);
  }
  return 0;
}
