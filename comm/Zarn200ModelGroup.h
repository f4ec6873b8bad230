#pragma once
// The door and reader layout a Zarn200 model shares with others; a column of
// the model row (Zarn200Models.h) that the door mapping (Zarn200Mapping.h)
// switches on.
#include <cstdint>

namespace comm::zarn200 {

enum TModelGroup : uint8_t { mgTwoReader, mgFourReader, mgRelayPanel, mgZarn50, mgOther };

}  // namespace comm::zarn200
