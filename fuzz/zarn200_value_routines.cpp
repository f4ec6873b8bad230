// The Zarn200 value routines on random replies and offsets: nothing is read
// outside the reply, a value is present exactly when its bytes are, and every
// value lies in its range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "Zarn200.h"
#include "../tests/support/Zarn200Peer.h"

using fuzz::Check;

// Input: [offset selector, 2 bytes] [mask, 4 bytes] [reply...].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const size_t sel = static_cast<size_t>(data[0]) << 8 | data[1];
  const uint32_t mask = static_cast<uint32_t>(data[2]) << 24 | static_cast<uint32_t>(data[3]) << 16 |
                        static_cast<uint32_t>(data[4]) << 8 | data[5];
  // The reply lives in its own buffer so that a read past it is caught.
  const comm::TByteArray reply(data + 6, data + size);
  const size_t n = reply.size();
  const size_t offsets[] = {sel % (n + 12), sel, SIZE_MAX - (sel % 16), n, n == 0 ? 0 : n - 1};

  for (size_t off : offsets) {
    const bool has3 = off <= n && n - off >= 3;
    const bool has7 = off <= n && n - off >= 7;
    const bool has10 = off <= n && n - off >= 10;

    const auto t = comm::zarn200::DecodeTemperature(reply, off);
    Check(t.has_value() == has3);
    if (t) {
      const int v = 100 * reply[off] + 10 * reply[off + 1] + reply[off + 2];
      Check(*t == (v > 150 ? v - 255 : v));
    }

    const auto ts = comm::TZarn200::DecodeTimeStamp(reply, off);
    Check(ts.has_value() == has7);
    if (ts) {
      Check(ts->Year() >= 2000 && ts->Year() <= 2099);
      Check(ts->Month() >= 1 && ts->Month() <= 12);
      Check(ts->Day() >= 1 && ts->Day() <= comm::TDateTime::DaysInMonth(ts->Year(), ts->Month()));
      Check(ts->Hour() <= 23 && ts->Minute() <= 59 && ts->Second() <= 59 && ts->MilliSecond() == 0);
    }

    const auto card = comm::TZarn200::CardDigitsText(reply, off);
    Check(card.has_value() == has10);
    if (card) {
      Check(card->size() >= 10 && card->size() <= 30);
      for (char c : *card) Check(c >= '0' && c <= '9');
    }
  }

  const std::string digits = comm::TZarn200Peer::RelayMaskDigits(mask);
  Check(digits.size() == 12);
  uint32_t back = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t b = 100u * static_cast<uint8_t>(digits[3 * i]) + 10u * static_cast<uint8_t>(digits[3 * i + 1]) +
                       static_cast<uint8_t>(digits[3 * i + 2]);
    Check(b <= 255);
    for (size_t k = 0; k < 3; ++k) Check(static_cast<uint8_t>(digits[3 * i + k]) <= 9);
    back = back << 8 | b;
  }
  Check(back == mask);

  const std::string raw(reinterpret_cast<const char*>(reply.data()), reply.size());
  const comm::TZarn200Reply rec = comm::TZarn200Reply::Parse(raw);
  const bool parsed = rec.Parsed;
  Check(parsed == (n >= 8));
  Check(rec.Data.size() == (parsed ? n - 8 : 0));

  std::string text = raw;
  comm::TZarn200Peer::KeepDigits(text);
  for (char c : text) Check(c >= '0' && c <= '9');
  return 0;
}
