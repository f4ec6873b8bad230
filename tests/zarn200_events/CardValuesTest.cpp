// Card numbers and PINs on their way to the device: each reaches the card
// memory exactly as given, or the driver refuses it (controller error 702
// naming the operation) and the device hears nothing. No number is filtered,
// cut or padded into another card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Harness.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

zsim::SimCard StoredCard(const std::string& number, const std::string& pin) {
  zsim::SimCard c;
  c.Number = number;
  c.Pin = pin;
  c.DoorByte = 1;
  return c;
}

const zsim::SimCard* FindStored(const TDetachedZarn200& b, const std::string& number) {
  for (const zsim::SimCard& c : b.store.Cards)
    if (c.Number == number) return &c;
  return nullptr;
}

// The operations a card number goes through, on a model that writes at once
// (firmware 720) and on one that looks the card up first (firmware 650).
struct Operation {
  const char* Name;
  const char* Profile;
  std::function<void(TZarn200&, const std::string&)> Call;
  const char* Refusal;  // the operation named in the refusal
};

const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"add", "Zarn110-720", [](TZarn200& z, const std::string& n) { z.cmdAddUser(n, "1234", "", n, 1, 2, 2, 5); },
       "cmdAddUser"},
      {"add after a look-up", "Zarn110-650",
       [](TZarn200& z, const std::string& n) { z.cmdAddUser(n, "1234", "", n, 1, 2, 2, 5); }, "cmdAddUser"},
      {"delete", "Zarn110-720", [](TZarn200& z, const std::string& n) { z.cmdDelUser(n, "1234", "", n, 1, 2, 2, 5); },
       "cmdDelUser"},
      {"delete after a look-up", "Zarn110-650",
       [](TZarn200& z, const std::string& n) { z.cmdDelUser(n, "1234", "", n, 1, 2, 2, 5); }, "cmdDelUser"},
      {"look-up", "Zarn110-720", [](TZarn200& z, const std::string& n) { TZarn200Peer::cmdReadCard(z, n, 5); },
       "cmdReadCard"},
  };
  return ops;
}

TEST(Zarn200CardValues, CardNumbersThatAreNotDigitsAreRefused) {
  struct Row {
    const char* Name;
    std::string Card;
    std::string Shown;  // as the refusal names it
  };
  const Row rows[] = {
      {"minus sign", "-5", "-5"},
      {"hexadecimal letters", "ABCDEF", "ABCDEF"},
      {"text after a digit", "1;DROP--x", "1;DROP--x"},
      {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x92", "\xEF\xBC\x91\xEF\xBC\x92"},
      {"control bytes", "12\x01\x02", "12\\x01\\x02"},
      {"eleven digits", "12345678901", "12345678901"},
      {"empty", "", ""},
  };
  for (const Operation& op : Operations())
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(op.Name) + ": " + r.Name);
      TDetachedZarn200 b(ProfileOf(op.Profile));
      // Cards the filtered numbers would have hit.
      b.store.Cards = {StoredCard("0000000005", "1111"), StoredCard("0000000000", "2222"),
                       StoredCard("0000000001", "3333"), StoredCard("0000000012", "4444")};
      const auto before = b.store.Cards.size();
      op.Call(b.z, r.Card);
      EXPECT_TRUE(b.Queue().empty());
      EXPECT_EQ(b.Exchange(), 0);
      EXPECT_EQ(b.store.Cards.size(), before);
      for (const zsim::SimCard& c : b.store.Cards) EXPECT_NE(c.Pin, "1234") << c.Number;
      ASSERT_EQ(b.log.Errors.size(), 1u);
      EXPECT_EQ(b.log.Errors[0].Kind, ceCustomError);
      EXPECT_EQ(b.log.Errors[0].Code, kRequestRefusedError);
      EXPECT_EQ(b.z.LastRefusal,
                std::string(op.Refusal) + ": card number '" + r.Shown + "' (1 to 10 digits expected)");
    }
}

TEST(Zarn200CardValues, DigitNumbersReachTheDeviceAsGiven) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.Name);
    TDetachedZarn200 b(ProfileOf(op.Profile));
    const bool deletes = std::string(op.Name).rfind("delete", 0) == 0;
    if (deletes || std::string(op.Name) == "look-up") b.store.Cards = {StoredCard("0000012345", "1234")};
    op.Call(b.z, "0000012345");
    b.Exchange();
    EXPECT_TRUE(b.log.Errors.empty());
    const zsim::SimCard* c = FindStored(b, "0000012345");
    if (deletes) {
      EXPECT_EQ(c, nullptr);
    } else {
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->Pin, "1234");
    }
    EXPECT_EQ(b.store.Cards.size(), deletes ? 0u : 1u);
  }
}

TEST(Zarn200CardValues, PinsAreSentExactlyOrRefused) {
  struct Row {
    std::string Pin;
    const char* Stored;  // nullptr: refused
  };
  const Row rows[] = {{"12345", nullptr}, {"123456", nullptr}, {"", "0000"}, {"1234", "1234"}, {"12", "0012"}};
  for (const char* profile : {"Zarn110-720", "Zarn110-650", "Zarn110-733"})
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(profile) + " PIN '" + r.Pin + "'");
      TDetachedZarn200 b(ProfileOf(profile));
      b.z.cmdAddUser("77", r.Pin, "", "77", 1, 2, 2, 5);
      b.Exchange();
      const zsim::SimCard* c = FindStored(b, "0000000077");
      if (!r.Stored) {
        EXPECT_EQ(c, nullptr);
        ASSERT_EQ(b.log.Errors.size(), 1u);
        EXPECT_EQ(b.log.Errors[0].Code, kRequestRefusedError);
        EXPECT_EQ(b.z.LastRefusal, "cmdAddUser: PIN not accepted");
      } else {
        EXPECT_TRUE(b.log.Errors.empty());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Pin, r.Stored);
      }
    }
}

TEST(Zarn200CardValues, LongPinOfAStoredCardIsNotCutOnDelete) {
  TDetachedZarn200 b(ProfileOf("Zarn110-720"));
  b.store.Cards = {StoredCard("0000000077", "1234")};
  b.z.cmdDelUser("77", "123456", "", "77", 1, 2, 2, 5);
  EXPECT_TRUE(b.Queue().empty());
  ASSERT_EQ(b.log.Errors.size(), 1u);
  EXPECT_EQ(b.z.LastRefusal, "cmdDelUser: PIN not accepted");
}

// The MF reader keeps the PIN as a 32-bit number: more than four digits fit.
TEST(Zarn200CardValues, MfReaderTakesLongPins) {
  TDetachedZarn200 b(ProfileOf("MFReader-720"));
  b.z.cmdAddUser("77", "123456", "", "77", 1, 0, 2, 5);
  b.Exchange();
  EXPECT_TRUE(b.log.Errors.empty());
  const zsim::SimCard* c = FindStored(b, "0000000077");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Hex(c->MFPin), Hex(Bytes({0, 0, 0, 1, 14, 2, 4, 0})));  // 0x0001E240
}

}  // namespace

// ---------------------------------------------------------------------------
// A PIN never reaches a dump: every frame that carries one (card writes and
// deletes, event records, card-list records, look-up replies) shows its PIN
// bytes as "$**", in the trace texts of the commands, the controller errors
// and the trace itself at every level.

namespace {

struct PinDumpCase {
  const char* Name;
  const char* Profile;
  std::function<void(TDetachedZarn200&)> Run;
  std::string Masked;  // the masked run the dumps show
  bool Exact = false;  // and no byte beside it is masked
};

const std::string kFourMasked = "$** $** $** $** ";

// Runs a case and checks the dumps of the commands, of the controller
// errors and of the trace at every level.
void CheckPinDumps(const PinDumpCase& c) {
  TDetachedZarn200 b(ProfileOf(c.Profile));
  const auto file = std::filesystem::temp_directory_path() /
                    ("zarn200_pin_dumps_" + std::to_string(::getpid()) + ".txt");
  trace::SetLevel(trace::Level::Method);
  std::string trace;
  {
    testsupport::TStderrCapture capture(file);
    c.Run(b);
    b.Exchange();
    trace = capture.Finish();
  }
  trace::SetLevel(trace::Level::Off);
  std::filesystem::remove(file);
  std::string dumps;
  for (const auto& r : b.log.RxTx) dumps += r.Trace + "\n";
  for (const auto& e : b.log.Errors) dumps += e.Trace + "\n";
  if (!c.Masked.empty()) {
    EXPECT_NE(dumps.find(c.Masked), std::string::npos) << dumps;
  }
  if (c.Exact) {
    EXPECT_EQ(dumps.find(c.Masked + "$**"), std::string::npos) << dumps;
  }
  for (const char* pin : {"$5 $8 $2 $4 ", "$58 $24 ", "$F $F $F $F $F $F $F $F "}) {
    EXPECT_EQ(dumps.find(pin), std::string::npos) << dumps;
    EXPECT_EQ(trace.find(pin), std::string::npos) << trace;
  }
}

TEST(Zarn200PinDumps, EveryFrameWithAPinIsMasked) {
  const std::string four = kFourMasked;
  const zsim::DevTime at{2026, 12, 14, 9, 30, 0, 1};
  const std::vector<PinDumpCase> cases = {
      {"write", "Zarn110-720", [](TDetachedZarn200& b) { b.z.cmdAddUser("77", "5824", "", "77", 1, 2, 2, 5); }, four},
      {"write, firmware 733", "Zarn110-733",
       [](TDetachedZarn200& b) { b.z.cmdAddUser("77", "5824", "", "77", 1, 2, 2, 5); }, four},
      {"write the device refuses", "Zarn110-720",
       [](TDetachedZarn200& b) {
         b.store.Capacity = 0;
         b.z.cmdAddUser("77", "5824", "", "77", 1, 2, 2, 5);
       },
       four},
      {"delete", "Zarn110-720",
       [](TDetachedZarn200& b) {
         b.store.Cards = {StoredCard("0000000077", "5824")};
         b.z.cmdDelUser("77", "5824", "", "77", 1, 2, 2, 5);
       },
       four},
      {"write after a look-up", "Zarn110-650",
       [](TDetachedZarn200& b) {
         b.store.Cards = {StoredCard("0000000077", "5824")};
         b.z.cmdAddUser("77", "5824", "", "77", 1, 2, 2, 5);
       },
       four},
      {"MF reader write", "MFReader-720",
       [](TDetachedZarn200& b) { b.z.cmdAddUser("77", "4294967295", "", "77", 1, 0, 2, 5); }, four + four},
      {"card list", "Zarn110-720",
       [](TDetachedZarn200& b) {
         b.store.Cards = {StoredCard("0000000077", "5824")};
         TZarn200Peer::cmdReadRegisteredCardsCount(b.z);
         b.Exchange();
         b.z.cmdReadRegisteredCards(-1);
       },
       four},
      {"event with the reader's PIN", "Zarn110-720",
       [&](TDetachedZarn200& b) {
         b.store.Push(b.store.CardRead(1, "0000000077", "5824", zsim::ReadKind::Denied, at));
         b.z.cmdPool();
       },
       "$** $** "},
      {"event, firmware 733", "Zarn110-733",
       [&](TDetachedZarn200& b) {
         b.store.Push(b.store.CardRead(2, "0000000077", "5824", zsim::ReadKind::Granted, at));
         b.z.cmdPool();
       },
       "$** $** "},
  };
  for (const PinDumpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CheckPinDumps(c);
  }
}

// Every model row: a card write and a card delete with a PIN, answered by the
// device (an error status from models that keep no such card). The PIN field
// of the frame, and only it, is masked in every dump.
TEST(Zarn200PinDumps, CardFramesOfEveryModelAreMasked) {
  for (const zsim::Profile& p : zsim::Profiles()) {
    const bool relayPanel = p.Type == ztRelayPanel;
    const bool door = (p.Type >= ztZarn110 && p.Type <= ztZarn170) || (p.Type >= ztZarn130 && p.Type <= ztZarn115) ||
                      p.Type == ztZarn50;
    const bool mf = p.Type == ztMFReader;
    // The delete frame holds the PIN from firmware 700 on (below it the
    // look-up reply of a door controller does); a relay-panel frame never.
    const bool deleteShows = !relayPanel && (p.Firmware >= 700 || door);
    const bool writeShows = door || mf;
    const std::vector<PinDumpCase> cases = {
        {"delete", p.Name.c_str(),
         [](TDetachedZarn200& b) {
           b.store.Cards = {StoredCard("0000000077", "5824")};
           b.z.cmdDelUser("77", "5824", "", "77", 1, 2, 2, 5);
         },
         deleteShows ? kFourMasked : "", deleteShows},
        {"write", p.Name.c_str(),
         [](TDetachedZarn200& b) { b.z.cmdAddUser("77", "5824", "", "77", 1, 2, 2, 5); },
         writeShows ? (mf ? kFourMasked + kFourMasked : kFourMasked) : "", writeShows},
    };
    for (const PinDumpCase& c : cases) {
      SCOPED_TRACE(p.Name + ": " + c.Name);
      CheckPinDumps(c);
    }
  }
}

// Commands queued behind an address change follow the controller to its new
// address; the dump at the head of a card write's trace text is written
// again, with its PIN still masked.
TEST(Zarn200PinDumps, ReaddressedCardWriteStaysMasked) {
  TDetachedZarn200 b(ProfileOf("Zarn110-720"));
  b.z.cmdChangeID(5, -1);
  b.z.cmdAddUser("77", "5824", "", "77", 1, 2, 2, 5);
  ASSERT_TRUE(b.TakeIntoFlight());
  ASSERT_EQ(b.z.Cmd->CmdType, TZarn200::cmChangeID);
  b.Answer(b.ReplyFrame(0xD0, ""));
  ASSERT_EQ(b.z.ID, 5u);
  bool seen = false;
  for (size_t i = 0; i < b.z.CommandList.Count(); ++i) {
    const comm::TCmd& c = *b.z.CommandList.At(i);
    if (c.CmdType != TZarn200::cmAddCard) continue;
    seen = true;
    EXPECT_EQ(static_cast<uint8_t>(c.Cmd[1]), 5);
    EXPECT_NE(c.ErrorDescription.find("Tx-$CB $5 $D1 "), std::string::npos) << c.ErrorDescription;
    EXPECT_NE(c.ErrorDescription.find(kFourMasked), std::string::npos) << c.ErrorDescription;
    EXPECT_EQ(c.ErrorDescription.find("$5 $8 $2 $4 "), std::string::npos) << c.ErrorDescription;
  }
  EXPECT_TRUE(seen);
}

}  // namespace
