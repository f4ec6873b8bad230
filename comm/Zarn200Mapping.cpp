#include "Zarn200Mapping.h"

#include "Zarn200Models.h"

namespace comm::zarn200 {

TModelGroup ModelGroup(TControllerType type) { return Zarn200Model(type).MappingGroup; }

int32_t DoorCount(const TShape& s) {
  if (s.HWVersion == 9) return 1;
  if (ModelGroup(s.Type) == mgRelayPanel) return s.RelayCount;
  return s.Mode < 6 ? static_cast<int32_t>(s.Mode) : 0;
}

uint8_t DoorReader(const TShape& s, uint32_t d) {
  const uint8_t self = static_cast<uint8_t>(d);
  switch (ModelGroup(s.Type)) {
    case mgTwoReader:
      return (s.Mode == cm1Door && d == 2) ? 1 : self;
    case mgFourReader:
      if (d < 1 || d > 4) return self;
      switch (s.Mode) {
        case cm1Door: return 1;
        case cm2Door: return d == 1 ? 1 : 3;
        case cm3Door: return d == 1 ? 1 : d == 2 ? 3 : 4;
        default: return self;
      }
    case mgRelayPanel:
      if (d < 1 || d > 511) return self;
      if (s.Mode == cm1Door || s.Mode == cm3Door) return 1;
      if (s.Mode == cm2Door) return d <= 16 ? 1 : 2;
      return self;
    case mgZarn50:
      return 1;
    default:
      return self;
  }
}

uint32_t ReaderDoor(const TShape& s, uint8_t r) {
  if (r == 0) return 0;
  switch (ModelGroup(s.Type)) {
    case mgTwoReader:
      if (s.Mode == cm1Door && (r == 1 || r == 2)) return 1;
      if (s.Mode == cm2Door && (r == 1 || r == 2)) return r;
      return 0;
    case mgFourReader:
      if (r > 4) return 0;
      switch (s.Mode) {
        case cm1Door: return 1;
        case cm2Door: return r <= 2 ? 1 : 2;
        case cm3Door: return r <= 2 ? 1 : r == 3 ? 2 : 3;
        case cm4Door: return r;
        default: return 0;
      }
    case mgRelayPanel:
    case mgZarn50:
      return 1;
    default:
      return 0;
  }
}

TReaderType ReaderType(const TShape& s, uint8_t r) {
  // Every case the tables do not list is an entry reader.
  switch (ModelGroup(s.Type)) {
    case mgTwoReader:
      return (s.Mode == cm1Door && r == 2) ? rtOut : rtIn;
    case mgFourReader:
      if (r < 1 || r > 4) return rtIn;
      if (s.Mode == cm1Door || s.Mode == cm2Door) return (r == 2 || r == 4) ? rtOut : rtIn;
      if (s.Mode == cm3Door) return r == 2 ? rtOut : rtIn;
      return rtIn;
    default:
      return rtIn;
  }
}

namespace {

// Mask of one door inside the group's door range; 0 where no rule applies.
uint32_t SingleDoorReaders(const TShape& s, uint32_t d) {
  switch (ModelGroup(s.Type)) {
    case mgTwoReader:
      if (d < 1 || d > 2) return 0;
      if (s.Mode == cm1Door) return 3;
      if (s.Mode == cm2Door) return d;
      return 0;
    case mgFourReader:
      if (d < 1 || d > 4) return 0;
      switch (s.Mode) {
        case cm1Door: return d == 1 ? 3 : 0;
        case cm2Door: return d == 1 ? 3 : d == 2 ? 12 : 0;
        case cm3Door: return d == 1 ? 3 : d == 2 ? 4 : d == 3 ? 8 : 0;
        case cm4Door: return uint32_t{1} << (d - 1);
        default: return 0;
      }
    case mgRelayPanel:
      if (d < 1 || d > 511) return 0;
      if (s.Mode == cm1Door || s.Mode == cm3Door) return 3;
      if (s.Mode == cm2Door) return d <= 16 ? 1 : 2;
      return 0;
    case mgZarn50:
      return d == 1 ? 1 : 0;
    default:
      return 0;
  }
}

bool InDoorRange(TModelGroup g, uint32_t d) {
  switch (g) {
    case mgTwoReader: return d >= 1 && d <= 2;
    case mgFourReader: return d >= 1 && d <= 4;
    case mgRelayPanel: return d >= 1 && d <= 511;
    default: return true;
  }
}

int32_t PositionAmongSame(const std::vector<TIOFunctions>& functions, int32_t index) {
  const TIOFunctions f = functions[static_cast<size_t>(index)];
  int32_t pos = 0;
  for (int32_t j = 0; j <= index; ++j)
    if (functions[static_cast<size_t>(j)] == f) ++pos;
  return pos;
}

}  // namespace

uint32_t ReadersForDoor(const TShape& s, uint32_t d) {
  const TModelGroup g = ModelGroup(s.Type);
  if ((g == mgTwoReader || g == mgFourReader || g == mgRelayPanel) && !InDoorRange(g, d)) {
    uint32_t mask = 0;
    for (uint32_t k = 1; k <= 4; ++k)
      if (d & (uint32_t{1} << (k + 3))) mask |= SingleDoorReaders(s, k);
    return mask;
  }
  return SingleDoorReaders(s, d);
}

int32_t DoorForInput(const TShape& s, const std::vector<TIOFunctions>& functions, int32_t i) {
  if (functions.empty() || i < 0 || static_cast<size_t>(i) >= functions.size()) return 0;
  const TZoneForm zones = Zarn200Model(s.Type).Zones;
  switch (functions[static_cast<size_t>(i)]) {
    case iofExit:
    case iofDoorContact:
      return PositionAmongSame(functions, i);
    case iofAlarmLine:
      if (zones == TZoneForm::Zarn180) return static_cast<int32_t>(ReaderDoor(s, static_cast<uint8_t>(i - 9)));
      return zones == TZoneForm::Zarn115 ? 1 : 0;
    case iofAlarmZone:
      if (zones == TZoneForm::Zarn180)
        return static_cast<int32_t>(ReaderDoor(s, static_cast<uint8_t>((i - 14) / 2 + 1)));
      return zones == TZoneForm::Zarn115 ? 1 : 0;
    default:
      return 0;
  }
}

int32_t DoorForOutput(const TShape& s, const std::vector<TIOFunctions>& functions, int32_t o) {
  if (functions.empty()) return 0;
  int32_t door = 0;
  if (o >= 0 && static_cast<size_t>(o) < functions.size()) {
    const TIOFunctions f = functions[static_cast<size_t>(o)];
    if (f == iofDoorRelay || f == iofAlarmRelay || f == iofAlarmLine) door = PositionAmongSame(functions, o);
  }
  // The Zarn180's zone outputs 12..14 belong to the doors of the door mode.
  const bool zarn180 = Zarn200Model(s.Type).Zones == TZoneForm::Zarn180;
  if (zarn180 && s.Mode == cm2Door) {
    if (o == 12) door = 1;
    if (o == 13 || o == 14) door = 2;
  } else if (zarn180 && s.Mode == cm3Door) {
    if (o == 12) door = 1;
    if (o == 13) door = 2;
    if (o == 14) door = 3;
  }
  return door;
}

uint32_t LinesForSOT(const TShape& s, uint8_t l) {
  if (!Zarn200Model(s.Type).SotLinesByMode || l < 1 || l > 4) return 0;
  switch (s.Mode) {
    case cm2Door: return l == 1 ? 3 : 12;
    case cm3Door: return l == 1 ? 3 : l == 2 ? 4 : l == 3 ? 8 : 0;
    case cm4Door: return uint32_t{1} << (l - 1);
    default: return 0;
  }
}

uint32_t ReaderEventDoor(const TShape& s, uint8_t r) {
  if (Zarn200Model(s.Type).ReaderNamesDoor) return (s.Mode == cm1Door && r == 2) ? 1 : r;
  switch (ModelGroup(s.Type)) {
    case mgFourReader:
      if (r == 2) return s.Mode == cm4Door ? 2 : 1;
      if (r == 3) return s.Mode == cm4Door ? 3 : 2;
      if (r == 4) return static_cast<uint32_t>(s.Mode);
      return r;
    case mgRelayPanel:
      return r;
    default:
      return s.Mode == cm1Door ? 1 : 2;
  }
}

}  // namespace comm::zarn200
