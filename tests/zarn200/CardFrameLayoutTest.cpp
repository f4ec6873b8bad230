// Every card frame has the length of its layout: for every model row and
// firmware band, a PIN of any length either fills the frame's PIN field
// exactly or the request is refused (controller error 702) and nothing is
// queued. The layouts are written here from the wire format, not from the
// driver's builders.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Golden.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace ztest;

namespace {

bool DoorType(int t) {
  return (t >= ztZarn110 && t <= ztZarn170) || (t >= ztZarn130 && t <= ztZarn115) || t == ztZarn50;
}

// Time-schedule bytes of a card write or delete (codes below 16).
size_t ScheduleBytes(int fw) { return fw >= 732 ? 4 : 1; }

// A card write, command number 2: data bytes, and whether they hold a
// four-digit PIN after the ten card digits. Nothing for models without one.
struct TLayout {
  int Number = 0;
  size_t Data = 0;
  bool FourDigitPin = false;
};

std::optional<TLayout> WriteLayout(int t, int fw) {
  if (DoorType(t)) {
    const size_t tail = (t == ztZarn180 || t == ztZarn115) ? 4 : fw >= 700 ? 2 : 1;
    return TLayout{TZarn200::cmAddCard, 10 + 4 + ScheduleBytes(fw) + tail, true};
  }
  if (t == ztRelayPanel) return TLayout{TZarn200::cmAddCard, 10 + 24, false};
  if (t == ztMFReader) return TLayout{TZarn200::cmAddCard, 10 + 8 + 4, false};  // PIN as eight hex digits
  return std::nullopt;
}

TLayout DeleteLayout(int t, int fw) {
  if (t == ztRelayPanel) return {TZarn200::cmAddCard, 10 + 24, false};
  if (fw >= 700) return {TZarn200::cmAddCard, 10 + 4 + ScheduleBytes(fw) + 2, true};
  return {TZarn200::cmDelCard, 10, false};
}

const TLayout kLookup{TZarn200::cmReadCard, 10, false};

struct TOperation {
  const char* Name;
  std::function<void(TZarn200&, const std::string&)> Call;
  // The frame queued, by model and firmware; nothing for none.
  std::function<std::optional<TLayout>(int, int)> Frame;
  // Whether a PIN of more than four digits cannot go out (the frame, or the
  // write a look-up may turn into, holds four PIN digits).
  std::function<bool(int, int)> FourDigits;
};

const std::vector<TOperation>& Operations() {
  static const std::vector<TOperation> ops{
      {"cmdAddUser", [](TZarn200& z, const std::string& pin) { z.cmdAddUser("1234", pin, "", "1234", 1, 2, 2, -1); },
       [](int t, int fw) -> std::optional<TLayout> {
         if (t != ztRelayPanel && fw < 700) return kLookup;
         return WriteLayout(t, fw);
       },
       [](int t, int) { return DoorType(t); }},
      {"cmdDelUser", [](TZarn200& z, const std::string& pin) { z.cmdDelUser("1234", pin, "", "1234", 1, 2, 2, -1); },
       [](int t, int fw) -> std::optional<TLayout> {
         if (t != ztRelayPanel && fw < 700) return kLookup;
         return DeleteLayout(t, fw);
       },
       [](int t, int fw) { return fw < 700 ? DoorType(t) : DeleteLayout(t, fw).FourDigitPin; }},
      {"cmdAddUserReal",
       [](TZarn200& z, const std::string& pin) {
         TZarn200Peer::cmdAddUserReal(z, "0000001234", pin, "", "", 1, 2, 2, -1);
       },
       [](int t, int fw) { return WriteLayout(t, fw); },
       [](int t, int fw) { return WriteLayout(t, fw) && WriteLayout(t, fw)->FourDigitPin; }},
      {"cmdDelUserReal",
       [](TZarn200& z, const std::string& pin) {
         TZarn200Peer::cmdDelUserReal(z, "0000001234", pin, "", "", 1, 2, 2, -1);
       },
       [](int t, int fw) -> std::optional<TLayout> { return DeleteLayout(t, fw); },
       [](int t, int fw) { return DeleteLayout(t, fw).FourDigitPin; }},
  };
  return ops;
}

std::string DigitBytes(const std::string& digits) {
  std::string out;
  for (char c : digits) out.push_back(static_cast<char>(c - '0'));
  return out;
}

class Zarn200CardFrameLayout : public ::testing::Test {
 protected:
  fake::InstalledFakePlatform fake;
};

}  // namespace

TEST_F(Zarn200CardFrameLayout, EveryModelAndFirmwareBandTimesPinLengths) {
  const std::string digits = "9876543";
  for (int type = -1; type <= 31; ++type)
    for (int fw : {650, 705, 720, 733})
      for (size_t n = 0; n <= 7; ++n)
        for (const TOperation& op : Operations()) {
          const std::string pin = digits.substr(0, n);
          SCOPED_TRACE(std::string(op.Name) + " type " + std::to_string(type) + " firmware " + std::to_string(fw) +
                       " PIN of " + std::to_string(n) + " digits");
          TZarn200 z(1, 1);
          Configure(z, Model{type, fw, cm2Door, 6});
          z.SetReadersCount(2);
          testsupport::TEventRecorder log;
          log.Listen(z);
          op.Call(z, pin);

          if (n > 4 && op.FourDigits(type, fw)) {
            EXPECT_EQ(z.CommandList.Count(), 0u) << "a frame of the wrong length would reach the device";
            ASSERT_EQ(log.Errors.size(), 1u);
            EXPECT_EQ(log.Errors[0].Code, kRequestRefusedError);
            EXPECT_EQ(z.LastRefusal, std::string(op.Name) + ": PIN not accepted");
            continue;
          }
          EXPECT_TRUE(log.Errors.empty());
          const std::optional<TLayout> layout = op.Frame(type, fw);
          if (!layout) {
            EXPECT_EQ(z.CommandList.Count(), 0u);
            continue;
          }
          ASSERT_EQ(z.CommandList.Count(), 1u);
          const TCmd& cmd = *z.CommandList.At(0);
          EXPECT_EQ(cmd.CmdType, layout->Number);
          ASSERT_GE(cmd.Cmd.size(), 7u);
          const std::string data = cmd.Cmd.substr(3, cmd.Cmd.size() - 7);
          EXPECT_EQ(data.size(), layout->Data) << Hex(cmd.Cmd);
          if (layout->FourDigitPin && data.size() >= 14) {
            // The card operations pad an empty PIN like any other; the frame
            // builders take an empty one as the default PIN.
            const bool real = std::string(op.Name).find("Real") != std::string::npos;
            const std::string sent = n == 0 && real ? "7391" : std::string(4 - n, '0') + pin;
            EXPECT_EQ(Hex(data.substr(10, 4)), Hex(DigitBytes(sent)));
          }
        }
}

// The smallest case: an MF reader's delete carries four PIN digits.
TEST_F(Zarn200CardFrameLayout, MfReaderDeleteKeepsFourPinDigits) {
  TZarn200 z(1, 1);
  Configure(z, Model{ztMFReader, 720, cm2Door, 40});
  testsupport::TEventRecorder log;
  log.Listen(z);
  z.cmdDelUser("12345", "1234", "", "12345", 1, 0, 0, -1);
  ASSERT_EQ(z.CommandList.Count(), 1u);
  EXPECT_NE(Hex(z.CommandList.At(0)->Cmd).find("00 00 00 00 00 01 02 03 04 05 01 02 03 04 "), std::string::npos)
      << Hex(z.CommandList.At(0)->Cmd);
  z.ClearCmdList();
  z.cmdDelUser("12345", "123456", "", "12345", 1, 0, 0, -1);
  EXPECT_EQ(z.CommandList.Count(), 0u);
  ASSERT_EQ(log.Errors.size(), 1u);
  EXPECT_EQ(z.LastRefusal, "cmdDelUser: PIN not accepted");
}
