// The RFL200C simulator's own behaviour, checked against hand-written frames.
#include <gtest/gtest.h>

#include "RflRig.h"
#include "Rfl200cSimCore.h"

namespace {

using rfltest::Bytes;
using rfltest::Hex;

// A request with its XOR, written from the wire format.
std::string Req(uint8_t addr, uint8_t code, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t flag) {
  std::string f = Bytes({0x01, addr, code, d1, d2, d3, flag, 0x0D});
  uint8_t x = 0;
  for (char c : f) x ^= static_cast<uint8_t>(c);
  f += static_cast<char>(x);
  f += '\xFF';
  return f;
}

TEST(Rfl200cSimulator, AnswersThePollAndVersionVectors) {
  rflsim::Rfl200cSimCore sim(1);
  auto r = sim.Feed(Bytes({0x01, 0x01, 0x56, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x2B, 0xFF}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Hex(r[0]), Hex(Bytes({0x01, 0x01, 0x56, 0x00, 0x00, 0x00, 0xA4, 0x0D, 0xFF})));
  sim.SetAddress(5);
  sim.SetOpenTime(7);
  sim.SetRelayType(1);
  sim.SetInputBits(0x08);
  r = sim.Feed(Bytes({0x01, 0x05, 0x44, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x3D, 0xFF}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Hex(r[0]), Hex(Bytes({0x01, 0x05, 0x44, 0x00, 0x00, 0x07, 0x88, 0x0D, 0xC2})));
}

TEST(Rfl200cSimulator, SlidesOverNoiseAndForeignFrames) {
  rflsim::Rfl200cSimCore sim(3);
  // Noise, an IDTECK-style frame (SOH, ASCII address, check digits, CR), a
  // Zarn200-style frame, then the poll for address 3.
  const std::string idteck = "\x01" "03" "V" "\x30\x30\x3C\x39" "\x0D";
  const std::string zarn = Bytes({0xCB, 0x03, 0x10, 0x01, 0x06, 0x01, 0xCE});
  const std::string poll = Req(3, 0x56, 0, 0, 0, 0x70);
  auto r = sim.Feed(Bytes({0x00, 0x01, 0x0D, 0xFF}) + idteck + zarn + poll);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(r[0][2]), 0x56);
  // A frame split across two writes is still found.
  r = sim.Feed(poll.substr(0, 4));
  EXPECT_TRUE(r.empty());
  r = sim.Feed(poll.substr(4));
  EXPECT_EQ(r.size(), 1u);
  // Frames for other addresses are heard but not answered.
  EXPECT_TRUE(sim.Feed(Req(4, 0x56, 0, 0, 0, 0x70)).empty());
  EXPECT_EQ(sim.Answered().size(), 2u);
}

TEST(Rfl200cSimulator, StatusReplies) {
  struct Row {
    const char* Name;
    std::string Request;
    uint8_t Status;
  };
  std::string badXor = Req(1, 0x53, 0, 0, 1, 0x70);
  badXor[8] = static_cast<char>(badXor[8] ^ 0x10);
  const Row rows[] = {
      {"lookup absent", Req(1, 0x43, 1, 2, 3, 0x00), 0x74},
      {"add", Req(1, 0x41, 1, 2, 3, 0x05), 0x70},
      {"lookup present", Req(1, 0x43, 1, 2, 3, 0x00), 0x70},
      {"add again", Req(1, 0x41, 1, 2, 3, 0x05), 0x70},
      {"delete", Req(1, 0x42, 1, 2, 3, 0x70), 0x70},
      {"delete absent", Req(1, 0x42, 1, 2, 3, 0x70), 0x74},
      {"set io", Req(1, 0x57, 9, 1, 0, 0x00), 0x70},
      {"led", Req(1, 0x53, 0, 0, 1, 0x70), 0x70},
      {"relay", Req(1, 0x52, 0xFF, 0, 0, 0x70), 0x70},
      {"toggle", Req(1, 0x58, 0, 0, 2, 0x70), 0x70},
      {"init", Req(1, 0x51, 0, 0, 0, 0x70), 0x70},
      {"bad xor", badXor, 0x71},
      {"unknown code", Req(1, 0x5A, 0, 0, 0, 0x70), 0x72},
  };
  rflsim::Rfl200cSimCore sim(1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto r = sim.Feed(row.Request);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(r[0][6]), row.Status);
    EXPECT_EQ(r[0].substr(3, 3), row.Request.substr(3, 3));
    uint8_t x = 0;
    for (int i = 0; i < 8; ++i) x ^= static_cast<uint8_t>(r[0][static_cast<size_t>(i)]);
    EXPECT_EQ(static_cast<uint8_t>(r[0][8]), x);
  }
  EXPECT_EQ(sim.OpenTime(), 9);
  EXPECT_EQ(sim.RelayType(), 1);
  EXPECT_EQ(sim.Led(), 1);
  EXPECT_TRUE(sim.Output());
  EXPECT_TRUE(sim.Toggle());
  EXPECT_EQ(sim.Inits(), 1);
  EXPECT_TRUE(sim.Cards().empty());
}

TEST(Rfl200cSimulator, FullMemoryAddressChangeAndSilentLedAddress) {
  rflsim::Rfl200cSimCore sim(1);
  sim.SetCapacity(1);
  EXPECT_EQ(static_cast<uint8_t>(sim.Feed(Req(1, 0x41, 0, 0, 1, 0x05))[0][6]), 0x70);
  EXPECT_EQ(static_cast<uint8_t>(sim.Feed(Req(1, 0x41, 0, 0, 2, 0x05))[0][6]), 0x75);
  EXPECT_TRUE(sim.Feed(Req(1, 0x40, 0, 0, 1, 0x70)).empty());
  auto r = sim.Feed(Req(1, 0x39, 0, 0, 9, 0x70));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(r[0][1]), 1);  // answered from the old address
  EXPECT_EQ(sim.Address(), 9);
  EXPECT_TRUE(sim.Feed(Req(1, 0x56, 0, 0, 0, 0x70)).empty());
  EXPECT_EQ(sim.Feed(Req(9, 0x56, 0, 0, 0, 0x70)).size(), 1u);
}

TEST(Rfl200cSimulator, EventsArePoppedAtOnce) {
  rflsim::Rfl200cSimCore sim(2);
  sim.PushGranted(123, 178, 110);
  sim.PushExitButton();
  sim.PushDenied(0, 48, 57);
  const std::string poll = Req(2, 0x56, 0, 0, 0, 0x70);
  auto a = sim.Feed(poll), b = sim.Feed(poll), c = sim.Feed(poll), d = sim.Feed(poll);
  EXPECT_EQ(Hex(a[0].substr(3, 4)), Hex(Bytes({123, 178, 110, 0xA0})));
  EXPECT_EQ(Hex(b[0].substr(3, 4)), Hex(Bytes({0, 0, 0, 0xA2})));
  EXPECT_EQ(Hex(c[0].substr(3, 4)), Hex(Bytes({0, 48, 57, 0xE0})));
  EXPECT_EQ(static_cast<uint8_t>(d[0][6]), 0xA4);
  EXPECT_EQ(sim.PendingEvents(), 0u);
}

TEST(Rfl200cSimulator, FaultSwitches) {
  rflsim::Rfl200cSimCore sim(1);
  sim.AddFault({rflsim::Fault::Status, 0x80, 0x53, 1});
  auto r = sim.Feed(Req(1, 0x53, 0, 0, 1, 0x70));
  EXPECT_EQ(static_cast<uint8_t>(r[0][6]), 0x80);
  EXPECT_EQ(sim.Led(), 0);  // a refused request changes nothing
  r = sim.Feed(Req(1, 0x53, 0, 0, 1, 0x70));
  EXPECT_EQ(static_cast<uint8_t>(r[0][6]), 0x70);

  sim.AddFault({rflsim::Fault::ShortLookup, 7, 0x43, 1});
  EXPECT_EQ(sim.Feed(Req(1, 0x43, 0, 0, 1, 0x00))[0].size(), 7u);
  sim.AddFault({rflsim::Fault::VersionIo71, 0, 0x44, 1});
  EXPECT_EQ(static_cast<uint8_t>(sim.Feed(Req(1, 0x44, 0, 0, 0, 0x70))[0][6]), 0x71);
  sim.AddFault({rflsim::Fault::BadXor, 0, std::nullopt, 1});
  r = sim.Feed(Req(1, 0x56, 0, 0, 0, 0x70));
  uint8_t x = 0;
  for (int i = 0; i < 8; ++i) x ^= static_cast<uint8_t>(r[0][static_cast<size_t>(i)]);
  EXPECT_NE(static_cast<uint8_t>(r[0][8]), x);
  sim.AddFault({rflsim::Fault::Drop, 0, std::nullopt, 1});
  EXPECT_TRUE(sim.Feed(Req(1, 0x56, 0, 0, 0, 0x70)).empty());
  EXPECT_EQ(sim.Feed(Req(1, 0x56, 0, 0, 0, 0x70)).size(), 1u);
}

}  // namespace
