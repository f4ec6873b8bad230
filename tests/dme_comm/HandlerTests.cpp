// The handlers of lamps, logs and errors, the system notifications, the
// long-queue state, door synchronisation, the ID change and following the
// selected controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "CommHarness.h"
#include "RFL200C.h"
#include "RepeatedLines.h"
#include "StringList.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "iTDC.h"

using namespace std::chrono_literals;
using dmetest::TCommHarness;

namespace {

// The id as text, for building the expected log lines.
std::string Id(int32_t v) { return std::to_string(v); }

// Whether the exact line occurs in the list.
bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A controller with a door count of our choosing, for door synchronisation.
class TDoorsDriver : public comm::TBaseController {
 public:
  // The id is the bus address and dbid is the controller row. The door count stays fixed for the
  // life of the driver.
  TDoorsDriver(uint32_t id, int32_t dbid, int32_t doors)
      : TBaseController(id, static_cast<uint32_t>(dbid)), doors_(doors) {}
  // The door synchronisation takes this count as the number of doors the controller has.
  int32_t GetDoorCount() override { return doors_; }
  // This name appears in the "working" line of the controller summary and in SetControllerDetails.
  std::string GenFriendlyName() override { return "Test controller"; }

 private:
  int32_t doors_;
};

// Each door row becomes "number name", with -1 when D_NUMB is empty. The list is sorted, so the
// comparison does not depend on the order of the rows.
std::vector<std::string> DoorNames(TCommHarness& h, int32_t cid) {
  std::vector<std::string> names;
  for (const dme::TDoorRow& d : h.dme->Data().Doors(cid))
    names.push_back(std::to_string(d.D_NUMB.value_or(-1)) + " " + d.D_NAME);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(DmeHandlers, LampsAndTheControllerLogFollowTheSelectedController) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  comm::TBaseController* zarn = h.Controller(h.cZarn);
  comm::TBaseController* rfl = h.Controller(h.cRfl);
  // The description of the command in flight is the text that receive and time-out write to the
  // controller log pane.
  zarn->Cmd = std::make_unique<comm::TCmd>(zarn->DBID);
  zarn->Cmd->ErrorDescription = "Get version";
  h.view.Take();
  // Each event first turns both lamps off, then lights the one for the event.
  h.dme->Session().OnRxTxEvent(zarn, comm::rtSend);
  EXPECT_EQ(h.view.Take(), (std::vector<std::string>{"SetLamps(false, false)", "SetLamps(true, false)"}));
  // A receive writes the command text and the statistics, then lights the receive lamp.
  h.dme->Session().OnRxTxEvent(zarn, comm::rtReceive);
  EXPECT_EQ(h.view.Take(),
            (std::vector<std::string>{"SetLamps(false, false)", "CtrlLog(ID 1 > Get version)",
                                      "SetStatusText(" + zarn->Statistics() + ")", "SetLamps(false, true)"}));
  // A time-out writes the same lines but lights no lamp.
  h.dme->Session().OnRxTxEvent(zarn, comm::rtTimeOut);
  EXPECT_EQ(h.view.Take(), (std::vector<std::string>{"SetLamps(false, false)", "CtrlLog(ID 1 > Get version)",
                                                     "SetStatusText(" + zarn->Statistics() + ")"}));
  // The RFL200C is not the selected controller, so it only moves the lamps.
  h.dme->Session().OnRxTxEvent(rfl, comm::rtReceive);
  EXPECT_EQ(h.view.Take(), (std::vector<std::string>{"SetLamps(false, false)", "SetLamps(false, true)"}));
  // An input change updates the IO panel only for the selected controller.
  h.dme->Session().OnIONotify(rfl, comm::iotInput, 1, comm::ieHigh, 0);
  EXPECT_TRUE(h.view.Take().empty());
  h.dme->Session().OnIONotify(zarn, comm::iotInput, 1, comm::ieHigh, 0);
  EXPECT_EQ(h.view.Take(), std::vector<std::string>{"UpdateIOs(ID:1 DBID:" + Id(h.cZarn) + ")"});
  zarn->Cmd.reset();
}

TEST(DmeHandlers, PortErrorsCarryTheirPortId) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  h.view.Take();
  // The bridge port is found in PortList by its address text, but the line names the port by its
  // database id.
  h.dme->Session().OnPortError(h.dme->Session().PortList.at("10.0.0.9:5000").get(), comm::pePortError, 202);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"(ID:" + Id(h.portBridge) + ") Port Error Code 202. Status 2"});
}

// Without a command in flight the line ends after the dash; with one, the command's description
// follows.
TEST(DmeHandlers, AControllerErrorWithAndWithoutACommand) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  comm::TBaseController* c = h.Controller(h.cZ100);
  h.view.Take();
  h.dme->Session().OnControllerError(c, comm::ceCmdError, 10);
  c->Cmd = std::make_unique<comm::TCmd>(c->DBID);
  c->Cmd->ErrorDescription = "Read time";
  h.dme->Session().OnControllerError(c, comm::ceCtrlError, 302);
  c->Cmd.reset();
  EXPECT_EQ(h.Logs(), (std::vector<std::string>{"(ID:" + Id(h.cZ100) + ") Controller Error Info- ",
                                                "(ID:" + Id(h.cZ100) + ") Controller Error Info- Read time"}));
}

// A request a driver refuses is logged with the reason of the refusal, not
// with the text of the command in flight; a PIN never shows.
TEST(DmeHandlers, ARefusedRequestIsLoggedWithItsReason) {
  struct Case {
    const char* family;
    // A pointer to a member, so each case reads its controller id from its own fresh harness.
    int32_t TCommHarness::*cid;
    std::string card, pin, expectIn, mustNotHave;
  };
  // Each case gives a card or a PIN that the driver refuses. The line must name the card, or the
  // word PIN, and must hold neither the command's "Unrelated" text nor the PIN itself.
  const std::vector<Case> cases = {
      {"Zarn200", &TCommHarness::cZarn, "12345678901", "1234", "12345678901", "Unrelated"},
      {"Zarn200 PIN", &TCommHarness::cZarn, "0012345678", "12a4", "PIN", "12a4"},
      {"RFL200C", &TCommHarness::cRfl, "0099912345", "1234", "0099912345", "Unrelated"},
      {"Zarn100", &TCommHarness::cZ100, "12AB5678", "1234", "12AB5678", "Unrelated"},
      {"iTDC", &TCommHarness::cItdc, "12AB5678", "1234", "12AB5678", "Unrelated"},
      {"iTDC PIN", &TCommHarness::cItdc, "12345678", "98x7", "PIN", "98x7"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.family);
    TCommHarness h;
    h.dme->Session().SetCommunication(true);
    comm::TBaseController* c = h.Controller(h.*k.cid);
    c->Cmd = std::make_unique<comm::TCmd>(c->DBID);
    c->Cmd->ErrorDescription = "Unrelated poll";
    h.view.Take();
    // The refusal is logged during the call itself, so no fake time is run before the logs are
    // read.
    c->cmdAddUser(k.card, k.pin, "", k.card, 1, 0, 2, -1);
    c->Cmd.reset();
    const std::vector<std::string> logs = h.Logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string head = "(ID:" + Id(h.*k.cid) + ") Controller Error Info- ";
    EXPECT_EQ(logs[0].rfind(head, 0), 0u) << logs[0];
    EXPECT_GT(logs[0].size(), head.size());
    EXPECT_NE(logs[0].find(k.expectIn), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find(k.mustNotHave), std::string::npos) << logs[0];
    // The same reason is kept on the controller, exactly as it follows the head of the line.
    EXPECT_EQ(c->LastRefusal, logs[0].substr(head.size()));
  }
}

// Configuration values a driver refuses are logged with that reason alone:
// no dump of the command in flight, never an empty reason, each value cut at
// 40 characters.
TEST(DmeHandlers, RefusedConfigurationValuesAreLoggedWithTheirReason) {
  struct Case {
    const char* family;
    int32_t TCommHarness::*cid;
    const char* key;
  };
  // The keys are matched by their end, since a driver may put a prefix before them.
  const std::vector<Case> cases = {
      {"Zarn200", &TCommHarness::cZarn, "APB"},
      {"RFL200C", &TCommHarness::cRfl, "LedMode"},
      {"Zarn100 IO table", &TCommHarness::cZ100, "IOTable3.2"},
  };
  // At 5000 characters, the cut at 40 is plain to see.
  const std::string value(5000, '7');
  for (const Case& k : cases) {
    SCOPED_TRACE(k.family);
    TCommHarness h;
    ASSERT_TRUE(h.StartAndWait());
    comm::TBaseController* c = h.Controller(h.*k.cid);
    comm::TStringList text;
    text.SetText(c->GenConfiguration());
    // The key as the text names it (with the driver's prefix, if any).
    std::string key;
    // The search stops at the first name that ends in the key.
    for (size_t i = 0; i < text.Count() && key.empty(); ++i) {
      const std::string name = text.Names(i);
      const size_t n = std::strlen(k.key);
      if (name.size() >= n && name.compare(name.size() - n, std::string::npos, k.key) == 0) key = name;
    }
    ASSERT_FALSE(key.empty()) << text.Text();
    text.SetValue(key, value);
    c->Cmd = std::make_unique<comm::TCmd>(c->DBID);
    // This description looks like a frame dump, so a line that copied it would be caught.
    c->Cmd->ErrorDescription = "Tx-$CB $1 $FA Unrelated poll |";
    h.view.Take();
    // The refusal comes only once the new text is processed, not when it is set.
    c->SetConfiguration(text.Text());
    c->ProccessNewConfiguration();
    c->Cmd.reset();
    const std::vector<std::string> logs = h.Logs();
    ASSERT_EQ(logs.size(), 1u);
    // The value is cut to its first 40 characters, followed by an ellipsis character.
    EXPECT_EQ(logs[0], "(ID:" + Id(h.*k.cid) + ") Controller Error Info- Configuration values refused: " + key + "=" +
                           value.substr(0, 40) + "\u2026");
  }
}

// The controller log pane and the system log show a card write's frames, and
// an event's reply, with the PIN bytes masked.
TEST(DmeHandlers, NoPinInTheControllerLogOrTheSystemLog) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  // Selecting the Zarn200 sends its frames to the controller log pane.
  h.dme->Link().SelectController(h.cZarn);
  comm::TBaseController* c = h.Controller(h.cZarn);
  h.view.Take();
  // A capacity equal to the number of cards already held makes the next card write fail.
  h.store.Capacity = h.store.Cards.size();  // the first write fails: memory full
  c->cmdAddUser("0055512345", "5824", "", "x", 1, 1, 2, -1);
  ASSERT_TRUE(h.RunUntil([&] {
    for (const std::string& l : h.Logs())
      if (l.find("Cards memory full") != std::string::npos) return true;
    return false;
  }));
  // With room again, the second write goes through.
  h.store.Capacity = 1000;
  c->cmdAddUser("0055512346", "5824", "", "x", 1, 1, 2, -1);
  ASSERT_TRUE(h.RunUntil([&] { return h.store.FindCard("0055512346") != nullptr; }));
  const comm::TDateTime now = h.fake.NowLocal();
  const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
  // The read carries the same PIN, so the event's reply is checked for it too.
  h.store.Push(h.store.CardRead(1, "0055512346", "5824", zsim::ReadKind::Granted, at));
  ASSERT_TRUE(h.RunUntil([&] { return h.store.StoredEvents() == 0; }));
  h.Run(std::chrono::seconds(1));
  std::string pane, log;
  for (const std::string& l : h.Logs()) log += l + "\n";
  for (const std::string& l : h.view.Take())
    if (l.rfind("CtrlLog(", 0) == 0) pane += l + "\n";
  // The frame written to the device shows in the pane, with its PIN bytes shown as four masked
  // bytes.
  EXPECT_NE(pane.find("Tx-$CB $1 $D1 "), std::string::npos) << pane;
  EXPECT_NE(pane.find("$** $** $** $** "), std::string::npos) << pane;
  EXPECT_NE(log.find("Cards memory full(E7) | Tx-"), std::string::npos) << log;
  EXPECT_NE(log.find("$** $** $** $** "), std::string::npos) << log;
  // The two ways the PIN 5824 could appear as bytes: one byte per digit, or two digits per byte.
  for (const char* pin : {"$5 $8 $2 $4 ", "$58 $24 "}) {
    EXPECT_EQ(pane.find(pin), std::string::npos) << pane;
    EXPECT_EQ(log.find(pin), std::string::npos) << log;
  }
}

// Only starts and finishes of configuration reads, queues and card lists give a line. Updates, APB
// changes and lost cards give none. "(ID:1)" is the bus address of the Zarn100.
TEST(DmeNotifications, TheLinesOfEachJobAndPhase) {
  struct Case {
    comm::TSystemJobs job;
    comm::TSystemNotifications phase;
    int32_t parameter;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {comm::sjReadSystemConfig, comm::snStart, 0, {"(ID:1)-> Read Configuration Start"}},
      {comm::sjReadSystemConfig, comm::snFinish, 0, {"(ID:1)-> Read Configuration Finish"}},
      {comm::sjReadSystemConfig, comm::snUpdate, 0, {}},
      {comm::sjProccessQueue, comm::snStart, 0, {"(ID:1)-> Proccess Queue Start"}},
      {comm::sjProccessQueue, comm::snFinish, 0, {"(ID:1)-> Proccess Queue Finish"}},
      {comm::sjReadCardsList, comm::snStart, 0, {"(ID:1)-> Reading cards Start"}},
      {comm::sjAPBChange, comm::snStart, 0, {}},
      {comm::sjAPBChange, comm::snFinish, 1, {}},
      {comm::sjCardLost, comm::snFinish, 1, {}},
  };
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  comm::TBaseController* c = h.Controller(h.cZ100);
  for (const Case& k : cases) {
    // The label job times ten plus phase identifies the case in the output.
    SCOPED_TRACE(static_cast<int>(k.job) * 10 + k.phase);
    h.view.Take();
    h.dme->Session().OnSystemNotifications(c, k.job, k.phase, k.parameter);
    EXPECT_EQ(h.Logs(), k.lines);
  }
}

TEST(DmeLongQueue, TheFlagHoldsWhileAnyControllerHasALongQueue) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  comm::TBaseController* zarn = h.Controller(h.cZarn);
  comm::TBaseController* rfl = h.Controller(h.cRfl);
  // The flag is held per controller, so the finish of one queue leaves the other in force.
  h.dme->Session().OnSystemNotifications(zarn, comm::sjProccessQueue, comm::snStart, 0);
  h.dme->Session().OnSystemNotifications(rfl, comm::sjProccessQueue, comm::snStart, 0);
  EXPECT_TRUE(h.dme->Session().InQueue());
  h.dme->Session().OnSystemNotifications(zarn, comm::sjProccessQueue, comm::snFinish, 0);
  EXPECT_TRUE(h.dme->Session().InQueue());  // the RFL200C's queue is still long
  // The RFL200C goes silent with a long queue: error 10 switches it off, which ends its queue.
  h.serial.Detach(h.rfl);
  h.view.Take();
  // Six card writes pile up with no reply, and the flag stays set.
  for (int i = 0; i < 6; ++i) rfl->cmdAddUser("00123000" + std::to_string(10 + i), "1234", "", "", 1, 0, 2, -1);
  EXPECT_TRUE(h.dme->Session().InQueue());
  // The flag clears only once the silent controller is switched off. "(ID:3)" is its bus address.
  ASSERT_TRUE(h.RunUntil([&] { return !h.dme->Session().InQueue(); }));
  EXPECT_FALSE(rfl->Active());
  const std::vector<std::string> logs = h.Logs();
  EXPECT_TRUE(Has(logs, "(ID:3)-> Proccess Queue Finish"));
  EXPECT_NE(
      std::find_if(logs.begin(), logs.end(),
                   [&](const std::string& l) { return l.rfind("(ID:" + Id(h.cRfl) + ") Controller Error", 0) == 0; }),
      logs.end());
}

TEST(DmeLongQueue, ALostDeviceEndsTheQueuesOfItsPort) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  comm::TBaseController* zarn = h.Controller(h.cZarn);
  h.serial.Detach(h.zarn);
  for (int i = 0; i < 6; ++i) zarn->cmdAddUser("00123000" + std::to_string(10 + i), "1234", "", "", 1, 0, 2, -1);
  ASSERT_TRUE(h.dme->Session().InQueue());
  // Losing the device ends the Zarn200's queue even though its port stays active.
  h.serial.LoseDevice();
  // The port stays on and waits for the device; the queue waits with it.
  ASSERT_TRUE(h.RunUntil([&] { return !h.dme->Session().InQueue(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(h.dme->Session().PortList.at("ttyS0")->Active());
  EXPECT_TRUE(Has(h.Logs(), "(ID:" + Id(h.portSerial) + ") Connection to ttyS0 lost: device lost"));
}

// Stopping communication clears the flag without any finish notification.
TEST(DmeLongQueue, StoppingClearsIt) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  h.dme->Session().OnSystemNotifications(h.Controller(h.cZ100), comm::sjProccessQueue, comm::snStart, 0);
  ASSERT_TRUE(h.dme->Session().InQueue());
  h.dme->Session().SetCommunication(false);
  EXPECT_FALSE(h.dme->Session().InQueue());
}

// --- Door synchronisation ---

TEST(DmeDoorSync, DoorRowsFollowTheDoorCount) {
  struct Case {
    const char* name;
    std::vector<int> seeded;  // door numbers present before (named "Old n"), rights on each
    int count;
    comm::TSystemJobs job;
    int32_t parameter;
    std::vector<std::string> doors;  // after, "number name"
    int64_t rights;                  // rights of the controller's doors after
  };
  // Rows beyond the count are deleted, with their rights, from count plus one up to the first
  // missing number, so door 4 survives the gap at 3. Kept and new rows are named "Ctrl:address
  // Door:n/count". A parameter of 0 or a count of 0 leaves the rows as they were.
  const std::vector<Case> cases = {
      {"none to two", {}, 2, comm::sjReadSystemConfig, 1, {"1 Ctrl:4 Door:1/2", "2 Ctrl:4 Door:2/2"}, 0},
      {"four to two", {1, 2, 3, 4}, 2, comm::sjReadSystemConfig, 1, {"1 Ctrl:4 Door:1/2", "2 Ctrl:4 Door:2/2"}, 2},
      {"a gap ends the surplus", {1, 2, 4}, 1, comm::sjReadSystemConfig, 1, {"1 Ctrl:4 Door:1/1", "4 Old 4"}, 2},
      {"a finish without a ready configuration",
       {1, 2, 3},
       1,
       comm::sjReadSystemConfig,
       0,
       {"1 Old 1", "2 Old 2", "3 Old 3"},
       3},
      {"a door count of 0", {1, 2}, 0, comm::sjReadSystemConfig, 1, {"1 Old 1", "2 Old 2"}, 2},
      {"door count change", {1}, 2, comm::sjDoorCountChange, 0, {"1 Ctrl:4 Door:1/2", "2 Ctrl:4 Door:2/2"}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TCommHarness h;
    // A fourth controller at bus address 4 on the bridge port, with no doors yet.
    const int32_t cid = dbtest::AddController(h.other, h.portBridge, "Fourth", 4, 6);
    for (int n : k.seeded)
      dbtest::AddRight(h.other, h.cardAlice, dbtest::AddDoor(h.other, cid, "Old " + std::to_string(n), n), false);
    // The driver reports address 4 and the row just added, so the synchronisation works on that
    // row.
    TDoorsDriver driver(4, cid, k.count);
    h.dme->Session().OnSystemNotifications(&driver, k.job, comm::snFinish, k.parameter);
    EXPECT_EQ(DoorNames(h, cid), k.doors);
    EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS_DOORS r JOIN DOORS d ON d.D_ID = r.DOORS_D_ID "
                      "WHERE d.CONTROLLERS_C_ID = ?",
                      {cid}),
              k.rights);
    // No right may be left pointing at a deleted door.
    EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS_DOORS r LEFT JOIN DOORS d ON d.D_ID = r.DOORS_D_ID "
                      "WHERE d.D_ID IS NULL"),
              0);
    const std::vector<std::string> logs = h.Logs();
    // A read finish with parameter 0 writes its finish line and nothing more.
    if (k.parameter == 0 && k.job == comm::sjReadSystemConfig) {
      EXPECT_EQ(logs, std::vector<std::string>{"(ID:4)-> Read Configuration Finish"});
      continue;
    }
    std::vector<std::string> expected;
    // A door count change writes its own line, with the new count, before the summary.
    if (k.job == comm::sjDoorCountChange) expected.push_back("Controller doors count change 2 ");
    expected.insert(expected.end(), {"(ID:4)-> Read Configuration Finish", "--------------- ID 4 ---------------",
                                     "Test controller working.", "0 registered cards."});
    EXPECT_EQ(logs, expected);
    // Not the selected controller: the list is read again without moving
    // the selection, and neither the panel nor the details follow it.
    EXPECT_EQ(h.view.Count("ListChanged(controllers, -1)"), 1u);
    EXPECT_EQ(h.view.Count("UpdateIOs(ID:4 DBID:" + Id(cid) + ")"), 0u);
  }
}

// The configuration read of the selected controller fills the panel and the
// details label; that of another controller (on this port or on another)
// touches neither, nor the selection.
TEST(DmeDoorSync, OnlyTheSelectedControllerIsShown) {
  TCommHarness h;
  // otherPort shares bus address 1 with the selected controller but not its port. Showing must
  // therefore go by the row, not by the address.
  TDoorsDriver selected(1, h.cZarn, 2);
  TDoorsDriver samePort(3, h.cRfl, 1);
  TDoorsDriver otherPort(1, h.cZ100, 2);
  for (TDoorsDriver* other : {&samePort, &otherPort}) {
    h.view.Take();
    h.dme->Session().OnSystemNotifications(other, comm::sjReadSystemConfig, comm::snFinish, 1);
    for (const std::string& call : h.view.Take()) {
      EXPECT_EQ(call.find("UpdateIOs"), std::string::npos) << call;
      EXPECT_EQ(call.find("SetControllerDetails"), std::string::npos) << call;
      // The controllers list may be read again, but never with this controller selected.
      EXPECT_EQ(call.find("ListChanged(controllers, " + Id(static_cast<int32_t>(other->DBID))), std::string::npos) << call;
    }
    EXPECT_EQ(h.dme->Link().SelectedController(), h.cZarn);
  }
  h.dme->Session().OnSystemNotifications(&selected, comm::sjReadSystemConfig, comm::snFinish, 1);
  // Only the configuration read of the selected controller reaches the IO panel and the details
  // label.
  EXPECT_EQ(h.view.Count("UpdateIOs(ID:1 DBID:" + Id(h.cZarn) + ")"), 2u);
  EXPECT_EQ(h.view.Count("SetControllerDetails(" + selected.GenFriendlyName() + ")"), 1u);
}

// Two controllers at bus address 1 on different ports: the one that reports
// changes only its own doors, whichever port is selected.
TEST(DmeDoorSync, OnlyTheSendersOwnRowsChange) {
  TCommHarness h;
  // The three rows on the Zarn200, which also sits at bus address 1, must survive the Zarn100's
  // count of one.
  dbtest::AddDoor(h.other, h.cZarn, "Keep 1", 1);
  dbtest::AddDoor(h.other, h.cZarn, "Keep 2", 2);
  dbtest::AddDoor(h.other, h.cZarn, "Keep 3", 3);
  TDoorsDriver z100(1, h.cZ100, 1);
  h.dme->Session().OnSystemNotifications(&z100, comm::sjReadSystemConfig, comm::snFinish, 1);
  EXPECT_EQ(DoorNames(h, h.cZarn), (std::vector<std::string>{"1 Keep 1", "2 Keep 2", "3 Keep 3"}));
  EXPECT_EQ(DoorNames(h, h.cZ100), std::vector<std::string>{"1 Ctrl:1 Door:1/1"});
}

// The simulated Zarn200's own configuration read creates its two doors and writes the controller
// summary.
TEST(DmeDoorSync, TheRealConfigurationReadMakesTheZarn200Doors) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_TRUE(h.RunUntil([&] { return DoorNames(h, h.cZarn).size() == 2; }));
  EXPECT_EQ(DoorNames(h, h.cZarn), (std::vector<std::string>{"1 Ctrl:1 Door:1/2", "2 Ctrl:1 Door:2/2"}));
  EXPECT_TRUE(Has(h.Logs(), "--------------- ID 1 ---------------"));
}

TEST(DmeIDChange, TheSendersRowTakesTheNewAddress) {
  TCommHarness h;
  TDoorsDriver z100(9, h.cZ100, 0);
  // The driver now reports address 9, and only the Zarn100's row takes it.
  h.dme->Session().OnSystemNotifications(&z100, comm::sjIDChange, comm::snFinish, 1);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"Controller ID Change from 1 to 9"});
  EXPECT_EQ(h.Query("SELECT C_ADDRESS FROM CONTROLLERS WHERE C_ID = ?", {h.cZ100}), 9);
  // The controller at the same old address on the other port stays.
  EXPECT_EQ(h.Query("SELECT C_ADDRESS FROM CONTROLLERS WHERE C_ID = ?", {h.cZarn}), 1);
}

TEST(DmeFollow, TheSelectedControllerRedrawsAndShowsItsDetails) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  comm::TBaseController* zarn = h.Controller(h.cZarn);
  h.view.Take();
  // With the view's Setup flag set, the selection also updates the IO panel and clears the
  // controller log pane.
  h.view.Setup = true;
  h.dme->Session().ControllerSelected();
  EXPECT_EQ(h.view.Take(),
            (std::vector<std::string>{"SetupOffered()", "UpdateIOs(ID:1 DBID:" + Id(h.cZarn) + ")", "ClearCtrlLog()",
                                      "SetControllerDetails(" + zarn->GenFriendlyName() + ")"}));
  h.view.Setup = false;
  // Without the flag, only the offer and the details remain.
  h.dme->Session().ControllerSelected();
  EXPECT_EQ(h.view.Take(),
            (std::vector<std::string>{"SetupOffered()", "SetControllerDetails(" + zarn->GenFriendlyName() + ")"}));
  // A controller on another port than the selected one is not followed.
  h.dme->Link().SelectController(h.cZ100);
  h.dme->Session().ControllerSelected();
  EXPECT_TRUE(h.view.Take().empty());
}

// --- repeated error lines ---

TEST(DmeRepeatedLines, AnErrorLineRepeatedIsCountedAndTheCountWrittenBeforeTheNextLine) {
  struct TStep {
    const char* line;  // nullptr: the flush when communication stops
    bool error;
    std::vector<std::string> out;
  };
  // Only an error line equal to the last written line is counted. Any other line first writes the
  // count, then itself. A non-error line ends the run, so the next error "e" is written again.
  // Flush gives the count once and leaves the last line remembered, so the final "e" is still
  // counted.
  const std::vector<TStep> steps = {
      {"start", false, {"start"}},
      {"start", false, {"start"}},  // only error lines are counted
      {"e", true, {"e"}},
      {"e", true, {}},
      {"e", true, {}},
      {"f", true, {"(repeated 2 times)", "f"}},
      {"f", true, {}},
      {"e", true, {"(repeated 1 times)", "e"}},
      {"e", false, {"e"}},
      {"e", true, {"e"}},
      {"e", true, {}},
      {nullptr, false, {"(repeated 1 times)"}},
      {nullptr, false, {}},
      {"e", true, {}},  // still the line before
  };
  dme::TRepeatedLines r;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> out;
    if (steps[i].line) {
      // Add returns the lines to write now: the pending count, if any, then the new line.
      out = r.Add(steps[i].line, steps[i].error);
    } else if (auto line = r.Flush()) {
      out.push_back(*line);
    }
    EXPECT_EQ(out, steps[i].out);
  }
}

// A port that keeps failing: its error is written once, then counted; the
// count comes before the next line and, at the latest, when communication stops.
TEST(DmeRepeatedLines, APortThatKeepsFailingWritesItsErrorOnce) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  comm::TBasePort* port = h.dme->Session().PortList.at("ttyS0").get();
  const std::string error = "(ID:" + Id(h.portSerial) + ") Port Error Code 202. Status 2";
  h.view.Take();
  // Of five equal errors, only the first is written. The queue line then writes the count of four
  // before itself.
  for (int i = 0; i < 5; ++i) h.dme->Session().OnPortError(port, comm::pePortError, 202);
  h.dme->Session().OnSystemNotifications(h.Controller(h.cZarn), comm::sjProccessQueue, comm::snStart, 0);
  for (int i = 0; i < 3; ++i) h.dme->Session().OnPortError(port, comm::pePortError, 202);
  EXPECT_EQ(h.Logs(), (std::vector<std::string>{error, "(repeated 4 times)", "(ID:1)-> Proccess Queue Start", error}));
  // Stopping communication writes the count still pending.
  h.dme->Session().SetCommunication(false);
  EXPECT_EQ(h.Logs().back(), "(repeated 2 times)");
}
