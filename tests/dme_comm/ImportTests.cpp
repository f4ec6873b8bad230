// The card import after a Zarn200 card-list read: one card per deferred
// step, from a snapshot taken when the read finished, by ids.
#include <gtest/gtest.h>

#include <algorithm>

#include "CommHarness.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

using namespace std::chrono_literals;
using dmetest::TCommHarness;

namespace {

// Linear search; the log lists are short, so checking whole-line membership this way is enough.
bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Builds a driver-side card entry with fixed TS codes 1, 2, 0, 1. In the expected rights below,
// bit 0x01 of doors gives door 1, 0x02 gives door 2, and 0x03 gives both. AlarmZ1 and AlarmZ2 set
// the alarm flag on a new right for door 1 and door 2.
std::unique_ptr<comm::TRegisteredCard> Card(const std::string& number, const std::string& pin, uint32_t doors,
                                            bool alarm1 = false, bool alarm2 = false) {
  auto c = std::make_unique<comm::TRegisteredCard>();
  c->CardNumber = number;
  c->Password = pin;
  c->TSCode1 = 1;
  c->TSCode2 = 2;
  c->TSCode3 = 0;
  c->TSCode4 = 1;
  c->Doors = doors;
  c->AlarmZ1 = alarm1;
  c->AlarmZ2 = alarm2;
  return c;
}

// "number door alarm" for every right of the area's cards.
std::vector<std::string> Rights(TCommHarness& h) {
  std::vector<std::string> out;
  // Each entry is the card number, the door name and the right's alarm flag as 0 or 1.
  for (const dme::TCardRow& card : h.dme->Data().OpenCards(h.area, "")->All())
    for (const dme::TRightRow& r : h.dme->Data().Rights(card.CD_ID))
      out.push_back(card.CD_NUMBER + " " + r.door_name + " " + std::to_string(r.SOTACTIVE));
  // Sorted so the comparisons do not depend on the order in which cards or rights are read back.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DmeImport, CardsAndRightsFromTheSimulatorsMemory) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  // The Zarn200's two doors must be in the database first, or the imported door bits would have no
  // door rows to become rights on.
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
  auto sim = [](const std::string& number, const std::string& pin, uint8_t doorByte) {
    zsim::SimCard c;
    c.Number = number;
    c.Pin = pin;
    c.TS = {1, 2, 3, 0};
    c.DoorByte = doorByte;
    return c;
  };
  // The door byte works the same way as in Card. 0x01 gives door 1 only, 0x03 gives doors 1 and 2,
  // and 0x02 gives door 2 only. That makes four rights in all.
  h.store.Cards = {sim("0011111111", "1111", 0x01), sim("0022222222", "2222", 0x03), sim("0012345678", "9999", 0x02)};
  // A search text that hides Alice: she is found all the same.
  dme::DMEOptions o;
  o.CardSearch = "Bob";
  h.dme->Link().SetOptions(o);
  h.view.Take();
  comm::TBaseController* zarn = h.Controller(h.cZarn);
  // The count is read through the peer, and the test waits for it to reach 3 before asking for the
  // list itself.
  comm::TZarn200Peer::cmdReadRegisteredCardsCount(*static_cast<comm::TZarn200*>(zarn));
  ASSERT_TRUE(h.RunUntil([&] { return zarn->CardCount == 3; }));
  zarn->cmdReadRegisteredCards(-1);
  // Both conditions are needed: the import starts only after the list read finishes, so
  // ImportsRunning can be 0 before the import has even begun.
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Session().ImportsRunning() == 0 && Has(h.Logs(), "(ID:1)-> 2 added card(s)..."); }))
      << ::testing::PrintToString(h.Logs());
  const std::vector<std::string> logs = h.Logs();
  // Only 2 cards are added because 0012345678 already exists as Alice's card. The 4 rights are 1 +
  // 1 + 2, from the three door bytes.
  EXPECT_TRUE(Has(logs, "(ID:1)-> 4 added right(s)...")) << ::testing::PrintToString(logs);
  EXPECT_TRUE(Has(logs, "(ID:1)-> Reading cards Start"));
  EXPECT_TRUE(Has(logs, "(ID:1)-> Reading cards Finish"));
  EXPECT_TRUE(Has(logs, "(ID:1)-> Reading cards Proccessing"));
  EXPECT_TRUE(Has(logs, "(ID:1)-> 2 added card(s)..."));
  // One dot is appended per card step, and the snapshot holds three cards.
  EXPECT_EQ(h.view.Count("AppendToLastLogLine(.)"), 3u);
  EXPECT_EQ(h.QueryText("SELECT CD_NAME FROM USERS WHERE CD_NUMBER = '0011111111'"),
            "Downloaded from (ID:1) 0011111111");
  EXPECT_EQ(h.QueryText("SELECT CD_PASS FROM USERS WHERE CD_NUMBER = '0022222222'"), "2222");
  // TS 1 + 4 x 2 + 16 x 3.
  EXPECT_EQ(h.Query("SELECT CD_TS FROM USERS WHERE CD_NUMBER = '0011111111'"), 57);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0012345678'"), 1);
  // Alice keeps her PIN 1234 even though the simulator holds 9999 for the same number, so the
  // import does not overwrite an existing card.
  EXPECT_EQ(h.QueryText("SELECT CD_PASS FROM USERS WHERE CD_ID = ?", {h.cardAlice}), "1234");
  EXPECT_EQ(Rights(h), (std::vector<std::string>{"0011111111 Ctrl:1 Door:1/2 0", "0012345678 Ctrl:1 Door:2/2 0",
                                                 "0022222222 Ctrl:1 Door:1/2 0", "0022222222 Ctrl:1 Door:2/2 0"}));
}

// The driver's dictionary filled by hand: alarm zones give the alarm flag,
// an existing right is kept, and a window event runs between two cards.
TEST(DmeImport, OneCardPerStepWithAlarmZones) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
  const int32_t door1 = h.dme->Data().Doors(h.cZarn)[0].D_ID;
  // Alice already has door 1 without the alarm flag, so the test can check that an imported alarm
  // bit does not change that existing right.
  dbtest::AddRight(h.other, h.cardAlice, door1, false);
  auto* zarn = static_cast<comm::TZarn200*>(h.Controller(h.cZarn));
  // The dictionary is emptied first, so the snapshot holds exactly the three cards below.
  comm::TZarn200Peer::FRegisteredCards(*zarn).clear();
  comm::TZarn200Peer::FRegisteredCards(*zarn)["0012345678"] = Card("0012345678", "1234", 0x03, true, true);
  comm::TZarn200Peer::FRegisteredCards(*zarn)["0033333333"] = Card("0033333333", "3333", 0x03, true, false);
  comm::TZarn200Peer::FRegisteredCards(*zarn)["0044444444"] = Card("0044444444", "4444", 0x02, false, true);
  std::vector<std::string> order;
  // Only the per-card dots are recorded, so their order against the posted click shows where each
  // step runs.
  h.view.OnCall = [&](const std::string& line) {
    if (line == "AppendToLastLogLine(.)") order.push_back(".");
  };
  h.view.Take();
  // The read-finished notification is sent directly. It takes the snapshot from the dictionary as
  // it is now and queues the first step.
  h.dme->Session().OnSystemNotifications(zarn, comm::sjReadCardsList, comm::snFinish, 0);
  // A click of the installer, queued while the first card waits.
  comm::Platform().Post([&] { order.push_back("click"); });
  // Right after the notification the import is still running, so even the first card is deferred
  // rather than handled inline.
  EXPECT_EQ(h.dme->Session().ImportsRunning(), 1u);
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Session().ImportsRunning() == 0; }));
  h.view.OnCall = nullptr;
  // The click comes after the first dot and before the other two. Each card step therefore waits
  // on the platform queue behind work posted meanwhile.
  EXPECT_EQ(order, (std::vector<std::string>{".", "click", ".", "."}));
  EXPECT_TRUE(Has(h.Logs(), "(ID:1)-> 2 added card(s)..."));
  EXPECT_TRUE(Has(h.Logs(), "(ID:1)-> 4 added right(s)..."));
  // Worked example: Alice keeps door 1 at 0 and gains door 2 with alarm 1. 0033333333 (0x03, zone
  // 1) gets door 1 at 1 and door 2 at 0. 0044444444 (0x02, zone 2) gets door 2 at 1. That adds 4
  // rights.
  EXPECT_EQ(Rights(h), (std::vector<std::string>{"0012345678 Ctrl:1 Door:1/2 0", "0012345678 Ctrl:1 Door:2/2 1",
                                                 "0033333333 Ctrl:1 Door:1/2 1", "0033333333 Ctrl:1 Door:2/2 0",
                                                 "0044444444 Ctrl:1 Door:2/2 1"}));
}

// Communication stops after the first card: the ports go, the import goes
// on from its snapshot and completes.
TEST(DmeImport, StoppingCommunicationBetweenTwoStepsDoesNotEndIt) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
  auto* zarn = static_cast<comm::TZarn200*>(h.Controller(h.cZarn));
  comm::TZarn200Peer::FRegisteredCards(*zarn).clear();
  for (int i = 0; i < 4; ++i) {
    const std::string n = "005555555" + std::to_string(i);
    comm::TZarn200Peer::FRegisteredCards(*zarn)[n] = Card(n, "5555", 0x01);
  }
  bool stopped = false;
  h.view.OnCall = [&](const std::string& line) {
    // The flag makes the stop happen only once, after the first card's dot.
    if (!stopped && line == "AppendToLastLogLine(.)") {
      stopped = true;
      // The stop is posted rather than called inside the view callback, so it lands between two
      // import steps.
      comm::Platform().Post([&] { h.dme->Session().SetCommunication(false); });
    }
  };
  h.dme->Session().OnSystemNotifications(zarn, comm::sjReadCardsList, comm::snFinish, 0);
  // Stopping communication removes the ports, so the driver pointer must not be used afterwards.
  // Only the snapshot feeds the later steps.
  zarn = nullptr;
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Session().ImportsRunning() == 0; }));
  h.view.OnCall = nullptr;
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(h.dme->Session().Communication());
  EXPECT_TRUE(Has(h.Logs(), "(ID:1)-> 4 added card(s)..."));
  EXPECT_TRUE(Has(h.Logs(), "(ID:1)-> 4 added right(s)..."));
  // All four cards arrive even though communication stopped after the first.
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE CD_NUMBER STARTING WITH '005555555'"), 4);
}

// A controller row deleted before the import: cards come in without rights.
TEST(DmeImport, WithoutTheSendersRowTheCardsComeWithoutRights) {
  TCommHarness h;
  // Communication is switched on without StartAndWait. The dictionary is filled by hand, so no
  // device traffic is needed.
  h.dme->Session().SetCommunication(true);
  auto* zarn = static_cast<comm::TZarn200*>(h.Controller(h.cZarn));
  comm::TZarn200Peer::FRegisteredCards(*zarn)["0066666666"] = Card("0066666666", "6666", 0x01);
  // The controller row is deleted before the notification, so there are no doors left to turn door
  // bits into rights.
  h.dme->Data().DeleteController(h.cZarn);
  h.dme->Session().OnSystemNotifications(zarn, comm::sjReadCardsList, comm::snFinish, 0);
  ASSERT_TRUE(h.RunUntil([&] { return h.dme->Session().ImportsRunning() == 0; }));
  EXPECT_TRUE(Has(h.Logs(), "(ID:1)-> 1 added card(s)..."));
  EXPECT_TRUE(Has(h.Logs(), "(ID:1)-> 0 added right(s)..."));
}

TEST(DmeImport, AnMFReaderListIsSkipped) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  auto* zarn = static_cast<comm::TZarn200*>(h.Controller(h.cZarn));
  // With this controller type the finished list is expected to be skipped rather than imported.
  zarn->SetControllerType(comm::ztTempRh);
  comm::TZarn200Peer::FRegisteredCards(*zarn)["0077777777"] = Card("0077777777", "7777", 0x01);
  h.view.Take();
  h.dme->Session().OnSystemNotifications(zarn, comm::sjReadCardsList, comm::snFinish, 0);
  // Runs any deferred steps that were queued, so a step that had been scheduled would show in the
  // checks below.
  h.fake.RunPending();
  EXPECT_EQ(h.dme->Session().ImportsRunning(), 0u);
  // Only the finish and processing lines appear, with no added-card or added-right counts.
  EXPECT_EQ(h.Logs(),
            (std::vector<std::string>{"(ID:1)-> Reading cards Finish", "(ID:1)-> Reading cards Proccessing"}));
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0077777777'"), 0);
}
