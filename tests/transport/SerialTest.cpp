// TSerial on the virtual-time platform: binding the address to a device,
// writing frames, completing replies, and every failure of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "Serial.h"
#include "TransportDriver.h"

using namespace std::chrono_literals;
using comm::TSerial;
using fake::Chunking;
using fake::FunctionDevice;
using fake::SimLine;
using transport_test::PortErrors;
using transport_test::TestDriver;

namespace {

// Each test gets a fresh fake platform with four serial lines and a PortErrors list; fake_ is
// declared first so it exists when the constructor adds lines and is destroyed after everything
// that points into it.
class SerialTest : public testing::Test {
 protected:
  // The names are chosen so that the sorted order differs from this order, and so that "ttyUSB10"
  // exists while "ttyUSB1" does not: a prefix match on "ttyUSB1" would wrongly bind ttyUSB10.
  SerialTest() {
    // Registered out of order: the list is sorted.
    for (const char* name : {"ttyUSB10", "ttyS1", "ttyUSB0", "ttyS0"}) lines_.push_back(&fake_.AddSerialPort(name));
  }
  // The result of FindSerialPort is dereferenced without a check, so the name must be one
  // registered in the constructor.
  SimLine& Line(const std::string& name) { return *fake_.FindSerialPort(name); }

  // A port with one driver at bus address 1.
  std::unique_ptr<TSerial> MakePort(const std::string& address, TestDriver** driver = nullptr) {
    // The port is made before it is switched on, so nothing touches the line until
    // SetActive(true).
    auto port = std::make_unique<TSerial>(address, -1);
    // The hook is attached before the driver is added or the port opened, so open failures are
    // recorded too.
    errors_.Hook(*port);
    auto d = std::make_unique<TestDriver>(1, 1);
    // The raw pointer is taken before ownership moves into the port and is valid only while the
    // port lives.
    TestDriver* raw = d.get();
    port->AddController(std::move(d));
    // Callers that never inspect the driver pass nothing here.
    if (driver) *driver = raw;
    return port;
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
  // These pointers are kept in registration order, not sorted; tests walk them to prove that no
  // line received a byte.
  std::vector<SimLine*> lines_;
  // Tests that loop over cases clear List themselves, so Codes() holds only the current case's
  // errors.
  PortErrors errors_;
};

// A device that answers each frame with reply after turnaround.
FunctionDevice Answering(std::string reply, std::chrono::microseconds turnaround = 2ms) {
  // reply and turnaround are captured by value, so the device keeps working after this function
  // returns. The frame text and the uint64_t argument are ignored, and every frame gets the same
  // reply.
  return FunctionDevice([=](SimLine& line, const std::string&, uint64_t) { line.SendToHost(reply, turnaround); });
}

}  // namespace

// GetComPortList returns the count, 4, and the list in "ttyS0, ttyS1, ttyUSB0, ttyUSB10" order,
// not registration order. The file and PnP names equal the plain name, and no entry is marked
// opened because no port exists yet.
TEST_F(SerialTest, PortListIsSortedWithTheNameInEveryField) {
  comm::TComPortList list;
  ASSERT_EQ(comm::GetComPortList(list), 4);
  std::vector<std::string> names;
  for (const auto& p : list) {
    names.push_back(p.cpiName);
    EXPECT_EQ(p.cpiFileName, p.cpiName);
    EXPECT_EQ(p.cpiPnPName, p.cpiName);
    EXPECT_FALSE(p.cpiOpened);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB10"}));
}

// The table shows how an address binds. Case is ignored ("TTYUSB0") and a lower-case "/dev/"
// prefix is dropped; in both cases DeviceName becomes the registered name. Any other address keeps
// its text as DeviceName and fails to open. That includes the upper-case "/DEV/TTYUSB10", partial
// names, a path outside /dev and the empty string.
TEST_F(SerialTest, AddressBindsOnlyTheExactDevice) {
  struct Case {
    std::string address, device;
    bool opens;
  };
  const Case cases[] = {
      {"ttyUSB0", "ttyUSB0", true},         {"TTYUSB0", "ttyUSB0", true},
      {"/dev/ttyUSB0", "ttyUSB0", true},    {"/DEV/TTYUSB10", "/DEV/TTYUSB10", false},
      {"ttyUSB1", "ttyUSB1", false},        {"ttyUSB", "ttyUSB", false},
      {"USB0", "USB0", false},              {"/dev/pts/7", "/dev/pts/7", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    errors_.List.clear();
    TestDriver* driver = nullptr;
    auto port = MakePort(c.address, &driver);
    EXPECT_EQ(port->DeviceName(), c.device) << c.address;
    // No device is attached, so PING is never answered; the check only looks at the bytes written
    // and the open result.
    driver->Queue("PING", 1);
    port->SetActive(true);
    fake_.Advance(50ms);
    if (c.opens) {
      EXPECT_TRUE(port->Active()) << c.address;
      EXPECT_EQ(Line(c.device).WrittenBytes(), "PING") << c.address;
      EXPECT_TRUE(errors_.List.empty()) << c.address;
    } else {
      EXPECT_FALSE(port->Active()) << c.address;
      // A failed bind shows up only when the port is switched on, as exactly one error 200 of kind
      // peErrorOpenPort.
      EXPECT_EQ(errors_.Codes(), std::vector<uint32_t>{200}) << c.address;
      EXPECT_EQ(errors_.List.at(0).Kind, comm::peErrorOpenPort);
      // No line may get any bytes, not even one whose name is similar to the address.
      for (SimLine* l : lines_) EXPECT_TRUE(l->Written().empty()) << c.address << " wrote to " << l->Name();
    }
    // The port is destroyed before the records are cleared, so anything the close leaves on a line
    // is wiped before the next case.
    port.reset();
    for (SimLine* l : lines_) l->ClearRecords();
  }
}

TEST_F(SerialTest, OpensAt9600EightNoneOneWithoutFlowControl) {
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyS0", &driver);
  driver->Queue("Q", 1);
  port->SetActive(true);
  // The state is checked without advancing time, so the open must finish inside SetActive.
  ASSERT_EQ(port->IsConnected(), comm::prsConnect);
  // Com() must be the fake link for its recorded settings to be read; the ASSERT stops the test
  // before a null dereference.
  const auto* link = dynamic_cast<fake::FakeSerialLink*>(&port->Com());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Settings().BaudRate, 9600);
  EXPECT_EQ(link->Settings().DataBits, 8);
  EXPECT_EQ(link->Settings().Parity, comm::parNone);
  EXPECT_EQ(link->Settings().StopBits, comm::sbOne);
  EXPECT_FALSE(link->Settings().FlowControl);
  EXPECT_TRUE(link->Settings().DtrRtsOff);
}

TEST_F(SerialTest, OpenAndCloseFailures) {
  {
    // The failure flag is reset inside the block, so the second block can open the same line.
    Line("ttyS0").SetOpenFails(true);
    auto port = MakePort("ttyS0");
    port->SetActive(true);
    EXPECT_FALSE(port->Active());
    EXPECT_EQ(errors_.Codes(), std::vector<uint32_t>{200});
    Line("ttyS0").SetOpenFails(false);
  }
  errors_.List.clear();
  {
    TestDriver* driver = nullptr;
    auto port = MakePort("ttyS0", &driver);
    driver->Queue("Q", 1);
    port->SetActive(true);
    ASSERT_TRUE(port->Active());
    // Close fails while the port is on: the port still ends up off, but raises 203 of kind
    // pePortError.
    Line("ttyS0").SetCloseFails(true);
    port->SetActive(false);
    EXPECT_EQ(errors_.Codes(), std::vector<uint32_t>{203});
    EXPECT_EQ(errors_.List.at(0).Kind, comm::pePortError);
    EXPECT_FALSE(port->Active());
    Line("ttyS0").SetCloseFails(false);
  }
}

// The reason of a failed open is the link's text, readable by the port-error
// handler; an open that succeeds clears it.
TEST_F(SerialTest, FailedOpenKeepsTheLinksReason) {
  // Case 2 shows that an empty openError opens normally. Case 3 uses a name that was never
  // registered, and the link gives its own text for that.
  struct Case {
    const char* address;
    std::string openError;  // set on ttyS0 before opening
    std::string reason;
  };
  const Case cases[] = {
      {"ttyS0", "Permission denied", "Permission denied"},
      {"ttyS0", "", ""},  // opens
      {"ttyNONE", "", "No such file or directory"},
  };
  for (const Case& c : cases) {
    errors_.List.clear();
    // This is set on ttyS0 in every case, so the "" of the later cases also undoes the earlier
    // "Permission denied".
    Line("ttyS0").SetOpenError(c.openError);
    TestDriver* driver = nullptr;
    auto port = MakePort(c.address, &driver);
    driver->Queue("Q", 1);
    port->SetActive(true);
    EXPECT_EQ(port->LastLineError(), c.reason) << c.address << " " << c.openError;
    if (c.reason.empty()) {
      EXPECT_TRUE(port->Active()) << c.address;
      EXPECT_TRUE(errors_.List.empty()) << c.address;
    } else {
      EXPECT_FALSE(port->Active()) << c.address;
      ASSERT_EQ(errors_.Codes(), std::vector<uint32_t>{200}) << c.address;
      // Reason is copied inside the error handler, so a match proves LastLineError is set before
      // 200 is raised.
      EXPECT_EQ(errors_.List[0].Reason, c.reason) << c.address << ": read inside the handler";
    }
    port.reset();
    // Work still queued on the fake platform after the port is torn down runs here, so it cannot
    // land in the next case.
    fake_.RunPending();
  }
  // A port that failed once and then opens has no reason left.
  Line("ttyS0").SetOpenError("Permission denied");
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyS0", &driver);
  driver->Queue("Q", 1);
  port->SetActive(true);
  EXPECT_EQ(port->LastLineError(), "Permission denied");
  Line("ttyS0").SetOpenError("");
  // SetActive(true) on the same port after a failed open tries again; a success must also clear
  // the old reason.
  port->SetActive(true);
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(port->LastLineError(), "");
}

// Each case fails the line a different way: a write refused at once, a write that fails
// afterwards, or a failed input clear. Every case must raise one 202 while the port is still on,
// keep the link's text, and leave the port off and idle.
TEST_F(SerialTest, LineFailuresRaise202BeforeSwitchingOff) {
  struct Case {
    const char* what;
    std::function<void(SimLine&)> fault;
    bool duringWrite;  // the fault strikes the next write; otherwise it strikes now
    std::string reason;  // the link's text, kept as the port's LastLineError
  };
  const Case cases[] = {
      {"write refused", [](SimLine& l) { l.SetWriteFails(true); }, true, "write failed"},
      {"write fails later", [](SimLine& l) { l.SetWriteErrorAsync(true); }, true, "write failed"},
      {"input clear fails", [](SimLine& l) { l.SetClearFails(true); }, true, "clearing the input failed"},
  };
  for (const Case& c : cases) {
    // Each case gets its own platform and port, so a fault set on the line cannot reach the next
    // case.
    fake::InstalledFakePlatform fake;
    SimLine& line = fake.AddSerialPort("ttyUSB0");
    FunctionDevice device = Answering("R");
    line.Attach(device);
    PortErrors errors;
    auto port = std::make_unique<TSerial>("ttyUSB0", -1);
    errors.Hook(*port);
    auto d = std::make_unique<TestDriver>(1, 1);
    TestDriver* driver = d.get();
    port->AddController(std::move(d));
    driver->Queue("A", 1);
    port->SetActive(true);
    fake.Advance(50ms);
    // One answered command proves the line works before the fault is set.
    ASSERT_EQ(driver->Replies.size(), 1u) << c.what;
    c.fault(line);
    // A fault that only shows during a write needs a further frame before it can strike.
    if (c.duringWrite) driver->Queue("B", 1);
    fake.Advance(500ms);
    ASSERT_EQ(errors.Codes(), std::vector<uint32_t>{202}) << c.what;
    EXPECT_EQ(errors.List[0].Kind, comm::pePortError) << c.what;
    // ActiveAtError is read inside the handler, so true means 202 is raised before the port
    // switches itself off.
    EXPECT_TRUE(errors.List[0].ActiveAtError) << c.what << ": raised before switching off";
    EXPECT_EQ(errors.List[0].Reason, c.reason) << c.what;
    EXPECT_EQ(port->LastLineError(), c.reason) << c.what;
    EXPECT_FALSE(port->Active()) << c.what;
    EXPECT_EQ(port->ReceivingState, comm::rsIdle) << c.what;
    port.reset();
    fake.RunPending();
  }
}

// A device unplugged while the port is on is no port error: the port stays
// on, says once that the line is lost, tries to open the device again at the
// bridge's pacing (200 ms doubling to 5 s) and, once it opens, says with the
// first reply that the line is back; the polls go on without a restart.
TEST_F(SerialTest, ALostDeviceIsOpenedAgainWhenItComesBack) {
  fake::InstalledFakePlatform fake;
  SimLine& line = fake.AddSerialPort("ttyUSB0");
  FunctionDevice device = Answering("R");
  line.Attach(device);
  PortErrors errors;
  auto port = std::make_unique<TSerial>("ttyUSB0", -1);
  errors.Hook(*port);
  // Each connection change is recorded with its reason, so the test can check that the loss and
  // the return are each reported exactly once.
  std::vector<std::pair<comm::TConnectionChange, std::string>> changes;
  port->OnConnectionChange = [&](comm::TBasePort*, comm::TConnectionChange c, const std::string& reason) {
    changes.emplace_back(c, reason);
  };
  auto d = std::make_unique<TestDriver>(1, 1);
  TestDriver* driver = d.get();
  driver->PollFrame = "P";
  driver->PollExpected = 1;
  // The many tries keep the polls that time out during the outage from using up the controller's
  // tries and switching it off.
  driver->MaxTriesCmd = 1000;
  port->AddController(std::move(d));
  port->SetActive(true);
  // Counts replies that did not time out; replies recorded during the outage are time-outs and are
  // left out.
  auto answered = [&] {
    return std::count_if(driver->Replies.begin(), driver->Replies.end(), [](const auto& r) { return !r.Timeout; });
  };
  // Two answered polls first show that polling is running before the device is lost.
  ASSERT_TRUE(fake.AdvanceUntil([&] { return answered() >= 2; }, 5s));
  line.LoseDevice(0ms, "Input/output error");
  fake.Advance(1ms);
  EXPECT_TRUE(port->Active());
  EXPECT_TRUE(port->Reopening());
  EXPECT_EQ(port->LastLineError(), "Input/output error");
  // The attempts: 200, 400, 800, 1600, 3200, then every 5000 ms.
  fake.Advance(20s);
  EXPECT_EQ(port->ReopenDelay(), comm::TReconnectPacing::kMaxMs);
  EXPECT_TRUE(errors.List.empty()) << errors.Codes().size();
  // Many reopen attempts fail during the outage, yet only one ccLost is reported, with the link's
  // reason.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, comm::ccLost);
  EXPECT_EQ(changes[0].second, "Input/output error");
  const auto before = answered();
  line.Restore();
  // Two further answered polls show that polling resumes on its own, with no SetActive call.
  ASSERT_TRUE(fake.AdvanceUntil([&] { return answered() >= before + 2; }, 10s));
  EXPECT_TRUE(port->Active());
  EXPECT_FALSE(port->Reopening());
  // A successful reopen sets the pacing back to its first step for the next outage.
  EXPECT_EQ(port->ReopenDelay(), comm::TReconnectPacing::kFirstMs);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].first, comm::ccBack);
  EXPECT_TRUE(errors.List.empty());
  port.reset();
  fake.RunPending();
}

// The command expects exactly 6 bytes, has no end byte and times out after 100 ms. How the reply
// is cut into chunks must not matter. A seventh byte arriving with the last chunk (3+4) turns the
// reply into a time-out, and so do too few bytes. In both failures Result keeps every byte
// received.
TEST_F(SerialTest, LengthReplyCompletesAcrossChunksAndNotWithAnExtraByte) {
  struct Case {
    const char* what;
    std::string reply;
    Chunking chunks;
    bool timeout;
  };
  const Case cases[] = {
      {"whole", "123456", Chunking::Whole(), false},
      {"per byte", "123456", Chunking::PerByte(), false},
      {"uneven chunks", "123456", Chunking::Of({1, 4, 1}), false},
      {"one extra byte", "1234567", Chunking::Of({3, 4}), true},
      {"too short", "12345", Chunking::Whole(), true},
  };
  for (const Case& c : cases) {
    SimLine& line = Line("ttyS1");
    // The device captures c by reference; it is detached at the end of each pass, before c
    // changes.
    FunctionDevice device([&](SimLine& l, const std::string&, uint64_t) { l.SendToHost(c.reply, 1ms, c.chunks); });
    line.Attach(device);
    TestDriver* driver = nullptr;
    auto port = MakePort("ttyS1", &driver);
    driver->Queue("Q", 6, "", 100);
    port->SetActive(true);
    // 300 ms covers the 100 ms reply time-out, so every case ends with exactly one reply.
    fake_.Advance(300ms);
    ASSERT_EQ(driver->Replies.size(), 1u) << c.what;
    EXPECT_EQ(driver->Replies[0].Result, c.reply) << c.what << ": the bytes received so far";
    EXPECT_EQ(driver->Replies[0].Timeout, c.timeout) << c.what;
    port.reset();
    line.Detach(device);
    fake_.RunPending();
  }
}

TEST_F(SerialTest, EndByteReplyCompletesOnAChunkEndingInIt) {
  SimLine& line = Line("ttyS0");
  FunctionDevice device([](SimLine& l, const std::string&, uint64_t) {
    // The end byte also stands inside the frame; the first chunk ends with it.
    l.SendToHost("AB\rCD\r", 1ms, Chunking::Of({3, 3}));
  });
  line.Attach(device);
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyS0", &driver);
  // A length of 0 with "\r" makes the reply end at the first chunk whose last byte is the end
  // byte. Here that is "AB\r"; "CD\r" then arrives when nothing is awaited.
  driver->Queue("Q", 0, "\r", 100);
  port->SetActive(true);
  fake_.Advance(300ms);
  ASSERT_GE(driver->Replies.size(), 1u);
  EXPECT_EQ(driver->Replies[0].Result, "AB\r");
  EXPECT_FALSE(driver->Replies[0].Timeout);
  // The rest of the frame arrives while nothing is awaited.
  EXPECT_EQ(errors_.Codes(), std::vector<uint32_t>{201});
}

// An expected length of -1 marks a command with no reply. The driver gets an empty reply inside
// SetActive, and the frame itself is written afterwards.
TEST_F(SerialTest, NoReplyCommandIsHandedOnAtOnceWithAnEmptyReply) {
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyS0", &driver);
  driver->Queue("FIRE-AND-FORGET", -1);
  port->SetActive(true);
  ASSERT_EQ(driver->Replies.size(), 1u);  // before any time passes
  EXPECT_EQ(driver->Replies[0].Result, "");
  EXPECT_FALSE(driver->Replies[0].Timeout);
  fake_.Advance(100ms);
  EXPECT_EQ(Line("ttyS0").WrittenBytes(), "FIRE-AND-FORGET");
}

// Bytes that arrive with no command waiting raise one 201 for each notification, not for each
// byte. They are read off the link and thrown away, so the next reply starts clean.
TEST_F(SerialTest, IdleBytesRaise201PerNotificationAndTheNextSendClearsThem) {
  SimLine& line = Line("ttyS0");
  FunctionDevice device = Answering("OK");
  line.Attach(device);
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyS0", &driver);
  driver->Queue("FIRST", 2);
  port->SetActive(true);
  fake_.Advance(50ms);
  ASSERT_EQ(driver->Replies.size(), 1u);
  line.InjectNoise("noise");
  // The second burst comes 1 ms later, so it forms a separate notification and gives the second
  // 201.
  line.InjectNoise("more", 1ms);
  fake_.Advance(5ms);
  EXPECT_EQ(errors_.Codes(), (std::vector<uint32_t>{201, 201}));
  EXPECT_EQ(errors_.List[0].Kind, comm::peNotExpectReceiving);
  EXPECT_EQ(port->Com().BytesAvailable(), 0u) << "bytes nobody awaits do not pile up";
  EXPECT_TRUE(port->Active());
  driver->Queue("Q", 2);
  fake_.Advance(300ms);
  ASSERT_EQ(driver->Replies.size(), 2u);
  EXPECT_EQ(driver->Replies[1].Result, "OK");  // not "noisemoreOK"
  EXPECT_FALSE(driver->Replies[1].Timeout);
}

// The bound is kMaxReplyBytes. A reply of exactly that size completes in any chunking. One byte
// more, or a 300000-byte flood, fails the try without ever holding more than the bound. It fails
// soon after the line goes quiet, not at the 1000 ms time-out. The command is then sent again and
// answered, and the next command follows.
TEST_F(SerialTest, ReplyOverTheBoundIsAFailedTryOnceTheLineIsQuiet) {
  const size_t bound = TSerial::kMaxReplyBytes;
  struct Case {
    const char* what;
    size_t length;  // the reply: "S", filler, "\n" at its end
    Chunking chunks;
    bool framingError;
  };
  const Case cases[] = {
      {"exactly the bound, whole", bound, Chunking::Whole(), false},
      {"exactly the bound, per byte", bound, Chunking::PerByte(), false},
      {"one byte over, whole", bound + 1, Chunking::Whole(), true},
      {"one byte over, the last alone", bound + 1, Chunking::Of({bound, 1}), true},
      {"a flood in small chunks", 300'000, Chunking::Fixed(700), true},
      {"a flood in one chunk", 300'000, Chunking::Whole(), true},
  };
  for (const Case& c : cases) {
    SimLine& line = Line("ttyS1");
    // The length counts the "S" and the "\n", so for a length of bound the reply is 1 + (bound-2)
    // + 1 = bound bytes.
    std::string reply = "S" + std::string(c.length - 2, 'x') + "\n";
    size_t largest = 0;
    bool flooded = false;
    FunctionDevice device([&](SimLine& l, const std::string&, uint64_t) {
      // std::exchange returns the old flag: only the first frame gets the long reply, and every
      // later frame gets "OK\n".
      if (std::exchange(flooded, true)) {
        l.SendToHost("OK\n", 1ms);
        return;
      }
      // Not timed by the wire: the whole reply arrives within a few ms.
      size_t at = 0, i = 0;
      while (at < reply.size()) {
        size_t n = reply.size() - at;
        // With no sizes the rest goes in one chunk. Otherwise the i-th size is used, and the last
        // size repeats, so Of({bound, 1}) sends bound bytes and then 1.
        if (!c.chunks.Sizes.empty()) n = std::min(n, c.chunks.Sizes[std::min(i, c.chunks.Sizes.size() - 1)]);
        // The delay grows by 1 µs per chunk, so the chunks arrive in order as separate
        // notifications, all within a few milliseconds.
        l.InjectNoise(reply.substr(at, n), std::chrono::microseconds(1000 + i));
        at += n;
        ++i;
      }
    });
    line.Attach(device);
    TestDriver* driver = nullptr;
    auto port = MakePort("ttyS1", &driver);
    // One try is allowed, so over-long replies give the three replies checked below: the failed
    // try, its resend and NEXT.
    driver->MaxTriesCmd = 1;
    driver->Queue("FIRST", 0, "\n", 1000);
    driver->Queue("NEXT", 0, "\n", 1000);
    const uint32_t t0 = fake_.TickCount();
    port->SetActive(true);
    // Time moves 1 ms at a time so the largest RXBuff size can be sampled. The loop stops after
    // three replies or after 2 s.
    for (int ms = 0; ms < 2000 && driver->Replies.size() < 3; ++ms) {
      fake_.Advance(1ms);
      largest = std::max(largest, port->RXBuff.size());
    }
    EXPECT_LE(largest, bound) << c.what;
    if (!c.framingError) {
      ASSERT_GE(driver->Replies.size(), 2u) << c.what;
      EXPECT_EQ(driver->Replies[0].Result, reply) << c.what;
      EXPECT_FALSE(driver->Replies[0].Timeout) << c.what;
    } else {
      // The try fails 200 ms after the last byte, long before its time-out;
      // the same frame goes again and is answered, then the next command.
      ASSERT_EQ(driver->Replies.size(), 3u) << c.what;
      EXPECT_TRUE(driver->Replies[0].Timeout) << c.what;
      EXPECT_EQ(driver->Replies[0].Result, "") << c.what;
      EXPECT_LT(driver->Replies[0].Tick - t0, 400u) << c.what;
      // The dropped count equals the whole reply length, so no byte of an over-long reply is kept.
      EXPECT_NE(driver->Replies[0].Text.find("Reply longer than " + std::to_string(bound) + " bytes (" + std::to_string(c.length) +
                                             " bytes dropped) | Rx-No Data | "),
                std::string::npos)
          << c.what << ": " << driver->Replies[0].Text;
      EXPECT_EQ(driver->Replies[1].Frame, "FIRST") << c.what;
      EXPECT_EQ(driver->Replies[1].Result, "OK\n") << c.what;
      EXPECT_EQ(driver->Replies[2].Frame, "NEXT") << c.what;
      EXPECT_EQ(driver->Replies[2].Result, "OK\n") << c.what;
    }
    // Bytes dropped for length raise no 201, unlike bytes that arrive while nothing is awaited.
    EXPECT_TRUE(errors_.List.empty()) << c.what << ": dropped bytes raise no 201";
    EXPECT_TRUE(port->Active()) << c.what;
    errors_.List.clear();
    port.reset();
    line.Detach(device);
    fake_.RunPending();
  }
}

TEST_F(SerialTest, FollowUpWrittenFromInsideTheReplyReachesTheDeviceWhole) {
  SimLine& line = Line("ttyUSB0");
  std::vector<std::string> heard;
  FunctionDevice device([&](SimLine& l, const std::string& frame, uint64_t) {
    heard.push_back(frame);
    if (frame == "NOTE") return;  // a no-reply frame
    l.SendToHost("R" + frame, 1ms);
  });
  line.Attach(device);
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyUSB0", &driver);
  // Each reply queues the next frame at the head and asks to be asked again
  // at once: it is written from inside the reply handling.
  int step = 0;
  // Step 1 queues a no-reply frame, and step 2 queues a frame expecting 13 bytes, the length of
  // "RSECOND-FRAME". Returning true for these two steps asks for the next command at once, from
  // inside the reply handling.
  driver->OnReply = [&](TestDriver& d, const std::string&) {
    ++step;
    if (step == 1) d.Queue("NOTE", -1);
    if (step == 2) d.Queue("SECOND-FRAME", 13);
    return step <= 2;
  };
  // 6 is the length of the reply "RFIRST".
  driver->Queue("FIRST", 6);
  port->SetActive(true);
  fake_.Advance(500ms);
  // The device must hear three separate, whole frames: frames written from inside the reply
  // handling are neither merged nor split.
  EXPECT_EQ(heard, (std::vector<std::string>{"FIRST", "NOTE", "SECOND-FRAME"}));
  ASSERT_EQ(driver->Replies.size(), 3u);
  EXPECT_EQ(driver->Replies[2].Result, "RSECOND-FRAME");
  EXPECT_FALSE(driver->Replies[2].Timeout);
  EXPECT_TRUE(errors_.List.empty());
}

TEST_F(SerialTest, ReadBufferIsUnlimited) {
  SimLine& line = Line("ttyS0");
  const std::string big(5000, 'x');
  FunctionDevice device([&](SimLine& l, const std::string&, uint64_t) { l.SendToHost(big, 1ms, Chunking::Fixed(700)); });
  line.Attach(device);
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyS0", &driver);
  // The 5000-byte reply arrives in 700-byte chunks, 7×700 + 100, and it must complete as one reply
  // of all 5000 bytes.
  driver->Queue("Q", 5000, "", 10000);
  port->SetActive(true);
  fake_.Advance(8s);
  ASSERT_EQ(driver->Replies.size(), 1u);
  EXPECT_EQ(driver->Replies[0].Result.size(), 5000u);
  EXPECT_FALSE(driver->Replies[0].Timeout);
}

// After its only controller is removed, the port must still close the device when switched off;
// HasHost false shows the link was closed.
TEST_F(SerialTest, SwitchingOffClosesTheDeviceAlsoWithoutControllers) {
  auto port = std::make_unique<TSerial>("ttyS0", -1);
  auto d = std::make_unique<TestDriver>(1, 1);
  d->Queue("Q", 1);
  port->AddController(std::move(d));
  port->SetActive(true);
  ASSERT_EQ(port->IsConnected(), comm::prsConnect);
  port->DelController(1);  // as a scan does with each probe
  // The pending work from removing the controller runs before the port is switched off.
  fake_.RunPending();
  port->SetActive(false);
  EXPECT_EQ(port->IsConnected(), comm::prsDisconnect);
  EXPECT_FALSE(Line("ttyS0").HasHost());
}

namespace {

// The fake platform with every serial link wrapped so that the calls the
// port makes on it are recorded in order.
class RecordingPlatform : public comm::IPlatform {
 public:
  // Every call is passed to the fake platform unchanged, except CreateSerialLink, which wraps the
  // link so its calls are logged in Calls.
  explicit RecordingPlatform(fake::FakePlatform& inner) : inner_(inner) {}
  uint32_t TickCount() override { return inner_.TickCount(); }
  comm::TDateTime NowLocal() override { return inner_.NowLocal(); }
  std::unique_ptr<comm::ITimer> CreateTimer(std::function<void()> cb) override {
    return inner_.CreateTimer(std::move(cb));
  }
  void Post(std::function<void()> cb) override { inner_.Post(std::move(cb)); }
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override { return inner_.ListSerialPorts(); }
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override;
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override { return inner_.CreateTcpLink(); }
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override { return inner_.CreateUdpEndpoint(); }
  bool IsOnline() override { return inner_.IsOnline(); }

  // All links made by this platform append to the same list, in the order the calls happen.
  std::vector<std::string> Calls;

 private:
  fake::FakePlatform& inner_;
};

// The port sets OnReadyRead and OnError on this wrapper. The wrapper's own handlers on the inner
// link forward to them, so the port never talks to the inner link directly.
class RecordingLink : public comm::ISerialLink {
 public:
  RecordingLink(std::unique_ptr<comm::ISerialLink> inner, std::vector<std::string>& calls)
      : inner_(std::move(inner)), calls_(calls) {
    inner_->OnReadyRead = [this](size_t n) {
      // "notify" is logged before the port's handler runs, so anything the port does in reaction
      // appears after it.
      calls_.push_back("notify");
      if (OnReadyRead) OnReadyRead(n);
    };
    inner_->OnError = [this](comm::TLinkError e, const std::string& t) {
      if (OnError) OnError(e, t);
    };
  }
  bool Open(const std::string& n, const comm::TSerialSettings& s) override { return inner_->Open(n, s); }
  bool Close() override { return inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  bool Write(const std::string& b) override {
    calls_.push_back("write " + b);
    return inner_->Write(b);
  }
  bool ClearInput() override {
    calls_.push_back("clear");
    return inner_->ClearInput();
  }
  size_t BytesAvailable() const override { return inner_->BytesAvailable(); }
  std::string ReadAll() override { return inner_->ReadAll(); }

 private:
  std::unique_ptr<comm::ISerialLink> inner_;
  std::vector<std::string>& calls_;
};

// This is defined here because it needs the complete RecordingLink type.
std::unique_ptr<comm::ISerialLink> RecordingPlatform::CreateSerialLink() {
  return std::make_unique<RecordingLink>(inner_.CreateSerialLink(), Calls);
}

}  // namespace

TEST_F(SerialTest, InputIsClearedBeforeEachWriteAndBeforeHandingOnNeverAfter) {
  RecordingPlatform recording(fake_);
  // The recording platform is installed before the port is made, so the port's link is a
  // RecordingLink.
  fake::ScopedPlatform installed(recording);
  SimLine& line = Line("ttyUSB0");
  FunctionDevice device([](SimLine& l, const std::string& frame, uint64_t) {
    if (frame != "NOTE") l.SendToHost("R" + frame, 1ms);
  });
  line.Attach(device);
  TestDriver* driver = nullptr;
  auto port = MakePort("ttyUSB0", &driver);
  int step = 0;
  // Step 1 queues a no-reply NOTE and then NEXT, whose 5 bytes match "RNEXT". Only step 1 asks to
  // go on at once.
  driver->OnReply = [&](TestDriver& d, const std::string&) {
    if (++step == 1) {
      d.Queue("NOTE", -1);
      d.Queue("NEXT", 5);
    }
    return step == 1;
  };
  driver->Queue("FIRST", 6);
  port->SetActive(true);
  fake_.Advance(300ms);
  ASSERT_EQ(driver->Replies.size(), 3u);
  // A follow-up written from inside the reply handling is not followed by a
  // clear that could drop the start of its own reply.
  EXPECT_EQ(recording.Calls, (std::vector<std::string>{"clear", "write FIRST", "notify", "clear", "clear",
                                                       "write NOTE", "clear", "clear", "write NEXT", "notify",
                                                       "clear"}));
}
