#pragma once
// Door, reader and I/O mapping of the Zarn200 family by model and door mode.
// Plain functions over the few values they depend on, so that they can be
// used (and checked) without a driver or a port; TZarn200 answers the base
// class's mapping questions with them.
#include <cstdint>
#include <vector>

#include "BaseTypes.h"
#include "Zarn200ModelGroup.h"

namespace comm::zarn200 {

// What the mapping depends on.
struct TShape {
  TControllerType Type = -1;
  TControllerMode Mode = cmNoDoor;
  int32_t HWVersion = 0;
  uint8_t RelayCount = 0;  // relay panel only
};

TModelGroup ModelGroup(TControllerType type);

int32_t DoorCount(const TShape& s);
uint8_t DoorReader(const TShape& s, uint32_t door);
uint32_t ReaderDoor(const TShape& s, uint8_t reader);
TReaderType ReaderType(const TShape& s, uint8_t reader);
// Bit mask of the readers of a door (bit 0 = reader 1). For the two-reader,
// four-reader and relay-panel groups a door number outside their door range
// names a set of doors 1..4 in its bits 4..7; the masks of those doors are
// combined with OR.
uint32_t ReadersForDoor(const TShape& s, uint32_t door);
// Door of an input / output (0-based index) from the functions of all inputs / outputs.
int32_t DoorForInput(const TShape& s, const std::vector<TIOFunctions>& inputFunctions, int32_t input);
int32_t DoorForOutput(const TShape& s, const std::vector<TIOFunctions>& outputFunctions, int32_t output);
uint32_t LinesForSOT(const TShape& s, uint8_t line);
// Door of the reader number carried by an event record.
uint32_t ReaderEventDoor(const TShape& s, uint8_t reader);

}  // namespace comm::zarn200
