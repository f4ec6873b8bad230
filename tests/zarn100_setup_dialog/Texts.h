#pragma once
// A Zarn100 configuration text written out by hand, in the driver's key order.
#include <string>

#include "SetupDialogHelpers.h"

namespace dlgtest {

inline std::string Zarn100Text() {
  TKeys keys = {{"ControllerType", "6"}, {"HWID", "3"},          {"HWVersion", "Z100"},
                {"SWVersion", "12"},     {"SerialNumber", "0000123456"}, {"CardCount", "3"},
                {"ControllerMode", "1"}, {"R1Mode", "1"},        {"R2Mode", "2"},
                {"DurresModeR1", "0"},   {"DurresModeR2", "1"},  {"DurresPassR1", "12"},
                {"DurresPassR2", "34"},  {"APB", "0"}};
  // IO table: row r, output k holds r * k mod 100; row 7 (RF1 OK) carries "open" on the buzzer.
  for (int r = 1; r <= 15; ++r)
    for (int k = 1; k <= 5; ++k)
      keys.push_back({"IOTable" + std::to_string(r) + "." + std::to_string(k),
                      r == 7 && k == 5 ? "99" : std::to_string((r * k) % 100)});
  keys.push_back({"Generated in", "14.12.2026 10:00:00"});
  return TextOf(keys);
}

}  // namespace dlgtest
