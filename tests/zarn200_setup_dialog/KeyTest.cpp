// The key test: OK without a change hands back the controller's text byte for
// byte. Over every model of the family, both hardware kinds and the firmware
// versions where the dialog changes shape, with three texts each: the keys
// the driver writes with typical values, values the controls cannot show,
// and the optional keys missing. A fourth text carries an address or a
// reader mode the lists cannot show, which keeps OK disabled while the
// reader group shows. Then the texts of the simulated models, handed back
// through the dialog to a driver started against the model: the apply queues
// nothing.
#include <fstream>
#include <sstream>

#include "DialogHelpers.h"
#include "Harness.h"

using namespace dlgtest;

namespace {

const int kFirmwares[] = {601, 602, 606, 607, 700, 708, 714, 715, 731, 732, 735, 737, 1000};

int Readers(int t, bool hw9) {
  switch (t) {
    case 18: return 4;
    case 26: case 27: return hw9 ? 2 : 4;
    case 31: return 1;
    case 11: case 13: case 14: case 15: case 16: case 17: case 21: case 22: case 24: case 25: case 28: return 2;
    default: return 0;
  }
}

// Real inputs and outputs (before the first alarm line or zone).
std::pair<int, int> InOut(int t) {
  switch (t) {
    case 13: return {4, 4};
    case 14: return {4, 3};
    case 15: case 16: case 17: return {6, 5};
    case 18: return {6, 6};
    case 21: return {3, 18};
    case 22: return {3, 2};
    case 23: return {1, 0};
    case 26: return {10, 9};
    case 27: return {10, 11};
    case 28: return {6, 5};
    case 29: case 30: return {3, 3};
    case 31: return {2, 3};
    default: return {0, 0};
  }
}

int TSCount(int t, int fw) {
  switch (t) {
    case 11: case 14: case 15: case 16: case 17: case 31: return 7;
    case 13: case 28: return fw >= 720 ? 14 : 7;
    case 26: case 27: return 3;
    default: return 0;
  }
}

int EventRows(int t, int fw) {
  if (t == 13) return fw >= 720 ? 28 : 20;
  if (t == 18 || t == 26 || t == 27 || t == 28 || t == 31) return 28;
  if (t == 25 || t == 12) return 0;
  return 20;
}

int TypicalMode(int t) {
  switch (t) {
    case 18: return 4;
    case 26: case 27: return 3;
    case 21: case 22: case 11: case 31: return 1;
    case 24: return 6;
    case 25: return 8;
    case 19: case 20: case 23: case 29: case 30: return 0;
    default: return 2;
  }
}

// The keys the driver writes for a model, in its order, with typical values.
TKeys Typical(int t, const std::string& hw, int fw) {
  const bool hw9 = hw == "9";
  const int readers = Readers(t, hw9);
  const auto [in, out] = InOut(t);
  const int ts = TSCount(t, fw);
  const int rows = EventRows(t, fw);
  const bool tsForm = (t == 26 && fw >= 715) || fw >= 732;
  TKeys k;
  if (t == 23)
    k = {{"Tmax", "35"}, {"Tmin", "-10"}, {"RhMax", "80"}, {"RhMin", "20"}, {"RhCorrection", "3"},
         {"TempCorrection", "-5"}, {"TReset", "6"}};
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < 8; ++c) k.emplace_back("IOTable" + std::to_string(r) + "." + std::to_string(c), std::to_string((r * 7 + c * 3) % 100));
  for (int d = 0; d < 8; ++d)
    for (int i = 0; i < 4; ++i)
      for (int f = 0; f < 4; ++f)
        k.emplace_back("TSs1." + std::to_string(d) + "." + std::to_string(i) + "." + std::to_string(f),
                       std::to_string((d + i + f) % 24));
  for (int s = 0; s < 32; ++s) {
    k.emplace_back("Holidays1." + std::to_string(s) + ".0", s < 3 ? std::to_string(s + 1) : "0");
    k.emplace_back("Holidays1." + std::to_string(s) + ".1", s < 3 ? std::to_string(s + 4) : "0");
  }
  auto add = [&](const std::string& key, auto v) {
    if constexpr (std::is_same_v<decltype(v), int>) k.emplace_back(key, std::to_string(v));
    else k.emplace_back(key, v);
  };
  add("ControllerType", t);
  add("HWID", 17);
  add("HWVersion", hw);
  add("SWVersion", fw);
  add("SerialNumber", 1234);
  add("TSCount", ts);
  add("ControllerEventsCount", rows);
  add("HWOutputCount", out);
  add("HWInputCount", in);
  add("CardCount", 5);
  add("ControllerMode", TypicalMode(t));
  add("DualPersonMode", 0);
  add("Event64", 0);
  if (readers >= 1) {
    add("R1Mode", 1);
    add("R2Mode", 2);
    if (tsForm) {
      add("R1ModeTS", 2);
      add("R1TS", 1);
      add("R2ModeTS", 0);
      add("R2TS", 2);
    }
    add("DurresModeR1", 1);
    add("DurresModeR2", 0);
    add("DurresPassR1", 12);
    add("DurresPassR2", 34);
  }
  if (readers > 2) {
    add("R3Mode", 2);
    add("R4Mode", 0);
    add("DurresModeR3", 1);
    add("DurresModeR4", 1);
    add("DurresPassR3", 56);
    add("DurresPassR4", 78);
    if (t == 26 && fw >= 715) {
      add("R3ModeTS", 0);
      add("R3TS", 3);
      add("R4ModeTS", 1);
      add("R4TS", 1);
    }
  }
  for (int n = 1; n <= std::min(8, in); ++n) add("InputMask" + std::to_string(n), n % 2);
  for (int n = 1; n <= out - 1; ++n) add("OutTS" + std::to_string(n), n % (ts + 2));
  if (t == 13)
    for (int n = 1; n <= 3; ++n) add("OutputMask" + std::to_string(n), n % 2);
  if (t == 26 || t == 27)
    for (int n = 1; n <= out; ++n) add("OutputMask" + std::to_string(n), n % 2);
  if (t == 28) {
    add("OutputMask3", 1);
    add("OutputMask4", 0);
  }
  const int lines = t == 27 && fw >= 714 ? 4 : (t == 28 && fw >= 714 ? 1 : 0);
  for (const char* s : {"SotLines", "SotDC", "SOTEnable"})
    for (int n = 1; n <= lines; ++n) add(s + std::to_string(n), (n + 1) % 2);
  if (t == 30) {
    add("CO", 45);
    add("LPG", 120);
  }
  add("APB", t == 18 || t == 26 || t == 27 ? 2 : 1);
  add("TimeFactor", 1);
  add("RelaysOpenTime", 7);
  add("RelaysBoards", 0);
  add("Generated in", "13.12.2026 10:00:00");
  if (in >= 2) add("SysVolt", 0);
  add("MasterCard", 1);
  return k;
}

// Values no control can show.
TKeys Unshowable(int t, const std::string& hw, int fw) {
  const int ts = TSCount(t, fw);
  TKeys k = Typical(t, hw, fw);
  auto set = [&](const std::string& key, const std::string& v) {
    for (auto& p : k)
      if (p.first == key) p.second = v;
  };
  set("ControllerMode", "9");
  set("OutTS1", std::to_string(ts + 2));
  set("OutTS2", "x");
  set("RelaysOpenTime", "250");
  set("TempCorrection", "-30");
  set("Tmin", "-50");
  set("RhMax", "150");
  set("CO", "900");
  set("LPG", "0");
  set("TReset", "30");
  set("DualPersonMode", t == 27 ? "1" : "3");
  set("TimeFactor", "7");
  set("MasterCard", "2");
  set("Event64", "5");
  set("APB", t == 18 || t == 26 || t == 27 ? "7" : "3");
  set("R1ModeTS", "9");
  set("R1TS", "99");
  set("DurresModeR1", "2");
  set("DurresModeR2", "");
  set("DurresPassR1", "300");
  set("InputMask1", "2");
  set("OutputMask3", "5");
  set("SotLines1", "2");
  set("SotDC1", "x");
  return With(k, {{"DurresModeR2", ""}});
}

const char* const kOptional[] = {"MasterCard", "DualPersonMode", "Event64", "ControllerMode", "APB", "TimeFactor",
                              "RelaysOpenTime", "RelaysBoards", "SysVolt", "CO", "LPG", "Tmin", "Tmax",
                              "RhMin", "RhMax", "RhCorrection", "TempCorrection", "TReset", "TSCount",
                              "ControllerEventsCount", "HWInputCount", "HWOutputCount", "CardCount"};

// The keys a text need not carry, missing.
TKeys Missing(int t, const std::string& hw, int fw) {
  TKeys k = Typical(t, hw, fw);
  std::erase_if(k, [](const auto& p) {
    for (const char* o : kOptional)
      if (p.first == o) return true;
    for (const char* prefix : {"InputMask", "OutputMask", "OutTS", "SotLines", "SotDC", "SOTEnable", "Durres",
                               "R1ModeTS", "R2ModeTS", "R3ModeTS", "R4ModeTS", "R1TS", "R2TS", "R3TS", "R4TS"})
      if (p.first.rfind(prefix, 0) == 0) return true;
    return false;
  });
  return k;
}

// Whether OK can be pressed: not while the reader group shows and a shown
// reader-mode list or the address list has no selection.
bool OKExpected(int t, const std::string& hw, int fw, const std::string& text) {
  if (t == 21 || t == 22 || t == 23 || t == 24 || t == 30) return true;  // no reader group
  std::vector<int> shown = {1, 2};
  if (t == 31) shown = {1};
  if (t == 18 || ((t == 26 || t == 27) && hw != "9")) shown = {1, 2, 3, 4};
  for (int r : shown) {
    const std::string v = Value(text, "R" + std::to_string(r) + "Mode");
    const int maxMode = fw >= 606 ? 3 : 2;
    bool ok = false;
    for (int m = 0; m <= maxMode; ++m) ok = ok || v == std::to_string(m);
    if (!ok) return false;
  }
  const std::string id = Value(text, "HWID");
  bool idOK = false;
  for (int a = 0; a <= 254; ++a) idOK = idOK || (a != 203 && a != 206 && id == std::to_string(a));
  return idOK;
}

class KeyTest : public ::testing::TestWithParam<int> {};

TEST_P(KeyTest, OKWithoutChangesKeepsTheText) {
  const int t = GetParam();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  for (const std::string hw : {"9", "6"})
    for (int fw : kFirmwares) {
      const TKeys texts[] = {Typical(t, hw, fw), Unshowable(t, hw, fw), Missing(t, hw, fw),
                             With(Typical(t, hw, fw), {{"HWID", "203"}}),
                             With(Typical(t, hw, fw), {{"R1Mode", fw < 606 ? "3" : "4"}})};
      for (size_t v = 0; v < std::size(texts); ++v) {
        SCOPED_TRACE("type " + std::to_string(t) + " hw " + hw + " fw " + std::to_string(fw) + " text " +
                     std::to_string(v));
        const std::string text = TextOf(texts[v]);
        Dialog d(text);
        const bool expected = OKExpected(t, hw, fw, text);
        ASSERT_EQ(d.OK()->isEnabled(), expected);
        if (v >= 3 && t != 21 && t != 22 && t != 23 && t != 24 && t != 30) {
          EXPECT_FALSE(expected);
        }
        if (!expected) continue;
        const auto out = d.PressOK();
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, text);
      }
    }
  EXPECT_TRUE(prompt.Records().empty());  // loading never asks
}

std::vector<int> MatrixTypes() {
  std::vector<int> out{11};
  for (int t = 13; t <= 31; ++t) out.push_back(t);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Types, KeyTest, ::testing::ValuesIn(MatrixTypes()),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// Cancel and closing hand nothing back.
TEST(KeyTestCancel, CancelAndCloseReturnNothing) {
  guitest::App();
  const std::string text = TextOf(Typical(13, "6", 720));
  {
    Dialog d(text);
    d.Click("APB");
    d.Find<QPushButton>("BitBtn2")->click();
    EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
  }
  {
    Dialog d(text);
    d.Click("APB");
    d.dlg->close();
    EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
  }
  // Cancel is the default button: Enter cancels.
  Dialog d(text);
  EXPECT_TRUE(d.Find<QPushButton>("BitBtn2")->isDefault());
  EXPECT_FALSE(d.OK()->isDefault());
}

// ---------------------------------------------------------------------------
// The simulated models.

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(KeyTestModels, SimulatedModelsQueueNothing) {
  guitest::App();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  for (const zsim::Profile& p : zsim::Profiles()) {
    SCOPED_TRACE(p.Name);
    z07::Rig rig(p);
    comm::TZarn200& z = rig.Start();
    if (p.Type == -1) {
      rig.fake.Advance(std::chrono::seconds(3));
    } else {
      ASSERT_TRUE(rig.Ready());
    }
    const std::string text = z.GenConfiguration();
    // The text is the model's golden one (list blocks and time left out).
    std::istringstream golden(Slurp(std::string(ZARN200_GOLDEN_DIR) + "/" + p.Name + ".txt"));
    int lines = 0;
    for (std::string line; std::getline(golden, line); ++lines) {
      if (line == "TSs..." || line == "Holidays..." || line == "Generated in=*") continue;
      EXPECT_NE(("\r\n" + text).find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 10);

    Dialog d(text);
    const bool readerGroup = !(p.Type >= 21 && p.Type <= 24) && p.Type != 30;
    const bool readersKnown = HasKey(text, "R1Mode");
    // Models without readers show the reader group with empty lists: OK stays disabled.
    EXPECT_EQ(d.OK()->isEnabled(), !readerGroup || readersKnown);
    const auto out = d.PressOK();
    if (!out) continue;
    ASSERT_EQ(*out, text);
    ASSERT_TRUE(rig.Apply(*out));
    EXPECT_TRUE(rig.Written().empty()) << rig.z->LastApplyTrace();
    EXPECT_EQ(rig.ErrorsSinceApply(comm::TZarn200::kErrConfigApply), 0u);
  }
}

}  // namespace
