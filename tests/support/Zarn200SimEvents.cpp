#include "Zarn200SimEvents.h"

#include <algorithm>
#include <cstdio>

namespace zsim {

namespace {

constexpr uint8_t kMemoryFull = 0xE7;
constexpr uint8_t kNotFound = 0xE9;
constexpr uint8_t kNoCards = 0xEA;

std::string Byte(int v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

// Digit characters as digit-value bytes.
std::string Values(const std::string& digits) {
  std::string out;
  for (char c : digits) out.push_back(static_cast<char>(c - '0'));
  return out;
}

std::string Hex8(uint32_t v, size_t width) {  // width hexadecimal digit values, most significant first
  std::string out(width, '\0');
  for (size_t i = width; i-- > 0;) {
    out[i] = static_cast<char>(v & 15);
    v >>= 4;
  }
  return out;
}

bool IsAllDigits(const std::string& s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) > 9) return false;
  return true;
}

// The device's own numbering of its event codes.
enum class Numbering { Old, New, Zarn170, Zarn50 };

Numbering NumberingOf(const Profile& p) {
  if ((p.Type == 13 && p.Firmware >= 713) || (p.Type == 21 && p.Firmware >= 736) || p.Type == 26 ||
      p.Type == 27 || p.Type == 28)
    return Numbering::New;
  if (p.Type == 18) return Numbering::Zarn170;
  if (p.Type == 31) return Numbering::Zarn50;
  return Numbering::Old;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lengths per model and firmware band.

Layout LayoutFor(int type, int fw) {
  struct Row {
    int S, E;
  };
  // Status and event lengths: generic door controllers and panels, then the
  // models that differ.
  Row r{};
  if (fw < 600) {
    switch (type) {
      case 21: r = {10, 38}; break;
      case 23: r = {10, 40}; break;
      case 25: r = {13, 21}; break;
      case 27: r = {14, 28}; break;
      case 28: r = {11, 28}; break;
      case 29: r = {9, 28}; break;
      case 30: r = {16, 30}; break;
      default: r = {10, 28}; break;
    }
  } else if (fw < 708) {
    switch (type) {
      case 21: r = {12, 38}; break;
      case 23: r = {12, 40}; break;
      case 25: r = {13, 21}; break;
      case 27: r = {16, 30}; break;
      case 28: r = {13, 30}; break;
      case 29: r = {11, 30}; break;
      case 30: r = {18, 32}; break;
      default: r = {12, 30}; break;
    }
  } else if (fw < 732) {
    switch (type) {
      case 21: r = {6, 38}; break;
      case 23: r = {6, 40}; break;
      case 25: r = {13, 27}; break;
      case 27: r = {10, 30}; break;
      case 28: r = {7, 30}; break;
      case 29: r = {5, 30}; break;
      case 30: r = {12, 32}; break;
      default: r = {6, 30}; break;
    }
  } else {
    switch (type) {
      case 21: r = {14, fw >= 735 ? 32 : 38}; break;
      case 23: r = {14, 40}; break;
      case 25: r = {14, 27}; break;
      case 27: r = {14, 34}; break;
      case 28: r = {14, 37}; break;
      case 29: r = {14, 39}; break;
      case 30: r = {14, 34}; break;
      default: r = {14, 38}; break;
    }
  }
  Layout l;
  l.Type = type;
  l.Firmware = fw;
  l.StatusLength = static_cast<size_t>(r.S);
  l.EventLength = static_cast<size_t>(r.E);
  l.Shifted = fw >= 732;
  return l;
}

std::string DevTime::Bcd() const {
  return Byte(ToBcd(Second)) + Byte(ToBcd(Minute)) + Byte(ToBcd(Hour)) + Byte(ToBcd(DayOfWeek)) + Byte(ToBcd(Day)) +
         Byte(ToBcd(Month)) + Byte(ToBcd(Year - 2000));
}

// ---------------------------------------------------------------------------
// Records.

Record::Record(const Layout& layout, uint8_t code) : layout_(layout), data_(layout.EventLength, '\0') {
  if (layout_.Type == 25)
    Put(0, Byte(code));
  else
    Put(layout_.CodeAt(), Byte(code));
}

void Record::Put(size_t at, const std::string& bytes) {
  if (data_.size() < at + bytes.size()) data_.resize(at + bytes.size(), '\0');
  data_.replace(at, bytes.size(), bytes);
}

Record& Record::Time(const DevTime& t) {
  Put(layout_.Plain(9), t.Bcd());
  return *this;
}

Record& Record::Card(const std::string& digits) {
  Put(layout_.At(16), Values(digits));
  return *this;
}

Record& Record::Pin(const std::string& digits) {
  std::string b;
  for (size_t i = 0; i + 1 < digits.size() && b.size() < 2; i += 2)
    b += Byte(((digits[i] - '0') << 4) | (digits[i + 1] - '0'));
  Put(layout_.At(28), b);
  return *this;
}

Record& Record::Reader(uint8_t r) {
  Put(layout_.At(27), Byte(r));
  return *this;
}

Record& Record::Field(size_t position, const std::string& bytes) {
  Put(layout_.At(position), bytes);
  return *this;
}

Record& Record::Plain(size_t position, const std::string& bytes) {
  Put(layout_.Plain(position), bytes);
  return *this;
}

Record& Record::Data(size_t index, const std::string& bytes) {
  Put(index, bytes);
  return *this;
}

Record& Record::Length(size_t n) {
  data_.resize(n, '\0');
  return *this;
}

// ---------------------------------------------------------------------------
// The store.

DeviceStore::DeviceStore(Zarn200Sim& device) : dev_(device), layout_(LayoutFor(device.GetProfile())) {
  dev_.SetHandler(0xFA, [this](Core&, const Request& r) { return Poll(r); });
  dev_.SetHandler(0xDA, [this](Core&, const Request& r) { return Confirm(r); });
  dev_.SetHandler(0xD1, [this](Core&, const Request& r) { return WriteCard(r); });
  dev_.SetHandler(0xD2, [this](Core&, const Request& r) { return DeleteCard(r); });
  dev_.SetHandler(0xF1, [this](Core&, const Request& r) { return Lookup(r); });
  dev_.SetHandler(0xF2, [this](Core&, const Request& r) { return List(r); });
}

DeviceStore::~DeviceStore() {
  for (uint8_t code : {0xFA, 0xDA, 0xD1, 0xD2, 0xF1, 0xF2}) dev_.ClearHandler(code);
}

bool DeviceStore::DoorController() const {
  const int t = layout_.Type;
  return (t >= 13 && t <= 18) || (t >= 26 && t <= 28) || t == 31;
}

void DeviceStore::Sync() {
  const auto& log = dev_.Log();
  for (; logSeen_ < log.size(); ++logSeen_) {
    const Request& q = log[logSeen_];
    if (!q.Framed || !q.CrcOk || q.Address != dev_.Address() || q.Code != 0xDC || q.Data.size() < 1) continue;
    switch (static_cast<uint8_t>(q.Data[0])) {
      case 1:
        Cards.clear();
        events_.clear();
        break;
      case 3: Cards.clear(); break;
      case 4: events_.clear(); break;
      default: break;
    }
  }
}

void DeviceStore::DropNextConfirmReply() { dev_.AddFault(Fault::Silent().ForCode(0xDA).Times(1)); }

std::optional<Reply> DeviceStore::Poll(const Request& r) {
  Sync();
  if (!events_.empty()) return Reply{r.Code, events_.front(), kOk};
  return Reply{r.Code, StatusData(r.TimeUs), kOk};
}

std::optional<Reply> DeviceStore::Confirm(const Request& r) {
  Sync();
  if (loseConfirm_) {
    loseConfirm_ = false;
    return std::nullopt;
  }
  ++confirmations_;
  if (!events_.empty()) events_.pop_front();
  return Reply{r.Code, "", kOk};
}

// ---------------------------------------------------------------------------
// Records of this model.

Record DeviceStore::CardRead(int reader, const std::string& card, const std::string& pin, ReadKind kind,
                             const DevTime& t) const {
  const int k = static_cast<int>(kind);
  int code = 0;
  switch (NumberingOf(dev_.GetProfile())) {
    case Numbering::Old: code = (reader == 2 ? 9 : 5) + k; break;
    case Numbering::New: code = 3 + 4 * (std::clamp(reader, 1, 4) - 1) + k; break;
    case Numbering::Zarn170: code = reader <= 2 ? (reader == 2 ? 9 : 5) + k : (reader == 3 ? 21 : 25) + k; break;
    case Numbering::Zarn50: code = kind == ReadKind::Granted ? 3 : kind == ReadKind::Denied ? 4 : 6; break;
  }
  Record rec = NewRecord(static_cast<uint8_t>(code));
  rec.Time(t).Card(card).Reader(static_cast<uint8_t>(reader));
  if (layout_.Firmware >= 600) rec.Pin(pin);
  return rec;
}

Record DeviceStore::Exit(int door, uint8_t reader, const DevTime& t) const {
  int code;
  switch (NumberingOf(dev_.GetProfile())) {
    case Numbering::New: code = 20 + door; break;  // 21..24
    case Numbering::Zarn170: code = 14 + door; break;  // 15..18
    case Numbering::Zarn50: code = 21; break;
    default: code = door == 2 ? 16 : 15; break;
  }
  Record rec = NewRecord(static_cast<uint8_t>(code));
  rec.Time(t).Reader(reader);
  return rec;
}

Record DeviceStore::ForcedOpen(int door, uint8_t reader, const DevTime& t) const {
  const bool numbered = NumberingOf(dev_.GetProfile()) == Numbering::New;
  Record rec = NewRecord(static_cast<uint8_t>(numbered ? 26 : (door == 2 ? 18 : 17)));
  rec.Time(t).Reader(reader);
  return rec;
}

Record DeviceStore::Overtime(int door, uint8_t reader, const DevTime& t) const {
  const bool numbered = NumberingOf(dev_.GetProfile()) == Numbering::New;
  Record rec = NewRecord(static_cast<uint8_t>(numbered ? 25 : (door == 2 ? 14 : 13)));
  rec.Time(t).Reader(reader);
  return rec;
}

Record DeviceStore::Emergency(const DevTime& t) const {
  Record rec = NewRecord(19);
  rec.Time(t);
  return rec;
}

Record DeviceStore::FireZone(int kind, uint8_t zone, const DevTime& t) const {
  Record rec = NewRecord(static_cast<uint8_t>(21 + kind));
  rec.Time(t).Plain(29, Byte(zone));
  return rec;
}

Record DeviceStore::SystemInfo(uint8_t kind, uint8_t state, const DevTime& t) const {
  Record rec = NewRecord(26);
  rec.Time(t).Plain(28, Byte(kind)).Plain(29, Byte(state));
  return rec;
}

Record DeviceStore::OutputFromPC(uint8_t output, uint8_t state, const DevTime& t) const {
  Record rec = NewRecord(31);
  rec.Time(t);
  if (layout_.Shifted)
    rec.Field(26, Byte(output | (state << 4)));
  else
    rec.Field(26, Byte(output)).Field(27, Byte(state));
  return rec;
}

namespace {
std::string MaskDigits(uint32_t mask) {
  std::string d;
  for (int shift = 24; shift >= 0; shift -= 8) d += DigitBytes((mask >> shift) & 0xFF, 3);
  return d;
}
}  // namespace

Record DeviceStore::RelayOutputFromPC(uint32_t mask, const DevTime& t) const {
  Record rec = NewRecord(31);
  rec.Time(t).Field(26, MaskDigits(mask));
  return rec;
}

Record DeviceStore::RelayCard(bool reader2, uint32_t mask, const std::string& card, const DevTime& t) const {
  const bool numbered = NumberingOf(dev_.GetProfile()) == Numbering::New;
  const int code = numbered ? (reader2 ? 7 : 3) : (reader2 ? 9 : 5);
  Record rec = NewRecord(static_cast<uint8_t>(code));
  rec.Time(t).Card(card).Field(26, MaskDigits(mask));
  return rec;
}

Record DeviceStore::Zone(uint8_t zone, uint8_t flags, const DevTime& t) const {
  // Zone events keep the positions below firmware 732.
  Record rec = NewRecord(34);
  const std::string code = rec.Bytes().substr(layout_.CodeAt(), 1);
  rec.Data(9, t.Bcd()).Data(layout_.CodeAt(), code).Data(26, Byte(zone)).Data(27, Byte(flags));
  return rec;
}

Record DeviceStore::Arm(uint8_t zone, bool armed, const std::string& card, const DevTime& t) const {
  Record rec = NewRecord(35);
  rec.Time(t).Card(card);
  if (layout_.Type == 17)
    rec.Field(20, Byte(zone)).Field(21, Byte(armed ? 1 : 0));
  else
    rec.Field(26, Byte(zone)).Reader(armed ? 0x40 : 0);
  return rec;
}

Record DeviceStore::Lift(int reader, bool granted, uint32_t lift, const std::string& card, const DevTime& t) const {
  const int code = reader == 2 ? (granted ? 43 : 44) : (granted ? 41 : 42);
  Record rec = NewRecord(static_cast<uint8_t>(code));
  rec.Time(t).Card(card).Field(26, Hex8(lift, 8));
  return rec;
}

Record DeviceStore::VendingRequest(const std::string& card, const std::string& pin, const DevTime& t) const {
  Record rec = NewRecord(46);
  rec.Time(t).Card(card).Pin(pin);
  return rec;
}

Record DeviceStore::VendingFinish(uint8_t result, uint8_t item, uint16_t value, const std::string& card,
                                  const DevTime& t) const {
  Record rec = NewRecord(47);
  rec.Time(t).Card(card).Field(26, Byte(result)).Field(27, Byte(item)).Field(28, Byte(value >> 8) + Byte(value & 0xFF));
  return rec;
}

Record DeviceStore::Analog(const std::array<uint8_t, 7>& sensor, int value, bool high, const DevTime& t) const {
  Record rec = NewRecord(high ? 51 : 52);
  std::string id;
  for (uint8_t b : sensor) id += DigitBytes(b, 3);
  rec.Time(t).Field(16, id).Plain(37, DigitBytes(static_cast<uint64_t>(value < 0 ? 255 + value : value), 3));
  return rec;
}

Record DeviceStore::Gas(const std::array<int, 4>& readings, uint8_t flags, const DevTime& t) const {
  Record rec = NewRecord(54);
  std::string digits;
  for (int g : readings) digits += DigitBytes(static_cast<uint64_t>(g), 3);
  rec.Time(t).Field(16, digits).Plain(28, Byte(flags));
  return rec;
}

std::string DeviceStore::MF(uint8_t code, const std::string& card8, const std::string& reader4,
                            const std::string& number8) const {
  std::string d = Byte(code) + card8;
  if (code == 1)
    d += number8;
  else
    d += reader4 + number8;
  if (d.size() < layout_.EventLength) d.resize(layout_.EventLength, '\0');
  return d;
}

// ---------------------------------------------------------------------------
// Status block.

void StatusBlock::SetVoltageDigits(int value) {
  VoltageHigh = ToBcd(value / 100 % 100);
  VoltageLow = ToBcd(value % 100);
}

std::string DeviceStore::StatusData(uint64_t nowUs) const {
  const int type = layout_.Type;
  const int fw = layout_.Firmware;
  std::string d(Status.Length.value_or(layout_.StatusLength), '\0');
  auto put = [&](size_t at, int v) {
    if (at < d.size()) d[at] = static_cast<char>(static_cast<uint8_t>(v));
  };
  const size_t s = fw < 708 ? 8 : 0, o = fw < 708 ? 9 : 2, v = fw < 708 ? 10 : 4;

  // Relays opened by the host and not closed yet (door controllers: relay n is output n).
  uint16_t outputs = Status.Outputs;
  if (type != 21 && type != 22) {
    std::map<int, uint64_t> openUntil;  // relay -> until (0 for ever)
    for (const Request& q : dev_.Log()) {
      if (!q.Framed || !q.CrcOk || q.Code != 0xDB || q.Address != dev_.Address() || q.Data.size() < 2) continue;
      const int relay = static_cast<uint8_t>(q.Data[0]);
      if (q.Data[1] == 0) {
        openUntil.erase(relay);
      } else {
        const int secs = q.Data.size() >= 3 ? static_cast<uint8_t>(q.Data[2]) : 0;
        openUntil[relay] = secs == 0 ? 0 : q.TimeUs + static_cast<uint64_t>(secs) * 1000000;
      }
    }
    for (const auto& [relay, until] : openUntil)
      if (relay >= 1 && relay <= 14 && (until == 0 || until > nowUs)) outputs |= static_cast<uint16_t>(1u << (relay - 1));
  }

  switch (type) {
    case 26:
    case 27:
    case 28:
      put(s, Status.Inputs & 0x7F);
      put(s + 1, (Status.Inputs >> 7) & 0x7F);
      put(o, outputs & 0x7F);
      put(o + 1, (outputs >> 7) & 0x7F);
      break;
    case 17:
      if (fw >= 708) {
        put(s, (Status.Inputs & 0x1F) | (Status.Zarn160Lines[0] << 5));
        put(s + 1, Status.Zarn160Lines[1] << 5);
      } else {
        put(s, Status.Inputs & 0xFF);
      }
      put(o, outputs & 0xFF);
      break;
    case 23:
    case 25:
    case 29:
    case 30:
      break;
    default:
      put(s, Status.Inputs & 0xFF);
      put(o, outputs & 0xFF);
      break;
  }
  switch (type) {
    case 17:
      if (fw < 708) put(v, Status.Zarn160Zone);
      put(v + 1, Status.VoltageLow);
      break;
    case 16:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 29:
    case 30:
      break;
    default:
      put(v, Status.VoltageHigh);
      put(v + 1, Status.VoltageLow);
      break;
  }
  if (type == 27)
    for (size_t k = 0; k < 4; ++k) put(v + 2 + k, Status.Zones[k]);
  if (type == 28) put(v + 2, Status.Zones[0]);
  if (type == 23) {
    put(8, Status.Sensor);
    put(9, Status.Sign);
    put(10, Status.ValueHigh);
    put(11, Status.ValueLow);
  }
  if (type == 29)
    for (size_t k = 0; k < 5; ++k) put(k, Status.Kelvane[k]);
  if (type == 30) {
    std::string g;
    for (int x : Status.Gas) g += DigitBytes(static_cast<uint64_t>(x), 3);
    for (size_t k = 0; k < g.size(); ++k) put(k, static_cast<uint8_t>(g[k]));
  }
  if (type == 25) put(0, Status.MFByte0);
  for (const auto& [at, b] : Status.Raw) put(at, b);
  return d;
}

// ---------------------------------------------------------------------------
// Card memory.

const SimCard* DeviceStore::FindCard(const std::string& number) const {
  for (const SimCard& c : Cards)
    if (c.Number == number) return &c;
  return nullptr;
}

void DeviceStore::AddSensor(const std::array<uint8_t, 7>& id) {
  SimCard c;
  c.Sensor = id;
  c.Number.clear();
  for (uint8_t b : id) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%.2X", b);
    c.Number += buf;
  }
  Cards.push_back(c);
}

std::string DeviceStore::CountDigits() const {
  const int fw = layout_.Firmware;
  if (fw >= 710) return DigitBytes(Cards.size(), 5);
  if (fw >= 704) return DigitBytes(Cards.size(), 4);
  return "";
}

std::optional<Reply> DeviceStore::WriteCard(const Request& r) {
  Sync();
  const std::string& d = r.Data;
  const int type = layout_.Type;
  const int fw = layout_.Firmware;
  if (d.size() < 10 || !IsAllDigits(d.substr(0, 10))) return Reply{r.Code, "", 0xE4};
  std::string number;
  for (size_t i = 0; i < 10; ++i) number.push_back(static_cast<char>('0' + d[i]));
  SimCard* card = nullptr;
  for (SimCard& c : Cards)
    if (c.Number == number) card = &c;
  SimCard fresh;
  fresh.Number = number;
  SimCard& c = card ? *card : fresh;
  bool keep = true;

  if (type == 21 || type == 22) {
    if (d.size() != 34) return Reply{r.Code, "", 0xE4};
    auto mask = [&](size_t at) {
      uint32_t m = 0;
      for (size_t g = 0; g < 4; ++g) {
        const uint32_t v = 100u * static_cast<uint8_t>(d[at + 3 * g]) + 10u * static_cast<uint8_t>(d[at + 3 * g + 1]) +
                           static_cast<uint8_t>(d[at + 3 * g + 2]);
        m = (m << 8) | (v & 0xFF);
      }
      return m;
    };
    const uint32_t A = mask(10), B = mask(22);
    c.Relays = (c.Relays & ~B) | (A & B);
    keep = c.Relays != 0;
  } else if (type == 25) {
    if (d.size() != 22) return Reply{r.Code, "", 0xE4};
    c.MFPin = d.substr(10, 8);
    c.MFObject = d.substr(18, 4);
  } else if (DoorController()) {
    const size_t tail = (type == 27 || type == 28) ? 4 : fw >= 700 ? 2 : 1;
    const size_t tsBytes = fw >= 732 ? 4 : (d.size() >= 14 + tail ? d.size() - 14 - tail : 99);
    if (d.size() < 14 + tail || tsBytes > (fw >= 732 ? 4u : 1u) || d.size() != 14 + tsBytes + tail)
      return Reply{r.Code, "", 0xE4};
    std::string pin;
    for (size_t i = 10; i < 14; ++i) pin.push_back(static_cast<char>('0' + d[i]));
    c.Pin = pin;
    if (fw >= 732) {
      for (size_t i = 0; i < 4; ++i) c.TS[i] = static_cast<uint8_t>(d[14 + i]);
    } else if (tsBytes == 1) {
      const uint8_t ts = static_cast<uint8_t>(d[14]);
      if (type == 26 || type == 27) {
        for (size_t i = 0; i < 4; ++i) c.TS[i] = (ts >> (2 * i)) & 3;
      } else {
        c.TS[0] = ts;
      }
    }
    const size_t at = 14 + tsBytes;
    if (fw >= 700 || type == 27 || type == 28) {
      const uint8_t A = static_cast<uint8_t>(d[at]), B = static_cast<uint8_t>(d[at + 1]);
      c.DoorByte = static_cast<uint8_t>((c.DoorByte & ~B) | (A & B));
      if (tail == 4) {
        c.AlarmMask = static_cast<uint8_t>(d[at + 2]);
        c.DoorMask = static_cast<uint8_t>(d[at + 3]);
      }
      keep = (c.DoorByte & 0x0F) != 0;
    } else {
      c.DoorByte = static_cast<uint8_t>(d[at]);
    }
  } else {
    return Reply{r.Code, "", 0xEE};
  }

  if (!card && keep) {
    if (Cards.size() >= Capacity) return Reply{r.Code, "", kMemoryFull};
    Cards.push_back(fresh);
  }
  if (card && !keep) {
    Cards.erase(std::remove_if(Cards.begin(), Cards.end(), [&](const SimCard& x) { return x.Number == number; }),
                Cards.end());
  }
  return Reply{r.Code, CountDigits(), kOk};
}

std::optional<Reply> DeviceStore::DeleteCard(const Request& r) {
  Sync();
  if (r.Data.size() != 10 || !IsAllDigits(r.Data)) return Reply{r.Code, "", 0xE4};
  std::string number;
  for (char c : r.Data) number.push_back(static_cast<char>('0' + c));
  // A card that is not stored is answered like the look-up answers it.
  if (Cards.empty()) return Reply{r.Code, "", kNoCards};
  if (!FindCard(number)) return Reply{r.Code, "", kNotFound};
  Cards.erase(std::remove_if(Cards.begin(), Cards.end(), [&](const SimCard& x) { return x.Number == number; }),
              Cards.end());
  return Reply{r.Code, CountDigits(), kOk};
}

std::optional<Reply> DeviceStore::Lookup(const Request& r) {
  Sync();
  if (r.Data.size() != 10 || !IsAllDigits(r.Data)) return Reply{r.Code, "", 0xE4};
  if (Cards.empty()) return Reply{r.Code, "", kNoCards};
  std::string number;
  for (char c : r.Data) number.push_back(static_cast<char>('0' + c));
  const SimCard* c = FindCard(number);
  if (!c) return Reply{r.Code, "", kNotFound};
  const int type = layout_.Type;
  if (type == 21) return Reply{r.Code, std::string(4, '\0') + Hex8(c->Relays, 8), kOk};
  if (type == 22) return Reply{r.Code, std::string(4, '\0') + Byte(c->Relays & 0xFF) + std::string(7, '\0'), kOk};
  // Filler, the last eight card digits as BCD, the PIN one digit per BCD
  // byte, the schedule byte and the door byte.
  std::string d(LookupLength - 10, '\0');
  for (size_t i = 2; i < 10; i += 2) d += Byte(((number[i] - '0') << 4) | (number[i + 1] - '0'));
  for (char p : c->Pin) d += Byte(ToBcd(p - '0'));
  d += Byte(c->TS[0]);
  d += Byte(c->DoorByte);
  return Reply{r.Code, d, kOk};
}

std::string DeviceStore::ListRecord(const SimCard& c) const {
  const int type = layout_.Type;
  const int fw = layout_.Firmware;
  const std::string card = Values(c.Number.size() == 10 ? c.Number : std::string(10, '0'));
  if (fw >= 732) {
    std::string r = card + Values(c.Pin);
    for (uint8_t t : c.TS) r += Byte(t);
    return r + Byte(c.DoorByte & 0x0F);
  }
  switch (type) {
    case 17: return card + Values(c.Pin) + Byte(c.TS[0]) + Byte(c.DoorByte & 0x3F);
    case 27:
      return card + Values(c.Pin) + Byte(c.TS[0] | (c.TS[1] << 4)) + Byte(c.TS[2] | (c.TS[3] << 4)) +
             Byte(c.DoorByte & 0x0F) + Byte(c.AlarmMask & 0x0F);
    case 21: return card + Hex8(c.Relays, 12);
    case 22: return card + Hex8(c.Relays & 0xFFFFFF, 6);
    case 23: {
      std::string r;
      for (uint8_t b : c.Sensor) r += DigitBytes(b, 3);
      return r + std::string(3, '\0');
    }
    default: return card + Values(c.Pin) + Byte(c.TS[0]) + Byte(c.DoorByte & 0x0F);
  }
}

std::optional<Reply> DeviceStore::List(const Request& r) {
  Sync();
  const std::string& d = r.Data;
  const int fw = layout_.Firmware;
  if (d.size() == 5 && d == std::string(5, '\0'))
    return Reply{r.Code, DigitBytes(Cards.size(), fw >= 732 ? 5 : 4), kOk};
  const size_t digits = fw >= 732 ? 5 : 4;
  if (d.size() != digits + 1 || !IsAllDigits(d.substr(0, digits))) return Reply{r.Code, "", 0xE4};
  size_t first = 0;
  for (size_t i = 0; i < digits; ++i) first = first * 10 + static_cast<uint8_t>(d[i]);
  const size_t count = static_cast<uint8_t>(d[digits]);
  if (first == 0) return Reply{r.Code, "", 0xE4};
  std::string out;
  for (size_t i = first - 1; i < Cards.size() && i < first - 1 + count; ++i) out += ListRecord(Cards[i]);
  return Reply{r.Code, out, kOk};
}

std::vector<DeviceStore::ClockSet> DeviceStore::ClockSets() const {
  std::vector<ClockSet> out;
  for (const Request& q : dev_.Log())
    if (q.Framed && q.CrcOk && q.Code == 0xD7 && q.Address == dev_.Address()) out.push_back({q.TimeUs, q.Data});
  return out;
}

}  // namespace zsim
