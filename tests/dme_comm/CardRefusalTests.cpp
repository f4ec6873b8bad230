// What a driver will not send is said once, with the card, the controller's
// bus address and the driver's reason, and is never reported as added; one
// PIN rule for every controller; a hexadecimal card number from a reader is
// taken; a controller's row follows its device to a new bus address.
#include <gtest/gtest.h>

#include <algorithm>

#include "CommHarness.h"
#include "StringList.h"

using namespace std::chrono_literals;
using dmetest::TCommHarness;

namespace {

const comm::TDateTime kWhen = comm::TDateTime(2025, 3, 3, 9, 15, 0, 0);

size_t Starting(const std::vector<std::string>& lines, const std::string& head) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; }));
}

}  // namespace

TEST(DmeCardRefusal, ARefusedCardIsOneLineWithItsReasonAndNeverAdded) {
  struct TCase {
    const char* name;
    const char* number;
    const char* pin;
    bool active;
    bool bridge;          // the Zarn100 on the bridge port, else the Zarn200 and the RFL200C
    const char* refused;  // the refusing controller's reason starts with this
    int refusingId;       // its bus address
    const char* queued;   // the line of the controller that takes the card, if any
  };
  const std::vector<TCase> cases = {
      {"Zarn200: a PIN of five digits", "0020012345", "12345", true, false, "cmdAddUser: PIN not accepted", 1,
       "Adding 0020012345 to ID:3"},
      {"Zarn200: deleting with that PIN", "0020012345", "12345", false, false, "cmdDelUser: PIN not accepted", 1,
       "Deleting 0020012345 from ID:3"},
      {"RFL200C and Zarn200: a hexadecimal number", "000A1B2C3D", "1234", true, false, nullptr, 3, nullptr},
      {"Zarn100: a PIN of five digits", "0020012345", "12345", true, true, "cmdAddUser: PIN not accepted", 1,
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCommHarness h;
    ASSERT_TRUE(h.StartAndWait());
    ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
    const int32_t card = dbtest::AddCard(h.other, h.area, "Refused", c.number, c.pin, 0, c.active);
    if (c.bridge) {
      dbtest::AddRight(h.other, card, h.dZ100_1, false);
      h.dme->Link().SelectPort(h.portBridge);
    } else {
      dbtest::AddRight(h.other, card, h.dme->Data().Doors(h.cZarn)[0].D_ID, false);
      dbtest::AddRight(h.other, card, h.dRfl1, false);
    }
    h.view.Take();
    h.dme->Cards().SendCards(card, -1);
    const std::vector<std::string> logs = h.Logs();
    // One refusal line per refusing controller, with the driver's own reason.
    std::vector<std::string> refusals;
    for (const std::string& l : logs)
      if (l.rfind("Card " + std::string(c.number) + " not sent to ID:", 0) == 0) refusals.push_back(l);
    const int32_t refusing = c.bridge ? h.cZ100 : (c.refused ? h.cZarn : h.cRfl);
    comm::TBaseController* driver = h.Controller(refusing);
    ASSERT_NE(driver, nullptr);
    ASSERT_FALSE(driver->LastRefusal.empty());
    if (c.refused) {
      EXPECT_EQ(driver->LastRefusal.rfind(c.refused, 0), 0u) << driver->LastRefusal;
    }
    EXPECT_NE(std::find(refusals.begin(), refusals.end(),
                        "Card " + std::string(c.number) + " not sent to ID:" + std::to_string(c.refusingId) + ": " +
                            driver->LastRefusal),
              refusals.end())
        << testing::PrintToString(logs);
    // No second line of the refusal, no "Adding" or "Deleting" line for the refusing controller.
    EXPECT_EQ(Starting(logs, "(ID:"), 0u) << testing::PrintToString(logs);
    EXPECT_EQ(Starting(logs, "Adding " + std::string(c.number) + " to ID:" + std::to_string(c.refusingId)), 0u);
    EXPECT_EQ(Starting(logs, "Deleting " + std::string(c.number) + " from ID:" + std::to_string(c.refusingId)), 0u);
    std::vector<std::string> expected = refusals;
    if (c.queued) expected.push_back(c.queued);
    std::vector<std::string> sorted = logs;
    std::sort(expected.begin(), expected.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);
    // Nothing of the card reaches the refusing device.
    h.Run(2s);
    if (refusing == h.cZarn) {
      EXPECT_EQ(h.store.FindCard(c.number), nullptr);
    }
    if (refusing == h.cZ100) {
      EXPECT_TRUE(h.z100.Cards.empty());
    }
    // A later error of the controller is its own line again.
    h.view.Take();
    h.dme->Session().OnControllerError(driver, comm::ceCmdError, 10);
    EXPECT_EQ(Starting(h.Logs(), "(ID:" + std::to_string(refusing) + ") Controller Error Info- "), 1u);
  }
}

// A card without a PIN has the default PIN 7391 on every controller; a PIN
// of four digits reaches each as it is.
TEST(DmeCardPins, OneRuleForEveryController) {
  struct TCase {
    const char* name;
    const char* pin;
    bool posted;  // through the module, else as a row stored without it
    const char* onDevice;
  };
  for (const TCase& c : {TCase{"no PIN, posted", "", true, "7391"}, TCase{"no PIN, stored row", "", false, "7391"},
                         TCase{"four digits", "0123", true, "0123"}}) {
    SCOPED_TRACE(c.name);
    TCommHarness h;
    ASSERT_TRUE(h.StartAndWait());
    ASSERT_TRUE(h.RunUntil([&] { return h.dme->Data().Doors(h.cZarn).size() == 2; }));
    int32_t card = -1;
    if (c.posted) {
      dme::TCardRow row = h.dme->Data().NewCard();
      row.CD_NUMBER = "20012345";
      row.CD_PASS = c.pin;
      card = h.dme->Data().PostCard(row).CD_ID;
    } else {
      card = dbtest::AddCard(h.other, h.area, "Stored", "0020012345", c.pin, 0, true);
    }
    dbtest::AddRight(h.other, card, h.dme->Data().Doors(h.cZarn)[0].D_ID, false);
    dbtest::AddRight(h.other, card, h.dZ100_1, false);
    h.dme->Cards().SendCards(card, -1);
    h.dme->Link().SelectPort(h.portBridge);
    h.dme->Cards().SendCards(card, -1);
    ASSERT_TRUE(h.RunUntil([&] { return h.store.FindCard("0020012345") && h.z100.Cards.count("20012345"); }));
    EXPECT_EQ(h.store.FindCard("0020012345")->Pin, c.onDevice);
    EXPECT_EQ(h.z100.Cards.at("20012345").Pin, c.onDevice);
  }
}

// The MF readers' numbers are hexadecimal: a read fills the editor with the
// number that is then posted, and an automatic add stores and sends it.
TEST(DmeHexCards, FromTheReaderIntoTheEditorAndByAutomaticAdd) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  dme::DMEOptions o;
  o.GetCardFromReader = true;
  h.dme->Link().SetOptions(o);
  h.view.EditorOpen = true;
  h.dme->Session().OnUserEvent(h.Controller(h.cRfl), 1, 1, "0A1B2C3D", "", kWhen, comm::eAccessGranted);
  ASSERT_EQ(h.view.FilledCards.size(), 1u);
  dme::TCardRow edited = h.dme->Data().NewCard();
  edited.CD_NUMBER = h.view.FilledCards[0].CD_NUMBER;
  edited.CD_PASS = h.view.FilledCards[0].CD_PASS;
  EXPECT_EQ(h.dme->Data().PostCard(edited).CD_NUMBER, "000A1B2C3D");

  h.view.EditorOpen = false;
  o.GetCardFromReader = false;
  o.AutoAdd = true;
  h.dme->Link().SetOptions(o);
  h.view.Take();
  h.dme->Session().OnUserEvent(h.Controller(h.cRfl), 1, 1, "0F0E0D0C", "", kWhen, comm::eAccessDenied);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '000F0E0D0C' AND CD_PASS = '7391'"), 1);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS_DOORS r JOIN USERS u ON u.CD_ID = r.USERS_CD_ID "
                    "WHERE u.CD_NUMBER = '000F0E0D0C' AND r.DOORS_D_ID = ?",
                    {h.dRfl1}),
            1);
  const std::vector<std::string> logs = h.Logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Addind 000F0E0D0C to RFL door"), logs.end())
      << testing::PrintToString(logs);
  // The RFL200C's frame holds decimal numbers only: it says so, once.
  EXPECT_EQ(Starting(logs, "Card 000F0E0D0C not sent to ID:3: "), 1u) << testing::PrintToString(logs);
  // What an automatic add cannot store is said, not only traced.
  h.view.Take();
  h.dme->Session().OnUserEvent(h.Controller(h.cRfl), 1, 1, "12G4", "", kWhen, comm::eAccessDenied);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"Automatic add of 12G4 failed: Card: digits 0-9 and A-F only"});
}

// A controller moved to a bus address that another row of its port holds
// (a row without a driver): its row follows the device, the change is
// logged, and the other row is named.
TEST(DmeIDChange, OntoAnAddressAnotherRowHoldsTheRowFollowsTheDevice) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_EQ(h.Query("SELECT C_ADDRESS FROM CONTROLLERS WHERE C_ID = ?", {h.cType5}), 5);
  const std::string holder = h.QueryText("SELECT C_NAME FROM CONTROLLERS WHERE C_ID = ?", {h.cType5});
  comm::TBaseController* zarn = h.Controller(h.cZarn);
  comm::TStringList cfg;
  cfg.SetText(zarn->GenConfiguration());
  std::string key;  // the address key as the text names it (with the driver's prefix, if any)
  for (size_t i = 0; i < cfg.Count() && key.empty(); ++i) {
    const std::string name = cfg.Names(i);
    if (name.size() >= 4 && name.compare(name.size() - 4, std::string::npos, "HWID") == 0) key = name;
  }
  ASSERT_FALSE(key.empty()) << cfg.Text();
  cfg.SetValue(key, "5");
  h.view.Take();
  zarn->SetConfiguration(cfg.Text());
  ASSERT_TRUE(h.RunUntil([&] { return zarn->ID == 5; })) << testing::PrintToString(h.Logs());
  ASSERT_TRUE(h.RunUntil([&] { return h.Query("SELECT C_ADDRESS FROM CONTROLLERS WHERE C_ID = ?", {h.cZarn}) == 5; }))
      << testing::PrintToString(h.Logs());
  const std::vector<std::string> logs = h.Logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Controller ID Change from 1 to 5"), logs.end())
      << testing::PrintToString(logs);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Address 5 is already used by \"" + holder + "\" on this port"),
            logs.end())
      << testing::PrintToString(logs);
  EXPECT_EQ(h.Query("SELECT C_ADDRESS FROM CONTROLLERS WHERE C_ID = ?", {h.cType5}), 5);
  // The device is polled at its new address.
  h.zarn.ClearLog();
  EXPECT_TRUE(h.RunUntil([&] {
    const std::vector<zsim::Request> asked = h.zarn.Requests();
    return !asked.empty() && asked.back().Address == 5;
  }));
}
