#include <gtest/gtest.h>

#include "StringList.h"

using comm::TStringList;

namespace {

TEST(StringList, Lookup) {
  TStringList l;
  l.Add("APB=1");
  l.Add("Key=first");
  l.Add("KEY=second");
  l.Add("no name here");
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"apb", "1"}, {"APB", "1"}, {"key", "first"}, {"missing", ""}, {"no name here", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(l.Values(c.name), c.value);
  }
  EXPECT_EQ(l.IndexOfName("KEY"), 1);
  EXPECT_EQ(l.Names(3), "");
  EXPECT_EQ(l.ValueFromIndex(2), "second");
  EXPECT_EQ(l.Strings(99), "");
}

TEST(StringList, SetValue) {
  TStringList l;
  l.SetValue("A", "1");
  l.SetValue("B", "2");
  l.SetValue("a", "3");  // replaces the first match, with the name as given
  EXPECT_EQ(l.Text(), "a=3\r\nB=2\r\n");
  l.SetValue("A", "");  // the empty text removes the line
  EXPECT_EQ(l.Text(), "B=2\r\n");
  l.SetValue("b", "2");  // the same value still takes the name as given
  EXPECT_EQ(l.Text(), "b=2\r\n");
  l.SetValue("missing", "");
  EXPECT_EQ(l.Count(), 1u);
  l.SetValue("Value", "x=y");  // only the first "=" separates
  EXPECT_EQ(l.Values("value"), "x=y");
}

TEST(StringList, SetTextLineBreaks) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\r\nb\r\n", {"a", "b"}}, {"a\nb", {"a", "b"}},        {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}}, {"", {}},                 {"x\r\r\ny", {"x", "", "y"}},
      {"\n", {""}},                  {"a\r", {"a"}},              {"\r\n\n\r", {"", "", ""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& [text, lines] : cases) {
    TStringList l;
    l.SetText(text);
    ASSERT_EQ(l.Count(), lines.size()) << text;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(l.Strings(i), lines[i]);
  }
  TStringList l;
  l.SetText("a\nb");
  EXPECT_EQ(l.Text(), "a\r\nb\r\n");
}

// TextIs answers as a comparison with Text() would.
TEST(StringList, TextIsComparesWithoutBuilding) {
  TStringList l;
  l.SetText("a=1\r\nb=2\r\n");
  for (const char* text : {"a=1\r\nb=2\r\n", "a=1\r\nb=2", "a=1\nb=2\n", "a=1\r\nb=2\r\n\r\n", "a=1\r\nb=3\r\n",
                           "a=1\r\n", "", "a=1\r\nb=2\r\nc"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(l.TextIs(text), l.Text() == text);
  }
  EXPECT_TRUE(TStringList().TextIs(""));
  EXPECT_FALSE(TStringList().TextIs("\r\n"));
}

TEST(StringList, SortKeepsObjectsAndIsStable) {
  TStringList l;
  l.AddObject("b", 1);
  l.AddObject("A", 2);
  l.AddObject("a", 3);
  l.AddObject("C", 4);
  l.Sort();
  EXPECT_EQ(l.Strings(0), "A");
  EXPECT_EQ(l.Objects(0), 2);
  EXPECT_EQ(l.Strings(1), "a");
  EXPECT_EQ(l.Objects(1), 3);
  EXPECT_EQ(l.Strings(2), "b");
  EXPECT_EQ(l.Objects(2), 1);
  EXPECT_EQ(l.Objects(3), 4);
}

}  // namespace

namespace {

// The name of every line as a plain scan finds it: index of the first line
// whose name equals name without regard to ASCII case.
int ScanIndexOfName(const TStringList& l, const std::string& name) {
  for (size_t i = 0; i < l.Count(); ++i)
    if (l.Strings(i).find('=') != std::string::npos && TStringList::SameText(l.Names(i), name))
      return static_cast<int>(i);
  return -1;
}

void ExpectLookupsMatchScan(const TStringList& l, const char* step) {
  SCOPED_TRACE(step);
  for (const std::string name : {"k0", "K5", "k17", "k39", "dup", "DUP", "new", "absent", ""})
    EXPECT_EQ(l.IndexOfName(name), ScanIndexOfName(l, name)) << name;
}

// Long lists answer by name through an index; every change to the lines
// keeps its answers those of a scan (first line wins, case ignored).
TEST(StringList, LongListLookupFollowsEveryChange) {
  TStringList l;
  for (int i = 0; i < 40; ++i) l.Add("k" + std::to_string(i) + "=" + std::to_string(i));
  ExpectLookupsMatchScan(l, "filled");
  l.Add("DUP=a");
  l.Add("dup=b");
  l.Add("=empty name");
  ExpectLookupsMatchScan(l, "added duplicates");
  EXPECT_EQ(l.Values("Dup"), "a");
  l.Delete(0);
  ExpectLookupsMatchScan(l, "deleted the first line");
  l.SetValue("K5", "five");
  l.SetValue("new", "1");
  ExpectLookupsMatchScan(l, "set values");
  EXPECT_EQ(l.Values("k5"), "five");
  l.SetValue("dup", "");
  ExpectLookupsMatchScan(l, "removed a duplicate");
  EXPECT_EQ(l.Values("dup"), "b");
  l.SetStrings(3, "k39=renamed");
  ExpectLookupsMatchScan(l, "renamed a line");
  l.Sort();
  ExpectLookupsMatchScan(l, "sorted");
  l.SetText("k17=x\r\nk0=y\r\n");
  ExpectLookupsMatchScan(l, "replaced the text");
  l.Clear();
  ExpectLookupsMatchScan(l, "cleared");
}

}  // namespace
