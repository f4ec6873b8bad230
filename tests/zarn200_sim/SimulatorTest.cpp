// Self-tests of the Zarn200 device simulator in virtual time: its codec, its
// answers per model, and every fault, seen through a port on the simulated
// line with a Zarn200 driver.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "FakePlatform.h"
#include "HexText.h"
#include "TestTransport.h"
#include "Zarn200.h"
#include "Zarn200Peer.h"
#include "Zarn200Sim.h"

using namespace std::chrono_literals;
using comm::TZarn200;
using zsim::Fault;
using zsim::Zarn200Sim;

namespace {

using testsupport::Hex;

// A driver that records what the port's reply assembly handed it.
class RecordingZarn200 : public TZarn200 {
 public:
  using TZarn200::TZarn200;
  // One entry per response the driver processed: the command number, the raw bytes the port
  // assembled, whether the port gave up waiting, and the milliseconds since StartTick.
  struct Reply {
    int32_t Number;
    std::string Bytes;
    bool Timeout;
    uint64_t AtMs;
  };
  // Kept in processing order. Tests filter it by command with For, or scan it from an index taken
  // before a later request.
  std::vector<Reply> Replies;
  // Records before delegating, so the entry exists whatever the base handling then does with the
  // command (retry or finish). With no current Cmd nothing is recorded, but the base still runs.
  bool ProccessResponse() override {
    if (Cmd)
      Replies.push_back({Cmd->CmdType, Cmd->Result, Cmd->Timeout, comm::Platform().TickCount() - StartTick});
    return TZarn200::ProccessResponse();
  }
  // Returns copies, so the result stays valid while the driver keeps appending. A number never
  // seen gives an empty vector.
  std::vector<Reply> For(int32_t number) const {
    std::vector<Reply> out;
    for (const Reply& r : Replies)
      if (r.Number == number) out.push_back(r);
    return out;
  }
  // Set by the port fixture's Start from the platform tick count. Left at 0, AtMs would hold the
  // raw tick count.
  uint32_t StartTick = 0;
};

// Direct line access: a serial link on the line, without a port.
class Zarn200SimLine : public ::testing::Test {
 protected:
  // Declared first on purpose: members are built in declaration order, and line and link are both
  // obtained from fake.
  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyS0");
  std::unique_ptr<comm::ISerialLink> link = fake.CreateSerialLink();

  // The link is only created by the member initialiser; a test body may use it only after this
  // Open succeeds.
  void SetUp() override { ASSERT_TRUE(link->Open("ttyS0", comm::TSerialSettings{})); }

  // Drains leftovers first so the result holds only the answer to this frame. Virtual time moves
  // only through fake.Advance, so nothing arrives before the wait. An empty result means no reply
  // within the window.
  std::string Ask(const std::string& frame, std::chrono::milliseconds wait = 100ms) {
    link->ReadAll();
    EXPECT_TRUE(link->Write(frame));
    fake.Advance(wait);
    return link->ReadAll();
  }
};

}  // namespace

TEST(Zarn200SimCodec, CheckValueAndFrames) {
  EXPECT_EQ(zsim::Crc8Maxim("123456789"), 0xA1);
  EXPECT_EQ(Hex(zsim::CheckDigits("123456789")), "01 06 01");
  EXPECT_EQ(Hex(zsim::CheckDigits("")), "00 00 00");
  EXPECT_EQ(Hex(zsim::BuildRequest(1, 0xF0, "")), "CB 01 F0 01 07 06 CE");
  EXPECT_EQ(Hex(zsim::BuildRequest(5, 0xFA, "")), "CB 05 FA 02 04 05 CE");
  EXPECT_EQ(Hex(zsim::BuildReply(1, 0xD7, "", 0xE0)), "CB 01 D7 E0 01 01 06 CE");
  // The second argument is the receive time and comes back unchanged as TimeUs.
  const zsim::Request r = zsim::ParseRequest(zsim::BuildRequest(7, 0xD1, std::string("\x01\x02", 2)), 42);
  EXPECT_TRUE(r.Framed);
  EXPECT_TRUE(r.CrcOk);
  EXPECT_EQ(r.Address, 7);
  EXPECT_EQ(r.Code, 0xD1);
  EXPECT_EQ(Hex(r.Data), "01 02");
  EXPECT_EQ(r.TimeUs, 42u);
  // Start and end bytes with nothing valid between do not count as a frame.
  EXPECT_FALSE(zsim::ParseRequest("\xCB\x01\xCE").Framed);
  // The simulator and the driver agree on every request frame of this shape.
  for (int a : {0, 1, 127, 254})
    for (int code : {0xF0, 0xFA, 0xD7})
      EXPECT_EQ(zsim::BuildRequest(static_cast<uint8_t>(a), static_cast<uint8_t>(code), std::string("\x05\x06", 2)),
                TZarn200::BuildFrame(static_cast<uint8_t>(a), static_cast<uint8_t>(code), std::string("\x05\x06", 2)));
}

TEST_F(Zarn200SimLine, DamagedRequestsAndUnknownCodes) {
  Zarn200Sim dev(1, *zsim::FindProfile("Zarn110-720"));
  line.Attach(dev);
  std::string bad = zsim::BuildRequest(1, 0xD7, std::string(7, '\x01'));
  // Flips the low bit of the byte before the end byte, which is the last check digit, so the check
  // fails while the frame stays well formed.
  bad[bad.size() - 2] ^= 1;
  // A damaged request is still answered, with empty data and a status of its own, rather than
  // ignored.
  EXPECT_EQ(Hex(Ask(bad)), Hex(zsim::BuildReply(1, 0xD7, "", 0xE5)));
  EXPECT_EQ(Hex(Ask(zsim::BuildRequest(1, 0x42, ""))), Hex(zsim::BuildReply(1, 0x42, "", 0xEE)));
  EXPECT_EQ(Hex(Ask(zsim::BuildRequest(1, 0xD7, std::string(7, '\x01')))), "CB 01 D7 E0 01 01 06 CE");
  // Close relay answers with two data bytes, ten bytes in all; open relay with none.
  EXPECT_EQ(Ask(zsim::BuildRequest(1, 0xDB, std::string("\x03\x00\x02", 3))).size(), 10u);
  EXPECT_EQ(Ask(zsim::BuildRequest(1, 0xDB, std::string("\x03\x01\x02", 3))).size(), 8u);
  // Not framed: silence.
  EXPECT_EQ(Ask(std::string("\xCB\x01\xF0", 3)), "");
  // Six asks give six log entries: the log keeps every frame heard, the damaged and the unframed
  // ones included.
  ASSERT_EQ(dev.Log().size(), 6u);
  EXPECT_FALSE(dev.Log()[0].CrcOk);
  EXPECT_FALSE(dev.Log()[5].Framed);
  // Violations collects the simulator's own breaches of the protocol and must stay empty here.
  EXPECT_TRUE(dev.Violations().empty());
}

TEST_F(Zarn200SimLine, EveryProfileAnswersItsVersion) {
  for (const zsim::Profile& p : zsim::Profiles()) {
    SCOPED_TRACE(p.Name);
    // dev lives only for one iteration, so it is detached below before the loop ends and destroys
    // it.
    Zarn200Sim dev(9, p);
    line.Attach(dev);
    const std::string reply = Ask(zsim::BuildRequest(9, 0xF0, ""));
    line.Detach(dev);
    const comm::TZarn200Reply rec = comm::TZarn200Reply::Parse(reply);
    ASSERT_TRUE(rec.Parsed);
    EXPECT_EQ(rec.Address, 9);
    EXPECT_EQ(rec.Status, 0xE0);
    auto d = [&](int i) { return static_cast<int>(rec.Data[static_cast<size_t>(i)]); };
    // Version data carries one decimal digit per byte. For example, hardware version 6 arrives as
    // bytes 0 and 6, read back as 0*10+6. The long form adds inputs, relays, readers and mode, and
    // pads to 32 bytes with zeros.
    if (!p.LongVersion) {
      ASSERT_EQ(rec.Data.size(), 9u);
      EXPECT_EQ(d(0) * 10 + d(1), p.HWVersion);
      EXPECT_EQ(d(2) * 1000 + d(3) * 100 + d(4) * 10 + d(5), p.Serial);
      EXPECT_EQ(d(6) * 100 + d(7) * 10 + d(8), p.Firmware);
    } else {
      ASSERT_EQ(rec.Data.size(), 32u);
      EXPECT_EQ(d(0) * 10 + d(1), p.HWVersion);
      EXPECT_EQ(d(2) * 1000 + d(3) * 100 + d(4) * 10 + d(5), p.Serial);
      EXPECT_EQ(d(6) * 100 + d(7) * 10 + d(8), p.Firmware);
      EXPECT_EQ(d(9) * 100 + d(10) * 10 + d(11), p.Inputs);
      EXPECT_EQ(d(12) * 100 + d(13) * 10 + d(14), p.Relays);
      EXPECT_EQ(d(15), p.Readers);
      EXPECT_EQ(d(21), p.Mode);
      for (int i : {16, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}) EXPECT_EQ(d(i), 0) << i;
    }
    // The check digits are right.
    EXPECT_EQ(reply.substr(reply.size() - 4, 3), zsim::CheckDigits(reply.substr(1, reply.size() - 5)));
    // The check digits cover every byte after the start byte up to the three check bytes; the
    // substr checked just above does exactly that.
    EXPECT_TRUE(dev.Violations().empty());
  }
}

TEST_F(Zarn200SimLine, HandlersReplaceAnswersAndMarkersInsideAreCaught) {
  Zarn200Sim dev(1, *zsim::FindProfile("Zarn110-720"));
  line.Attach(dev);
  // A handler replaces the built-in answer for its code; the one below returns an empty optional,
  // which means no reply at all.
  dev.SetHandler(0xF5, [](zsim::Core&, const zsim::Request&) {
    return std::optional<zsim::Reply>(zsim::Reply{0xF5, std::string("\x12", 1), 0xE0});
  });
  dev.SetHandler(0xF6, [](zsim::Core&, const zsim::Request&) { return std::optional<zsim::Reply>(); });
  EXPECT_EQ(Hex(Ask(zsim::BuildRequest(1, 0xF5, ""))), Hex(zsim::BuildReply(1, 0xF5, "\x12", 0xE0)));
  EXPECT_EQ(Ask(zsim::BuildRequest(1, 0xF6, "")), "");
  EXPECT_TRUE(dev.Violations().empty());
  // A frame byte inside a reply is reported unless a fault put it there.
  dev.SetHandler(0xF5, [](zsim::Core&, const zsim::Request&) {
    // A data byte equal to the frame start byte counts as one violation.
    return std::optional<zsim::Reply>(zsim::Reply{0xF5, std::string("\xCB", 1), 0xE0});
  });
  Ask(zsim::BuildRequest(1, 0xF5, ""));
  EXPECT_EQ(dev.Violations().size(), 1u);
  dev.ClearHandler(0xF5);
  // Once the handler is cleared, the status fault puts that same start byte into the status
  // position. That adds no violation because the fault put it there, and the one-shot fault is
  // used up, so ActiveFaults falls to zero.
  dev.AddFault(Fault::Status(0xCE));
  EXPECT_EQ(Hex(Ask(zsim::BuildRequest(1, 0xF5, ""))), Hex(zsim::BuildReply(1, 0xF5, "", 0xCE)));
  EXPECT_EQ(dev.Violations().size(), 1u);
  EXPECT_EQ(dev.ActiveFaults(), 0u);
}

TEST_F(Zarn200SimLine, OnlyTheAddressedDeviceAnswers) {
  Zarn200Sim one(1, *zsim::FindProfile("Zarn110-720"));
  Zarn200Sim two(2, *zsim::FindProfile("Zarn170-712"));
  line.Attach(one);
  line.Attach(two);
  EXPECT_EQ(Hex(Ask(zsim::BuildRequest(2, 0xF0, ""))),
            Hex(zsim::BuildReply(2, 0xF0, zsim::VersionData(*zsim::FindProfile("Zarn170-712")), 0xE0)));
  // Asked twice, so each device's log reaches three frames while only device 2 ever sends.
  EXPECT_EQ(Ask(zsim::BuildRequest(3, 0xF0, "")), "");
  EXPECT_EQ(Ask(zsim::BuildRequest(3, 0xF0, "")), "");
  // Both heard every frame; each answered its own.
  EXPECT_EQ(one.Log().size(), 3u);
  EXPECT_EQ(two.Log().size(), 3u);
  EXPECT_TRUE(one.Sent().empty());
  EXPECT_EQ(two.Sent().size(), 1u);
  EXPECT_EQ(two.Requests().size(), 1u);
}

TEST_F(Zarn200SimLine, RepliesKeepTheLineTiming) {
  // The third argument is the device's turnaround, 3 ms here, which is the 3000000 ns in the
  // expected time below.
  Zarn200Sim dev(1, *zsim::FindProfile("Zarn110-720"), 3ms);
  line.Attach(dev);
  const uint64_t start = fake.NowUs();
  const std::string req = zsim::BuildRequest(1, 0xD7, std::string(7, '\x01'));
  ASSERT_TRUE(link->Write(req));
  fake.Advance(100ms);
  ASSERT_EQ(line.Delivered().size(), 1u);
  // The request's 14 bytes, the turnaround, then the reply's 8 bytes at 9600 bit/s.
  const uint64_t expected = start + (line.WireNs(req.size()) + 3000000 + line.WireNs(8) + 999) / 1000;
  EXPECT_NEAR(static_cast<double>(line.Delivered()[0].TimeUs), static_cast<double>(expected), 2.0);
  ASSERT_EQ(dev.Log().size(), 1u);
  // The device logs the request at the moment its last byte has arrived, before the turnaround.
  EXPECT_EQ(dev.Log()[0].TimeUs, start + (line.WireNs(req.size()) + 999) / 1000);
}

// ---------------------------------------------------------------------------
// Through a port with a Zarn200 driver.

namespace {

class Zarn200SimPort : public ::testing::Test {
 protected:
  fake::InstalledFakePlatform fake;
  fake::SimLine& line = fake.AddSerialPort("ttyS0");
  Zarn200Sim dev{1, *zsim::FindProfile("Zarn110-720")};
  // The port is not deleted by the fixture; TearDown hands it back with Release.
  testsupport::TestTransport* port = nullptr;
  RecordingZarn200* z = nullptr;
  std::vector<std::pair<comm::TControllerErrors, uint32_t>> errors;
  std::vector<comm::TRxTxStates> rxtx;

  // Only the callbacks are wired here. The driver starts in Start, so each test can add faults to
  // dev before the first request goes out.
  void SetUp() override {
    line.Attach(dev);
    port = new testsupport::TestTransport("ttyS0");
    port->OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t c) {
      errors.push_back({k, c});
    };
    port->OnRxTxEvent = [this](comm::TBaseController*, comm::TRxTxStates s) { rxtx.push_back(s); };
  }
  void TearDown() override {
    EXPECT_TRUE(dev.Violations().empty());
    port->Release();
    // Pending work and a little more virtual time run after Release, so deferred clean-up finishes
    // while fake is still installed.
    fake.RunPending();
    fake.Advance(10ms);
  }

  // Starts the driver (address 1), with the firmware the driver believes.
  void Start(int firmware = 0, uint32_t address = 1) {
    // Ownership passes to the port. z is a plain pointer, valid only while the port holds the
    // driver.
    auto d = std::make_unique<RecordingZarn200>(address, 1);
    d->HWFirmwareVersion = firmware;
    // Taken before SetActive, so AtMs counts from activation.
    d->StartTick = comm::Platform().TickCount();
    z = d.get();
    port->AddController(std::move(d));
    port->SetActive(true);
  }
  // Version requests the device heard.
  size_t VersionRequests() const {
    size_t n = 0;
    // 0xF0 is the code whose reply matches kVersion and lands under cmGetVersion.
    for (const auto& r : dev.Requests()) n += r.Code == 0xF0 ? 1 : 0;
    return n;
  }
  bool HasError(comm::TControllerErrors k, uint32_t code) const {
    for (const auto& e : errors)
      if (e.first == k && e.second == code) return true;
    return false;
  }
};

// Hex text of the normal version reply; recorded bytes are compared after the same Hex conversion.
const std::string kVersion = Hex(zsim::BuildReply(1, 0xF0, zsim::VersionData(*zsim::FindProfile("Zarn110-720")), 0xE0));

}  // namespace

// On start the device hears, in order, a 0xD7 request with seven data bytes, the version request,
// then 0xF5. Request times must strictly increase.
TEST_F(Zarn200SimPort, PlainRunLogsEveryRequest) {
  Start();
  fake.Advance(300ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(Hex(v[0].Bytes), kVersion);
  EXPECT_FALSE(v[0].Timeout);
  EXPECT_TRUE(errors.empty());
  const auto& log = dev.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].Code, 0xD7);
  EXPECT_EQ(log[0].Data.size(), 7u);
  EXPECT_EQ(log[1].Code, 0xF0);
  EXPECT_EQ(log[2].Code, 0xF5);  // the version reply starts the configuration reads
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].Address, 1);
    EXPECT_TRUE(log[i].CrcOk);
    if (i > 0) {
      EXPECT_GT(log[i].TimeUs, log[i - 1].TimeUs);
    }
  }
}

// A 0xE4 status is reported and the command finishes: one version request only. Compare the
// retried 0xE5 below.
TEST_F(Zarn200SimPort, ForcedStatusFinishesOrRetries) {
  dev.AddFault(Fault::Status(0xE4).ForCode(0xF0));
  Start();
  fake.Advance(300ms);
  EXPECT_TRUE(HasError(comm::ceCtrlError, 0xE4));
  EXPECT_EQ(VersionRequests(), 1u);  // finished with an error, not sent again
}

TEST_F(Zarn200SimPort, DamagedRequestStatusIsRetried) {
  // Times(2) damages the first two answers only: three requests, and the last reply is the normal
  // version.
  dev.AddFault(Fault::Status(0xE5).ForCode(0xF0).Times(2));
  Start();
  fake.Advance(300ms);
  EXPECT_TRUE(HasError(comm::ceCtrlError, 0xE5));
  EXPECT_EQ(VersionRequests(), 3u);
  EXPECT_EQ(Hex(z->For(TZarn200::cmGetVersion).back().Bytes), kVersion);
}

TEST_F(Zarn200SimPort, ReplyFromAnotherAddressIsRetried) {
  dev.AddFault(Fault::Address(7).ForCode(0xF0));
  Start();
  fake.Advance(300ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_EQ(v.size(), 2u);
  // The foreign-address reply still reaches the driver (byte 1 holds 7) before the retry, and no
  // error is raised.
  EXPECT_EQ(static_cast<uint8_t>(v[0].Bytes[1]), 7);
  EXPECT_EQ(Hex(v[1].Bytes), kVersion);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Zarn200SimPort, WrongCheckDigitsAreReportedAndRetried) {
  dev.AddFault(Fault::Crc().ForCode(0xF0));
  Start(720);
  fake.Advance(300ms);
  EXPECT_TRUE(HasError(comm::ceCtrlError, TZarn200::kErrReplyCRC));
  EXPECT_EQ(VersionRequests(), 2u);
}

TEST_F(Zarn200SimPort, WrongReplyCodeReachesTheDriver) {
  dev.AddFault(Fault::Code(0xF5).ForCode(0xF0));
  Start();
  fake.Advance(300ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_FALSE(v.empty());
  EXPECT_EQ(static_cast<uint8_t>(v[0].Bytes[2]), 0xF5);
  EXPECT_FALSE(v[0].Timeout);
}

TEST_F(Zarn200SimPort, SilenceTimesOut) {
  dev.AddFault(Fault::Silent().ForCode(0xF0).Times(1));
  Start();
  // 1500 ms covers the first request's time-out and a full retry.
  fake.Advance(1500ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(v[0].Timeout);
  EXPECT_EQ(v[0].Bytes, "");
  EXPECT_EQ(Hex(v[1].Bytes), kVersion);
  EXPECT_EQ(VersionRequests(), 2u);
}

TEST_F(Zarn200SimPort, SilenceForEverEndsWithError10) {
  dev.AddFault(Fault::Silent().Always());
  Start();
  fake.Advance(10s);
  EXPECT_TRUE(HasError(comm::ceCmdError, 10));
  EXPECT_FALSE(z->Active());
  // With every answer withheld, error 10 follows six requests and the driver goes inactive.
  EXPECT_EQ(dev.Requests().size(), 6u);  // the first request and five retries
}

TEST_F(Zarn200SimPort, TruncatedReplyArrivesAtTheTimeOut) {
  dev.AddFault(Fault::TruncateTo(5).ForCode(0xF0));
  Start();
  fake.Advance(1500ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(v[0].Timeout);
  // Five bytes in Hex text take 5*3-1 = 14 characters, so the truncated reply equals the first 14
  // characters of kVersion.
  EXPECT_EQ(Hex(v[0].Bytes), kVersion.substr(0, 14));
  EXPECT_EQ(Hex(v[1].Bytes), kVersion);
}

TEST_F(Zarn200SimPort, LateReplyArrivesAfterTheTimeOut) {
  // 900 ms is longer than the 700 ms time-out, so the reply lands after the driver stopped
  // waiting.
  dev.AddFault(Fault::LateBy(900ms).ForCode(0xF0));
  Start();
  fake.Advance(3s);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_GE(v.size(), 1u);
  EXPECT_TRUE(v[0].Timeout);
  EXPECT_EQ(v[0].Bytes, "");
  // The late reply went out after the 700 ms time-out of the request.
  ASSERT_FALSE(dev.Sent().empty());
  bool lateSeen = false;
  for (const auto& c : line.Delivered())
    if (c.Bytes == zsim::BuildReply(1, 0xF0, zsim::VersionData(dev.GetProfile()), 0xE0) &&
        c.TimeUs >= dev.Requests()[1].TimeUs + 900000)
      lateSeen = true;
  EXPECT_TRUE(lateSeen);
}

TEST_F(Zarn200SimPort, SplitReplyArrivesWhole) {
  dev.AddFault(Fault::SplitInto({3, 4, 2}, 20ms).ForCode(0xF0));
  Start();
  fake.Advance(500ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_FALSE(v[0].Timeout);
  EXPECT_EQ(Hex(v[0].Bytes), kVersion);
  size_t chunks = 0;
  // Counts delivered pieces of two to four bytes, the sizes the split produced.
  for (const auto& c : line.Delivered()) chunks += (c.Bytes.size() <= 4 && c.Bytes.size() >= 2) ? 1 : 0;
  EXPECT_GE(chunks, 4u);
  // The pieces of 3, 4 and 2 bytes, and whatever remains, are spaced 20 ms apart; at least three
  // gaps give 60 ms or more.
  EXPECT_GE(v[0].AtMs, 60u);  // three gaps of 20 ms at least
}

TEST_F(Zarn200SimPort, NoiseBeforeIsCutAway) {
  dev.AddFault(Fault::NoiseFirst(std::string("\x11\x22\x33", 3)).ForCode(0xF0));
  Start();
  fake.Advance(300ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_FALSE(v[0].Timeout);
  EXPECT_EQ(Hex(v[0].Bytes), kVersion);
}

TEST_F(Zarn200SimPort, NoiseAfterHoldsTheReplyOpenUntilTheTimeOut) {
  // A trailing byte after the frame keeps the assembly open until the time-out, yet the recorded
  // bytes are the frame alone.
  dev.AddFault(Fault::NoiseLast(std::string("\x44", 1)).ForCode(0xF0));
  Start();
  fake.Advance(1500ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_GE(v.size(), 1u);
  EXPECT_TRUE(v[0].Timeout);
  EXPECT_EQ(Hex(v[0].Bytes), kVersion);  // the frame cut out of the bytes, the noise dropped
}

TEST_F(Zarn200SimPort, SecondDeviceAtTheSameAddress) {
  zsim::Profile other = *zsim::FindProfile("Zarn110-733");
  dev.AddFault(Fault::SecondDevice(other).ForCode(0xF0));
  Start();
  fake.Advance(500ms);
  auto v = z->For(TZarn200::cmGetVersion);
  ASSERT_GE(v.size(), 1u);
  const std::string twin = zsim::BuildReply(1, 0xF0, zsim::VersionData(other), 0xE0);
  // Both replies arrive as one response, so their Hex texts join with a single space.
  EXPECT_EQ(Hex(v[0].Bytes), kVersion + " " + Hex(twin));

  // The same with a real second simulator on the line: its reply follows the
  // first one on the wire, and the port completes on the first. Let the
  // start-up reads finish first so the version request goes out at once.
  ASSERT_TRUE(fake.AdvanceUntil([&] { return z->ConfigReady(); }, 60s));
  // Attached only after start-up, so the configuration reads see a single device.
  Zarn200Sim second(1, other);
  line.Attach(second);
  // Clears the line's records, so Delivered holds only what follows the next request.
  line.ClearRecords();
  const size_t before = z->Replies.size();
  z->cmdGetVersion(-1);
  // A ready controller polls with 1000 ms pacing; the request goes out at its next turn.
  fake.Advance(3s);
  // Detached while still alive, because second is destroyed at the end of the body while TearDown
  // still advances the line.
  line.Detach(second);
  std::string wire;
  for (const auto& c : line.Delivered()) wire += c.Bytes;
  EXPECT_NE(wire.find(zsim::BuildReply(1, 0xF0, zsim::VersionData(dev.GetProfile()), 0xE0) + twin),
            std::string::npos);
  bool first = false;
  for (size_t i = before; i < z->Replies.size(); ++i)
    if (z->Replies[i].Number == TZarn200::cmGetVersion && Hex(z->Replies[i].Bytes) == kVersion) first = true;
  EXPECT_TRUE(first);
}

TEST_F(Zarn200SimPort, AnAddressWithoutADeviceStaysSilent) {
  // Address 3 has no device: dev still hears and logs every retry but never sends, and the driver
  // ends with the same error 10 as permanent silence.
  Start(0, 3);
  fake.Advance(10s);
  EXPECT_TRUE(HasError(comm::ceCmdError, 10));
  EXPECT_TRUE(dev.Sent().empty());
  EXPECT_GE(dev.Log().size(), 6u);
}
