// The decoders of reply data as functions of (model row, firmware, bytes):
// the value a reply carries, or "damaged" with the reason for every record
// that is short or inconsistent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zarn200Decoders.h"
#include "DecodeVerdict.h"
#include "Zarn200Models.h"

using namespace comm;
using zarn200test::Verdict;
using zarn200test::Verdict;

namespace {

// Passes the vector's data pointer and size, so the empty vectors of the "none" cases arrive as a
// span of size 0.
TByteSpan Span(const std::vector<uint8_t>& b) { return TByteSpan(b.data(), b.size()); }

// Builds a default model row whose only setting is the duress form, so in these cases the
// decoder's choice of record layout depends on Form and firmware alone.
TZarn200Model Row(TDuressForm AForm) {
  TZarn200Model m;
  m.Duress = AForm;
  return m;
}

}  // namespace

// Seven bytes are read in order: second, minute, hour, an unused byte, day, month and two-digit
// year, each BCD. For example 30 45 13 04 29 02 24 gives 2024-02-29 13:45:30, and byte 3 (04)
// never reaches the value. Bytes after the seventh are ignored.
TEST(Zarn200DecoderValues, Clock) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Damaged;  // empty: the value is Want
    // Left default when Damaged is set, because Verdict then returns false and Want is never read.
    TDateTime Want{};
  };
  // The BCD check comes first (0x3A has the nibble A), and then the date is checked as a whole.
  // Minute 60, hour 24 and 29 February of the non-leap 2023 are all rejected, while the same day
  // in 2024 passes.
  const std::vector<Case> cases{
      {"a time", {0x30, 0x45, 0x13, 0x04, 0x29, 0x02, 0x24}, "", TDateTime(2024, 2, 29, 13, 45, 30)},
      {"more bytes than seven", {0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x25, 0x99}, "", TDateTime(2025, 1, 1, 0, 0, 0)},
      {"six bytes", {0x30, 0x45, 0x13, 0x04, 0x29, 0x02}, "time reply of 6 data bytes (7 needed)"},
      {"none", {}, "time reply of 0 data bytes (7 needed)"},
      {"not BCD", {0x3A, 0x45, 0x13, 0x04, 0x29, 0x02, 0x24}, "time byte 0 ($3A) is not BCD"},
      {"minute 60", {0x00, 0x60, 0x13, 0x04, 0x29, 0x02, 0x24}, "time 2024-02-29 13:60:00 is not valid"},
      {"hour 24", {0x00, 0x00, 0x24, 0x04, 0x29, 0x02, 0x24}, "time 2024-02-29 24:00:00 is not valid"},
      {"29 February 2023", {0x00, 0x00, 0x12, 0x04, 0x29, 0x02, 0x23}, "time 2023-02-29 12:00:00 is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto r = zarn200::DecodeClock(Span(c.Bytes));
    // Verdict checks both the reason and whether a value is present, so Want is compared only for
    // cases that expect a value.
    if (Verdict(r, c.Damaged)) {
      EXPECT_EQ(*r.Value, c.Want);
    }
  }
}

TEST(Zarn200DecoderValues, AntiPassbackRead) {
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    // Optional because the decoded value is itself compared with it: a reply longer than one byte
    // decodes without damage but carries no mode.
    std::optional<TAPBModes> Want;
  };
  const std::vector<Case> cases{
      {{0}, "", apbDisabled},
      {{3}, "", apbEnabledD12},
      {{1, 2}, "", std::nullopt},  // a longer reply carries no mode
      {{4}, "anti-passback mode 4", std::nullopt},
      {{}, "anti-passback reply without data", std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases have no names, so each is traced by its byte count.
    SCOPED_TRACE(c.Bytes.size());
    const auto r = zarn200::DecodeAPBRead(Span(c.Bytes));
    if (Verdict(r, c.Damaged)) {
      EXPECT_EQ(*r.Value, c.Want);
    }
  }
}

// kept stands for the readers' previous settings: each reader the reply's layout does not cover
// keeps its entry. For example, two readers at 720 with 01 12 00 34 give reader 1 on with PIN 12
// and reader 2 off with PIN 34, and readers 3 and 4 keep {1,33} and {1,44}. In the four-bit form
// the first byte is a mask: 0x05 sets bits 0 and 2, which enables readers 1 and 3. From 732 the
// two-reader form also uses that five-byte mask layout.
TEST(Zarn200DecoderValues, Duress) {
  using D = std::array<TZarn200Durres, 4>;
  const D kept{{{1, 11}, {1, 22}, {1, 33}, {1, 44}}};
  struct Case {
    const char* Name;
    TDuressForm Form;
    int32_t Firmware;
    std::vector<uint8_t> Bytes;
    std::string Damaged;
    D Want{};
  };
  // Zarn170 pairs readers 1/3 and 2/4 under one PIN. Flag 1 enables reader 1 of the first pair,
  // and flag 2 enables reader 4 of the second. Zarn115 uses a mask byte for two readers (0x02
  // enables reader 2), and Zarn50 has a single flag and PIN.
  const std::vector<Case> cases{
      {"two readers", TDuressForm::TwoReaders, 720, {1, 0x12, 0, 0x34}, "", D{{{1, 12}, {0, 34}, {1, 33}, {1, 44}}}},
      {"four bits", TDuressForm::FourBits, 720, {0x05, 0x01, 0x02, 0x03, 0x04}, "",
       D{{{1, 1}, {0, 2}, {1, 3}, {0, 4}}}},
      {"wide records from 732", TDuressForm::TwoReaders, 732, {0x0A, 0x10, 0x20, 0x30, 0x40}, "",
       D{{{0, 10}, {1, 20}, {0, 30}, {1, 40}}}},
      {"Zarn170 pairs", TDuressForm::Zarn170, 720, {0x01, 0x55, 0x02, 0x66}, "", D{{{1, 55}, {0, 66}, {0, 55}, {1, 66}}}},
      {"Zarn115", TDuressForm::Zarn115, 720, {0x02, 0x07, 0x08}, "", D{{{0, 7}, {1, 8}, {1, 33}, {1, 44}}}},
      {"Zarn50", TDuressForm::Zarn50, 720, {0x01, 0x99}, "", D{{{1, 99}, {1, 22}, {1, 33}, {1, 44}}}},
      {"two readers short", TDuressForm::TwoReaders, 720, {1, 0x12, 0}, "duress reply of 3 data bytes (4 needed)"},
      {"four bits short", TDuressForm::FourBits, 720, {0x05, 0x01, 0x02, 0x03},
       "duress reply of 4 data bytes (5 needed)"},
      {"Zarn115 short", TDuressForm::Zarn115, 720, {0x02, 0x07}, "duress reply of 2 data bytes (3 needed)"},
      {"Zarn50 short", TDuressForm::Zarn50, 720, {0x01}, "duress reply of 1 data bytes (2 needed)"},
      {"flag above 1", TDuressForm::TwoReaders, 720, {2, 0x12, 0, 0x34}, "duress flag 2 of reader 1"},
      {"PIN not BCD", TDuressForm::TwoReaders, 720, {1, 0x1A, 0, 0x34}, "duress PIN $1A of reader 1 is not BCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same kept array goes to every case, so each expected value lists the kept entries for
    // readers the layout leaves alone.
    const auto r = zarn200::DecodeDuress(Row(c.Form), c.Firmware, Span(c.Bytes), kept);
    if (Verdict(r, c.Damaged)) {
      // Each reader's two fields are compared separately, and the reader number is added to any
      // failure message.
      for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ((*r.Value)[k].Enabled, c.Want[k].Enabled) << "reader " << k + 1;
        EXPECT_EQ((*r.Value)[k].Pin, c.Want[k].Pin) << "reader " << k + 1;
      }
    }
  }
}
