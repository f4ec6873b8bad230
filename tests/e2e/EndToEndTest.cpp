// Every controller family against its simulator over real transports: the
// serial port through the Qt adapter on a pty, and the TCP port through a
// loopback bridge; each family alone and all of them mixed on one line.
// Real time: every wait is on a condition with a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BasePort.h"
#include "EndToEnd.h"
#include "IdteckSim.h"
#include "RFL200C.h"
#include "Rfl200cSim.h"
#include "STCP.h"
#include "Serial.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "Zarn200Sim.h"
#include "Zarn200SimEvents.h"
#include "iTDC.h"

namespace {

using namespace std::chrono_literals;

enum class Family { Rfl200c, Zarn100, iTDC, Zarn200 };
enum class Transport { Pty, Tcp };

const char* Name(Family f) {
  switch (f) {
    case Family::Rfl200c: return "RFL200C";
    case Family::Zarn100: return "Zarn100";
    case Family::iTDC: return "iTDC";
    case Family::Zarn200: return "Zarn200";
  }
  return "?";
}
const char* Name(Transport t) { return t == Transport::Pty ? "Pty" : "Tcp"; }

// Test names and ctest names show the family and transport, never their bytes.
void PrintTo(Family f, std::ostream* os) { *os << Name(f); }
void PrintTo(Transport t, std::ostream* os) { *os << Name(t); }

// ---------------------------------------------------------------------------
// Frame families as the wire shows them.

bool IsRflRequest(const std::string& f) {
  if (f.size() != 10 || static_cast<uint8_t>(f[0]) != 0x01 || static_cast<uint8_t>(f[7]) != 0x0D ||
      static_cast<uint8_t>(f[9]) != 0xFF)
    return false;
  uint8_t x = 0;
  for (size_t i = 0; i < 8; ++i) x ^= static_cast<uint8_t>(f[i]);
  return x == static_cast<uint8_t>(f[8]);
}
bool IsRflReply(const std::string& f) {
  return f.size() == 9 && static_cast<uint8_t>(f[0]) == 0x01 && static_cast<uint8_t>(f[7]) == 0x0D;
}
// SOH, ASCII address digits, code, data, four check characters 0x30-0x3F, CR.
bool IsIdteckFrame(const std::string& f, size_t digits) {
  if (f.size() < 1 + digits + 1 + 4 + 1 || f.front() != '\x01' || f.back() != '\x0D') return false;
  for (size_t i = 1; i <= digits; ++i)
    if (f[i] < '0' || f[i] > '9') return false;
  for (size_t i = f.size() - 5; i < f.size() - 1; ++i)
    if (static_cast<uint8_t>(f[i]) < 0x30 || static_cast<uint8_t>(f[i]) > 0x3F) return false;
  return true;
}
int IdteckAddress(const std::string& f, size_t digits) { return std::stoi(f.substr(1, digits)); }
// CB, address, code, data, three check digits (values 0-9) of the CRC-8/MAXIM
// over address..last byte before them, CE. A reply carries its status byte
// as the last byte before the check digits.
bool IsZarn200Frame(const std::string& f) {
  if (f.size() < 7 || static_cast<uint8_t>(f.front()) != 0xCB || static_cast<uint8_t>(f.back()) != 0xCE) return false;
  uint8_t crc = 0;
  for (size_t i = 1; i + 4 < f.size(); ++i) {
    crc ^= static_cast<uint8_t>(f[i]);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
  }
  const size_t d = f.size() - 4;
  return f[d] == crc / 100 && f[d + 1] == crc / 10 % 10 && f[d + 2] == crc % 10;
}

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(c));
    out += buf;
  }
  return out;
}

// ---------------------------------------------------------------------------
// One simulated device with its driver.

struct Unit {
  Family family;
  uint8_t address;
  std::unique_ptr<Rfl200cSim> rfl;
  std::unique_ptr<IdteckSim> idteck;
  // A Zarn110 at firmware 733 with its configuration memory, event store and card memory.
  std::unique_ptr<zsim::Zarn200Sim> zarn;
  std::unique_ptr<zsim::DeviceStore> store;  // after zarn: it goes first
  comm::TBaseController* ctl = nullptr;

  Unit(Family f, uint8_t a) : family(f), address(a) {
    if (f == Family::Rfl200c) {
      rfl = std::make_unique<Rfl200cSim>(a);
    } else if (f == Family::Zarn200) {
      zarn = std::make_unique<zsim::Zarn200Sim>(a, *zsim::FindProfile("Zarn110-733"));
      store = std::make_unique<zsim::DeviceStore>(*zarn);
    } else {
      idteck = std::make_unique<IdteckSim>(f == Family::Zarn100 ? idtecksim::Variant::Zarn100
                                                                 : idtecksim::Variant::iTDC,
                                           a);
    }
  }
  fake::SimDevice& Sim() {
    if (rfl) return *rfl;
    if (zarn) return *zarn;
    return *idteck;
  }
  std::unique_ptr<comm::TBaseController> Driver(uint32_t dbid) const {
    switch (family) {
      case Family::Rfl200c: return std::make_unique<comm::TRFL200C>(address, dbid);
      case Family::Zarn100: return std::make_unique<comm::TZarn100>(address, dbid);
      case Family::iTDC: return std::make_unique<comm::TiTDC>(address, dbid);
      case Family::Zarn200: return std::make_unique<comm::TZarn200>(address, dbid);
    }
    return nullptr;
  }
  // An eight-digit card number of this unit: site part = its address.
  std::string Card() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03u%05u", static_cast<unsigned>(address), 4242u);
    return buf;
  }
  void AddCard() { ctl->cmdAddUser(Card(), "1234", "", "", 1, 1, 0, static_cast<int32_t>(ctl->DBID)); }
  bool HasCard(const std::string& card) const {
    if (store) return store->FindCard(std::string(10 - card.size(), '0') + card) != nullptr;
    if (rfl) {
      const int site = std::stoi(card.substr(0, 3));
      const int number = std::stoi(card.substr(3));
      return rfl->HasCard(static_cast<uint8_t>(site), static_cast<uint8_t>(number / 256),
                          static_cast<uint8_t>(number % 256));
    }
    return idteck->Cards.count(card) != 0;
  }
  // Events the device still keeps because the host has not confirmed them
  // (only the Zarn200 waits for a confirmation).
  size_t EventsKept() const { return store ? store->StoredEvents() : 0; }
  size_t CardsStored() const {
    if (store) return store->Cards.size();
    return rfl ? rfl->Cards().size() : idteck->Cards.size();
  }
  // A granted swipe in the simulator; returns the card text the port should report.
  std::string Swipe() {
    if (rfl) {
      rfl->PushGranted(address, 0x01, 0x02);  // number 258
      char buf[16];
      std::snprintf(buf, sizeof buf, "00%03u%05u", static_cast<unsigned>(address), 258u);
      return buf;
    }
    if (store) {
      // A granted read at reader 1, stamped with the device clock.
      const comm::TDateTime t = comm::Platform().NowLocal();
      const zsim::DevTime at{t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(), t.Second(), 1};
      const std::string card = "00876543" + std::to_string(10 + address % 90);
      store->Push(store->CardRead(1, card, "1234", zsim::ReadKind::Granted, at));
      return card;
    }
    const std::string card = "8765432" + std::to_string(address % 10);
    idteck->Swipe(1, card, 0, comm::Platform().NowLocal());
    return family == Family::Zarn100 ? "00" + card : card;
  }
};

struct UserSeen {
  comm::TBaseController* Sender;
  std::string Card;
  comm::TEvents Kind;
};

// A line: the simulators, the bridge of the transport, and the port.
class Line {
 public:
  explicit Line(Transport t) : transport_(t) {
    if (t == Transport::Pty) {
      pty_ = std::make_unique<e2e::PtyDevices>(devices_);
      EXPECT_TRUE(pty_->Ok());
      port_ = std::make_unique<comm::TSerial>(pty_->PortPath(), -1);
    } else {
      tcp_ = std::make_unique<e2e::TcpBridge>(devices_);
      EXPECT_TRUE(tcp_->Ok());
      port_ = std::make_unique<comm::TSTCP>(tcp_->Address(), -1);
    }
    port_->OnUserEvent = [this](comm::TBaseController* s, uint32_t, uint32_t, const std::string& card,
                                const std::string&, const comm::TDateTime&, comm::TEvents e) {
      users.push_back({s, card, e});
      return true;
    };
    port_->OnControllerError = [this](comm::TBaseController* s, comm::TControllerErrors k, uint32_t c) {
      errors.push_back({s, k, c});
    };
    port_->OnPortError = [this](comm::TBasePort*, comm::TPortErrors k, uint32_t c) { portErrors.push_back({k, c}); };
  }
  ~Line() {
    if (port_->Active()) port_->SetActive(false);
    port_.reset();
    for (auto& u : units_) devices_.Detach(u->Sim());
  }

  Unit& Add(Family f, uint8_t address) {
    units_.push_back(std::make_unique<Unit>(f, address));
    Unit& u = *units_.back();
    devices_.Attach(u.Sim());
    u.ctl = port_->AddController(u.Driver(100u + address));
    return u;
  }

  comm::TBasePort& Port() { return *port_; }
  e2e::DeviceLine& Devices() { return devices_; }
  e2e::TcpBridge& Bridge() { return *tcp_; }
  Transport GetTransport() const { return transport_; }

  bool AllReady(std::chrono::milliseconds limit = 15000ms) {
    return e2e::RunUntil(
        [&] {
          for (auto& u : units_)
            if (!u->ctl->ConfigReady()) return false;
          return true;
        },
        limit);
  }
  const UserSeen* UserFrom(const comm::TBaseController* c) const {
    for (const auto& u : users)
      if (u.Sender == c) return &u;
    return nullptr;
  }
  // Switches the port off: the line is closed at once, nothing more is
  // written, and the cycle has ended or ends at its next timer event (a
  // command still in flight over TCP waits out its reply time-out).
  bool SwitchOff() {
    port_->SetActive(false);
    const bool closed = e2e::RunUntil(
        [&] {
          return port_->IsConnected() == comm::prsDisconnect && (!tcp_ || !tcp_->Connected()) &&
                 (!port_->CycleRunning() || port_->ProccessState == comm::psStopping);
        },
        3000ms);
    e2e::Spin(50ms);  // a frame written just before is still answered by the devices
    const size_t writes = BridgeWrites();
    e2e::Spin(300ms);
    EXPECT_TRUE(closed) << "connected " << port_->IsConnected() << " cycle " << port_->CycleRunning();
    EXPECT_EQ(BridgeWrites(), writes) << "written after the switch-off";
    for (const auto& r : exceptions_.Reports()) ADD_FAILURE() << "exception in " << r.Where << ": " << r.What;
    return closed && !port_->Active() && BridgeWrites() == writes;
  }
  size_t BridgeWrites() const { return pty_ ? pty_->Writes() : tcp_->Writes(); }

  struct ErrorSeen {
    comm::TBaseController* Sender;
    comm::TControllerErrors Kind;
    uint32_t Code;
  };
  std::vector<UserSeen> users;
  std::vector<ErrorSeen> errors;
  std::vector<std::pair<comm::TPortErrors, uint32_t>> portErrors;

 private:
  e2e::QtEnvironment env_;
  fake::ExceptionRecorder exceptions_;
  Transport transport_;
  e2e::DeviceLine devices_;
  std::unique_ptr<e2e::PtyDevices> pty_;
  std::unique_ptr<e2e::TcpBridge> tcp_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::unique_ptr<comm::TBasePort> port_;
};

std::string ErrorsText(const std::vector<Line::ErrorSeen>& errors) {
  std::string s;
  for (const auto& e : errors) s += std::to_string(e.Kind) + "/" + std::to_string(e.Code) + " ";
  return s;
}

// ---------------------------------------------------------------------------
// One family alone on each transport.

class FamilyOnTransport : public testing::TestWithParam<std::tuple<Family, Transport>> {};

TEST_P(FamilyOnTransport, StartsStoresACardReportsAnEventAndSwitchesOff) {
  const auto [family, transport] = GetParam();
  Line line(transport);
  Unit& u = line.Add(family, 5);
  line.Port().SetActive(true);
  ASSERT_TRUE(line.AllReady()) << Name(family) << " never became ready";

  u.AddCard();
  ASSERT_TRUE(e2e::RunUntil([&] { return u.HasCard(u.Card()); }, 10000ms)) << "card not stored";

  const std::string card = u.Swipe();
  ASSERT_TRUE(e2e::RunUntil([&] { return line.UserFrom(u.ctl) != nullptr; }, 10000ms)) << "no event";
  const UserSeen* seen = line.UserFrom(u.ctl);
  EXPECT_EQ(seen->Card, card);
  EXPECT_EQ(seen->Kind, comm::eAccessGranted);
  EXPECT_TRUE(e2e::RunUntil([&] { return u.EventsKept() == 0; }, 5000ms)) << "event never confirmed";

  EXPECT_TRUE(line.SwitchOff());
  EXPECT_TRUE(line.errors.empty()) << ErrorsText(line.errors);
  EXPECT_TRUE(line.portErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FamilyOnTransport,
                         testing::Combine(testing::Values(Family::Rfl200c, Family::Zarn100, Family::iTDC,
                                                          Family::Zarn200),
                                          testing::Values(Transport::Pty, Transport::Tcp)),
                         [](const testing::TestParamInfo<FamilyOnTransport::ParamType>& info) {
                           return std::string(Name(std::get<0>(info.param))) + "_" +
                                  Name(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// All families on one line.

class MixedLine : public testing::TestWithParam<Transport> {};

TEST_P(MixedLine, EachFamilyAnswersOnlyItsOwnFrames) {
  Line line(GetParam());
  Unit& z100 = line.Add(Family::Zarn100, 1);
  Unit& itdc = line.Add(Family::iTDC, 2);
  Unit& rfl = line.Add(Family::Rfl200c, 3);
  Unit& z200 = line.Add(Family::Zarn200, 4);
  std::vector<Unit*> units = {&z100, &itdc, &rfl, &z200};
  line.Port().SetActive(true);
  ASSERT_TRUE(line.AllReady());

  for (Unit* u : units) u->AddCard();
  ASSERT_TRUE(e2e::RunUntil(
      [&] {
        for (Unit* u : units)
          if (!u->HasCard(u->Card())) return false;
        return true;
      },
      15000ms));
  // Each card landed in its own simulator only.
  for (Unit* u : units)
    for (Unit* other : units)
      if (other != u) {
        EXPECT_FALSE(other->HasCard(u->Card())) << Name(u->family) << " in " << Name(other->family);
      }
  for (Unit* u : units) EXPECT_EQ(u->CardsStored(), 1u) << Name(u->family);

  std::vector<std::string> cards;
  for (Unit* u : units) cards.push_back(u->Swipe());
  ASSERT_TRUE(e2e::RunUntil(
      [&] {
        for (Unit* u : units)
          if (!line.UserFrom(u->ctl)) return false;
        return true;
      },
      15000ms));
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(line.UserFrom(units[i]->ctl)->Card, cards[i]);
  EXPECT_TRUE(e2e::RunUntil([&] { return z200.EventsKept() == 0; }, 5000ms)) << "event never confirmed";

  EXPECT_TRUE(line.SwitchOff());
  EXPECT_TRUE(line.errors.empty()) << ErrorsText(line.errors);

  // Every request on the line got at most one answer, in its own framing,
  // from the unit it was addressed to; the simulators saw every byte.
  size_t rflRequests = 0, idteckRequests[3] = {0, 0, 0}, zarnRequests = 0, zarnReplies = 0;
  for (const e2e::Exchange& x : line.Devices().Log()) {
    if (IsRflRequest(x.Request)) {
      ++rflRequests;
      EXPECT_EQ(static_cast<uint8_t>(x.Request[1]), 3);
      if (!x.Reply.empty()) {
        EXPECT_TRUE(IsRflReply(x.Reply)) << Hex(x.Reply);
        EXPECT_EQ(static_cast<uint8_t>(x.Reply[1]), 3);
      }
    } else if (IsIdteckFrame(x.Request, 2) && IdteckAddress(x.Request, 2) == 1) {
      ++idteckRequests[1];
      if (!x.Reply.empty()) {
        EXPECT_TRUE(IsIdteckFrame(x.Reply, 2));
        EXPECT_EQ(IdteckAddress(x.Reply, 2), 1);
      }
    } else if (IsIdteckFrame(x.Request, 3) && IdteckAddress(x.Request, 3) == 2) {
      ++idteckRequests[2];
      if (!x.Reply.empty()) {
        EXPECT_TRUE(IsIdteckFrame(x.Reply, 3));
        EXPECT_EQ(IdteckAddress(x.Reply, 3), 2);
      }
    } else if (IsZarn200Frame(x.Request) && static_cast<uint8_t>(x.Request[1]) == 4) {
      ++zarnRequests;
      if (!x.Reply.empty()) {
        ++zarnReplies;
        // One frame: no end byte before the last (no data byte of the family is CE).
        EXPECT_TRUE(IsZarn200Frame(x.Reply) && x.Reply.find('\xCE') == x.Reply.size() - 1) << Hex(x.Reply);
        EXPECT_EQ(static_cast<uint8_t>(x.Reply[1]), 4) << Hex(x.Reply);
        EXPECT_EQ(x.Reply[2], x.Request[2]) << "reply code to " << Hex(x.Request);
      }
    } else {
      ADD_FAILURE() << "foreign frame " << Hex(x.Request);
    }
  }
  EXPECT_GT(rflRequests, 0u);
  EXPECT_EQ(rfl.rfl->Answered().size(), rflRequests);
  EXPECT_EQ(z100.idteck->Heard.size(), idteckRequests[1]);
  EXPECT_EQ(itdc.idteck->Heard.size(), idteckRequests[2]);
  EXPECT_EQ(rfl.rfl->FramesHeard(), line.Devices().Log().size());
  EXPECT_EQ(z100.idteck->FramesHeard(), line.Devices().Log().size());
  EXPECT_GT(zarnRequests, 0u);
  EXPECT_EQ(z200.zarn->Requests().size(), zarnRequests);
  EXPECT_EQ(z200.zarn->Sent().size(), zarnReplies);
  EXPECT_EQ(z200.zarn->Log().size(), line.Devices().Log().size());
  EXPECT_TRUE(z200.zarn->Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, MixedLine, testing::Values(Transport::Pty, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& info) { return Name(info.param); });

// ---------------------------------------------------------------------------
// The bridge drops the connection: the port reconnects and loses nothing.

TEST(EndToEndTcp, ReconnectAfterTheBridgeClosesLosesNoCommand) {
  Line line(Transport::Tcp);
  Unit& u = line.Add(Family::Rfl200c, 7);
  line.Port().SetActive(true);
  ASSERT_TRUE(line.AllReady());
  ASSERT_EQ(line.Bridge().Accepted(), 1);

  auto* ctl = static_cast<comm::TRFL200C*>(u.ctl);
  line.Bridge().CloseAfterFrames(2);
  const char* cards[] = {"00700001", "00700002", "00700003"};
  for (const char* c : cards) ctl->cmdAddUser(c, "", "", "", 1, 0, 0, 107);
  ASSERT_TRUE(e2e::RunUntil(
      [&] {
        for (const char* c : cards)
          if (!u.HasCard(c)) return false;
        return ctl->CommandList.Count() == 0;
      },
      20000ms));
  EXPECT_EQ(line.Bridge().ClosedByBridge(), 1);
  EXPECT_EQ(line.Bridge().Accepted(), 2);
  EXPECT_TRUE(ctl->Active());

  // The cycle goes on over the new connection.
  const std::string card = u.Swipe();
  ASSERT_TRUE(e2e::RunUntil([&] { return line.UserFrom(ctl) != nullptr; }, 10000ms));
  EXPECT_EQ(line.UserFrom(ctl)->Card, card);
  EXPECT_TRUE(line.SwitchOff());
  EXPECT_TRUE(line.errors.empty()) << ErrorsText(line.errors);
}

}  // namespace
