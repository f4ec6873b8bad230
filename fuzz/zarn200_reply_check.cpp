// The Zarn200 reply check on arbitrary replies to a command in flight: the
// command number, its expected length, the driver's firmware and bus address
// come from the input. Invariants: no sanitizer report, no exception, a reply
// record that never claims more data than it holds, and the command left open
// or finished, with the events, exactly as the status rule says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/EventRecorder.h"
#include "FuzzPlatform.h"
#include "Zarn200.h"
#include "../tests/support/Zarn200Peer.h"

namespace {

using fuzz::Check;

// Bitwise CRC-8/MAXIM digits, independent of the driver's table.
std::string Digits(const std::string& bytes) {
  uint8_t crc = 0;
  for (char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
  }
  return std::string{static_cast<char>(crc / 100), static_cast<char>(crc / 10 % 10), static_cast<char>(crc % 10)};
}

}  // namespace

// Input: [command number] [expected length selector] [firmware selector]
// [address selector] [reply...]. Bit 7 of the firmware selector frames the
// reply bytes with correct check digits (they then stand for address, code,
// data and status).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzz::Plat();
  static const int32_t kFirmware[] = {0, 599, 650, 700, 707, 708, 715, 720, 731, 732, 736, 740, 999, 1000};
  static const int32_t kExpected[] = {0, 0, 0, -1, 1, 2, 8, 9, 10, 17, 40};
  const int32_t number = data[0] % comm::TZarn200::kCommandCount;
  const int32_t expected = kExpected[data[1] % (sizeof kExpected / sizeof kExpected[0])];
  const int32_t firmware = kFirmware[(data[2] & 0x7F) % (sizeof kFirmware / sizeof kFirmware[0])];
  const bool frame = (data[2] & 0x80) != 0;
  const uint32_t id = (data[3] & 0x80) ? 255u : static_cast<uint32_t>(data[3] & 0x7F);
  std::string reply(reinterpret_cast<const char*>(data + 4), size - 4);
  if (frame) reply = std::string(1, '\xCB') + reply + Digits(reply) + '\xCE';

  comm::TZarn200 z(id, 1);
  z.HWFirmwareVersion = firmware;
  testsupport::TEventRecorder raised;
  raised.Listen(z);
  z.Cmd = std::make_unique<comm::TCmd>(0);
  z.Cmd->CmdType = number;
  z.Cmd->ExpectedCount = expected;
  z.GenerateCommandSetupNewCommand();
  z.Cmd->Result = reply;

  const bool bad = z.CheckResponseForError();
  Check(z.Cmd != nullptr);
  const comm::TZarn200Reply read = comm::TZarn200Reply::Read(reply, id, firmware, z.Cmd->ExpectedCount, z.Cmd->ExpectedEndChar);
  Check(read.Data.size() + 8 <= std::max<size_t>(reply.size(), 8));
  Check(bad == !read.Sound());

  // The rule, worked out here from the reply bytes.
  const size_t L = reply.size();
  auto at = [&](size_t i) { return static_cast<uint8_t>(reply[i]); };
  comm::TCommandState state = comm::csSent;
  comm::TCommandResults result = comm::cmdrNone;
  std::vector<testsupport::TErrorRecord> want;
  bool wantBad = true;
  if (L >= 8) {
    const bool digitsWrong = firmware >= 708 && Digits(reply.substr(1, L - 5)) != reply.substr(L - 4, 3);
    if (digitsWrong) {
      result = comm::cmdrError;
      want.push_back({comm::ceCtrlError, 304, {}, nullptr});
    } else if (at(1) == id || id == 255) {
      const uint8_t status = at(L - 5);
      if (status == 0xE0) {
        const std::string& end = z.Cmd->ExpectedEndChar;
        wantBad = !((expected > 0 && L == static_cast<size_t>(expected)) || (!end.empty() && reply.back() == end[0]));
      } else {
        if (status != 0xEC) want.push_back({comm::ceCtrlError, status, {}, nullptr});
        if (status != 0xE5) state = comm::csFinish;
      }
    }
  }
  Check(bad == wantBad);
  Check(z.Cmd->State == state);
  Check(z.Cmd->CmdResult == result);
  Check(raised.Errors == want);
  return 0;
}
