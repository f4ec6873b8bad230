// Confirmation and pacing of the poll by reply length, the device's event
// store draining through a port, and what a lost confirmation costs.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

// Every record in this file carries this device time, so logged event lines can be compared as
// plain text, as the expected "time=2024-02-29 13:45:30" further down shows.
const zsim::DevTime kT{2024, 2, 29, 13, 45, 30, 4};
const std::string kCard = "0000001234";

// One row per poll reply: the profile to emulate, a builder that makes the reply bytes from the
// harness's store, the download-events switch, and what is expected afterwards.
struct Case {
  std::string Name;
  zsim::Profile Profile;
  std::function<std::string(zsim::DeviceStore&)> Data;
  bool DownloadEvents;
  bool Confirmed;
  // Expected MaxTimeBetweenCmd after the poll: 0 in every confirmed row, and 1000 or 333 (vending
  // and MF reader profiles) in the rest.
  uint32_t Pacing;
  // Counts lines from log.Events(), which holds errors as well as events.
  size_t Raised;  // events and errors
};

// Returns a builder for a granted card read; a nonzero length resizes the record, shorter or
// longer than its own size as the rows use it, while 0 keeps the natural size (the "E = 38 from
// 732" row).
std::function<std::string(zsim::DeviceStore&)> CardOf(size_t length) {
  return [length](zsim::DeviceStore& s) {
    zsim::Record r = s.CardRead(1, kCard, "1234", zsim::ReadKind::Granted, kT);
    if (length) r.Length(length);
    return r.Bytes();
  };
}

}  // namespace

TEST(Zarn200Confirm, ByLength) {
  const zsim::Profile z715 = ProfileOf("Zarn110-715");
  const zsim::Profile z733 = ProfileOf("Zarn110-733");
  const zsim::Profile relay = ProfileOf("RelayPanel-736", 0, 1);
  // A row is confirmed only when downloading events is on and the reply is an event record long
  // enough for its code; a too-short, empty or status reply leaves the queue empty and the pacing
  // at the idle value.
  const std::vector<Case> cases = {
      {"status block S", z715, [](auto& s) { return s.StatusData(0); }, true, false, 1000, 0},
      {"E = 30", z715, CardOf(30), true, true, 0, 1},
      // E - 1: the PIN's second byte is missing; confirmed, not raised.
      {"E - 1 = 29", z715, CardOf(29), true, true, 0, 0},
      {"longer than E", z715, CardOf(35), true, true, 0, 1},
      {"E = 38 from 732", z733, CardOf(0), true, true, 0, 1},
      {"31 from 732 (card read fits)", z733, CardOf(31), true, true, 0, 1},
      {"relay panel E = 32 (relay digits missing)", relay,
       [](auto& s) { return s.RelayCard(false, 4, kCard, kT).Length(32).Bytes(); }, true, true, 0, 0},
      {"relay panel 39 (last relay digit missing)", relay,
       [](auto& s) { return s.RelayCard(false, 4, kCard, kT).Length(39).Bytes(); }, true, true, 0, 0},
      {"relay panel 40", relay, [](auto& s) { return s.RelayCard(false, 4, kCard, kT).Bytes(); }, true, true, 0, 1},
      // Fields beyond their records: confirmed, not raised.
      {"31 from 732: no fire zone", ProfileOf("FirePanel-720", 733),
       [](auto& s) { return s.FireZone(1, 3, kT).Length(31).Bytes(); }, true, true, 0, 0},
      {"31 from 732: no system state", ProfileOf("FirePanel-720", 733),
       [](auto& s) { return s.SystemInfo(1, 1, kT).Length(31).Bytes(); }, true, true, 0, 0},
      {"analog value from 732 (E = 40)", ProfileOf("TempRh-720", 733),
       [](auto& s) { return s.Analog({1, 2, 3, 4, 5, 6, 7}, 30, true, kT).Length(40).Bytes(); }, true, true, 0, 0},
      {"lift number in 30 bytes", ProfileOf("RelayPanel-710"),
       [](auto& s) { return s.Lift(1, true, 0x123, kCard, kT).Length(30).Bytes(); }, true, true, 0, 0},
      {"lift number in 38 bytes", ProfileOf("RelayPanel-710"),
       [](auto& s) { return s.Lift(1, true, 0x123, kCard, kT).Length(38).Bytes(); }, true, true, 0, 1},
      {"too short for a code", z715, [](auto&) { return std::string(8, '\x03'); }, true, false, 1000, 0},
      {"empty", z715, [](auto&) { return std::string(); }, true, false, 1000, 0},
      {"too short from 732", z733, [](auto&) { return std::string(10, '\x03'); }, true, false, 1000, 0},
      {"vending too short", ProfileOf("Vending-720"), [](auto&) { return std::string(3, '\0'); }, true, false, 333, 0},
      {"MF reader empty", ProfileOf("MFReader-720"), [](auto&) { return std::string(); }, true, false, 333, 0},
      {"MF reader status", ProfileOf("MFReader-720"), [](auto& s) { return s.StatusData(0); }, true, false, 333, 0},
      {"MF reader event", ProfileOf("MFReader-720"),
       [](auto& s) { return s.MF(5, std::string(8, '\x01'), std::string(4, '\0'), std::string(8, '\0')); }, true,
       true, 0, 1},
      {"downloading events off", z715, CardOf(30), false, false, 1000, 1},
      {"event 666 is confirmed", z715, [](auto& s) { return s.NewRecord(1).Time(kT).Bytes(); }, true, true, 0, 1},
  };
  // Each case builds a fresh harness, so no queued command, log line or pacing carries over from
  // the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDetachedZarn200 b(c.Profile);
    // Set before Poll because it decides whether a confirmation is queued; with it off, the
    // "downloading events off" row still raises its event but queues nothing.
    b.z.SetDownloadEvents(c.DownloadEvents);
    // The record is built from the harness's own store so it matches the emulated profile.
    const std::string data = c.Data(b.store);
    b.Poll(data);
    // On a mismatch the reply bytes are printed in hex to show which length was polled.
    EXPECT_EQ(b.log.Events().size(), c.Raised) << Hex(data);
    const std::vector<int> queue = b.Queue();
    if (c.Confirmed) {
      // ASSERT rather than EXPECT, so queue[0] and CommandList.At(0) are never read from an empty
      // queue.
      ASSERT_EQ(queue.size(), 1u);
      EXPECT_EQ(queue[0], TZarn200::cmPoolConfirm);
      // The queued confirmation is parsed back as a device request and must carry code 0xDA.
      EXPECT_EQ(zsim::ParseRequest(b.z.CommandList.At(0)->Cmd).Code, 0xDA);
    } else {
      EXPECT_TRUE(queue.empty());
    }
    EXPECT_EQ(b.z.MaxTimeBetweenCmd, c.Pacing);
    // The poll itself closes OK exactly once in every row, including empty and too-short replies.
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
  }
}

// An event a handler could not store is not confirmed, whatever it is (a
// user event, an input event, or one of two gas readings); the next poll
// waits the idle pacing.
TEST(Zarn200Confirm, AnEventNotStoredIsNotConfirmed) {
  const std::vector<std::pair<const char*, std::function<std::string(zsim::DeviceStore&)>>> records = {
      {"card read", CardOf(0)},
      {"exit button", [](auto& s) { return s.Exit(1, 1, kT).Bytes(); }},
  };
  for (const auto& [name, record] : records) {
    SCOPED_TRACE(name);
    TDetachedZarn200 b(ProfileOf("Zarn110-733"));
    // The recorder now reports each event as not stored, which must stop the confirmation even
    // though the event is raised.
    b.log.Stored = false;
    b.Poll(record(b.store));
    EXPECT_EQ(b.log.Events().size(), 1u);
    EXPECT_TRUE(b.Queue().empty());
    // An unconfirmed event falls back to the idle pacing of 1000 rather than polling again at
    // once.
    EXPECT_EQ(b.z.MaxTimeBetweenCmd, 1000u);
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
    // Stored on the next poll: confirmed.
    b.log.Stored = true;
    // The same record polled again, now stored: exactly one confirmation is queued.
    b.Poll(record(b.store));
    EXPECT_EQ(b.Queue(), std::vector<int>{TZarn200::cmPoolConfirm});
  }
  // Two readings of one record: the one not stored keeps the record.
  TDetachedZarn200 b(ProfileOf("Vapreo-720"));
  // Same reference levels as GasPpmIsClamped, so this gas record yields two input events.
  TZarn200Peer::FCOLevel(b.z) = 300;
  TZarn200Peer::FLPGLevel(b.z) = 300;
  int answers = 0;
  // Returns false only for the second call, so the first reading is stored and the second is not.
  b.z.OnInputEvent = [&](TBaseController*, int32_t, int32_t, const TDateTime&, TEvents, int32_t) {
    return ++answers != 2;
  };
  b.Poll(b.store.Gas({1, 1, 254, 254}, 0x30, kT).Bytes());
  // Both readings are still raised; the one refusal alone keeps the queue empty.
  EXPECT_EQ(answers, 2);
  EXPECT_TRUE(b.Queue().empty());
}

TEST(Zarn200Confirm, CardRepliesToThePollAreNeitherEventsNorConfirmed) {
  // A card record given as the reply to a poll sent with either of these codes is neither logged
  // nor confirmed, and the pacing stays idle.
  for (uint8_t code : {0xD1, 0xD2}) {
    TDetachedZarn200 b(ProfileOf("Zarn110-715"));
    const std::string data = b.store.CardRead(1, kCard, "1234", zsim::ReadKind::Granted, kT).Bytes();
    b.Poll(data, code);
    EXPECT_TRUE(b.log.Lines.empty());
    EXPECT_TRUE(b.Queue().empty());
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
    EXPECT_EQ(b.z.MaxTimeBetweenCmd, 1000u);
  }
  // Any other code is not understood.
  TDetachedZarn200 b(ProfileOf("Zarn110-715"));
  b.Poll(b.store.CardRead(1, kCard, "1234", zsim::ReadKind::Granted, kT).Bytes(), 0xF0);
  // A code outside 0xD1 and 0xD2 gives a single error line, kind=1 code=301, and still no
  // confirmation.
  EXPECT_EQ(b.log.Lines, std::vector<std::string>{"error kind=1 code=301"});
  EXPECT_TRUE(b.Queue().empty());
}

TEST(Zarn200Confirm, LatchIndexComesOnlyFromReadersOneToFour) {
  // Each of these readers lies outside 1 to 4: 0 below the range, 5 just above it, 0xFF at the top
  // of a byte.
  for (uint8_t reader : {0, 5, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(reader));
    for (bool forced : {true, false}) {
      TDetachedZarn200 b(ProfileOf("Zarn110-715"));
      b.Poll((forced ? b.store.ForcedOpen(1, reader, kT) : b.store.Overtime(1, reader, kT)).Bytes());
      EXPECT_EQ(b.log.Events().size(), 1u);
      // All latch flags stay zero, so no latch index was taken from an out-of-range reader.
      for (uint8_t f : TZarn200Peer::FIFlags(b.z)) EXPECT_EQ(f, 0);
    }
  }
  // A forced-open event whose door has no exit input carries input 0.
  TDetachedZarn200 b(ProfileOf("Zarn110-715"));
  b.Poll(b.store.ForcedOpen(1, 0, kT).Bytes());
  // Reader 0 here means the door has no exit input, so the event is reported on input 0.
  EXPECT_EQ(b.log.Events(), std::vector<std::string>{"input 0 door=0 time=2024-02-29 13:45:30 kind=16 value=2"});
}

TEST(Zarn200Confirm, OutputNamesOutsideTheirTables) {
  // Pairs of output number and state: state 9 has a name ("Disabled"), while 10 and 255 fall
  // outside the state table and read "Unknown"; outputs 20 and 255 fall outside the output table
  // and read "No use".
  const std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::string>> cases = {
      {{3, 9}, "Alarm relay #3 Disabled from PC"},
      {{3, 10}, "Alarm relay #3 Unknown from PC"},
      {{3, 255}, "Alarm relay #3 Unknown from PC"},
      {{20, 1}, "No use #20 Active from PC"},
      {{255, 1}, "No use #255 Active from PC"},
  };
  for (const auto& [io, text] : cases) {
    TDetachedZarn200 b(ProfileOf("Zarn110-650"));
    b.Poll(b.store.OutputFromPC(io.first, io.second, kT).Bytes());
    ASSERT_EQ(b.log.Lines.size(), 1u);
    // Only the user field and its fixed pin are checked; the rest of the line is ignored.
    EXPECT_NE(b.log.Lines[0].find("user=" + text + " pin=7391"), std::string::npos) << b.log.Lines[0];
  }
}

TEST(Zarn200Confirm, GasPpmIsClamped) {
  TDetachedZarn200 b(ProfileOf("Vapreo-720"));
  TZarn200Peer::FCOLevel(b.z) = 300;
  TZarn200Peer::FLPGLevel(b.z) = 300;
  // Readings 254 against references 1: about 2.4e10 ppm CO, clamped.
  b.Poll(b.store.Gas({1, 1, 254, 254}, 0x30, kT).Bytes());
  // Both readings hit the same ceiling of 1000000, one line per gas input.
  EXPECT_EQ(b.log.Lines, (std::vector<std::string>{
                             "input 1 door=0 time=2024-02-29 13:45:30 kind=50 value=1000000",
                             "input 2 door=0 time=2024-02-29 13:45:30 kind=50 value=1000000"}));
}

// ---------------------------------------------------------------------------
// Through a port: the store drains, in order, each event once.

namespace {

// Pulls the card number out of every "user " line, taken from just after "user=" up to the next
// space.
std::vector<std::string> Cards(const testsupport::TEventRecorder& log) {
  std::vector<std::string> out;
  for (const std::string& l : log.Only("user ")) {
    // Adding 5 skips the five characters of "user=".
    const size_t a = l.find("user=") + 5;
    out.push_back(l.substr(a, l.find(' ', a) - a));
  }
  return out;
}

// Ten digits with zero padding, e.g. i = 3 gives "0000001003".
std::string CardNo(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", 1000 + i);
  return buf;
}

}  // namespace

TEST(Zarn200Confirm, StoreDrainsInOrderThroughThePort) {
  TEventLineRig run(ProfileOf("Zarn110-715"));
  std::vector<std::string> want;
  for (int i = 0; i < 12; ++i) {
    // Alternates readers 1 and 2, so the order check covers events from both.
    run.store->Push(run.store->CardRead(1 + i % 2, CardNo(i), "1234", zsim::ReadKind::Granted, kT));
    want.push_back(CardNo(i));
  }
  run.Start();
  // The extra condition on polls keeps the loop running past the last event, so the gaps after
  // every confirmation are recorded.
  ASSERT_TRUE(run.RunUntil([&] { return run.store->StoredEvents() == 0 && run.Heard(0xFA) > 14; }));
  EXPECT_EQ(Cards(run.log), want);
  // Each of the 12 events is confirmed exactly once.
  EXPECT_EQ(run.store->Confirmations(), 12u);
  // Between events the next poll follows its confirmation at once; then the idle pacing.
  const auto req = run.dev.Requests();
  // Stopping at i + 1 < size keeps req[i + 1] inside the vector.
  for (size_t i = 0; i + 1 < req.size(); ++i) {
    if (req[i].Code != 0xDA) continue;
    ASSERT_EQ(req[i + 1].Code, 0xFA);
    // 100000 µs is 100 ms, well under the 1000 ms idle pacing.
    EXPECT_LT(req[i + 1].TimeUs - req[i].TimeUs, 100000u);
  }
}

TEST(Zarn200Confirm, LostConfirmationCostsOneDuplicateAndNoLoss) {
  TEventLineRig run(ProfileOf("Zarn110-715"));
  for (int i = 0; i < 4; ++i) run.store->Push(run.store->CardRead(1, CardNo(i), "1234", zsim::ReadKind::Granted, kT));
  run.Start();
  // The second confirmation never reaches the device.
  ASSERT_TRUE(run.RunUntil([&] { return run.store->Confirmations() == 1; }));
  // Arms the loss only after the first confirmation, so it hits the one for CardNo(1).
  run.store->LoseNextConfirm();
  ASSERT_TRUE(run.RunUntil([&] { return run.store->StoredEvents() == 0; }));
  // The unconfirmed record stays in the device and comes back on the next poll, so only CardNo(1)
  // appears twice and nothing is skipped.
  EXPECT_EQ(Cards(run.log), (std::vector<std::string>{CardNo(0), CardNo(1), CardNo(1), CardNo(2), CardNo(3)}));
  EXPECT_TRUE(run.z->Active());
  // The duplicate raises no error line.
  EXPECT_TRUE(run.log.Only("error ").empty());
}

TEST(Zarn200Confirm, DroppedConfirmationReplyLosesNothing) {
  TEventLineRig run(ProfileOf("Zarn110-715"));
  for (int i = 0; i < 4; ++i) run.store->Push(run.store->CardRead(1, CardNo(i), "1234", zsim::ReadKind::Granted, kT));
  run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return run.store->Confirmations() == 1; }));
  run.store->DropNextConfirmReply();
  ASSERT_TRUE(run.RunUntil([&] { return run.store->StoredEvents() == 0 && run.Heard(0xFA) > 6; }));
  // The device dropped the record although its reply was lost: each event once.
  EXPECT_EQ(Cards(run.log), (std::vector<std::string>{CardNo(0), CardNo(1), CardNo(2), CardNo(3)}));
  // Four confirmations reached the device, one per event; the one whose reply was dropped was not
  // sent again.
  EXPECT_EQ(run.Heard(0xDA), 4u);
  EXPECT_TRUE(run.z->Active());
}

// Through a port: a handler that cannot store keeps the device's events
// where they are and the line at the idle pace; once it stores again the
// store drains, each event raised until it was stored and confirmed once.
TEST(Zarn200Confirm, EventsNotStoredStayInTheDeviceUntilTheyAre) {
  TEventLineRig run(ProfileOf("Zarn110-733"));
  run.store->Push(run.store->CardRead(1, "0000001000", "1234", zsim::ReadKind::Granted, kT));
  run.store->Push(run.store->CardRead(1, "0000001001", "1234", zsim::ReadKind::Granted, kT));
  run.log.Stored = false;
  run.Start();
  // Waits for the first, unstored event, then counts polls from that point.
  ASSERT_TRUE(run.RunUntil([&] { return run.log.Users.size() >= 1; }));
  const size_t polls = run.Heard(0xFA);
  run.fake.Advance(10s);
  EXPECT_EQ(run.store->StoredEvents(), 2u);
  EXPECT_EQ(run.store->Confirmations(), 0u);
  // With nothing stored the line stays at about one poll a second, so 10 s of virtual time gives
  // between 8 and 11 polls.
  EXPECT_GE(run.Heard(0xFA) - polls, 8u);
  EXPECT_LE(run.Heard(0xFA) - polls, 11u);
  run.log.Stored = true;
  ASSERT_TRUE(run.RunUntil([&] { return run.store->StoredEvents() == 0; }));
  EXPECT_EQ(run.store->Confirmations(), 2u);
  const std::vector<std::string> cards = Cards(run.log);
  ASSERT_GE(cards.size(), 2u);
  // The first card may have been raised many times while nothing was stored, so only the total is
  // bounded; the second card must come last and appear exactly once.
  EXPECT_EQ(cards.back(), "0000001001");
  EXPECT_EQ(std::count(cards.begin(), cards.end(), "0000001001"), 1);
}
