// The Zarn100 / iTDC configuration apply on arbitrary texts.
//
// Input: byte 0 flags (bit 0 iTDC, bit 1 start from the generated text with
// the rest as Name=Value lines laid over it), then the text.
//
// Invariant: for every group either the apply raised its one 320 and sent
// nothing for it, or the group's frames are well formed: every queued frame
// parses in the simulator as a request for the controller's address, at most
// one 320 is raised, and an address change, if any, is the last frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/support/EventRecorder.h"
#include "../tests/support/IdteckPeer.h"
#include "../tests/support/IdteckSimCore.h"
#include "ConfigOverlay.h"
#include "IDTECK.h"
#include "FuzzPlatform.h"
#include "Zarn100.h"
#include "iTDC.h"

namespace {

using fuzz::Check;

using C = comm::TIdteckController;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::Plat();
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto v = (flags & 1) ? idtecksim::Variant::iTDC : idtecksim::Variant::Zarn100;
  try {
    std::unique_ptr<C> d;
    if (v == idtecksim::Variant::iTDC)
      d = std::make_unique<comm::TiTDC>(3, 1);
    else
      d = std::make_unique<comm::TZarn100>(3, 1);
    testsupport::TEventRecorder log;
    log.Listen(*d);
    comm::TIdteckPeer::fRMode(*d)[0] = 1;
    comm::TIdteckPeer::fRMode(*d)[1] = 2;
    comm::TIdteckPeer::FDurresMode(*d)[1] = 12;
    // A few IO-table values as if read from the device.
    for (int r = 1; r <= 3; ++r) d->Cfg.Add("IOTable" + std::to_string(r) + ".1=0");
    const std::string applied = (flags & 2) ? fuzz::OverlayConfiguration(d->GenConfiguration(), text) : text;
    d->SetConfiguration(applied);
    d->ProccessNewConfiguration();
    for (const auto& e : log.Errors) {
      Check(e.Kind == comm::ceCtrlError || e.Kind == comm::ceCustomError);
      // Every value the apply passes on was range-checked: no request is refused.
      Check(e.Code == 320);
    }
    Check(log.Errors.size() <= 1);
    const size_t n = d->CommandList.Count();
    for (size_t i = 0; i < n; ++i) {
      const comm::TCmd* c = d->CommandList.At(i);
      const auto r = idtecksim::ParseExact(v, c->Cmd);
      Check(r.has_value());
      Check(r->Address == 3);
      Check(idtecksim::RequestProblem(v, *r).empty());
      if (c->CmdType == C::cmChangeID) Check(i + 1 == n);
    }
    Check(d->ID == 3);
  } catch (...) {
    std::abort();
  }
  return 0;
}
