#include "BaseTypes.h"

#include "ConfigKeys.h"

namespace comm {

using namespace cfgkey;
namespace {

struct TypeRow {
  std::string_view name;
  uint8_t probe;
  uint8_t rows;
};

// Indexed by type code + 1.
constexpr std::array<TypeRow, kControllerTypeCount> kTypes = {{
    {"Unknown", 0, 0},          // -1
    {"Brevik", 1, 0},           // 0
    {"RFL200C", 254, 0},        // 1
    {"Sundal", 32, 0},          // 2
    {"Pollex1000", 32, 0},      // 3
    {"Pollex2000", 32, 0},      // 4
    {"Pollex4000", 32, 0},      // 5
    {"Zarn100", 32, 0},         // 6
    {"iTDC", 254, 0},           // 7
    {"Polvar1000", 32, 0},      // 8
    {"Polvar2000", 32, 0},      // 9
    {"Polvar4000", 32, 0},      // 10
    {"Zarn1XX", 254, 20},       // 11
    {"Lumko", 127, 0},          // 12
    {"Zarn110", 254, 20},       // 13
    {"Zarn120", 254, 20},       // 14
    {"Zarn140", 254, 20},       // 15
    {"Zarn150", 254, 20},       // 16
    {"Zarn160", 254, 20},       // 17
    {"Zarn170", 254, 28},       // 18
    {"Fire Panel", 254, 20},    // 19
    {"Alarm Panel", 254, 20},   // 20
    {"Relay Panel", 254, 20},   // 21
    {"Relay Panel 512", 254, 20},  // 22
    {"Temperature & Rh", 254, 20}, // 23
    {"Vending", 254, 20},       // 24
    {"MF Reader", 254, 0},      // 25
    {"Zarn130", 254, 28},       // 26
    {"Zarn180", 254, 28},       // 27
    {"Zarn115", 254, 28},       // 28
    {"Kelvane", 254, 20},       // 29
    {"Vapreo", 254, 20},        // 30
    {"Zarn50", 254, 28},        // 31
}};

constexpr std::array<std::string_view, kIOFunctionsCount> kIOFunctionNames = {
    "No use",        "System voltage", "Exit button",      "Door relay",      "Door contact",    "Alarm relay",
    "Free use relay", "Free use contact", "Emergency input", "Alarm line",      "Alarm zone",      "Siren",
    "Fire detector", "Temperature",    "Rh",               "PGM",             "CO",              "LPG"};

constexpr std::array<std::string_view, kIOStatesCount> kIOStateNames = {
    "Unknown", "Inactive", "Active", "Short", "Open", "Normal", "Ready", "Alarm", "Disarm", "Arm", "Disabled"};

}  // namespace

const std::array<std::string_view, kConfigKeyCount> ConfigKeyNames = {
    kGeneratedIn, kControllerType, kHWID, kHWVersion, kSWVersion,
    kSerialNumber, kCardCount, kTSs, kHolidays, kControllerMode,
    kR1Mode, kR2Mode, kDurresModeR1, kDurresModeR2, kDurresPassR1,
    kDurresPassR2, kIOTable, kAPB, kToggleMode, kRelayType,
    kRelayTime, kLedMode, kInputMask, kOutputMask, kSysVolt,
    kMasterCard, kOutTS, kR3Mode, kR4Mode, kDurresModeR3,
    kDurresModeR4, kDurresPassR3, kDurresPassR4, kTmax, kTmin,
    kRhMax, kRhMin, kRhCorrection, kTempCorrection, kTReset,
    kRelaysOpenTime, kTimeFactor, kRelaysBoards, kEvent64, kHWInputCount,
    kHWOutputCount, kHWVersion, kCO, kLPG, kSotLines, kSotDC,
    kSOTEnable, kTSCount, kControllerEventsCount, kR1ModeTS, kR1TS,
    kR2ModeTS, kR2TS, kR3ModeTS, kR3TS, kR4ModeTS, kR4TS,
    kDualPersonMode};

bool IsKnownControllerType(int code) { return code >= kControllerTypeMin && code <= kControllerTypeMax; }

std::string_view ControllerTypeName(int code) {
  return IsKnownControllerType(code) ? kTypes[static_cast<size_t>(code + 1)].name : kTypes[0].name;
}

uint8_t DefaultControllerProbeAddress(int code) {
  return IsKnownControllerType(code) ? kTypes[static_cast<size_t>(code + 1)].probe : 0;
}

int ControllerIOTableRows(int code) {
  return IsKnownControllerType(code) ? kTypes[static_cast<size_t>(code + 1)].rows : 0;
}

std::optional<std::string_view> IOFunctionName(int function) {
  if (function < 0 || function >= kIOFunctionsCount) return std::nullopt;
  return kIOFunctionNames[static_cast<size_t>(function)];
}

std::optional<std::string_view> IOStateName(int state) {
  if (state < 0 || state >= kIOStatesCount) return std::nullopt;
  return kIOStateNames[static_cast<size_t>(state)];
}

std::optional<std::string_view> ConfigKeyName(int index) {
  if (index < 0 || index >= kConfigKeyCount) return std::nullopt;
  return ConfigKeyNames[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------

std::string TMFSettingCard::ToBytes() const {
  std::string b(kSize, '\0');
  auto put8 = [&](size_t off, uint8_t v) { b[off] = static_cast<char>(v); };
  auto put16 = [&](size_t off, uint16_t v) {
    b[off] = static_cast<char>(v & 0xFF);
    b[off + 1] = static_cast<char>(v >> 8);
  };
  put8(0, sizeRegister);
  put8(1, flags1);
  put8(2, flags2);
  put16(3, moneySubtr);
  put16(5, moneyRetMinSec);
  put16(7, moneyRetMinValue);
  put8(9, flags3);
  put16(10, r1TimeSec);
  put8(12, r1TimeSecWarn);
  put8(13, flags4);
  put16(14, r2TimeSec);
  put8(16, r2TimeSecWarn);
  put8(17, flags5);
  put8(18, ledSpeedIdle);
  put8(19, ledSpeedCount);
  put8(20, ledSpeedWarn);
  put8(21, soundFlag);
  return b;
}

std::optional<TMFSettingCard> TMFSettingCard::FromBytes(std::string_view b) {
  if (b.size() != kSize) return std::nullopt;
  auto get8 = [&](size_t off) { return static_cast<uint8_t>(b[off]); };
  auto get16 = [&](size_t off) { return static_cast<uint16_t>(get8(off) | (get8(off + 1) << 8)); };
  TMFSettingCard c;
  c.sizeRegister = get8(0);
  c.flags1 = get8(1);
  c.flags2 = get8(2);
  c.moneySubtr = get16(3);
  c.moneyRetMinSec = get16(5);
  c.moneyRetMinValue = get16(7);
  c.flags3 = get8(9);
  c.r1TimeSec = get16(10);
  c.r1TimeSecWarn = get8(12);
  c.flags4 = get8(13);
  c.r2TimeSec = get16(14);
  c.r2TimeSecWarn = get8(16);
  c.flags5 = get8(17);
  c.ledSpeedIdle = get8(18);
  c.ledSpeedCount = get8(19);
  c.ledSpeedWarn = get8(20);
  c.soundFlag = get8(21);
  return c;
}

// ---------------------------------------------------------------------------

TCmd::TCmd(uint32_t ADBID) : DBID(ADBID) {}

TByteArray TCmd::asBytes() const { return TByteArray(Cmd.begin(), Cmd.end()); }
TByteArray TCmd::asByteArray() const { return asBytes(); }

// ---------------------------------------------------------------------------

uint8_t GetNibble(bool AHigh, uint8_t AValue) {
  return AHigh ? static_cast<uint8_t>(AValue >> 4) : static_cast<uint8_t>(AValue & 0x0F);
}

uint8_t BCDToByte(uint8_t AValue) {
  const uint8_t hi = AValue >> 4, lo = AValue & 0x0F;
  if (hi > 9 || lo > 9) return 0;
  return static_cast<uint8_t>(hi * 10 + lo);
}

std::string ByteToBCDChar(int32_t ANumber) {
  if (ANumber < 0) return std::string(1, '\0');
  const int n = ANumber % 100;
  return std::string(1, static_cast<char>(((n / 10) << 4) | (n % 10)));
}

const std::array<uint8_t, 256> CRC8Table = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
    t[static_cast<size_t>(i)] = crc;
  }
  return t;
}();

uint8_t CRC8Value(std::string_view AData) {
  uint8_t crc = 0;
  for (char ch : AData) crc = CRC8Table[crc ^ static_cast<uint8_t>(ch)];
  return crc;
}

std::string CRC8(std::string_view AData) { return std::string(1, static_cast<char>(CRC8Value(AData))); }

std::string CRC8Digits(std::string_view AData) {
  const uint8_t c = CRC8Value(AData);
  std::string out(3, '\0');
  out[0] = static_cast<char>(c / 100);
  out[1] = static_cast<char>((c % 100) / 10);
  out[2] = static_cast<char>(c % 10);
  return out;
}

namespace {
// "$%X ": a dollar sign, the byte in upper-case hexadecimal without leading zeros, a blank.
void AppendDumpItem(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '$';
  if (b >= 0x10) out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
  out += ' ';
}
}  // namespace

std::string HexDump(std::string_view AData) {
  std::string out;
  out.reserve(AData.size() * 4);
  for (char ch : AData) AppendDumpItem(out, static_cast<uint8_t>(ch));
  return out;
}

std::string HexDump(std::string_view AData, const std::vector<TByteRange>& AMasked) {
  std::string out;
  out.reserve(AData.size() * 4);
  for (size_t i = 0; i < AData.size(); ++i) {
    bool masked = false;
    for (const TByteRange& r : AMasked) masked = masked || (i >= r.First && i - r.First < r.Count);
    if (masked)
      out += "$** ";
    else
      AppendDumpItem(out, static_cast<uint8_t>(AData[i]));
  }
  return out;
}

std::string FrameHexDump(std::string_view AData, const std::vector<TByteRange>& AMasked) {
  if (AData.size() <= kFrameDumpBytes) return HexDump(AData, AMasked);
  return HexDump(AData.substr(0, kFrameDumpBytes), AMasked) + "\u2026 (" + std::to_string(AData.size()) + " bytes)";
}

std::string HexDump4(const TByteArray& AData) {
  std::string out;
  const size_t n = AData.size() < 4 ? AData.size() : 4;
  for (size_t i = 0; i < n; ++i) AppendDumpItem(out, AData[i]);
  return out;
}

std::unique_ptr<TQueueAddUser> MakeQueueAddUser(const std::string& ACardNumber, const std::string& APassword,
                                                const std::string& ABio, const std::string& AName, uint32_t ARelay,
                                                uint32_t ATSCode, uint32_t APrivileg, int32_t ADBID, int32_t AKind) {
  auto rec = std::make_unique<TQueueAddUser>();
  rec->ACardNumber = ACardNumber;
  rec->APassword = APassword;
  rec->ABio = ABio;
  rec->AName = AName;
  rec->ARelay = ARelay;
  rec->ATSCode = ATSCode;
  rec->APrivileg = APrivileg;
  rec->ADBID = static_cast<uint32_t>(ADBID);
  rec->CmdType = AKind;
  return rec;
}

}  // namespace comm
