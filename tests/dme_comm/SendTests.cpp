// Card sending: the privilege word, what reaches which controller, what is
// said when a card cannot be sent; card post, card delete, door setup, all
// cards to a controller, and the road from start to a stored swipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "CommHarness.h"
#include "Zarn200.h"

using namespace std::chrono_literals;
using dmetest::TCommHarness;

namespace {

// Linear search over the logged lines, matching whole lines.
bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A controller that records the card commands it is given.
class TRecordingDriver : public comm::TBaseController {
 public:
  // The database id is stored unsigned by the base class, so it is cast here.
  TRecordingDriver(uint32_t id, int32_t dbid) : TBaseController(id, static_cast<uint32_t>(dbid)) {}
  // Left empty so that adding the driver sends nothing before the tests act.
  void GetStartupConfiguration() override {}
  void cmdAddUser(const std::string& card, const std::string& pin, const std::string& bio, const std::string& name,
                  uint32_t relay, uint32_t ts, uint32_t priv, int32_t dbid) override {
    Record("add", card, pin, bio, name, relay, ts, priv, dbid);
  }
  void cmdDelUser(const std::string& card, const std::string& pin, const std::string& bio, const std::string& name,
                  uint32_t relay, uint32_t ts, uint32_t priv, int32_t dbid) override {
    Record("del", card, pin, bio, name, relay, ts, priv, dbid);
  }
  // Returns the recorded calls and empties the list, so each check sees only the calls made since
  // the previous Take.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

 private:
  void Record(const char* what, const std::string& card, const std::string& pin, const std::string& bio,
              const std::string& name, uint32_t relay, uint32_t ts, uint32_t priv, int32_t dbid) {
    // One line per call carries every argument. The tests compare exact strings, so the field
    // order and spacing here are part of every expectation.
    calls_.push_back(std::string(what) + " " + card + " pin=" + pin + " bio=" + bio + " name=" + name +
                     " relay=" + std::to_string(relay) + " ts=" + std::to_string(ts) + " priv=" + std::to_string(priv) +
                     " dbid=" + std::to_string(dbid));
  }
  std::vector<std::string> calls_;
};

// The harness with a recording controller (bus address 8) on the serial
// port, with doors 1, 2 and 3.
struct TSendBench {
  TSendBench() {
    cid = dbtest::AddController(h.other, h.portSerial, "Recorder", 8, 5);
    // The array is indexed by door number, so door[n] is door n and door[0] stays unused.
    for (int n = 1; n <= 3; ++n) door[n] = dbtest::AddDoor(h.other, cid, "Rec door " + std::to_string(n), n);
    h.dme->Session().SetCommunication(true);
    auto d = std::make_unique<TRecordingDriver>(8, cid);
    // A raw pointer is kept before ownership moves to the port's controller list. It stays valid
    // as long as the harness keeps that port.
    rec = d.get();
    h.dme->Session().PortList.at("ttyS0")->AddController(std::move(d));
    // The driver is activated only if it is not already active.
    if (!rec->Active()) rec->SetActive(true);
    // Clears the view calls made during setup, so tests see only their own.
    h.view.Take();
  }
  TCommHarness h;
  int32_t cid = -1;
  int32_t door[4] = {-1, -1, -1, -1};
  TRecordingDriver* rec = nullptr;
};

}  // namespace

TEST(DmeSend, PrivilegeWordsPerDoorAndAlarm) {
  TSendBench b;
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[1], true);
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[2], false);
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[3], true);
  // Carol is active with TS 2, so her calls carry ts=2.
  const int32_t carol = dbtest::AddCard(b.h.other, b.h.area, "Carol", "0000000077", "7777", 2, true);
  dbtest::AddRight(b.h.other, carol, b.door[1], false);
  dbtest::AddRight(b.h.other, carol, b.door[2], true);
  b.h.dme->Cards().SendCards(b.h.cardAlice, -1);
  b.h.dme->Cards().SendCards(carol, -1);
  std::vector<std::string> calls = b.rec->Take();
  // Sorted because the order of calls across doors and cards is not checked.
  std::sort(calls.begin(), calls.end());
  // Worked privilege words: door 1 gives 2, door 2 gives 4, and the alarm flag adds that value
  // shifted left by 8. So Alice's door 1 with alarm is 2 + 512 = 514, and Carol's door 2 with
  // alarm is 4 + 1024 = 1028.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "add 0000000077 pin=7777 bio= name=0000000077 relay=1 ts=2 priv=2 dbid=-1",
                       "add 0000000077 pin=7777 bio= name=0000000077 relay=2 ts=2 priv=1028 dbid=-1",
                       "add 0012345678 pin=1234 bio= name=0012345678 relay=1 ts=1 priv=514 dbid=-1",
                       "add 0012345678 pin=1234 bio= name=0012345678 relay=2 ts=1 priv=4 dbid=-1",
                       "add 0012345678 pin=1234 bio= name=0012345678 relay=3 ts=1 priv=0 dbid=-1",
                   }));
  // One "Adding" log line is written per door call, not per card.
  EXPECT_EQ(b.h.view.Count("DoLog(Adding 0012345678 to ID:8)"), 3u);
  EXPECT_EQ(b.h.view.Count("DoLog(Adding 0000000077 to ID:8)"), 2u);
}

TEST(DmeSend, AnInactiveCardIsDeleted) {
  TSendBench b;
  dbtest::AddRight(b.h.other, b.h.cardBob, b.door[2], false);
  // Bob's card is inactive, so sending it issues a delete, with ts=0 as stored on his card.
  b.h.dme->Cards().SendCards(b.h.cardBob, -1);
  EXPECT_EQ(b.rec->Take(),
            std::vector<std::string>{"del 0087654321 pin=4321 bio= name=0087654321 relay=2 ts=0 priv=4 dbid=-1"});
  // The log uses "Deleting ... from" for the inactive card, not "Adding".
  EXPECT_EQ(b.h.Logs(), std::vector<std::string>{"Deleting 0087654321 from ID:8"});
}

TEST(DmeSend, WhatCannotBeSentIsSaid) {
  TSendBench b;
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[1], false);
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.h.dZ100_1, false);  // on the bridge port, not selected
  // Only the recording controller's rights.
  b.h.dme->Cards().SendCards(b.h.cardAlice, b.cid);
  // Only the door on the recording controller is sent. The bridge door is ignored without any
  // message because another controller was selected.
  EXPECT_EQ(b.rec->Take().size(), 1u);
  EXPECT_EQ(b.h.view.Take(), std::vector<std::string>{"DoLog(Adding 0012345678 to ID:8)"});
  // Every controller: the one on the other port is named.
  b.h.dme->Cards().SendCards(b.h.cardAlice, -1);
  EXPECT_EQ(b.rec->Take().size(), 1u);
  // With every controller selected, the bridge door cannot be reached from the current port, and
  // the log names that controller's database id.
  EXPECT_TRUE(Has(b.h.Logs(), "Card 0012345678 not sent: controller " + std::to_string(b.h.cZ100) +
                                  " is not on the selected port"));
  b.h.view.Take();
  // A switched-off controller gets nothing queued.
  b.rec->SetActive(false);
  b.h.dme->Cards().SendCards(b.h.cardAlice, b.cid);
  b.h.dme->Cards().DeleteCards(b.h.cardAlice);
  EXPECT_TRUE(b.rec->Take().empty());
  // The switched-off message is logged once by the send and once by the delete.
  EXPECT_EQ(b.h.view.Count("DoLog(Card 0012345678 not sent: ID:8 is switched off)"), 2u);
  b.h.view.Take();
  // Communication off.
  b.h.dme->Session().SetCommunication(false);
  b.h.dme->Cards().SendCards(b.h.cardAlice, -1);
  b.h.dme->Cards().DeleteCards(b.h.cardAlice);
  // Each call logs "Start communication" once and queues nothing.
  EXPECT_EQ(b.h.Logs(), (std::vector<std::string>{"Start communication", "Start communication"}));
}

TEST(DmeSend, DeleteCardsDeletesWhateverTheActiveFlag) {
  TSendBench b;
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[1], true);
  // DeleteCards issues a delete for an active card too, with the same privilege word a send would
  // use (514 for door 1 with alarm).
  b.h.dme->Cards().DeleteCards(b.h.cardAlice);
  EXPECT_EQ(b.rec->Take(),
            std::vector<std::string>{"del 0012345678 pin=1234 bio= name=0012345678 relay=1 ts=1 priv=514 dbid=-1"});
  EXPECT_EQ(b.h.Logs(), std::vector<std::string>{"Deleting 0012345678 from ID:8"});
}

// Active cards reach the simulators, inactive ones leave them.
TEST(DmeSend, CardsReachTheSimulators) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
  dbtest::AddRight(h.other, h.cardAlice, h.dRfl1, false);
  // Alice gets one door on the RFL reader and the first Zarn200 door.
  dbtest::AddRight(h.other, h.cardAlice, h.dme->Data().Doors(h.cZarn)[0].D_ID, false);
  h.dme->Cards().SendCards(h.cardAlice, -1);
  // The RFL reader holds 0012345678 as 123, 178, 110: the first three digits, then 45678 split
  // into two bytes (178 × 256 + 110).
  ASSERT_TRUE(h.RunUntil([&] { return h.rfl.HasCard(123, 178, 110) && h.store.FindCard("0012345678"); }));
  // Switched inactive and posted with the flag: the card leaves both.
  dme::TCardRow alice = *h.dme->Data().CardRow(h.cardAlice);
  alice.CD_ACTIVE = 0;
  // With the send flag set, the inactive row is posted and removed from both devices.
  h.dme->Cards().PostCardAndSend(alice, true);
  EXPECT_TRUE(h.RunUntil([&] { return !h.rfl.HasCard(123, 178, 110) && !h.store.FindCard("0012345678"); }));
  // The bridge's controllers, with the bridge port selected.
  dbtest::AddRight(h.other, h.cardAlice, h.dZ100_1, false);
  dbtest::AddRight(h.other, h.cardAlice, h.dItdc1, false);
  alice.CD_ACTIVE = 1;
  // PostCard stores the row as active again without sending anything.
  h.dme->Data().PostCard(alice);
  // The bridge port must be selected, or these controllers would be reported as not on the
  // selected port.
  h.dme->Link().SelectPort(h.portBridge);
  h.dme->Cards().SendCards(h.cardAlice, -1);
  EXPECT_TRUE(h.RunUntil([&] { return !h.z100.Cards.empty() && !h.itdc.Cards.empty(); }));
}

// --- Card post ---

TEST(DmeCardPost, TheFlagSendsAndIsCleared) {
  TSendBench b;
  dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[1], false);
  dme::TCardRow alice = *b.h.dme->Data().CardRow(b.h.cardAlice);
  alice.CD_NAME = "Alice B.";
  // Without the flag, a change of name alone sends nothing.
  b.h.dme->Cards().PostCardAndSend(alice);
  EXPECT_TRUE(b.rec->Take().empty());
  alice.CD_TS = 5;
  // With the flag, the card is sent again with the new TS 5.
  b.h.dme->Cards().PostCardAndSend(alice, true);
  EXPECT_EQ(b.rec->Take(),
            std::vector<std::string>{"add 0012345678 pin=1234 bio= name=0012345678 relay=1 ts=5 priv=2 dbid=-1"});
}

TEST(DmeCardPost, ANewNumberOrPinReplacesTheOldOne) {
  struct Case {
    const char* name;
    std::string number, pin;
    std::vector<std::string> calls;
  };
  // The new number "12399999" is stored and sent as "0012399999", left-padded with zeros to ten
  // digits. Each case deletes the old number/PIN pair before adding the new one.
  const std::vector<Case> cases = {
      {"number",
       "12399999",
       "1234",
       {"del 0012345678 pin=1234 bio= name=0012345678 relay=2 ts=1 priv=4 dbid=-1",
        "add 0012399999 pin=1234 bio= name=0012399999 relay=2 ts=1 priv=4 dbid=-1"}},
      {"PIN",
       "0012345678",
       "8642",
       {"del 0012345678 pin=1234 bio= name=0012345678 relay=2 ts=1 priv=4 dbid=-1",
        "add 0012345678 pin=8642 bio= name=0012345678 relay=2 ts=1 priv=4 dbid=-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bench for each case, so the calls from one case cannot leak into the next.
    TSendBench b;
    dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[2], false);
    dme::TCardRow alice = *b.h.dme->Data().CardRow(b.h.cardAlice);
    alice.CD_NUMBER = c.number;
    alice.CD_PASS = c.pin;
    // No send flag is passed: a changed number or PIN is enough to trigger the delete-then-add.
    b.h.dme->Cards().PostCardAndSend(alice);
    EXPECT_EQ(b.rec->Take(), c.calls);
  }
}

TEST(DmeCardPost, ANewNumberLeavesTheReader) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  dbtest::AddRight(h.other, h.cardAlice, h.dRfl1, false);
  h.dme->Cards().SendCards(h.cardAlice, -1);
  ASSERT_TRUE(h.RunUntil([&] { return h.rfl.HasCard(123, 178, 110); }));
  dme::TCardRow alice = *h.dme->Data().CardRow(h.cardAlice);
  alice.CD_NUMBER = "12300042";
  h.dme->Cards().PostCardAndSend(alice);
  // 12300042 becomes 123, 0, 42 on the reader, and the old 123, 178, 110 entry is gone.
  EXPECT_TRUE(h.RunUntil([&] { return h.rfl.HasCard(123, 0, 42) && !h.rfl.HasCard(123, 178, 110); }));
}

TEST(DmeCardPost, CommunicationOffSaysSoAndClearsTheFlag) {
  TCommHarness h;
  dme::TCardRow alice = *h.dme->Data().CardRow(h.cardAlice);
  alice.CD_NUMBER = "0012340000";
  // Communication was never started, so the send asks for it in the log.
  h.dme->Cards().PostCardAndSend(alice, true);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"Start communication"});
  // The row is still stored with its new number even though nothing could be sent.
  EXPECT_EQ(h.QueryText("SELECT CD_NUMBER FROM USERS WHERE CD_ID = ?", {h.cardAlice}), "0012340000");
}

// --- Card delete ---

TEST(DmeCardDelete, OnOffNoOffYes) {
  const std::string question =
      "AskYesNo(The communication is not active. The card will be deleted only from Database. The card will still "
      "valid in Readers. Do you want to delete the card?)";
  {
    TSendBench b;
    dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[1], false);
    // With communication on, the card is deleted from the controller and the database without the
    // question being asked.
    EXPECT_TRUE(b.h.dme->Cards().DeleteCardAndSend(b.h.cardAlice));
    EXPECT_EQ(b.rec->Take().size(), 1u);
    EXPECT_EQ(b.h.Query("SELECT COUNT(*) FROM USERS WHERE CD_ID = ?", {b.h.cardAlice}), 0);
    EXPECT_EQ(b.h.view.Count(question), 0u);
  }
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    TCommHarness h;
    h.view.Answer = yes;
    // With communication off, the answer decides both the return value and whether the row is
    // deleted.
    EXPECT_EQ(h.dme->Cards().DeleteCardAndSend(h.cardAlice), yes);
    EXPECT_EQ(h.view.Count(question), 1u);
    EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE CD_ID = ?", {h.cardAlice}), yes ? 0 : 1);
    // The question replaces the "Start communication" log line here.
    EXPECT_FALSE(Has(h.Logs(), "Start communication"));
  }
}

// --- Door setup ---

TEST(DmeDoorSetup, TheCardIsSentAgainHoweverTheDialogCloses) {
  for (int close = 0; close < 3; ++close) {
    SCOPED_TRACE(close);  // 0 "Yes", 1 closed otherwise, 2 the dialog fails
    TSendBench b;
    dbtest::AddRight(b.h.other, b.h.cardAlice, b.door[1], false);
    // The dialog runs after the card's current rights have been deleted from the controller, so it
    // checks that delete first.
    auto dialog = [&] {
      EXPECT_EQ(b.rec->Take(),
                std::vector<std::string>{"del 0012345678 pin=1234 bio= name=0012345678 relay=1 ts=1 priv=2 dbid=-1"});
      b.h.dme->Cards().DoorListAdd(b.h.cardAlice, b.door[2], true);
      // The throw shows that the card is sent again even when the dialog fails.
      if (close == 2) throw std::runtime_error("dialog failed");
    };
    if (close == 2)
      EXPECT_THROW(b.h.dme->Cards().DoorSetup(b.h.cardAlice, dialog), std::runtime_error);
    else
      b.h.dme->Cards().DoorSetup(b.h.cardAlice, dialog);
    std::vector<std::string> calls = b.rec->Take();
    // Sorted because the order of the two re-add calls is not checked.
    std::sort(calls.begin(), calls.end());
    // Both the old door and the door added in the dialog are sent. Door 2 has the alarm, so its
    // word is 4 + 1024 = 1028.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "add 0012345678 pin=1234 bio= name=0012345678 relay=1 ts=1 priv=2 dbid=-1",
                         "add 0012345678 pin=1234 bio= name=0012345678 relay=2 ts=1 priv=1028 dbid=-1"}));
  }
}

TEST(DmeDoorSetup, ANewCardIsPostedFirst) {
  TSendBench b;
  dme::TCardRow card = b.h.dme->Data().NewCard();
  card.CD_NUMBER = "0000000555";
  card.CD_PASS = "5555";
  // The new card is posted first so its id has a row before DoorSetup uses it. It is sent with TS
  // 0.
  b.h.dme->Cards().PostCardAndSend(card);
  b.h.dme->Cards().DoorSetup(card.CD_ID, [&] { b.h.dme->Cards().DoorListAdd(card.CD_ID, b.door[1], false); });
  EXPECT_EQ(b.rec->Take(),
            std::vector<std::string>{"add 0000000555 pin=5555 bio= name=0000000555 relay=1 ts=0 priv=2 dbid=-1"});
}

TEST(DmeDoorSetup, CommunicationOffSaysSo) {
  TCommHarness h;
  bool shown = false;
  // The dialog still opens with communication off.
  h.dme->Cards().DoorSetup(h.cardAlice, [&] { shown = true; });
  EXPECT_TRUE(shown);
  // One "Start communication" line is logged on each side of the dialog.
  EXPECT_EQ(h.Logs(), (std::vector<std::string>{"Start communication", "Start communication"}));
}

TEST(DmeDoorList, AddRemoveAndAlarm) {
  TCommHarness h;
  auto rights = [&] {
    std::vector<std::string> out;
    // sot() gives the alarm text, such as "Alarm: Yes".
    for (const dme::TRightRow& r : h.dme->Data().Rights(h.cardAlice)) out.push_back(r.door_name + " " + r.sot());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_TRUE(h.dme->Cards().DoorListAdd(h.cardAlice, h.dRfl1, true));
  // Adding an existing right returns false and leaves its alarm flag as it was.
  EXPECT_FALSE(h.dme->Cards().DoorListAdd(h.cardAlice, h.dRfl1, false));  // keeps its alarm
  EXPECT_EQ(rights(), std::vector<std::string>{"RFL door Alarm: Yes"});
  // Adds every door in the harness that Alice does not already have. Here that is three new doors,
  // with the existing RFL right kept.
  EXPECT_TRUE(h.dme->Cards().DoorListAddAll(h.cardAlice, false));
  EXPECT_EQ(rights(), (std::vector<std::string>{"RFL door Alarm: Yes", "Zarn100 door 1 Alarm: No",
                                                "Zarn100 door 2 Alarm: No", "iTDC door Alarm: No"}));
  EXPECT_TRUE(h.dme->Cards().DoorListRemove(h.cardAlice, h.dZ100_2));
  // Removing a missing right returns false, as does RemoveAll on an empty list.
  EXPECT_FALSE(h.dme->Cards().DoorListRemove(h.cardAlice, h.dZ100_2));
  EXPECT_EQ(rights().size(), 3u);
  EXPECT_TRUE(h.dme->Cards().DoorListRemoveAll(h.cardAlice));
  EXPECT_TRUE(rights().empty());
  EXPECT_FALSE(h.dme->Cards().DoorListRemoveAll(h.cardAlice));
}

// --- All cards to a controller ---

TEST(DmeAddAll, EveryCardGetsEveryDoorAndIsSent) {
  TSendBench b;
  // Two cards times three doors gives six rights on this controller.
  b.h.dme->Cards().AddAllUsersToController(b.cid);
  EXPECT_EQ(b.h.Query("SELECT COUNT(*) FROM USERS_DOORS r JOIN DOORS d ON d.D_ID = r.DOORS_D_ID "
                      "WHERE d.CONTROLLERS_C_ID = ?",
                      {b.cid}),
            6);
  std::vector<std::string> calls = b.rec->Take();
  // Alice is active, so she gets 3 adds. Bob is inactive, so he gets 3 deletes.
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("add 0012345678", 0) == 0; }),
      3);
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("del 0087654321", 0) == 0; }),
      3);
  // A second run adds nothing and sends again.
  b.h.dme->Cards().AddAllUsersToController(b.cid);
  // No duplicate rights are created, yet all six calls are sent again.
  EXPECT_EQ(b.h.Query("SELECT COUNT(*) FROM USERS_DOORS"), 6);
  EXPECT_EQ(b.rec->Take().size(), 6u);
  // A controller without doors: nothing.
  const int32_t bare = dbtest::AddController(b.h.other, b.h.portSerial, "Bare", 9, 5);
  // A controller without doors adds no rights.
  b.h.dme->Cards().AddAllUsersToController(bare);
  EXPECT_EQ(b.h.Query("SELECT COUNT(*) FROM USERS_DOORS"), 6);
}

// --- End to end ---

TEST(DmeEndToEnd, FromStartToAStoredSwipe) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
  const int32_t door1 = h.dme->Data().Doors(h.cZarn)[0].D_ID;
  // Doors read from the controller are named after the controller and door, as in "Ctrl:1
  // Door:1/2".
  EXPECT_EQ(h.dme->Data().Doors(h.cZarn)[0].D_NAME, "Ctrl:1 Door:1/2");
  // The door is granted through the dialog, so the card is sent once the dialog returns.
  h.dme->Cards().DoorSetup(h.cardAlice, [&] { h.dme->Cards().DoorListAdd(h.cardAlice, door1, false); });
  ASSERT_TRUE(h.RunUntil([&] { return h.store.FindCard("0012345678") != nullptr; }));
  const comm::TDateTime now = h.fake.NowLocal();
  // The swipe time is taken from the fake clock's current local time.
  const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
  h.store.Push(h.store.CardRead(1, "0012345678", "1234", zsim::ReadKind::Granted, at));
  // Waits until the swipe has been read back from the device and stored as an event for Alice.
  ASSERT_TRUE(h.RunUntil([&] { return h.Query("SELECT COUNT(*) FROM EVENTS WHERE E_USER = ?", {h.cardAlice}) == 1; }));
  EXPECT_EQ(h.Query("SELECT E_DOOR FROM EVENTS WHERE E_USER = ?", {h.cardAlice}), door1);
  std::unique_ptr<dme::TEventList> events = h.dme->Data().OpenEvents(h.area, 0, "");
  const std::vector<dme::TEventRow> rows = events->All();
  ASSERT_FALSE(rows.empty());
  // The listed event shows the card's name and the door's name from their own rows.
  EXPECT_EQ(rows.front().CD_NAME, "Alice");
  EXPECT_EQ(rows.front().D_NAME, "Ctrl:1 Door:1/2");
}
