// Golden frames: each row is one builder call on a model, door mode and
// firmware band, with every command it queues: the exact frame, command
// number, expected reply length, carried text, database id, queue position
// and due time. A refused row queues nothing and raises error 702 once.
#include <gtest/gtest.h>

#include <functional>

#include "Golden.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace ztest;

namespace {

// One command a builder must queue. Body holds only address, code and data; the test wraps it with
// Frame(), which adds the start byte, the check digits and the end byte. A wrong data byte and a
// wrong check digit therefore both show up as one frame mismatch.
struct Want {
  std::string Body;  // address, code, data (the check digits are added)
  // Compared with the queued command's CmdType.
  int Number;
  // Compared with ExpectedCount. In this table only the close-relay rows expect a nonzero count,
  // 10.
  int Expected;
  // Compared with TempParameter. For card rows it is the card padded to ten digits, for example
  // "0000001234". For relay rows it is the relay value as text.
  std::string Text;
  // -1 stands for no id: the check compares it with a stored DBID of 0.
  int32_t Dbid;
  // Pos 0 means the command went ahead of the marker queued before the call. Pos 1 and up means it
  // sits behind the marker.
  size_t Pos;              // position in the queue, the marker command included
  // Otherwise the command must report a due time of exactly the tick read before the call plus
  // this many milliseconds.
  uint32_t DueInMs = 0;    // 0: due at once
  // Compared with TempParameter2. Only the mask rows set it, to the output mask as decimal text.
  std::string Text2 = "";  // second carried text
};

// One table row: the model the driver is configured as, the single builder call, and either the
// commands it must queue or a refusal.
struct Row {
  std::string Name;
  Model M;
  std::function<void(TZarn200&)> Call;
  // Each Want names its own queue position, so the order of this vector need not follow the order
  // in the queue.
  std::vector<Want> Queued;
  // When true, Queued is empty. The test then expects exactly one request-refused error and a
  // queue holding only the marker.
  bool Refused = false;
  // Runs after Configure and before the recorder listens and the marker is queued. State it sets
  // up can override the model, and any error it raises is not counted.
  std::function<void(TZarn200&)> Prepare = nullptr;
};

// Command type of the marker queued before each call. It differs from every Number in the table,
// so the marker cannot be mistaken for a queued frame.
constexpr int32_t kMarkerType = 99;

// Concatenates n copies of s; n of zero or less gives an empty string.
std::string Rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Body of a time-schedule write with the test pattern below.
std::string TSBody(int code) {
  // The schedule code goes into the third byte, right after the two fixed bytes.
  std::string b = BytesOfHex("01 D3") + std::string(1, static_cast<char>(code));
  // 8 × 4 × 4 = 128 values follow. Each is packed as two decimal digits, tens in the high nibble.
  // For code 3, i=0, j=1, k=2 the value is 9, byte 0x09. For code 3, i=1, j=0, k=0 it is 19, byte
  // 0x19.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        // Must match TSPattern's formula exactly, with code standing in for c.
        const int v = (i * 16 + j * 4 + k + code) % 60;
        b.push_back(static_cast<char>((v / 10) << 4 | (v % 10)));
      }
  // A trailing zero byte closes the body, so a full body is 2 + 1 + 128 + 1 = 132 bytes.
  b.push_back('\0');
  return b;
}
// Fills schedules 1 to 16 with the formula TSBody uses, so TSBody(c) is the expected body for any
// c in that range. The codes 1 to 16 differ modulo 60, so every byte differs between schedules. A
// builder that sent the wrong schedule would therefore fail the frame check.
void TSPattern(TZarn200& z) {
  for (int c = 1; c <= 16; ++c)
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) TZarn200Peer::SetTSByte(z, c, i, j, k, static_cast<uint8_t>((i * 16 + j * 4 + k + c) % 60));
}

// After the code come 32 pairs of packed decimal bytes, 64 in all, with no trailing byte. The
// first of each pair cycles 1..31, the second 1..12. For i=31 the pair is 1 and 8, bytes 0x01
// 0x08. For i=11 it is 12 and 12, bytes 0x12 0x12.
std::string HolidayBody(int code) {
  std::string b = BytesOfHex("01 D4") + std::string(1, static_cast<char>(code));
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 2; ++j) {
      const int v = j == 0 ? (i % 31) + 1 : (i % 12) + 1;
      b.push_back(static_cast<char>((v / 10) << 4 | (v % 10)));
    }
  return b;
}
// Sets codes 1 to 8 to the same values, so HolidayBody(2) fits whichever code is written. Codes 0
// and 9 fall outside this range and are the refused rows.
void HolidayPattern(TZarn200& z) {
  for (int c = 1; c <= 8; ++c)
    for (int i = 0; i < 32; ++i) {
      // Cell index 0 is the first byte of each pair in HolidayBody; index 1 is the second.
      TZarn200Peer::SetHolidayByte(z, c, i, 0, static_cast<uint8_t>((i % 31) + 1));
      TZarn200Peer::SetHolidayByte(z, c, i, 1, static_cast<uint8_t>((i % 12) + 1));
    }
}

// IO-table pattern: stored row e holds e + cell, shadow row r holds 100 + r + byte.
void IOPattern(TZarn200& z) {
  // Stored row e gets cells e..e+7, cast to uint8_t.
  for (int e = 0; e < kZarn200EventCount; ++e)
    for (int k = 0; k < 8; ++k) TZarn200Peer::SetIOTableCell(z, e, k, static_cast<uint8_t>(e + k));
  // Shadow rows are numbered 1 to 28, the same numbers IOBody gives the controller rows.
  for (int r = 1; r <= 28; ++r)
    for (int b = 0; b < 8; ++b) TZarn200Peer::SetIOTableShadow(z, r, b, static_cast<uint8_t>(100 + r + b));
}
// rowEvent[r - 1] is the stored row of controller row r; shared rows send their shadow.
std::string IOBody(const std::vector<int>& rowEvent, const std::vector<int>& shared, bool lead) {
  // Starts with the two fixed bytes. lead adds one zero byte before the rows, as the fire panel
  // and temperature module frames from 732 show.
  std::string b = BytesOfHex("01 D9");
  if (lead) b.push_back('\0');
  // One controller row per entry: 20 for the Zarn110 at 650 and the fire panel, 28 for the Zarn110
  // and Zarn130 at 720.
  for (size_t i = 0; i < rowEvent.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    // A shared row ignores its rowEvent entry. In both tables below, every entry of 0 is also
    // listed as shared.
    const bool isShared = std::find(shared.begin(), shared.end(), r) != shared.end();
    for (int k = 0; k < 8; ++k)
      b.push_back(static_cast<char>(isShared ? 100 + r + k : rowEvent[i] + (7 - k)));
  }
  return b;
}
// Gives 1..n, so controller row r sends stored row r.
std::vector<int> Identity(int n) {
  std::vector<int> v;
  for (int r = 1; r <= n; ++r) v.push_back(r);
  return v;
}

// Sets the reader count to the number of triples. Then, for reader i+1, it sets the mode, the
// schedule mode and the schedule, in that order. Readers past the count are not touched.
void SetReaders(TZarn200& z, std::vector<std::array<int, 3>> modes) {
  z.SetReadersCount(static_cast<uint8_t>(modes.size()));
  for (size_t i = 0; i < modes.size(); ++i) {
    const auto r = static_cast<uint8_t>(i + 1);
    z.SetReadersMode(r, static_cast<uint8_t>(modes[i][0]));
    z.SetReadersModeTS(r, static_cast<uint8_t>(modes[i][1]));
    z.SetReadersTS(r, static_cast<uint8_t>(modes[i][2]));
  }
}

// Element i is the pair {duress on-flag, PIN} of reader i+1, written straight into the driver's
// table through the peer.
void SetDuress(TZarn200& z, std::array<int, 4> on, std::array<int, 4> pin) {
  for (size_t i = 0; i < 4; ++i) TZarn200Peer::FDurresMode(z)[i] = {static_cast<uint8_t>(on[i]), static_cast<uint8_t>(pin[i])};
}

// Ten bytes 00 00 00 00 00 00 01 02 03 04, the card field of every "1234" frame.
const std::string C1234 = Card("1234");
// Twelve-byte relay masks with only the last byte set. kRelayNone is the all-zero mask a
// relay-panel delete sends as its rights.
const std::string kRelay2 = BytesOfHex("00 00 00 00 00 00 00 00 00 00 00 02");
const std::string kRelay4 = BytesOfHex("00 00 00 00 00 00 00 00 00 00 00 04");
const std::string kRelay5 = BytesOfHex("00 00 00 00 00 00 00 00 00 00 00 05");
const std::string kRelayNone = std::string(12, '\0');


// Builds the whole table afresh on each call. Rows made by add list what they queue; rows made by
// refused carry no frames.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  // Takes the row by value and moves it in, so the braced literals at the call sites build each
  // row once.
  auto add = [&](Row r) { rows.push_back(std::move(r)); };
  // A refused row has an empty Queued and Refused set. prepare is optional and runs just as in any
  // other row.
  auto refused = [&](std::string name, Model m, std::function<void(TZarn200&)> call,
                     std::function<void(TZarn200&)> prepare = nullptr) {
    Row r{std::move(name), m, std::move(call), {}, true, std::move(prepare)};
    rows.push_back(std::move(r));
  };
  // Returns a call that passes the card number both as the card and as the fourth text argument,
  // with an empty third argument. The lambda copies every argument, so each row owns its values.
  auto addUser = [](std::string card, std::string pin, uint32_t relay, uint32_t ts, uint32_t priv, int32_t dbid) {
    return [=](TZarn200& z) { z.cmdAddUser(card, pin, "", card, relay, ts, priv, dbid); };
  };
  // Same argument layout as addUser, aimed at cmdDelUser.
  auto delUser = [](std::string card, std::string pin, uint32_t relay, uint32_t ts, uint32_t priv, int32_t dbid) {
    return [=](TZarn200& z) { z.cmdDelUser(card, pin, "", card, relay, ts, priv, dbid); };
  };

  // ---- card write (cmdAddUser / cmdAddUserReal)
  add({"add, the vector at 720",
       Z110(720),
       addUser("1234", "7391", 1, 2, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 02 01 01"), 2, 0, "", -1, 1}}});
  // From 732 the card frame grows. After the four PIN digits, 720 sends three bytes (02 01 01);
  // 733 sends six (02 00 00 00 01 01).
  add({"add, the vector at 733",
       Z110(733),
       addUser("1234", "7391", 1, 2, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 02 00 00 00 01 01"), 2, 0, "", -1, 1}}});
  // 732 itself takes the long form, so the firmware boundary is inclusive.
  add({"add, the same card at exactly 732",
       Z110(732),
       addUser("1234", "7391", 1, 2, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 02 00 00 00 01 01"), 2, 0, "", -1, 1}}});
  // Privilege 261 = 1 + 256 + 4 on door 2. The frame ends 10 22 22 where the door-1 rows end 02 01
  // 01, and dbid 5 stays on the command.
  add({"add, option A of door 2 travels as option B",
       Z110(720),
       addUser("1234", "7391", 2, 1, 1 + 256 + 4, 5),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 10 22 22"), 2, 0, "", 5, 1}}});
  // PIN "12" is padded to four digits, 00 00 01 02. Card 98765 fills the field as six zero bytes
  // then 09 08 07 06 05.
  add({"add, one-door Zarn110 at 705: both readers",
       Z110(705, cm1Door),
       addUser("98765", "12", 1, 3, 2, 8),
       {{BytesOfHex("01 D1") + Card("98765") + BytesOfHex("00 00 01 02 33 03 03"), 2, 0, "", 8, 1}}});
  // An empty PIN yields four zero digit bytes in the PIN field.
  add({"add, empty PIN is padded to 0000 before the default",
       Z110(720),
       addUser("1234", "", 1, 2, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("00 00 00 00 02 01 01"), 2, 0, "", -1, 1}}});
  // Schedule 5 goes out as 00 on the Zarn170 at 705.
  add({"add, Zarn170 below 711 sends TS byte 0",
       Of(ztZarn170, 705, cm4Door, 8),
       addUser("1234", "4321", 3, 5, 8, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("04 03 02 01 00 04 04"), 2, 0, "", -1, 1}}});
  add({"add, Zarn130 at 720 puts TS code and 3 into the reader's field",
       Of(ztZarn130, 720, cm4Door, 17),
       addUser("1234", "4321", 2, 6, 4, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("04 03 02 01 08 02 02"), 2, 0, "", -1, 1}}});
  add({"add, Zarn160 at 720: door rights with alarm values",
       Of(ztZarn160, 720, cm2Door, 7),
       addUser("1234", "4321", 1, 3, 2 + 512, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("04 03 02 01 03 11 11"), 2, 0, "", -1, 1}}});
  // The Zarn180 sends five bytes after the PIN where the Zarn160 row above sends three.
  add({"add, Zarn180 mode 2 door 1: slots 1 and 2 with alarm",
       Of(ztZarn180, 720, cm2Door, 10),
       addUser("1234", "4321", 1, 1, 2 + 512, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("04 03 02 01 05 03 03 03 03"), 2, 0, "", -1, 1}}});
  add({"add, Zarn180 mode 4 door 4: reader 4's field",
       Of(ztZarn180, 720, cm4Door, 10),
       addUser("1234", "4321", 4, 2, 16 + 4096, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("04 03 02 01 80 08 08 08 08"), 2, 0, "", -1, 1}}});
  add({"add, Zarn115 mode 1 door 1: door 1 only with alarm",
       Of(ztZarn115, 720, cm1Door, 11),
       addUser("1234", "4321", 1, 2, 2 + 512, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("04 03 02 01 22 03 03 01 01"), 2, 0, "", -1, 1}}});
  // Below 700 an add first queues a card lookup (number 17, code F1, the card field only) whose
  // text is the padded card. dbid 44 is not on the lookup; TheLookUpCarriesThePendingRequest
  // checks where the add's values go.
  add({"add, Zarn110 at 650 looks the card up first",
       Z110(650),
       addUser("1234", "7391", 1, 2, 2, 44),
       {{BytesOfHex("01 F1") + C1234, 17, 0, "0000001234", -1, 1}}});
  add({"add, Zarn110 at 550 looks the card up first",
       Z110(550),
       addUser("1234", "7391", 2, 2, 2, 44),
       {{BytesOfHex("01 F1") + C1234, 17, 0, "0000001234", -1, 1}}});
  // cmdAddUserReal writes the card without a lookup, even at 650. The card arrives already as ten
  // digits, and dbid 3 lands on the command.
  add({"add real, Zarn110 at 650: one door byte R + P",
       Z110(650),
       [](TZarn200& z) { TZarn200Peer::cmdAddUserReal(z, "0000001234", "1234", "", "", 1, 2, 2, 3); },
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("01 02 03 04 02 03"), 2, 0, "", 3, 1}}});
  // On the relay panel the same twelve-byte mask appears twice after the card, and no PIN bytes
  // are sent.
  add({"add, relay panel mode 1: relay 2 as a mask, twice",
       Of(ztRelayPanel, 710, cm1Door, 30, 16),
       addUser("1234", "", 2, 0, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + kRelay2 + kRelay2, 2, 0, "", -1, 1}}});
  // Relay 32 needs the 40-relay panel configured here. Its mask is repeated twice, just like relay
  // 2's.
  add({"add, relay panel mode 1: relay 32 is the top bit",
       Of(ztRelayPanel, 736, cm1Door, 30, 40),
       addUser("1234", "", 32, 0, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + Rep(BytesOfHex("01 02 08 00 00 00 00 00 00 00 00 00"), 2), 2, 0, "", -1, 1}}});
  // In mode 3 the relay argument 5 shows up unchanged as the last mask byte.
  add({"add, relay panel mode 3: relay mask as given",
       Of(ztRelayPanel, 736, cm3Door, 30, 16),
       addUser("1234", "", 5, 0, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + kRelay5 + kRelay5, 2, 0, "", -1, 1}}});
  // Mode 4 queues nothing and raises no error, unlike a refused row.
  add({"add, relay panel mode 4: nothing, no error", Of(ztRelayPanel, 736, cm4Door, 30, 16),
       addUser("1234", "", 1, 0, 2, -1),
       {}});
  // No frame and no error, so the row passes only if the error list stays empty.
  add({"add, fire panel has no card frame: nothing, no error", Of(ztFirePanel, 720, cmNoDoor, 18),
       addUser("1234", "", 1, 0, 2, -1), {}});
  // PIN 255 = 0xFF goes out as eight hex digits, one per byte, high digit first: 00 00 00 00 00 00
  // 0F 0F. Four zero bytes follow.
  add({"add, MF reader: PIN as 8 hex digits, relay as object code",
       Of(ztMFReader, 720, cmMFReader, 40),
       addUser("1234", "255", 1, 0, 2, 6),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("00 00 00 00 00 00 0F 0F 00 00 00 00"), 2, 0, "", 6, 1}}});
  // 4294967295 = 0xFFFFFFFF, the top of 32 bits, makes all eight digits F. One more is refused
  // below.
  add({"add, MF reader: the largest PIN",
       Of(ztMFReader, 720, cmMFReader, 40),
       addUser("1234", "4294967295", 1, 0, 2, 6),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("0F 0F 0F 0F 0F 0F 0F 0F 00 00 00 00"), 2, 0, "", 6, 1}}});
  // The object code comes from the reader config set in Prepare: 0x1A2B goes out as 01 0A 02 0B,
  // not as the relay argument 3. PIN 16 = 0x10 gives 00 00 00 00 00 00 01 00.
  add({"add real, MF controller sends its object code",
       Of(ztMFReader, 720, cmMFController, 40),
       [](TZarn200& z) { TZarn200Peer::cmdAddUserReal(z, "1234", "16", "", "", 3, 0, 0, 6); },
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("00 00 00 00 00 00 01 00 01 0A 02 0B"), 2, 0, "", 6, 1}},
       false,
       [](TZarn200& z) { TZarn200Peer::fMFReaderConfig(z).ObjCode = 0x1A2B; }});
  // 0xFFFF is the largest object code accepted: four F digits. 0x10000 is refused further down.
  add({"add real, MF reader: object code 0xFFFF",
       Of(ztMFReader, 720, cmMFReader, 40),
       [](TZarn200& z) { TZarn200Peer::cmdAddUserReal(z, "1234", "0", "", "", 0xFFFF, 0, 0, 6); },
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("00 00 00 00 00 00 00 00 0F 0F 0F 0F"), 2, 0, "", 6, 1}}});
  // From 732 schedule 16 is accepted, and its byte in the frame is 00.
  add({"add, TS code 16 fits from 732",
       Z110(733),
       addUser("1234", "7391", 1, 16, 2, -1),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 00 00 00 00 01 01"), 2, 0, "", -1, 1}}});
  // Refusals: card numbers and PINs that do not fit.
  refused("refuse, card of 11 digits", Z110(720), addUser("12345678901", "7391", 1, 2, 2, -1));
  // Cards must be digits only. Letters, dashes and more than ten digits are each refused with one
  // error and nothing queued.
  refused("refuse, card without digits", Z110(720), addUser("abc", "7391", 1, 2, 2, -1));
  refused("refuse, card with a dash", Z110(720), addUser("12-34", "7391", 1, 2, 2, -1));
  // The dash is refused before the lookup that firmware below 700 would otherwise queue.
  refused("refuse, card with a dash below 700", Z110(550), addUser("12-34", "7391", 2, 2, 2, 44));
  // Deletes check the card the same way adds do.
  refused("refuse, delete of a card with a dash", Z110(720), delUser("12-34", "7391", 1, 2, 2, -1));
  // Five digits do not fit the four PIN digit bytes.
  refused("refuse, PIN of five digits", Z110(720), addUser("1234", "12345", 1, 2, 2, -1));
  // Below 700 too long a PIN is refused as well, so no lookup is queued.
  refused("refuse, PIN of six digits below 700", Z110(650), addUser("1234", "123456", 1, 2, 2, -1));
  refused("refuse, PIN with a letter", Z110(720), addUser("1234", "12a4", 1, 2, 2, -1));
  // 4294967296 is one past 0xFFFFFFFF.
  refused("refuse, MF PIN above 32 bits", Of(ztMFReader, 720, cmMFReader, 40),
          addUser("1234", "4294967296", 1, 0, 2, -1));
  // A value far past 64 bits is refused too.
  refused("refuse, MF PIN above 32 bits below 700", Of(ztMFReader, 650, cmMFReader, 40),
          addUser("1234", "99999999999999999999999", 1, 0, 2, -1));
  refused("refuse, card of 11 digits below 700", Z110(650), addUser("12345678901", "7391", 1, 2, 2, -1));
  // Refusals: masks that would wrap.
  refused("refuse, relay panel relay 0", Of(ztRelayPanel, 736, cm1Door, 30, 16), addUser("1234", "", 0, 0, 2, -1));
  // Relay 33 is refused even on a panel with 40 relays.
  refused("refuse, relay panel relay 33", Of(ztRelayPanel, 736, cm2Door, 30, 40), addUser("1234", "", 33, 0, 2, -1));
  refused("refuse, MF object code above 0xFFFF", Of(ztMFReader, 720, cmMFReader, 40),
          [](TZarn200& z) { TZarn200Peer::cmdAddUserReal(z, "1234", "0", "", "", 0x10000, 0, 0, 6); });
  // Refusals: TS code of 16 or more below 732.
  refused("refuse, TS 16 at 720", Z110(720), addUser("1234", "7391", 1, 16, 2, -1));
  refused("refuse, TS 16 at 650", Z110(650), addUser("1234", "7391", 1, 16, 2, -1));
  // Schedule 200 fails the same below-732 limit on another model.
  refused("refuse, TS 200 at 705 on a Zarn170", Of(ztZarn170, 705, cm4Door, 8), addUser("1234", "7391", 1, 200, 2, -1));

  // ---- card delete
  add({"delete, Zarn110 at 720",
       Z110(720),
       delUser("1234", "7391", 1, 2, 2, 9),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 02 00 01"), 2, 0, "0000001234", 9, 1}}});
  // A delete uses the add frame with the byte before the last cleared: 01 01 becomes 00 01 at both
  // bands. The padded card rides in the text.
  add({"delete, Zarn110 at 733",
       Z110(733),
       delUser("1234", "7391", 1, 2, 2, 9),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 02 00 00 00 00 01"), 2, 0, "0000001234", 9, 1}}});
  // With privilege 1 + 256 + 2 + 512 the last byte is 51 instead of 01, while the byte before it
  // is still cleared.
  add({"delete, Zarn160 at 720 keeps the option values",
       Of(ztZarn160, 720, cm2Door, 7),
       delUser("1234", "7391", 1, 2, 1 + 256 + 2 + 512, 9),
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("07 03 09 01 02 00 51"), 2, 0, "0000001234", 9, 1}}});
  // A relay-panel delete sends the all-zero rights mask, then relay 3 as 04, the value 1 << (3 −
  // 1).
  add({"delete, relay panel: no rights on that one relay",
       Of(ztRelayPanel, 710, cm1Door, 30, 16),
       delUser("1234", "", 3, 0, 0, 9),
       {{BytesOfHex("01 D1") + C1234 + kRelayNone + kRelay4, 2, 0, "0000001234", 9, 1}}});
  // As with adds, a delete below 700 queues the lookup and carries the request on it.
  add({"delete, Zarn110 at 650 looks the card up first",
       Z110(650),
       delUser("1234", "7391", 2, 2, 4, 9),
       {{BytesOfHex("01 F1") + C1234, 17, 0, "0000001234", -1, 1}}});
  // cmdDelUserReal sends a separate command, number 3 with code D2, carrying only the card.
  add({"delete real, Zarn110 at 650",
       Z110(650),
       [](TZarn200& z) { TZarn200Peer::cmdDelUserReal(z, "0000001234", "", "", "", 1, 0, 0, 9); },
       {{BytesOfHex("01 D2") + C1234, 3, 0, "0000001234", 9, 1}}});
  // A delete obeys the same schedule limit as an add.
  refused("refuse, delete TS 16 at 720", Z110(720), delUser("1234", "7391", 1, 16, 2, -1));
  // Deletes on the relay panel keep the relay range 1 to 32 as well.
  refused("refuse, delete relay 0 on the relay panel", Of(ztRelayPanel, 736, cm1Door, 30, 16),
          delUser("1234", "", 0, 0, 0, -1));
  refused("refuse, delete relay 33 on the relay panel", Of(ztRelayPanel, 736, cm1Door, 30, 40),
          delUser("1234", "", 33, 0, 0, -1));
  // Eleven nines exceed the ten-digit card field.
  refused("refuse, delete card of 11 digits", Z110(720), delUser("99999999999", "", 1, 0, 0, -1));

  // ---- relays
  add({"open relay from 704: one frame with the time",
       Z110(720),
       [](TZarn200& z) { z.cmdOpenRelay(2, 5, 7); },
       {{BytesOfHex("01 DB 02 01 05"), 20, 0, "2", 7, 0}}});
  // Below 704 the open frame carries no time. The driver also queues a close (21) due 5 × 1000 =
  // 5000 ms after the tick. The close ends up at the head, the open behind it, and the marker
  // last.
  add({"open relay below 704: open, then a close due later",
       Z110(703),
       [](TZarn200& z) { z.cmdOpenRelay(2, 5, 7); },
       {{BytesOfHex("01 DB 02 01"), 20, 0, "2", 7, 1}, {BytesOfHex("01 DB 02 00"), 21, 0, "2", 7, 0, 5000}}});
  // With time 0 no close is queued; the open still goes ahead of the marker.
  add({"open relay below 704 without time: no close",
       Z110(650),
       [](TZarn200& z) { z.cmdOpenRelay(3, 0, -1); },
       {{BytesOfHex("01 DB 03 01"), 20, 0, "3", -1, 0}}});
  // The relay panel sends a mask and no time even though the time is 5, and no close follows.
  add({"open relay on the relay panel: a mask, no time, no close",
       Of(ztRelayPanel, 703, cm1Door, 30, 16),
       [](TZarn200& z) { z.cmdOpenRelay(4, 5, -1); },
       {{BytesOfHex("01 DB") + kRelay4, 20, 0, "4", -1, 0}}});
  // Closes wait for a ten-byte reply. From 704 the frame adds the time byte, here 02.
  add({"close relay from 704 awaits ten bytes",
       Z110(720),
       [](TZarn200& z) { z.cmdCloseRelay(3, 2, -1); },
       {{BytesOfHex("01 DB 03 00 02"), 21, 10, "3", -1, 0}}});
  // Below 704 the time byte is dropped but the expected reply length stays 10.
  add({"close relay below 704",
       Z110(703),
       [](TZarn200& z) { z.cmdCloseRelay(3, 2, -1); },
       {{BytesOfHex("01 DB 03 00"), 21, 10, "3", -1, 0}}});
  // The relay panel closes by relay number, one byte, plus a zero byte.
  add({"close relay on the relay panel: one relay byte",
       Of(ztRelayPanel, 736, cm1Door, 30, 16),
       [](TZarn200& z) { z.cmdCloseRelay(4, 0, -1); },
       {{BytesOfHex("01 DB 04 00 00"), 21, 10, "4", -1, 0}}});

  // With three relays the driver queues one open per relay, masks 01, 02 and 04, each with its
  // mask as text and dbid 2. They take positions 0 to 2, ahead of the marker.
  add({"open all relays of a relay panel with 3 relays",
       Of(ztRelayPanel, 736, cm1Door, 30, 3),
       [](TZarn200& z) { z.cmdOpenAllRelays(4, 2); },
       {{BytesOfHex("01 DB 00 00 00 00 00 00 00 00 00 00 00 01"), 20, 0, "1", 2, 0},
        {BytesOfHex("01 DB 00 00 00 00 00 00 00 00 00 00 00 02"), 20, 0, "2", 2, 1},
        {BytesOfHex("01 DB 00 00 00 00 00 00 00 00 00 00 00 04"), 20, 0, "4", 2, 2}}});
  // A Zarn110 opens relays 4 down to 1, all ahead of the marker, with -1 giving DBID 0.
  add({"open all relays of a Zarn110",
       Z110(703),
       [](TZarn200& z) { z.cmdOpenAllRelays(0, -1); },
       {{BytesOfHex("01 DB 04 01"), 20, 0, "4", -1, 0},
        {BytesOfHex("01 DB 03 01"), 20, 0, "3", -1, 1},
        {BytesOfHex("01 DB 02 01"), 20, 0, "2", -1, 2},
        {BytesOfHex("01 DB 01 01"), 20, 0, "1", -1, 3}}});

  // ---- clock, address, system
  add({"set time, the vector",
       Z110(720),
       [](TZarn200& z) { z.cmdSetCtrTime(TDateTime(2026, 12, 12, 23, 59, 59), 3); },
       {{BytesOfHex("01 D7 60 59 23 06 12 12 26"), 11, 0, "", 3, 1}}});
  // Reads carry no data byte and keep the marker ahead of them.
  add({"get time", Z110(720), [](TZarn200& z) { z.cmdGetCtrTime(); }, {{BytesOfHex("01 F7"), 12, 0, "", -1, 1}}});
  // The new address goes out as the third byte, with "9" as the text and dbid 4 on the command.
  add({"change address", Z110(720), [](TZarn200& z) { z.cmdChangeID(9, 4); }, {{BytesOfHex("01 D0 09"), 9, 0, "9", 4, 1}}});
  // 300 − 256 = 44 = 0x2C, the low byte; the text keeps "300".
  add({"change address to 300 sends its low byte", Z110(720), [](TZarn200& z) { z.cmdChangeID(300, -1); },
       {{BytesOfHex("01 D0 2C"), 9, 0, "300", -1, 1}}});
  // Each init repeats its data byte twice: siFull, siUsers, siEvents and siTSClear send 01, 03, 04
  // and 05, while their texts run "0", "1", "2", "3".
  add({"system init full", Z110(720), [](TZarn200& z) { z.cmdSystemInit(siFull, 2); },
       {{BytesOfHex("01 DC 01 01"), 8, 0, "0", 2, 1}}});
  add({"system init users", Z110(733), [](TZarn200& z) { z.cmdSystemInit(siUsers, -1); },
       {{BytesOfHex("01 DC 03 03"), 8, 0, "1", -1, 1}}});
  add({"system init events", Z110(733), [](TZarn200& z) { z.cmdSystemInit(siEvents, -1); },
       {{BytesOfHex("01 DC 04 04"), 8, 0, "2", -1, 1}}});
  add({"system init schedules", Z110(600), [](TZarn200& z) { z.cmdSystemInit(siTSClear, -1); },
       {{BytesOfHex("01 DC 05 05"), 8, 0, "3", -1, 1}}});
  // siOrrin is refused on both sides of 732.
  refused("refuse, siOrrin below 732 (maker's bytes unknown)", Z110(720),
          [](TZarn200& z) { z.cmdSystemInit(siOrrin, -1); });
  refused("refuse, siOrrin from 732 (maker's bytes unknown)", Z110(733),
          [](TZarn200& z) { z.cmdSystemInit(siOrrin, -1); });

  // ---- poll and reads
  add({"poll", Z110(720), [](TZarn200& z) { z.cmdPool(); }, {{BytesOfHex("01 FA"), 4, 0, "", -1, 1}}});
  // Unlike the poll, the confirmation goes to the head of the queue, ahead of the marker.
  add({"poll confirmation at the head", Z110(720), [](TZarn200& z) { z.cmdPoolConfirm(); },
       {{BytesOfHex("01 DA"), 5, 0, "", -1, 0}}});
  // cmdGetVersion drops its dbid argument 55, so DBID is 0. Firmware 0 is configured and still
  // accepted.
  add({"version, database id always -1", Z110(0), [](TZarn200& z) { z.cmdGetVersion(55); },
       {{BytesOfHex("01 F0"), 16, 0, "", -1, 1}}});
  add({"status", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetStatus(z); }, {{BytesOfHex("01 FD"), 13, 0, "", -1, 1}}});
  add({"controller mode read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetControllerMode(z); },
       {{BytesOfHex("01 F5"), 15, 0, "", -1, 1}}});
  add({"reader mode read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetReaderMode(z); }, {{BytesOfHex("01 F6"), 25, 0, "", -1, 1}}});
  add({"duress read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetDurresMode(z); }, {{BytesOfHex("01 F8"), 27, 0, "", -1, 1}}});
  add({"APB read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetAPBMode(z); }, {{BytesOfHex("01 FC"), 29, 0, "", -1, 1}}});
  add({"input mask read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetInputMask(z); }, {{BytesOfHex("01 FB"), 31, 0, "", -1, 1}}});
  add({"output schedule read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdGetOutTS(z); }, {{BytesOfHex("01 FF"), 35, 0, "", -1, 1}}});
  // The schedule number follows the code as a single byte.
  add({"time schedule read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadTS(z, 3); }, {{BytesOfHex("01 F3 03"), 22, 0, "", -1, 1}}});
  // The holiday read keeps its dbid, 12, unlike the version read.
  add({"holiday read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadHoliday(z, 2, 12); },
       {{BytesOfHex("01 F4 02"), 6, 0, "", 12, 1}}});
  // 731 and 732 bracket the boundary from which the IO table read gains a zero byte.
  add({"IO table read below 732", Z110(731), [](TZarn200& z) { TZarn200Peer::cmdReadIOTable(z); },
       {{BytesOfHex("01 F9"), 10, 0, "", -1, 1}}});
  add({"IO table read from 732", Z110(732), [](TZarn200& z) { TZarn200Peer::cmdReadIOTable(z); },
       {{BytesOfHex("01 F9 00"), 10, 0, "", -1, 1}}});
  // The count read sends five zero data bytes.
  add({"card count read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadRegisteredCardsCount(z); },
       {{BytesOfHex("01 F2 00 00 00 00 00"), 18, 0, "", -1, 1}}});
  // The card goes out padded to ten digits, with dbid 5 on the command.
  add({"card read", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadCard(z, "1234", 5); },
       {{BytesOfHex("01 F1") + C1234, 17, 0, "0000001234", 5, 1}}});
  refused("refuse, card read of 11 digits", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadCard(z, "12345678901", 5); });
  refused("refuse, card read of a letter", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadCard(z, "12a4", 5); });
  // An empty card is refused, not padded to zeros.
  refused("refuse, card read of nothing", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdReadCard(z, "", 5); });
  // 25 cards are fetched in three requests of 0x0B, 0x0B and 0x03 cards, 11 + 11 + 3 = 25. The
  // texts 1, 12 and 23 are 1 + 11·k. Only the last request carries dbid 31.
  add({"card list of 25 cards",
       Model{ztZarn110, 720, cm2Door, 6, 0, 25},
       [](TZarn200& z) { z.cmdReadRegisteredCards(31); },
       {{BytesOfHex("01 F2 00 00 00 01 0B"), 18, 0, "1", -1, 1},
        {BytesOfHex("01 F2 00 00 01 02 0B"), 18, 0, "12", -1, 2},
        {BytesOfHex("01 F2 00 00 02 03 03"), 18, 0, "23", 31, 3}}});
  // The balance goes to the head with number 38 and DBID 0. The third argument 0x1F is split into
  // nibbles, 01 0F.
  add({"vending balance at the head",
       Of(ztVending, 720, cmVendingNormal, 16),
       [](TZarn200& z) { z.cmdSendBalance("1234", 300, 0x1F); },
       {{BytesOfHex("01 D1") + C1234 + BytesOfHex("00 02 05 00 01 0F"), 38, 0, "", 0, 0}}});
  // A negative balance sends four zero bytes. 0x1A2 keeps only its low byte, 0xA2, sent as 0A 02.
  add({"vending balance below 0 is 0",
       Of(ztVending, 720, cmVendingNormal, 16),
       [](TZarn200& z) { z.cmdSendBalance("77", -5, 0x1A2); },
       {{BytesOfHex("01 D1") + Card("77") + BytesOfHex("00 00 00 00 0A 02"), 38, 0, "", 0, 0}}});
  // The balance path checks the card like the card builders do.
  refused("refuse, balance for an 11-digit card", Of(ztVending, 720, cmVendingNormal, 16),
          [](TZarn200& z) { z.cmdSendBalance("12345678901", 5, 1); });

  // ---- controller mode
  add({"mode, the vector (Zarn110 710, master card, time factor)",
       Z110(710),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm2Door); },
       {{BytesOfHex("01 D5 52"), 14, 0, "2", -1, 1}},
       false,
       [](TZarn200& z) {
         // Together these give the first byte 0x52 = 0x40 + 0x10 + mode 2.
         TZarn200Peer::MasterCardMode(z) = 1;
         TZarn200Peer::fRelayTimeFactor(z) = 1;
       }});
  // At 650 the same two flags give 0x11: mode 1 plus 0x10, with no 0x40.
  add({"mode, Zarn110 650: master card only",
       Z110(650),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm1Door); },
       {{BytesOfHex("01 D5 11"), 14, 0, "1", -1, 1}},
       false,
       [](TZarn200& z) {
         TZarn200Peer::MasterCardMode(z) = 1;
         TZarn200Peer::fRelayTimeFactor(z) = 1;
       }});
  // At 600 the master-card flag adds nothing; the byte is the mode alone.
  add({"mode, Zarn110 600: mode alone",
       Z110(600),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm2Door); },
       {{BytesOfHex("01 D5 02"), 14, 0, "2", -1, 1}},
       false,
       [](TZarn200& z) { TZarn200Peer::MasterCardMode(z) = 1; }});
  // From 736 the Zarn180 adds three bytes of line masks, bit i for line i+1. {t,f,t,f} gives 05,
  // {f,t,f,f} gives 02, and all four enabled gives 0F. The first byte is 0x62 = 0x40 + 0x20 + 2.
  add({"mode, Zarn180 740: time factor, event 64, line masks",
       Of(ztZarn180, 740, cm4Door, 10),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm2Door); },
       {{BytesOfHex("01 D5 62 05 02 0F"), 14, 0, "2", -1, 1}},
       false,
       [](TZarn200& z) {
         TZarn200Peer::fRelayTimeFactor(z) = 1;
         TZarn200Peer::fEvent64(z) = 1;
         TZarn200Peer::fSotLineFlags(z) = {true, false, true, false};
         TZarn200Peer::fSotDCFlags(z) = {false, true, false, false};
         TZarn200Peer::fSotLineEnable(z) = {true, true, true, true};
       }});
  add({"mode, Zarn180 736: time factor only, then line masks",
       Of(ztZarn180, 736, cm4Door, 10),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm3Door); },
       {{BytesOfHex("01 D5 43 00 00 08"), 14, 0, "3", -1, 1}},
       false,
       [](TZarn200& z) {
         TZarn200Peer::fRelayTimeFactor(z) = 1;
         TZarn200Peer::fEvent64(z) = 1;
         TZarn200Peer::fDualPersonMode(z) = 1;
         TZarn200Peer::fSotLineEnable(z) = {false, false, false, true};
       }});
  // On the Zarn130 at 737 dual person adds 0x08 to mode 4, giving 0x0C.
  add({"mode, Zarn130 737 with dual person",
       Of(ztZarn130, 737, cm4Door, 17),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm4Door); },
       {{BytesOfHex("01 D5 0C"), 14, 0, "4", -1, 1}},
       false,
       [](TZarn200& z) { TZarn200Peer::fDualPersonMode(z) = 1; }});
  add({"mode, Zarn115 720: line 1 values",
       Of(ztZarn115, 720, cm1Door, 11),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm1Door); },
       {{BytesOfHex("01 D5 01 01 00 01"), 14, 0, "1", -1, 1}},
       false,
       [](TZarn200& z) {
         TZarn200Peer::fSotLineFlags(z) = {true, false, false, false};
         TZarn200Peer::fSotLineEnable(z) = {true, false, false, false};
       }});
  // At 713 only the mode byte is sent.
  add({"mode, Zarn115 713: no line values",
       Of(ztZarn115, 713, cm1Door, 11),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm2Door); },
       {{BytesOfHex("01 D5 02"), 14, 0, "2", -1, 1}}});
  // On the relay panel the time factor makes 0x09 from mode 1, followed by 00 00 and the open time
  // 5.
  add({"mode, relay panel: time factor and open time",
       Of(ztRelayPanel, 736, cm1Door, 30, 16),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm1Door); },
       {{BytesOfHex("01 D5 09 00 00 05"), 14, 0, "1", -1, 1}},
       false,
       [](TZarn200& z) {
         TZarn200Peer::fRelayTimeFactor(z) = 1;
         TZarn200Peer::fRelayDefaultOpenTime(z) = 5;
       }});
  // Vending and MF modes send a small code unrelated to the text. Price holding sends 02 with "7",
  // normal sends 01 with "6", the MF controller 01 with "9", and the MF reader 00 with "8".
  add({"mode, vending price holding", Of(ztVending, 720, cmVendingNormal, 16),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmVendingPriceHolding); }, {{BytesOfHex("01 D5 02"), 14, 0, "7", -1, 1}}});
  add({"mode, vending normal", Of(ztVending, 720, cmVendingNormal, 16),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmVendingNormal); }, {{BytesOfHex("01 D5 01"), 14, 0, "6", -1, 1}}});
  add({"mode, MF controller", Of(ztMFReader, 720, cmMFReader, 40),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmMFController); }, {{BytesOfHex("01 D5 01"), 14, 0, "9", -1, 1}}});
  add({"mode, MF reader", Of(ztMFReader, 720, cmMFReader, 40),
       [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmMFReader); },
       {{BytesOfHex("01 D5 00"), 14, 0, "8", -1, 1}}});
  // A mode outside the type's own family is refused.
  refused("refuse, mode 7 on a Zarn110", Z110(720),
          [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmVendingPriceHolding); });
  refused("refuse, mode 5 on vending", Of(ztVending, 720, cmVendingNormal, 16),
          [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmMultiDoor); });
  refused("refuse, mode 0 on the MF reader", Of(ztMFReader, 720, cmMFReader, 40),
          [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmNoDoor); });
  refused("refuse, MF mode on the relay panel", Of(ztRelayPanel, 720, cm1Door, 30, 16),
          [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cmMFController); });

  // ---- reader modes
  add({"reader modes from 732: mode + 1, schedule mode + 1, schedule",
       Z110(733),
       [](TZarn200& z) { TZarn200Peer::cmdSetReaderMode(z); },
       {{BytesOfHex("01 D6 02 03 03 04 01 05 01 01 00 01 01 00"), 26, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetReaders(z, {{1, 2, 3}, {3, 0, 5}}); }});
  // From 732 each reader takes three bytes (mode + 1, schedule mode + 1, schedule), and readers
  // past the count send 01 01 00. Below 732 the Zarn170 packs two readers a byte, the even one
  // high. Modes {1,3,0,2} give 0x31 then 0x20.
  add({"reader modes, Zarn170 below 732: two readers a byte",
       Of(ztZarn170, 720, cm4Door, 8),
       [](TZarn200& z) { TZarn200Peer::cmdSetReaderMode(z); },
       {{BytesOfHex("01 D6 31 20"), 26, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetReaders(z, {{1, 0, 0}, {3, 0, 0}, {0, 0, 0}, {2, 0, 0}}); }});
  // The Zarn130 from 715 sends each reader's three values without the + 1, twelve bytes for four
  // readers.
  add({"reader modes, Zarn130 from 715: twelve bytes without + 1",
       Of(ztZarn130, 715, cm4Door, 17),
       [](TZarn200& z) { TZarn200Peer::cmdSetReaderMode(z); },
       {{BytesOfHex("01 D6 01 02 03 00 00 00 03 01 07 02 00 00"), 26, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetReaders(z, {{1, 2, 3}, {0, 0, 0}, {3, 1, 7}, {2, 0, 0}}); }});
  // At 714 the same readers send only their modes, one byte each.
  add({"reader modes, Zarn130 at 714: four modes",
       Of(ztZarn130, 714, cm4Door, 17),
       [](TZarn200& z) { TZarn200Peer::cmdSetReaderMode(z); },
       {{BytesOfHex("01 D6 01 00 03 02"), 26, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetReaders(z, {{1, 2, 3}, {0, 0, 0}, {3, 1, 7}, {2, 0, 0}}); }});
  // The Zarn180 at 720 sends the four modes in reader order.
  add({"reader modes, Zarn180 at 720: four modes",
       Of(ztZarn180, 720, cm4Door, 10),
       [](TZarn200& z) { TZarn200Peer::cmdSetReaderMode(z); },
       {{BytesOfHex("01 D6 03 02 01 00"), 26, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetReaders(z, {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}); }});
  // The Zarn110 at 720 sends the two modes only. Reader 1's schedule values 1 and 1 are left out.
  add({"reader modes, Zarn110 at 720: two modes",
       Z110(720),
       [](TZarn200& z) { TZarn200Peer::cmdSetReaderMode(z); },
       {{BytesOfHex("01 D6 02 01"), 26, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetReaders(z, {{2, 1, 1}, {1, 0, 0}}); }});

  // ---- duress
  add({"duress from 732: flags in one byte, four PINs",
       Z110(733),
       [](TZarn200& z) { TZarn200Peer::cmdSetDurresMode(z); },
       {{BytesOfHex("01 D8 03 12 34 00 00"), 28, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetDuress(z, {1, 1, 0, 0}, {12, 34, 0, 0}); }});
  // The first byte holds bit i for reader i+1: {0,1,0,1} gives 0x0A, and each PIN follows in one
  // byte. In the 732 row above, PINs 12 and 34 go out as 0x12 and 0x34.
  add({"duress, Zarn130 below 732: the same form",
       Of(ztZarn130, 720, cm4Door, 17),
       [](TZarn200& z) { TZarn200Peer::cmdSetDurresMode(z); },
       {{BytesOfHex("01 D8 0A 01 02 03 04"), 28, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetDuress(z, {0, 1, 0, 1}, {1, 2, 3, 4}); }});
  // The Zarn170 sends two flag-and-PIN pairs, and only PINs 11 and 22 appear.
  add({"duress, Zarn170 below 732: readers 1 and 3, 2 and 4",
       Of(ztZarn170, 720, cm4Door, 8),
       [](TZarn200& z) { TZarn200Peer::cmdSetDurresMode(z); },
       {{BytesOfHex("01 D8 03 11 02 22"), 28, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetDuress(z, {1, 0, 1, 1}, {11, 22, 33, 44}); }});
  // The Zarn110 sends reader 1's flag and PIN (01 99), then reader 2's (00 05). Readers 3 and 4
  // are dropped.
  add({"duress, Zarn110 below 732",
       Z110(720),
       [](TZarn200& z) { TZarn200Peer::cmdSetDurresMode(z); },
       {{BytesOfHex("01 D8 01 99 00 05"), 28, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { SetDuress(z, {1, 0, 1, 1}, {99, 5, 33, 44}); }});

  // ---- anti-passback, schedules, holidays
  add({"APB", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetAPBMode(z, apbEnabledD12); },
       {{BytesOfHex("01 DE 03"), 30, 0, "3", -1, 1}}});
  // TSPattern makes the body depend only on the code. Schedule 16 is written here at 733.
  add({"time schedule 3", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetTS(z, 3); }, {{TSBody(3), 24, 0, "", -1, 1}}, false,
       TSPattern});
  add({"time schedule 16", Z110(733), [](TZarn200& z) { TZarn200Peer::cmdSetTS(z, 16); }, {{TSBody(16), 24, 0, "", -1, 1}}, false,
       TSPattern});
  // Codes outside 1..16 are refused.
  refused("refuse, time schedule 0", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetTS(z, 0); });
  refused("refuse, time schedule 17", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetTS(z, 17); });
  // The holiday write keeps dbid 8 on the command.
  add({"holiday 2", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetHoliday(z, 2, 8); }, {{HolidayBody(2), 7, 0, "", 8, 1}}, false,
       HolidayPattern});
  refused("refuse, holiday 9", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetHoliday(z, 9, 8); });
  refused("refuse, holiday 0", Z110(720), [](TZarn200& z) { TZarn200Peer::cmdSetHoliday(z, 0, 8); });

  // ---- IO table
  auto tempLimits = [](TZarn200& z) {
    // Sets limits and corrections, some of them negative, so the frame fixes how the driver
    // encodes each of them.
    TZarn200Peer::FTemperatureMax(z) = 35;
    TZarn200Peer::FTemperatureMin(z) = -10;
    TZarn200Peer::FRhMax(z) = 80;
    TZarn200Peer::FRhMin(z) = 20;
    TZarn200Peer::FRhCorrection(z) = 3;
    TZarn200Peer::FTempCorrection(z) = -5;
    TZarn200Peer::FTReset(z) = 6;
  };
  add({"IO table, temperature module: limits, signed correction",
       Of(ztTempRh, 720, cmNoDoor, 15),
       [](TZarn200& z) { TZarn200Peer::cmdSetIOTable(z); },
       {{BytesOfHex("01 D9 00 03 05 02 04 05 00 08 00 00 02 00 00 00 03 02 05 00 06"), 23, 0, "", -1, 1}},
       false,
       tempLimits});
  // From 732 the same bytes follow one extra zero byte.
  add({"IO table, temperature module from 732",
       Of(ztTempRh, 733, cmNoDoor, 15),
       [](TZarn200& z) { TZarn200Peer::cmdSetIOTable(z); },
       {{BytesOfHex("01 D9 00 00 03 05 02 04 05 00 08 00 00 02 00 00 00 03 02 05 00 06"), 23, 0, "", -1, 1}},
       false,
       tempLimits});
  // At 650 twenty stored rows go out, each in reverse byte order, and no shadow row is used.
  add({"IO table, Zarn110 at 650: twenty rows as stored",
       Z110(650),
       [](TZarn200& z) { TZarn200Peer::cmdSetIOTable(z); },
       {{IOBody(Identity(20), {}, false), 23, 0, "", -1, 1}},
       false,
       IOPattern});
  // The fire panel from 732 sends the same twenty rows behind a zero byte.
  add({"IO table, fire panel at 733: twenty rows after 0x00",
       Of(ztFirePanel, 733, cmNoDoor, 18),
       [](TZarn200& z) { TZarn200Peer::cmdSetIOTable(z); },
       {{IOBody(Identity(20), {}, true), 23, 0, "", -1, 1}},
       false,
       IOPattern});
  // At 720 the Zarn110's 28 rows take the listed stored events. Thirteen rows (11–18, 20, 23, 24,
  // 27, 28) share a stored row and send their shadow bytes instead.
  add({"IO table, Zarn110 at 720: rows that share a stored row send what the controller holds",
       Z110(720),
       [](TZarn200& z) { TZarn200Peer::cmdSetIOTable(z); },
       {{IOBody({59, 60, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0, 19, 0, 15, 16, 0, 0, 13, 17, 0, 0},
                {11, 12, 13, 14, 15, 16, 17, 18, 20, 23, 24, 27, 28}, false),
         23, 0, "", -1, 1}},
       false,
       IOPattern});
  // The Zarn130 gives rows 11–18, 23 and 24 their own stored events. Only rows 20, 27 and 28 fall
  // back to the shadow.
  add({"IO table, Zarn130 at 720: rows 20, 27 and 28 share event 0",
       Of(ztZarn130, 720, cm4Door, 17),
       [](TZarn200& z) { TZarn200Peer::cmdSetIOTable(z); },
       {{IOBody({59, 60, 5, 6, 7, 8, 9, 10, 11, 12, 46, 47, 48, 49, 50, 51, 52, 53, 19, 0, 15, 16, 36, 37, 13, 17, 0, 0},
                {20, 27, 28}, false),
         23, 0, "", -1, 1}},
       false,
       IOPattern});

  // ---- masks
  add({"masks, Zarn110 sets input bit 2 and sends the stored output mask",
       Z110(720),
       [](TZarn200& z) { TZarn200Peer::cmdSetInputMask(z, 0, 3); },
       {{BytesOfHex("01 DD 04 03"), 32, 0, "4", -1, 1, 0, "3"}},
       false,
       [](TZarn200& z) { TZarn200Peer::FOutpuMask(z) = 3; }});
  // The Zarn180 splits each mask into seven-bit bytes, low part first. 0x0ABC = 2748 gives 2748 &
  // 0x7F = 60 = 0x3C and 2748 >> 7 = 21 = 0x15. 0x81 = 129 gives 01 01. Both texts hold the masks
  // in decimal.
  add({"masks, Zarn180: seven bits a byte",
       Of(ztZarn180, 720, cm4Door, 10),
       [](TZarn200& z) { TZarn200Peer::cmdSetInputMask(z, 0x0ABC, 0x0081); },
       {{BytesOfHex("01 DD 3C 15 01 01"), 32, 0, "2748", -1, 1, 0, "129"}}});
  // The Zarn115 turns the input mask 0x85 into 05, and the output mask 3 goes as 03.
  add({"masks, Zarn115", Of(ztZarn115, 720, cm1Door, 11),
       [](TZarn200& z) { TZarn200Peer::cmdSetInputMask(z, 0x85, 3); },
       {{BytesOfHex("01 DD 05 03"), 32, 0, "133", -1, 1, 0, "3"}}});
  // The Zarn160 sends only the input mask's low byte, 0x1FF → FF. The output mask still rides in
  // the second text.
  add({"masks, Zarn160: input mask only", Of(ztZarn160, 720, cm2Door, 7),
       [](TZarn200& z) { TZarn200Peer::cmdSetInputMask(z, 0x1FF, 7); },
       {{BytesOfHex("01 DD FF"), 32, 0, "511", -1, 1, 0, "7"}}});

  // ---- output schedules and gas levels
  add({"output schedules from 732: eight bytes, missing outputs 0",
       Z110(733),
       [](TZarn200& z) { TZarn200Peer::cmdSetOutTS(z); },
       {{BytesOfHex("01 DF 01 02 03 04 00 00 00 00"), 34, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { TZarn200Peer::fOutputTS(z) = {0, 1, 2, 3, 4}; }});
  // Below 732 outputs are packed two a byte, the lower-numbered one in the low nibble: outputs
  // 1..4 set to 1..4 give 0x21 0x43. Index 0 of fOutputTS is never sent.
  add({"output schedules below 732: two a byte",
       Z110(720),
       [](TZarn200& z) { TZarn200Peer::cmdSetOutTS(z); },
       {{BytesOfHex("01 DF 21 43"), 34, 0, "", -1, 1}},
       false,
       [](TZarn200& z) { TZarn200Peer::fOutputTS(z) = {0, 1, 2, 3, 4}; }});
  // With fifteen outputs and outputs 1..7 set to 1..7, the frame is 21 43 65 07, four bytes.
  add({"output schedules below 732 with more than 8 outputs",
       Of(ztZarn180, 720, cm4Door, 10),
       [](TZarn200& z) { TZarn200Peer::cmdSetOutTS(z); },
       {{BytesOfHex("01 DF 21 43 65 07"), 34, 0, "", -1, 1}},
       false,
       [](TZarn200& z) {
         // The output count is set before fOutputTS is sized to 15 entries.
         z.SetHWOutputsCount(15);
         TZarn200Peer::fOutputTS(z) = std::vector<uint8_t>(15, 0);
         for (uint8_t k = 1; k <= 7; ++k) TZarn200Peer::fOutputTS(z)[k] = k;
       }});
  // Each gas level goes out as three decimal digits, one per byte: 45 → 00 04 05, 120 → 01 02 00.
  add({"gas levels",
       Of(ztVapreo, 720, cmNoDoor, 25),
       [](TZarn200& z) { TZarn200Peer::cmdSetOutTS(z); },
       {{BytesOfHex("01 DF 00 04 05 01 02 00"), 34, 0, "", -1, 1}},
       false,
       [](TZarn200& z) {
         TZarn200Peer::FLPGLevel(z) = 45;
         TZarn200Peer::FCOLevel(z) = 120;
       }});
  // 1000 needs four digits and is refused; so is a negative level.
  refused("refuse, gas level of 1000", Of(ztVapreo, 720, cmNoDoor, 25),
          [](TZarn200& z) { TZarn200Peer::cmdSetOutTS(z); },
          [](TZarn200& z) { TZarn200Peer::FLPGLevel(z) = 1000; });
  refused("refuse, negative gas level", Of(ztVapreo, 720, cmNoDoor, 25),
          [](TZarn200& z) { TZarn200Peer::cmdSetOutTS(z); },
          [](TZarn200& z) { TZarn200Peer::FCOLevel(z) = -5; });

  // ---- the rest
  add({"set IO queues nothing", Z110(720), [](TZarn200& z) { z.cmdSetIO(1, 5, lsFailSafe, -1); }, {}});
  // The balance code "1a" goes out as 01 0A after fourteen zero bytes, with number 13, code FD and
  // dbid 4. A lower-case hex digit is accepted.
  add({"MF balance code",
       Of(ztMFReader, 720, cmMFReader, 40),
       [](TZarn200& z) { z.cmdSetNewBalanceString("1a", 4); },
       {{BytesOfHex("01 FD") + std::string(14, '\0') + BytesOfHex("01 0A"), 13, 0, "", 4, 1}}});
  // Other types queue nothing, and without an error.
  add({"MF balance code on another type queues nothing", Z110(720),
       [](TZarn200& z) { z.cmdSetNewBalanceString("1A", 4); }, {}});
  add({"empty MF balance code queues nothing", Of(ztMFReader, 720, cmMFReader, 40),
       [](TZarn200& z) { z.cmdSetNewBalanceString("", 4); }, {}});
  // "G" is not a hex digit, so the code is refused.
  refused("refuse, MF balance code with a non-hex digit", Of(ztMFReader, 720, cmMFReader, 40),
          [](TZarn200& z) { z.cmdSetNewBalanceString("12G4", 4); });
  refused("refuse, codes (maker's write guard unknown)", Z110(720), [](TZarn200& z) { z.cmdSetCodes(1, 2, -1); });
  refused("refuse, serial (maker's write guard unknown)", Z110(720), [](TZarn200& z) { z.cmdSetSerial(1, -1); });
  return rows;
}

// Each test gets its own fake::InstalledFakePlatform for its whole run.
class Zarn200Golden : public ::testing::Test {
 protected:
  fake::InstalledFakePlatform fake;
};

}  // namespace

TEST_F(Zarn200Golden, EveryBuilderQueuesExactlyItsFrames) {
  // Every row gets a fresh driver, so no state carries over. SCOPED_TRACE tags each failure with
  // the row name.
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.Name);
    // The first argument is the address; the leading 01 of every body matches it.
    TZarn200 z(1, 77);
    Configure(z, row.M);
    // Prepare runs after Configure, so it can override what Configure set.
    if (row.Prepare) row.Prepare(z);
    testsupport::TEventRecorder log;
    // Listening starts after Prepare, so only errors from the marker and the call are counted.
    log.Listen(z);
    // The marker sits at position 0 before the call. A builder that appends puts its first command
    // at 1, while one that inserts at the head pushes the marker back. The count checks below
    // include the marker.
    z.AddCmd(std::string("MARKER"), 0, kMarkerType, "", -1);
    // Read before the call so due times can be checked as tick + DueInMs. The exact equality needs
    // the builder to read this same tick.
    const uint32_t tick = comm::Platform().TickCount();
    row.Call(z);

    if (row.Refused) {
      // Exactly one custom error with the refused code, and no other error of any kind.
      EXPECT_EQ(log.ErrorsWith(ceCustomError, TZarn200::kErrRequestRefused), 1u);
      EXPECT_EQ(log.Errors.size(), 1u);
      // Only the marker remains in the queue.
      EXPECT_EQ(z.CommandList.Count(), 1u);
      continue;
    }
    // Accepted rows, including those that queue nothing, must raise no error.
    EXPECT_TRUE(log.Errors.empty());
    // ASSERT stops the whole test here, so later rows are skipped after a count mismatch.
    ASSERT_EQ(z.CommandList.Count(), row.Queued.size() + 1);
    for (const Want& w : row.Queued) {
      const TCmd* c = z.CommandList.At(w.Pos);
      ASSERT_NE(c, nullptr);
      // Compared as hex text so a mismatch prints readable bytes, with the position added for
      // context.
      EXPECT_EQ(Hex(c->Cmd), Hex(Frame(w.Body))) << "position " << w.Pos;
      EXPECT_EQ(c->CmdType, w.Number);
      EXPECT_EQ(c->ExpectedCount, w.Expected);
      EXPECT_EQ(c->TempParameter, w.Text);
      EXPECT_EQ(c->TempParameter2, w.Text2);
      // -1 in the table means a stored DBID of 0.
      EXPECT_EQ(c->DBID, w.Dbid == -1 ? 0u : static_cast<uint32_t>(w.Dbid));
      // DueInMs 0 means ExactExecutionTime 0; any other value is an exact due tick.
      EXPECT_EQ(c->ExactExecutionTime(), w.DueInMs == 0 ? 0u : tick + w.DueInMs);
      // Every queued command must carry ID 1.
      EXPECT_EQ(c->ID, 1u);
    }
  }
}

// Frame() takes its check digits from the simulator's own CRC, so the table above cannot tell
// whether that CRC is right. These literal frames fix the check bytes, the three bytes before CE,
// independently.
TEST_F(Zarn200Golden, TheVectorsComputedOutsideTheProject) {
  auto frameOf = [&](const Model& m, const std::function<void(TZarn200&)>& call,
                     const std::function<void(TZarn200&)>& prepare = nullptr, uint32_t address = 1) {
    // The address argument sets the second byte of the frame; 829 shows it as 05.
    TZarn200 z(address, 1);
    Configure(z, m);
    if (prepare) prepare(z);
    call(z);
    // Returns "none" when the queue holds anything other than exactly one command.
    return z.CommandList.Count() == 1 ? Hex(z.CommandList.At(0)->Cmd) : std::string("none");
  };
  EXPECT_EQ(frameOf(Z110(0), [](TZarn200& z) { z.cmdGetVersion(-1); }), "CB 01 F0 01 07 06 CE");
  // Address 5 also changes the check bytes.
  EXPECT_EQ(frameOf(Z110(720), [](TZarn200& z) { z.cmdPool(); }, nullptr, 5), "CB 05 FA 02 04 05 CE");
  EXPECT_EQ(frameOf(Z110(720), [](TZarn200& z) { z.cmdAddUser("1234", "7391", "", "1234", 1, 2, 2, -1); }),
            "CB 01 D1 00 00 00 00 00 00 01 02 03 04 07 03 09 01 02 01 01 01 00 00 CE");
  EXPECT_EQ(frameOf(Z110(733), [](TZarn200& z) { z.cmdAddUser("1234", "7391", "", "1234", 1, 2, 2, -1); }),
            "CB 01 D1 00 00 00 00 00 00 01 02 03 04 07 03 09 01 02 00 00 00 01 01 02 02 07 CE");
  EXPECT_EQ(frameOf(Z110(720), [](TZarn200& z) { z.cmdSetCtrTime(TDateTime(2026, 12, 12, 23, 59, 59), -1); }),
            "CB 01 D7 60 59 23 06 12 12 26 00 08 02 CE");
  EXPECT_EQ(frameOf(Z110(710), [](TZarn200& z) { TZarn200Peer::cmdSetControllerMode(z, cm2Door); },
                    [](TZarn200& z) {
                      TZarn200Peer::MasterCardMode(z) = 1;
                      TZarn200Peer::fRelayTimeFactor(z) = 1;
                    }),
            "CB 01 D5 52 01 00 07 CE");
}

TEST_F(Zarn200Golden, TheLookUpCarriesThePendingRequest) {
  // Below 700 an add queues only the lookup. The add itself rides on it as TQueueAddUser, with
  // values already normalized.
  TZarn200 z(1, 1);
  Configure(z, Z110(650, cm1Door));
  // A one-door Zarn110, door 2, schedule 3, privilege 261, dbid 42, with distinct third and fourth
  // texts.
  z.cmdAddUser("1234", "77", "bio", "name", 2, 3, 1 + 256 + 4, 42);
  ASSERT_EQ(z.CommandList.Count(), 1u);
  const TQueueAddUser* q = z.CommandList.At(0)->QueueAddUser.get();
  ASSERT_NE(q, nullptr);
  // The card is stored padded to ten digits.
  EXPECT_EQ(q->ACardNumber, "0000001234");
  // PIN "77" is padded to four digits.
  EXPECT_EQ(q->APassword, "0077");
  EXPECT_EQ(q->ABio, "bio");
  EXPECT_EQ(q->AName, "name");
  EXPECT_EQ(q->ARelay, 3u);  // both readers of the one-door Zarn110
  EXPECT_EQ(q->ATSCode, 3u);
  // 261 = 1 + 256 + 4 is kept as given.
  EXPECT_EQ(q->APrivileg, 1u + 256 + 4);  // not packed; no option move outside mode 2
  EXPECT_EQ(q->ADBID, 42u);
  // CmdType 2 is the add's number, not the lookup's 17.
  EXPECT_EQ(q->CmdType, 2);

  // A delete below 700 carries the readers of the door for every model, a four-reader one included.
  TZarn200 four(1, 1);
  // Zarn130 at 650 in mode 3.
  Configure(four, Of(ztZarn130, 650, cm3Door, 17));
  // Door 3, schedule 9, privilege 2. The pending delete keeps neither schedule nor privilege.
  four.cmdDelUser("1234", "", "", "", 3, 9, 2, 43);
  ASSERT_EQ(four.CommandList.Count(), 1u);
  const TQueueAddUser* d = four.CommandList.At(0)->QueueAddUser.get();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ARelay, 8u);  // door 3 in mode 3 is reader 4
  // Schedule 9 is dropped to 0.
  EXPECT_EQ(d->ATSCode, 0u);
  EXPECT_EQ(d->APrivileg, 0u);
  EXPECT_EQ(d->CmdType, 3);
  EXPECT_EQ(d->ADBID, 43u);
}

TEST_F(Zarn200Golden, DeletingACardForgetsIt) {
  // Registered cards are keyed by ten-digit card text. A delete at 720 removes only its own key.
  TZarn200 z(1, 1);
  Configure(z, Z110(720));
  // Entries are put in straight through the peer; no read command is involved.
  TZarn200Peer::FRegisteredCards(z)["0000001234"] = std::make_unique<TRegisteredCard>();
  TZarn200Peer::FRegisteredCards(z)["0000005678"] = std::make_unique<TRegisteredCard>();
  // Card "1234" finds key "0000001234" through the same ten-digit padding the frames use.
  z.cmdDelUser("1234", "", "", "", 1, 0, 2, -1);
  EXPECT_EQ(TZarn200Peer::FRegisteredCards(z).count("0000001234"), 0u);
  EXPECT_EQ(TZarn200Peer::FRegisteredCards(z).count("0000005678"), 1u);
  // A refused delete forgets nothing.
  z.cmdDelUser("5678", "", "", "", 1, 20, 2, -1);
  // Schedule 20 is refused below 732, so the refused delete leaves the key in place.
  EXPECT_EQ(TZarn200Peer::FRegisteredCards(z).count("0000005678"), 1u);
}
