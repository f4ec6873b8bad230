// Poll reply of the Zarn200 driver: status block or stored event, the event
// record layout and its bounded reader, the handlers of the event families
// (their rows: Zarn200PollEvents.h), the confirmation and the poll pacing.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform.h"
#include "Fmt.h"
#include "Trace.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200PollEvents.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";
constexpr std::string_view kPinFromPC = "7391";

std::string Hex(TByteSpan d) { return HexDump(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())); }

// Reads the fields of one event record. A read outside the record returns a
// neutral value and marks the record short; the caller raises nothing then.
class TRecordReader {
 public:
  TRecordReader(TByteSpan data, int32_t firmware) : d_(data), fw_(firmware) {}

  // Field position p as a data byte (moved from firmware 732).
  size_t Pos(size_t p) const { return TZarn200::EventFieldOffset(p, fw_); }
  // Fields that move by two from firmware 732 whatever their position.
  size_t Plain(size_t p) const { return fw_ >= kFwWideRecords ? p + 2 : p; }

  bool Has(size_t at, size_t n) const { return at <= d_.size() && d_.size() - at >= n; }
  bool Need(size_t at, size_t n) {
    if (Has(at, n)) return true;
    if (ok_) firstMissing_ = at;
    ok_ = false;
    return false;
  }
  bool Ok() const { return ok_; }
  size_t FirstMissing() const { return firstMissing_; }

  uint8_t Byte(size_t at) { return Need(at, 1) ? d_[at] : 0; }
  std::string Card(size_t at) {
    if (!Need(at, 10)) return {};
    return TZarn200::CardDigitsText(d_, at).value_or(std::string());
  }
  // Two bytes, each as its high then its low nibble in decimal.
  std::string Pin(size_t at) {
    if (!Need(at, 2)) return {};
    std::string s;
    for (size_t i = 0; i < 2; ++i) s += std::to_string(d_[at + i] >> 4) + std::to_string(d_[at + i] & 15);
    return s;
  }
  TDateTime Time(size_t at) {
    if (!Need(at, 7)) return {};
    if (auto t = TZarn200::DecodeTimeStamp(d_, at)) return *t;
    return Platform().NowLocal();
  }
  // Four values of three digit bytes each, highest first, as a 32-bit mask.
  uint32_t RelayMask(size_t at) {
    if (!Need(at, 12)) return 0;
    uint32_t mask = 0;
    for (size_t g = 0; g < 4; ++g) {
      const uint32_t v = 100u * d_[at + 3 * g] + 10u * d_[at + 3 * g + 1] + d_[at + 3 * g + 2];
      mask = (mask << 8) | (v & 0xFF);
    }
    return mask;
  }
  // Low nibbles of 8 bytes joined, most significant first.
  uint32_t LowNibbles8(size_t at) {
    if (!Need(at, 8)) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 4) | (d_[at + i] & 15u);
    return v;
  }
  // Seven groups of three digit bytes, each group's value as "%.2X".
  std::string SensorText(size_t at) {
    if (!Need(at, 21)) return {};
    std::string s;
    for (size_t g = 0; g < 7; ++g)
      s += Fmt("%.2X", 100u * d_[at + 3 * g] + 10u * d_[at + 3 * g + 1] + d_[at + 3 * g + 2]);
    return s;
  }
  // n bytes as one upper-case hexadecimal digit each.
  std::string HexDigits(size_t at, size_t n) {
    if (!Need(at, n)) return {};
    std::string s;
    for (size_t i = 0; i < n; ++i) s += Fmt("%.1X", d_[at + i]);
    return s;
  }

 private:
  TByteSpan d_;
  int32_t fw_;
  bool ok_ = true;
  size_t firstMissing_ = 0;
};

// The 1-based position of the lowest set bit; 0 when none is set.
uint32_t LowestBit(uint32_t mask) {
  for (uint32_t i = 0; i < 32; ++i)
    if (mask & (uint32_t{1} << i)) return i + 1;
  return 0;
}

// A hexadecimal text as a number (at most 16 digits fit).
uint64_t HexValue(const std::string& s) {
  uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

// The driver's steps a handler of a poll event takes; RaisePollEvent gives them.
class TEventSteps {
 public:
  virtual void User(uint32_t door, uint32_t reader, const std::string& user, const std::string& pin,
                    const TDateTime& t, TEvents kind) = 0;
  virtual void Input(int32_t input, int32_t door, const TDateTime& t, TEvents kind, int32_t value) = 0;
  virtual uint32_t ReaderDoor(uint8_t reader) = 0;
  virtual uint32_t EventDoor(uint8_t reader) = 0;
  virtual int32_t InputDoor(int32_t input) = 0;
  virtual int32_t OutputDoor(int32_t output) = 0;
  virtual int32_t ExitButton(uint32_t door) = 0;
  virtual std::string_view OutputFunctionName(uint8_t output) = 0;
  virtual void Latch(size_t index) = 0;
  virtual std::string& LastCard() = 0;
  virtual void Error(TControllerErrors kind, uint32_t code) = 0;
  virtual std::string* CommandNote() = 0;  // the command's error description, when a command is in flight
  virtual uint8_t SensorIndex(const std::string& sensor) = 0;
  virtual int32_t Temperature(TByteSpan record, size_t at) = 0;
  virtual TEvents AnalogLevel(int32_t value) = 0;
  virtual void ZoneEvent() = 0;
  virtual void Gas(TByteSpan digits, uint8_t flags, const TDateTime& t) = 0;
  virtual void IONotify(uint8_t value) = 0;

 protected:
  ~TEventSteps() = default;
};

// One event record on its way to its family's handler.
struct TEventRecord {
  uint8_t Event;
  const zarn200::TPollEventRow& Row;
  const TZarn200Model& Model;
  int32_t Firmware;
  int32_t HWVersion;
  TControllerMode Mode;
  TByteSpan Data;
  TRecordReader& R;
  TEventSteps& Do;

  bool Old() const { return Firmware < kFwPinInEventRecord; }
  size_t CardAt() const { return R.Pos(16); }
  size_t TimeAt() const { return R.Plain(9); }

  // Raising, once every field of the row has been read inside the record.
  bool User(uint32_t door, uint32_t reader, const std::string& u, const std::string& pin, const TDateTime& t,
            TEvents kind) {
    if (!R.Ok()) return false;
    Do.User(door, reader, u, pin, t, kind);
    return true;
  }
  bool Input(int32_t in, int32_t door, const TDateTime& t, TEvents kind, int32_t value = 2) {
    if (!R.Ok()) return false;
    Do.Input(in, door, t, kind, value);
    return true;
  }
  // The door of the row's rule for a reader.
  uint32_t Door(uint8_t reader) {
    using D = zarn200::TDoorRule;
    switch (Row.Door) {
      case D::One: return 1;
      case D::Two: return 2;
      case D::EventDoor: return Do.EventDoor(reader);
      case D::ReaderDoor: return Do.ReaderDoor(reader);
      case D::ReaderDoorWhenOld: return Old() ? Do.ReaderDoor(reader) : 1;
      case D::ReaderDoorWhenNew: return Old() ? 1 : Do.ReaderDoor(reader);
      case D::None: break;
    }
    return 0;
  }
  void Latch(size_t index, uint8_t reader) {
    if (reader >= 1 && reader <= 4) {
      Do.Latch(index);
    } else {
      trace::Error(kCategory, Fmt("Event %d: reader byte %d names no door latch", Event, reader));
    }
  }
};

// A card read at an MF reader: granted (event 5) with the reader's number,
// refused (event 6).
void MFReaderEvent(TEventRecord& e) {
  TRecordReader& r = e.R;
  const uint8_t d0 = r.Byte(0);
  const std::string card = r.HexDigits(1, 8);
  if (e.Row.Form == zarn200::TEventForm::Denied) {
    const std::string number = r.HexDigits(9, 8);
    e.User(d0, 1, card, std::to_string(HexValue(number)), Platform().NowLocal(), eAccessDenied);
    return;
  }
  const std::string reader = r.HexDigits(9, 4);
  const std::string number = r.HexDigits(13, 8);
  if (e.User(d0, static_cast<uint32_t>(HexValue(reader)), card, std::to_string(HexValue(number)),
             Platform().NowLocal(), eAccessGranted))
    e.Do.LastCard() = card;
}

void DoorEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  TRecordReader& r = e.R;
  const zarn200::TPollEventRow& row = e.Row;
  switch (row.Form) {
    case E::Duress: {
      const TDateTime t = r.Time(e.TimeAt());
      e.User(e.Door(row.Reader), row.Reader, std::string(Zarn200EventText(e.Event)), "", t, row.Kind);
      break;
    }
    case E::Granted: {
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(e.CardAt());
      const TDateTime t = r.Time(e.TimeAt());
      const uint32_t d = e.Door(row.Reader);
      bool raised;
      if (e.Old()) {
        raised = e.User(d, R, card, "", t, row.Kind);
      } else {
        const std::string pin = r.Pin(r.Pos(28));
        const TEvents kind = e.HWVersion == 9 && !(R & 0x40) ? eCheckIn : row.Kind;
        raised = e.User(d, R & 7u, card, pin, t, kind);
      }
      if (raised) e.Do.LastCard() = card;
      break;
    }
    case E::Denied: {
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(e.CardAt());
      const std::string pin = e.Old() ? std::string() : r.Pin(r.Pos(28));
      const TDateTime t = r.Time(e.TimeAt());
      e.User(e.Door(row.Reader), R, card, pin, t, row.Kind);
      break;
    }
    case E::Overtime: {
      const TDateTime t = r.Time(e.TimeAt());
      if (row.ReaderFrom711 && e.Firmware >= kFwDoorEventReader) {
        const uint8_t R = r.Byte(r.Pos(27));
        if (e.User(e.Do.ReaderDoor(R), 0, e.Do.LastCard(), "", t, row.Kind)) e.Latch(static_cast<size_t>(R) + 3, R);
      } else {
        e.User(e.Door(row.Reader), 0, e.Do.LastCard(), "", t, row.Kind);
      }
      break;
    }
    case E::ExitButton: {
      const uint8_t R = r.Byte(r.Pos(27));
      const TDateTime t = r.Time(e.TimeAt());
      const uint32_t d = e.Door(R);
      e.Input(e.Do.ExitButton(d), static_cast<int32_t>(d), t, row.Kind);
      break;
    }
    case E::Forced: {
      const TDateTime t = r.Time(e.TimeAt());
      if (row.ReaderFrom711 && e.Firmware >= kFwDoorEventReader) {
        const uint8_t R = r.Byte(r.Pos(27));
        const uint32_t d = e.Door(R);
        const int32_t exit = e.Do.ExitButton(d);
        if (e.Input(exit == 0 ? 0 : exit + 1, static_cast<int32_t>(d), t, row.Kind))
          e.Latch(static_cast<size_t>(R) - 1, R);
      } else {
        e.Input(row.Input, e.Do.InputDoor(row.Input), t, row.Kind);
      }
      break;
    }
    case E::PowerOn: {
      const TDateTime t = r.Time(e.TimeAt());
      e.User(e.Door(0), 0, "Power On", e.Old() ? "" : std::string(kPinFromPC), t, row.Kind);
      break;
    }
    case E::OuterReader: {
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(e.CardAt());
      const std::string pin = r.Pin(r.Pos(28));
      const TDateTime t = r.Time(e.TimeAt());
      if (e.User(e.Door(row.Reader), R, card, pin, t, row.Kind) && row.Kind == eAccessGranted)
        e.Do.LastCard() = card;
      break;
    }
    default: break;
  }
}

void AlarmEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  TRecordReader& r = e.R;
  const zarn200::TPollEventRow& row = e.Row;
  switch (row.Form) {
    case E::Emergency: {
      const TDateTime t = r.Time(e.TimeAt());
      e.Input(e.Model.EmergencyInput, 0, t, row.Kind);
      break;
    }
    case E::FireZone: {
      const uint8_t zone = r.Byte(r.Plain(29));
      const TDateTime t = r.Time(e.TimeAt());
      e.Input(zone, 0, t, row.Kind);
      break;
    }
    case E::Sensor: {
      const TDateTime t = r.Time(e.TimeAt());
      e.Input(row.Input, e.Do.InputDoor(row.Input), t, row.Kind);
      break;
    }
    case E::Zone: e.Do.ZoneEvent(); break;
    case E::Arm:
      if (e.Model.Zones == TZoneForm::Zarn160) {
        const uint8_t z = r.Byte(r.Pos(20));
        const uint8_t state = r.Byte(r.Pos(21));
        const std::string card = r.Card(e.CardAt());
        const TDateTime t = r.Time(e.TimeAt());
        if (state == 0) e.User(z, z, card, "", t, eDisarm);
        if (state == 1) e.User(z, z, card, "", t, eArm);
      } else if (e.Model.Zones == TZoneForm::Zarn180 || e.Model.Zones == TZoneForm::Zarn115) {
        const uint8_t z = r.Byte(r.Pos(26));
        const uint8_t R = r.Byte(r.Pos(27));
        const std::string card = r.Card(e.CardAt());
        const TDateTime t = r.Time(e.TimeAt());
        e.User(e.Door(z), z, card, "", t, (R & 0x40) ? eArm : eDisarm);
      }
      break;
    case E::ArmDenied: {
      const uint8_t R = r.Byte(r.Pos(27));
      const std::string card = r.Card(e.CardAt());
      const TDateTime t = r.Time(e.TimeAt());
      const TEvents kind = (e.Firmware < kFwArmDeniedFlag || (R & 0x10)) ? row.Kind : eDisamDenied;
      e.User(e.Door(R), R, card, "", t, kind);
      break;
    }
    default: break;
  }
}

// The door a relay mask names in the relay panel's door mode: the lowest relay
// with one or two doors, the mask itself with three; none in other modes.
std::optional<uint32_t> MaskDoor(TControllerMode mode, uint32_t mask) {
  if (mode == cm1Door || mode == cm2Door) return LowestBit(mask);
  if (mode == cm3Door) return mask;
  return std::nullopt;
}

// An output switched from the PC: by the relay mask on a relay panel, by the
// output number elsewhere.
void OutputEvent(TEventRecord& e) {
  TRecordReader& r = e.R;
  const zarn200::TPollEventRow& row = e.Row;
  const bool relayPanel = e.Model.Kind == TZarn200Kind::RelayPanel;
  const TDateTime t = r.Time(e.TimeAt());
  uint8_t n, state;
  uint32_t d = 0;
  TEvents kind;
  if (relayPanel) {
    n = r.Byte(r.Pos(26));
    state = r.Byte(r.Pos(27));
    const uint32_t mask = r.RelayMask(r.Pos(26));
    kind = row.Kind;
    const std::optional<uint32_t> door = MaskDoor(e.Mode, mask);
    if (!door) return;
    d = *door;
  } else {
    if (e.Firmware < kFwWideRecords) {
      n = r.Byte(26);
      state = r.Byte(27);
    } else {
      const uint8_t b = r.Byte(r.Pos(26));
      n = b & 15;
      state = b >> 4;
    }
    d = static_cast<uint32_t>(e.Do.OutputDoor(n));
    kind = state == 1 ? eOpenFromPC : eCloseFromPC;
  }
  const std::string_view fname = e.Do.OutputFunctionName(n);
  const std::string_view sname = state <= 9 ? IOStateName(state + 1).value_or("Unknown") : "Unknown";
  const std::string u = Fmt("%.*s #%d %.*s from PC", static_cast<int>(fname.size()), fname.data(), n,
                            static_cast<int>(sname.size()), sname.data());
  e.User(d, 0, u, std::string(kPinFromPC), t, kind);
}

void RelayPanelEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  TRecordReader& r = e.R;
  const zarn200::TPollEventRow& row = e.Row;
  const bool relayPanel = e.Model.Kind == TZarn200Kind::RelayPanel;
  switch (row.Form) {
    case E::Granted: {
      const uint32_t mask = r.RelayMask(r.Pos(26));
      const std::string card = r.Card(e.CardAt());
      const TDateTime t = r.Time(e.TimeAt());
      if (const std::optional<uint32_t> d = MaskDoor(e.Mode, mask))
        e.User(*d, row.Reader, card, std::string(kPinFromPC), t, row.Kind);
      break;
    }
    case E::Denied: {
      r.Byte(r.Pos(27));
      const std::string card = r.Card(e.CardAt());
      const std::string pin = e.Old() ? std::string() : r.Pin(r.Pos(28));
      const TDateTime t = r.Time(e.TimeAt());
      e.User(1, row.Reader, card, pin, t, row.Kind);
      break;
    }
    case E::Output: OutputEvent(e); break;
    case E::MaskAccess: {
      const std::string card = r.Card(e.CardAt());
      const TDateTime t = r.Time(e.TimeAt());
      const bool granted = row.Kind == eAccessGranted;
      const uint32_t d = !granted || relayPanel ? r.LowNibbles8(r.Pos(26)) : r.Byte(r.Pos(26));
      e.User(d, row.Reader, card, "", t, row.Kind);
      break;
    }
    default: break;
  }
}

void ClimateEvent(TEventRecord& e) {
  TRecordReader& r = e.R;
  if (e.Row.Form == zarn200::TEventForm::Analog) {
    const std::string sensor = r.SensorText(e.CardAt());
    const size_t at = r.Plain(37);
    const int32_t v = r.Need(at, 3) ? e.Do.Temperature(e.Data, at) : 0;
    const TDateTime t = r.Time(e.TimeAt());
    if (!r.Ok()) return;
    e.Input(e.Do.SensorIndex(sensor), 0, t, e.Do.AnalogLevel(v), 100 * v);
  } else if (e.Row.Form == zarn200::TEventForm::Gas) {
    const bool digits = r.Need(e.CardAt(), 12);
    const uint8_t flags = r.Byte(r.Plain(28));
    const TDateTime t = r.Time(e.TimeAt());
    if (!r.Ok() || !digits) return;
    e.Do.Gas(e.Data.subspan(e.CardAt(), 12), flags, t);
  }
}

void VendingEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  TRecordReader& r = e.R;
  switch (e.Row.Form) {
    case E::Balance: {
      const std::string card = r.Card(e.CardAt());
      const std::string pin = r.Pin(r.Pos(28));
      const TDateTime t = r.Time(e.TimeAt());
      e.User(e.Door(e.Row.Reader), e.Row.Reader, card, pin, t, e.Row.Kind);
      break;
    }
    case E::Sale: {
      const uint8_t result = r.Byte(r.Pos(26));
      if (!r.Ok()) break;
      if (result != 1) {
        e.Do.Error(ceCustomError, TZarn200::kErrVendingResult);
        break;
      }
      const uint8_t b27 = r.Byte(r.Pos(27));
      const uint8_t hi = r.Byte(r.Pos(28));
      const uint8_t lo = r.Byte(r.Pos(28) + 1);
      const std::string card = r.Card(e.CardAt());
      const TDateTime t = r.Time(e.TimeAt());
      e.User(e.Door(e.Row.Reader), e.Row.Reader, card, Fmt("%d/%d", b27, hi * 256 + lo), t, e.Row.Kind);
      break;
    }
    case E::VendingLink:
      if (std::string* note = e.Do.CommandNote()) *note = "Error Controller<>Vending |" + *note;
      e.Do.Error(ceCustomError, TZarn200::kErrVendingLink);
      break;
    default: break;
  }
}

void DeviceEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  TRecordReader& r = e.R;
  switch (e.Row.Form) {
    case E::DeviceError: {
      const uint8_t kind = r.Byte(r.Plain(28));
      uint32_t code = 0;
      if (kind == 1 || kind == 2) {
        const uint8_t state = r.Byte(r.Plain(29));
        code = kind == 1 ? (state == 1 ? 33 : 34) : (state == 1 ? 35 : 36);
      } else if (kind == 3) {
        code = 37;
      }
      if (r.Ok() && code != 0) e.Do.Error(ceCtrlError, code);
      break;
    }
    case E::OneWireError:
      if (std::string* note = e.Do.CommandNote()) *note += " 1W Communication error with external module(s)|";
      e.Do.Error(ceCtrlError, 45);
      break;
    case E::IONotify: {
      const uint8_t R = r.Byte(r.Pos(27));
      if (r.Ok()) e.Do.IONotify(R);
      break;
    }
    default: break;
  }
}

// The family's handler of a record; a relay panel and an MF reader read some
// door events their own way.
void HandlePollEvent(TEventRecord& e) {
  using F = zarn200::TEventFamily;
  const TZarn200Kind kind = e.Model.Kind;
  if (e.Row.RelayPanelForm && kind == TZarn200Kind::RelayPanel) return RelayPanelEvent(e);
  if (e.Row.MFReaderForm && kind == TZarn200Kind::MFReader) return MFReaderEvent(e);
  // The MF reader's other door events (a second reader's access) carry nothing.
  if (e.Row.Form == zarn200::TEventForm::Granted && kind == TZarn200Kind::MFReader) return;
  switch (e.Row.Family) {
    case F::Door: return DoorEvent(e);
    case F::Alarm: return AlarmEvent(e);
    case F::RelayPanel: return RelayPanelEvent(e);
    case F::Climate: return ClimateEvent(e);
    case F::Vending: return VendingEvent(e);
    case F::Device: return DeviceEvent(e);
    case F::Unhandled: return e.Do.Error(ceCustomError, TZarn200::kErrUnhandledEvent);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Lengths, positions, numbers.

int32_t TZarn200::StatusLength(TControllerType AType, int32_t AFirmware) {
  if (AFirmware >= kFwWideRecords) return 14;
  const TZarn200Model& m = Zarn200Model(AType);
  if (m.StatusFixedLength != 0) return m.StatusFixedLength;
  const int32_t s = AFirmware < kFwPinInEventRecord ? 10 : AFirmware < kFwReplyCRC ? 12 : 6;
  return s + m.StatusExtra;
}

int32_t TZarn200::EventLength(TControllerType AType, int32_t AFirmware) {
  const int32_t f = AFirmware;
  const TZarn200Model& m = Zarn200Model(AType);
  int32_t base = 0;  // each TEventBase sets it below
  switch (m.EventBase) {
    case TEventBase::RelayPanel:
      base = 20 - (f >= kFwReplyCRC ? 6 : 0) - (f >= kFwRelayPanelShortEvent ? 6 : 0);
      break;
    case TEventBase::Climate: base = 22 - (f >= kFwReplyCRC ? 6 : 0); break;
    case TEventBase::MFReader: base = 3; break;
    case TEventBase::Status: base = StatusLength(AType, f); break;
  }
  return base + 18 + (f >= kFwReplyCRC ? 6 : 0) + m.EventExtra;
}

size_t TZarn200::EventFieldOffset(size_t APos, int32_t AFirmware) {
  if (AFirmware < kFwWideRecords) return APos;
  return APos < 27 ? APos + 2 : APos + 1;
}

std::optional<uint8_t> TZarn200::TranslatePollEvent(TControllerType AType, TByteSpan AData, int32_t AFirmware) {
  if (Zarn200Model(AType).Kind == TZarn200Kind::MFReader) {
    if (AData.empty()) return std::nullopt;
    const uint8_t c = AData[0];
    return static_cast<uint8_t>(c == 1 ? 6 : (c >= 2 && c <= 10) ? 5 : 0);
  }
  const size_t at = AFirmware >= kFwWideRecords ? 10 : 8;
  if (AData.size() <= at) return std::nullopt;
  return static_cast<uint8_t>(TranslateEventCode(AType, AData[at], AFirmware) & 0x7F);
}

uint8_t TZarn200::EmergencyInputNumber(TControllerType AType) { return Zarn200Model(AType).EmergencyInput; }

// ---------------------------------------------------------------------------
// The poll reply.

TZarn200::TDecoded TZarn200::DecodeReceivedEvents(const TZarn200Reply& AReply) {
  if (auto end = Unreadable(AReply, false)) return *end;
  // A card reply on the poll is accepted, but it is no event and confirms none.
  const uint8_t code = AReply.Code;
  if (code == CommandCode(cmPool) || code == CommandCode(cmAddCard) || code == CommandCode(cmDelCard)) return {};
  return {TDecodeEnd::NotAnswer, {}};
}

void TZarn200::RaisePollReply(const TZarn200Reply& AReply) {
  const TControllerType type = FControllerType;
  const int32_t fw = HWFirmwareVersion;
  const uint32_t idlePacing = Zarn200Model(type).IdlePacingMs;
  if (AReply.Code != CommandCode(cmPool)) {
    MaxTimeBetweenCmd = idlePacing;
    return;
  }
  const TByteSpan data = AReply.Data;
  bool confirm = false;
  if (static_cast<int32_t>(data.size()) == StatusLength(type, fw)) {
    DecodeIOStatus(data);
  } else if (const auto n = TranslatePollEvent(type, data, fw)) {
    FEventsStored = true;
    RaisePollEvent(*n, data);
    // An event the handlers could not store stays in the device: the next
    // poll, after the idle pacing, reads it again.
    confirm = FEventsStored;
    if (!confirm) trace::Warning(kCategory, Fmt("Event %d not stored, not confirmed", *n));
  } else {
    trace::Error(kCategory, "Poll reply too short for an event code, not confirmed: " + Hex(data));
  }
  if (confirm && DownloadEvents()) {
    cmdPoolConfirm();
    MaxTimeBetweenCmd = 0;
  } else {
    MaxTimeBetweenCmd = idlePacing;
  }
}

std::vector<TByteRange> TZarn200::EventPinBytes(TControllerType AType, TByteSpan AData, int32_t AFirmware) {
  const auto event = TranslatePollEvent(AType, AData, AFirmware);
  if (!event) return {};
  const TZarn200Kind kind = Zarn200Model(AType).Kind;
  if (kind == TZarn200Kind::MFReader) {
    // The number read with the card, raised as its PIN.
    if (*event == 5) return {{13, 8}};
    if (*event == 6) return {{9, 8}};
    return {};
  }
  const bool old = AFirmware < kFwPinInEventRecord;
  const uint8_t e = *event;
  const bool carriesPin = ((e == 5 || e == 9) && !old && kind != TZarn200Kind::RelayPanel) ||
                          (e >= 6 && e <= 12 && e != 9 && !old) || (e >= 46 && e <= 54);
  if (!carriesPin) return {};
  return {{EventFieldOffset(28, AFirmware), 2}};
}

void TZarn200::RaisePollEvent(uint8_t AEvent, TByteSpan AData) {
  // The driver's steps the handlers take.
  struct TSteps final : TEventSteps {
    TSteps(TZarn200& d, TByteSpan record) : z(d), data(record) {}
    void User(uint32_t door, uint32_t reader, const std::string& user, const std::string& pin, const TDateTime& t,
              TEvents kind) override {
      z.RaiseUserEvent(door, reader, user, pin, t, kind);
    }
    void Input(int32_t input, int32_t door, const TDateTime& t, TEvents kind, int32_t value) override {
      z.RaiseInputEvent(input, door, t, kind, value);
    }
    uint32_t ReaderDoor(uint8_t reader) override { return z.GetReaderDoor(reader); }
    uint32_t EventDoor(uint8_t reader) override { return z.ReaderEventDoor(reader); }
    int32_t InputDoor(int32_t input) override { return z.GetDoorForInput(input); }
    int32_t OutputDoor(int32_t output) override { return z.GetDoorForOutput(output); }
    int32_t ExitButton(uint32_t door) override { return z.ExitButtonInput(door); }
    std::string_view OutputFunctionName(uint8_t n) override {
      const TIOFunctions f =
          n < z.FOutputCount && static_cast<size_t>(n) < z.FOutupFunctions.size() ? z.FOutupFunctions[n] : iofNone;
      return IOFunctionName(f).value_or(IOFunctionName(iofNone).value_or(""));
    }
    void Latch(size_t index) override { z.FIFlags[index] = 2; }
    std::string& LastCard() override { return z.FLastCard; }
    void Error(TControllerErrors kind, uint32_t code) override { z.ControllerError(kind, code); }
    std::string* CommandNote() override { return z.Cmd ? &z.Cmd->ErrorDescription : nullptr; }
    uint8_t SensorIndex(const std::string& sensor) override { return z.RegisteredCardIndex(sensor); }
    int32_t Temperature(TByteSpan record, size_t at) override { return DecodeTemperature(record, at).value_or(0); }
    TEvents AnalogLevel(int32_t v) override {
      return v <= z.FTemperatureMin ? eAnalogLow : v >= z.FTemperatureMax ? eAnalogHigh : eAnalogNormal;
    }
    void ZoneEvent() override { z.DecodeZoneEvent(data); }
    void Gas(TByteSpan digits, uint8_t flags, const TDateTime& t) override {
      z.DecodeGasLevels(digits, false, flags, t);
    }
    void IONotify(uint8_t value) override {
      if (z.OnIONotify) z.OnIONotify(&z, iotUnknown, 0, ieNone, value);
    }
    TZarn200& z;
    TByteSpan data;
  } steps(*this, AData);

  const int32_t fw = HWFirmwareVersion;
  TRecordReader r(AData, fw);
  TEventRecord record{AEvent, zarn200::PollEventRow(AEvent), Zarn200Model(FControllerType), fw, HWVersion,
                      FControllerMode, AData, r, steps};
  HandlePollEvent(record);
  if (!r.Ok()) {
    trace::Error(kCategory, Fmt("Event %d: record of %zu bytes ends before byte %zu; not raised: ", AEvent,
                                AData.size(), r.FirstMissing()) +
                                HexDump(std::string_view(reinterpret_cast<const char*>(AData.data()), AData.size()),
                                        EventPinBytes(FControllerType, AData, fw)));
  }
}

}  // namespace comm
