// Rules behind the frames: privilege arrangement, relay pairing and timing,
// opening every relay, and the card-list download plan.
#include <gtest/gtest.h>

#include <chrono>

#include "Golden.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace ztest;
using namespace std::chrono_literals;

namespace {

// Door rights sit at bit door and alarms at bit door + 8, so R(1) = 0x2 and A(1) = 0x200. Bit 0
// and bit 8 belong to no door slot from 1 to 4.
constexpr uint32_t R(int door) { return 1u << door; }
constexpr uint32_t A(int door) { return 1u << (door + 8); }

// Rights of doors 1..n, each none (0), right (1) or right with alarm (2).
std::vector<std::vector<int>> States(int n) {
  std::vector<std::vector<int>> out{{}};
  for (int d = 0; d < n; ++d) {
    std::vector<std::vector<int>> next;
    for (const auto& s : out)
      for (int v = 0; v < 3; ++v) {
        auto t = s;
        t.push_back(v);
        next.push_back(t);
      }
    out = next;
  }
  return out;
}

// The word for door states given slot by slot: slots[k] is the door whose state slot k + 1 takes.
uint32_t Word(const std::vector<int>& state, const std::vector<int>& slots) {
  uint32_t w = 0;
  for (size_t k = 0; k < slots.size(); ++k) {
    const int door = slots[k];
    if (door == 0) continue;
    const int v = state[static_cast<size_t>(door - 1)];
    if (v >= 1) w |= R(static_cast<int>(k) + 1);
    if (v == 2) w |= A(static_cast<int>(k) + 1);
  }
  return w;
}

// Each call uses a fresh controller set only to the given type and mode, so no earlier case can
// affect the result.
uint32_t Pack(int type, TControllerMode mode, uint32_t p) {
  TZarn200 z(1, 1);
  z.SetControllerType(static_cast<TControllerType>(type));
  z.SetControllerMode(mode);
  return TZarn200Peer::PackPrivilege(z, p);
}

std::vector<std::string> Frames(TZarn200& z) {
  std::vector<std::string> out;
  for (size_t i = 0; i < z.CommandList.Count(); ++i) out.push_back(Hex(z.CommandList.At(i)->Cmd));
  return out;
}

}  // namespace

// The input puts door d's bits in slot d, and the expected word moves them as Slots says. For
// Zarn180 in two-door mode, door 1 right plus door 2 right with alarm gives
// R(1)|R(2)|R(3)|R(4)|A(3)|A(4).
TEST(Zarn200Privilege, TruthTable) {
  struct Case {
    int Type;
    TControllerMode Mode;
    int Doors;               // doors of the mode whose rights are varied
    std::vector<int> Slots;  // door feeding slot 1..4 (0: none)
  };
  const std::vector<Case> cases{
      {ztZarn180, cm2Door, 2, {1, 1, 2, 2}},
      {ztZarn180, cm3Door, 3, {1, 1, 2, 3}},
      {ztZarn180, cm4Door, 4, {1, 2, 3, 4}},
      {ztZarn115, cm1Door, 1, {1, 1}},
      {ztZarn115, cm2Door, 2, {1, 0}},  // slot 2 is cleared
      {ztZarn180, cm1Door, 2, {1, 2}},  // no rule: unchanged
      {ztZarn110, cm2Door, 2, {1, 2}},  // other models: unchanged
      {ztZarn130, cm4Door, 4, {1, 2, 3, 4}},
  };
  for (const Case& c : cases)
    for (const auto& state : States(c.Doors)) {
      std::vector<int> self;
      for (int d = 1; d <= c.Doors; ++d) self.push_back(d);
      const uint32_t in = Word(state, self);
      // The option masks are bits 0/8 and 5/13. They lie outside slots 1..4 and must pass through
      // unchanged.
      for (uint32_t options : {0u, 1u + 256u, 32u + 8192u}) {
        EXPECT_EQ(Pack(c.Type, c.Mode, in | options), Word(state, c.Slots) | options)
            << "type " << c.Type << " mode " << int(c.Mode) << " in " << in;
      }
    }
}

TEST(Zarn200Privilege, StrayBits) {
  // A right of door 3 in two-door mode stays where it is.
  EXPECT_EQ(Pack(ztZarn180, cm2Door, R(3)), R(3));
  // Door 2 with a slot already holding the right: only the free slot is added.
  EXPECT_EQ(Pack(ztZarn180, cm2Door, R(2) | R(3)), R(3) | R(4));
  // An alarm bit already present on the target slot is kept, not carried into the next bit.
  EXPECT_EQ(Pack(ztZarn180, cm2Door, R(2) | A(2) | A(3)), R(3) | R(4) | A(3) | A(4));
  // Door 1's right and alarm are copied to slot 2, where the existing A(2) stays as it is.
  EXPECT_EQ(Pack(ztZarn115, cm1Door, R(1) | A(1) | A(2)), R(1) | R(2) | A(1) | A(2));
}

// The fixture keeps a fake platform installed for each test, so tick counts move only through
// fake.Advance.
class Zarn200Relays : public ::testing::Test {
 protected:
  fake::InstalledFakePlatform fake;
};

// Each frame's bytes after DB are the relay number, then 01 to open or 00 to close, then 03 from
// the time argument. Two-door mode pairs 11/12 and 13/14, with the partner queued after the
// caller's relay. Three-door mode pairs only 11/12, and four-door mode pairs nothing. Up to 711,
// relay 11 is sent as 0x15 (21).
TEST_F(Zarn200Relays, Zarn180PairsTheRelaysOfADoor) {
  struct Case {
    TControllerMode Mode;
    int Firmware;
    uint32_t Relay;
    bool Open;
    int32_t Dbid;
    std::vector<std::string> Frames;
  };
  const std::vector<Case> cases{
      {cm2Door, 720, 11, true, 5, {"CB 01 DB 0B 01 03", "CB 01 DB 0C 01 03"}},
      {cm2Door, 720, 12, true, 5, {"CB 01 DB 0C 01 03", "CB 01 DB 0B 01 03"}},
      {cm2Door, 720, 13, true, 5, {"CB 01 DB 0D 01 03", "CB 01 DB 0E 01 03"}},
      {cm2Door, 720, 14, true, 5, {"CB 01 DB 0E 01 03", "CB 01 DB 0D 01 03"}},
      {cm3Door, 720, 11, true, 5, {"CB 01 DB 0B 01 03", "CB 01 DB 0C 01 03"}},
      {cm3Door, 720, 13, true, 5, {"CB 01 DB 0D 01 03"}},
      {cm4Door, 720, 11, true, 5, {"CB 01 DB 0B 01 03"}},
      {cm2Door, 720, 11, true, -20, {"CB 01 DB 0B 01 03"}},  // a partner call pairs no further
      {cm2Door, 720, 11, false, 5, {"CB 01 DB 0B 00 03", "CB 01 DB 0C 00 03"}},
      // Up to 711 relay numbers from 11 on are raised by 10 (and then have no partner).
      {cm2Door, 711, 11, true, 5, {"CB 01 DB 15 01 03"}},
      {cm2Door, 711, 5, true, 5, {"CB 01 DB 05 01 03"}},
      {cm2Door, 712, 11, true, 5, {"CB 01 DB 0B 01 03", "CB 01 DB 0C 01 03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "relay " << c.Relay << " mode " << int(c.Mode) << " fw " << c.Firmware);
    TZarn200 z(1, 1);
    Configure(z, Of27(c.Mode, c.Firmware));
    if (c.Open) {
      z.cmdOpenRelay(c.Relay, 3, c.Dbid);
    } else {
      z.cmdCloseRelay(c.Relay, 3, c.Dbid);
    }
    auto frames = Frames(z);
    ASSERT_EQ(frames.size(), c.Frames.size());
    // Only the expected prefix of each frame is compared, so the bytes after it are not checked.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].substr(0, c.Frames[i].size()), c.Frames[i]);
    // The caller's command carries its id, the partner's -1; -20 never reaches a command.
    EXPECT_EQ(z.CommandList.At(0)->DBID, c.Dbid == -20 ? 0u : static_cast<uint32_t>(c.Dbid));
    if (frames.size() == 2) {
      EXPECT_EQ(z.CommandList.At(1)->DBID, 0u);
    }
  }
}

// Each relay command goes to the head of the queue, so the one queued last runs first, ahead of
// the status and APB requests. AddCmdType is back to actInsertLast afterwards.
TEST_F(Zarn200Relays, RelayCommandsGoAheadOfTheQueue) {
  TZarn200 z(1, 1);
  Configure(z, Z110(720));
  TZarn200Peer::cmdGetStatus(z);
  TZarn200Peer::cmdGetAPBMode(z);
  z.cmdOpenRelay(2, 1, -1);
  z.cmdCloseRelay(1, 1, -1);
  ASSERT_EQ(z.CommandList.Count(), 4u);
  EXPECT_EQ(z.CommandList.At(0)->CmdType, TZarn200::cmCloseRelay);
  EXPECT_EQ(z.CommandList.At(1)->CmdType, TZarn200::cmOpenRelay);
  EXPECT_EQ(z.CommandList.At(2)->CmdType, TZarn200::cmGetStatus);
  EXPECT_EQ(z.CommandList.At(3)->CmdType, TZarn200::cmGetAPB);
  EXPECT_EQ(z.AddCmdType, actInsertLast);
}

TEST_F(Zarn200Relays, DelayedCloseBelow704IsDueExactlyLater) {
  TZarn200 z(1, 1);
  Configure(z, Z110(703));
  z.SetActive(true);
  z.ClearCmdList();
  const uint32_t t0 = Platform().TickCount();
  z.cmdOpenRelay(2, 5, -1);
  ASSERT_EQ(z.CommandList.Count(), 2u);
  // Below 704 the close is queued with an exact time of t0 plus 5 seconds in milliseconds, ahead
  // of the open.
  EXPECT_EQ(z.CommandList.At(0)->ExactExecutionTime(), t0 + 5000);

  TCmd* sent = nullptr;
  ASSERT_TRUE(z.GenerateCommand(sent));
  EXPECT_EQ(sent->CmdType, TZarn200::cmOpenRelay);  // the close waits although it is first in the queue
  // Each sent command is marked finished before the next one is requested.
  sent->State = csFinish;

  // Advances by whatever part of the 5000 ms has not yet passed since t0, so the tick lands
  // exactly on the due time.
  fake.Advance(5000ms - std::chrono::milliseconds(Platform().TickCount() - t0));
  ASSERT_EQ(Platform().TickCount(), t0 + 5000);
  ASSERT_TRUE(z.GenerateCommand(sent));
  // At exactly the due time the close is not yet sent and a poll goes out instead. It goes out
  // only once the tick count is past that time.
  EXPECT_EQ(sent->CmdType, TZarn200::cmPool);  // not yet due at exactly 5000 ms
  sent->State = csFinish;
  fake.Advance(1ms);
  ASSERT_TRUE(z.GenerateCommand(sent));
  EXPECT_EQ(sent->CmdType, TZarn200::cmCloseRelay);
  EXPECT_EQ(Hex(sent->Cmd), Hex(Frame(BytesOfHex("01 DB 02 00"))));
}

TEST_F(Zarn200Relays, OpenAllRelays) {
  // Returns each queued command's TempParameter, after checking that every command opens a relay,
  // carries DBID 6 and raised no error.
  auto run = [](Model m) {
    TZarn200 z(1, 1);
    Configure(z, m);
    testsupport::TEventRecorder log;
    log.Listen(z);
    z.cmdOpenAllRelays(2, 6);
    EXPECT_TRUE(log.Errors.empty());
    std::vector<std::string> texts;
    for (size_t i = 0; i < z.CommandList.Count(); ++i) {
      EXPECT_EQ(z.CommandList.At(i)->CmdType, TZarn200::cmOpenRelay);
      EXPECT_EQ(z.CommandList.At(i)->DBID, 6u);
      texts.push_back(z.CommandList.At(i)->TempParameter);
    }
    return texts;
  };
  using V = std::vector<std::string>;
  // A relay panel with 4 relays: one mask per door, door 1 first.
  EXPECT_EQ(run(Of(ztRelayPanel, 736, cm1Door, 30, 4)), (V{"1", "2", "4", "8"}));
  EXPECT_EQ(run(Of(ztRelayPanel, 736, cm3Door, 30, 4)), (V{"1", "2", "3", "4"}));
  // With 40 relays the mask form covers doors 1..32 only.
  V masks;
  for (int d = 1; d <= 32; ++d) masks.push_back(std::to_string(1ull << (d - 1)));
  // The mask form stops at door 32, the highest bit of a 32-bit mask, even with 40 relays.
  EXPECT_EQ(run(Of(ztRelayPanel, 736, cm2Door, 30, 40)), masks);
  V doors;
  for (int d = 1; d <= 40; ++d) doors.push_back(std::to_string(d));
  EXPECT_EQ(run(Of(ztRelayPanel, 736, cm3Door, 30, 40)), doors);
  // Other models: relays 1..4, each queued at the head.
  EXPECT_EQ(run(Z110(720)), (V{"4", "3", "2", "1"}));

  TZarn200 z(1, 1);
  Configure(z, Of(ztRelayPanel, 736, cm1Door, 30, 40));
  z.cmdOpenAllRelays(0, -1);
  ASSERT_EQ(z.CommandList.Count(), 32u);
  // The last of the 32 commands, door 32's mask, is checked byte for byte.
  EXPECT_EQ(Hex(z.CommandList.At(31)->Cmd), Hex(Frame(BytesOfHex("01 DB 01 02 08 00 00 00 00 00 00 00 00 00"))));
}

// Zarn110 reads in blocks of 11 cards and the relay panel in blocks of 8, for example 25 cards as
// 11+11+3 or 8+8+8+1. Only the last block carries the caller's DBID (9), and earlier blocks get 0.
// Zero cards queue nothing and send no start notification.
TEST(Zarn200CardList, DownloadPlan) {
  struct Block {
    uint32_t Start, Count;
    int32_t Dbid;
  };
  struct Case {
    int Type;
    uint32_t Cards;
    std::vector<Block> Blocks;
  };
  const std::vector<Case> cases{
      {ztZarn110, 0, {}},
      {ztZarn110, 10, {{1, 10, 9}}},
      {ztZarn110, 11, {{1, 11, 9}}},
      {ztZarn110, 25, {{1, 11, -1}, {12, 11, -1}, {23, 3, 9}}},
      {ztZarn110, 22, {{1, 11, -1}, {12, 11, 9}}},
      {ztRelayPanel, 0, {}},
      {ztRelayPanel, 10, {{1, 8, -1}, {9, 2, 9}}},
      {ztRelayPanel, 11, {{1, 8, -1}, {9, 3, 9}}},
      {ztRelayPanel, 25, {{1, 8, -1}, {9, 8, -1}, {17, 8, -1}, {25, 1, 9}}},
      {ztRelayPanel, 22, {{1, 8, -1}, {9, 8, -1}, {17, 6, 9}}},
  };
  for (int fw : {731, 732}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.Type << " cards " << c.Cards << " fw " << fw);
      TZarn200 z(1, 1);
      Configure(z, Model{c.Type, fw, cm1Door, 0, 16, c.Cards});
      // Putting in one card beforehand shows that starting the download empties the registered
      // list.
      TZarn200Peer::FRegisteredCards(z)["0000000001"] = std::make_unique<TRegisteredCard>();
      testsupport::TEventRecorder log;
      log.Listen(z);
      z.cmdReadRegisteredCards(9);
      for (const auto& n : log.Notifies) EXPECT_EQ(n, (testsupport::TNotifyRecord{sjReadCardsList, snStart, 0}));
      const int starts = static_cast<int>(log.Notifies.size());
      EXPECT_TRUE(TZarn200Peer::FRegisteredCards(z).empty());
      EXPECT_EQ(starts, c.Blocks.empty() ? 0 : 1);
      ASSERT_EQ(z.CommandList.Count(), c.Blocks.size());
      for (size_t i = 0; i < c.Blocks.size(); ++i) {
        const Block& b = c.Blocks[i];
        const TCmd* cmd = z.CommandList.At(i);
        // The start card goes out as four digit bytes before 732 and five from 732 on, followed by
        // one count byte.
        std::string digits = fw >= 732 ? zsim::DigitBytes(b.Start, 5) : zsim::DigitBytes(b.Start, 4);
        EXPECT_EQ(Hex(cmd->Cmd), Hex(Frame(BytesOfHex("01 F2") + digits + std::string(1, static_cast<char>(b.Count)))));
        EXPECT_EQ(cmd->CmdType, TZarn200::cmReadCards);
        EXPECT_EQ(cmd->TempParameter, std::to_string(b.Start));  // the block's first card, 1-based
        EXPECT_EQ(cmd->DBID, b.Dbid == -1 ? 0u : static_cast<uint32_t>(b.Dbid));
      }
    }
  }
}

// Twelve cards make blocks of 11 and 1, so the second command starts at card 12 with a count of 1.
// The 12 is sent as 00 00 01 02 at 731 and as 00 00 00 01 02 at 732.
TEST(Zarn200CardList, StartDigitsAtTheFirmwareBoundary) {
  TZarn200 z(1, 1);
  Configure(z, Model{ztZarn110, 731, cm1Door, 6, 0, 12});
  z.cmdReadRegisteredCards(-1);
  ASSERT_EQ(z.CommandList.Count(), 2u);
  EXPECT_EQ(Hex(z.CommandList.At(1)->Cmd), Hex(Frame(BytesOfHex("01 F2 00 00 01 02 01"))));
  TZarn200 y(1, 1);
  Configure(y, Model{ztZarn110, 732, cm1Door, 6, 0, 12});
  y.cmdReadRegisteredCards(-1);
  ASSERT_EQ(y.CommandList.Count(), 2u);
  EXPECT_EQ(Hex(y.CommandList.At(1)->Cmd), Hex(Frame(BytesOfHex("01 F2 00 00 00 01 02 01"))));
}
