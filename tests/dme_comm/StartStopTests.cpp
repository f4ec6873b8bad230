// Starting and stopping communication: one port per PORTS row with the
// drivers of its rows, the selection kept, every port freed on a later loop
// turn, a port address used twice, a start that fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "BaseController.h"
#include "CommHarness.h"
#include "RFL200C.h"
#include "STCP.h"
#include "Serial.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "iTDC.h"
#include "Zarn200Models.h"

using namespace std::chrono_literals;
using dmetest::TCommHarness;

TEST(DmeStart, OneActivePortPerRowWithTheDriversOfItsRows) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  EXPECT_TRUE(h.dme->Session().Communication());
  ASSERT_EQ(h.dme->Session().PortList.size(), 2u);
  comm::TBasePort* serial = h.dme->Session().PortList.at("ttyS0").get();
  comm::TBasePort* bridge = h.dme->Session().PortList.at("10.0.0.9:5000").get();
  EXPECT_NE(dynamic_cast<comm::TSerial*>(serial), nullptr);
  EXPECT_NE(dynamic_cast<comm::TSTCP*>(bridge), nullptr);
  EXPECT_EQ(serial->DBID, h.portSerial);
  EXPECT_EQ(bridge->DBID, h.portBridge);
  EXPECT_TRUE(serial->Active());
  EXPECT_TRUE(bridge->Active());
  EXPECT_EQ(serial->ControllerCount(), 2u);  // nothing for C_TYPE 5
  EXPECT_EQ(serial->GetController(h.cType5), nullptr);
  EXPECT_NE(dynamic_cast<comm::TZarn200*>(serial->GetController(h.cZarn)), nullptr);
  EXPECT_NE(dynamic_cast<comm::TRFL200C*>(serial->GetController(h.cRfl)), nullptr);
  EXPECT_NE(dynamic_cast<comm::TZarn100*>(bridge->GetController(h.cZ100)), nullptr);
  EXPECT_NE(dynamic_cast<comm::TiTDC*>(bridge->GetController(h.cItdc)), nullptr);
  EXPECT_EQ(serial->GetController(h.cZarn)->ID, 1u);
  EXPECT_EQ(serial->GetController(h.cRfl)->ID, 3u);
  EXPECT_EQ(bridge->GetController(h.cItdc)->ID, 2u);
  // The window's selection does not move; Port is the selected row's port.
  EXPECT_EQ(h.dme->Link().SelectedArea(), h.area);
  EXPECT_EQ(h.dme->Link().SelectedPort(), h.portSerial);
  EXPECT_EQ(h.dme->Link().SelectedController(), h.cZarn);
  EXPECT_EQ(h.dme->Session().Port(), serial);
  h.dme->Link().SelectPort(h.portBridge);
  EXPECT_EQ(h.dme->Session().Port(), bridge);
}

TEST(DmeStart, APortWithoutDriversStaysOpenAndOff) {
  TCommHarness h;
  const int32_t empty = dbtest::AddPort(h.other, h.area, "Spare", "ttyS1");
  dbtest::AddController(h.other, empty, "Unknown", 9, 5);
  h.fake.AddSerialPort("ttyS1");
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_EQ(h.dme->Session().PortList.size(), 3u);
  EXPECT_FALSE(h.dme->Session().PortList.at("ttyS1")->Active());
  EXPECT_EQ(h.dme->Session().PortList.at("ttyS1")->ControllerCount(), 0u);
}

TEST(DmeStart, ASecondRowWithTheSameAddressIsNotOpened) {
  TCommHarness h;
  const int32_t twin = dbtest::AddPort(h.other, h.area, "Twin", "ttyS0");
  const int32_t twinCtrl = dbtest::AddController(h.other, twin, "Twin Zarn", 7, comm::ztZarn1XX);
  ASSERT_TRUE(h.StartAndWait());
  const std::vector<std::string> logs = h.Logs();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "Port address ttyS0 used twice; Twin not opened"), 1);
  ASSERT_EQ(h.dme->Session().PortList.size(), 2u);
  // The first port keeps its controllers; the twin's row gets no driver.
  EXPECT_EQ(h.dme->Session().PortList.at("ttyS0")->DBID, h.portSerial);
  EXPECT_NE(h.Controller(h.cZarn), nullptr);
  EXPECT_EQ(h.Controller(twinCtrl), nullptr);
}

TEST(DmeStart, AFailedStartSaysWhyAndLeavesCommunicationOff) {
  fake::InstalledFakePlatform fake;
  dbtest::TTempFolder folder;
  dmetest::TRecordingView view;
  dme::TDME module(folder.Path() / "missing.fdb", folder.Path() / "none.conf");
  module.Link().SetView(&view);
  module.Link().SelectArea(1);
  module.Session().SetCommunication(true);
  EXPECT_FALSE(module.Session().Communication());
  EXPECT_EQ(view.Logs(), std::vector<std::string>{"Start communication failed: The database is not connected"});
}

TEST(DmeStart, AnAreaWithoutPortsLeavesCommunicationOff) {
  TCommHarness h;
  h.dme->Link().SelectArea(dbtest::AddArea(h.other, "Empty"));
  h.dme->Session().SetCommunication(true);
  EXPECT_FALSE(h.dme->Session().Communication());
  EXPECT_TRUE(h.dme->Session().PortList.empty());
}

TEST(DmeStop, EveryPortIsUnhookedAndFreedOnALaterTurn) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  h.dme->Session().SetCommunication(false);
  EXPECT_FALSE(h.dme->Session().Communication());
  EXPECT_FALSE(h.dme->Session().InQueue());
  EXPECT_TRUE(h.dme->Session().PortList.empty());
  EXPECT_EQ(h.dme->Session().Port(), nullptr);
  h.view.Take();
  h.fake.RunPending();
  h.Run(3s);
  // Nothing a switched-off port does reaches the module any more.
  EXPECT_TRUE(h.view.Calls.empty());
  EXPECT_GT(h.serial.Written().size(), 0u);
}

TEST(DmeStop, StoppingWhileTheSelectedPortHasNoEntry) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  h.dme->Link().SelectPort(-1);
  EXPECT_EQ(h.dme->Session().Port(), nullptr);
  h.dme->Session().SetCommunication(false);
  EXPECT_TRUE(h.dme->Session().PortList.empty());
  h.fake.RunPending();
}

TEST(DmeStop, StoppingFromInsideAHandlerIsSafe) {
  TCommHarness h;
  bool stopped = false;
  // The first controller-log line comes from inside a port's reply handling.
  h.view.OnCall = [&](const std::string& line) {
    if (!stopped && line.rfind("CtrlLog(", 0) == 0) {
      stopped = true;
      h.dme->Session().SetCommunication(false);
    }
  };
  h.dme->Session().SetCommunication(true);
  ASSERT_TRUE(h.RunUntil([&] { return stopped; }));
  h.view.OnCall = nullptr;
  EXPECT_FALSE(h.dme->Session().Communication());
  h.fake.RunPending();
  h.Run(2s);
}

TEST(DmeStop, ASecondStartAfterAStop) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  h.dme->Session().SetCommunication(false);
  h.fake.RunPending();
  ASSERT_TRUE(h.StartAndWait());
  EXPECT_EQ(h.dme->Session().PortList.size(), 2u);
}

TEST(DmeStart, WritingTheSameValueOnlyTraces) {
  TCommHarness h;
  comm::trace::SetLevel(comm::trace::Level::Note);
  testsupport::TStderrCapture capture(h.copy.Folder() / "trace.txt");
  h.dme->Session().SetCommunication(false);
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);
  EXPECT_NE(trace.find("SetCommunication = False"), std::string::npos) << trace;
  EXPECT_TRUE(h.view.Calls.empty());
  EXPECT_TRUE(h.dme->Session().PortList.empty());
}

// The selected port row's address is edited while communicating: Port is
// still its open port (found by P_ID); the list keeps the address it opened.
TEST(DmeStart, PortFollowsTheRowAfterAnAddressEdit) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  comm::TBasePort* serial = h.dme->Session().Port();
  ASSERT_NE(serial, nullptr);
  dme::TPortRow row = *h.dme->Data().PortRow(h.portSerial);
  row.P_ADDRESS = "ttyS7";
  h.dme->Data().PostPort(row);
  EXPECT_EQ(h.dme->Session().Port(), serial);
  EXPECT_EQ(h.dme->Session().PortList.count("ttyS0"), 1u);
  dbtest::AddRight(h.other, h.cardAlice, h.dRfl1, false);
  h.view.Take();
  h.dme->Cards().SendCards(h.cardAlice, -1);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"Adding 0012345678 to ID:3"});
}

// Stopping from inside each kind of handler call: the ports go on a later
// turn, the handler finishes on objects that still exist, nothing runs after.
TEST(DmeStop, StoppingFromInsideAnyHandler) {
  const std::vector<std::string> triggers = {
      "DoLog((ID:1)-> Proccess Queue Start)",       // while starting, from the first port's switch-on
      "SetLamps(true, false)",                      // a frame sent
      "SetStatusText(",                             // a reply of the selected controller
      "DoLog((ID:1)-> Read Configuration Finish)",  // before the door synchronisation
      "ListChanged(doors, -1)",                     // inside the door synchronisation
      "UpdateIOs(ID:1 DBID:",                       // I/O change of the selected controller
      "ListChanged(events, -1)",                    // a stored event
  };
  for (const std::string& trigger : triggers) {
    SCOPED_TRACE(trigger);
    TCommHarness h;
    bool stopped = false;
    h.view.OnCall = [&](const std::string& line) {
      if (!stopped && line.rfind(trigger, 0) == 0) {
        stopped = true;
        h.dme->Session().SetCommunication(false);
      }
    };
    h.dme->Session().SetCommunication(true);
    if (trigger == triggers.front()) {
      EXPECT_TRUE(stopped);
    }
    if (stopped) {
      EXPECT_FALSE(h.dme->Session().Communication());
      EXPECT_TRUE(h.dme->Session().PortList.empty());
    } else {
      const comm::TDateTime now = h.fake.NowLocal();
      const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
      h.store.Push(h.store.CardRead(1, "0012345678", "1234", zsim::ReadKind::Granted, at));
    }
    EXPECT_TRUE(h.RunUntil([&] { return stopped; }));
    h.fake.RunPending();
    h.view.OnCall = nullptr;
    h.dme->Session().SetCommunication(false);
    h.fake.RunPending();
    h.view.Take();
    h.Run(std::chrono::seconds(2));
    EXPECT_TRUE(h.view.Calls.empty()) << ::testing::PrintToString(h.view.Calls);
    EXPECT_TRUE(h.dme->Session().PortList.empty());
  }
}

// A port error carries the link's reason when the link gave one; a bridge
// that cannot be reached, drops the connection or comes back says so once
// each, with the system's reason, not once per reconnect.
TEST(DmePortLines, ASerialErrorCarriesTheLinksReason) {
  TCommHarness h;
  h.serial.SetOpenError("No such file or directory");
  h.dme->Session().SetCommunication(true);
  h.Run(100ms);
  const std::string head = "(ID:" + std::to_string(h.portSerial) + ") Port Error Code 200. Status 0";
  const std::vector<std::string> logs = h.Logs();
  // Each of the port's two controllers switches it on, and each time it fails.
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[0], head + ": No such file or directory");
  EXPECT_EQ(logs[1], "(repeated 1 times)");
  // Without a reason from the link, the line stays as it was.
  h.dme->Session().SetCommunication(false);
  h.Run(100ms);
  h.view.Take();
  h.serial.SetOpenError("");
  h.serial.SetOpenFails(true);
  h.dme->Session().SetCommunication(true);
  h.Run(100ms);
  EXPECT_EQ(h.Logs().at(0), head) << testing::PrintToString(h.Logs());
}

TEST(DmePortLines, ABridgeSaysOnceWhenItIsDownAndOnceWhenItIsBack) {
  TCommHarness h;
  const std::string id = "(ID:" + std::to_string(h.portBridge) + ") Connection to 10.0.0.9:5000 ";
  auto count = [&](const std::string& line) {
    const std::vector<std::string> logs = h.Logs();
    return std::count(logs.begin(), logs.end(), line);
  };
  h.bridge.SetOutcome(fake::TcpOutcome::RefuseAfter());
  h.dme->Session().SetCommunication(true);
  h.Run(10s);  // many reconnects
  EXPECT_GT(h.bridge.Attempts(), 3);
  EXPECT_EQ(count(id + "cannot be made: Connection refused"), 1) << testing::PrintToString(h.Logs());
  EXPECT_EQ(count(id + "is back"), 0);

  h.bridge.SetOutcome(fake::TcpOutcome::AcceptAfter());
  ASSERT_TRUE(h.RunUntil([&] { return count(id + "is back") == 1; }, 10s)) << testing::PrintToString(h.Logs());

  h.bridge.RemoteClose();
  h.bridge.SetOutcome(fake::TcpOutcome::RefuseAfter());
  h.Run(10s);
  EXPECT_EQ(count(id + "lost: The remote host closed the connection"), 1) << testing::PrintToString(h.Logs());
  EXPECT_EQ(count(id + "cannot be made: Connection refused"), 1);

  h.bridge.SetOutcome(fake::TcpOutcome::AcceptAfter());
  ASSERT_TRUE(h.RunUntil([&] { return count(id + "is back") == 2; }, 10s));

  // Switching off is no loss.
  h.dme->Session().SetCommunication(false);
  h.Run(1s);
  EXPECT_EQ(count(id + "lost: The remote host closed the connection"), 1);
}

// The RFL200C forgets an event as soon as it has reported it. Stopping while
// such a reply is on its way starts no new command, lets the command in
// flight finish and stores its event; then the line goes quiet. A device
// that does not answer holds the stop no longer than the reply's time-out.
TEST(DmeStop, TheReplyInFlightIsHandledAndItsEventStored) {
  struct Case {
    const char* what;
    bool answers;
  };
  for (const Case c : {Case{"the reply comes", true}, Case{"no reply comes", false}}) {
    SCOPED_TRACE(c.what);
    TCommHarness h;
    ASSERT_TRUE(h.StartAndWait());
    auto events = [&] {
      return h.Query("SELECT COUNT(*) FROM EVENTS WHERE AREA_A_ID = ? AND E_USER = ?", {h.area, h.cardAlice});
    };
    const int64_t before = events();
    h.rfl.SetTurnaround(300ms);
    if (!c.answers) h.rfl.AddFault({rflsim::Fault::LoseReply, 0, 'V', 1});
    h.rfl.PushGranted(123, 178, 110);
    // The device has taken the poll and forgotten the event; its reply is on the wire.
    ASSERT_TRUE(h.RunUntil([&] { return h.rfl.PendingEvents() == 0; }));
    h.dme->Session().SetCommunication(false);
    EXPECT_FALSE(h.dme->Session().Communication());
    EXPECT_TRUE(h.dme->Session().PortList.empty());
    const size_t written = h.serial.Written().size();
    h.Run(2s);
    EXPECT_EQ(h.serial.Written().size(), written) << "no command starts after the stop";
    EXPECT_EQ(events(), c.answers ? before + 1 : before);
    h.fake.RunPending();
    h.Run(2s);
    EXPECT_EQ(h.serial.Written().size(), written);
  }
}

// A serial device that is unplugged and plugged in again is taken up by
// itself: one line when it goes, one when it answers again, and its events
// are stored again without a stop and a start.
TEST(DmePortLines, ASerialDeviceThatComesBackIsTakenUp) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  const std::string id = "(ID:" + std::to_string(h.portSerial) + ") Connection to ttyS0 ";
  auto count = [&](const std::string& line) {
    const std::vector<std::string> logs = h.Logs();
    return std::count(logs.begin(), logs.end(), line);
  };
  h.serial.LoseDevice(0ms, "Input/output error");
  h.Run(35s);
  h.rfl.PushGranted(123, 178, 110);
  h.Run(5s);
  EXPECT_EQ(h.rfl.PendingEvents(), 1u);
  h.serial.Restore();
  ASSERT_TRUE(h.RunUntil([&] { return h.rfl.PendingEvents() == 0; }, 10s));
  ASSERT_TRUE(h.RunUntil([&] { return count(id + "is back") == 1; }, 10s)) << testing::PrintToString(h.Logs());
  EXPECT_EQ(count(id + "lost: Input/output error"), 1) << testing::PrintToString(h.Logs());
  EXPECT_TRUE(h.RunUntil(
      [&] { return h.Query("SELECT COUNT(*) FROM EVENTS WHERE AREA_A_ID = ? AND E_USER = ?", {h.area, h.cardAlice}) > 0; },
      10s));
  EXPECT_TRUE(h.dme->Session().Communication());
  for (const std::string& line : h.Logs()) EXPECT_EQ(line.find("Port Error Code 202"), std::string::npos) << line;
}

// A bridge that takes the connection while nothing behind it answers says
// so once, after its controllers' time-outs.
TEST(DmePortLines, ABridgeThatGivesNoAnswerSaysSoOnce) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  const std::string id = "(ID:" + std::to_string(h.portBridge) + ") Connection to 10.0.0.9:5000 ";
  auto count = [&](const std::string& line) {
    const std::vector<std::string> logs = h.Logs();
    return std::count(logs.begin(), logs.end(), line);
  };
  h.bridge.Line().Detach(h.z100);
  h.bridge.Line().Detach(h.itdc);
  h.Run(60s);
  EXPECT_EQ(count(id + "gives no answer"), 1) << testing::PrintToString(h.Logs());
  EXPECT_EQ(count(id + "is back"), 0);
  h.Run(60s);
  EXPECT_EQ(count(id + "gives no answer"), 1);
}
