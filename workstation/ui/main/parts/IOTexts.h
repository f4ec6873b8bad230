// What the I/O panel of the main window shows for a controller, and what a
// click on an output button sends. No Qt: the panel only draws these texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BaseTypes.h"

namespace comm {
class TBaseController;
}

namespace mainparts {

// The picture of a button: none for a measured value, otherwise by the low
// bit of the state (clear: lit, set: dark); a state that is not known
// (Unknown, or one without a name) has a grey lamp of its own.
enum TIOImage : uint8_t { ioiNone, ioiStateClear, ioiStateSet, ioiStateUnknown };

struct TIOButtonText {
  std::string Caption;  // UTF-8
  std::string Hint;
  TIOImage Image = ioiNone;
  // Output buttons: whether a click can switch the output (else the hint says why not).
  bool Enabled = true;
  bool operator==(const TIOButtonText&) const = default;
};

// The lamp of a state (its low 7 bits).
TIOImage StateImage(int32_t state);

// "%2.2f" with "." as the decimal point whatever the locale, then the unit
// (" V", " °C", " ppm").
std::string FormatMeasured(double value, const char* unit);

// One input: `value` is its first value, `input0Value` the first value of
// input 0 (every system-voltage input shows input 0's value). Functions
// without a name show "?"; states without a name (the low 7 bits above 10,
// such as the -1 of a controller whose configuration is not read) show
// "<caption>: ?".
TIOButtonText InputText(int function, int32_t value, int32_t input0Value);
// One output with its state.
TIOButtonText OutputText(int function, int32_t state);

// Why a click on an output of this function in this state (its low 7 bits)
// would do nothing on a controller of this type: the state has no toggle, or
// the controller's driver does not switch such an output (the Zarn100 and
// the iTDC switch none). Empty when the click switches the output.
std::string OutputNotSwitchable(int controllerType, int function, int32_t state);

// The buttons of a controller: one per input; one per output from output 1
// (output 0 gets none), so button n stands for output n + 1. An output that
// cannot be switched is disabled, its hint saying why. The RFL200C measures
// no voltage: its system-voltage input shows no value.
std::vector<TIOButtonText> InputTexts(comm::TBaseController& controller);
std::vector<TIOButtonText> OutputTexts(comm::TBaseController& controller);

// The output toggle for a present state (its low 7 bits): Low <-> High for
// 5 s, Normal <-> Alarm, Disarm <-> Arm; nothing for any other state.
struct TIOToggle {
  int32_t TimeMS = 0;
  comm::TIOStates NewState = comm::ieNone;
  bool operator==(const TIOToggle&) const = default;
};
std::optional<TIOToggle> OutputToggle(int32_t presentState);

// A click on output button `buttonIndex` (output buttonIndex + 1): sends the
// toggle through SetHWOutputControl when the controller exists, is
// ConfigReady, has that output and the output can be switched. Returns
// whether a command was sent.
bool SendOutputToggle(comm::TBaseController* controller, int buttonIndex);

}  // namespace mainparts
