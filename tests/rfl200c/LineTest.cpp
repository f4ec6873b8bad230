// The driver against the RFL200C simulator through the serial port on the
// virtual-time line: start-up, events, cards, damaged replies and the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "CommProfile.h"
#include "FakePlatform.h"
#include "RFL200C.h"
#include "Rfl200cSim.h"
#include "RflRig.h"
#include "Serial.h"

namespace {

using namespace std::chrono_literals;
using comm::TRFL200C;
using testsupport::TErrorRecord;

struct Line {
  fake::InstalledFakePlatform fake;
  fake::SimLine& line;
  comm::TSerial port;
  std::vector<std::unique_ptr<Rfl200cSim>> sims;
  testsupport::TEventRecorder log;

  Line() : line(fake.AddSerialPort("ttyS0")), port("ttyS0", -1) { log.Listen(port); }
  ~Line() {
    port.SetActive(false);
    for (auto& s : sims) line.Detach(*s);
    fake.RunPending();
  }
  Rfl200cSim& Sim(uint8_t address) {
    sims.push_back(std::make_unique<Rfl200cSim>(address));
    line.Attach(*sims.back());
    return *sims.back();
  }
  TRFL200C* Add(uint32_t id, uint32_t dbid) {
    return static_cast<TRFL200C*>(port.AddController(std::make_unique<TRFL200C>(id, dbid)));
  }
  bool Until(const std::function<bool()>& pred, fake::Micros limit = 30s) { return fake.AdvanceUntil(pred, limit); }
  // Host writes with this command code.
  size_t Written(uint8_t code) const {
    size_t n = 0;
    for (const auto& w : line.Written()) n += w.Bytes.size() == 10 && static_cast<uint8_t>(w.Bytes[2]) == code;
    return n;
  }
};

TEST(Rfl200cLine, StartUpEventsAndInputsReachThePort) {
  Line l;
  Rfl200cSim& sim = l.Sim(3);
  sim.SetOpenTime(8);
  sim.SetInputBits(0x08);
  sim.AddCard(0, 0, 1);
  TRFL200C* c = l.Add(3, 30);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  EXPECT_EQ(c->OutputRelayOpenTime(), 8);
  EXPECT_EQ(c->CardCount, 1u);
  // The start-up on the wire: the version read, then polls once a second.
  ASSERT_GE(l.line.Written().size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(l.line.Written()[0].Bytes[2]), 0x44);
  const size_t polls = l.Written(0x56);
  l.fake.Advance(10s);
  const size_t more = l.Written(0x56) - polls;
  EXPECT_GE(more, 9u);
  EXPECT_LE(more, 11u);
  EXPECT_EQ(c->GetHWInputs(1, 0), comm::ieLow);
  EXPECT_EQ(c->GetHWInputs(2, 0), comm::ieHigh);

  const comm::TDateTime swipeTime = l.fake.NowLocal();
  sim.PushGranted(123, 178, 110);
  sim.PushDenied(0, 48, 57);
  sim.PushExitButton();
  ASSERT_TRUE(l.Until([&] { return l.log.Users.size() == 2 && l.log.Inputs.size() == 1; }, 5s));
  EXPECT_EQ(l.log.Users[0].Sender, c);
  EXPECT_EQ(l.log.Users[0].User, "0012345678");
  EXPECT_EQ(l.log.Users[0].Kind, comm::eAccessGranted);
  EXPECT_GE(l.log.Users[0].Time, swipeTime);  // the PC's time when the poll answered
  EXPECT_EQ(l.log.Users[1].User, "0000012345");
  EXPECT_EQ(l.log.Users[1].Kind, comm::eAccessDenied);
  EXPECT_EQ(l.log.Inputs[0].Sender, c);
  EXPECT_EQ(l.log.Inputs[0].Kind, comm::eExitButton);
  EXPECT_EQ(sim.PendingEvents(), 0u);

  // Inputs and the output reach the I/O notification.
  l.log.IO.clear();
  sim.SetInputBits(0x04);
  sim.SetOutput(true);
  ASSERT_TRUE(l.Until([&] { return l.log.IO.size() >= 3; }, 3s));
  EXPECT_NE(std::find(l.log.IO.begin(), l.log.IO.end(), testsupport::TIORecord{comm::iotInput, 1, comm::ieHigh, 0}), l.log.IO.end());
  EXPECT_NE(std::find(l.log.IO.begin(), l.log.IO.end(), testsupport::TIORecord{comm::iotInput, 2, comm::ieLow, 0}), l.log.IO.end());
  EXPECT_NE(std::find(l.log.IO.begin(), l.log.IO.end(), testsupport::TIORecord{comm::iotOutput, 1, comm::ieHigh, 0}), l.log.IO.end());
  EXPECT_TRUE(l.log.Errors.empty());
  EXPECT_TRUE(l.log.PortErrors.empty());
}

TEST(Rfl200cLine, CardsAndTheOutputButtonChangeTheSimulator) {
  Line l;
  Rfl200cSim& sim = l.Sim(1);
  sim.AddCard(0, 0, 9);
  TRFL200C* c = l.Add(1, 10);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  c->cmdAddUser("0012345678", "", "", "", 1, 0, 2, 11);
  c->cmdAddUser("9", "", "", "", 1, 0, 0, 12);         // already present: ends quietly
  c->cmdDelUser("00000077", "", "", "", 1, 0, 0, 13);  // already absent: ends quietly
  c->cmdAddUser("12345", "", "", "", 1, 0, 0, 14);
  c->cmdDelUser("12345", "", "", "", 1, 0, 0, 15);
  c->cmdAddUser("99912345", "", "", "", 1, 0, 0, 16);  // refused, never sent
  ASSERT_TRUE(l.Until([&] { return c->CommandList.Count() == 0 && !c->Cmd; }, 10s));
  l.fake.Advance(2s);
  EXPECT_EQ(sim.Cards(), (std::set<rflsim::Card>{{0, 0, 9}, {123, 178, 110}}));
  EXPECT_EQ(c->CardCount, 2u);
  EXPECT_EQ(sim.AddFlags(), (std::vector<uint8_t>{0x02, 0x05}));
  EXPECT_EQ(l.log.Errors, (std::vector<TErrorRecord>{{comm::ceCustomError, comm::kRequestRefusedError}}));
  EXPECT_EQ(l.Written(0x41), 2u);
  EXPECT_EQ(l.Written(0x42), 1u);

  c->SetHWOutputControl(1, 0, comm::ieHigh);
  ASSERT_TRUE(l.Until([&] { return sim.Output(); }, 3s));
  ASSERT_TRUE(l.Until([&] { return c->GetHWOutputs(1) == comm::ieHigh; }, 3s));
  c->SetHWOutputControl(1, 0, comm::ieLow);
  ASSERT_TRUE(l.Until([&] { return !sim.Output(); }, 3s));

  // "System initialization" empties the device and reads its state again.
  c->cmdSystemInit(comm::siFull, 10);
  ASSERT_TRUE(l.Until([&] { return sim.Inits() == 1 && c->CommandList.Count() == 0 && !c->Cmd; }, 3s));
  EXPECT_TRUE(sim.Cards().empty());
  EXPECT_EQ(c->CardCount, 0u);
  EXPECT_EQ(l.log.Errors.size(), 1u);
}

TEST(Rfl200cLine, DamagedRepliesAreRetriedWithoutLoss) {
  Line l;
  Rfl200cSim& sim = l.Sim(2);
  TRFL200C* c = l.Add(2, 20);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  sim.AddFault({rflsim::Fault::Drop, 0, 0x43, 1});
  sim.AddFault({rflsim::Fault::BadXor, 0, 0x41, 2});
  c->cmdAddUser("00000500", "", "", "", 1, 0, 0, 21);
  ASSERT_TRUE(l.Until([&] { return sim.HasCard(0, 1, 244) && c->CommandList.Count() == 0 && !c->Cmd; }, 20s));
  EXPECT_EQ(l.Written(0x43), 2u);  // the first lookup went unanswered
  EXPECT_EQ(l.Written(0x41), 3u);  // two replies with a wrong XOR, then a good one
  EXPECT_EQ(c->CardCount, 1u);
  // Noise on the line just before the next poll reply spoils its length; the
  // poll is sent again and the cycle goes on.
  bool armed = true;
  fake::FunctionDevice noise([&](fake::SimLine& line, const std::string& frame, uint64_t) {
    if (armed && frame.size() == 10 && static_cast<uint8_t>(frame[2]) == 0x56) {
      armed = false;
      line.InjectNoise("\x13\x37", 2ms);
    }
  });
  l.line.Attach(noise);
  const size_t retries = l.log.RxTxCount(comm::rtRetry);
  ASSERT_TRUE(l.Until([&] { return !armed && l.log.RxTxCount(comm::rtRetry) == retries + 1 && !c->Cmd; }, 5s));
  l.line.Detach(noise);
  sim.PushGranted(1, 2, 3);
  ASSERT_TRUE(l.Until([&] { return l.log.Users.size() == 1; }, 5s));
  EXPECT_EQ(l.log.Users[0].User, "0000100515");
  EXPECT_TRUE(l.log.Errors.empty());
  EXPECT_TRUE(c->Active());
  // A version reply whose I/O byte is 0x71 is data, not a damaged reply.
  sim.AddFault({rflsim::Fault::VersionIo71, 0, 0x44, 1});
  c->cmdGetVersion(-1);
  const size_t versions = l.Written(0x44);
  l.fake.Advance(3s);
  EXPECT_EQ(l.Written(0x44), versions + 1);
  EXPECT_TRUE(l.log.Errors.empty());
}

// The acknowledgement of a delete is lost: the retry finds the card gone and
// the device answers "not found". The delete has reached its goal: no
// controller error, and the count follows. A delete whose first try is
// answered "not found" stays an error (302, then 301).
TEST(Rfl200cLine, RetriedDeleteAnsweredNotFoundIsDone) {
  Line l;
  Rfl200cSim& sim = l.Sim(4);
  sim.AddCard(0, 0, 9);
  sim.AddCard(0, 1, 244);
  TRFL200C* c = l.Add(4, 40);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  ASSERT_EQ(c->CardCount, 2u);
  sim.AddFault({rflsim::Fault::LoseReply, 0, 0x42, 1});
  c->cmdDelUser("00000500", "", "", "", 1, 0, 0, 41);
  ASSERT_TRUE(l.Until([&] { return l.Written(0x42) == 2 && c->CommandList.Count() == 0 && !c->Cmd; }, 20s));
  // Polls report the count; check it before the next one.
  EXPECT_EQ(c->CardCount, 1u);
  l.fake.Advance(2s);
  EXPECT_FALSE(sim.HasCard(0, 1, 244));
  EXPECT_EQ(l.Written(0x42), 2u);
  EXPECT_EQ(c->CardCount, 1u);
  EXPECT_TRUE(l.log.Errors.empty());
  EXPECT_TRUE(c->Active());

  // The first try answered "not found" (the card went between look-up and delete).
  sim.AddFault({rflsim::Fault::Status, rflsim::Rfl200cSimCore::kNotFound, 0x42, 1});
  c->cmdDelUser("00000009", "", "", "", 1, 0, 0, 42);
  ASSERT_TRUE(l.Until([&] { return l.Written(0x42) == 3 && c->CommandList.Count() == 0 && !c->Cmd; }, 20s));
  l.fake.Advance(2s);
  EXPECT_EQ(l.log.Errors, (std::vector<TErrorRecord>{{comm::ceCtrlError, TRFL200C::kErrDeviceStatus},
                                             {comm::ceCtrlError, TRFL200C::kErrUnknownReply}}));
}

TEST(Rfl200cLine, ASilentControllerEndsWithErrorTenAfterTenRetries) {
  Line l;
  Rfl200cSim& sim = l.Sim(5);
  TRFL200C* c = l.Add(5, 50);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  l.fake.Advance(2s);  // between two polls
  ASSERT_FALSE(c->Cmd);
  sim.AddFault({rflsim::Fault::BadXor, 0, std::nullopt, -1});
  const size_t polls = l.Written(0x56);
  ASSERT_TRUE(l.Until([&] { return !c->Active(); }, 30s));
  EXPECT_EQ(l.Written(0x56) - polls, 11u);
  EXPECT_EQ(l.log.Errors, (std::vector<TErrorRecord>{{comm::ceCmdError, 10}}));
}

// A type-1 scan over 0-254 finds exactly the simulated addresses; each probe
// waits 50 ms and is tried twice.
TEST(Rfl200cLine, ScanFindsExactlyTheSimulatedAddresses) {
  Line l;
  l.Sim(0);
  l.Sim(77);
  l.Sim(254);
  const uint8_t top = l.port.DetectControllers(TRFL200C::kType);
  ASSERT_EQ(top, 254);
  for (uint32_t a = 0; a <= top; ++a) l.port.AddController(std::make_unique<TRFL200C>(a, a));
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return l.port.AutoDetectState() == comm::adsFinish; }, 120s));
  std::set<intptr_t> found;
  for (size_t i = 0; i < l.port.DetectedControllers.Count(); ++i) {
    found.insert(l.port.DetectedControllers.Objects(i));
    EXPECT_EQ(l.port.DetectedControllers.Strings(i).rfind("Type:RFL200C ID:", 0), 0u);
  }
  EXPECT_EQ(found, (std::set<intptr_t>{0, 77, 254}));
  EXPECT_FALSE(l.port.Active());
  ASSERT_FALSE(l.log.AutoDetects.empty());
  EXPECT_EQ(l.log.AutoDetects.back().State, comm::adsFinish);
  EXPECT_EQ(l.log.AutoDetects.back().Position, 255);

  // Only version reads went out: one per answering address, two per silent one.
  std::map<uint8_t, std::vector<uint64_t>> sends;
  for (const auto& w : l.line.Written()) {
    ASSERT_EQ(static_cast<uint8_t>(w.Bytes[2]), 0x44);
    sends[static_cast<uint8_t>(w.Bytes[1])].push_back(w.CalledUs);
  }
  ASSERT_EQ(sends.size(), 255u);
  for (const auto& [addr, times] : sends) {
    SCOPED_TRACE(static_cast<int>(addr));
    if (addr == 0 || addr == 77 || addr == 254) {
      EXPECT_EQ(times.size(), 1u);
    } else {
      ASSERT_EQ(times.size(), 2u);
      EXPECT_GE(times[1] - times[0], 50000u);
      EXPECT_LE(times[1] - times[0], 52000u);
    }
  }
}

}  // namespace
