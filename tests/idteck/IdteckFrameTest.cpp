// Frames of both controllers: checksum vectors, one row per request builder,
// the refused requests, and the normalisation of card numbers, PINs, card
// memory sizes and the clock text.
#include <functional>

#include "IdteckTestUtil.h"

using namespace idtecktest;
using comm::TCmd;

namespace {

// Each case checks IDTECKChecksum against four fixed bytes. For "01V9" the bytes sum to
// 0x30+0x31+0x56+0x39 = 240 = 0x00F0. Each of the four hex digits is added to '0', so F becomes
// '?' and the result is "00?0".
TEST(IdteckChecksum, Vectors) {
  // The poll of address 1.
  EXPECT_EQ(comm::IDTECKChecksum("01V9"), std::string("\x30\x30\x3F\x30", 4));
  // A sum of 0x01AB: digits above 9 go out as ":" .. "?".
  std::string body(1, static_cast<char>(0xAB));
  // The body is built byte by byte because 0xAB and 0xFF cannot sit in a plain literal. Their sum
  // with 0x01 is 0x01AB, which gives the digits 0, 1, A and B.
  body.push_back(static_cast<char>(0xFF));
  body.push_back(static_cast<char>(0x01));
  // A and B land on ':' and ';', the characters right after '9'. Letters are never used.
  EXPECT_EQ(comm::IDTECKChecksum(body), std::string("\x30\x31\x3A\x3B", 4));
  // The iTDC poll of address 1: sum 288 = 0x0120.
  EXPECT_EQ(comm::IDTECKChecksum("001V9"), std::string("\x30\x31\x32\x30", 4));
  // A sum above 0xFFFF keeps its first four digits.
  EXPECT_EQ(comm::IDTECKChecksum(std::string(300, static_cast<char>(0xFF))), std::string("\x31\x32\x3A\x3D", 4));
}

// A poll frame is laid out as 0x01, then the address digits, then 'V', then the data "9", then the
// four checksum characters, then a carriage return.
TEST(IdteckChecksum, PollFramesByteForByte) {
  Driver z(Variant::Zarn100);
  // cmdPool only queues the frame; nothing is sent here.
  z->cmdPool();
  ASSERT_EQ(z.Queued().size(), 1u);
  // The Zarn100 writes address 1 as two digits, "01", so the checksum is the 0x00F0 traced above.
  EXPECT_EQ(Hex(z.Queued()[0]->Cmd), "01 30 31 56 39 30 30 3F 30 0D");
  Driver t(Variant::iTDC);
  t->cmdPool();
  // The iTDC writes address 1 as three digits, "001". The extra '0' raises the sum from 240 to
  // 288, which is 0x0120.
  EXPECT_EQ(Hex(t.Queued()[0]->Cmd), "01 30 30 31 56 39 30 31 32 30 0D");
  // An address above 99 is written with all its digits.
  Driver w(Variant::Zarn100, 123);
  w->cmdPool();
  // Only the first five bytes are compared. At address 123 the checksum differs from the padded
  // cases, so only the address digits and the code are checked.
  EXPECT_EQ(w.Queued()[0]->Cmd.substr(0, 5), std::string("\x01" "123V", 5));
}

// In the cases shown, IDTECKDigit accepts a raw value below 20 as itself and an ASCII digit as its
// numeric value. It returns an empty optional for a letter and for the raw value 20.
TEST(IdteckDigit, Values) {
  EXPECT_EQ(comm::IDTECKDigit(0x00), 0);
  EXPECT_EQ(comm::IDTECKDigit(0x13), 19);
  EXPECT_EQ(comm::IDTECKDigit('7'), 7);
  EXPECT_FALSE(comm::IDTECKDigit('x').has_value());
  EXPECT_FALSE(comm::IDTECKDigit(20).has_value());
}

// One expected request per builder. length is compared with ExpectedCount, number with CmdType,
// carried with TempParameter and dbid with DBID. code and data are rebuilt into a full frame for
// address 1 by RequestFrame.
struct BuilderRow {
  const char* name;
  Variant v;
  std::function<void(TIdteckController&)> call;
  uint8_t code;
  std::string data;
  int32_t length;
  int32_t number;
  std::string carried;
  uint32_t dbid;
};

// Builds binary data such as raw digit values and the 0x0D address byte, which a string literal
// would cut at a NUL or need escapes for.
std::string Raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The same builder list runs for both variants. Only s and the IO-table rows differ between them.
std::vector<BuilderRow> BuilderRows() {
  using C = TIdteckController;
  // The last second of a year, so the clock text crosses every field at its maximum.
  const comm::TDateTime newYear(2017, 12, 31, 23, 59, 59);
  std::vector<BuilderRow> rows;
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    // The ExpectedCount of the rows that wait for a sized reply: 10 on the Zarn100 and 11 on the
    // iTDC. All other rows expect 0.
    const int32_t s = v == Variant::Zarn100 ? 10 : 11;
    // Captures v and rows by reference. Each row therefore takes the variant of the current loop
    // pass.
    auto add = [&](const char* n, std::function<void(C&)> f, uint8_t code, std::string data, int32_t len, int32_t no,
                   std::string carried, uint32_t dbid) {
      rows.push_back({n, v, std::move(f), code, std::move(data), len, no, std::move(carried), dbid});
    };
    // Setting the card memory to 10000 first keeps the add from queuing a memory-size frame ahead
    // of it. The queue then holds exactly one command. The data is the card padded to eight
    // digits, the PIN, the two-digit time-schedule code 05, and "30".
    add("add", [](C& c) { TIdteckPeer::FCardMemory(c) = 10000; c.cmdAddUser("12345678", "1234", "", "", 1, 5, 0, 7); }, 'A',
        "12345678123405" "30", s, 2, "", 7);
    // A delete carries the padded card number in TempParameter, so the reply handler can find the
    // card again.
    add("delete", [](C& c) { c.cmdDelUser("12345678", "", "", "", 1, 5, 0, 7); }, 'B', "12345678", s, 3, "12345678", 7);
    // The new address goes out as one raw byte (13 is 0x0D). It is carried back as decimal text.
    add("change id", [](C& c) { c.cmdChangeID(13, 7); }, 0xD0, Raw({0x0D}), 0, 9, "13", 7);
    add("get apb", [](C& c) { TIdteckPeer::cmdGetAPB(c); }, '_', "9", 0, 28, "", 0);
    add("set apb", [](C& c) { TIdteckPeer::cmdSetAPB(c, 3); }, '_', "3", 0, 29, "", 0);
    add("get mode", [](C& c) { TIdteckPeer::cmdGetControllerMode(c); }, 0xF5, "", 0, 14, "", 0);
    add("set mode", [](C& c) { TIdteckPeer::cmdSetControllerMode(c, comm::cm1Door); }, 0xD5, Raw({0x01}), 0, 13, "1", 0);
    add("get time", [](C& c) { c.cmdGetCtrTime(); }, 0xF7, "", 0, 12, "", 0);
    // This is the same clock text that ClockText checks for this instant.
    add("set time", [newYear](C& c) { c.cmdSetCtrTime(newYear, 7); }, 'M', "201712317235960", s, 11, "", 7);
    add("get reader mode", [](C& c) { TIdteckPeer::cmdGetReaderMode(c); }, 'K', "900", 0, 24, "", 0);
    // Both reader modes are folded into one digit. Modes 2 and 1 give "300", while the read
    // request sends "900".
    add("set reader mode", [](C& c) { TIdteckPeer::fRMode(c)[0] = 2; TIdteckPeer::fRMode(c)[1] = 1; TIdteckPeer::cmdSetReaderMode(c); }, 'K', "300", 0, 25,
        "", 0);
    add("version", [](C& c) { c.cmdGetVersion(7); }, '@', "", 0, 15, "", 0);
    // Relay 3, the flag '1', then 5 seconds written as "05".
    add("open relay", [](C& c) { c.cmdOpenRelay(3, 5, 7); }, 'R', "3105", 0, 19, "3", 7);
    // A close sends "000" after the relay number. It waits for a sized reply and carries DBID 0
    // even though 7 is passed.
    add("close relay", [](C& c) { c.cmdCloseRelay(3, 5, 7); }, 'R', "3000", s, 20, "3", 0);
    add("poll", [](C& c) { c.cmdPool(); }, 'V', "9", 0, 4, "", 0);
    add("confirm", [](C& c) { c.cmdPoolConfirm(); }, ']', "1", s, 5, "", 0);
    // The card goes out as ten raw digit values (bytes 0, 1, 2, not '0', '1', '2'). It is carried
    // as the zero-padded decimal text.
    add("read card", [](C& c) { TIdteckPeer::cmdReadCard(c, "12", 7); }, 'D', Raw({0, 0, 0, 0, 0, 0, 0, 0, 1, 2}), 0, 16,
        "0000000012", 7);
    add("card count", [](C& c) { TIdteckPeer::cmdReadRegisteredCardsCount(c); }, 'D', "0", 0, 17, "", 0);
    add("read holiday", [](C& c) { TIdteckPeer::cmdReadHoliday(c, 3); }, 'H', "03", 0, 6, "", 0);
    add("set holiday", [](C& c) { TIdteckPeer::cmdSetHoliday(c, 3); }, 0xD4, Raw({3}), 0, 7, "", 0);
    add("read ts", [](C& c) { TIdteckPeer::cmdReadTS(c, 4); }, 'F', "04", 0, 21, "", 0);
    add("set ts", [](C& c) { TIdteckPeer::cmdSetTS(c, 4); }, 0xD3, Raw({4, 0}), 0, 23, "", 0);
    // FDurresMode holds mode 1, password 1, mode 2, password 2. Each password goes out as one byte
    // whose hex digits are its decimal digits: 25 becomes 0x25 and 99 becomes 0x99.
    add("duress", [](C& c) {
          TIdteckPeer::FDurresMode(c)[0] = 1, TIdteckPeer::FDurresMode(c)[1] = 25, TIdteckPeer::FDurresMode(c)[2] = 0, TIdteckPeer::FDurresMode(c)[3] = 99;
          TIdteckPeer::cmdSetDurresMode(c, "");
        },
        'L', Raw({0x01, 0x25, 0x00, 0x99}), 0, 27, "", 0);
    // A request for 501 cards is rounded up to 1000 on both variants.
    add("card memory", [](C& c) { TIdteckPeer::cmdSetCardMemory(c, 501); }, 'O', v == Variant::Zarn100 ? "01000" : "01000", 0, 31,
        "", 0);
    add("init users", [](C& c) { c.cmdSystemInit(comm::siUsers, 7); }, 'Q', "2", 0, 8, "1", 7);
    add("init orrin", [](C& c) { c.cmdSystemInit(comm::siOrrin, 7); }, 'Q', "5", 0, 8, "4", 7);
  }
  // IO table: the Zarn100 numbers frame rows 0..14 (key row - 1), the iTDC 1..45.
  rows.push_back({"io read", Variant::Zarn100, [](TIdteckController& c) { TIdteckPeer::cmdReadIOTable(c, 2); }, 'W',
                  "32000000000000", 0, 10, "2", 0});
  rows.push_back({"io write", Variant::Zarn100,
                  [](TIdteckController& c) {
                    // Element 0 of the stored row matches the frame row number. Each stored value
                    // goes out as two decimal digits.
                    TIdteckPeer::FIOTable(c)[2] = {2, 1, 2, 3, 4, 99};
                    TIdteckPeer::cmdSetIOTable(c, 2);
                  },
                  'W', "020102030499", 0, 22, "", 0});
  // The iTDC argument is the key row itself.
  rows.push_back({"io read", Variant::iTDC, [](TIdteckController& c) { TIdteckPeer::cmdReadIOTable(c, 3); }, 'W',
                  "33000000000000", 0, 10, "3", 0});
  rows.push_back({"io write", Variant::iTDC,
                  [](TIdteckController& c) {
                    // Frame row 45 is stored at index 44 and sends all nine values, columns 0 to
                    // 8.
                    TIdteckPeer::FIOTable(c)[44] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
                    TIdteckPeer::cmdSetIOTable(c, 45);
                  },
                  'W', "45010203040506070809", 0, 22, "", 0});
  return rows;
}

// Every builder must queue exactly one command at address 1 and log no error.
TEST(IdteckFrames, EveryBuilder) {
  for (const auto& row : BuilderRows()) {
    SCOPED_TRACE(std::string(Name(row.v)) + " " + row.name);
    Driver d(row.v);
    // d.C() is passed so the same call works on either variant.
    row.call(d.C());
    auto q = d.Queued();
    ASSERT_EQ(q.size(), 1u);
    const TCmd* c = q[0];
    EXPECT_EQ(Hex(c->Cmd), Hex(RequestFrame(row.v, 1, row.code, row.data)));
    EXPECT_EQ(c->ExpectedCount, row.length);
    EXPECT_EQ(c->CmdType, row.number);
    EXPECT_EQ(c->TempParameter, row.carried);
    EXPECT_EQ(c->DBID, row.dbid);
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

// Whatever duration is passed, each relay gets "199": the open flag '1' and 99 seconds, in the
// same layout as "3105" above.
TEST(IdteckFrames, OpenAllRelaysOpensOneToFiveFor99Seconds) {
  Driver d(Variant::Zarn100);
  d->cmdOpenAllRelays(5, 3);
  auto q = d.Queued();
  ASSERT_EQ(q.size(), 5u);
  for (int r = 1; r <= 5; ++r)
    EXPECT_EQ(q[static_cast<size_t>(r - 1)]->Cmd, RequestFrame(Variant::Zarn100, 1, 'R', std::to_string(r) + "199"));
}

// These requests build no frame for the Zarn100, yet they are not refusals: no error is logged.
TEST(IdteckFrames, RequestsThatQueueNothing) {
  Driver d(Variant::Zarn100);
  d->cmdSetIO(1, 2, comm::lsFailSafe, 3);
  d->cmdReadRegisteredCards(-1);
  TIdteckPeer::cmdGetDurresMode(*d);
  TIdteckPeer::cmdClearAPBFlag(*d);
  EXPECT_TRUE(d.Queued().empty());
  EXPECT_TRUE(d.log.Errors.empty());
}

struct RefusalRow {
  const char* name;
  std::function<void(TIdteckController&)> call;
};

// Every refusal must log exactly one ceCustomError with kRequestRefusedError and queue nothing, on
// both variants.
TEST(IdteckFrames, RefusedRequestsQueueNothing) {
  using C = TIdteckController;
  // The rows cover each bound the builders check. Examples are a two-digit time-schedule code, a
  // PIN of at most four digits, an address below 255, relays below 10, open times below 100
  // seconds, and IO, duress and reader values.
  const std::vector<RefusalRow> rows = {
      {"add: time-schedule code 100", [](C& c) { c.cmdAddUser("123", "1234", "", "", 1, 100, 0, -1); }},
      {"add: card with a letter", [](C& c) { c.cmdAddUser("12a4", "1234", "", "", 1, 1, 0, -1); }},
      {"add: card with CR", [](C& c) { c.cmdAddUser("12\r4", "1234", "", "", 1, 1, 0, -1); }},
      {"add: empty card", [](C& c) { c.cmdAddUser("", "1234", "", "", 1, 1, 0, -1); }},
      {"add: PIN with a letter", [](C& c) { c.cmdAddUser("1234", "12x4", "", "", 1, 1, 0, -1); }},
      {"add: PIN of five digits", [](C& c) { c.cmdAddUser("1234", "12345", "", "", 1, 1, 0, -1); }},
      {"add: PIN of six digits", [](C& c) { c.cmdAddUser("1234", "123456", "", "", 1, 1, 0, -1); }},
      {"delete: card with a letter", [](C& c) { c.cmdDelUser("abc", "", "", "", 1, 1, 0, -1); }},
      {"read card: non-digit", [](C& c) { TIdteckPeer::cmdReadCard(c, "1\r", -1); }},
      {"open relay 10", [](C& c) { c.cmdOpenRelay(10, 5, -1); }},
      {"open relay for 100 s", [](C& c) { c.cmdOpenRelay(1, 100, -1); }},
      {"close relay 10", [](C& c) { c.cmdCloseRelay(10, 0, -1); }},
      {"io value 100", [](C& c) { TIdteckPeer::FIOTable(c)[0][3] = 100; TIdteckPeer::cmdSetIOTable(c, c.Variant().IOFrameRowBase); }},
      {"io row outside the table", [](C& c) { TIdteckPeer::cmdSetIOTable(c, static_cast<uint8_t>(c.Variant().IORows + 1)); }},
      {"io read outside the table", [](C& c) { TIdteckPeer::cmdReadIOTable(c, static_cast<uint8_t>(c.Variant().IORows + 1)); }},
      {"duress password 100", [](C& c) { TIdteckPeer::FDurresMode(c)[1] = 100; TIdteckPeer::cmdSetDurresMode(c, ""); }},
      {"duress mode 2", [](C& c) { TIdteckPeer::FDurresMode(c)[2] = 2; TIdteckPeer::cmdSetDurresMode(c, ""); }},
      {"reader modes 0/0", [](C& c) { TIdteckPeer::fRMode(c)[0] = 0, TIdteckPeer::fRMode(c)[1] = 0; TIdteckPeer::cmdSetReaderMode(c); }},
      {"reader modes 3/1", [](C& c) { TIdteckPeer::fRMode(c)[0] = 3, TIdteckPeer::fRMode(c)[1] = 1; TIdteckPeer::cmdSetReaderMode(c); }},
      {"address 255", [](C& c) { c.cmdChangeID(255, -1); }},
      {"address -1", [](C& c) { c.cmdChangeID(-1, -1); }},
      {"address 256", [](C& c) { c.cmdChangeID(256, -1); }},
      {"time-schedule read 100", [](C& c) { TIdteckPeer::cmdReadTS(c, 100); }},
      {"holiday read 100", [](C& c) { TIdteckPeer::cmdReadHoliday(c, 100); }},
      {"anti-passback -1", [](C& c) { TIdteckPeer::cmdSetAPB(c, -1); }},
      {"mode 11", [](C& c) { TIdteckPeer::cmdSetControllerMode(c, static_cast<comm::TControllerMode>(11)); }},
      {"init kind 5", [](C& c) { c.cmdSystemInit(static_cast<comm::TSystemInits>(5), -1); }},
  };
  // A fresh Driver per row keeps each refusal's error count at one.
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(Name(v)) + " " + row.name);
      Driver d(v);
      row.call(d.C());
      EXPECT_TRUE(d.Queued().empty());
      ASSERT_EQ(d.log.Errors.size(), 1u);
      EXPECT_EQ(d.log.Errors[0].Kind, comm::ceCustomError);
      EXPECT_EQ(d.log.Errors[0].Code, comm::kRequestRefusedError);
      // A refused add leaves the card dictionary and the card memory alone.
      EXPECT_TRUE(TIdteckPeer::FRegisteredCards(*d).empty());
      // -1 is the card memory of a fresh driver before any size is sent.
      EXPECT_EQ(TIdteckPeer::FCardMemory(*d), -1);
    }
}

// ---------------------------------------------------------------------------
// Normalisation.

TEST(IdteckNormalise, CardNumbers) {
  struct Row {
    Variant v;
    std::string in, sent;
  };
  // The Zarn100 pads short numbers to eight digits and drops the leading zeros of "0034567890".
  // The iTDC pads to eight digits but sends all ten digits of a long number.
  for (const Row& r : std::vector<Row>{{Variant::Zarn100, "123", "00000123"},
                                       {Variant::Zarn100, "0034567890", "34567890"},
                                       {Variant::iTDC, "123", "00000123"},
                                       {Variant::iTDC, "1234567890", "1234567890"}}) {
    SCOPED_TRACE(std::string(Name(r.v)) + " " + r.in);
    Driver d(r.v);
    TIdteckPeer::FCardMemory(*d) = 10000;
    d->cmdAddUser(r.in, "1234", "", "", 1, 2, 0, -1);
    d->cmdDelUser(r.in, "", "", "", 1, 2, 0, -1);
    auto q = d.Queued();
    ASSERT_EQ(q.size(), 2u);
    // The time-schedule code 2 goes out as "02". The add is followed by the delete of the same
    // sent number.
    EXPECT_EQ(q[0]->Cmd, RequestFrame(r.v, 1, 'A', r.sent + "1234" "02" "30"));
    EXPECT_EQ(q[1]->Cmd, RequestFrame(r.v, 1, 'B', r.sent));
    // Keyed by what was sent; the delete removed it again.
    EXPECT_TRUE(TIdteckPeer::FRegisteredCards(*d).empty());
    // Door mask 4 and time-schedule code 2 are stored under the normalised number, not under the
    // text passed in.
    d->cmdAddUser(r.in, "1234", "", "", 4, 2, 0, -1);
    ASSERT_EQ(TIdteckPeer::FRegisteredCards(*d).count(r.sent), 1u);
    EXPECT_EQ(TIdteckPeer::FRegisteredCards(*d)[r.sent].Doors, 4u);
    EXPECT_EQ(TIdteckPeer::FRegisteredCards(*d)[r.sent].TSCode1, 2);
  }
}

TEST(IdteckNormalise, Pins) {
  struct Row {
    std::string pin, sent;
  };
  // An empty PIN goes out as the fixed "7391". Shorter PINs are zero-padded on the left to four
  // digits.
  for (const Row& r : std::vector<Row>{{"", "7391"}, {"12", "0012"}, {"1", "0001"}, {"1234", "1234"}}) {
    SCOPED_TRACE(r.pin);
    Driver d(Variant::Zarn100);
    TIdteckPeer::FCardMemory(*d) = 10000;
    d->cmdAddUser("11", r.pin, "", "", 1, 0, 0, -1);
    ASSERT_EQ(d.Queued().size(), 1u);
    EXPECT_EQ(d.Queued()[0]->Cmd, RequestFrame(Variant::Zarn100, 1, 'A', "00000011" + r.sent + "0030"));
    // The stored password is the padded form that was sent.
    EXPECT_EQ(TIdteckPeer::FRegisteredCards(*d)["00000011"].Password, r.sent);
  }
}

TEST(IdteckNormalise, CardMemoryAheadOfTheFirstAdd) {
  struct Row {
    Variant v;
    uint32_t cards;
    std::string memory;  // empty: none
  };
  // The size covers one more card than CardCount, rounded up to a step of 500 on the Zarn100 and
  // 1000 on the iTDC. At 10000 or 20000 cards no size frame is queued.
  for (const Row& r : std::vector<Row>{{Variant::Zarn100, 0, "00500"},
                                       {Variant::Zarn100, 9999, "10000"},
                                       {Variant::Zarn100, 10000, ""},
                                       {Variant::iTDC, 0, "01000"},
                                       {Variant::iTDC, 19999, "20000"},
                                       {Variant::iTDC, 20000, ""}}) {
    SCOPED_TRACE(std::string(Name(r.v)) + " " + std::to_string(r.cards));
    Driver d(r.v);
    d->CardCount = r.cards;
    // A fresh driver knows no card memory, so only CardCount decides whether a size frame goes
    // first.
    d->cmdAddUser("1", "1234", "", "", 1, 0, 0, -1);
    auto q = d.Queued();
    if (r.memory.empty()) {
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0]->CmdType, TIdteckController::cmAddCard);
    } else {
      ASSERT_EQ(q.size(), 2u);
      EXPECT_EQ(q[0]->Cmd, RequestFrame(r.v, 1, 'O', r.memory));
      EXPECT_EQ(q[1]->CmdType, TIdteckController::cmAddCard);
    }
  }
}

// Queued adds count against the size already sent. After 500 and after 1000 adds a larger size is
// queued before the next add.
TEST(IdteckNormalise, BulkAddsResizeBeforeTheyOverrun) {
  Driver d(Variant::Zarn100);
  for (int i = 1; i <= 1100; ++i) d->cmdAddUser(std::to_string(i), "1234", "", "", 1, 0, 0, -1);
  std::vector<std::pair<size_t, std::string>> sizes;  // adds queued before each size frame, the size
  size_t adds = 0;
  for (auto* c : d.Queued()) {
    if (c->CmdType == TIdteckController::cmAddCard) ++adds;
    // Data starts at index 4 of a Zarn100 frame: after 0x01, the two address digits and the code
    // byte.
    if (c->CmdType == TIdteckController::cmSetCardMemory) sizes.push_back({adds, c->Cmd.substr(4, 5)});
  }
  EXPECT_EQ(adds, 1100u);
  std::vector<std::pair<size_t, std::string>> want = {{0, "00500"}, {500, "01000"}, {1000, "01500"}};
  EXPECT_EQ(sizes, want);
}

// The acknowledged delete leaves CardCount at 0 rather than wrapping the unsigned count.
TEST(IdteckNormalise, DeleteAtZeroNeverWrapsTheCount) {
  Driver d(Variant::Zarn100);
  d.StartClean();
  d->cmdDelUser("1", "", "", "", 1, 0, 0, -1);
  // Exchange sends the next queued command and feeds the given reply back to the driver.
  ASSERT_TRUE(d.Exchange(d.ReplyFrame('B', "Z")));
  EXPECT_EQ(d->CardCount, 0u);
  // The next add sizes the memory for one card, never "00000".
  d->cmdAddUser("2", "1234", "", "", 1, 0, 0, -1);
  EXPECT_EQ(d.Queued()[0]->Cmd, RequestFrame(Variant::Zarn100, 1, 'O', "00500"));
  // A direct size request of 0 or less still asks for one step.
  TIdteckPeer::cmdSetCardMemory(*d, 0);
  TIdteckPeer::cmdSetCardMemory(*d, -20);
  auto q = d.Queued();
  EXPECT_EQ(q[q.size() - 2]->Cmd, RequestFrame(Variant::Zarn100, 1, 'O', "00500"));
  EXPECT_EQ(q.back()->Cmd, RequestFrame(Variant::Zarn100, 1, 'O', "00500"));
}

// CardCount changes only on a 'Z' reply. Queuing an add or delete does not move it.
TEST(IdteckNormalise, CountFollowsOnlyAcknowledgements) {
  Driver d(Variant::Zarn100);
  d.StartClean();
  TIdteckPeer::FCardMemory(*d) = 10000;
  d->cmdAddUser("1", "1234", "", "", 1, 0, 0, -1);
  d->cmdAddUser("2", "1234", "", "", 1, 0, 0, -1);
  d->cmdDelUser("3", "", "", "", 1, 0, 0, -1);
  ASSERT_TRUE(d.Exchange(d.ReplyFrame('A', "Z")));
  EXPECT_EQ(d->CardCount, 1u);
  // The "B" reply logs error 66 and leaves the count at 1.
  ASSERT_TRUE(d.Exchange(d.ReplyFrame('A', "B")));  // memory full: counted as nothing
  EXPECT_EQ(d->CardCount, 1u);
  // A two-character reply is not an acknowledgement. It logs 301 and leaves the count unchanged.
  ASSERT_TRUE(d.Exchange(d.ReplyFrame('B', "ZZ")));  // not an acknowledgement: 301, no change
  EXPECT_EQ(d->CardCount, 1u);
  EXPECT_EQ(d.log.ErrorsWith(66), 1u);
  EXPECT_EQ(d.log.ErrorsWith(301), 1u);
}

// Fifteen data characters follow the code byte. The two instants check the text on both sides of a
// year change.
TEST(IdteckNormalise, ClockText) {
  Driver d(Variant::Zarn100);
  d->cmdSetCtrTime(comm::TDateTime(2017, 12, 31, 23, 59, 59), -1);
  d->cmdSetCtrTime(comm::TDateTime(2018, 1, 1, 0, 0, 0), -1);
  auto q = d.Queued();
  EXPECT_EQ(q[0]->Cmd.substr(4, 15), "201712317235960");
  EXPECT_EQ(q[1]->Cmd.substr(4, 15), "201801011000001");
}

}  // namespace
