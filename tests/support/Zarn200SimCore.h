#pragma once
// A Zarn200-family device as it behaves on the wire, written from the frame
// format alone (it shares nothing with the driver):
//
//   request: CB addr code data... c1 c2 c3 CE
//   reply:   CB addr code data... status c1 c2 c3 CE
//
// c1 c2 c3 are the decimal digits (values 0..9) of the CRC-8/MAXIM of the
// bytes from the address up to the byte before the check digits.
//
// Header-only and free of any platform: the simulated line wraps it
// (Zarn200Sim.h), and tests and corpus generators can use it directly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HexText.h"

namespace zsim {

constexpr uint8_t kStart = 0xCB;
constexpr uint8_t kEnd = 0xCE;
constexpr uint8_t kOk = 0xE0;
constexpr uint8_t kCrcError = 0xE5;
constexpr uint8_t kUnknownCommand = 0xEE;

// CRC-8/MAXIM, bit by bit: reflected polynomial 0x31 (0x8C), initial 0, no final XOR.
inline uint8_t Crc8Maxim(std::string_view bytes) {
  uint8_t crc = 0;
  for (char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
  }
  return crc;
}

// The CRC as three bytes holding its hundreds, tens and units.
inline std::string CheckDigits(std::string_view bytes) {
  const uint8_t c = Crc8Maxim(bytes);
  return std::string{static_cast<char>(c / 100), static_cast<char>(c / 10 % 10), static_cast<char>(c % 10)};
}

// value as `width` digit bytes (values 0..9), most significant first; higher digits are cut.
inline std::string DigitBytes(uint64_t value, size_t width) {
  std::string out(width, '\0');
  for (size_t i = width; i-- > 0;) {
    out[i] = static_cast<char>(value % 10);
    value /= 10;
  }
  return out;
}

// 0..99 as one BCD byte.
inline uint8_t ToBcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
// A BCD byte as a number; -1 when a nibble is above 9.
inline int FromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 15) > 9) return -1;
  return (b >> 4) * 10 + (b & 15);
}

using testsupport::Bytes;

// Request frame as a host sends it (the simulator's own encoder, for tests).
inline std::string BuildRequest(uint8_t address, uint8_t code, std::string_view data) {
  std::string body;
  body.push_back(static_cast<char>(address));
  body.push_back(static_cast<char>(code));
  body.append(data);
  return std::string(1, static_cast<char>(kStart)) + body + CheckDigits(body) + static_cast<char>(kEnd);
}

// Reply frame.
inline std::string BuildReply(uint8_t address, uint8_t code, std::string_view data, uint8_t status) {
  std::string body;
  body.push_back(static_cast<char>(address));
  body.push_back(static_cast<char>(code));
  body.append(data);
  body.push_back(static_cast<char>(status));
  return std::string(1, static_cast<char>(kStart)) + body + CheckDigits(body) + static_cast<char>(kEnd);
}

// One frame the device heard.
struct Request {
  uint64_t TimeUs = 0;   // when its last byte arrived
  std::string Raw;       // the bytes as heard
  bool Framed = false;   // CB .. CE with room for address, code and check digits
  bool CrcOk = false;
  uint8_t Address = 0;
  uint8_t Code = 0;
  std::string Data;
};

inline Request ParseRequest(std::string_view raw, uint64_t timeUs = 0) {
  Request r;
  r.TimeUs = timeUs;
  r.Raw = std::string(raw);
  if (raw.size() < 7 || static_cast<uint8_t>(raw.front()) != kStart || static_cast<uint8_t>(raw.back()) != kEnd)
    return r;
  r.Framed = true;
  r.Address = static_cast<uint8_t>(raw[1]);
  r.Code = static_cast<uint8_t>(raw[2]);
  r.Data = std::string(raw.substr(3, raw.size() - 7));
  r.CrcOk = CheckDigits(raw.substr(1, raw.size() - 5)) == raw.substr(raw.size() - 4, 3);
  return r;
}

// Request codes the family knows.
inline bool IsKnownCode(uint8_t code) {
  switch (code) {
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7: case 0xD8:
    case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
    case 0xF0: case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xF7: case 0xF8:
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFF:
    case 0xBF:
      return true;
    default:
      return false;
  }
}

// A model as it reports itself.
struct Profile {
  std::string Name;
  int Type = -1;          // the driver's type code this model stands for (for tests)
  int HWVersion = 0;
  int Firmware = 0;
  int Serial = 0;
  bool LongVersion = false;  // 32-byte version reply
  int Readers = 0;
  int Relays = 0;
  int Inputs = 0;
  int Mode = 0;
};

// Hand-written model table. Type is what the hardware version stands for.
inline const std::vector<Profile>& Profiles() {
  static const std::vector<Profile> table = {
      {"Zarn110-650", 13, 6, 650, 1101, false, 2, 0, 0, 2},
      {"Zarn110-715", 13, 6, 715, 1234, false, 2, 0, 0, 2},
      {"Zarn110-720", 13, 6, 720, 1103, false, 2, 0, 0, 2},
      {"Zarn110-733", 13, 6, 733, 1104, false, 2, 0, 0, 2},
      {"Zarn160-650", 17, 7, 650, 1601, false, 2, 0, 0, 2},
      {"Zarn160-710", 17, 7, 710, 1602, false, 2, 0, 0, 2},
      {"Zarn170-712", 18, 8, 712, 1701, false, 4, 0, 0, 4},
      {"Zarn130-715", 26, 9, 715, 1301, false, 2, 0, 0, 1},
      {"Zarn130-737", 26, 17, 737, 1302, false, 4, 0, 0, 4},
      {"Zarn180-714", 27, 10, 714, 1801, false, 4, 0, 0, 2},
      {"Zarn180-740", 27, 10, 740, 1802, false, 4, 0, 0, 4},
      {"Zarn115-720", 28, 11, 720, 1151, false, 2, 0, 0, 1},
      {"Zarn50-733", 31, 12, 733, 501, false, 1, 0, 0, 1},
      {"RelayPanel-710", 21, 30, 710, 3001, true, 2, 16, 3, 1},
      {"RelayPanel-736", 21, 30, 736, 3002, true, 2, 40, 3, 3},
      {"RelayPanel512-736", 22, 32, 736, 3201, true, 2, 512, 3, 1},
      {"TempRh-720", 23, 15, 720, 1501, false, 0, 0, 0, 0},
      {"Vending-720", 24, 16, 720, 1601, false, 1, 0, 0, 6},
      {"MFReader-720", 25, 40, 720, 4001, false, 1, 0, 0, 8},
      {"FirePanel-720", 19, 18, 720, 1801, false, 0, 0, 0, 0},
      {"AlarmPanel-720", 20, 20, 720, 2001, false, 0, 0, 0, 0},
      {"Kelvane-720", 29, 24, 720, 2401, false, 0, 0, 0, 0},
      {"Vapreo-720", 30, 25, 720, 2501, false, 0, 0, 0, 0},
      {"Unknown-700", -1, 13, 700, 1301, false, 0, 0, 0, 0},
  };
  return table;
}

inline const Profile* FindProfile(std::string_view name) {
  for (const Profile& p : Profiles())
    if (p.Name == name) return &p;
  return nullptr;
}

// Data of the version reply: 9 digit bytes (short form) or 32 bytes (long form).
inline std::string VersionData(const Profile& p) {
  if (!p.LongVersion) return DigitBytes(static_cast<uint64_t>(p.HWVersion), 2) +
                             DigitBytes(static_cast<uint64_t>(p.Serial), 4) +
                             DigitBytes(static_cast<uint64_t>(p.Firmware), 3);
  std::string d(32, '\0');
  d.replace(0, 2, DigitBytes(static_cast<uint64_t>(p.HWVersion), 2));
  d.replace(2, 4, DigitBytes(static_cast<uint64_t>(p.Serial), 4));
  d.replace(6, 3, DigitBytes(static_cast<uint64_t>(p.Firmware), 3));
  d.replace(9, 3, DigitBytes(static_cast<uint64_t>(p.Inputs), 3));
  d.replace(12, 3, DigitBytes(static_cast<uint64_t>(p.Relays), 3));
  d[15] = static_cast<char>(p.Readers);
  d[21] = static_cast<char>(p.Mode);
  return d;
}

// What the device sends back for one request (before any fault is applied).
struct Reply {
  uint8_t Code = 0;
  std::string Data;
  uint8_t Status = kOk;
  // The address the reply carries when not the device's own (an address
  // change answers from the old address).
  std::optional<uint8_t> FromAddress = std::nullopt;
};

// The device logic without timing or faults. Later features (configuration
// memory, stored events, card memory, the boot loader) plug in through
// SetHandler or by overriding Answer.
class Core {
 public:
  using Handler = std::function<std::optional<Reply>(Core& core, const Request& request)>;

  Core(uint8_t address, Profile profile) : address_(address), profile_(std::move(profile)) {}
  virtual ~Core() = default;

  uint8_t Address() const { return address_; }
  void SetAddress(uint8_t a) { address_ = a; }
  const Profile& GetProfile() const { return profile_; }
  Profile& MutableProfile() { return profile_; }

  // Replaces the default answer to one request code; a handler returning
  // nothing leaves the device silent.
  void SetHandler(uint8_t code, Handler h) { handlers_[code] = std::move(h); }
  void ClearHandler(uint8_t code) { handlers_.erase(code); }

  // Whether the device answers this frame at all: it must be framed and
  // addressed to this device.
  bool IsForMe(const Request& r) const { return r.Framed && r.Address == address_; }

  // Bytes sent back, without framing, for a frame that is not a framed
  // request (the boot loader's exchange); nothing by default.
  virtual std::optional<std::string> AnswerRaw(const Request& r) {
    (void)r;
    return std::nullopt;
  }

  // The answer to a request addressed to this device; nothing for silence.
  virtual std::optional<Reply> Answer(const Request& r) {
    if (!r.CrcOk) return Reply{r.Code, "", kCrcError};
    if (auto it = handlers_.find(r.Code); it != handlers_.end()) return it->second(*this, r);
    if (!IsKnownCode(r.Code)) return Reply{r.Code, "", kUnknownCommand};
    if (r.Code == 0xF0) return Reply{r.Code, VersionData(profile_), kOk};
    // Close relay: relay number and state back, ten bytes in all.
    if (r.Code == 0xDB && r.Data.size() >= 2 && r.Data[1] == 0) return Reply{r.Code, r.Data.substr(0, 2), kOk};
    return Reply{r.Code, "", kOk};
  }

 private:
  uint8_t address_;
  Profile profile_;
  std::map<uint8_t, Handler> handlers_;
};

}  // namespace zsim
