#pragma once
// Helpers of the configuration text, vending, MF and firmware transfer tests:
// the line rig of the shared test support with a device that handles
// configuration writes (loader included).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigTextHelpers.h"
#include "EventRecorder.h"
#include "HexText.h"
#include "StringList.h"
#include "Zarn200.h"
#include "Zarn200Rig.h"
#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"
#include "Zarn200SimSetup.h"

namespace zarn200setup {

using namespace std::chrono_literals;
using comm::TZarn200;
using dlgtest::Pairs;
using dlgtest::With;
using testsupport::Bytes;
using testsupport::Hex;
using zarn200test::ProfileOf;

// Zarn200 controllers on a serial port of the simulated line, in front of a
// device (loader included) with its configuration memory and its handling of
// configuration writes.
class TSetupLineRig : public zarn200test::TZarn200LineRig {
 public:
  explicit TSetupLineRig(const zsim::Profile& p, uint8_t deviceAddress = 1)
      : TZarn200LineRig(p, {.DeviceAddress = deviceAddress, .ConfigWrites = true}) {}
};

// Keys GenConfiguration writes that no apply changes.
inline bool ReadOnlyKey(const std::string& k) {
  for (const char* r : {"Generated in", "ControllerType", "HWVersion", "SWVersion", "SerialNumber", "TSCount",
                        "ControllerEventsCount", "HWOutputCount", "HWInputCount", "CardCount", "RelaysBoards",
                        "SysVolt"})
    if (k == r) return true;
  return false;
}

}  // namespace zarn200setup
