// The shared configuration applier: the drivers' number rules, the keyed
// reading of a text, refusals, and the text that becomes current.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ConfigApply.h"
#include "StringList.h"

namespace {

using comm::TConfigApply;
using comm::TConfigText;
using comm::TNumberRule;
using comm::TStringList;

TStringList Lines(const std::string& text) {
  TStringList l;
  l.SetText(text);
  return l;
}

constexpr std::optional<int64_t> kNone = std::nullopt;
constexpr int64_t kLong = 1000000000000000;  // where over-long Zarn200 numbers saturate

struct NumberRow {
  const char* Text;
  std::optional<int64_t> Zarn200, Idteck, Rfl200c;
};

TEST(ConfigNumberRules, EachRuleAcceptsAndRefuses) {
  const NumberRow rows[] = {
      {"0", 0, 0, 0},
      {"42", 42, 42, 42},
      {"007", 7, 7, 7},
      {"-5", -5, kNone, -5},  // the IDTECK takes digits only
      {"+5", 5, kNone, 5},
      {"-", kNone, kNone, kNone},
      {"", kNone, kNone, kNone},
      {" 12 ", kNone, kNone, 12},  // blanks only on the RFL200C
      {"\t3", kNone, kNone, 3},
      {"1 2", kNone, kNone, kNone},
      {"12a", kNone, kNone, kNone},
      {"0x10", kNone, kNone, kNone},
      {"123456789", 123456789, 123456789, 123456789},
      {"1234567890", 1234567890, kNone, 1234567890},  // ten digits: too long for the IDTECK
      {"999999999999", 999999999999, kNone, 999999999999},
      {"9999999999999", 9999999999999, kNone, kNone},  // thirteen: too long for the RFL200C
      {"99999999999999999999999", kLong, kNone, kNone},  // the Zarn200 saturates
      {"-99999999999999999999999", -kLong, kNone, kNone},
  };
  for (const NumberRow& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.Text + "\"");
    const auto zarn = comm::ParseConfigNumber(r.Text, comm::kZarn200Numbers);
    if (r.Zarn200 == kLong || r.Zarn200 == -kLong) {
      ASSERT_TRUE(zarn.has_value());
      EXPECT_GE(*zarn < 0 ? -*zarn : *zarn, kLong);
    } else {
      EXPECT_EQ(zarn, r.Zarn200);
    }
    EXPECT_EQ(comm::ParseConfigNumber(r.Text, comm::kIdteckDigits), r.Idteck);
    EXPECT_EQ(comm::ParseConfigNumber(r.Text, comm::kRfl200cNumbers), r.Rfl200c);
  }
}

TEST(ConfigNumberRules, Flags) {
  const std::pair<const char*, std::optional<bool>> rows[] = {
      {"1", true},      {"0", false},     {"2", true},          {"-3", true},         {"true", true},
      {"FALSE", false}, {" 1 ", true},    {" True ", true},     {"maybe", std::nullopt}, {"", std::nullopt},
      {"9999999999999", std::nullopt},  // over-long: refused, not read as on
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(comm::ParseConfigFlag(text, comm::kRfl200cNumbers), want);
  }
  // Without blanks in the rule, a padded word is no flag.
  EXPECT_EQ(comm::ParseConfigFlag(" true", comm::kZarn200Numbers), std::nullopt);
  EXPECT_EQ(comm::ParseConfigFlag("tRUE", comm::kZarn200Numbers), true);
}

TEST(ConfigText, FirstLineOfANameWinsWithoutRegardToCase) {
  const TStringList list = Lines("A=1\r\nplain line\r\na=2\r\nB=\r\nTSs3.0.1.2=7\r\n=nameless\r\nIOTable12=x\r\n");
  const TConfigText t(list);
  ASSERT_EQ(t.Count(), 7u);
  EXPECT_EQ(t.Values("a"), "1");
  EXPECT_EQ(t.Values("A"), "1");
  EXPECT_EQ(t.IndexOfName("a"), 0);
  EXPECT_EQ(t.Values("B"), "");
  EXPECT_EQ(t.IndexOfName("B"), 3);
  EXPECT_EQ(t.IndexOfName("missing"), -1);
  EXPECT_FALSE(t.HasName(1));
  EXPECT_EQ(t.Name(1), "");
  EXPECT_EQ(t.Line(1), "plain line");
  EXPECT_EQ(t.Values("tss3.0.1.2"), "7");
  EXPECT_EQ(t.Values(""), "nameless");
}

// A long text answers through its index exactly as a scan of the list does.
TEST(ConfigText, LongTextsAnswerLikeTheList) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "Key" + std::to_string(i % 300) + "=" + std::to_string(i) + "\r\n";
  const TStringList list = Lines(text);
  const TConfigText t(list);
  for (int i = 0; i < 320; ++i) {
    const std::string name = (i % 2 ? "KEY" : "key") + std::to_string(i);
    EXPECT_EQ(std::string(t.Values(name)), list.Values(name)) << name;
  }
}

struct RangeRow {
  const char* Value;
  bool Fits;       // InRange 0..99: a missing or unparsable value fits
  bool Read;       // Read 0..99: anything but a number in range is refused
};

TEST(ConfigApply, RangesRefuseWhatParsesOutsideThem) {
  const RangeRow rows[] = {{"0", true, true},    {"99", true, true},  {"100", false, false}, {"-1", false, false},
                           {"abc", true, false}, {"", true, false},   {"+7", true, true}};
  for (const RangeRow& r : rows) {
    SCOPED_TRACE(r.Value);
    const TStringList edited = Lines(std::string("K=") + r.Value + "\r\n");
    const TStringList current = Lines("K=5\r\n");
    TConfigApply a(edited, current, comm::kZarn200Numbers);
    EXPECT_EQ(a.InRange("K", 0, 99), r.Fits);
    EXPECT_EQ(a.AnyRefused(), !r.Fits);
    TConfigApply b(edited, current, comm::kZarn200Numbers);
    EXPECT_EQ(b.Read("K", 0, 99).has_value(), r.Read);
    if (!r.Read) {
      EXPECT_EQ(b.Refused(), std::vector<std::string>{std::string("K=") + r.Value});
    }
  }
}

TEST(ConfigApply, OneListNamesEveryRefusedKeyAndValue) {
  const TStringList edited = Lines("A=300\r\nB=7\r\nC=-2\r\nD=x\r\n"), current;
  TConfigApply a(edited, current, comm::kZarn200Numbers);
  EXPECT_FALSE(a.InRange("A", 0, 255));
  EXPECT_TRUE(a.InRange("B", 0, 255));
  EXPECT_FALSE(a.InRange("c", 0, 255));  // named as the applier was asked
  EXPECT_TRUE(a.InRange("D", 0, 255));
  a.RefuseText("E/F=1/2");
  EXPECT_EQ(a.RefusedList(", "), "A=300, c=-2, E/F=1/2");
  EXPECT_EQ(a.Refused().size(), 3u);
}

TEST(ConfigApply, DiffersComparesTheTexts) {
  const TStringList edited = Lines("A=1\r\nb=2\r\n"), current = Lines("a=1\r\nB=3\r\nC=4\r\n");
  const TConfigApply a(edited, current, comm::kZarn200Numbers);
  EXPECT_FALSE(a.Differs("A"));
  EXPECT_TRUE(a.Differs("B"));
  EXPECT_TRUE(a.Differs("C"));  // gone from the edited text
  EXPECT_FALSE(a.Differs("D"));
  EXPECT_TRUE(a.AnyDiffers());
  EXPECT_TRUE(a.DiffersIn("C"));
  EXPECT_FALSE(a.DiffersIn("A"));
  EXPECT_FALSE(a.DiffersIn("D"));
}

// The applier compares the texts line by line and looks up only the names
// on lines that differ. Whatever the texts, its answer is that of comparing
// the first value of each name in both: pairs of texts made of few names in
// both cases, duplicates, lines without "=", empty values, texts of different
// length and edits of a copy, against every name and family.
TEST(ConfigApply, DiffersAgreesWithTheValuesForAnyPairOfTexts) {
  const char* names[] = {"A", "a", "B", "TSs1.0", "tss1.1", "TSs1", "TSs2.0", "TSs12.0", "IO.1", ""};
  const char* values[] = {"0", "1", "", "x"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto randomLine = [&] {
    if (next(10) == 0) return std::string("no equals sign");
    return std::string(names[next(10)]) + "=" + values[next(4)];
  };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    TStringList current;
    for (uint32_t n = next(8); n > 0; --n) current.Add(randomLine());
    TStringList edited;
    if (round % 2 == 0) {
      // A copy of the current text with a few lines changed, added or removed.
      edited = current;
      for (uint32_t n = next(3); n > 0; --n) {
        const uint32_t what = next(3);
        if (what == 0 && edited.Count() > 0) edited.SetStrings(next(static_cast<uint32_t>(edited.Count())), randomLine());
        if (what == 1) edited.Add(randomLine());
        if (what == 2 && edited.Count() > 0) edited.Delete(next(static_cast<uint32_t>(edited.Count())));
      }
    } else {
      for (uint32_t n = next(8); n > 0; --n) edited.Add(randomLine());
    }
    const TConfigApply a(edited, current, comm::kZarn200Numbers);
    bool any = false;
    for (const char* k : names) {
      const bool differs = a.Given(k) != a.Now(k);
      EXPECT_EQ(a.Differs(k), differs) << k << "\n" << edited.Text() << "--\n" << current.Text();
      any = any || differs;
    }
    EXPECT_EQ(a.AnyDiffers(), any);
    for (const char* stem : {"TSs1", "tss2", "TSs12", "IO", "A", "TSs"}) {
      bool family = false;
      for (const char* k : names) {
        const std::string_view n(k);
        const size_t len = std::string_view(stem).size();
        family = family || (a.Differs(k) && n.size() >= len && TStringList::SameText(n.substr(0, len), stem) &&
                            (n.size() == len || n[len] == '.'));
      }
      EXPECT_EQ(a.DiffersIn(stem), family) << stem;
    }
    // A stem with a dot is answered by whether anything differs.
    EXPECT_EQ(a.DiffersIn("TSs1.0"), any);
  }
}

struct AppliedRow {
  const char* Name;
  const char* Edited;
  const char* Current;
  std::vector<std::string> Held;
  comm::TMissingKeys Missing;
  const char* Applied;
};

TEST(ConfigApply, HeldBackKeysKeepTheirCurrentValues) {
  const AppliedRow rows[] = {
      {"nothing held: the edited text", "A=1\r\nB=2\r\nfree line\r\n", "A=0\r\nB=0\r\n", {}, comm::mkDropped,
       "A=1\r\nB=2\r\nfree line\r\n"},
      {"a held key keeps its value in place", "A=1\r\nB=2\r\nC=3\r\n", "A=0\r\nB=0\r\nC=0\r\n", {"B"},
       comm::mkDropped, "A=1\r\nB=0\r\nC=3\r\n"},
      {"only its first line", "b=2\r\nB=5\r\n", "B=0\r\n", {"B"}, comm::mkDropped, "b=0\r\nB=5\r\n"},
      {"a held key the text lacks comes back at the end", "A=1\r\n", "B=0\r\nA=0\r\n", {"B"}, comm::mkDropped,
       "A=1\r\nB=0\r\n"},
      {"a held key without a current value goes", "A=1\r\nB=9\r\n", "A=0\r\n", {"B"}, comm::mkDropped,
       "A=1\r\n"},
      {"a held key without a current value goes with every line of it", "B=9\r\nA=1\r\nb=7\r\n", "A=0\r\n",
       {"B"}, comm::mkDropped, "A=1\r\n"},
      {"a key held twice is written once", "A=1\r\n", "A=0\r\n", {"A", "a"}, comm::mkDropped, "A=0\r\n"},
      {"kept current: missing and empty keys stay", "A=1\r\nB=\r\n", "A=0\r\nB=0\r\nC=0\r\nC=8\r\n", {},
       comm::mkKeptCurrent, "A=1\r\nB=0\r\nC=0\r\n"},
      {"kept current with a held key", "A=1\r\nB=2\r\n", "A=0\r\nB=0\r\nC=0\r\n", {"A", "C"}, comm::mkKeptCurrent,
       "A=0\r\nB=2\r\nC=0\r\n"},
  };
  for (const AppliedRow& r : rows) {
    SCOPED_TRACE(r.Name);
    const TStringList edited = Lines(r.Edited), current = Lines(r.Current);
    TConfigApply a(edited, current, comm::kZarn200Numbers);
    for (const std::string& k : r.Held) a.HoldBack(k);
    EXPECT_EQ(a.HeldBack(), r.Held);
    TStringList out = Lines("old=1\r\n");
    a.WriteApplied(out, r.Missing);
    EXPECT_EQ(out.Text(), r.Applied);
  }
}

// The text written may be the current list itself: the apply read it before.
TEST(ConfigApply, WritesOverTheCurrentList) {
  TStringList cfg = Lines("A=0\r\nB=0\r\n");
  const TStringList edited = Lines("A=1\r\nB=300\r\n");
  TConfigApply a(edited, cfg, comm::kZarn200Numbers);
  if (!a.InRange("B", 0, 255)) a.HoldBack("B");
  a.WriteApplied(cfg, comm::mkDropped);
  EXPECT_EQ(cfg.Text(), "A=1\r\nB=0\r\n");
  EXPECT_EQ(a.RefusedList(", "), "B=300");
}

}  // namespace
