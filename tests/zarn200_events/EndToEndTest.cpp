// A simulated controller with stored events and cards, from start-up through
// polling over the simulated serial line in virtual time: every event reaches
// the port's callbacks once and in order, card writes and deletes reach the
// device's memory, and the card count follows.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

const zsim::DevTime kT{2024, 2, 29, 13, 45, 30, 4};

std::string No(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", 7000 + i);
  return buf;
}

zsim::SimCard Card(const std::string& number) {
  zsim::SimCard c;
  c.Number = number;
  c.Pin = "1234";
  c.DoorByte = 0x01;
  return c;
}

}  // namespace

TEST(Zarn200EndToEnd, EventsAndCardsFromStartUpThroughPolling) {
  TEventLineRig run(ProfileOf("Zarn110-720"));  // mode 2; count digits in card replies
  for (int i = 0; i < 3; ++i) run.store->Cards.push_back(Card(No(i)));
  run.store->Push(run.store->CardRead(1, No(10), "1111", zsim::ReadKind::Granted, kT));
  run.store->Push(run.store->Exit(2, 2, kT));
  run.store->Push(run.store->CardRead(2, No(11), "2222", zsim::ReadKind::Denied, kT));
  run.store->Push(run.store->ForcedOpen(1, 1, kT));
  run.store->Push(run.store->Emergency(kT));
  run.store->Push(run.store->OutputFromPC(1, 1, kT));
  run.store->Push(run.store->Overtime(2, 2, kT));
  run.log.WithTime = false;
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return run.store->StoredEvents() == 0 && run.Heard(0xFA) > 9; }));
  EXPECT_TRUE(z.ConfigReady());
  EXPECT_EQ(z.CardCount, 3u);
  EXPECT_EQ(run.log.Events(), (std::vector<std::string>{
                                  "user door=1 reader=1 user=" + No(10) + " pin=1111 kind=3",
                                  "input 2 door=2 kind=17 value=2",
                                  "user door=2 reader=2 user=" + No(11) + " pin=2222 kind=4",
                                  "input 2 door=1 kind=16 value=2",
                                  "input 3 door=0 kind=21 value=2",
                                  "user door=1 reader=0 user=Door relay #1 Active from PC pin=7391 kind=24",
                                  "user door=2 reader=0 user=" + No(10) + " pin= kind=14",
                                  // The first status block: both latched doors read closed.
                                  "input 2 door=1 kind=15 value=2",
                                  "user door=2 reader=0 user=0000000000 pin= kind=13",
                              }));
  EXPECT_EQ(run.store->Confirmations(), 7u);

  // A card written through the driver reaches the device; the count follows its reply.
  run.log.Clear();
  z.cmdAddUser("7777", "4321", "", "7777", 2, 1, 4, 42);
  ASSERT_TRUE(run.RunUntil([&] { return z.CardCount == 4; }, 10s));
  const zsim::SimCard* c = run.store->FindCard("0000007777");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Pin, "4321");
  EXPECT_EQ(c->DoorByte & 0x0F, 0x02);
  z.cmdDelUser("7777", "4321", "", "7777", 2, 1, 4, 42);
  ASSERT_TRUE(run.RunUntil([&] { return z.CardCount == 3; }, 10s));
  EXPECT_EQ(run.store->FindCard("0000007777"), nullptr);
  EXPECT_TRUE(run.log.Only("error ").empty());
  EXPECT_TRUE(z.Active());
}

TEST(Zarn200EndToEnd, OlderFirmwareLooksTheCardUpAndCounts) {
  TEventLineRig run(ProfileOf("Zarn110-650"));
  run.store->Cards.push_back(Card(No(1)));
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return z.ConfigReady() && run.Heard(0xFA) >= 1; }));
  EXPECT_EQ(z.CardCount, 1u);
  // A new card: looked up (not found), then written whole; counted up by one.
  z.cmdAddUser("7777", "4321", "", "7777", 1, 2, 2, 42);
  ASSERT_TRUE(run.RunUntil([&] { return z.CardCount == 2; }, 10s));
  ASSERT_NE(run.store->FindCard("0000007777"), nullptr);
  EXPECT_EQ(run.store->FindCard("0000007777")->DoorByte, 0x01);
  // The same write again: looked up, found as requested, nothing written.
  const size_t writes = run.Heard(0xD1);
  z.cmdAddUser("7777", "4321", "", "7777", 1, 2, 2, 42);
  ASSERT_TRUE(run.RunUntil([&] { return run.Heard(0xF1) == 2 && z.CommandList.Count() == 0; }, 10s));
  run.fake.Advance(2s);
  EXPECT_EQ(run.Heard(0xD1), writes);
  // Its last door deleted: the card goes, the count goes down.
  z.cmdDelUser("7777", "4321", "", "7777", 1, 0, 0, 42);
  ASSERT_TRUE(run.RunUntil([&] { return z.CardCount == 1; }, 10s));
  EXPECT_EQ(run.store->FindCard("0000007777"), nullptr);
  EXPECT_EQ(run.Heard(0xD2), 1u);
  EXPECT_TRUE(run.log.Only("error ").empty());
}

TEST(Zarn200EndToEnd, ClockIsSetAtStartAndOnceInTheNextThirdHour) {
  TEventLineRig run(ProfileOf("Zarn110-720"));
  run.fake.SetNowLocal(TDateTime(2025, 3, 3, 8, 58, 0));
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return z.ConfigReady() && run.Heard(0xFA) >= 1; }));
  EXPECT_EQ(run.store->ClockSets().size(), 1u);  // the start-up setting
  run.fake.Advance(std::chrono::minutes(4));
  const auto sets = run.store->ClockSets();
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1].Bcd[2], static_cast<char>(0x09));  // at 09:00
  EXPECT_EQ(sets[1].Bcd[1], static_cast<char>(0x00));
}

TEST(Zarn200EndToEnd, CardListDownloadThroughThePort) {
  TEventLineRig run(ProfileOf("Zarn170-712"));
  for (int i = 0; i < 25; ++i) run.store->Cards.push_back(Card(No(i)));
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return z.ConfigReady() && run.Heard(0xFA) >= 1; }));
  EXPECT_EQ(z.CardCount, 25u);
  z.cmdReadRegisteredCards(5);
  ASSERT_TRUE(run.RunUntil([&] { return !run.log.Only("notify job=2 phase=1").empty(); }, 20s));
  EXPECT_EQ(TZarn200Peer::FRegisteredCards(z).size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(TZarn200Peer::FRegisteredCards(z).at(No(i))->Index, i + 1);
  EXPECT_EQ(z.CheckDoorReadCards(1, TZarn200Peer::FRegisteredCards(z).at(No(0))->Doors), true);
}

// The acknowledgement of a delete (0xD2, firmware below 700) is lost: the
// retry finds the card gone and the device answers "Card not found" ("No
// Cards" when it was the last one). The delete has reached its goal: no
// controller error, and the count follows.
TEST(Zarn200EndToEnd, RetriedDeleteAnsweredNotFoundIsDone) {
  struct Row {
    const char* name;
    bool otherCard;  // another card stays in the memory
  };
  for (Row row : {Row{"Card not found (E9)", true}, Row{"No Cards (EA)", false}}) {
    SCOPED_TRACE(row.name);
    TEventLineRig run(ProfileOf("Zarn110-650"));
    if (row.otherCard) run.store->Cards.push_back(Card(No(1)));
    run.store->Cards.push_back(Card("0000007777"));
    TZarn200& z = run.Start();
    ASSERT_TRUE(run.RunUntil([&] { return z.ConfigReady() && run.Heard(0xFA) >= 1; }));
    const uint32_t before = z.CardCount;
    ASSERT_EQ(before, row.otherCard ? 2u : 1u);
    run.dev.AddFault(zsim::Fault::Silent().ForCode(0xD2).Times(1));
    z.cmdDelUser("7777", "4321", "", "7777", 1, 0, 0, 42);
    ASSERT_TRUE(run.RunUntil([&] { return run.Heard(0xD2) == 2 && !z.Cmd && z.CommandList.Count() == 0; }, 20s));
    run.fake.Advance(2s);
    EXPECT_EQ(run.store->FindCard("0000007777"), nullptr);
    EXPECT_EQ(run.Heard(0xD2), 2u);
    EXPECT_EQ(z.CardCount, before - 1);
    EXPECT_TRUE(run.log.Only("error ").empty()) << ::testing::PrintToString(run.log.Only("error "));
    EXPECT_TRUE(z.Active());
  }
}

// "Card not found" on the first try of a delete stays a controller error;
// on a retry the same answer closes the delete as done.
TEST(Zarn200EndToEnd, NotFoundOnTheFirstTryOfADeleteStaysAnError) {
  for (int tries : {0, 1}) {
    SCOPED_TRACE(tries);
    TDetachedZarn200 b(ProfileOf("Zarn110-650"));
    b.z.CardCount = 5;
    ASSERT_NE(b.Send(TZarn200::cmDelCard, std::string(10, '\0'), "0000007777"), nullptr);
    b.z.Cmd->Tries = tries;
    b.Answer(b.ReplyFrame(0xD2, "", 0xE9));
    if (tries == 0) {
      EXPECT_EQ(b.log.Only("error "), (std::vector<std::string>{"error kind=1 code=233"}));
      EXPECT_EQ(b.Closed(comm::cmdrError), 1u);
      EXPECT_EQ(b.z.CardCount, 5u);
    } else {
      EXPECT_TRUE(b.log.Only("error ").empty());
      EXPECT_EQ(b.Closed(comm::cmdrOK), 1u);
      EXPECT_EQ(b.z.CardCount, 4u);
    }
    EXPECT_EQ(b.z.Cmd, nullptr);
  }
}
