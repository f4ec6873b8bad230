// The version, controller-mode and reader-mode replies as functions of
// (model row, firmware, bytes): the values a reply carries, or "damaged" with
// the reason for every record that is short or inconsistent.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Zarn200Decoders.h"
#include "DecodeVerdict.h"
#include "Zarn200Models.h"

using namespace comm;
using namespace comm::zarn200;

namespace {

// Builds the decoders' input from the vector's data pointer and size.
TByteSpan Span(const std::vector<uint8_t>& b) { return TByteSpan(b.data(), b.size()); }

// Concatenates replies, such as a leading byte plus a run of repeated bytes.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Repeat(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Widens before printing so a uint8_t field prints as a number, not a character; "-" marks a value
// the reply does not carry.
template <class T>
std::string Opt(const std::optional<T>& v) {
  return v ? std::to_string(static_cast<long long>(*v)) : std::string("-");
}

// Renders a version as one line so each case compares the whole result in one expectation.
std::string Text(const TZarn200Version& v) {
  std::ostringstream s;
  s << "hw " << v.HW << " sn " << v.Serial << " fw " << v.Firmware << " in " << Opt(v.Inputs) << " relays "
    << Opt(v.Relays) << " readers " << Opt(v.Readers) << " mode " << Opt(v.Mode);
  return s.str();
}

// Per SOT line: line, DC and enable flag (1, 0 or - for not carried).
std::string Text(const TZarn200ModeRead& v) {
  std::ostringstream s;
  s << "mode " << int(v.Mode) << " tf " << Opt(v.RelayTimeFactor) << " mc " << Opt(v.MasterCard) << " e64 "
    << Opt(v.Event64) << " dual " << Opt(v.DualPerson) << " open " << Opt(v.RelayOpenTime) << " mf ";
  if (v.MFReader)
    s << int(v.MFReader->DevMode) << "/" << v.MFReader->ObjCode << "/" << v.MFReader->globalBalance << "/"
      << v.MFReader->GlobalCounter;
  else
    s << "-";
  s << " sot";
  for (size_t i = 0; i < 4; ++i) s << " " << Opt(v.SotLines[i]) << Opt(v.SotDC[i]) << Opt(v.SotEnable[i]);
  return s.str();
}

// Per reader: mode / mode in schedule / schedule.
std::string Text(const TZarn200ReaderModes& v) {
  std::string s;
  for (size_t i = 0; i < v.Count; ++i) {
    const TZarn200ReaderMode& r = v.Readers[i];
    if (i) s += " ";
    s += std::to_string(r.Mode) + "/" + Opt(r.ModeTS) + "/" + Opt(r.TS);
  }
  return s;
}

// A value (Want, as its text) or the reason it is damaged.
template <class T>
void ExpectDecoded(const TDecodeResult<T>& r, const std::string& ADamaged, const std::string& AWant) {
  if (zarn200test::Verdict(r, ADamaged)) {
    EXPECT_EQ(Text(*r.Value), AWant);
  }
}

// The short form's text for v9: hardware 0,6 gives 6, serial 1,2,3,4 gives 1234, firmware 7,1,5
// gives 715, and the long-form fields are not carried.
const std::string kShort715 = "hw 6 sn 1234 fw 715 in - relays - readers - mode -";

// The long version form: hardware (bytes 0..1), serial (2..5), firmware
// (6..8), inputs (9..11) and relays (12..14) as joined decimal texts of their
// bytes; readers at 15, mode at 21.
std::vector<uint8_t> LongVersion(std::array<uint8_t, 2> hw, std::array<uint8_t, 4> sn, std::array<uint8_t, 3> fw,
                                 std::array<uint8_t, 3> in, std::array<uint8_t, 3> relays, uint8_t readers,
                                 uint8_t mode) {
  std::vector<uint8_t> d(32, 0);
  auto put = [&d](size_t at, const auto& bytes) {
    for (uint8_t b : bytes) d[at++] = b;
  };
  put(0, hw);
  put(2, sn);
  put(6, fw);
  put(9, in);
  put(12, relays);
  d[15] = readers;
  d[21] = mode;
  return d;
}

}  // namespace

TEST(Zarn200DecodeModes, Version) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Damaged;  // empty: the value is Want
    std::string Want;
  };
  const std::vector<uint8_t> v9{0, 6, 1, 2, 3, 4, 7, 1, 5};
  const std::vector<Case> cases{
      {"short form", v9, "", kShort715},
      {"short form, more bytes", v9 + std::vector<uint8_t>{9, 9}, "", kShort715},
      {"33 bytes: the short form", v9 + Repeat(24, 200), "", kShort715},
      {"long form", LongVersion({3, 0}, {0, 1, 12, 3}, {7, 3, 6}, {0, 0, 3}, {0, 1, 6}, 4, 1), "",
       "hw 30 sn 1123 fw 736 in 3 relays 16 readers 4 mode 1"},
      {"long form at its limits", LongVersion({1, 12}, {2, 147, 255, 255}, {7, 4, 0}, {2, 5, 6}, {0, 4, 8}, 8, 10), "",
       "hw 112 sn 2147255255 fw 740 in 256 relays 48 readers 8 mode 10"},
      {"long form, 300 relays kept in one byte", LongVersion({3, 0}, {0, 0, 0, 1}, {7, 1, 0}, {0, 0, 0}, {3, 0, 0}, 2, 1),
       "", "hw 30 sn 1 fw 710 in 0 relays 44 readers 2 mode 1"},
      {"8 bytes", {0, 6, 1, 2, 3, 4, 7, 1}, "version reply of 8 data bytes", ""},
      {"none", {}, "version reply of 0 data bytes", ""},
      {"short form, byte 8 above 9", {0, 6, 1, 2, 3, 4, 7, 1, 10}, "version bytes 0..8 are not all digits", ""},
      {"short form, byte 0 above 9", {10, 6, 1, 2, 3, 4, 7, 1, 5}, "version bytes 0..8 are not all digits", ""},
      {"long form, 257 inputs", LongVersion({3, 0}, {0, 0, 0, 1}, {7, 1, 0}, {2, 5, 7}, {0, 0, 0}, 2, 1),
       "input count 257 (256 at most)", ""},
      {"long form, 9 readers", LongVersion({3, 0}, {0, 0, 0, 1}, {7, 1, 0}, {0, 0, 0}, {0, 0, 0}, 9, 1),
       "reader count 9 (8 at most)", ""},
      {"long form, mode 11", LongVersion({3, 0}, {0, 0, 0, 1}, {7, 1, 0}, {0, 0, 0}, {0, 0, 0}, 2, 11),
       "controller mode 11 (10 at most)", ""},
      {"long form, serial above 32 bits", LongVersion({3, 0}, {2, 148, 100, 100}, {7, 1, 0}, {0, 0, 0}, {0, 0, 0}, 2, 1),
       "serial number 2148100100", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectDecoded(DecodeVersion(Span(c.Bytes)), c.Damaged, c.Want);
  }
}

// The reply's form depends on the model, and for door models on the firmware: Zarn170 takes the
// low nibble, vending adds 5 and allows only 6 and 7, the MF reader adds 8 and needs 17 bytes, and
// relay panels need 4 bytes, with the open time as three digits, 300 coming out as 44. Each model
// caps the mode, and the reason names the mode and the type number.
TEST(Zarn200DecodeModes, ControllerMode) {
  struct Case {
    const char* Name;
    TControllerType Type;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    std::string Want;
  };
  // The tail of a result that carries only the mode.
  const std::string none = " tf - mc - e64 - dual - open - mf - sot --- --- --- ---";
  // For the MF reader, nibbles 1,2,3,4 give object code 0x1234 = 4660, then 1,15 give balance 0x1F
  // = 31 and 2,1 give counter 0x21 = 33. SOT lines are read from 714 on Zarn130-form models and
  // from 713 on Zarn115, and only when the reply has the bytes after the mode byte.
  const std::vector<Case> cases{
      // Zarn170: the low nibble.
      {"Zarn170", ztZarn170, 712, {0x54}, "", "mode 4" + none},
      {"Zarn170 mode 14", ztZarn170, 712, {0x0E}, "controller mode 14 for type 18", ""},
      // Relay panel: time factor, mode and three digits of open time.
      {"relay panel", ztRelayPanel, 710, {0x0B, 0, 1, 5}, "",
       "mode 3 tf 1 mc - e64 - dual - open 15 mf - sot --- --- --- ---"},
      {"relay panel, open time 300 kept in one byte", ztRelayPanel, 710, {0x00, 3, 0, 0}, "",
       "mode 0 tf 0 mc - e64 - dual - open 44 mf - sot --- --- --- ---"},
      {"relay panel short", ztRelayPanel, 710, {1, 0, 0}, "mode reply of 3 data bytes (4 needed)", ""},
      {"relay panel open time not digits", ztRelayPanel, 710, {1, 0, 12, 0}, "relay open time is not three digits", ""},
      // Vending: the byte plus 5, modes 6 and 7 only.
      {"vending", ztVending, 720, {2}, "", "mode 7" + none},
      {"vending mode 5", ztVending, 720, {0}, "controller mode 5 for type 24", ""},
      {"vending mode 8", ztVending, 720, {3}, "controller mode 8 for type 24", ""},
      // MF reader: the byte plus 8 and the reader settings in nibbles.
      {"MF reader", ztMFReader, 720, {1, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1, 15, 0, 0, 2, 1}, "",
       "mode 9 tf - mc - e64 - dual - open - mf 1/4660/31/33 sot --- --- --- ---"},
      {"MF reader mode 11", ztMFReader, 720, std::vector<uint8_t>{3} + Repeat(16, 1), "controller mode 11 for type 25",
       ""},
      {"MF reader short", ztMFReader, 720, std::vector<uint8_t>{0} + Repeat(15, 1),
       "mode reply of 16 data bytes (17 needed)",
       ""},
      // Zarn130 form: flags in the mode byte, four SOT lines from 714.
      {"Zarn180 740 with lines", ztZarn180, 740, {0x6B, 0x05, 0x0A, 0x0F}, "",
       "mode 3 tf 1 mc - e64 1 dual 1 open - mf - sot 101 011 101 011"},
      {"Zarn180 713: no lines", ztZarn180, 713, {0x02, 0x0F, 0x0F, 0x0F}, "",
       "mode 2 tf 0 mc - e64 0 dual 0 open - mf - sot --- --- --- ---"},
      {"Zarn130 740 of one byte: no lines", ztZarn130, 740, {0x44}, "",
       "mode 4 tf 1 mc - e64 0 dual 0 open - mf - sot --- --- --- ---"},
      // Door form: the flags the firmware carries.
      {"Zarn110 710", ztZarn110, 710, {0x72}, "", "mode 2 tf 1 mc 1 e64 1 dual - open - mf - sot --- --- --- ---"},
      {"no event flag in the model", ztZarn120, 710, {0x72}, "",
       "mode 2 tf 1 mc 1 e64 - dual - open - mf - sot --- --- --- ---"},
      {"Zarn110 650: master card only", ztZarn110, 650, {0x52}, "",
       "mode 2 tf - mc 1 e64 - dual - open - mf - sot --- --- --- ---"},
      {"below 602: a whole byte", ztZarn110, 600, {1}, "", "mode 1" + none},
      {"below 602 a whole byte of 9", ztZarn110, 600, {9}, "controller mode 9 for type 13", ""},
      {"Zarn110 mode 6", ztZarn110, 720, {0x06}, "controller mode 6 for type 13", ""},
      {"Zarn115 713 line 1", ztZarn115, 713, {0x01, 1, 0, 1}, "",
       "mode 1 tf 0 mc 0 e64 0 dual - open - mf - sot 101 --- --- ---"},
      {"Zarn115 712: no line", ztZarn115, 712, {0x01, 1, 0, 1}, "",
       "mode 1 tf 0 mc 0 e64 0 dual - open - mf - sot --- --- --- ---"},
      {"Zarn115 713 of one byte: no line", ztZarn115, 713, {0x01}, "",
       "mode 1 tf 0 mc 0 e64 0 dual - open - mf - sot --- --- --- ---"},
      {"no data", ztZarn110, 720, {}, "mode reply of 0 data bytes (1 needed)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectDecoded(DecodeControllerMode(Zarn200Model(c.Type), c.Firmware, Span(c.Bytes)), c.Damaged, c.Want);
  }
}

// Maps the text written to a controller to the mode it sets, per model; text outside the model's
// modes, negative or not a number gives no mode, and no case here is damaged.
TEST(Zarn200DecodeModes, ModeWritten) {
  struct Case {
    TControllerType Type;
    const char* Written;
    std::optional<TControllerMode> Want;  // nothing: not taken
  };
  const std::vector<Case> cases{
      {ztZarn110, "2", cm2Door},          {ztZarn110, "0", cmNoDoor},       {ztZarn110, "5", cmMultiDoor},
      {ztZarn110, "6", std::nullopt},     {ztZarn110, "-1", std::nullopt},  {ztZarn110, "x", std::nullopt},
      {ztZarn110, "", std::nullopt},      {ztVending, "6", cmVendingNormal}, {ztVending, "5", std::nullopt},
      {ztMFReader, "10", cmMFMasterController}, {ztMFReader, "7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + " '" + c.Written + "'");
    const auto r = DecodeSetControllerMode(Zarn200Model(c.Type), c.Written);
    EXPECT_EQ(r.Damaged, "");
    ASSERT_TRUE(r.Value.has_value());
    EXPECT_EQ(*r.Value, c.Want);
  }
}

// The long form is 12 bytes of mode + 1, mode in schedule + 1 and schedule per reader, read from
// 732 on any model and from 715 on Zarn130; other lengths there are damaged, except Zarn130 at 715
// falls back to packed. Packed is a nibble per reader, low first; plain is a byte per reader, two
// at most. Modes must be 0..3, while the schedule byte is taken as it is.
TEST(Zarn200DecodeModes, ReaderModes) {
  struct Case {
    const char* Name;
    TControllerType Type;
    int32_t Firmware;
    uint8_t Readers;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    std::string Want;
  };
  const std::vector<Case> cases{
      // Long form: mode + 1, mode in schedule + 1 and schedule per reader.
      {"Zarn130 715, 12 bytes: long form", ztZarn130, 715, 4, {2, 1, 3, 4, 2, 1, 1, 4, 0, 3, 3, 2}, "",
       "1/0/3 3/1/1 0/3/0 2/2/2"},
      {"732: long form for any model", ztZarn110, 733, 2, {1, 1, 0, 2, 2, 1, 3, 3, 2, 4, 4, 200}, "",
       "0/0/0 1/1/1 2/2/2 3/3/200"},
      {"732 form of 11 bytes", ztZarn110, 733, 2, Repeat(11, 1), "reader-mode reply of 11 data bytes (12 expected)",
       ""},
      {"732 form of 13 bytes", ztZarn110, 733, 2, Repeat(13, 1), "reader-mode reply of 13 data bytes (12 expected)",
       ""},
      {"long form byte 0", ztZarn110, 733, 2, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}, "reader 2 mode -1", ""},
      {"long form mode 5", ztZarn110, 733, 2, {5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "reader 1 mode 4", ""},
      {"long form schedule mode 0", ztZarn110, 733, 2, {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       "reader 1 mode in schedule -1", ""},
      {"long form schedule mode 5 of reader 4", ztZarn130, 715, 4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 1},
       "reader 4 mode in schedule 4", ""},
      // Packed form: a nibble per reader the controller has.
      {"Zarn130 714, 12 bytes: packed", ztZarn130, 714, 4, std::vector<uint8_t>{0x21, 0x03} + Repeat(10, 1), "",
       "1/-/- 2/-/- 3/-/- 0/-/-"},
      {"Zarn130 715, 11 bytes: packed", ztZarn130, 715, 4, std::vector<uint8_t>{0x21, 0x03} + Repeat(9, 1), "",
       "1/-/- 2/-/- 3/-/- 0/-/-"},
      {"Zarn50, one reader", ztZarn50, 720, 1, {0x73}, "", "3/-/-"},
      {"Zarn50, no reader count: reader 1", ztZarn50, 720, 0, {0x73}, "", "3/-/-"},
      {"Zarn115, two readers", ztZarn115, 720, 2, {0x31}, "", "1/-/- 3/-/-"},
      {"Zarn170, three readers: four read", ztZarn170, 712, 3, {0x21, 0x03}, "", "1/-/- 2/-/- 3/-/- 0/-/-"},
      {"packed nibble 5", ztZarn170, 712, 4, {0x15, 0x00}, "reader 1 mode 5", ""},
      {"packed nibble 4 of reader 4", ztZarn170, 712, 4, {0x00, 0x40}, "reader 4 mode 4", ""},
      {"packed, 4 readers, 1 byte", ztZarn170, 712, 4, {0x11}, "reader-mode reply of 1 data bytes (2 needed)", ""},
      {"packed, no data", ztZarn50, 720, 1, {}, "reader-mode reply of 0 data bytes (1 needed)", ""},
      // Plain form: a byte per reader, two readers.
      {"Zarn110 plain", ztZarn110, 720, 2, {1, 3}, "", "1/-/- 3/-/-"},
      {"plain, four readers: two read", ztZarn110, 720, 4, {0, 2, 3, 3}, "", "0/-/- 2/-/-"},
      {"plain mode 4", ztZarn110, 720, 2, {1, 4}, "reader 2 mode 4", ""},
      {"plain one byte", ztZarn110, 720, 2, {1}, "reader-mode reply of 1 data bytes (2 needed)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectDecoded(DecodeReaderModes(Zarn200Model(c.Type), c.Firmware, Span(c.Bytes), c.Readers), c.Damaged, c.Want);
  }
}
