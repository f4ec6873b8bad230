// The configuration text of every simulated model after its start-up: key
// order, conditions and values. The expected texts are in golden/<model>.txt
// ("Generated in" masked as *); the time-schedule and holiday blocks, which
// run to thousands of lines, stand there as one line each ("TSs..." and
// "Holidays...") and are checked here against the device's memory.
//
// ZARN200_GOLDEN_WRITE=<folder> writes the texts instead of comparing them
// (for review before they are checked in).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Harness.h"

using namespace comm;
using namespace zarn200setup;

namespace {

// The text with the two blocks folded into their marker lines; each block's
// lines are checked in order against the device's memory.
std::string Fold(const std::string& text, const zsim::ConfigMemory& m, int tsCodes) {
  TStringList l;
  l.SetText(text);
  std::string out;
  size_t i = 0;
  while (i < l.Count()) {
    const std::string name = l.Names(i);
    if (name.rfind("TSs", 0) == 0) {
      out += "TSs...\n";
      for (int c = 1; c <= tsCodes; ++c)
        for (int d = 0; d < 8; ++d)
          for (int k = 0; k < 4; ++k)
            for (int f = 0; f < 4; ++f, ++i) {
              const std::string want = "TSs" + std::to_string(c) + "." + std::to_string(d) + "." + std::to_string(k) +
                                       "." + std::to_string(f) + "=" +
                                       std::to_string(m.TimeSchedules[static_cast<size_t>(c - 1)]
                                                                     [static_cast<size_t>(16 * d + 4 * k + f)]);
              if (l.Strings(i) != want) {
                ADD_FAILURE() << "line " << i << ": " << l.Strings(i) << " where " << want << " belongs";
                return out;
              }
            }
      continue;
    }
    if (name.rfind("Holidays", 0) == 0) {
      out += "Holidays...\n";
      for (int c = 1; c <= 8; ++c)
        for (int s = 0; s < 32; ++s)
          for (int j = 0; j < 2; ++j, ++i) {
            const std::string want = "Holidays" + std::to_string(c) + "." + std::to_string(s) + "." +
                                     std::to_string(j) + "=" +
                                     std::to_string(m.Holidays[static_cast<size_t>(c - 1)][static_cast<size_t>(2 * s + j)]);
            if (l.Strings(i) != want) {
              ADD_FAILURE() << "line " << i << ": " << l.Strings(i) << " where " << want << " belongs";
              return out;
            }
          }
      continue;
    }
    out += name == "Generated in" ? std::string("Generated in=*") : l.Strings(i);
    out += "\n";
    ++i;
  }
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Zarn200Golden, TextPerModel) {
  const char* write = std::getenv("ZARN200_GOLDEN_WRITE");
  for (const zsim::Profile& p : zsim::Profiles()) {
    SCOPED_TRACE(p.Name);
    TSetupLineRig rig(p);
    TZarn200& z = rig.Start();
    if (p.Type == -1) {
      rig.fake.Advance(3s);
    } else {
      ASSERT_TRUE(rig.Ready());
    }
    const std::string text = z.GenConfiguration();
    // The time of generation, in the short date and long time form.
    EXPECT_EQ(z.Cfg.Values("Generated in").size(), std::string("03.03.2025 08:00:00").size());
    const std::string folded = Fold(text, rig.cfg.Memory(), z.GetTSCountForController() + 1);
    const std::string file = std::string(ZARN200_GOLDEN_DIR) + "/" + p.Name + ".txt";
    if (write) {
      std::ofstream(std::string(write) + "/" + p.Name + ".txt", std::ios::binary) << folded;
      continue;
    }
    const std::string golden = Slurp(file);
    ASSERT_FALSE(golden.empty()) << file;
    EXPECT_EQ(folded, golden);
  }
}

// Generating twice changes nothing but the time, and keeps every list key.
TEST(Zarn200Golden, GeneratingAgainKeepsTheText) {
  TSetupLineRig rig(ProfileOf("Zarn180-740"));
  TZarn200& z = rig.Start();
  ASSERT_TRUE(rig.Ready());
  auto first = Pairs(z.GenConfiguration());
  rig.fake.Advance(5s);
  auto second = Pairs(z.GenConfiguration());
  EXPECT_NE(first["Generated in"], second["Generated in"]);
  first.erase("Generated in");
  second.erase("Generated in");
  EXPECT_EQ(first, second);
  // "HWVersion" stands once although it is written twice.
  TStringList l;
  l.SetText(z.GenConfiguration());
  int n = 0;
  for (size_t i = 0; i < l.Count(); ++i) n += l.Names(i) == "HWVersion" ? 1 : 0;
  EXPECT_EQ(n, 1);
}

// "CardCount" is the number of cards the device reports at start-up.
TEST(Zarn200Golden, CardCount) {
  for (const char* name : {"Zarn110-720", "Zarn110-733", "RelayPanel-736"}) {
    SCOPED_TRACE(name);
    TSetupLineRig rig(ProfileOf(name));
    rig.cfg.Memory().CardCount = 1234;
    TZarn200& z = rig.Start();
    ASSERT_TRUE(rig.Ready());
    EXPECT_EQ(Pairs(z.GenConfiguration())["CardCount"], "1234");
  }
}
