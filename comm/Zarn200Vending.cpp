// Vending and MF card operations of the Zarn200 driver: the MF reader's card
// and code writes, and the vending bytes kept as hexadecimal digit pairs in
// IO-table cells (prices, time-out, scale factor).
//
// The card and code frames carry numbers as hexadecimal digits, one digit a
// byte holding its value (0..15), most significant first.
#include <cstdio>
#include <string>

#include "ConfigKeys.h"
#include "Trace.h"
#include "Zarn200.h"

namespace comm {

using namespace cfgkey;

namespace {

constexpr std::string_view kCategory = "TZarn200";

// v as hexadecimal digit-value bytes, upper case, at least `width` digits.
std::string HexDigits(uint64_t v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*llX", width, static_cast<unsigned long long>(v));
  std::string out;
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<char>(*p <= '9' ? *p - '0' : *p - 'A' + 10));
  return out;
}

// The customer id as "%.4X" writes an integer: four digits, more above
// 0xFFFF, a negative id as its 32-bit pattern.
std::string CustomerDigits(int32_t aCustomerID) { return HexDigits(static_cast<uint32_t>(aCustomerID), 4); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// MF reader cards and codes.

void TZarn200::cmdCreateCode(uint32_t aSerial, uint32_t aCounter, uint32_t aBalance, uint32_t aDBID) {
  const std::string data = HexDigits(aSerial, 4) + HexDigits(aCounter, 4) + HexDigits(aBalance, 8) + std::string(1, '\0');
  QueueFrame(CommandCode(cmSetInputMask), data, cmSetInputMask, "", static_cast<int32_t>(aDBID), false, 0);
  fCode.clear();
}

bool TZarn200::cmdCreateUserCard(const std::string& ACardNumber, int32_t aCustomerID, int32_t aDBID) {
  bool hex = !ACardNumber.empty() && ACardNumber.size() <= 8;
  uint32_t card = 0;
  for (char c : ACardNumber) {
    const int v = HexValue(c);
    if (v < 0) hex = false;
    card = (card << 4) | static_cast<uint32_t>(v < 0 ? 0 : v);
  }
  if (!hex) {
    trace::Error(kCategory, "cmdCreateUserCard refused: card number '" + ACardNumber +
                                "' is not a hexadecimal number of 1 to 8 digits");
    return false;
  }
  const std::string data = std::string(1, '\x02') + HexDigits(card, 8) + CustomerDigits(aCustomerID);
  QueueFrame(CommandCode(cmSetHoliday), data, cmSetHoliday, "", aDBID, false, 0);
  return true;
}

void TZarn200::cmdCreateMFRCard(const std::string&, int32_t aCustomerID, int32_t aDBID) {
  QueueFrame(CommandCode(cmSetHoliday), std::string(1, '\x03') + CustomerDigits(aCustomerID), cmSetHoliday, "",
             aDBID, false, 0);
}

void TZarn200::cmdCreateMFSCard(const std::string&, const TMFSettingCard& aSettings, int32_t aCustomerID,
                                int32_t aDBID) {
  std::string data = std::string(1, '\x04') + CustomerDigits(aCustomerID);
  for (char b : aSettings.ToBytes()) data += HexDigits(static_cast<uint8_t>(b), 2);
  // The sound flag goes out twice: 46 settings digit bytes.
  data += HexDigits(aSettings.soundFlag, 2);
  QueueFrame(CommandCode(cmSetHoliday), data, cmSetHoliday, "", aDBID, false, 0);
}

void TZarn200::cmdCreateObjectCard(const std::string&, int32_t aCustomerID, int32_t aDBID) {
  QueueFrame(CommandCode(cmSetHoliday), std::string(1, '\x05') + CustomerDigits(aCustomerID), cmSetHoliday, "",
             aDBID, false, 0);
}

// ---------------------------------------------------------------------------
// Vending bytes.

TZarn200::TVendingCells TZarn200::VendingCells(int32_t a) {
  const int32_t p = 7 - 2 * ((a - 1) % 4);
  return {(a - 1) / 4 + 1, p, p - 1};
}

uint8_t TZarn200::GetIOTableByte(int32_t a) const {
  if (a < 1 || a > 80) return 0;
  const TVendingCells c = VendingCells(a);
  const int e = TranslateEventCode(FControllerType, static_cast<uint8_t>(c.Row), HWFirmwareVersion) & 0x7F;
  // Each cell written in hexadecimal without leading zeros, the texts joined
  // and read back: cells above 15 give a longer text, of which the low byte counts.
  char text[16];
  std::snprintf(text, sizeof text, "%X%X", GetIOTableCell(e, c.High), GetIOTableCell(e, c.Low));
  uint32_t v = 0;
  for (const char* p = text; *p; ++p) v = (v << 4) | static_cast<uint32_t>(HexValue(*p));
  return static_cast<uint8_t>(v);
}

void TZarn200::SetIOTableByte(int32_t a, uint8_t v) {
  if (a < 1 || a > 80) return;
  const TVendingCells c = VendingCells(a);
  const int e = TranslateEventCode(FControllerType, static_cast<uint8_t>(c.Row), HWFirmwareVersion) & 0x7F;
  const uint8_t h = v >> 4;
  const uint8_t l = v & 0x0F;
  const bool changed = GetIOTableCell(e, c.High) != h || GetIOTableCell(e, c.Low) != l;
  SetIOTableCell(e, c.High, h);
  SetIOTableCell(e, c.Low, l);
  char name[32];
  std::snprintf(name, sizeof name, "%s%d.%d", kIOTable, c.Row, c.High);
  Cfg.SetValue(CfgPreff + name, std::to_string(h));
  std::snprintf(name, sizeof name, "%s%d.%d", kIOTable, c.Row, c.Low);
  Cfg.SetValue(CfgPreff + name, std::to_string(l));
  if (changed) cmdSetIOTable();
}

}  // namespace comm
