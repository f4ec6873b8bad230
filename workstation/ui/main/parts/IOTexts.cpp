/*
 * Turns a controller's hardware inputs and outputs into the captions, hints, lamps and enabled
 * flags the I/O panel draws, and turns a click on an output button back into a command. InputTexts
 * and OutputTexts read counts, functions and states from the controller and pass each point
 * through InputText or OutputText; OutputTexts also asks OutputNotSwitchable for a reason to
 * disable the button. SendOutputToggle runs the same checks again against the controller's state
 * at click time before sending the toggle OutputToggle picks. Every state test looks only at the
 * low 7 bits of a state.
 */
#include "IOTexts.h"

#include <algorithm>
#include <charconv>

#include "BaseController.h"
#include "IDTECK.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

namespace mainparts {

namespace {

// Button indexes are bytes on the controller side.
constexpr int32_t kMaxPoints = 256;

// A function number the name table does not know gives the caption "?".
std::string FunctionCaption(int function) {
  const auto name = comm::IOFunctionName(function);
  return name ? std::string(*name) : std::string("?");
}

// Only the low 7 bits pick the state's name, so the hint is "<caption>: <state name>", or
// "<caption>: ?" when those bits have no name.
std::string StateHint(const std::string& caption, int32_t state) {
  const auto name = comm::IOStateName(state & 0x7F);
  return caption + ": " + (name ? std::string(*name) : std::string("?"));
}

constexpr const char* kUnknownStateReason = "the state is not known yet";
constexpr const char* kNoToggleReason = "this state cannot be switched";
constexpr const char* kNotSwitchedReason = "this controller does not switch this output";
constexpr const char* kNotMeasured = "not measured";

}  // namespace

// The name check uses the masked state, but the lamp follows bit 0 of the value as given; ieNone
// and nameless states, such as -1 whose low 7 bits are 127, get the grey lamp.
TIOImage StateImage(int32_t state) {
  const int32_t s = state & 0x7F;
  if (s == comm::ieNone || !comm::IOStateName(s)) return ioiStateUnknown;
  return (state & 1) != 0 ? ioiStateSet : ioiStateClear;
}

// The checks run in a fixed order: unknown state, then no toggle, then the controller type's
// rules. So an output in an unknown state reports the unknown-state reason even on a Zarn100.
// Example: a siren in Low on a type between ztZarn1XX and ztZarn50 toggles to High, onOff holds,
// and the result is empty.
std::string OutputNotSwitchable(int controllerType, int function, int32_t state) {
  const int32_t s = state & 0x7F;
  if (s == comm::ieNone || !comm::IOStateName(s)) return kUnknownStateReason;
  const auto toggle = OutputToggle(state);
  if (!toggle) return kNoToggleReason;
  const bool relay = function == comm::iofDoorRelay || function == comm::iofAlarmRelay ||
                     function == comm::iofFreeUseOutput;
  const bool onOff = toggle->NewState == comm::ieHigh || toggle->NewState == comm::ieLow;
  const bool armed = toggle->NewState == comm::ieArm || toggle->NewState == comm::ieDisarm;
  if (controllerType == comm::Zarn100Variant.Type || controllerType == comm::iTDCVariant.Type)
    return kNotSwitchedReason;
  if (controllerType == comm::TRFL200C::kType) return relay && onOff ? "" : kNotSwitchedReason;
  // Every type number from ztZarn1XX to ztZarn50 inclusive takes this branch. Relays and sirens
  // switch only by Low/High, and the alarm line only by Arm/Disarm.
  if (controllerType >= comm::ztZarn1XX && controllerType <= comm::ztZarn50) {
    if (((relay || function == comm::iofSiren) && onOff) || (function == comm::iofAlarmLine && armed)) return "";
    return kNotSwitchedReason;
  }
  // Types not named above accept every state that has a toggle.
  return "";
}

std::string FormatMeasured(double value, const char* unit) {
  // std::to_chars ignores the C locale, which the application sets from the
  // environment (a comma would appear in several of the user's locales).
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  // On a conversion error ptr stays at buf and the text is empty. The padding then gives two
  // spaces before the unit; a successful fixed conversion always has at least four characters.
  std::string text(buf, r.ec == std::errc() ? r.ptr : buf);
  if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
  return text + unit;
}

TIOButtonText InputText(int function, int32_t value, int32_t input0Value) {
  TIOButtonText t;
  switch (function) {
    // Each measured function scales its raw value. System voltage comes from input 0 in hundredths
    // (1234 gives "12.34 V"); temperature is in tenths (215 gives "21.50 °C"); LPG is in
    // thousandths; CO adds 1 after scaling (2000 gives "3.00 ppm").
    case comm::iofSystemVoltage: t.Caption = FormatMeasured(input0Value / 100.0, " V"); break;
    case comm::iofTemperature: t.Caption = FormatMeasured(value / 10.0, " °C"); break;
    case comm::iofGasCO: t.Caption = FormatMeasured(value / 1000.0 + 1, " ppm"); break;
    case comm::iofGasLPG: t.Caption = FormatMeasured(value / 1000.0, " ppm"); break;
    default:
      t.Caption = FunctionCaption(function);
      t.Hint = StateHint(t.Caption, value);
      t.Image = StateImage(value);
      return t;
  }
  // A measured value keeps Image ioiNone, so its button has no lamp, and its hint is the caption
  // itself.
  t.Hint = t.Caption;
  return t;
}

TIOButtonText OutputText(int function, int32_t state) {
  TIOButtonText t;
  t.Caption = FunctionCaption(function);
  t.Hint = StateHint(t.Caption, state);
  t.Image = StateImage(state);
  return t;
}

std::vector<TIOButtonText> InputTexts(comm::TBaseController& controller) {
  std::vector<TIOButtonText> texts;
  // The count is clamped to 256 so that each index fits the uint8_t the controller takes. Zero or
  // a negative count gives no buttons, and input 0 is read only after that check.
  const int32_t count = std::min(controller.HWInputsCount(), kMaxPoints);
  if (count <= 0) return texts;
  const int32_t input0 = controller.GetHWInputs(0, 0);
  const bool measuresVoltage = controller.ControllerType() != comm::TRFL200C::kType;
  for (int32_t i = 0; i < count; ++i) {
    const auto n = static_cast<uint8_t>(i);
    const int function = controller.GetHWInputsFunctions(n);
    // On the RFL200C a system-voltage input gets its caption and a "not measured" hint, with no
    // value and no lamp.
    if (function == comm::iofSystemVoltage && !measuresVoltage) {
      TIOButtonText t;
      t.Caption = FunctionCaption(function);
      t.Hint = t.Caption + ": " + kNotMeasured;
      texts.push_back(t);
      continue;
    }
    texts.push_back(InputText(function, controller.GetHWInputs(n, 0), input0));
  }
  return texts;
}

std::vector<TIOButtonText> OutputTexts(comm::TBaseController& controller) {
  std::vector<TIOButtonText> texts;
  const int32_t count = std::min(controller.HWOutputsCount(), kMaxPoints);
  // The loop starts at 1, so output 0 gets no button and button n stands for output n + 1. A count
  // of 1 or less gives an empty list.
  for (int32_t k = 1; k < count; ++k) {
    const auto n = static_cast<uint8_t>(k);
    const int function = controller.GetHWOutputsFunctions(n);
    const int32_t state = controller.GetHWOutputs(n);
    TIOButtonText t = OutputText(function, state);
    const std::string why = OutputNotSwitchable(controller.ControllerType(), function, state);
    // A non-empty reason disables the button and is appended to the hint in parentheses.
    if (!why.empty()) {
      t.Enabled = false;
      t.Hint += " (" + why + ")";
    }
    texts.push_back(t);
  }
  return texts;
}

// Only the Low/High pair carries a time, 5; the Normal/Alarm and Arm/Disarm toggles carry 0.
std::optional<TIOToggle> OutputToggle(int32_t presentState) {
  switch (presentState & 0x7F) {
    case comm::ieLow: return TIOToggle{5, comm::ieHigh};
    case comm::ieHigh: return TIOToggle{5, comm::ieLow};
    case comm::ieNormal: return TIOToggle{0, comm::ieAlarm};
    case comm::ieAlarm: return TIOToggle{0, comm::ieNormal};
    case comm::ieDisarm: return TIOToggle{0, comm::ieArm};
    case comm::ieArm: return TIOToggle{0, comm::ieDisarm};
    default: return std::nullopt;
  }
}

// The state is read again from the controller rather than taken from the button, because it may
// have changed since the last rebuild. Example: buttonIndex 2 means output 3, which needs
// HWOutputsCount of at least 4. Any failed check returns false and sends nothing.
bool SendOutputToggle(comm::TBaseController* controller, int buttonIndex) {
  if (!controller || !controller->ConfigReady() || buttonIndex < 0) return false;
  const int32_t output = buttonIndex + 1;
  if (output >= std::min(controller->HWOutputsCount(), kMaxPoints)) return false;
  const auto n = static_cast<uint8_t>(output);
  const int32_t state = controller->GetHWOutputs(n);
  if (!OutputNotSwitchable(controller->ControllerType(), controller->GetHWOutputsFunctions(n), state).empty())
    return false;
  const auto toggle = OutputToggle(state);
  if (!toggle) return false;
  controller->SetHWOutputControl(n, toggle->TimeMS, toggle->NewState);
  return true;
}

}  // namespace mainparts
