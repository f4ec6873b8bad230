#pragma once
// The reply of a Zarn200 controller as a value, read and checked once:
//
//   reply:   CB addr code data... status c1 c2 c3 CE
//
// c1..c3 are the decimal digits of the CRC-8/MAXIM over address..status. The
// check looks at the length, the check digits, the address, the status and
// the awaited length or end byte, in that order.
#include <cstdint>
#include <span>
#include <string_view>

namespace comm {

// What the reply check found, in the order it checks.
enum class TReplyCheck : uint8_t {
  Ok,       // sound: status E0 with the awaited length or the end byte
  Short,    // fewer than 8 bytes: no frame to read
  Digits,   // wrong check digits (checked from firmware 708)
  Address,  // from another address than the controller's (255 takes any)
  Status,   // a status other than E0
  Length,   // E0, but neither the awaited length nor the end byte
};

// One reply frame, read and checked once:
//   CB addr code data... status c1 c2 c3 CE
// Data views the bytes between the command code and the status byte of the
// frame it was read from, which must outlive it.
struct TZarn200Reply {
  std::string_view Frame;
  bool Parsed = false;  // 8 bytes or more
  uint8_t Address = 0;
  uint8_t Code = 0;
  uint8_t Status = 0;
  std::span<const uint8_t> Data;
  bool DigitsOk = false;   // right check digits, or firmware below 708
  bool AddressOk = false;  // from the controller's address
  bool LengthOk = false;   // the awaited length, or the end byte
  TReplyCheck Check = TReplyCheck::Short;

  // Splits a frame of 8 bytes or more; a shorter one stays unparsed, empty.
  static TZarn200Reply Parse(std::string_view AFrame);
  // Parse and the whole check, for a controller at AID (255: any address)
  // on firmware AFirmware awaiting AExpectedCount bytes (0 or less: any)
  // or a frame ending in AEndChar (empty: none).
  static TZarn200Reply Read(std::string_view AFrame, uint32_t AID, int32_t AFirmware, int32_t AExpectedCount,
                            std::string_view AEndChar);
  bool Sound() const { return Check == TReplyCheck::Ok; }
};

}  // namespace comm
