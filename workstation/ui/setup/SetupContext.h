#pragma once
// What every setup editor works on: the open setup dialog's configuration
// list and the values the dialog read from it when it opened. Editors keep
// no copy of the text; each change lands in the list at once and reaches the
// controller only when the setup dialog closes with OK.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "StringList.h"

namespace setup {

// A value read as a decimal integer; nothing when it is missing or not a number.
std::optional<int64_t> ParseNumber(std::string_view text);

struct TSetupContext {
  comm::TStringList& Cfg;
  std::string CfgPreff;            // key prefix, empty in this system
  int Type = -1;                   // "ControllerType"
  int Firmware = -1;               // "SWVersion" as a number; -1 when missing or not a number
  int TSCount = -1;                // "TSCount"
  int ControllerEventCount = -1;   // "ControllerEventsCount"

  explicit TSetupContext(comm::TStringList& cfg) : Cfg(cfg) {}
  // Fills the values above from the list.
  void ReadHeader();

  std::string Value(std::string_view key) const { return Cfg.Values(CfgPreff + std::string(key)); }
  void SetValue(std::string_view key, std::string_view value) { Cfg.SetValue(CfgPreff + std::string(key), value); }
  bool Has(std::string_view key) const { return Cfg.IndexOfName(CfgPreff + std::string(key)) >= 0; }
  // A key read as a number: a missing or non-numeric value (or one beyond
  // the int range) reads as -1, so a list shows no selection and a box that
  // tests for 1 stays clear.
  int ReadInt(std::string_view key) const;
};

}  // namespace setup
