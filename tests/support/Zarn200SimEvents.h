#pragma once
// Stored events, status blocks, card memory and clock of a simulated
// Zarn200-family device, written from the wire format (no driver code):
//
//   FA poll      -> the oldest stored event record, else the status block
//   DA confirm   -> drops the oldest record
//   D1 card      -> writes a card (A/B form: B marks the bits written, A holds
//                   their values); a card left without readers or relays is
//                   removed; E7 when the memory is full
//   D2 delete    -> removes a card
//   F1 look-up   -> the card (10, 11 or 12 data bytes), E9 not found, EA no cards
//   F2 list      -> five zero bytes: the card count; otherwise one block
//
// Install it after the configuration memory of the same device (it answers
// F2 itself). DB relay commands, DC initialisations and D7 clock settings
// are read from the device's request log, so the configuration memory's
// handlers for them stay in place.
//
//   zsim::Zarn200Sim dev(1, *zsim::FindProfile("Zarn110-715"));
//   zsim::DeviceStore store(dev);
//   store.Push(store.CardRead(1, "0000001234", "1234", zsim::ReadKind::Granted, zsim::DevTime{}));
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Zarn200Sim.h"

namespace zsim {

// Lengths and field positions of one model at one firmware band: a
// hand-written table of status and event lengths.
struct Layout {
  int Type = -1;
  int Firmware = 0;
  size_t StatusLength = 0;  // data bytes of a status block
  size_t EventLength = 0;   // data bytes of a full event record
  bool Shifted = false;     // from firmware 732: positions below 27 move by two, from 27 by one

  // Data byte of field position p.
  size_t At(size_t p) const { return Shifted ? (p < 27 ? p + 2 : p + 1) : p; }
  // Fields that move by two from 732 whatever their position (time, system
  // information, fire zone, gas flags, analog value).
  size_t Plain(size_t p) const { return Shifted ? p + 2 : p; }
  size_t CodeAt() const { return Shifted ? 10 : 8; }
};
Layout LayoutFor(int type, int firmware);
inline Layout LayoutFor(const Profile& p) { return LayoutFor(p.Type, p.Firmware); }

// A date and time as the device keeps it.
struct DevTime {
  int Year = 2025, Month = 3, Day = 3, Hour = 8, Minute = 0, Second = 0;
  int DayOfWeek = 1;  // 1 Monday .. 7 Sunday (not read by the host)
  std::string Bcd() const;  // seconds, minutes, hours, weekday, day, month, year - 2000
};

// One event record under construction. Fields are written at their
// positions for the model; the record is padded to the event length of the
// model and grows when a field lies beyond it.
class Record {
 public:
  Record(const Layout& layout, uint8_t code);

  Record& Time(const DevTime& t);                 // at 9 (moves with firmware 732)
  Record& Card(const std::string& digits);        // 10 digit characters at 16
  Record& Pin(const std::string& digits);         // 4 digit characters as 2 nibble bytes at 28
  Record& Reader(uint8_t r);                      // reader byte at 27
  Record& Field(size_t position, const std::string& bytes);  // at a field position
  Record& Plain(size_t position, const std::string& bytes);  // fields that move by two
  Record& Data(size_t index, const std::string& bytes);      // at a data byte, unmoved
  Record& Length(size_t n);                                  // cut or pad to n data bytes
  const std::string& Bytes() const { return data_; }
  const Layout& GetLayout() const { return layout_; }

 private:
  void Put(size_t at, const std::string& bytes);
  Layout layout_;
  std::string data_;
};

enum class ReadKind : uint8_t { Granted, Denied, Schedule, Antipassback };

// A card as the device stores it.
struct SimCard {
  std::string Number;                 // 10 digit characters
  std::string Pin = "0000";           // 4 digit characters
  std::array<uint8_t, 4> TS{};        // schedule per reader (firmware 732 and the Zarn130/Zarn180 byte); TS[0]
                                      // otherwise holds the whole schedule byte
  uint8_t DoorByte = 0;               // readers in bits 0..3, option and alarm bits above
  uint8_t AlarmMask = 0, DoorMask = 0;  // Zarn180, Zarn115
  uint32_t Relays = 0;                // relay panels
  std::string MFPin, MFObject;        // MF reader: 8 and 4 hexadecimal digit values
  std::array<uint8_t, 7> Sensor{};    // temperature module: the sensor id
};

// What the status block reports; filled into the model's positions.
struct StatusBlock {
  uint16_t Inputs = 0;       // bit i-1 is input i (relay panels: bit i is input i)
  uint16_t Outputs = 0;      // bit i-1 is output i; open relays add theirs
  uint8_t VoltageHigh = 0;   // the two voltage bytes (BCD digits for most models)
  uint8_t VoltageLow = 0;
  std::array<uint8_t, 4> Zones{};      // Zarn180 zones 1..4; Zarn115 zone 1
  std::array<uint8_t, 2> Zarn160Lines{};  // firmware 708 on: 3-bit line values
  uint8_t Zarn160Zone = 0;   // below 708: the zone and line byte
  uint8_t Sensor = 0;        // temperature module: the sensor named
  uint8_t Sign = '+';
  uint8_t ValueHigh = 0, ValueLow = 0;  // the value as two hexadecimal digit pairs
  std::array<uint8_t, 5> Kelvane{};
  std::array<int, 4> Gas{};  // LPG reference, CO reference, LPG, CO (each as three digit bytes)
  uint8_t MFByte0 = 1;
  std::map<size_t, uint8_t> Raw;  // data bytes forced last
  std::optional<size_t> Length;   // another block length

  // Two BCD bytes of four decimal digits (1234 gives 0x12 0x34).
  void SetVoltageDigits(int value);
};

class DeviceStore {
 public:
  explicit DeviceStore(Zarn200Sim& device);
  ~DeviceStore();  // removes its handlers; declare the device first
  DeviceStore(const DeviceStore&) = delete;
  DeviceStore& operator=(const DeviceStore&) = delete;

  const Layout& GetLayout() const { return layout_; }

  // ---- stored events
  Record NewRecord(uint8_t code) const { return Record(layout_, code); }
  void Push(const Record& r) { events_.push_back(r.Bytes()); }
  void PushRaw(const std::string& data) { events_.push_back(data); }
  size_t StoredEvents() const { return events_.size(); }
  const std::deque<std::string>& Events() const { return events_; }
  // The next confirmation does not reach the device: nothing is dropped and no reply goes out.
  void LoseNextConfirm() { loseConfirm_ = true; }
  // The next confirmation drops the record but its reply is lost.
  void DropNextConfirmReply();
  size_t Confirmations() const { return confirmations_; }

  // Records of this model. Raw codes come from the device's own numbering.
  Record CardRead(int reader, const std::string& card, const std::string& pin, ReadKind kind,
                  const DevTime& t) const;
  // Door events: the code names the door (where the numbering has one per
  // door), the reader byte a reader of that door.
  Record Exit(int door, uint8_t reader, const DevTime& t) const;
  Record ForcedOpen(int door, uint8_t reader, const DevTime& t) const;
  Record Overtime(int door, uint8_t reader, const DevTime& t) const;
  Record Emergency(const DevTime& t) const;
  Record FireZone(int kind, uint8_t zone, const DevTime& t) const;  // kind 0 normal .. 4 short to ground
  Record SystemInfo(uint8_t kind, uint8_t state, const DevTime& t) const;
  Record OutputFromPC(uint8_t output, uint8_t state, const DevTime& t) const;
  Record RelayOutputFromPC(uint32_t mask, const DevTime& t) const;
  Record Zone(uint8_t zone, uint8_t flags, const DevTime& t) const;
  Record Arm(uint8_t zone, bool armed, const std::string& card, const DevTime& t) const;
  Record RelayCard(bool reader2, uint32_t mask, const std::string& card, const DevTime& t) const;
  Record Lift(int reader, bool granted, uint32_t lift, const std::string& card, const DevTime& t) const;
  Record VendingRequest(const std::string& card, const std::string& pin, const DevTime& t) const;
  Record VendingFinish(uint8_t result, uint8_t item, uint16_t value, const std::string& card,
                       const DevTime& t) const;
  Record Analog(const std::array<uint8_t, 7>& sensor, int value, bool high, const DevTime& t) const;
  Record Gas(const std::array<int, 4>& readings, uint8_t flags, const DevTime& t) const;
  // MF reader: code 1 refused, 2..10 accepted; hexadecimal digit values.
  std::string MF(uint8_t code, const std::string& card8, const std::string& reader4,
                 const std::string& number8) const;

  // ---- status block
  StatusBlock Status;
  std::string StatusData(uint64_t nowUs) const;

  // ---- card memory
  size_t Capacity = 1000;
  size_t LookupLength = 10;  // data bytes of a found card's look-up reply (10, 11 or 12)
  std::vector<SimCard> Cards;
  const SimCard* FindCard(const std::string& number) const;
  void AddSensor(const std::array<uint8_t, 7>& id);
  // Data of one card-list record of this model.
  std::string ListRecord(const SimCard& c) const;

  // ---- clock: the D7 settings the device heard (their seven BCD bytes)
  struct ClockSet {
    uint64_t TimeUs = 0;
    std::string Bcd;
  };
  std::vector<ClockSet> ClockSets() const;

 private:
  std::optional<Reply> Poll(const Request& r);
  std::optional<Reply> Confirm(const Request& r);
  std::optional<Reply> WriteCard(const Request& r);
  std::optional<Reply> DeleteCard(const Request& r);
  std::optional<Reply> Lookup(const Request& r);
  std::optional<Reply> List(const Request& r);
  std::string CountDigits() const;
  // Reads DC initialisations from the request log.
  void Sync();
  bool DoorController() const;

  Zarn200Sim& dev_;
  Layout layout_;
  std::deque<std::string> events_;
  bool loseConfirm_ = false;
  size_t confirmations_ = 0;
  size_t logSeen_ = 0;
};

}  // namespace zsim
