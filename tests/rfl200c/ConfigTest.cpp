// The configuration text: what GenConfiguration writes and what an apply sends.
#include <gtest/gtest.h>

#include <algorithm>

#include "BasePort.h"
#include "RflRig.h"

namespace {

using namespace rfltest;
using comm::TRFL200C;

// Entries in Cfg that are not the driver's own keys survive GenConfiguration and come first. The
// driver's keys follow in a fixed order. Values the driver does not know yet are written as -1,
// and relay type and open time show their creation values 0 and 5.
TEST(Rfl200cConfig, GeneratedText) {
  Rig rig(3);
  // A key of no meaning to the driver, added so the expected text shows it kept in front of the
  // generated lines.
  rig.drv->Cfg.Add("Custom=kept");
  const std::string text = rig.drv->GenConfiguration();
  EXPECT_EQ(text,
            "Custom=kept\r\n"
            "ControllerType=1\r\n"
            "HWID=3\r\n"
            "HWVersion=-1\r\n"
            "SWVersion=-1\r\n"
            "SerialNumber=-1\r\n"
            "CardCount=0\r\n"
            "ToggleMode=-1\r\n"
            "RelayType=0\r\n"
            "RelayTime=5\r\n"
            "LedMode=-1\r\n"
            "Generated in=03.03.2025 08:00:00\r\n");
}

// Applies a text at the next reply and returns the commands it queued.
// The dialog starts from the driver's own text.
std::vector<comm::TCmd*> Apply(Rig& rig, const std::string& text) {
  // Generating first puts the driver's current values into Cfg before the text is set, as it would
  // be after the dialog showed them.
  rig.drv->GenConfiguration();
  rig.drv->SetConfiguration(text);
  // SetConfiguration by itself does not change the queue. The next command must still be the
  // regular poll, and the commands of the text only appear after that poll's reply is processed.
  comm::TCmd* p = rig.Next();
  EXPECT_EQ(p->CmdType, TRFL200C::cmPool);
  rig.Reply(Rep(rig.Addr(), 0x56, 0, 0, 0x0E, 0xA4));
  std::vector<comm::TCmd*> out;
  // Reads the queue without taking anything from it, so the caller sees the queued commands in the
  // order they would go out.
  for (size_t i = 0; i < rig.Queued(); ++i) out.push_back(rig.QueuedAt(i));
  return out;
}

// Reduces commands to their CmdType numbers so that a whole queue compares in one EXPECT_EQ.
std::vector<int32_t> Numbers(const std::vector<comm::TCmd*>& cmds) {
  std::vector<int32_t> n;
  for (auto* c : cmds) n.push_back(c->CmdType);
  return n;
}

std::string Base(const std::string& changes) {
  // The text the dialog returns for a device in its creation state at address 1
  // (toggle mode and LED colour unknown).
  comm::TStringList t;
  t.SetText("ControllerType=1\r\nHWID=1\r\nHWVersion=-1\r\nSWVersion=-1\r\nSerialNumber=-1\r\nCardCount=0\r\n"
            "ToggleMode=-1\r\nRelayType=0\r\nRelayTime=5\r\nLedMode=-1\r\nGenerated in=03.03.2025 08:00:00\r\n");
  comm::TStringList c;
  c.SetText(changes);
  // Each change replaces the value of a key already in the base where it stands; a key not in the
  // base is appended. For example "RelayTime=9" rewrites only the RelayTime line, and an empty
  // change text returns the base text as it is.
  for (size_t i = 0; i < c.Count(); ++i) {
    const std::string name = c.Names(i);
    const std::string value = c.ValueFromIndex(i);
    const int at = t.IndexOfName(name);
    if (at >= 0)
      t.SetStrings(static_cast<size_t>(at), name + "=" + value);
    else
      t.Add(name + "=" + value);
  }
  return t.Text();
}

// Short names for the command numbers that the tables expect.
constexpr int32_t kToggle = TRFL200C::cmToggle, kLed = TRFL200C::cmLedColor, kSetIO = TRFL200C::cmSetIO,
                  kChangeID = TRFL200C::cmChangeID;

// One apply case: the changes merged into the base text, the command numbers the apply must queue
// in order, how many 320 errors it must raise, and chosen Cfg values after it.
struct ApplyRow {
  const char* Name;
  std::string Changes;
  std::vector<int32_t> Sent;
  int Errors320;
  std::vector<std::pair<std::string, std::string>> CfgAfter;  // key, value in Cfg after the apply
};

TEST(Rfl200cConfig, ApplyTable) {
  const std::vector<ApplyRow> rows = {
      // Toggle mode and LED colour go out only when the text carries a value
      // for them: an unchanged text sends nothing at all.
      {"no change", "", {}, 0, {{"RelayTime", "5"}, {"HWID", "1"}, {"ToggleMode", "-1"}, {"LedMode", "-1"}}},
      {"relay time", "RelayTime=9", {kSetIO}, 0, {{"RelayTime", "9"}}},
      {"relay type", "RelayType=1", {kSetIO}, 0, {{"RelayType", "1"}}},
      {"both relay values: one write", "RelayType=1\nRelayTime=12", {kSetIO}, 0, {}},
      {"address goes last", "HWID=9\nRelayTime=9", {kSetIO, kChangeID}, 0, {{"HWID", "9"}}},
      {"toggle true", "ToggleMode=TRUE", {kToggle}, 0, {}},
      {"toggle normal", "ToggleMode=0", {kToggle}, 0, {{"ToggleMode", "0"}}},
      {"led green", "LedMode=1", {kLed}, 0, {{"LedMode", "1"}}},
      {"led red", "LedMode=0", {kLed}, 0, {{"LedMode", "0"}}},
      {"unknown written with blanks", "ToggleMode= -1 \nLedMode=-01", {}, 0, {}},
      {"all of them", "HWID=9\nRelayTime=9\nLedMode=1\nToggleMode=1", {kToggle, kSetIO, kLed, kChangeID}, 0, {}},
      // Values that do not fit hold their group back and raise one 320.
      {"address not a number", "HWID=abc", {}, 1, {{"HWID", "1"}}},
      {"address 255", "HWID=255", {}, 1, {{"HWID", "1"}}},
      {"empty choice of the dialog", "HWID=-1", {}, 1, {{"HWID", "1"}}},
      {"relay type 2", "RelayType=2\nRelayTime=9", {}, 1, {{"RelayType", "0"}, {"RelayTime", "5"}}},
      {"relay time 256", "RelayTime=256", {}, 1, {{"RelayTime", "5"}}},
      {"relay time -1", "RelayTime=-1", {}, 1, {{"RelayTime", "5"}}},
      {"relay time text", "RelayTime=five", {}, 1, {{"RelayTime", "5"}}},
      {"led 256", "LedMode=256\nToggleMode=1", {kToggle}, 1, {{"LedMode", "-1"}}},
      {"toggle not boolean", "ToggleMode=maybe\nLedMode=1", {kLed}, 1, {{"ToggleMode", "-1"}}},
      {"several bad values: still one 320", "ToggleMode=x\nLedMode=-2\nRelayTime=9", {kSetIO}, 1,
       {{"ToggleMode", "-1"}, {"LedMode", "-1"}, {"RelayTime", "9"}}},
      // Empty values mean "unchanged": nothing is sent for them.
      {"empty values", "ToggleMode=\nLedMode=\nHWID=\nRelayType=\nRelayTime=9", {kSetIO}, 0, {}},
  };
  // Each row gets a fresh, started rig at address 1, so no queue, Cfg value or error carries over
  // from the row before.
  for (const ApplyRow& r : rows) {
    SCOPED_TRACE(r.Name);
    Rig rig(1);
    rig.Start();
    const auto cmds = Apply(rig, Base(r.Changes));
    EXPECT_EQ(Numbers(cmds), r.Sent);
    EXPECT_EQ(rig.log.ErrorsWith(comm::ceCtrlError, 320), r.Errors320);
    // The total error count must equal the 320 count, so a refused value may raise no other kind
    // of error. The "several bad values" row shows three refused keys still giving one 320.
    EXPECT_EQ(rig.log.Errors.size(), static_cast<size_t>(r.Errors320));
    // A refused value leaves the old Cfg entry, so "HWID=abc" keeps HWID at 1; an accepted one is
    // stored, so "RelayTime=9" reads back 9.
    for (const auto& [key, value] : r.CfgAfter) EXPECT_EQ(rig.drv->Cfg.Values(key), value) << key;
  }
}

// Once the device acknowledged a toggle mode and a colour, a text carrying
// the same values sends neither; another value is sent.
TEST(Rfl200cConfig, AcknowledgedValuesAreSentOnlyWhenChanged) {
  struct Row {
    const char* name;
    std::string changes;
    std::vector<int32_t> sent;
  };
  const std::vector<Row> rows = {
      {"the same values", "ToggleMode=1\nLedMode=1", {}},
      {"the same toggle as a word", "ToggleMode=true\nLedMode=1", {}},
      {"unknown again", "ToggleMode=-1\nLedMode=-1", {}},
      {"toggle normal", "ToggleMode=0\nLedMode=1", {kToggle}},
      {"led red", "ToggleMode=1\nLedMode=0", {kLed}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Rig rig(1);
    rig.Start();
    // This first apply queues a toggle write and a LED write. The loop answers each with its own
    // command byte and data byte echoed, and that makes both values known to the driver.
    Apply(rig, Base("ToggleMode=1\nLedMode=1"));
    for (int i = 0; i < 2; ++i) {
      comm::TCmd* c = rig.Next();
      ASSERT_NE(c, nullptr);
      rig.Reply(Rep(1, static_cast<uint8_t>(c->Cmd[2]), 0, 0, static_cast<uint8_t>(c->Cmd[5]), 0x70));
    }
    ASSERT_TRUE(rig.drv->ToggleModeKnown());
    ASSERT_TRUE(rig.drv->LedModeKnown());
    // Once both values are acknowledged, the generated text carries them instead of -1.
    const std::string text = rig.drv->GenConfiguration();
    EXPECT_NE(text.find("ToggleMode=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("LedMode=1\r\n"), std::string::npos);
    // The second apply compares against the acknowledged values: "true" counts as 1 and "-1" as
    // unknown, so neither is sent. Only a different value queues its command.
    EXPECT_EQ(Numbers(Apply(rig, Base(r.changes))), r.sent);
    EXPECT_TRUE(rig.log.Errors.empty());
  }
}

TEST(Rfl200cConfig, MissingKeysSendNothing) {
  Rig rig(1);
  rig.Start();
  // The text holds nothing but RelayTime, so only the relay write goes out. Its frame carries open
  // time 9 in data byte 3 and the unchanged relay type 0 in byte 4, the same bytes
  // SetOutputRelayOpenTime(9) writes.
  const auto cmds = Apply(rig, "RelayTime=9\r\n");
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(Hex(cmds[0]->Cmd), Hex(Bytes({0x01, 0x01, 0x57, 0x09, 0x00, 0x00, 0x00, 0x0D, 0x53, 0xFF})));
  EXPECT_TRUE(rig.log.Errors.empty());
}

TEST(Rfl200cConfig, BooleanTextsOfTheToggleMode) {
  // Expected data byte 5 of the toggle frame: "0" and "false" in any case give 1. Any other
  // number, and "true", give 2. Blanks around the value are ignored, so " 1 " gives 2 and so does
  // "-3".
  const std::pair<const char*, uint8_t> rows[] = {{"1", 2}, {"0", 1}, {"2", 2}, {"true", 2}, {"False", 1},
                                                  {" 1 ", 2}, {"-3", 2}};
  for (const auto& [text, d3] : rows) {
    SCOPED_TRACE(text);
    Rig rig(1);
    rig.Start();
    const auto cmds = Apply(rig, std::string("ToggleMode=") + text + "\r\n");
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(static_cast<uint8_t>(cmds[0]->Cmd[5]), d3);
  }
}

TEST(Rfl200cConfig, TheRefusedValuesAreNamedInTheTraceText) {
  Rig rig(1);
  rig.Start();
  // Two refused values in one text: both name=value pairs must be named in the trace of the single
  // poll that ran the apply.
  Apply(rig, Base("RelayType=7\nHWID=x"));
  ASSERT_EQ(rig.log.Closed().size(), 1u);  // the poll at which the apply ran
  EXPECT_NE(rig.log.Closed()[0].Trace.find("RelayType=7"), std::string::npos) << rig.log.Closed()[0].Trace;
  EXPECT_NE(rig.log.Closed()[0].Trace.find("HWID=x"), std::string::npos) << rig.log.Closed()[0].Trace;
}

// As written the address change went first: its acknowledgement emptied the
// queue and dropped the other writes, and no sjIDChange recorded the new address.
TEST(Rfl200cConfig, AddressChangeGoesLastAndIsRecorded) {
  Rig rig(1);
  rig.Start();
  Apply(rig, Base("HWID=9\nRelayTime=9\nLedMode=1\nToggleMode=1"));
  std::vector<int32_t> sent;
  for (int i = 0; i < 4; ++i) {
    comm::TCmd* c = rig.Next();
    ASSERT_NE(c, nullptr);
    sent.push_back(c->CmdType);
    // Every command is answered with its bytes 2 to 5 echoed, so each write is acknowledged before
    // the next one is taken from the queue.
    rig.Reply(Rep(1, static_cast<uint8_t>(c->Cmd[2]), static_cast<uint8_t>(c->Cmd[3]),
                  static_cast<uint8_t>(c->Cmd[4]), static_cast<uint8_t>(c->Cmd[5]), 0x70));
  }
  EXPECT_EQ(sent, (std::vector<int32_t>{kToggle, kSetIO, kLed, kChangeID}));
  // Only acknowledgements set these values: the address change moves ID to 9, and the other three
  // writes update toggle mode, colour and open time.
  EXPECT_EQ(rig.drv->ID, 9u);
  EXPECT_TRUE(rig.drv->ToggleMode());
  EXPECT_EQ(rig.drv->LedMode(), 1);
  EXPECT_EQ(rig.drv->OutputRelayOpenTime(), 9);
  std::vector<TNotifyRecord> idChanges;
  for (const TNotifyRecord& s : rig.log.Notifies)
    if (s.Job == comm::sjIDChange) idChanges.push_back(s);
  // Exactly one sjIDChange notification is allowed, with snUpdate and the value 1.
  EXPECT_EQ(idChanges, (std::vector<TNotifyRecord>{{comm::sjIDChange, comm::snUpdate, 1}}));
  EXPECT_TRUE(rig.log.Errors.empty());
  const std::string text = rig.drv->GenConfiguration();
  EXPECT_NE(text.find("HWID=9\r\n"), std::string::npos);
  EXPECT_NE(text.find("LedMode=1\r\n"), std::string::npos);
  EXPECT_NE(text.find("ToggleMode=1\r\n"), std::string::npos);
}

// A port whose transport is never used: it only holds controllers.
class HoldingPort : public comm::TBasePort {
 public:
  // The overrides connect to nothing and always report disconnected. The controllers on this port
  // therefore move only through the GenerateCommand and ProccessResponse calls the test makes by
  // hand.
  HoldingPort() : TBasePort("hold", -1) {}
  void Connect() override {}
  void Disconnect() override {}
  comm::TPortState IsConnected() override { return comm::prsDisconnect; }
};

TEST(Rfl200cConfig, AnAddressUsedOnThePortIsRefused) {
  fake::InstalledFakePlatform fake;
  HoldingPort port;
  // Two controllers on one port, at addresses 1 and 2. Only the first is activated and driven.
  auto* a = static_cast<TRFL200C*>(port.AddController(std::make_unique<TRFL200C>(1, 1)));
  port.AddController(std::make_unique<TRFL200C>(2, 2));
  testsupport::TEventRecorder log;
  log.Listen(port);
  a->SetActive(true);
  comm::TCmd* c = nullptr;
  // The first command after activation is the version read. Its reply is placed directly in Result
  // and processed without any transport.
  ASSERT_TRUE(a->GenerateCommand(c));  // version
  c->Result = Rep(1, 0x44, 0, 0, 5, 0x0E);
  a->ProccessResponse();
  // HWID=2 is the address of the other controller on the port, so the address change is refused
  // with one 320. The LED write from the same text is still queued.
  a->SetConfiguration("HWID=2\r\nLedMode=1\r\n");
  ASSERT_TRUE(a->GenerateCommand(c));  // poll
  c->Result = Rep(1, 0x56, 0, 0, 0x0E, 0xA4);
  a->ProccessResponse();
  ASSERT_EQ(a->CommandList.Count(), 1u);
  EXPECT_EQ(a->CommandList.At(0)->CmdType, kLed);
  EXPECT_EQ(log.Errors, (std::vector<TErrorRecord>{{comm::ceCtrlError, 320}}));
  // Its own address is no change at all.
  log.Clear();
  a->SetConfiguration("HWID=1\r\n");
  // Moves the fake clock by one second, the MaxTimeBetweenCmd of 1000 set at creation, so
  // GenerateCommand has a poll to return.
  fake.Advance(std::chrono::milliseconds(1000));
  ASSERT_TRUE(a->GenerateCommand(c));
  // The reply echoes the command byte. The apply of "HWID=1" runs here, and since that is the
  // controller's own address it must raise no error.
  c->Result = Rep(1, c->Cmd[2], 0, 0, 1, 0x70);
  a->ProccessResponse();
  EXPECT_TRUE(log.Errors.empty());
}

}  // namespace
