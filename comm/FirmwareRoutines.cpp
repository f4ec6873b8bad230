#include "FirmwareRoutines.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "BaseController.h"
#include "Trace.h"
#include "Zarn200Models.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TFirmware";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the bytes of one line. Byte i (from 1) is the hexadecimal pair at
// characters 2i and 2i + 1, counting the leading ":" as character 1. A byte
// the line is too short to hold reads as 0; a pair that is not hexadecimal
// reads as 0 and marks the line bad.
class TLineBytes {
 public:
  explicit TLineBytes(std::string_view line) : line_(line) {}

  uint8_t Byte(size_t i) {
    if (i == 0) return 0;
    const size_t at = 2 * i - 1;  // 0-based position of the first digit
    if (at + 2 > line_.size()) return 0;
    const int hi = HexDigit(line_[at]);
    const int lo = HexDigit(line_[at + 1]);
    if (hi < 0 || lo < 0) {
      bad_ = true;
      return 0;
    }
    return static_cast<uint8_t>(hi * 16 + lo);
  }

  // One digit at a 0-based position; 0 past the end of the line.
  uint8_t Digit(size_t at) {
    if (at >= line_.size()) return 0;
    const int d = HexDigit(line_[at]);
    if (d < 0) {
      bad_ = true;
      return 0;
    }
    return static_cast<uint8_t>(d);
  }

  bool Bad() const { return bad_; }

 private:
  std::string_view line_;
  bool bad_ = false;
};

uint8_t TwosComplementOfSum(std::string_view bytes) {
  uint8_t sum = 0;
  for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return static_cast<uint8_t>(0x100 - sum);
}

}  // namespace

// ---------------------------------------------------------------------------
// tFirmwareLine

tFirmwareLine::tFirmwareLine(uint8_t& U, std::string aHexLine, int32_t aLimitAddress)
    : fHexLine(std::move(aHexLine)), fUAddress(U) {
  const std::string_view s = fHexLine;
  if (s.size() < 11 || s[0] != ':') return;
  TLineBytes bytes(s);
  const uint8_t n = bytes.Byte(1);
  if (bytes.Bad()) {
    fBadDigit = true;
    return;
  }
  if (s.size() != 2u * n + 11u) return;

  uint8_t sum = 0;
  std::string data;
  data.reserve(n);
  for (size_t i = 1; i <= size_t{n} + 4; ++i) {
    const uint8_t b = bytes.Byte(i);
    sum = static_cast<uint8_t>(sum + b);
    if (i >= 5) data.push_back(static_cast<char>(b));
  }
  const uint8_t check = bytes.Byte(size_t{n} + 5);
  if (bytes.Bad()) {
    fBadDigit = true;
    return;
  }
  fCRCOK = static_cast<uint8_t>(sum + check) == 0;
  if (!fCRCOK) return;

  fHigh = bytes.Byte(2);
  fLow = bytes.Byte(3);
  const uint8_t type = bytes.Byte(4);
  fRecordType = type >= rtUnknown ? rtUnknown : static_cast<TRecordTypes>(type);

  switch (fRecordType) {
    case rtData: {
      const int64_t address = Address();
      if (n == 0 || address >= aLimitAddress) return;
      // Nothing at limit - 1 or above is written.
      const int64_t keep = address + n < aLimitAddress ? n : aLimitAddress - address - 1;
      fHex = data.substr(0, static_cast<size_t>(keep));
      fDataLength = static_cast<uint8_t>(fHex.size());
      fIsValid = true;
      return;
    }
    case rtStartSegmentAddress:
    case rtCorvane:
      fIsValid = true;  // sent as its header alone
      return;
    case rtStartLinearAddress:
      U = bytes.Byte(6);  // the low byte of the upper address value
      return;
    default:
      return;
  }
}

int32_t tFirmwareLine::Address() const {
  return static_cast<int32_t>(fUAddress) * 65536 + static_cast<int32_t>(fHigh) * 256 + fLow;
}

std::string tFirmwareLine::AsAnsiString() const {
  std::string r;
  r.reserve(5 + fHex.size());
  r.push_back(static_cast<char>(fUAddress));
  r.push_back(static_cast<char>(fHigh));
  r.push_back(static_cast<char>(fLow));
  r.push_back(static_cast<char>(fDataLength));
  r += fHex;
  r.push_back(static_cast<char>(TwosComplementOfSum(r)));
  return r;
}

bool tFirmwareLine::TryAddLine(const tFirmwareLine& aLine) {
  if (!fIsValid || !aLine.fIsValid) return false;
  if (size_t{fDataLength} + aLine.fDataLength > kFirmwareRecordMax) return false;
  if (Address() + fDataLength != aLine.Address()) return false;
  fHex += aLine.fHex;
  fDataLength = static_cast<uint8_t>(fHex.size());
  return true;
}

tFirmwareLine tFirmwareLine::SplitFront(size_t aCount) {
  if (aCount > fHex.size()) aCount = fHex.size();
  tFirmwareLine front = *this;
  front.fHex.resize(aCount);
  front.fDataLength = static_cast<uint8_t>(aCount);
  const int32_t next = Address() + static_cast<int32_t>(aCount);
  fUAddress = static_cast<uint8_t>(next >> 16);
  fHigh = static_cast<uint8_t>(next >> 8);
  fLow = static_cast<uint8_t>(next);
  fHex.erase(0, aCount);
  fDataLength = static_cast<uint8_t>(fHex.size());
  return front;
}

// ---------------------------------------------------------------------------
// TFirmware

TFirmware::TFirmware(const TBaseController* aController) : fCtrl(aController) {}

TFirmware::TFirmware(TControllerType aType, int32_t aFirmwareVersion)
    : fType(aType), fFirmwareVersion(aFirmwareVersion) {}

TFirmware::TFirmware(const std::filesystem::path& aFileName, const TBaseController* aController)
    : fCtrl(aController) {
  LoadFromFile(aFileName);
}

const tFirmwareLine& TFirmware::Lines(size_t i) const {
  static const tFirmwareLine kEmpty;
  return i < fLines.size() ? fLines[i] : kEmpty;
}

int32_t TFirmware::LimitFor(uint16_t aMarker, TControllerType aType, int32_t aFirmwareVersion) {
  switch (aMarker) {
    case 0x3F40:
      return 16032;
    case 0x7F40: {
      const bool large = Zarn200Model(aType).LargeUpgradeImage && aFirmwareVersion >= kFwLargeUpgradeImage;
      return large ? 32383 : 32255;
    }
    default:
      return 0;
  }
}

void TFirmware::Clear() {
  fHexFile.Clear();
  fLines.clear();
  fIsValid = false;
  fCurrentLine = -1;
  fLimitAddress = 0;
  fProccessorType = 0;
}

bool TFirmware::LoadFromFile(const std::filesystem::path& aFileName) {
  try {
    Clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(aFileName, ec)) {
      trace::Warning(kCategory, "firmware file not found: " + aFileName.string());
      return false;
    }
    std::ifstream in(aFileName, std::ios::binary);
    if (!in.is_open()) {
      trace::Warning(kCategory, "firmware file cannot be opened: " + aFileName.string());
      return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      trace::Warning(kCategory, "firmware file unreadable: " + aFileName.string());
      return false;
    }
    // A text file saved with a UTF-8 signature reads as the text after it.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    fHexFile.SetText(text);
    Parse();
  } catch (...) {
    Clear();
  }
  return fIsValid;
}

bool TFirmware::LoadFromText(std::string_view aText) {
  try {
    Clear();
    fHexFile.SetText(aText);
    Parse();
  } catch (...) {
    Clear();
  }
  return fIsValid;
}

void TFirmware::Parse() {
  TControllerType type = fType;
  int32_t firmware = fFirmwareVersion;
  if (fCtrl != nullptr) {
    type = fCtrl->ControllerType();
    firmware = fCtrl->HWFirmwareVersion;
  }

  // The marker: the first and third data bytes of the second line, whatever
  // that line holds otherwise.
  TLineBytes marker(fHexFile.Strings(1));
  const uint8_t d0 = marker.Byte(5);
  const uint8_t d2 = marker.Byte(7);
  marker.Digit(16);  // must be a digit too, though it does not count
  if (marker.Bad()) {
    trace::Warning(kCategory, "bad digit in the processor marker");
    return;
  }
  const auto value = static_cast<uint16_t>((d2 * 256 + d0) * 2);
  fLimitAddress = LimitFor(value, type, firmware);
  fProccessorType = value == 0x3F40 ? kProccessorX : value == 0x7F40 ? kProccessorA : 0;
  if (fHexFile.Count() < 2 || fLimitAddress == 0) {
    trace::Warning(kCategory, "no processor marker on the second line");
    return;
  }

  auto add = [this](tFirmwareLine&& line) {
    if (!fLines.empty() && fLines.back().TryAddLine(line)) return;
    fLines.push_back(std::move(line));
  };
  uint8_t u = 0;
  for (size_t i = 0; i < fHexFile.Count(); ++i) {
    tFirmwareLine line(u, fHexFile.Strings(i), fLimitAddress);
    if (line.BadDigit()) {
      trace::Warning(kCategory, "bad digit in line " + std::to_string(i + 1));
      fLines.clear();
      return;
    }
    if (!line.IsValid()) continue;
    // A line longer than one record goes out as several.
    while (line.DataLength() > kFirmwareRecordMax) add(line.SplitFront(kFirmwareRecordMax));
    add(std::move(line));
  }
  fIsValid = !fLines.empty();
  trace::Note(kCategory, "firmware read: " + std::to_string(fLines.size()) + " records, limit " +
                             std::to_string(fLimitAddress));
}

std::string TFirmware::NextLine() {
  if (fCurrentLine + 1 >= static_cast<int32_t>(fLines.size())) return {};
  ++fCurrentLine;
  return fLines[static_cast<size_t>(fCurrentLine)].AsAnsiString();
}

}  // namespace comm
