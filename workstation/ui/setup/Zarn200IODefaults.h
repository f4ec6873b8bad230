#pragma once
// The default IO tables of the Zarn200 door controllers, written when the
// user changes the mode and agrees to replace the table.
#include <cstdint>
#include <vector>

#include "SetupContext.h"

namespace setup {

// Outputs (from 1) of one event that get one value.
struct TIODefault {
  uint8_t Event;  // a TZarn200::TZarn200Events number
  std::vector<int> Outputs;
  int Value;
};

// The defaults of a type in controller mode `mode` (the "ControllerMode"
// value); empty where the type has none for that mode.
std::vector<TIODefault> DefaultIOTable(int type, bool hardware9, int mode);

// Clears the IO table of the text (every cell of rows 1 .. ControllerEventCount,
// each row passed through the event translation and back) and writes the
// defaults. A row that lands outside 1 .. ControllerEventCount names no
// controller row and is skipped; so is a default of an event the model does
// not have (its row translates back to another event).
void WriteDefaultIOTable(TSetupContext& ctx, bool hardware9, int mode);

}  // namespace setup
