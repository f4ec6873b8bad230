#include "Zarn200SimConfig.h"

#include <algorithm>

#include "Platform.h"

namespace zsim {

namespace {

std::string Byte(int v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

// A temperature as the device keeps it in one byte: -t as 255 - t.
int TemperatureByte(int t) { return t < 0 ? 255 + t : t; }

std::string Nibble2(uint8_t b) { return Byte(b >> 4) + Byte(b & 0x0F); }

std::string NibbleDigits(uint64_t v, size_t count) {
  std::string out(count, '\0');
  for (size_t i = count; i-- > 0;) {
    out[i] = static_cast<char>(v & 0x0F);
    v >>= 4;
  }
  return out;
}

}  // namespace

int IoTableRows(int type, int firmware) {
  switch (type) {
    case 13: return firmware >= 720 ? 28 : 20;
    case 11: case 14: case 15: case 16: case 17: case 19: case 20: case 21: case 22: case 23: case 24: case 29:
    case 30:
      return 20;
    case 18: case 26: case 27: case 28: case 31: return 28;
    default: return 0;
  }
}

int StatusBlockLength(int type, int firmware) {
  if (firmware >= 732) return 14;
  int s = firmware < 600 ? 10 : firmware < 708 ? 12 : 6;
  if (type == 25) s = 13;
  if (type == 27) s += 4;
  if (type == 28) s += 1;
  if (type == 30) s += 6;
  if (type == 29) s -= 1;
  return s;
}

int TimeScheduleCodes(int type, int firmware) {
  switch (type) {
    case 11: case 14: case 15: case 16: case 17: case 31: return 8;
    case 13: case 28: return firmware >= 720 ? 15 : 8;
    case 26: case 27: return 4;
    default: return 1;
  }
}

ConfigMemory DefaultMemory(const Profile& p) {
  ConfigMemory m;
  const int t = p.Type, fw = p.Firmware;
  m.Mode = p.Mode;
  // Bits each model's mode byte carries.
  const bool otherRule = t != 18 && t != 21 && t != 24 && t != 25 && t != 26 && t != 27 && t != 29 && t != 30;
  if (t == 21 || ((t == 26 || t == 27) && fw >= 705) || (otherRule && fw >= 700)) m.TimeFactor = 1;
  if (otherRule && fw >= 602) m.MasterCard = 1;
  if ((t == 26 || t == 27) && fw >= 737) {
    m.Event64 = 1;
    m.DualPerson = 1;
  }
  if (t == 27 && fw >= 714) {
    m.SotLines = {true, false, true, false};
    m.SotDC = {false, true, true, false};
    m.SotEnable = {true, true, false, true};
  }
  if (t == 28 && fw >= 714) {
    m.SotLines[0] = true;
    m.SotEnable[0] = true;
  }
  m.RelayOpenTime = 7;
  if (t == 25) {
    m.ObjCode = 0x1A2B;
    m.GlobalBalance = 0x00C0FFEE;
    m.GlobalCounter = 0x0BCD;
  }

  // Readers beyond the model's count stay 0.
  const std::array<int, 4> modes{1, 3, 2, 0}, inSchedule{2, 1, 0, 3}, schedule{1, 2, 3, 4};
  const bool longForm = fw >= 732 || (t == 26 && fw >= 715);
  for (int r = 0; r < std::min(p.Readers, 4); ++r) {
    m.ReaderMode[static_cast<size_t>(r)] = modes[static_cast<size_t>(r)];
    if (longForm) {
      m.ReaderModeTS[static_cast<size_t>(r)] = inSchedule[static_cast<size_t>(r)];
      m.ReaderTS[static_cast<size_t>(r)] = schedule[static_cast<size_t>(r)];
    }
  }

  // Duress: what the model's form carries.
  const std::array<bool, 4> on{true, false, true, true};
  const std::array<int, 4> pins{12, 34, 56, 78};
  if (fw >= 732 || t == 26 || t == 27) {
    m.DuressOn = on;
    m.DuressPin = pins;
  } else if (t == 18) {
    m.DuressOn = on;
    m.DuressPin = {12, 34, 12, 34};
  } else if (t == 31) {
    m.DuressOn[0] = true;
    m.DuressPin[0] = 12;
  } else {
    m.DuressOn[0] = true;
    m.DuressPin[0] = 12;
    m.DuressPin[1] = 34;
  }

  m.Apb = 2;
  if (t == 13) {
    m.InputMask = 0xA5;
    m.OutputMask = 0x05;
  } else if (t == 26 || t == 27) {
    m.InputMask = 0x2A5;
    m.OutputMask = 0x1C3;
  } else if (t == 28) {
    m.InputMask = 0x25;
    m.OutputMask = 0x0C;
  } else {
    m.InputMask = 0x25;
  }
  m.OutputTS = {3, 5, 2, 7, 1, 4, 6, 8};
  m.LpgLevel = 120;
  m.CoLevel = 45;
  for (int c = 0; c < 16; ++c)
    for (int i = 0; i < 128; ++i)
      m.TimeSchedules[static_cast<size_t>(c)][static_cast<size_t>(i)] = ((c + 1) * 7 + i) % 60;
  for (int h = 0; h < 8; ++h)
    for (int i = 0; i < 32; ++i) {
      m.Holidays[static_cast<size_t>(h)][static_cast<size_t>(2 * i)] = (h + 1 + i) % 28 + 1;
      m.Holidays[static_cast<size_t>(h)][static_cast<size_t>(2 * i + 1)] = i % 12 + 1;
    }
  for (size_t i = 0; i < m.MfSettingCard.size(); ++i) m.MfSettingCard[i] = static_cast<uint8_t>(i * 7 + 3);
  const int rows = IoTableRows(t, fw);
  for (int r = 1; r <= rows; ++r) {
    std::array<uint8_t, 8> row{};
    for (int j = 0; j < 8; ++j) row[static_cast<size_t>(j)] = static_cast<uint8_t>((r * 3 + j * 5) % 100);
    m.IoRows.push_back(row);
  }
  m.Tmax = 35;
  m.Tmin = -10;
  m.RhMax = 80;
  m.RhMin = 20;
  m.RhCorrection = 3;
  m.TempCorrection = -5;
  m.TReset = 6;
  m.RelayBoards = (p.Relays + 15) / 16;
  m.FirstRelay = 1;
  m.LastRelay = 1 + (p.Relays & 0xFF);
  return m;
}

// ---------------------------------------------------------------------------

SimConfig::SimConfig(Core& device) : dev_(device), mem_(DefaultMemory(device.GetProfile())) {
  auto answer = [this](uint8_t code, auto fn) {
    codes_.push_back(code);
    dev_.SetHandler(code, [this, fn](Core&, const Request& r) -> std::optional<Reply> { return fn(r); });
  };
  auto data = [](uint8_t code, std::string d) { return std::optional<Reply>(Reply{code, std::move(d), kOk}); };
  answer(0xF5, [this, data](const Request& r) { return data(r.Code, ModeData()); });
  answer(0xF6, [this, data](const Request& r) { return data(r.Code, ReaderData()); });
  answer(0xF8, [this, data](const Request& r) { return data(r.Code, DuressData()); });
  answer(0xFC, [this, data](const Request& r) { return data(r.Code, Byte(mem_.Apb)); });
  answer(0xFB, [this, data](const Request& r) { return data(r.Code, MaskData()); });
  answer(0xFF, [this, data](const Request& r) { return data(r.Code, OutputData()); });
  answer(0xF3, [this, data](const Request& r) -> std::optional<Reply> {
    const int c = r.Data.empty() ? 0 : static_cast<uint8_t>(r.Data[0]);
    if (c < 1 || c > 16) return Reply{r.Code, "", 0xE4};
    return data(r.Code, ScheduleData(c));
  });
  answer(0xF4, [this, data](const Request& r) -> std::optional<Reply> {
    const int c = r.Data.empty() ? 0 : static_cast<uint8_t>(r.Data[0]);
    if (dev_.GetProfile().Type != 25 && (c < 1 || c > 8)) return Reply{r.Code, "", 0xE4};
    return data(r.Code, HolidayData(c));
  });
  answer(0xF9, [this, data](const Request& r) { return data(r.Code, IoTableData()); });
  answer(0xF7, [this, data](const Request& r) { return data(r.Code, ClockData()); });
  answer(0xD7, [this, data](const Request& r) -> std::optional<Reply> {
    if (r.Data.size() >= 7) {
      auto bcd = [&](size_t i) { return FromBcd(static_cast<uint8_t>(r.Data[i])); };
      if (auto t = comm::TDateTime::TryCreate(2000 + bcd(6), bcd(5), bcd(4), bcd(2), bcd(1), std::min(bcd(0), 59)))
        mem_.ClockOffsetMs = t->MsBetween(comm::Platform().NowLocal());
    }
    return data(r.Code, "");
  });
  answer(0xFD, [this, data](const Request& r) { return data(r.Code, r.Data.empty() ? StatusData() : ""); });
  answer(0xF2, [this, data](const Request& r) {
    return data(r.Code, r.Data == std::string(5, '\0') ? CountData() : "");
  });
  answer(0xFA, [this, data](const Request& r) {
    const Profile& p = dev_.GetProfile();
    return data(r.Code, std::string(static_cast<size_t>(StatusBlockLength(p.Type, p.Firmware)), '\0'));
  });
  answer(0xDB, [this](const Request& r) { return Relay(r); });
  answer(0xDC, [this](const Request& r) { return Init(r); });
  answer(0xD0, [this](const Request& r) { return ChangeAddress(r); });
}

SimConfig::~SimConfig() {
  for (uint8_t c : codes_) dev_.ClearHandler(c);
}

comm::TDateTime SimConfig::Clock() const { return comm::Platform().NowLocal().AddMs(mem_.ClockOffsetMs); }

bool SimConfig::RelayOpen(int relay) const {
  if (relay < 1 || relay > 32) return false;
  const TRelay& r = relays_[static_cast<size_t>(relay)];
  if (!r.Open) return false;
  if (r.UntilMs == 0) return true;
  return static_cast<int32_t>(comm::Platform().TickCount() - r.UntilMs) < 0;
}

void SimConfig::OpenRelay(int relay, int time) {
  if (relay < 1 || relay > 32) return;
  TRelay& r = relays_[static_cast<size_t>(relay)];
  r.Open = true;
  r.UntilMs = 0;
  if (time > 0) {
    const uint32_t ms = static_cast<uint32_t>(time) * (mem_.TimeFactor ? 100u : 1000u);
    r.UntilMs = comm::Platform().TickCount() + ms;
    if (r.UntilMs == 0) r.UntilMs = 1;
  }
}

std::optional<Reply> SimConfig::Relay(const Request& r) {
  const std::string& d = r.Data;
  if (dev_.GetProfile().Type == 21 && d.size() == 12) {
    uint32_t mask = 0;
    for (size_t g = 0; g < 4; ++g)
      mask = (mask << 8) | static_cast<uint32_t>((100 * static_cast<uint8_t>(d[3 * g]) +
                                                  10 * static_cast<uint8_t>(d[3 * g + 1]) +
                                                  static_cast<uint8_t>(d[3 * g + 2])) &
                                                 0xFF);
    for (int b = 0; b < 32; ++b)
      if (mask & (uint32_t{1} << b)) OpenRelay(b + 1, mem_.RelayOpenTime);
    return Reply{r.Code, "", kOk};
  }
  if (d.size() < 2) return Reply{r.Code, "", 0xE4};
  const int relay = static_cast<uint8_t>(d[0]);
  if (d[1] == 0) {
    if (relay >= 1 && relay <= 32) relays_[static_cast<size_t>(relay)] = TRelay{};
    return Reply{r.Code, d.substr(0, 2), kOk};
  }
  OpenRelay(relay, d.size() >= 3 ? static_cast<uint8_t>(d[2]) : 0);
  return Reply{r.Code, "", kOk};
}

std::optional<Reply> SimConfig::Init(const Request& r) {
  const int kind = r.Data.empty() ? 0 : static_cast<uint8_t>(r.Data[0]);
  inits_.push_back(kind);
  switch (kind) {
    case 1: {
      const int64_t clock = mem_.ClockOffsetMs;
      Reset();
      mem_.ClockOffsetMs = clock;
      mem_.CardCount = 0;
      relays_ = {};
      break;
    }
    case 3:
      mem_.CardCount = 0;
      break;
    case 5:
      mem_.TimeSchedules = {};
      break;
    default:
      break;
  }
  return Reply{r.Code, "", kOk};
}

std::optional<Reply> SimConfig::ChangeAddress(const Request& r) {
  if (r.Data.empty()) return Reply{r.Code, "", 0xE4};
  const uint8_t old = dev_.Address();
  const uint8_t now = static_cast<uint8_t>(r.Data[0]);
  addressChanges_.push_back({old, now});
  dev_.SetAddress(now);
  Reply reply{r.Code, "", kOk};
  reply.FromAddress = old;
  return reply;
}

// ---------------------------------------------------------------------------
// Read layouts.

std::string SimConfig::ModeData() const {
  const Profile& p = dev_.GetProfile();
  const int t = p.Type, fw = p.Firmware, M = mem_.Mode;
  if (t == 21) return Byte(M + 8 * mem_.TimeFactor) + DigitBytes(static_cast<uint64_t>(mem_.RelayOpenTime), 3);
  if (t == 24) return Byte(M - 5);
  if (t == 25)
    return Byte(M - 8) + NibbleDigits(mem_.ObjCode, 4) + NibbleDigits(mem_.GlobalBalance, 8) +
           NibbleDigits(mem_.GlobalCounter, 4);
  int b;
  if ((t == 26 || t == 27) && fw >= 737)
    b = M + 64 * mem_.TimeFactor + 32 * mem_.Event64 + 8 * mem_.DualPerson;
  else if ((t == 26 || t == 27) && fw >= 705)
    b = M + 64 * mem_.TimeFactor;
  else if (fw >= 700)
    b = M + 16 * mem_.MasterCard + 64 * mem_.TimeFactor;
  else if (fw >= 602)
    b = M + 16 * mem_.MasterCard;
  else
    b = M;
  std::string out = Byte(b);
  auto mask = [](const std::array<bool, 4>& f) {
    int v = 0;
    for (int i = 0; i < 4; ++i) v |= f[static_cast<size_t>(i)] ? 1 << i : 0;
    return v;
  };
  if (t == 27 && fw >= 714) out += Byte(mask(mem_.SotLines)) + Byte(mask(mem_.SotDC)) + Byte(mask(mem_.SotEnable));
  if (t == 28 && fw >= 714) out += Byte(mem_.SotLines[0]) + Byte(mem_.SotDC[0]) + Byte(mem_.SotEnable[0]);
  return out;
}

std::string SimConfig::ReaderData() const {
  const Profile& p = dev_.GetProfile();
  const int t = p.Type, fw = p.Firmware;
  auto m = [&](size_t k) { return mem_.ReaderMode[k]; };
  if (fw >= 732 || (t == 26 && fw >= 715)) {
    std::string out;
    for (size_t k = 0; k < 4; ++k) out += Byte(m(k) + 1) + Byte(mem_.ReaderModeTS[k] + 1) + Byte(mem_.ReaderTS[k]);
    return out;
  }
  if (t == 18 || t == 26 || t == 27 || t == 28 || t == 31) {
    std::string out = Byte(m(0) | m(1) << 4);
    if (p.Readers > 2) out += Byte(m(2) | m(3) << 4);
    return out;
  }
  return Byte(m(0)) + Byte(m(1));
}

std::string SimConfig::DuressData() const {
  const Profile& p = dev_.GetProfile();
  const int t = p.Type;
  auto e = [&](size_t k) { return mem_.DuressOn[k] ? 1 : 0; };
  auto pin = [&](size_t k) { return Byte(ToBcd(mem_.DuressPin[k])); };
  if (p.Firmware >= 732 || t == 26 || t == 27)
    return Byte(e(0) | e(1) << 1 | e(2) << 2 | e(3) << 3) + pin(0) + pin(1) + pin(2) + pin(3);
  if (t == 18) return Byte(e(0) | e(2) << 1) + pin(0) + Byte(e(1) | e(3) << 1) + pin(1);
  if (t == 28) return Byte(e(0) | e(1) << 1) + pin(0) + pin(1);
  if (t == 31) return Byte(e(0)) + pin(0);
  return Byte(e(0)) + pin(0) + Byte(e(1)) + pin(1);
}

std::string SimConfig::MaskData() const {
  const int t = dev_.GetProfile().Type;
  const int I = mem_.InputMask, O = mem_.OutputMask;
  if (t == 13) return Byte(I) + Byte(O);
  if (t == 26 || t == 27) return Byte(I & 0x7F) + Byte(I >> 7 & 0x7F) + Byte(O & 0x7F) + Byte(O >> 7 & 0x7F);
  if (t == 28) return Byte(I & 0x7F) + Byte(O & 0x7F);
  return Byte(I);
}

std::string SimConfig::OutputData() const {
  const Profile& p = dev_.GetProfile();
  if (p.Type == 30)
    return DigitBytes(static_cast<uint64_t>(mem_.LpgLevel), 3) + DigitBytes(static_cast<uint64_t>(mem_.CoLevel), 3);
  std::string out;
  if (p.Firmware >= 732) {
    for (int v : mem_.OutputTS) out += Byte(v);
    return out;
  }
  for (size_t i = 0; i < 4; ++i) out += Byte((mem_.OutputTS[2 * i] & 0x0F) | (mem_.OutputTS[2 * i + 1] & 0x0F) << 4);
  return out;
}

std::string SimConfig::ScheduleData(int code) const {
  std::string out = Byte(code);
  for (int v : mem_.TimeSchedules[static_cast<size_t>(code - 1)]) out += Byte(ToBcd(v));
  return out + Byte(0);
}

std::string SimConfig::HolidayData(int code) const {
  std::string out = Byte(code);
  if (dev_.GetProfile().Type == 25) {
    for (uint8_t b : mem_.MfSettingCard) out += Nibble2(b);
    return out;
  }
  for (int v : mem_.Holidays[static_cast<size_t>(code - 1)]) out += Byte(ToBcd(v));
  return out;
}

std::string SimConfig::IoTableData() const {
  if (dev_.GetProfile().Type == 23) {
    auto three = [](int v) { return DigitBytes(static_cast<uint64_t>(v & 0xFF), 3); };
    return three(TemperatureByte(mem_.Tmax)) + three(TemperatureByte(mem_.Tmin)) + three(mem_.RhMax) +
           three(mem_.RhMin) + three(mem_.RhCorrection) + three(TemperatureByte(mem_.TempCorrection)) +
           Byte(mem_.TReset);
  }
  std::string out;
  for (const auto& row : mem_.IoRows)
    for (uint8_t b : row) out += Byte(b);
  return out;
}

std::string SimConfig::ClockData() const {
  const comm::TDateTime t = Clock();
  return Byte(ToBcd(t.Second())) + Byte(ToBcd(t.Minute())) + Byte(ToBcd(t.Hour())) + Byte(ToBcd(t.DayOfWeekISO())) +
         Byte(ToBcd(t.Day())) + Byte(ToBcd(t.Month())) + Byte(ToBcd(t.Year() - 2000));
}

std::string SimConfig::StatusData() const {
  if (dev_.GetProfile().Type != 21) return "";
  return Byte(mem_.RelayBoards) + Byte(mem_.FirstRelay) + Byte(mem_.LastRelay);
}

std::string SimConfig::CountData() const {
  return DigitBytes(mem_.CardCount, dev_.GetProfile().Firmware >= 732 ? 5 : 4);
}

}  // namespace zsim
