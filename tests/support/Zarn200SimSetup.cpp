#include "Zarn200SimSetup.h"

#include <algorithm>

namespace zsim {

namespace {

constexpr uint8_t kWrongValue = 0xE4;

uint8_t At(const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); }

bool Bit(uint8_t b, int n) { return ((b >> n) & 1) != 0; }

// Three digit bytes as a number; -1 when one is not a digit.
int Digits3(const std::string& s, size_t at) {
  int v = 0;
  for (size_t i = at; i < at + 3; ++i) {
    if (At(s, i) > 9) return -1;
    v = v * 10 + At(s, i);
  }
  return v;
}

bool AllHexDigits(const std::string& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i)
    if (At(s, i) > 15) return false;
  return true;
}

}  // namespace

SimSetup::SimSetup(Core& device, SimConfig& config) : dev_(device), cfg_(config) {
  auto on = [this](uint8_t code, std::optional<Reply> (SimSetup::*fn)(const Request&)) {
    dev_.SetHandler(code, [this, fn](Core&, const Request& r) { return (this->*fn)(r); });
  };
  on(0xD5, &SimSetup::Mode);
  on(0xD6, &SimSetup::Readers);
  on(0xD8, &SimSetup::Duress);
  on(0xDE, &SimSetup::Apb);
  on(0xDD, &SimSetup::Masks);
  on(0xDF, &SimSetup::Outputs);
  on(0xD3, &SimSetup::Schedule);
  on(0xD4, &SimSetup::Holiday);
  on(0xD9, &SimSetup::IoTable);
  on(0xFD, &SimSetup::Status);
}

SimSetup::~SimSetup() {
  for (uint8_t c : {0xD5, 0xD6, 0xD8, 0xDE, 0xDD, 0xDF, 0xD3, 0xD4, 0xD9}) dev_.ClearHandler(c);
  // The status read goes back to the configuration memory (which removes it when it goes).
  SimConfig* cfg = &cfg_;
  dev_.SetHandler(0xFD, [cfg](Core&, const Request& r) -> std::optional<Reply> {
    return Reply{r.Code, r.Data.empty() ? cfg->StatusData() : "", kOk};
  });
}

int SimSetup::Writes(uint8_t code) const {
  const auto it = writes_.find(code);
  return it == writes_.end() ? 0 : it->second;
}

Reply SimSetup::Stored(const Request& r) {
  ++writes_[r.Code];
  return Reply{r.Code, "", kOk};
}

Reply SimSetup::Refuse(const Request& r) {
  ++refused_;
  return Reply{r.Code, "", kWrongValue};
}

// ---------------------------------------------------------------------------

std::optional<Reply> SimSetup::Mode(const Request& r) {
  const Profile& p = dev_.GetProfile();
  const int t = p.Type, fw = p.Firmware;
  const std::string& d = r.Data;
  ConfigMemory next = cfg_.Memory();
  if (d.empty()) return Refuse(r);
  const uint8_t b = At(d, 0);
  if (t == 21) {
    if (d.size() != 4) return Refuse(r);
    const int open = Digits3(d, 1);
    if (open < 0 || open > 255) return Refuse(r);
    next.Mode = b & 7;
    next.TimeFactor = Bit(b, 3) ? 1 : 0;
    next.RelayOpenTime = open;
  } else if (t == 24) {
    if (d.size() != 1 || b < 1 || b > 2) return Refuse(r);
    next.Mode = b + 5;
  } else if (t == 25) {
    if (d.size() != 1 || b > 2) return Refuse(r);
    next.Mode = b + 8;
  } else {
    const size_t lines = (t == 27 || t == 28) && fw >= 714 ? 3 : 0;
    if (d.size() != 1 + lines) return Refuse(r);
    int mode;
    if ((t == 26 || t == 27) && fw >= 737) {
      mode = b & 7;
      next.TimeFactor = Bit(b, 6);
      next.Event64 = Bit(b, 5);
      next.DualPerson = Bit(b, 3);
    } else if ((t == 26 || t == 27) && fw >= 705) {
      mode = b & 7;
      next.TimeFactor = Bit(b, 6);
    } else if (fw >= 700) {
      mode = b & 7;
      next.MasterCard = Bit(b, 4);
      next.TimeFactor = Bit(b, 6);
    } else if (fw >= 602) {
      mode = b & 7;
      next.MasterCard = Bit(b, 4);
    } else {
      mode = b;
    }
    if (mode > 5) return Refuse(r);
    next.Mode = mode;
    if (t == 27 && lines) {
      for (int i = 0; i < 4; ++i) {
        next.SotLines[static_cast<size_t>(i)] = Bit(At(d, 1), i);
        next.SotDC[static_cast<size_t>(i)] = Bit(At(d, 2), i);
        next.SotEnable[static_cast<size_t>(i)] = Bit(At(d, 3), i);
      }
    } else if (t == 28 && lines) {
      if (At(d, 1) > 1 || At(d, 2) > 1 || At(d, 3) > 1) return Refuse(r);
      next.SotLines[0] = At(d, 1) == 1;
      next.SotDC[0] = At(d, 2) == 1;
      next.SotEnable[0] = At(d, 3) == 1;
    }
  }
  cfg_.Memory() = next;
  return Stored(r);
}

std::optional<Reply> SimSetup::Readers(const Request& r) {
  const Profile& p = dev_.GetProfile();
  const int t = p.Type, fw = p.Firmware;
  const std::string& d = r.Data;
  ConfigMemory& m = cfg_.Memory();
  std::array<int, 4> mode = m.ReaderMode, modeTS = m.ReaderModeTS, ts = m.ReaderTS;
  if (fw >= 732 || (t == 26 && fw >= 715)) {
    if (d.size() != 12) return Refuse(r);
    const int plus = fw >= 732 ? 1 : 0;  // from 732 the modes travel one up
    for (size_t k = 0; k < 4; ++k) {
      mode[k] = At(d, 3 * k) - plus;
      modeTS[k] = At(d, 3 * k + 1) - plus;
      ts[k] = At(d, 3 * k + 2);
    }
  } else if (t == 18) {
    if (d.size() != 2) return Refuse(r);
    mode = {At(d, 0) & 15, At(d, 0) >> 4, At(d, 1) & 15, At(d, 1) >> 4};
  } else if (t == 26 || t == 27) {
    if (d.size() != 4) return Refuse(r);
    for (size_t k = 0; k < 4; ++k) mode[k] = At(d, k);
  } else {
    if (d.size() != 2) return Refuse(r);
    mode[0] = At(d, 0);
    mode[1] = At(d, 1);
  }
  for (size_t k = 0; k < 4; ++k)
    if (mode[k] < 0 || mode[k] > 3 || modeTS[k] < 0 || modeTS[k] > 3) return Refuse(r);
  m.ReaderMode = mode;
  m.ReaderModeTS = modeTS;
  m.ReaderTS = ts;
  return Stored(r);
}

std::optional<Reply> SimSetup::Duress(const Request& r) {
  const Profile& p = dev_.GetProfile();
  const int t = p.Type;
  const std::string& d = r.Data;
  ConfigMemory& m = cfg_.Memory();
  std::array<bool, 4> on = m.DuressOn;
  std::array<int, 4> pin = m.DuressPin;
  auto bcd = [&](size_t i) { return FromBcd(At(d, i)); };
  if (p.Firmware >= 732 || t == 26 || t == 27) {
    if (d.size() != 5 || At(d, 0) > 15) return Refuse(r);
    for (size_t k = 0; k < 4; ++k) {
      on[k] = Bit(At(d, 0), static_cast<int>(k));
      pin[k] = bcd(k + 1);
    }
  } else if (t == 18) {
    if (d.size() != 4 || At(d, 0) > 3 || At(d, 2) > 3) return Refuse(r);
    on = {Bit(At(d, 0), 0), Bit(At(d, 2), 0), Bit(At(d, 0), 1), Bit(At(d, 2), 1)};
    pin = {bcd(1), bcd(3), bcd(1), bcd(3)};  // one PIN for readers 1 and 3, one for 2 and 4
  } else {
    if (d.size() != 4 || At(d, 0) > 1 || At(d, 2) > 1) return Refuse(r);
    on[0] = At(d, 0) == 1;
    on[1] = At(d, 2) == 1;
    pin[0] = bcd(1);
    pin[1] = bcd(3);
  }
  for (int v : pin)
    if (v < 0) return Refuse(r);
  m.DuressOn = on;
  m.DuressPin = pin;
  return Stored(r);
}

std::optional<Reply> SimSetup::Apb(const Request& r) {
  if (r.Data.size() != 1 || At(r.Data, 0) > 3) return Refuse(r);
  cfg_.Memory().Apb = At(r.Data, 0);
  return Stored(r);
}

std::optional<Reply> SimSetup::Masks(const Request& r) {
  const int t = dev_.GetProfile().Type;
  const std::string& d = r.Data;
  ConfigMemory& m = cfg_.Memory();
  if (t == 25) {
    // The vending code: serial, counter, balance as hexadecimal digit bytes, then 00.
    if (d.size() < 17 || At(d, d.size() - 1) != 0 || !AllHexDigits(d.substr(0, d.size() - 1), 0)) return Refuse(r);
    uint64_t h = 1469598103934665603ull;
    for (char c : d) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    std::string digits;
    code_.clear();
    for (int i = 15; i >= 0; --i) {
      const int v = static_cast<int>((h >> (4 * i)) & 15);
      digits.push_back(static_cast<char>(v));
      code_.push_back("0123456789ABCDEF"[v]);
    }
    ++writes_[r.Code];
    return Reply{r.Code, digits, kOk};
  }
  if (t == 13) {
    if (d.size() != 2) return Refuse(r);
    m.InputMask = At(d, 0);
    m.OutputMask = At(d, 1);
  } else if (t == 26 || t == 27) {
    if (d.size() != 4) return Refuse(r);
    for (size_t i = 0; i < 4; ++i)
      if (At(d, i) > 0x7F) return Refuse(r);
    m.InputMask = static_cast<uint16_t>(At(d, 0) | At(d, 1) << 7);
    m.OutputMask = static_cast<uint16_t>(At(d, 2) | At(d, 3) << 7);
  } else if (t == 28) {
    if (d.size() != 2 || At(d, 0) > 0x7F || At(d, 1) > 0x7F) return Refuse(r);
    m.InputMask = At(d, 0);
    m.OutputMask = At(d, 1);
  } else {
    if (d.size() != 1) return Refuse(r);
    m.InputMask = At(d, 0);
  }
  return Stored(r);
}

std::optional<Reply> SimSetup::Outputs(const Request& r) {
  const Profile& p = dev_.GetProfile();
  const std::string& d = r.Data;
  ConfigMemory& m = cfg_.Memory();
  if (p.Type == 30) {
    if (d.size() != 6) return Refuse(r);
    const int lpg = Digits3(d, 0), co = Digits3(d, 3);
    if (lpg < 0 || co < 0) return Refuse(r);
    m.LpgLevel = lpg;
    m.CoLevel = co;
  } else if (p.Firmware >= 732) {
    if (d.size() != 8) return Refuse(r);
    for (size_t k = 0; k < 8; ++k) m.OutputTS[k] = At(d, k);
  } else {
    if (d.size() != 2 && d.size() != 4) return Refuse(r);
    for (size_t i = 0; i < d.size(); ++i) {
      m.OutputTS[2 * i] = At(d, i) & 15;
      m.OutputTS[2 * i + 1] = At(d, i) >> 4;
    }
  }
  return Stored(r);
}

std::optional<Reply> SimSetup::Schedule(const Request& r) {
  const std::string& d = r.Data;
  if (d.size() != 130 || At(d, 0) < 1 || At(d, 0) > 16 || At(d, 129) != 0) return Refuse(r);
  std::array<int, 128> values{};
  for (size_t i = 0; i < 128; ++i) {
    values[i] = FromBcd(At(d, i + 1));
    if (values[i] < 0) return Refuse(r);
  }
  cfg_.Memory().TimeSchedules[At(d, 0) - 1u] = values;
  return Stored(r);
}

std::optional<Reply> SimSetup::Holiday(const Request& r) {
  const std::string& d = r.Data;
  if (d.empty()) return Refuse(r);
  const int first = At(d, 0);
  if (dev_.GetProfile().Type == 25) {
    // MF cards: kind 2 user card (8 + 4 digits), 3 MFR, 4 MFS (4 + 46), 5 object (4 digits).
    const size_t need = first == 2 ? 13 : first == 4 ? 51 : 5;
    if (first < 2 || first > 5 || d.size() < need || !AllHexDigits(d, 1)) return Refuse(r);
    mfCards_.push_back({first, d.substr(1)});
    return Stored(r);
  }
  if (d.size() != 65 || first < 1 || first > 8) return Refuse(r);
  std::array<int, 64> values{};
  for (size_t i = 0; i < 64; ++i) {
    values[i] = FromBcd(At(d, i + 1));
    if (values[i] < 0) return Refuse(r);
  }
  cfg_.Memory().Holidays[static_cast<size_t>(first - 1)] = values;
  return Stored(r);
}

std::optional<Reply> SimSetup::IoTable(const Request& r) {
  const Profile& p = dev_.GetProfile();
  std::string d = r.Data;
  if (p.Firmware >= 732) {
    if (d.empty() || At(d, 0) != 0) return Refuse(r);
    d.erase(0, 1);
  }
  ConfigMemory& m = cfg_.Memory();
  if (p.Type == 23) {
    if (d.size() != 19) return Refuse(r);
    std::array<int, 6> v{};
    for (size_t g = 0; g < 6; ++g) {
      v[g] = Digits3(d, 3 * g);
      if (v[g] < 0 || v[g] > 255) return Refuse(r);
    }
    auto temperature = [](int b) { return b > 150 ? b - 255 : b; };
    m.Tmax = temperature(v[0]);
    m.Tmin = temperature(v[1]);
    m.RhMax = v[2];
    m.RhMin = v[3];
    m.RhCorrection = v[4];
    m.TempCorrection = temperature(v[5]);
    m.TReset = At(d, 18);
    return Stored(r);
  }
  const size_t rows = static_cast<size_t>(IoTableRows(p.Type, p.Firmware));
  if (rows == 0 || d.size() != 8 * rows) return Refuse(r);
  m.IoRows.assign(rows, {});
  for (size_t row = 0; row < rows; ++row)
    for (size_t j = 0; j < 8; ++j) m.IoRows[row][j] = At(d, 8 * row + j);
  return Stored(r);
}

std::optional<Reply> SimSetup::Status(const Request& r) {
  if (r.Data.empty()) return Reply{r.Code, cfg_.StatusData(), kOk};
  if (dev_.GetProfile().Type != 25 || r.Data.size() != 16 || !AllHexDigits(r.Data, 0)) return Refuse(r);
  balance_.clear();
  for (char c : r.Data) balance_.push_back("0123456789ABCDEF"[static_cast<uint8_t>(c)]);
  return Stored(r);
}

// ---------------------------------------------------------------------------
// Loader.

void LoaderSim::Enter(uint64_t timeUs) {
  if (!inLoader_) {
    inLoader_ = true;
    ++entries_;
    enteredUs_ = timeUs;
  }
}

void LoaderSim::OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) {
  nowUs_ = timeUs;
  const Request req = ParseRequest(frame, timeUs);
  if (inLoader_) ++heardInLoader_;
  Zarn200Sim::OnFrame(line, frame, timeUs);
  // The loader command to address 255 is for every device on the line.
  if (req.Framed && req.CrcOk && req.Address == 255 && req.Code == 0xBF && req.Data == std::string(1, '\x55')) {
    Enter(timeUs);
    line.SendToHost("K", Turnaround());
  }
}

std::optional<Reply> LoaderSim::Answer(const Request& r) {
  if (inLoader_) {
    // Only the full initialisation takes the device out of its loader.
    if (!(r.CrcOk && r.Code == 0xDC && r.Data.size() >= 1 && r.Data[0] == 1)) return std::nullopt;
    inLoader_ = false;
    leftUs_ = nowUs_;
    if (NewFirmware) MutableProfile().Firmware = NewFirmware;
    return Zarn200Sim::Answer(r);
  }
  if (r.CrcOk && r.Code == 0xBF) {
    if (r.Data == std::string(1, '\x55')) Enter(nowUs_);
    return std::nullopt;  // no answer either way
  }
  return Zarn200Sim::Answer(r);
}

std::optional<std::string> LoaderSim::AnswerRaw(const Request& r) {
  if (!inLoader_) return std::nullopt;
  const std::string& raw = r.Raw;
  if (raw == std::string(1, '\xC1')) {
    if (SilentStart) return std::nullopt;
    return std::string{Processor, 'K'};
  }
  // An upload record: U, high, low, N, data, checksum.
  if (raw.size() < 5 || raw.size() != static_cast<size_t>(static_cast<uint8_t>(raw[3])) + 5) return std::string("E");
  uint8_t sum = 0;
  for (char c : raw) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  if (sum != 0) return std::string("E");
  if (SilentRecords) return std::nullopt;
  if (BadReplyRecord && *BadReplyRecord == records_.size() && BadReplyTimes != 0) {
    if (BadReplyTimes > 0) --BadReplyTimes;
    return std::string(1, BadReplyByte);
  }
  records_.push_back(raw);
  lastRecordUs_ = nowUs_;
  const uint32_t base = static_cast<uint32_t>(static_cast<uint8_t>(raw[0])) << 16 |
                        static_cast<uint32_t>(static_cast<uint8_t>(raw[1])) << 8 | static_cast<uint8_t>(raw[2]);
  const size_t n = static_cast<uint8_t>(raw[3]);
  for (size_t i = 0; i < n; ++i) image_[base + static_cast<uint32_t>(i)] = static_cast<uint8_t>(raw[4 + i]);
  return std::string("K");
}

}  // namespace zsim
