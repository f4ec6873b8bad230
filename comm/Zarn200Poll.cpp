// Poll reply of the Zarn200 driver: status block or stored event, the event
// record read as a value by its bounded reader (DecodePollRecord), the
// handlers of the event families that raise it (their rows:
// Zarn200PollEvents.h), the confirmation and the poll pacing.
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
// neutral value and marks the record short: it is damaged then.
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

// A hexadecimal text as a number (at most 16 digits fit).
uint64_t HexValue(const std::string& s) {
  uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  return v;
}

// The handler that reads and raises a record of an event row on a model: a
// relay panel and an MF reader read some door events their own way; the MF
// reader's other door events (a second reader's access) carry nothing.
enum class THandler : uint8_t { Nothing, MFReader, Door, Alarm, RelayPanel, Climate, Vending, Device, Unhandled };

THandler HandlerOf(const zarn200::TPollEventRow& row, TZarn200Kind kind) {
  using F = zarn200::TEventFamily;
  if (row.RelayPanelForm && kind == TZarn200Kind::RelayPanel) return THandler::RelayPanel;
  if (row.MFReaderForm && kind == TZarn200Kind::MFReader) return THandler::MFReader;
  if (row.Form == zarn200::TEventForm::Granted && kind == TZarn200Kind::MFReader) return THandler::Nothing;
  switch (row.Family) {
    case F::Door: return THandler::Door;
    case F::Alarm: return THandler::Alarm;
    case F::RelayPanel: return THandler::RelayPanel;
    case F::Climate: return THandler::Climate;
    case F::Vending: return THandler::Vending;
    case F::Device: return THandler::Device;
    case F::Unhandled: break;
  }
  return THandler::Unhandled;
}

// Records below kFwPinInEventRecord carry no PIN and the reader in a form of its own.
bool OldRecord(int32_t firmware) { return firmware < kFwPinInEventRecord; }
// Door-overtime and forced-door records that name the reader of their door.
bool NamesDoorReader(const zarn200::TPollEventRow& row, int32_t firmware) {
  return row.ReaderFrom711 && firmware >= kFwDoorEventReader;
}

// ---------------------------------------------------------------------------
// Reading a record: the fields of its row's form, in the order its event
// reads them (the first field past the record is the one a trace names).

struct TRecordFields {
  const zarn200::TPollEventRow& Row;
  const TZarn200Model& Model;
  int32_t Firmware;
  TByteSpan Data;
  TRecordReader& R;
  zarn200::TPollRecord& Out;

  bool Old() const { return OldRecord(Firmware); }
  size_t CardAt() const { return R.Pos(16); }
  size_t TimeAt() const { return R.Plain(9); }
  void Card() { Out.Card = R.Card(CardAt()); }
  void Time() { Out.Time = R.Time(TimeAt()); }
  void Pin() { Out.Pin = R.Pin(R.Pos(28)); }
  void Reader() { Out.Reader = R.Byte(R.Pos(27)); }
  // A refused card read: reader, card, PIN (none in old records), time.
  void Refused() {
    Reader(), Card();
    if (!Old()) Pin();
    Time();
  }
};

// A card read at an MF reader: the door byte, the card, and the number read
// with it (after the reader's number when access was granted).
void ReadMFReader(TRecordFields& f) {
  TRecordReader& r = f.R;
  f.Out.Door = r.Byte(0);
  f.Out.Card = r.HexDigits(1, 8);
  if (f.Row.Form == zarn200::TEventForm::Denied) {
    f.Out.Pin = std::to_string(HexValue(r.HexDigits(9, 8)));
    return;
  }
  f.Out.ReaderNumber = static_cast<uint32_t>(HexValue(r.HexDigits(9, 4)));
  f.Out.Pin = std::to_string(HexValue(r.HexDigits(13, 8)));
}

void ReadDoor(TRecordFields& f) {
  using E = zarn200::TEventForm;
  switch (f.Row.Form) {
    case E::Granted:
      f.Reader(), f.Card(), f.Time();
      if (!f.Old()) f.Pin();
      break;
    case E::Denied: f.Refused(); break;
    case E::Overtime:
    case E::Forced:
      f.Time();
      if (NamesDoorReader(f.Row, f.Firmware)) f.Reader();
      break;
    case E::ExitButton: f.Reader(), f.Time(); break;
    case E::OuterReader: f.Reader(), f.Card(), f.Pin(), f.Time(); break;
    case E::Duress:
    case E::PowerOn: f.Time(); break;
    default: break;
  }
}

void ReadAlarm(TRecordFields& f) {
  using E = zarn200::TEventForm;
  TRecordReader& r = f.R;
  switch (f.Row.Form) {
    case E::Emergency:
    case E::Sensor: f.Time(); break;
    case E::FireZone:
      f.Out.Zone = r.Byte(r.Plain(29));
      f.Time();
      break;
    case E::Arm:
      if (f.Model.Zones == TZoneForm::Zarn160) {
        f.Out.Zone = r.Byte(r.Pos(20));
        f.Out.State = r.Byte(r.Pos(21));
        f.Card(), f.Time();
      } else if (f.Model.Zones == TZoneForm::Zarn180 || f.Model.Zones == TZoneForm::Zarn115) {
        f.Out.Zone = r.Byte(r.Pos(26));
        f.Reader(), f.Card(), f.Time();
      }
      break;
    case E::ArmDenied: f.Reader(), f.Card(), f.Time(); break;
    default: break;  // the alarm-zone record is read by the zone event
  }
}

void ReadRelayPanel(TRecordFields& f) {
  using E = zarn200::TEventForm;
  TRecordReader& r = f.R;
  const bool relayPanel = f.Model.Kind == TZarn200Kind::RelayPanel;
  switch (f.Row.Form) {
    case E::Granted:
      f.Out.Relays = r.RelayMask(r.Pos(26));
      f.Card(), f.Time();
      break;
    case E::Denied: f.Refused(); break;
    case E::Output:
      // By the relay mask on a relay panel, by the output number elsewhere.
      f.Time();
      if (relayPanel) {
        f.Out.Output = r.Byte(r.Pos(26));
        f.Out.State = r.Byte(r.Pos(27));
        f.Out.Relays = r.RelayMask(r.Pos(26));
      } else if (f.Firmware < kFwWideRecords) {
        f.Out.Output = r.Byte(26);
        f.Out.State = r.Byte(27);
      } else {
        const uint8_t b = r.Byte(r.Pos(26));
        f.Out.Output = b & 15;
        f.Out.State = b >> 4;
      }
      break;
    case E::MaskAccess:
      f.Card(), f.Time();
      f.Out.Door = f.Row.Kind != eAccessGranted || relayPanel ? r.LowNibbles8(r.Pos(26)) : r.Byte(r.Pos(26));
      break;
    default: break;
  }
}

void ReadClimate(TRecordFields& f) {
  TRecordReader& r = f.R;
  if (f.Row.Form == zarn200::TEventForm::Analog) {
    f.Out.Card = r.SensorText(f.CardAt());
    const size_t at = r.Plain(37);
    if (r.Need(at, 3)) f.Out.Temperature = zarn200::DecodeTemperature(f.Data, at).value_or(0);
    f.Time();
  } else if (f.Row.Form == zarn200::TEventForm::Gas) {
    if (r.Need(f.CardAt(), 12)) f.Out.GasDigits = f.Data.subspan(f.CardAt(), 12);
    f.Out.GasFlags = r.Byte(r.Plain(28));
    f.Time();
  }
}

void ReadVending(TRecordFields& f) {
  using E = zarn200::TEventForm;
  TRecordReader& r = f.R;
  switch (f.Row.Form) {
    case E::Balance: f.Card(), f.Pin(), f.Time(); break;
    case E::Sale: {
      // A sale that did not end with result 1 carries nothing more.
      const uint8_t result = r.Byte(r.Pos(26));
      if (!r.Ok() || result != 1) break;
      f.Out.Sold = true;
      const uint8_t count = r.Byte(r.Pos(27));
      const uint8_t hi = r.Byte(r.Pos(28));
      const uint8_t lo = r.Byte(r.Pos(28) + 1);
      f.Card(), f.Time();
      f.Out.Pin = Fmt("%d/%d", count, hi * 256 + lo);
      break;
    }
    default: break;
  }
}

void ReadDevice(TRecordFields& f) {
  using E = zarn200::TEventForm;
  TRecordReader& r = f.R;
  if (f.Row.Form == E::DeviceError) {
    // Mains (1) and battery (2) with their state, a battery disconnected (3).
    const uint8_t kind = r.Byte(r.Plain(28));
    if (kind == 1 || kind == 2) {
      const uint8_t state = r.Byte(r.Plain(29));
      f.Out.ErrorCode = kind == 1 ? (state == 1 ? 33 : 34) : (state == 1 ? 35 : 36);
    } else if (kind == 3) {
      f.Out.ErrorCode = 37;
    }
  } else if (f.Row.Form == E::IONotify) {
    f.Reader();
  }
}

// ---------------------------------------------------------------------------
// Raising a record.

// The 1-based position of the lowest set bit; 0 when none is set.
uint32_t LowestBit(uint32_t mask) {
  for (uint32_t i = 0; i < 32; ++i)
    if (mask & (uint32_t{1} << i)) return i + 1;
  return 0;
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
  virtual TEvents AnalogLevel(int32_t value) = 0;
  virtual void ZoneEvent() = 0;
  virtual void Gas(TByteSpan digits, uint8_t flags, const TDateTime& t) = 0;
  virtual void IONotify(uint8_t value) = 0;

 protected:
  ~TEventSteps() = default;
};

// One decoded event record on its way to its family's handler.
struct TEventRecord {
  const zarn200::TPollRecord& P;
  const zarn200::TPollEventRow& Row;
  const TZarn200Model& Model;
  int32_t Firmware;
  int32_t HWVersion;
  TControllerMode Mode;
  TEventSteps& Do;

  bool Old() const { return OldRecord(Firmware); }

  void User(uint32_t door, uint32_t reader, const std::string& u, const std::string& pin, TEvents kind) {
    Do.User(door, reader, u, pin, P.Time, kind);
  }
  void Input(int32_t in, int32_t door, TEvents kind, int32_t value = 2) { Do.Input(in, door, P.Time, kind, value); }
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
      trace::Error(kCategory, Fmt("Event %d: reader byte %d names no door latch", P.Event, reader));
    }
  }
};

// A card read at an MF reader: granted (event 5) with the reader's number,
// refused (event 6).
void MFReaderEvent(TEventRecord& e) {
  const zarn200::TPollRecord& p = e.P;
  if (e.Row.Form == zarn200::TEventForm::Denied) {
    e.Do.User(p.Door, 1, p.Card, p.Pin, Platform().NowLocal(), eAccessDenied);
    return;
  }
  e.Do.User(p.Door, p.ReaderNumber, p.Card, p.Pin, Platform().NowLocal(), eAccessGranted);
  e.Do.LastCard() = p.Card;
}

void DoorEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  const zarn200::TPollRecord& p = e.P;
  const zarn200::TPollEventRow& row = e.Row;
  const uint8_t R = p.Reader;
  switch (row.Form) {
    case E::Duress:
      e.User(e.Door(row.Reader), row.Reader, std::string(Zarn200EventText(p.Event)), "", row.Kind);
      break;
    case E::Granted: {
      const uint32_t d = e.Door(row.Reader);
      if (e.Old()) {
        e.User(d, R, p.Card, "", row.Kind);
      } else {
        const TEvents kind = e.HWVersion == 9 && !(R & 0x40) ? eCheckIn : row.Kind;
        e.User(d, R & 7u, p.Card, p.Pin, kind);
      }
      e.Do.LastCard() = p.Card;
      break;
    }
    case E::Denied: e.User(e.Door(row.Reader), R, p.Card, p.Pin, row.Kind); break;
    case E::Overtime:
      if (NamesDoorReader(row, e.Firmware)) {
        e.User(e.Do.ReaderDoor(R), 0, e.Do.LastCard(), "", row.Kind);
        e.Latch(static_cast<size_t>(R) + 3, R);
      } else {
        e.User(e.Door(row.Reader), 0, e.Do.LastCard(), "", row.Kind);
      }
      break;
    case E::ExitButton: {
      const uint32_t d = e.Door(R);
      e.Input(e.Do.ExitButton(d), static_cast<int32_t>(d), row.Kind);
      break;
    }
    case E::Forced:
      if (NamesDoorReader(row, e.Firmware)) {
        const uint32_t d = e.Door(R);
        const int32_t exit = e.Do.ExitButton(d);
        e.Input(exit == 0 ? 0 : exit + 1, static_cast<int32_t>(d), row.Kind);
        e.Latch(static_cast<size_t>(R) - 1, R);
      } else {
        e.Input(row.Input, e.Do.InputDoor(row.Input), row.Kind);
      }
      break;
    case E::PowerOn:
      e.User(e.Door(0), 0, "Power On", e.Old() ? "" : std::string(kPinFromPC), row.Kind);
      break;
    case E::OuterReader:
      e.User(e.Door(row.Reader), R, p.Card, p.Pin, row.Kind);
      if (row.Kind == eAccessGranted) e.Do.LastCard() = p.Card;
      break;
    default: break;
  }
}

void AlarmEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  const zarn200::TPollRecord& p = e.P;
  const zarn200::TPollEventRow& row = e.Row;
  switch (row.Form) {
    case E::Emergency: e.Input(e.Model.EmergencyInput, 0, row.Kind); break;
    case E::FireZone: e.Input(p.Zone, 0, row.Kind); break;
    case E::Sensor: e.Input(row.Input, e.Do.InputDoor(row.Input), row.Kind); break;
    case E::Zone: e.Do.ZoneEvent(); break;
    case E::Arm:
      if (e.Model.Zones == TZoneForm::Zarn160) {
        if (p.State == 0) e.User(p.Zone, p.Zone, p.Card, "", eDisarm);
        if (p.State == 1) e.User(p.Zone, p.Zone, p.Card, "", eArm);
      } else if (e.Model.Zones == TZoneForm::Zarn180 || e.Model.Zones == TZoneForm::Zarn115) {
        e.User(e.Door(p.Zone), p.Zone, p.Card, "", (p.Reader & 0x40) ? eArm : eDisarm);
      }
      break;
    case E::ArmDenied: {
      const TEvents kind = (e.Firmware < kFwArmDeniedFlag || (p.Reader & 0x10)) ? row.Kind : eDisamDenied;
      e.User(e.Door(p.Reader), p.Reader, p.Card, "", kind);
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
  const zarn200::TPollRecord& p = e.P;
  const uint8_t n = p.Output, state = p.State;
  uint32_t d = 0;
  TEvents kind;
  if (e.Model.Kind == TZarn200Kind::RelayPanel) {
    kind = e.Row.Kind;
    const std::optional<uint32_t> door = MaskDoor(e.Mode, p.Relays);
    if (!door) return;
    d = *door;
  } else {
    d = static_cast<uint32_t>(e.Do.OutputDoor(n));
    kind = state == 1 ? eOpenFromPC : eCloseFromPC;
  }
  const std::string_view fname = e.Do.OutputFunctionName(n);
  const std::string_view sname = state <= 9 ? IOStateName(state + 1).value_or("Unknown") : "Unknown";
  const std::string u = Fmt("%.*s #%d %.*s from PC", static_cast<int>(fname.size()), fname.data(), n,
                            static_cast<int>(sname.size()), sname.data());
  e.User(d, 0, u, std::string(kPinFromPC), kind);
}

void RelayPanelEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  const zarn200::TPollRecord& p = e.P;
  const zarn200::TPollEventRow& row = e.Row;
  switch (row.Form) {
    case E::Granted:
      if (const std::optional<uint32_t> d = MaskDoor(e.Mode, p.Relays))
        e.User(*d, row.Reader, p.Card, std::string(kPinFromPC), row.Kind);
      break;
    case E::Denied: e.User(1, row.Reader, p.Card, p.Pin, row.Kind); break;
    case E::Output: OutputEvent(e); break;
    case E::MaskAccess: e.User(p.Door, row.Reader, p.Card, "", row.Kind); break;
    default: break;
  }
}

void ClimateEvent(TEventRecord& e) {
  const zarn200::TPollRecord& p = e.P;
  if (e.Row.Form == zarn200::TEventForm::Analog) {
    e.Input(e.Do.SensorIndex(p.Card), 0, e.Do.AnalogLevel(p.Temperature), 100 * p.Temperature);
  } else if (e.Row.Form == zarn200::TEventForm::Gas) {
    e.Do.Gas(p.GasDigits, p.GasFlags, p.Time);
  }
}

void VendingEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  const zarn200::TPollRecord& p = e.P;
  switch (e.Row.Form) {
    case E::Balance: e.User(e.Door(e.Row.Reader), e.Row.Reader, p.Card, p.Pin, e.Row.Kind); break;
    case E::Sale:
      if (!p.Sold) {
        e.Do.Error(ceCustomError, TZarn200::kErrVendingResult);
        break;
      }
      e.User(e.Door(e.Row.Reader), e.Row.Reader, p.Card, p.Pin, e.Row.Kind);
      break;
    case E::VendingLink:
      if (std::string* note = e.Do.CommandNote()) *note = "Error Controller<>Vending |" + *note;
      e.Do.Error(ceCustomError, TZarn200::kErrVendingLink);
      break;
    default: break;
  }
}

void DeviceEvent(TEventRecord& e) {
  using E = zarn200::TEventForm;
  switch (e.Row.Form) {
    case E::DeviceError:
      if (e.P.ErrorCode != 0) e.Do.Error(ceCtrlError, e.P.ErrorCode);
      break;
    case E::OneWireError:
      if (std::string* note = e.Do.CommandNote()) *note += " 1W Communication error with external module(s)|";
      e.Do.Error(ceCtrlError, 45);
      break;
    case E::IONotify: e.Do.IONotify(e.P.Reader); break;
    default: break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The event record as a value.

TDecodeResult<zarn200::TPollRecord> zarn200::DecodePollRecord(const TZarn200Model& AModel, int32_t AFirmware,
                                                             TByteSpan AData) {
  const std::optional<uint8_t> event = TranslatePollEvent(AModel, AFirmware, AData);
  if (!event) return TDecodeResult<TPollRecord>::Bad(Fmt("record of %zu bytes holds no event code", AData.size()));
  return DecodePollRecord(AModel, AFirmware, AData, *event);
}

TDecodeResult<zarn200::TPollRecord> zarn200::DecodePollRecord(const TZarn200Model& AModel, int32_t AFirmware,
                                                             TByteSpan AData, uint8_t AEvent) {
  TDecodeResult<TPollRecord> result;
  TPollRecord& out = result.Value.emplace();
  out.Event = AEvent;
  const TPollEventRow& row = PollEventRow(AEvent);
  TRecordReader r(AData, AFirmware);
  TRecordFields f{row, AModel, AFirmware, AData, r, out};
  switch (HandlerOf(row, AModel.Kind)) {
    case THandler::MFReader: ReadMFReader(f); break;
    case THandler::Door: ReadDoor(f); break;
    case THandler::Alarm: ReadAlarm(f); break;
    case THandler::RelayPanel: ReadRelayPanel(f); break;
    case THandler::Climate: ReadClimate(f); break;
    case THandler::Vending: ReadVending(f); break;
    case THandler::Device: ReadDevice(f); break;
    case THandler::Nothing:
    case THandler::Unhandled: break;
  }
  if (!r.Ok()) {
    result.Value.reset();
    result.Damaged = Fmt("record of %zu bytes ends before byte %zu", AData.size(), r.FirstMissing());
  }
  return result;
}

// ---------------------------------------------------------------------------
// The poll reply.

TZarn200::TPollRead TZarn200::ReadPoll(TByteSpan AData) const {
  TPollRead read;
  const TControllerType type = FControllerType;
  const int32_t fw = HWFirmwareVersion;
  if (static_cast<int32_t>(AData.size()) == StatusLength(type, fw)) {
    read.Status = true;
    return read;
  }
  const TZarn200Model& model = Zarn200Model(type);
  read.Event = zarn200::TranslatePollEvent(model, fw, AData);
  if (!read.Event) return read;
  read.Record = zarn200::DecodePollRecord(model, fw, AData, *read.Event);
  read.PinBytes = EventPinBytes(type, *read.Event, fw);
  return read;
}

void TZarn200::RaisePollReply(const TZarn200Reply& AReply) {
  const uint32_t idlePacing = Zarn200Model(FControllerType).IdlePacingMs;
  if (AReply.Code != CommandCode(cmPool)) {
    MaxTimeBetweenCmd = idlePacing;
    return;
  }
  const TByteSpan data = AReply.Data;
  // Read once, before the reply was traced (ProccessResponse).
  const TPollRead& poll = *fPollRead;
  bool confirm = false;
  if (poll.Status) {
    DecodeIOStatus(data);
  } else {
    const auto& record = poll.Record;
    const auto n = poll.Event;
    if (n) {
      FEventsStored = true;
      if (record.Value) {
        RaisePollEvent(*record.Value, data);
      } else {
        // A record too short for the fields of its event raises nothing; it
        // is confirmed like a stored one.
        trace::Error(kCategory, Fmt("Event %d: ", *n) + record.Damaged + "; not raised: " +
                                    HexDump(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                            poll.PinBytes));
      }
      // An event the handlers could not store stays in the device: the next
      // poll, after the idle pacing, reads it again.
      confirm = FEventsStored;
      if (!confirm) trace::Warning(kCategory, Fmt("Event %d not stored, not confirmed", *n));
    } else {
      trace::Error(kCategory, "Poll reply too short for an event code, not confirmed: " + Hex(data));
    }
  }
  if (confirm && DownloadEvents()) {
    cmdPoolConfirm();
    MaxTimeBetweenCmd = zarn200::kEventDownloadPacingMs;
  } else {
    MaxTimeBetweenCmd = idlePacing;
  }
}

void TZarn200::RaisePollEvent(const zarn200::TPollRecord& ARecord, TByteSpan AData) {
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
    TEvents AnalogLevel(int32_t v) override {
      return v <= z.FTemperatureMin ? eAnalogLow : v >= z.FTemperatureMax ? eAnalogHigh : eAnalogNormal;
    }
    void ZoneEvent() override { z.DecodeZoneEvent(data); }
    void Gas(TByteSpan digits, uint8_t flags, const TDateTime& t) override {
      z.DecodeGasLevels(digits, flags, t);
    }
    void IONotify(uint8_t value) override {
      if (z.OnIONotify) z.OnIONotify(&z, iotUnknown, 0, ieNone, value);
    }
    TZarn200& z;
    TByteSpan data;
  } steps(*this, AData);

  const zarn200::TPollEventRow& row = zarn200::PollEventRow(ARecord.Event);
  const TZarn200Model& model = Zarn200Model(FControllerType);
  TEventRecord e{ARecord, row, model, HWFirmwareVersion, HWVersion, FControllerMode, steps};
  switch (HandlerOf(row, model.Kind)) {
    case THandler::MFReader: return MFReaderEvent(e);
    case THandler::Door: return DoorEvent(e);
    case THandler::Alarm: return AlarmEvent(e);
    case THandler::RelayPanel: return RelayPanelEvent(e);
    case THandler::Climate: return ClimateEvent(e);
    case THandler::Vending: return VendingEvent(e);
    case THandler::Device: return DeviceEvent(e);
    case THandler::Nothing: return;
    case THandler::Unhandled: return steps.Error(ceCustomError, kErrUnhandledEvent);
  }
}

}  // namespace comm
