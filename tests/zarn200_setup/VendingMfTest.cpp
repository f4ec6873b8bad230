// Vending bytes in IO-table cells, and the MF reader's card and code writes:
// exact frames, cells and keys, and the device's side of each.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200setup;

namespace {

// A driver without a port that was never switched on: its builders queue
// frames and the test reads the queue directly.
struct TUnstartedZarn200 {
  explicit TUnstartedZarn200(TControllerType type = ztMFReader, uint32_t id = 5) : z(id, 1) {
    z.HWFirmwareVersion = 720;
    z.SetControllerType(type);
  }
  const TCmd* Last() const {
    const size_t n = z.CommandList.Count();
    return n ? z.CommandList.At(n - 1) : nullptr;
  }
  fake::InstalledFakePlatform fake;
  TZarn200 z;
};

}  // namespace

TEST(Zarn200Mf, CardAndCodeFrames) {
  TUnstartedZarn200 b;
  struct Case {
    const char* What;
    std::function<void(TZarn200&)> Call;
    uint8_t Code;
    std::string Data;
    int32_t Number;
    uint32_t Dbid;
  };
  TMFSettingCard settings;
  settings.sizeRegister = 0x12;
  settings.moneySubtr = 0x3456;
  settings.soundFlag = 0x1F;
  std::string settingsDigits;
  for (char c : settings.ToBytes()) settingsDigits += Bytes({static_cast<uint8_t>(c) >> 4, static_cast<uint8_t>(c) & 15});
  const std::vector<Case> cases = {
      {"MFR card", [](TZarn200& z) { z.cmdCreateMFRCard("ignored", 0x1234, 7); }, 0xD4, Bytes({3, 1, 2, 3, 4}), 7, 7},
      {"object card", [](TZarn200& z) { z.cmdCreateObjectCard("", 0xBEEF, 8); }, 0xD4, Bytes({5, 11, 14, 14, 15}), 7, 8},
      {"user card", [](TZarn200& z) { EXPECT_TRUE(z.cmdCreateUserCard("1a2B", 0x10, 9)); }, 0xD4,
       Bytes({2, 0, 0, 0, 0, 1, 10, 2, 11, 0, 0, 1, 0}), 7, 9},
      {"user card of 8 digits", [](TZarn200& z) { EXPECT_TRUE(z.cmdCreateUserCard("FFFFFFFF", 0, -1)); }, 0xD4,
       Bytes({2, 15, 15, 15, 15, 15, 15, 15, 15, 0, 0, 0, 0}), 7, 0},
      {"customer id above FFFF widens", [](TZarn200& z) { z.cmdCreateMFRCard("", 0x12345, 1); }, 0xD4,
       Bytes({3, 1, 2, 3, 4, 5}), 7, 1},
      {"MFS card: sound flag twice", [&](TZarn200& z) { z.cmdCreateMFSCard("", settings, 0x0A0B, 2); }, 0xD4,
       Bytes({4, 0, 10, 0, 11}) + settingsDigits + Bytes({1, 15}), 7, 2},
      {"code", [](TZarn200& z) { z.cmdCreateCode(0x1234, 0xABCD, 0x00C0FFEE, 3); }, 0xDD,
       Bytes({1, 2, 3, 4, 10, 11, 12, 13, 0, 0, 12, 0, 15, 15, 14, 14, 0}), 32, 3},
      {"code with a serial above FFFF", [](TZarn200& z) { z.cmdCreateCode(0x12345, 1, 2, 4); }, 0xDD,
       Bytes({1, 2, 3, 4, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0}), 32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const size_t before = b.z.CommandList.Count();
    c.Call(b.z);
    ASSERT_EQ(b.z.CommandList.Count(), before + 1);
    const TCmd* cmd = b.Last();
    EXPECT_EQ(Hex(cmd->Cmd), Hex(zsim::BuildRequest(5, c.Code, c.Data)));
    EXPECT_EQ(cmd->CmdType, c.Number);
    EXPECT_EQ(cmd->ExpectedCount, 0);
    EXPECT_EQ(cmd->DBID, c.Dbid);
  }
  // The settings data ends with the sound flag's digits twice: 01 0F 01 0F.
  const std::string mfs = zsim::ParseRequest(b.z.CommandList.At(5)->Cmd).Data;
  EXPECT_EQ(mfs.size(), 1u + 4 + 46);
  EXPECT_EQ(Hex(mfs.substr(mfs.size() - 4)), "01 0F 01 0F");
  // The code frame is one byte longer with a five-digit serial.
  EXPECT_EQ(zsim::ParseRequest(b.z.CommandList.At(7)->Cmd).Data.size(),
            zsim::ParseRequest(b.z.CommandList.At(6)->Cmd).Data.size() + 1);
}

// A card number that is not a hexadecimal number of at most 8 digits: the
// operation fails with a trace, nothing is queued, nothing is thrown.
TEST(Zarn200Mf, UserCardNumberThatIsNotHexadecimal) {
  TUnstartedZarn200 b;
  for (const char* bad : {"", "123456789", "12G4", "-1", " 12", "12 ", "0x12", "\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    bool ok = true;
    EXPECT_NO_THROW(ok = b.z.cmdCreateUserCard(bad, 1, -1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(b.z.CommandList.Count(), 0u);
  }
}

// Against the MF reader: the cards are recorded, the code comes back into
// Code, the balance string is recorded.
TEST(Zarn200Mf, AgainstTheReader) {
  TSetupLineRig rig(ProfileOf("MFReader-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  TMFSettingCard settings;
  settings.soundFlag = 0x1F;
  ASSERT_TRUE(z.cmdCreateUserCard("C0FFEE", 0x42, -1));
  z.cmdCreateMFRCard("", 0x42, -1);
  z.cmdCreateMFSCard("", settings, 0x42, -1);
  z.cmdCreateObjectCard("", 0x42, -1);
  ASSERT_TRUE(rig.fake.AdvanceUntil([&] { return TSetupLineRig::Idle(z); }, 10s));
  const auto& cards = rig.setup->MfCards();
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].Kind, 2);
  EXPECT_EQ(Hex(cards[0].Data), Hex(Bytes({0, 0, 12, 0, 15, 15, 14, 14, 0, 0, 4, 2})));
  EXPECT_EQ(cards[1].Kind, 3);
  EXPECT_EQ(cards[2].Kind, 4);
  EXPECT_EQ(cards[2].Data.size(), 4u + 46);
  EXPECT_EQ(cards[3].Kind, 5);
  EXPECT_EQ(rig.log.ErrorsWith(301), 0u);

  z.cmdCreateCode(0x1234, 1, 100, -1);
  EXPECT_EQ(z.Code(), "");
  ASSERT_TRUE(rig.fake.AdvanceUntil([&] { return TSetupLineRig::Idle(z); }, 10s));
  ASSERT_EQ(rig.setup->LastCode().size(), 16u);
  EXPECT_EQ(z.Code(), rig.setup->LastCode());

  z.cmdSetNewBalanceString("0123456789abcdef", -1);
  ASSERT_TRUE(rig.fake.AdvanceUntil([&] { return TSetupLineRig::Idle(z); }, 10s));
  EXPECT_EQ(rig.setup->BalanceString(), "0123456789ABCDEF");
  EXPECT_TRUE(rig.log.Errors.empty());
}

// Vending bytes: cells, keys, the write only when the value changes, and the read.
TEST(Zarn200Vending, BytesInCellsAndKeys) {
  TUnstartedZarn200 b(ztVending, 1);
  TZarn200& z = b.z;
  z.SetVendingTimeout(0x3C);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 19, 1), 3);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 19, 0), 12);
  EXPECT_EQ(z.Cfg.Values("IOTable19.1"), "3");
  EXPECT_EQ(z.Cfg.Values("IOTable19.0"), "12");
  ASSERT_EQ(z.CommandList.Count(), 1u);
  EXPECT_EQ(z.CommandList.At(0)->CmdType, TZarn200::cmSetIOTable);
  z.SetVendingTimeout(0x3C);  // the same value: nothing more
  EXPECT_EQ(z.CommandList.Count(), 1u);
  EXPECT_EQ(z.VendingTimeout(), 0x3C);

  TZarn200Peer::SetIOTableCell(z, 20, 1, 1);
  TZarn200Peer::SetIOTableCell(z, 20, 0, 4);
  EXPECT_EQ(z.VendingScaleFactor(), 0x14);
  z.SetVendingScaleFactor(1);
  EXPECT_EQ(z.Cfg.Values("IOTable20.1"), "0");
  EXPECT_EQ(z.Cfg.Values("IOTable20.0"), "1");

  // Byte a: row (a - 1) / 4 + 1, cells 7/6, 5/4, 3/2, 1/0.
  TZarn200Peer::SetIOTableByte(z, 5, 200);
  EXPECT_EQ(z.Cfg.Values("IOTable2.7"), "12");
  EXPECT_EQ(z.Cfg.Values("IOTable2.6"), "8");
  TZarn200Peer::SetIOTableByte(z, 3, 0xA3);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 1, 3), 10);
  EXPECT_EQ(TZarn200Peer::GetIOTableCell(z, 1, 2), 3);
  EXPECT_EQ(TZarn200Peer::GetIOTableByte(z, 3), 0xA3);

  // Cells above 15 read back as the low byte of their joined hexadecimal texts.
  TZarn200Peer::SetIOTableCell(z, 1, 1, 0x12);
  TZarn200Peer::SetIOTableCell(z, 1, 0, 5);
  EXPECT_EQ(TZarn200Peer::GetIOTableByte(z, 4), 0x25);
  TZarn200Peer::SetIOTableCell(z, 1, 1, 99);
  TZarn200Peer::SetIOTableCell(z, 1, 0, 99);
  EXPECT_EQ(TZarn200Peer::GetIOTableByte(z, 4), 0x63);

  // Outside 1..80: reads 0, writes nothing.
  const size_t queued = z.CommandList.Count();
  const std::string text = z.Cfg.Text();
  for (int a : {0, 81, -1, 1000}) {
    EXPECT_EQ(TZarn200Peer::GetIOTableByte(z, a), 0);
    TZarn200Peer::SetIOTableByte(z, a, 7);
  }
  EXPECT_EQ(z.CommandList.Count(), queued);
  EXPECT_EQ(z.Cfg.Text(), text);
}

// All 80 vending bytes written to the device and read back by a new controller.
TEST(Zarn200Vending, AllBytesWrittenAndReadBack) {
  TSetupLineRig rig(ProfileOf("Vending-720"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  auto value = [](int a) { return static_cast<uint8_t>(a * 37 + 11); };
  for (int a = 1; a <= 80; ++a) TZarn200Peer::SetIOTableByte(z, a, value(a));
  ASSERT_TRUE(rig.fake.AdvanceUntil([&] { return TSetupLineRig::Idle(z); }, 600s));
  EXPECT_EQ(rig.setup->Refused(), 0);
  EXPECT_TRUE(rig.log.Errors.empty());
  // The device's rows hold the digit pairs (cell 7 first on the wire).
  EXPECT_EQ(rig.cfg.Memory().IoRows[18][6], value(76) >> 4);
  EXPECT_EQ(rig.cfg.Memory().IoRows[18][7], value(76) & 15);
  TZarn200& again = rig.Reread();
  ASSERT_TRUE(rig.Ready(again));
  for (int a = 1; a <= 80; ++a) EXPECT_EQ(TZarn200Peer::GetIOTableByte(again, a), value(a)) << a;
  EXPECT_EQ(again.VendingTimeout(), value(76));
  EXPECT_EQ(again.VendingScaleFactor(), value(80));
  // The text the prices dialog reads holds the same cells.
  const auto text = Pairs(again.GenConfiguration());
  for (int a = 1; a <= 80; ++a) {
    const int row = (a - 1) / 4 + 1, p = 7 - 2 * ((a - 1) % 4);
    EXPECT_EQ(text.at("IOTable" + std::to_string(row) + "." + std::to_string(p)), std::to_string(value(a) >> 4));
    EXPECT_EQ(text.at("IOTable" + std::to_string(row) + "." + std::to_string(p - 1)), std::to_string(value(a) & 15));
  }
}
