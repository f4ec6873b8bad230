#pragma once
// Event numbers of the Zarn200 family (TZarn200::TZarn200Events), their
// display texts and the translation between a model's raw event codes and
// these numbers. The event numbers also number the rows of the driver's IO
// table. Plain functions: no driver object is needed.
#include <cstdint>
#include <string_view>

#include "BaseTypes.h"

namespace comm {

// Event numbers run from 0 to 67.
constexpr int kZarn200EventCount = 68;

// Display text of an event number; empty for numbers without one (39, 40 and
// every number outside 0..67).
std::string_view Zarn200EventText(int n);

// Event number of a raw event code of a model (type) at a firmware; the code
// itself where the model has no entry for it.
uint8_t TranslateEventCode(TControllerType type, uint8_t rawCode, int32_t firmware);
// Raw event code (the controller's IO-table row) of an event number; the
// number itself where the model has no entry for it. Not the inverse of
// TranslateEventCode in every case.
uint8_t TranslateEventIndex(TControllerType type, uint8_t eventNumber, int32_t firmware);

}  // namespace comm
