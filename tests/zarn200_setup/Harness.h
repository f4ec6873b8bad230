#pragma once
// Helpers of the configuration text, vending, MF and firmware transfer tests:
// the line rig of the shared test support with a device that handles
// configuration writes (loader included).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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

// A text as name -> value (names as written).
inline std::map<std::string, std::string> Pairs(const std::string& text) {
  comm::TStringList l;
  l.SetText(text);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < l.Count(); ++i) out.emplace(l.Names(i), l.ValueFromIndex(i));
  return out;
}

// Sets name=value in a text; an empty value removes the line.
inline std::string With(const std::string& text, const std::map<std::string, std::string>& changes) {
  comm::TStringList l;
  l.SetText(text);
  for (const auto& [k, v] : changes) l.SetValue(k, v);
  return l.Text();
}

// Keys GenConfiguration writes that no apply changes.
inline bool ReadOnlyKey(const std::string& k) {
  for (const char* r : {"Generated in", "ControllerType", "HWVersion", "SWVersion", "SerialNumber", "TSCount",
                        "ControllerEventsCount", "HWOutputCount", "HWInputCount", "CardCount", "RelaysBoards",
                        "SysVolt"})
    if (k == r) return true;
  return false;
}

}  // namespace zarn200setup
