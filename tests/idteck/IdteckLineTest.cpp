// Both drivers against the IDTECK simulator, through the real port cycle on
// the virtual-time serial line: start-up, polling, events, cards, damaged
// replies and the address scan.
#include <algorithm>
#include <chrono>

#include "CommProfile.h"
#include "IdteckSim.h"
#include "IdteckTestUtil.h"
#include "TestTransport.h"

using namespace idtecktest;
using namespace std::chrono_literals;
using C = comm::TIdteckController;

namespace {

struct Line {
  fake::InstalledFakePlatform fake;
  fake::SimLine& line;
  testsupport::TestTransport port;

  testsupport::TEventRecorder log;
  std::vector<std::unique_ptr<IdteckSim>> sims;

  Line() : line(fake.AddSerialPort("ttyS0")), port("ttyS0") { log.Listen(port); }
  ~Line() {
    port.SetActive(false);
    for (auto& s : sims) line.Detach(*s);
    fake.RunPending();
  }

  // A simulator on the line, owned by the line.
  IdteckSim& Sim(Variant v, unsigned address) {
    sims.push_back(std::make_unique<IdteckSim>(v, address));
    line.Attach(*sims.back());
    return *sims.back();
  }

  C* Add(Variant v, uint32_t id, uint32_t dbid) {
    std::unique_ptr<comm::TBaseController> c;
    if (v == Variant::Zarn100)
      c = std::make_unique<comm::TZarn100>(id, dbid);
    else
      c = std::make_unique<comm::TiTDC>(id, dbid);
    return static_cast<C*>(port.AddController(std::move(c)));
  }
  bool Until(const std::function<bool()>& pred, fake::Micros limit = 30s) { return fake.AdvanceUntil(pred, limit); }

  // Command codes of the frames the host wrote, as text ("M@D_W..." with 0xNN for others).
  std::vector<uint8_t> Codes(Variant v) const {
    std::vector<uint8_t> out;
    const size_t at = static_cast<size_t>(idtecksim::AddressDigits(v)) + 1;
    for (const auto& w : line.Written())
      if (w.Bytes.size() > at) out.push_back(static_cast<uint8_t>(w.Bytes[at]));
    return out;
  }
  size_t CountWritten(Variant v, uint8_t code) const {
    size_t n = 0;
    for (uint8_t c : Codes(v)) n += c == code;
    return n;
  }
};

TEST(IdteckLine, StartupOrderAndReadyAtTheFirstPoll) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Line l;
    IdteckSim& sim = l.Sim(v, 1);
    sim.APB = 2;
    sim.ReaderModeDigit = 3;
    sim.Cards["00000007"] = {"00000007", "1234", "00"};
    C* c = l.Add(v, 1, 10);
    size_t writtenAtReady = 0;
    l.port.OnSystemNotifications = [&, recorded = l.port.OnSystemNotifications](
                                       comm::TBaseController* s, comm::TSystemJobs j, comm::TSystemNotifications p,
                                       int32_t a) {
      recorded(s, j, p, a);
      if (j == comm::sjReadSystemConfig && p == comm::snFinish && a == 1) writtenAtReady = l.line.Written().size();
    };
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
    std::vector<uint8_t> want = {'M', '@', 'D', '_'};
    if (v == Variant::Zarn100) {
      for (int r = 0; r < 15; ++r) want.push_back('W');
      want.push_back('K');
    }
    // Ready when the first poll is queued, before it goes out.
    EXPECT_EQ(writtenAtReady, want.size());
    ASSERT_TRUE(l.Until([&] { return l.line.Written().size() > want.size(); }));
    want.push_back('V');
    EXPECT_EQ(l.Codes(v), want);
    EXPECT_EQ(c->CardCount, 1u);
    if (v == Variant::Zarn100) {
      EXPECT_EQ(c->GetAPB(), comm::apbEnabledD2);
      EXPECT_EQ(TIdteckPeer::fRMode(*c)[0], 2);
      EXPECT_EQ(TIdteckPeer::fRMode(*c)[1], 1);
      EXPECT_EQ(c->Cfg.Values("IOTable15.5"), "0");
    }
    EXPECT_EQ(TIdteckPeer::HWMODEL(*c), v == Variant::Zarn100 ? "Z100" : "iTDC");
    EXPECT_TRUE(l.log.Errors.empty());
    // The clock was written (one second ahead) from the PC's time.
    EXPECT_EQ(sim.LastClockText.size(), 15u);
    // Idle: polled once a second.
    const size_t polls = l.CountWritten(v, 'V');
    l.fake.Advance(10s);
    const size_t more = l.CountWritten(v, 'V') - polls;
    EXPECT_GE(more, 9u);
    EXPECT_LE(more, 11u);
  }
}

TEST(IdteckLine, SwipeReachesThePortAndIsConfirmed) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Line l;
    IdteckSim& sim = l.Sim(v, 4);
    C* c = l.Add(v, 4, 10);
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
    l.fake.Advance(3s);
    const comm::TDateTime when(2025, 3, 3, 8, 0, 5);
    sim.Swipe(2, "12345678", 0, when);
    ASSERT_TRUE(l.Until([&] { return !l.log.Users.empty(); }, 5s));
    EXPECT_EQ(l.log.Users[0].Sender, c);
    EXPECT_EQ(l.log.Users[0].User, v == Variant::Zarn100 ? "0012345678" : "12345678");
    EXPECT_EQ(l.log.Users[0].Reader, 2u);
    EXPECT_EQ(l.log.Users[0].Kind, comm::eAccessGranted);
    EXPECT_EQ(l.log.Users[0].Time, when);
    ASSERT_TRUE(l.Until([&] { return sim.Events.empty(); }, 5s));
    EXPECT_EQ(l.CountWritten(v, ']'), 1u);
    l.fake.Advance(3s);
    EXPECT_EQ(l.log.Users.size(), 1u);
  }
}

TEST(IdteckLine, StoredEventsReadOutInOrder) {
  Line l;
  IdteckSim& sim = l.Sim(Variant::Zarn100, 1);
  const comm::TDateTime t0(2025, 3, 1, 12, 0, 0);
  for (int i = 0; i < 6; ++i) sim.Swipe(1, std::to_string(1000 + i), i % 2, t0.AddMs(i * 1000));
  sim.InputChange(1, 0, t0.AddMs(7000));
  sim.DoorForced(0, t0.AddMs(8000));
  C* c = l.Add(Variant::Zarn100, 1, 10);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady() && sim.Events.empty(); }));
  ASSERT_EQ(l.log.Users.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(l.log.Users[static_cast<size_t>(i)].User, "0000001" + std::to_string(i).insert(0, "00"));
    EXPECT_EQ(l.log.Users[static_cast<size_t>(i)].Time, t0.AddMs(i * 1000));
  }
  ASSERT_EQ(l.log.Inputs.size(), 2u);
  EXPECT_EQ(l.log.Inputs[0].Kind, comm::eExitButton);
  EXPECT_EQ(l.log.Inputs[1].Kind, comm::eForcedDoorOpened);
  EXPECT_EQ(l.CountWritten(Variant::Zarn100, ']'), 8u);
}

TEST(IdteckLine, CardsReachTheSimulator) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Line l;
    IdteckSim& sim = l.Sim(v, 2);
    C* c = l.Add(v, 2, 10);
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
    // The Zarn100 holds eight digits: its ten-digit number has two leading zeros.
    const std::string bigIn = v == Variant::Zarn100 ? "0034567890" : "1234567890";
    c->cmdAddUser("111", "1234", "", "", 1, 3, 0, -1);
    c->cmdAddUser(bigIn, "", "", "", 1, 3, 0, -1);
    c->cmdAddUser("333", "12", "", "", 1, 3, 0, -1);
    c->cmdDelUser("111", "", "", "", 1, 3, 0, -1);
    ASSERT_TRUE(l.Until([&] { return c->CommandList.Count() == 0 && sim.Cards.size() == 2; }));
    l.fake.Advance(2s);
    EXPECT_EQ(c->CardCount, 2u);
    const std::string big = v == Variant::Zarn100 ? "34567890" : "1234567890";
    ASSERT_EQ(sim.Cards.count(big), 1u);
    EXPECT_EQ(sim.Cards[big].Pin, "7391");
    EXPECT_EQ(sim.Cards["00000333"].Pin, "0012");
    EXPECT_EQ(sim.Cards["00000333"].TS, "03");
    EXPECT_EQ(sim.MemorySize, v == Variant::Zarn100 ? 500u : 1000u);
    EXPECT_TRUE(l.log.Errors.empty());
  }
}

// Card numbers and PINs reach the device's card memory exactly as given, or
// are refused (controller error 702) and the device hears nothing: no number
// is cut to its last eight digits, no PIN to its first four.
TEST(IdteckLine, CardNumbersAndPinsAreSentExactlyOrRefused) {
  struct Row {
    const char* Card;
    const char* Pin;
    const char* Stored;     // the card key on the device; nullptr: refused
    const char* StoredPin;  // its PIN there
    const char* Refusal;    // LastRefusal of a refused add
  };
  const Row rows[] = {
      {"1234567890", "1234", nullptr, nullptr, "cmdAddUser: card number \"1234567890\" does not fit the frame"},
      {"0099999999", "1234", "99999999", "1234", nullptr},
      {"00000001", "1234", "00000001", "1234", nullptr},
      {"12345678", "12345", nullptr, nullptr, "cmdAddUser: PIN not accepted"},
      {"12345678", "123456", nullptr, nullptr, "cmdAddUser: PIN not accepted"},
      {"12345678", "", "12345678", "7391", nullptr},
      {"12345678", "1234", "12345678", "1234", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Card) + " PIN '" + r.Pin + "'");
    Line l;
    IdteckSim& sim = l.Sim(Variant::Zarn100, 1);
    sim.Cards["34567890"] = {"34567890", "5555", "00"};  // the card a cut number would overwrite
    C* c = l.Add(Variant::Zarn100, 1, 10);
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
    const size_t adds = l.CountWritten(Variant::Zarn100, 'A');
    c->cmdAddUser(r.Card, r.Pin, "", "", 1, 0, 0, -1);
    l.fake.Advance(3s);
    EXPECT_EQ(sim.Cards["34567890"].Pin, "5555");
    if (!r.Stored) {
      EXPECT_EQ(l.CountWritten(Variant::Zarn100, 'A'), adds);
      EXPECT_EQ(sim.Cards.size(), 1u);
      ASSERT_EQ(l.log.Errors.size(), 1u);
      EXPECT_EQ(l.log.Errors[0].Code, comm::kRequestRefusedError);
      EXPECT_EQ(c->LastRefusal, r.Refusal);
      continue;
    }
    EXPECT_TRUE(l.log.Errors.empty());
    ASSERT_EQ(sim.Cards.count(r.Stored), 1u);
    EXPECT_EQ(sim.Cards[r.Stored].Pin, r.StoredPin);
    // The delete and the look-up name the same card.
    c->cmdDelUser(r.Card, "", "", "", 1, 0, 0, -1);
    l.fake.Advance(3s);
    EXPECT_EQ(sim.Cards.count(r.Stored), 0u);
    EXPECT_EQ(sim.Cards.size(), 1u);
  }
  // The delete and the look-up of a number that does not fit are refused too.
  Line l;
  l.Sim(Variant::Zarn100, 1);
  C* c = l.Add(Variant::Zarn100, 1, 10);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  c->cmdDelUser("1234567890", "", "", "", 1, 0, 0, -1);
  EXPECT_EQ(c->LastRefusal, "cmdDelUser: card number \"1234567890\" does not fit the frame");
  EXPECT_EQ(c->CommandList.Count(), 0u);
}

TEST(IdteckLine, MemoryFullGives66WithoutRetry) {
  Line l;
  IdteckSim& sim = l.Sim(Variant::Zarn100, 1);
  sim.MemorySize = 500;
  for (int i = 0; i < 500; ++i) sim.Cards[std::to_string(10000000 + i)] = {};
  C* c = l.Add(Variant::Zarn100, 1, 10);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  TIdteckPeer::FCardMemory(*c) = 10000;  // the driver believes there is room
  c->cmdAddUser("42", "1234", "", "", 1, 0, 0, -1);
  ASSERT_TRUE(l.Until([&] { return !l.log.Errors.empty(); }));
  l.fake.Advance(3s);
  EXPECT_EQ(l.log.Errors.size(), 1u);
  EXPECT_EQ(l.log.Errors[0].Code, 66u);
  EXPECT_EQ(l.log.Errors[0].Kind, comm::ceCtrlError);
  EXPECT_EQ(l.CountWritten(Variant::Zarn100, 'A'), 1u);
  EXPECT_EQ(c->CardCount, 500u);
  EXPECT_TRUE(c->Active());
}

TEST(IdteckLine, BulkAddsAcross500AllLand) {
  Line l;
  IdteckSim& sim = l.Sim(Variant::Zarn100, 1);
  C* c = l.Add(Variant::Zarn100, 1, 10);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  for (int i = 0; i < 620; ++i) c->cmdAddUser(std::to_string(20000 + i), "1234", "", "", 1, 0, 0, -1);
  ASSERT_TRUE(l.Until([&] { return c->CommandList.Count() == 0 && sim.Cards.size() == 620; }, 600s));
  l.fake.Advance(2s);
  EXPECT_EQ(sim.MemorySize, 1000u);
  EXPECT_EQ(c->CardCount, 620u);
  EXPECT_TRUE(l.log.Errors.empty());
}

TEST(IdteckLine, DamagedRepliesLoseNoEvent) {
  struct Row {
    const char* name;
    std::function<void(IdteckSim&, fake::SimLine&)> fault;
  };
  const std::vector<Row> rows = {
      {"every third reply dropped",
       [](IdteckSim& s, fake::SimLine&) {
         auto n = std::make_shared<int>(0);
         s.Mangle = [n](std::string&) { return ++*n % 3 != 0; };
       }},
      {"every other reply cut short",
       [](IdteckSim& s, fake::SimLine&) {
         auto n = std::make_shared<int>(0);
         s.Mangle = [n](std::string& r) {
           if (++*n % 2 == 0) r.resize(r.size() / 2);
           return true;
         };
       }},
      {"every other reply loses its last byte",
       [](IdteckSim& s, fake::SimLine&) {
         auto n = std::make_shared<int>(0);
         s.Mangle = [n](std::string& r) {
           if (++*n % 2 == 0) r.pop_back();
           return true;
         };
       }},
      {"replies split into single bytes", [](IdteckSim& s, fake::SimLine&) { s.SetReplyChunking(fake::Chunking::PerByte()); }},
      {"replies split 3/5/7", [](IdteckSim& s, fake::SimLine&) { s.SetReplyChunking(fake::Chunking::Of({3, 5, 7})); }},
      {"noise before every other poll reply",
       [](IdteckSim& s, fake::SimLine&) {
         auto n = std::make_shared<int>(0);
         s.Mangle = [n](std::string& r) {
           if (r[3] == 'V' && ++*n % 2 == 1) r.insert(0, "\xFF\x55 Zx");
           return true;
         };
       }},
      {"a digit of every other record garbled",
       [](IdteckSim& s, fake::SimLine&) {
         auto n = std::make_shared<int>(0);
         s.Mangle = [n](std::string& r) {
           // Only event records (poll replies longer than the state record).
           if (r.size() > 20 && r[3] == 'V' && ++*n % 2 == 1) r[14] = 'x';
           return true;
         };
       }},
  };
  for (const Row& row : rows)
    for (bool deletesOldest : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (deletesOldest ? ", each confirmation deletes the oldest event" : ""));
      Line l;
      IdteckSim& sim = l.Sim(Variant::Zarn100, 1);
      sim.ConfirmDeletesOldest = deletesOldest;
      C* c = l.Add(Variant::Zarn100, 1, 10);
      l.port.SetActive(true);
      ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }, 60s));
      row.fault(sim, l.line);
      const comm::TDateTime t0(2025, 3, 1, 12, 0, 0);
      for (int i = 0; i < 10; ++i) sim.Swipe(1, std::to_string(5000 + i), 0, t0.AddMs(i * 1000));
      ASSERT_TRUE(l.Until([&] { return sim.Events.empty(); }, 120s)) << l.log.Users.size();
      l.fake.Advance(5s);
      ASSERT_EQ(l.log.Users.size(), 10u);
      for (int i = 0; i < 10; ++i)
        EXPECT_EQ(l.log.Users[static_cast<size_t>(i)].User, "0000005" + std::string(i < 10 ? "00" : "0") +
                                                                 std::to_string(i));
      EXPECT_TRUE(c->Active());
    }
}

// A confirmation whose reply is lost or damaged is not sent again: the next
// poll shows whether the event is still stored. Whether the device ignores a
// repeated confirmation or deletes its oldest event on every one, each event
// reaches the port and none is lost.
TEST(IdteckLine, LostConfirmationReplyLosesNoEvent) {
  struct Fault {
    const char* name;
    bool drop;  // else the reply loses its last byte
  };
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (bool deletesOldest : {false, true})
      for (Fault f : {Fault{"reply dropped", true}, Fault{"reply cut short", false}}) {
        SCOPED_TRACE(std::string(Name(v)) + (deletesOldest ? ", each confirmation deletes the oldest event"
                                                           : ", a repeated confirmation is ignored") +
                     ", " + f.name);
        Line l;
        IdteckSim& sim = l.Sim(v, 3);
        sim.ConfirmDeletesOldest = deletesOldest;
        C* c = l.Add(v, 3, 10);
        l.port.SetActive(true);
        ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
        // The reply to the first confirmation never arrives whole.
        const size_t codeAt = static_cast<size_t>(idtecksim::AddressDigits(v)) + 1;
        auto spoiled = std::make_shared<bool>(false);
        sim.Mangle = [spoiled, codeAt, drop = f.drop](std::string& r) {
          if (*spoiled || r.size() <= codeAt || r[codeAt] != ']') return true;
          *spoiled = true;
          if (drop) return false;
          r.pop_back();
          return true;
        };
        const comm::TDateTime t0(2025, 3, 1, 12, 0, 0);
        for (int i = 0; i < 3; ++i) sim.Swipe(1, std::to_string(7001 + i), 0, t0.AddMs(i * 1000));
        ASSERT_TRUE(l.Until([&] { return sim.Events.empty(); }, 60s));
        l.fake.Advance(5s);
        EXPECT_TRUE(*spoiled);
        std::vector<std::string> cards;
        for (const auto& u : l.log.Users) cards.push_back(u.User.substr(u.User.size() - 8));
        EXPECT_EQ(cards, (std::vector<std::string>{"00007001", "00007002", "00007003"}));
        // Never repeated: one confirmation per event.
        EXPECT_EQ(l.CountWritten(v, ']'), 3u);
        EXPECT_TRUE(l.log.Errors.empty());
        EXPECT_TRUE(c->Active());
      }
}

// The acknowledgement of a delete is lost: the retry finds the card gone and
// the device answers "D" (not in memory). The delete has reached its goal: no
// controller error, and the count follows. A first try answered "D" stays
// error 68.
TEST(IdteckLine, RetriedDeleteAnsweredNotFoundIsDone) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Line l;
    IdteckSim& sim = l.Sim(v, 2);
    sim.MemorySize = 500;
    sim.Cards["00000111"] = {"00000111", "1234", "00"};
    sim.Cards["00000222"] = {"00000222", "1234", "00"};
    C* c = l.Add(v, 2, 10);
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
    ASSERT_EQ(c->CardCount, 2u);
    const size_t codeAt = static_cast<size_t>(idtecksim::AddressDigits(v)) + 1;
    auto lost = std::make_shared<int>(0);
    sim.Mangle = [lost, codeAt](std::string& r) { return !(r.size() > codeAt && r[codeAt] == 'B' && (*lost)++ == 0); };
    c->cmdDelUser("111", "", "", "", 1, 0, 0, 11);
    ASSERT_TRUE(l.Until([&] { return l.CountWritten(v, 'B') == 2 && c->CommandList.Count() == 0 && !c->Cmd; }));
    l.fake.Advance(2s);
    EXPECT_EQ(sim.Cards.count("00000111"), 0u);
    EXPECT_EQ(c->CardCount, 1u);
    EXPECT_TRUE(l.log.Errors.empty());
    EXPECT_TRUE(c->Active());

    // A first try answered "not in memory".
    c->cmdDelUser("333", "", "", "", 1, 0, 0, 12);
    ASSERT_TRUE(l.Until([&] { return l.CountWritten(v, 'B') == 3 && c->CommandList.Count() == 0 && !c->Cmd; }));
    l.fake.Advance(2s);
    ASSERT_EQ(l.log.Errors.size(), 1u);
    EXPECT_EQ(l.log.Errors[0].Code, static_cast<uint32_t>('D'));
    EXPECT_EQ(l.CountWritten(v, 'B'), 3u);
    EXPECT_EQ(c->CardCount, 1u);
  }
}

TEST(IdteckLine, ScanFindsExactlyTheSimulatedAddresses) {
  Line l;
  for (unsigned a : {3u, 17u, 32u}) l.Sim(Variant::Zarn100, a);
  const uint8_t max = l.port.DetectControllers(6);
  ASSERT_EQ(max, 32);
  for (uint32_t id = 0; id <= max; ++id) l.Add(Variant::Zarn100, id, id);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return l.port.AutoDetectState() == comm::adsFinish; }, 600s));
  std::vector<intptr_t> found;
  for (size_t i = 0; i < l.port.DetectedControllers.Count(); ++i) {
    found.push_back(l.port.DetectedControllers.Objects(i));
    EXPECT_EQ(l.port.DetectedControllers.Strings(i).rfind("Type:Zarn100 ID:", 0), 0u);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<intptr_t>{3, 17, 32}));
  EXPECT_FALSE(l.port.Active());
  ASSERT_FALSE(l.log.AutoDetects.empty());
  EXPECT_EQ(l.log.AutoDetects.back().State, comm::adsFinish);
  EXPECT_EQ(l.log.AutoDetects.back().Position, 33);
  // A probe only asks for the version: no clock is written during a scan.
  EXPECT_EQ(l.CountWritten(Variant::Zarn100, 'M'), 0u);
}

TEST(IdteckLine, AddressChangeThroughTheApply) {
  Line l;
  IdteckSim& sim = l.Sim(Variant::Zarn100, 5);
  C* c = l.Add(Variant::Zarn100, 5, 10);
  l.port.SetActive(true);
  ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
  comm::TStringList t;
  t.SetText(c->GenConfiguration());
  t.SetValue("HWID", "13");  // sent as the raw byte 0x0D
  t.SetValue("R1Mode", "2");
  c->SetConfiguration(t.Text());
  ASSERT_TRUE(l.Until([&] { return c->ID == 13; }));
  EXPECT_EQ(sim.Address, 13u);
  EXPECT_EQ(sim.ReaderModeDigit, 3);
  bool reported = false;
  for (auto& n : l.log.Notifies) reported = reported || (n.Sender == c && n.Job == comm::sjIDChange && n.Parameter == 5);
  EXPECT_TRUE(reported);
  // Polling goes on at the new address.
  sim.Swipe(1, "77", 0, comm::TDateTime(2025, 3, 3, 8, 0, 0));
  ASSERT_TRUE(l.Until([&] { return !l.log.Users.empty(); }, 5s));
  EXPECT_TRUE(l.log.Errors.empty());
}

TEST(IdteckLine, SimulatorFaultSwitchesThroughThePort) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Line l;
    IdteckSim& sim = l.Sim(v, 6);
    sim.IOEchoPlus30 = true;  // the IO-table reads echo row + 30
    C* c = l.Add(v, 6, 10);
    l.port.SetActive(true);
    ASSERT_TRUE(l.Until([&] { return c->ConfigReady(); }));
    EXPECT_TRUE(l.log.Errors.empty());
    if (v == Variant::Zarn100) {
      EXPECT_EQ(c->Cfg.Values("IOTable1.1"), "0");
    }
    l.fake.SetNowLocal(comm::TDateTime(2025, 3, 3, 9, 30, 0));
    // A short record, then a non-digit stamp: each retried, the event once.
    sim.Swipe(1, "1", 0, std::string("201706084101530"));
    sim.ShortRecords(3);
    ASSERT_TRUE(l.Until([&] { return l.log.Users.size() == 1 && sim.Events.empty(); }, 10s));
    sim.Swipe(1, "2", 0, std::string("201706084101530"));
    sim.NonDigitAt(12);
    ASSERT_TRUE(l.Until([&] { return l.log.Users.size() == 2 && sim.Events.empty(); }, 10s));
    // Second 60 and an impossible date.
    sim.Swipe(1, "3", 0, std::string("201706084101560"));
    sim.InputChange(3, 0, std::string("201702304101530"));
    // An unknown kind: confirmed, nothing raised.
    sim.PushEvent("7" "123");
    ASSERT_TRUE(l.Until([&] { return sim.Events.empty(); }, 10s));
    l.fake.Advance(2s);
    ASSERT_EQ(l.log.Users.size(), 3u);
    EXPECT_EQ(l.log.Users[2].Time, comm::TDateTime(2017, 6, 8, 10, 15, 59));
    ASSERT_EQ(l.log.Inputs.size(), 1u);
    EXPECT_EQ(l.log.Inputs[0].Kind, comm::eDetectedSensor);
    EXPECT_EQ(l.log.Inputs[0].Time.Year(), 2025);
    // Raw digit bytes in the state record.
    sim.RawDigits = true;
    sim.Inputs[4] = 1;
    ASSERT_TRUE(l.Until([&] { return c->GetHWInputs(4, 0) == comm::ieHigh; }, 5s));
    // An error character for one command; a dataless reply.
    sim.FailCommand('_', 'E');
    TIdteckPeer::cmdGetAPB(*c);
    ASSERT_TRUE(l.Until([&] { return !l.log.Errors.empty(); }, 5s));
    EXPECT_EQ(l.log.Errors[0].Code, static_cast<uint32_t>('E'));
    sim.Dataless();
    TIdteckPeer::cmdGetAPB(*c);
    l.fake.Advance(3s);
    EXPECT_EQ(l.log.Errors.size(), 1u);
    EXPECT_TRUE(c->Active());
  }
}

// ---------------------------------------------------------------------------
// The iTDC against the Zarn100, one difference per row.

TEST(IdteckITDC, Differences) {
  comm::TZarn100 z(1, 1);
  comm::TiTDC t(1, 1);
  EXPECT_EQ(z.ControllerType(), 6);
  EXPECT_EQ(t.ControllerType(), 7);
  EXPECT_EQ(z.HWInputsCount(), 6);
  EXPECT_EQ(z.HWOutputsCount(), 6);
  EXPECT_EQ(z.ReadersCount(), 2);
  EXPECT_EQ(t.HWInputsCount(), 15);
  EXPECT_EQ(t.HWOutputsCount(), 15);
  EXPECT_EQ(t.ReadersCount(), 4);
  // One door each, so door rights and cards reach the iTDC.
  EXPECT_EQ(z.ControllerMode(), comm::cm1Door);
  EXPECT_EQ(t.ControllerMode(), comm::cm1Door);
  EXPECT_EQ(z.GetDoorCount(), 1);
  EXPECT_EQ(t.GetDoorCount(), 1);
  t.SetControllerMode(comm::cm2Door);
  EXPECT_EQ(t.GetDoorCount(), 2);
  // Door and reader lookups do not throw.
  for (comm::TIdteckController* c : {static_cast<comm::TIdteckController*>(&z), static_cast<comm::TIdteckController*>(&t)}) {
    EXPECT_EQ(c->GetDoorReader(1), 1);
    EXPECT_EQ(c->GetReaderDoor(2), 1u);
    EXPECT_EQ(c->GetReaderType(1), comm::rtIn);
    EXPECT_EQ(c->GetReaderType(2), comm::rtOut);
    EXPECT_EQ(c->GetReaderType(4), comm::rtIn);
  }
  EXPECT_EQ(TIdteckPeer::FIOTable(z).size(), 15u);
  EXPECT_EQ(TIdteckPeer::FIOTable(t).size(), 45u);
}

TEST(IdteckITDC, ReplyDifferences) {
  {
    // The clock write ends OK only on a one-byte acknowledgement.
    Driver z(Variant::Zarn100), t(Variant::iTDC);
    for (Driver* d : {&z, &t}) {
      d->StartClean();
      d->C().cmdSetCtrTime(comm::TDateTime(2025, 1, 1), -1);
      ASSERT_NE(d->Take(), nullptr);
      d->Answer(d->ReplyFrame('M', "ZZ"));
    }
    EXPECT_EQ(z.log.ErrorsWith(301), 0u);
    EXPECT_EQ(t.log.ErrorsWith(301), 1u);
  }
  {
    // Relay writes mark the iTDC's own list.
    Driver t(Variant::iTDC);
    t.StartClean();
    t->cmdOpenRelay(3, 5, -1);
    ASSERT_NE(t.Take(), nullptr);
    t.Answer(t.ReplyFrame('R', "Z"));
    EXPECT_TRUE(TIdteckPeer::FRelays(*t)[3]);
    t->cmdCloseRelay(3, 0, -1);
    ASSERT_NE(t.Take(), nullptr);
    t.Answer(t.ReplyFrame('R', "Z"));
    EXPECT_FALSE(TIdteckPeer::FRelays(*t)[3]);
    // A relay number outside the list is ignored.
    t->cmdOpenRelay(9, 5, -1);
    ASSERT_NE(t.Take(), nullptr);
    t.Answer(t.ReplyFrame('R', "Z"));
    EXPECT_TRUE(t.log.Errors.empty());
  }
  {
    // SetAPB: the Zarn100 sends a change once, the iTDC always (mod 128).
    Driver z(Variant::Zarn100), t(Variant::iTDC);
    TIdteckPeer::SetAPB(*z, 2);
    TIdteckPeer::SetAPB(*z, 2);
    TIdteckPeer::SetAPB(*t, 130);
    TIdteckPeer::SetAPB(*t, 130);
    EXPECT_EQ(z.Queued().size(), 1u);
    ASSERT_EQ(t.Queued().size(), 2u);
    EXPECT_EQ(t.Queued()[0]->Cmd, RequestFrame(Variant::iTDC, 1, '_', "2"));
  }
}

}  // namespace
