// Card replies: the count, the card-list blocks per layout, the download and
// its finish, the look-up decision before writes and deletes on older
// firmware (against the device's card memory), and the card count kept by
// write and delete replies.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

// Turns each ASCII digit into its numeric byte by subtracting '0'. For example, No(1) "0000005001"
// becomes the bytes 0,0,0,0,0,0,5,0,0,1, the form a card number takes in request data below.
std::string Digits(const std::string& s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(c - '0'));
  return out;
}

// Only the first schedule byte TS[0] is set; the other schedule bytes keep their defaults unless a
// test assigns TS as a whole.
zsim::SimCard Card(const std::string& number, const std::string& pin, uint8_t ts, uint8_t doorByte) {
  zsim::SimCard c;
  c.Number = number;
  c.Pin = pin;
  c.TS[0] = ts;
  c.DoorByte = doorByte;
  return c;
}

// Ten-digit, zero-padded card number offset by 5000, so No(1) is "0000005001" and No(8) is
// "0000005008".
std::string No(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", 5000 + i);
  return buf;
}

// Returns a pointer into the driver's own registered-card map, or null when the number is absent.
// It is only valid until that map changes.
const TRegisteredCard* Find(TZarn200& z, const std::string& n) {
  const auto it = TZarn200Peer::FRegisteredCards(z).find(n);
  return it == TZarn200Peer::FRegisteredCards(z).end() ? nullptr : it->second.get();
}

}  // namespace

// ---------------------------------------------------------------------------
// Count.

TEST(Zarn200Cards, CountReply) {
  // Five cards preloaded into the map show that a count reply clears it. The all-zero five-byte
  // request data asks for the count, unlike the block requests further down.
  TDetachedZarn200 b(ProfileOf("Zarn110-720"));
  for (int i = 0; i < 5; ++i) {
    auto c = std::make_unique<TRegisteredCard>();
    c->CardNumber = No(i);
    TZarn200Peer::FRegisteredCards(b.z)[No(i)] = std::move(c);
  }
  b.Send(TZarn200::cmReadCards, std::string(5, '\0'));
  // Count digits are read as decimal, most significant first: 0,1,2,3 gives 123, and five nines
  // give 99999.
  b.Answer(b.ReplyFrame(0xF2, Bytes({0, 1, 2, 3})));
  EXPECT_EQ(b.z.CardCount, 123u);
  EXPECT_TRUE(TZarn200Peer::FRegisteredCards(b.z).empty());
  b.Send(TZarn200::cmReadCards, std::string(5, '\0'));
  b.Answer(b.ReplyFrame(0xF2, Bytes({9, 9, 9, 9, 9})));
  EXPECT_EQ(b.z.CardCount, 99999u);
  EXPECT_EQ(b.Closed(cmdrOK), 2u);
}

// Four ways a count reply is damaged: a digit of 10, a byte of 0x99, three bytes (too short) and
// six bytes (too long). Each leaves CardCount at 7 and keeps the command current for a retry.
TEST(Zarn200Cards, DamagedCountsAreRetriedAndStoreNothing) {
  const std::vector<std::string> damaged = {Bytes({0, 10, 1, 2}), Bytes({0x99, 0, 0, 0, 0}), Bytes({1, 2, 3}), Bytes({0, 0, 0, 0, 1, 2})};
  for (const std::string& data : damaged) {
    SCOPED_TRACE(Hex(data));
    TDetachedZarn200 b(ProfileOf("Zarn110-720"));
    b.z.CardCount = 7;
    b.Send(TZarn200::cmReadCards, std::string(5, '\0'));
    b.Answer(b.ReplyFrame(0xF2, data));
    EXPECT_EQ(b.z.CardCount, 7u);
    ASSERT_NE(b.z.Cmd, nullptr);
    EXPECT_EQ(b.z.Cmd->Tries, 1);
    // rfind with position 0 is a prefix test: the description must start with the text.
    EXPECT_EQ(b.z.Cmd->ErrorDescription.rfind("Damaged reply |", 0), 0u) << b.z.Cmd->ErrorDescription;
  }
}

// A block request answered with four bytes that would read as a count of 5 must still be handled
// as a block. The count stays 30, the map is not cleared and no download is queued.
TEST(Zarn200Cards, ShortBlockIsNotACount) {
  TDetachedZarn200 b(ProfileOf("Zarn110-720"));
  b.z.CardCount = 30;
  auto c = std::make_unique<TRegisteredCard>();
  c->CardNumber = No(1);
  TZarn200Peer::FRegisteredCards(b.z)[No(1)] = std::move(c);
  b.Send(TZarn200::cmReadCards, Bytes({0, 0, 1, 2, 11}), "12");
  b.Answer(b.ReplyFrame(0xF2, Bytes({0, 0, 0, 5})));
  EXPECT_EQ(b.z.CardCount, 30u);
  EXPECT_EQ(TZarn200Peer::FRegisteredCards(b.z).size(), 1u);
  EXPECT_EQ(b.Closed(cmdrOK), 1u);
  EXPECT_TRUE(b.Queue().empty());
}

// The temperature model reads 0,3,0,0 as 300 sensors, but its inputs stop at index 255. That makes
// HWInputsCount 256, and 28 block requests are queued, which is ceil(300 / 11).
TEST(Zarn200Cards, TemperatureSensorsBeyond255) {
  TDetachedZarn200 b(ProfileOf("TempRh-720"));
  b.Send(TZarn200::cmReadCards, std::string(5, '\0'));
  b.Answer(b.ReplyFrame(0xF2, Bytes({0, 3, 0, 0})));
  EXPECT_EQ(b.z.CardCount, 300u);
  EXPECT_EQ(b.z.HWInputsCount(), 256);
  EXPECT_EQ(b.z.GetHWInputsFunctions(255), iofTemperature);
  EXPECT_EQ(b.Queue().size(), 28u);  // the download of the 300 records
  // A sensor whose position is beyond 255 has no input.
  auto c = std::make_unique<TRegisteredCard>();
  c->CardNumber = "S";
  c->Index = 256;
  TZarn200Peer::FRegisteredCards(b.z)["S"] = std::move(c);
  // Sensors indexed past 255, and numbers not in the map, both map to input 0.
  EXPECT_EQ(TZarn200Peer::RegisteredCardIndex(b.z, "S"), 0);
  EXPECT_EQ(TZarn200Peer::RegisteredCardIndex(b.z, "unknown"), 0);
}

// ---------------------------------------------------------------------------
// Blocks.

TEST(Zarn200Cards, BlockOf33BytesHoldsTwoCardsFromItsIndexBase) {
  // Two 16-byte records plus one stray byte make 33 bytes. The request's start digits 1,2 give the
  // first card index 12 and the second 13; the stray byte yields no card.
  TDetachedZarn200 b(ProfileOf("Zarn110-720"));
  b.z.CardCount = 50;
  const std::string data = b.store.ListRecord(Card(No(1), "1234", 3, 1)) + b.store.ListRecord(Card(No(2), "5678", 4, 2)) +
                           Bytes({7});
  ASSERT_EQ(data.size(), 33u);
  b.Send(TZarn200::cmReadCards, Bytes({0, 0, 1, 2, 11}), "12");
  b.Answer(b.ReplyFrame(0xF2, data));
  ASSERT_EQ(TZarn200Peer::FRegisteredCards(b.z).size(), 2u);
  EXPECT_EQ(Find(b.z, No(1))->Index, 12);
  EXPECT_EQ(Find(b.z, No(2))->Index, 13);
  EXPECT_EQ(Find(b.z, No(2))->Password, "5678");
  EXPECT_EQ(Find(b.z, No(2))->TSCode1, 4);
  EXPECT_EQ(Find(b.z, No(2))->Doors, 2u);
}

// Each case pairs a profile with its record length K and the fields that layout yields. The second
// argument of ProfileOf overrides the profile's firmware.
TEST(Zarn200Cards, LayoutsPerModelAndFirmware) {
  struct Case {
    std::string Name;
    zsim::Profile Profile;
    zsim::SimCard Card;
    size_t K;
    std::function<void(const TRegisteredCard&)> Check;
  };
  zsim::SimCard any = Card(No(1), "4321", 0, 0x43);
  any.TS = {1, 2, 3, 0};
  zsim::SimCard z160 = Card(No(2), "1111", 5, 0x33);
  zsim::SimCard z180 = Card(No(3), "2222", 0, 0x0B);
  z180.TS = {1, 2, 3, 1};
  z180.AlarmMask = 0x0A;
  zsim::SimCard relay = Card(No(4), "", 0, 0);
  relay.Relays = 0x89ABCDEF;
  zsim::SimCard sensor;
  sensor.Sensor = {1, 2, 3, 4, 5, 6, 0xFF};
  zsim::SimCard other = Card(No(6), "0042", 9, 0x03);
  // Door byte 0x0C has low nibble 12, above 9, so the decoded door set is 0.
  zsim::SimCard wide = Card(No(7), "0042", 9, 0x0C);  // a door nibble above 9
  const std::vector<Case> cases = {
      {"any model from 732", ProfileOf("Zarn110-733"), any, 19,
       [](const TRegisteredCard& c) {
         EXPECT_EQ(c.Password, "4321");
         EXPECT_EQ(std::vector<int>({c.TSCode1, c.TSCode2, c.TSCode3, c.TSCode4}), std::vector<int>({1, 2, 3, 0}));
         // Door byte 0x43 decodes to Doors 3: only its low nibble counts here.
         EXPECT_EQ(c.Doors, 3u);
       }},
      {"Zarn160", ProfileOf("Zarn160-650"), z160, 16,
       [](const TRegisteredCard& c) {
         EXPECT_EQ(c.Password, "1111");
         EXPECT_EQ(c.TSCode1, 5);
         EXPECT_EQ(c.Doors, 3u);
         EXPECT_TRUE(c.AlarmZ1);
         EXPECT_TRUE(c.AlarmZ2);
       }},
      {"Zarn180", ProfileOf("Zarn180-714"), z180, 18,
       [](const TRegisteredCard& c) {
         // AlarmMask 0x0A is binary 1010, so zones 2 and 4 are set and zones 1 and 3 are clear.
         EXPECT_EQ(std::vector<int>({c.TSCode1, c.TSCode2, c.TSCode3, c.TSCode4}), std::vector<int>({1, 2, 3, 1}));
         EXPECT_EQ(c.Doors, 0u);  // nibble 0x0B is above 9
         EXPECT_EQ(std::vector<bool>({c.AlarmZ1, c.AlarmZ2, c.AlarmZ3, c.AlarmZ4}),
                   std::vector<bool>({false, true, false, true}));
       }},
      {"relay panel", ProfileOf("RelayPanel-710"), relay, 22,
       [](const TRegisteredCard& c) {
         // For relay panels the Doors field carries the relay bits, 0x89ABCDEF in full on the
         // 22-byte record.
         EXPECT_EQ(c.Doors, 0x89ABCDEFu);
         EXPECT_EQ(c.Password, "");
       }},
      // Six nibbles: the record ends at byte 15.
      {"relay panel 512", ProfileOf("RelayPanel512-736", 710), relay, 16,
       [](const TRegisteredCard& c) { EXPECT_EQ(c.Doors, 0xABCDEFu); }},
      {"temperature module", ProfileOf("TempRh-720"), sensor, 24,
       [](const TRegisteredCard& c) {
         // A sensor has no card number; its seven id bytes are shown as hex, giving
         // 010203040506FF.
         EXPECT_EQ(c.CardNumber, "010203040506FF");
         EXPECT_EQ(c.Doors, 0u);
       }},
      {"other", ProfileOf("Zarn110-720"), other, 16,
       [](const TRegisteredCard& c) {
         EXPECT_EQ(c.Password, "0042");
         EXPECT_EQ(c.TSCode1, 9);
         EXPECT_EQ(c.Doors, 3u);
       }},
      {"door nibble above 9", ProfileOf("Zarn110-720"), wide, 16, [](const TRegisteredCard& c) { EXPECT_EQ(c.Doors, 0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDetachedZarn200 b(c.Profile);
    b.z.CardCount = 1;
    std::vector<zsim::SimCard> mem = {c.Card};
    // For the temperature model the store's own sensor record is used, since AddSensor builds it.
    if (c.Profile.Type == ztTempRh) {
      b.store.AddSensor(c.Card.Sensor);
      mem = b.store.Cards;
    }
    const std::string rec = b.store.ListRecord(mem[0]);
    ASSERT_EQ(rec.size(), c.K);
    b.Send(TZarn200::cmReadCards, Bytes({0, 0, 0, 1, 1}), "1");
    // The reply holds one whole record and K-1 bytes of a second. Exactly one card must be
    // decoded, so the partial record is dropped rather than read past its end.
    b.Answer(b.ReplyFrame(0xF2, rec + rec.substr(0, c.K - 1)));  // one whole record and a part
    ASSERT_EQ(TZarn200Peer::FRegisteredCards(b.z).size(), 1u);
    const TRegisteredCard& got = *TZarn200Peer::FRegisteredCards(b.z).begin()->second;
    EXPECT_EQ(got.Index, 1);
    if (c.Profile.Type != ztTempRh) {
      EXPECT_EQ(got.CardNumber, c.Card.Number);
    }
    c.Check(got);
    // With CardCount 1 and one card received, the download reports its finish (phase 1) once.
    EXPECT_EQ(b.log.Only("notify "), std::vector<std::string>{"notify job=2 phase=1 param=0"});
  }
}

TEST(Zarn200Cards, NonDigitCardBytesAndLongPins) {
  for (int fw : {720, 733}) {
    SCOPED_TRACE(fw);
    TDetachedZarn200 b(ProfileOf("Zarn110-720", fw));
    b.z.CardCount = 9;
    std::string good = b.store.ListRecord(Card(No(1), "1234", 1, 1));
    std::string longPin = good;
    // The card number's last digit becomes 8, so this record is card 0000005008. PIN byte 11
    // becomes 12, which renders as "11234" and is kept as its first four characters, "1123".
    longPin[0] = 0;
    longPin[9] = 8;
    longPin[11] = 12;  // PIN bytes 1 12 3 4: "11234"
    std::string badCard = good;
    // A card-number digit of 10 drops that record but still uses up index 2, so the long-PIN
    // record lands at index 3.
    badCard[3] = 10;
    b.Send(TZarn200::cmReadCards, Bytes({0, 0, 0, 1, 3}), "1");
    b.Answer(b.ReplyFrame(0xF2, good + badCard + longPin));
    ASSERT_EQ(TZarn200Peer::FRegisteredCards(b.z).size(), 2u);
    EXPECT_EQ(Find(b.z, No(1))->Index, 1);
    const TRegisteredCard* l = Find(b.z, "0000005008");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Password, "1123");
    EXPECT_EQ(l->Index, 3);
  }
}

// Blocks are the hex request data per block: start-index digits, then a record count. On 720, 25
// cards give starts 1, 12, 23 with counts 11, 11, 3. Firmware 733 uses six bytes per request. The
// relay panel takes 8 per block: 1, 9, 17 with 8, 8, 4.
TEST(Zarn200Cards, DownloadPlansAndTheFinish) {
  struct Case {
    zsim::Profile Profile;
    int Cards;
    std::vector<std::string> Blocks;  // request data of each block
  };
  const std::vector<Case> cases = {
      {ProfileOf("Zarn110-720"), 25, {"00 00 00 01 0B", "00 00 01 02 0B", "00 00 02 03 03"}},
      {ProfileOf("Zarn110-733"), 22, {"00 00 00 00 01 0B", "00 00 00 01 02 0B"}},
      {ProfileOf("RelayPanel-710"), 20, {"00 00 00 01 08", "00 00 00 09 08", "00 00 01 07 04"}},
      {ProfileOf("Zarn170-712"), 3, {"00 00 00 01 03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Profile.Name);
    TDetachedZarn200 b(c.Profile);
    for (int i = 0; i < c.Cards; ++i) {
      zsim::SimCard s = Card(No(i), "1234", 1, 1);
      // Distinct relay bits give each relay-panel record different content.
      s.Relays = 1u << (i % 32);
      b.store.Cards.push_back(s);
    }
    TZarn200Peer::cmdReadRegisteredCardsCount(b.z);
    b.Exchange();
    EXPECT_EQ(b.z.CardCount, static_cast<uint32_t>(c.Cards));
    b.log.Clear();
    b.z.cmdReadRegisteredCards(33);
    std::vector<std::string> blocks;
    for (const zsim::Request& r : b.QueuedRequests()) blocks.push_back(Hex(r.Data));
    EXPECT_EQ(blocks, c.Blocks);
    b.Exchange();
    EXPECT_EQ(TZarn200Peer::FRegisteredCards(b.z).size(), static_cast<size_t>(c.Cards));
    for (int i = 0; i < c.Cards; ++i) {
      const TRegisteredCard* card = Find(b.z, No(i));
      ASSERT_NE(card, nullptr) << i;
      EXPECT_EQ(card->Index, i + 1);
    }
    EXPECT_EQ(b.log.Only("notify "),
              (std::vector<std::string>{"notify job=2 phase=0 param=0", "notify job=2 phase=1 param=0"}));
  }
}

TEST(Zarn200Cards, RepeatedCardLeavesTheDownloadUnfinished) {
  TDetachedZarn200 b(ProfileOf("Zarn110-720"));
  // The twelfth record repeats card No(3), so only 11 distinct cards arrive against a count of 12.
  for (int i = 0; i < 12; ++i) b.store.Cards.push_back(Card(No(i == 11 ? 3 : i), "1234", 1, 1));
  TZarn200Peer::cmdReadRegisteredCardsCount(b.z);
  b.Exchange();
  b.log.Clear();
  b.z.cmdReadRegisteredCards(-1);
  b.Exchange();
  EXPECT_EQ(TZarn200Peer::FRegisteredCards(b.z).size(), 11u);
  // Because the map holds fewer cards than the count, only the start (phase 0) is reported and the
  // finish never is.
  EXPECT_EQ(b.log.Only("notify "), std::vector<std::string>{"notify job=2 phase=0 param=0"});
}

TEST(Zarn200Cards, TwelveTemperatureSensorsGetInputsOneToTwelve) {
  TDetachedZarn200 b(ProfileOf("TempRh-720"));
  // The driver's temperature range is expected back as value 1 (minimum) and value 2 (maximum) of
  // every sensor input.
  TZarn200Peer::FTemperatureMin(b.z) = -10;
  TZarn200Peer::FTemperatureMax(b.z) = 40;
  for (uint8_t i = 1; i <= 12; ++i) b.store.AddSensor({0x28, 0, 0, 0, 0, 0, i});
  TZarn200Peer::cmdReadRegisteredCardsCount(b.z);
  b.Exchange();
  EXPECT_EQ(b.z.CardCount, 12u);
  // Twelve sensors give 13 inputs: input 0 plus one input per sensor, where sensor i, ending in
  // byte i, gets input i.
  EXPECT_EQ(b.z.HWInputsCount(), 13);
  for (uint8_t i = 1; i <= 12; ++i) {
    EXPECT_EQ(b.z.GetHWInputsFunctions(i), iofTemperature);
    EXPECT_EQ(b.z.GetHWInputs(i, 1), -10);
    EXPECT_EQ(b.z.GetHWInputs(i, 2), 40);
    char id[16];
    std::snprintf(id, sizeof id, "280000000000%.2X", i);
    EXPECT_EQ(TZarn200Peer::RegisteredCardIndex(b.z, id), i) << id;
  }
  EXPECT_EQ(b.log.Only("notify job=2"),
            (std::vector<std::string>{"notify job=2 phase=0 param=0", "notify job=2 phase=1 param=0"}));
  // An analog event of sensor 7 reports input 7.
  b.log.Clear();
  b.log.WithTime = false;
  // Sensor 7 reporting 45 degrees appears as input 7 with value 4500, the reading times 100.
  b.Poll(b.store.Analog({0x28, 0, 0, 0, 0, 0, 7}, 45, true, zsim::DevTime{}).Bytes());
  EXPECT_EQ(b.log.Events(), std::vector<std::string>{"input 7 door=0 kind=47 value=4500"});
}

// ---------------------------------------------------------------------------
// Look-up before writes and deletes (firmware below 700).

namespace {

// One look-up scenario: the device's card memory, the operation with its door, PIN and schedule,
// and the follow-up request codes expected. 0xD1 is queued for writes and partial deletes, and
// 0xD2 for a delete that removes the card.
struct LookupCase {
  std::string Name;
  std::vector<zsim::SimCard> Memory;
  bool Delete;
  uint32_t Door;
  std::string Pin;
  uint32_t TS;
  std::vector<int> Sent;                // request codes after the look-up
  std::optional<zsim::SimCard> After;   // the card in the device afterwards (nothing: absent)
  // True when the look-up itself closes the operation and so keeps the caller's database id 42.
  bool KeepsDBID = false;
};

}  // namespace

TEST(Zarn200Cards, LookupDecisionAgainstTheDeviceMemory) {
  const std::string n = No(1);
  // Reader 1 with schedule 2 is the schedule byte 0x02; readers 1 and 2 0x22.
  const zsim::SimCard r1 = Card(n, "1234", 0x02, 0x01);
  const zsim::SimCard r12 = Card(n, "1234", 0x22, 0x03);
  const zsim::SimCard other = Card(No(9), "0000", 0, 0x01);
  const std::vector<LookupCase> cases = {
      {"write: already as requested", {r1}, false, 1, "1234", 2, {}, r1, true},
      {"write: another door", {r1}, false, 2, "1234", 2, {0xD1}, Card(n, "1234", 0x22, 0x03)},
      {"write: another PIN", {r1}, false, 1, "9999", 2, {0xD1}, Card(n, "9999", 0x02, 0x01)},
      {"write: another schedule", {r1}, false, 1, "1234", 3, {0xD1}, Card(n, "1234", 0x03, 0x01)},
      {"write: card not found", {other}, false, 1, "1234", 2, {0xD1}, Card(n, "1234", 0x02, 0x01)},
      {"write: no cards", {}, false, 2, "1234", 2, {0xD1}, Card(n, "1234", 0x20, 0x02)},
      {"delete: holds none of the readers", {r1}, true, 2, "1234", 0, {}, r1, true},
      // The card keeps reader 2 with its own schedule.
      {"delete: some readers", {r12}, true, 1, "1234", 0, {0xD1}, Card(n, "1234", 0x20, 0x02)},
      {"delete: all readers", {r1}, true, 1, "1234", 0, {0xD2}, std::nullopt},
      {"delete: card not found", {other}, true, 1, "1234", 0, {}, std::nullopt, true},
      {"delete: no cards", {}, true, 1, "1234", 0, {}, std::nullopt, true},
  };
  // Every case is run against look-up replies of 10, 11 and 12 bytes.
  for (size_t length : {10u, 11u, 12u}) {
    for (const LookupCase& c : cases) {
      SCOPED_TRACE(c.Name + " / look-up of " + std::to_string(length) + " bytes");
      TDetachedZarn200 b(ProfileOf("Zarn110-650"));  // mode 2: door d is reader d
      b.store.LookupLength = length;
      b.store.Cards = c.Memory;
      if (c.Delete)
        b.z.cmdDelUser(n, c.Pin, "", n, c.Door, c.TS, 0, 42);
      else
        b.z.cmdAddUser(n, c.Pin, "", n, c.Door, c.TS, 2, 42);
      // On firmware 650 both a write and a delete start with a look-up only; the real change is
      // decided from its reply.
      ASSERT_EQ(b.Queue(), std::vector<int>{TZarn200::cmReadCard});
      b.TakeIntoFlight();
      // The queued look-up is parsed, answered by the simulated device and fed back as a reply
      // frame, so the decision runs on real card memory.
      const zsim::Request q = zsim::ParseRequest(b.z.Cmd->Cmd);
      const std::optional<zsim::Reply> r = b.dev.Answer(q);
      ASSERT_TRUE(r);
      b.Answer(b.ReplyFrame(r->Code, r->Data, r->Status));
      std::vector<int> sent;
      for (const zsim::Request& x : b.QueuedRequests()) sent.push_back(x.Code);
      EXPECT_EQ(sent, c.Sent);
      b.Exchange();
      const zsim::SimCard* after = b.store.FindCard(n);
      if (c.After) {
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->Pin, c.After->Pin);
        EXPECT_EQ(after->TS[0], c.After->TS[0]);
        EXPECT_EQ(after->DoorByte, c.After->DoorByte);
      } else {
        EXPECT_EQ(after, nullptr);
      }
      // The database id the look-up carried when its reply was taken.
      uint32_t lookupDBID = 999;
      for (const auto& closed : b.log.Closed())
        if (closed.State == rtReceive && closed.Command == TZarn200::cmReadCard) lookupDBID = closed.DBID;
      EXPECT_EQ(lookupDBID, c.KeepsDBID ? 42u : 0u);  // a command queued with -1 keeps 0
      EXPECT_TRUE(b.log.Only("error ").empty()) << b.log.Lines.size();
    }
  }
}

// Each damaged look-up reply must be retried once without storing a card and without logging an
// error. The cases are a frame cut to 7 bytes, an E9 from address 2, E0 with 9 or 13 bytes, and E0
// with 11 bytes on a relay panel. A proper E9 closes the look-up OK.
TEST(Zarn200Cards, LookupRepliesRunTheWholeCheck) {
  struct Case {
    std::string Name;
    int Type;
    std::function<std::string(TDetachedZarn200&)> Reply;
    bool Retried;
  };
  const std::vector<Case> cases = {
      {"7 bytes", ztZarn110, [](TDetachedZarn200& b) { return b.ReplyFrame(0xF1, "", 0xE9).substr(0, 7); }, true},
      {"E9 from another address", ztZarn110, [](TDetachedZarn200&) { return zsim::BuildReply(2, 0xF1, "", 0xE9); }, true},
      {"E0 with 9 bytes", ztZarn110, [](TDetachedZarn200& b) { return b.ReplyFrame(0xF1, std::string(9, '\0')); }, true},
      {"E0 with 13 bytes", ztZarn110, [](TDetachedZarn200& b) { return b.ReplyFrame(0xF1, std::string(13, '\0')); }, true},
      {"relay panel E0 with 11 bytes", ztRelayPanel, [](TDetachedZarn200& b) { return b.ReplyFrame(0xF1, std::string(11, '\0')); }, true},
      {"E9", ztZarn110, [](TDetachedZarn200& b) { return b.ReplyFrame(0xF1, "", 0xE9); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDetachedZarn200 b(c.Type == ztRelayPanel ? ProfileOf("RelayPanel-710", 650) : ProfileOf("Zarn110-650"));
    TZarn200Peer::cmdReadCard(b.z, No(1), -1);
    ASSERT_TRUE(b.TakeIntoFlight());
    b.Answer(c.Reply(b));
    if (c.Retried) {
      ASSERT_NE(b.z.Cmd, nullptr);
      EXPECT_EQ(b.z.Cmd->Tries, 1);
      EXPECT_TRUE(TZarn200Peer::FRegisteredCards(b.z).empty());
    } else {
      EXPECT_EQ(b.z.Cmd, nullptr);
      EXPECT_EQ(b.Closed(cmdrOK), 1u);
    }
    EXPECT_TRUE(b.log.Only("error ").empty());
  }
  // An E9 answer to another command is not understood.
  TDetachedZarn200 b(ProfileOf("Zarn110-650"));
  TZarn200Peer::cmdReadCard(b.z, No(1), -1);
  b.TakeIntoFlight();
  // The same E9 status on a reply coded 0xF0 instead of the look-up's 0xF1 is logged as a
  // controller error.
  b.Answer(b.ReplyFrame(0xF0, "", 0xE9));
  EXPECT_EQ(b.log.Only("error "), std::vector<std::string>{"error kind=1 code=301"});
}

TEST(Zarn200Cards, LookupBytesBeyondTheReplyReadAsZero) {
  // Zarn160: alarm byte i + 10; Zarn180: doors i + 10, alarms i + 11 - past the end of every reply.
  for (size_t len : {10u, 11u, 12u}) {
    // The data is shifted by len-10. With len 12, for example, i is 2, bytes 6 to 11 are set, and
    // index 12 is already past the end.
    const size_t i = len - 10;
    std::string d(len, '\0');
    d[i + 4] = 1;
    d[i + 5] = 2;
    d[i + 6] = 3;
    d[i + 7] = 4;
    d[i + 8] = 0x21;
    d[i + 9] = 0x4B;
    {
      TDetachedZarn200 b(ProfileOf("Zarn160-650"));
      TZarn200Peer::cmdReadCard(b.z, No(1), -1);
      b.TakeIntoFlight();
      b.Answer(b.ReplyFrame(0xF1, d));
      const TRegisteredCard* c = Find(b.z, No(1));
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->Password, "1234");
      EXPECT_EQ(c->TSCode1, 1);
      EXPECT_EQ(c->TSCode2, 2);
      // The low nibble of 0x4B gives Doors 0xB on the Zarn160. Its alarm byte at i+10 lies beyond
      // the reply and reads as zero, so no alarm zone is set.
      EXPECT_EQ(c->Doors, 0xBu);
      EXPECT_TRUE(c->APBFlag);
      EXPECT_FALSE(c->APBFlag2);
      EXPECT_FALSE(c->AlarmZ1 || c->AlarmZ2 || c->AlarmZ3 || c->AlarmZ4);
    }
    {
      TDetachedZarn200 b(ProfileOf("Zarn180-714", 650));
      TZarn200Peer::cmdReadCard(b.z, No(1), -1);
      b.TakeIntoFlight();
      b.Answer(b.ReplyFrame(0xF1, d));
      const TRegisteredCard* c = Find(b.z, No(1));
      ASSERT_NE(c, nullptr);
      // On the Zarn180 the byte 0x4B gives schedules 3 and 4 (0xB and 4). Its door byte at i+10 is
      // missing and reads as 0.
      EXPECT_EQ(c->TSCode3, 0xB);
      EXPECT_EQ(c->TSCode4, 4);
      EXPECT_EQ(c->Doors, 0u);
      EXPECT_FALSE(c->AlarmZ1 || c->AlarmZ2 || c->AlarmZ3 || c->AlarmZ4);
    }
  }
}

// ---------------------------------------------------------------------------
// Count kept by write and delete replies.

TEST(Zarn200Cards, CountFollowsWritesAndDeletes) {
  // Firmware decides how a write or delete reply updates CardCount. From 712, five digits
  // 0,0,1,2,5 give 125, for both write and delete. At 706, four digits give 125, while three
  // digits just add one (7 to 8). At 702 and 650, a write adds one and a delete subtracts one, but
  // never below zero.
  struct Case {
    int Firmware;
    int Number;  // 2 write, 3 delete
    uint32_t Before;
    std::string Data;
    uint32_t After;
  };
  const std::vector<Case> cases = {
      {712, TZarn200::cmAddCard, 7, Bytes({0, 0, 1, 2, 5}), 125},
      {712, TZarn200::cmDelCard, 7, Bytes({0, 0, 1, 2, 5}), 125},
      {712, TZarn200::cmAddCard, 7, Bytes({1, 2, 5, 0}), 1250},  // four digits at 712
      {706, TZarn200::cmAddCard, 7, Bytes({0, 1, 2, 5}), 125},
      {706, TZarn200::cmAddCard, 7, Bytes({1, 2, 5}), 8},
      {702, TZarn200::cmAddCard, 7, Bytes({0, 0, 1, 2, 5}), 8},
      {702, TZarn200::cmDelCard, 7, "", 6},
      {702, TZarn200::cmDelCard, 0, "", 0},  // not below zero
      {650, TZarn200::cmDelCard, 1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Firmware) + " number " + std::to_string(c.Number) + " " + Hex(c.Data));
    TDetachedZarn200 b(ProfileOf("Zarn110-715", c.Firmware));
    b.z.CardCount = c.Before;
    // The card's digits, as numeric bytes, form the request data.
    b.Send(c.Number, Digits(No(1)), No(1));
    b.Answer(b.ReplyFrame(TZarn200::CommandCode(c.Number), c.Data));
    EXPECT_EQ(b.z.CardCount, c.After);
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
  }
  // A count digit above 9 is a damaged reply.
  TDetachedZarn200 b(ProfileOf("Zarn110-715", 712));
  b.z.CardCount = 7;
  b.Send(TZarn200::cmAddCard, Digits(No(1)));
  // The digit 0x12 is above 9: CardCount stays 7 and the write is retried.
  b.Answer(b.ReplyFrame(0xD1, Bytes({0, 0, 1, 0x12, 5})));
  EXPECT_EQ(b.z.CardCount, 7u);
  ASSERT_NE(b.z.Cmd, nullptr);
  EXPECT_EQ(b.z.Cmd->Tries, 1);
}
