#include <gtest/gtest.h>

#include "BaseTypes.h"

using namespace comm;

namespace {

struct TypeCase {
  int code;
  const char* name;
  int probe;
  int rows;
};

TEST(ControllerTypeTables, NameProbeAndRowsByCode) {
  const TypeCase cases[] = {
      {-1, "Unknown", 0, 0},     {0, "Brevik", 1, 0},          {1, "RFL200C", 254, 0},
      {12, "Lumko", 127, 0},     {13, "Zarn110", 254, 20},     {18, "Zarn170", 254, 28},
      {25, "MF Reader", 254, 0}, {31, "Zarn50", 254, 28},
      // Codes outside -1..31 come from devices and configuration texts: never index past the tables.
      {-2, "Unknown", 0, 0},     {32, "Unknown", 0, 0},        {127, "Unknown", 0, 0},
      {-128, "Unknown", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ControllerTypeName(c.code), c.name);
    EXPECT_EQ(DefaultControllerProbeAddress(c.code), c.probe);
    EXPECT_EQ(ControllerIOTableRows(c.code), c.rows);
  }
}

TEST(ControllerTypeTables, ControllerTypeIsSignedByte) {
  TControllerType t = static_cast<TControllerType>(static_cast<uint8_t>(0xFF));
  EXPECT_EQ(t, -1);
  EXPECT_EQ(ControllerTypeName(t), "Unknown");
}

TEST(NameTables, IONamesInRangeAndOutOfRange) {
  EXPECT_EQ(IOFunctionName(iofNone), "No use");
  EXPECT_EQ(IOFunctionName(iofSOTOutput), "PGM");
  EXPECT_EQ(IOFunctionName(iofGasLPG), "LPG");
  EXPECT_FALSE(IOFunctionName(18).has_value());
  EXPECT_FALSE(IOFunctionName(-1).has_value());
  EXPECT_EQ(IOStateName(ieNoAlarm), "Ready");
  EXPECT_EQ(IOStateName(ieDisabled), "Disabled");
  EXPECT_FALSE(IOStateName(11).has_value());
  EXPECT_FALSE(IOStateName(255).has_value());
}

TEST(NameTables, ConfigKeys) {
  EXPECT_EQ(ConfigKeyNames.size(), 63u);
  EXPECT_EQ(ConfigKeyNames[3], ConfigKeyNames[46]);
  EXPECT_EQ(ConfigKeyNames[3], "HWVersion");
  EXPECT_EQ(ConfigKeyNames[0], "Generated in");
  EXPECT_EQ(ConfigKeyNames[62], "DualPersonMode");
  EXPECT_EQ(ConfigKeyName(16), "IOTable");
  EXPECT_FALSE(ConfigKeyName(63).has_value());
  EXPECT_FALSE(ConfigKeyName(-1).has_value());
}

TEST(Records, MFSettingCardLittleEndian22Bytes) {
  TMFSettingCard c;
  c.sizeRegister = 0x01;
  c.flags1 = 0x02;
  c.flags2 = 0x03;
  c.moneySubtr = 0x0504;
  c.moneyRetMinSec = 0x0706;
  c.moneyRetMinValue = 0x0908;
  c.flags3 = 0x0A;
  c.r1TimeSec = 0x0C0B;
  c.r1TimeSecWarn = 0x0D;
  c.flags4 = 0x0E;
  c.r2TimeSec = 0x100F;
  c.r2TimeSecWarn = 0x11;
  c.flags5 = 0x12;
  c.ledSpeedIdle = 0x13;
  c.ledSpeedCount = 0x14;
  c.ledSpeedWarn = 0x15;
  c.soundFlag = 0x16;
  std::string expected;
  for (int i = 1; i <= 22; ++i) expected.push_back(static_cast<char>(i));
  EXPECT_EQ(c.ToBytes(), expected);
  auto back = TMFSettingCard::FromBytes(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c);
  EXPECT_FALSE(TMFSettingCard::FromBytes(expected.substr(0, 21)).has_value());
  EXPECT_FALSE(TMFSettingCard::FromBytes(expected + "x").has_value());
}

TEST(Command, CreationValues) {
  TCmd c(77);
  EXPECT_EQ(c.DBID, 77u);
  EXPECT_EQ(c.QueueAddUser, nullptr);
  EXPECT_EQ(c.Tries, 0);
  EXPECT_FALSE(c.Timeout);
  EXPECT_EQ(c.CmdResult, cmdrNone);
  EXPECT_EQ(c.ExactExecutionTime(), 0u);
  EXPECT_EQ(c.CmdResultBytes, nullptr);
  EXPECT_EQ(c.State, csWaitForSend);
  EXPECT_EQ(c.ExpectedCount, 0);
  EXPECT_TRUE(c.ExpectedStartChar.empty());
  EXPECT_TRUE(c.ExpectedEndChar.empty());
  EXPECT_TRUE(c.Cmd.empty());
  EXPECT_EQ(c.TimeOutTime, 0u);
  EXPECT_EQ(c.ID, 0u);
  EXPECT_TRUE(c.asBytes().empty());
  EXPECT_TRUE(c.asByteArray().empty());
  c.Cmd = std::string("\xCB\x00\x01", 3);
  EXPECT_EQ(c.asBytes(), (TByteArray{0xCB, 0x00, 0x01}));
}

// The command owns its pending card record; LeakSanitizer fails the run if it is not freed with it.
TEST(Command, QueueAddUserFreedWithCommand) {
  auto cmd = std::make_unique<TCmd>(1);
  cmd->QueueAddUser = std::make_unique<TQueueAddUser>();
  cmd->QueueAddUser->ACardNumber = "0000000123";
  cmd->QueueAddUser->CmdType = 2;
  EXPECT_EQ(cmd->QueueAddUser->ACardNumber, "0000000123");
  cmd.reset();
}

TEST(ThreadList, MyInsertOrderAndReentrantLock) {
  TCustomThreadList<TCmd> list;
  for (uint32_t i = 0; i < 3; ++i) list.Add(std::make_unique<TCmd>(i));
  list.MyInsert(0, std::make_unique<TCmd>(10));
  list.MyInsert(2, std::make_unique<TCmd>(11));
  list.MyInsert(99, std::make_unique<TCmd>(12));  // past the end appends
  std::vector<uint32_t> order;
  {
    auto locked = list.Lock();
    // Re-entrant: the holder of the lock may call the other operations.
    EXPECT_EQ(list.Count(), 6u);
    for (auto& c : locked.Items()) order.push_back(c->DBID);
    list.Add(std::make_unique<TCmd>(13));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{10, 0, 11, 1, 2, 12}));
  EXPECT_EQ(list.Count(), 7u);
  TCmd* second = list.At(1);
  auto removed = list.Remove(second);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->DBID, 0u);
  EXPECT_EQ(list.Remove(second), nullptr);
  EXPECT_EQ(list.At(100), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
