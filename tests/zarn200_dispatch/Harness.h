#pragma once
// Helpers of the Zarn200 dispatch tests: a driver with one command in flight
// (no port) whose record holds what one reply raised, and the line rig of the
// shared test support.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventRecorder.h"
#include "HexText.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Rig.h"
#include "Zarn200Sim.h"

namespace zarn200dispatch {

using namespace std::chrono_literals;
using comm::TZarn200;
using testsupport::Bytes;
using testsupport::Hex;
using zarn200test::TZarn200LineRig;

// A driver without a port set up as a model by numbers; taking a command
// into flight forgets what was recorded before, so the record holds what the
// reply raised.
class TDispatchDriver : public zarn200test::TDetachedZarn200 {
 public:
  explicit TDispatchDriver(int firmware = 720, comm::TControllerType type = comm::ztZarn110, uint32_t id = 1)
      : TDetachedZarn200(firmware, type, id) {
    ForgetLogOnFlight = true;
  }
};

}  // namespace zarn200dispatch
