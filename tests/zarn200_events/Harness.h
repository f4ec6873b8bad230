#pragma once
// Helpers of the Zarn200 poll, status and card tests: the driver without a
// port and the line rig of the shared test support; on the line the device
// carries its event and card store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventRecorder.h"
#include "HexText.h"
#include "Zarn200.h"
#include "Zarn200Rig.h"
#include "Zarn200Sim.h"
#include "Zarn200SimEvents.h"

namespace zarn200events {

using namespace std::chrono_literals;
using comm::TZarn200;
using testsupport::Bytes;
using testsupport::Hex;
using zarn200test::ProfileOf;
using zarn200test::TDetachedZarn200;

// One controller on a port of the simulated line, in front of a device with
// its configuration memory and its event and card store.
class TEventLineRig : public zarn200test::TZarn200LineRig {
 public:
  explicit TEventLineRig(const zsim::Profile& p, uint8_t deviceAddress = 1)
      : TZarn200LineRig(p, {.DeviceAddress = deviceAddress, .EventStore = true, .FirstDbid = 7}) {}
};

}  // namespace zarn200events
