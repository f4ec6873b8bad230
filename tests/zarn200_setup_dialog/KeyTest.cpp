// The key test: OK without a change hands back the controller's text byte for
// byte. Over every model of the family, both hardware kinds and the firmware
// versions where the dialog changes shape, with three texts each: the keys
// the driver writes with typical values, values the controls cannot show,
// and the optional keys missing. A fourth text carries an address or a
// reader mode the lists cannot show, which keeps OK disabled while the
// reader group shows (it shows only for a text that carries a reader mode). Then the texts of the simulated models, handed back
// through the dialog to a driver started against the model: the apply queues
// nothing.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "DialogHelpers.h"
#include "Harness.h"
#include "TypicalTexts.h"
#include "Zarn200IOTableDialog.h"

using namespace dlgtest;

namespace {

using namespace dlgtest::texts;

bool CarriesReaderModes(const std::string& text) {
  for (int r = 1; r <= 4; ++r)
    if (HasKey(text, "R" + std::to_string(r) + "Mode")) return true;
  return false;
}

// Whether OK can be pressed: not while the reader group shows and a shown
// reader-mode list whose key the text carries, or the address list, has no
// selection. The reader group shows only for a text with a reader mode.
bool OKExpected(int t, const std::string& hw, int fw, const std::string& text) {
  if (t == 21 || t == 22 || t == 23 || t == 24 || t == 30) return true;  // no reader group
  if (!CarriesReaderModes(text)) return true;
  std::vector<int> shown = {1, 2};
  if (t == 31) shown = {1};
  if (t == 18 || ((t == 26 || t == 27) && hw != "9")) shown = {1, 2, 3, 4};
  for (int r : shown) {
    if (!HasKey(text, "R" + std::to_string(r) + "Mode")) continue;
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

class KeyTest : public ::testing::TestWithParam<std::tuple<int, std::string>> {};

TEST_P(KeyTest, OKWithoutChangesKeepsTheText) {
  const int t = std::get<0>(GetParam());
  const std::string hw = std::get<1>(GetParam());
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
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
      if (v >= 3 && t != 21 && t != 22 && t != 23 && t != 24 && t != 30 && CarriesReaderModes(text)) {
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
  std::vector<int> out{ztZarn1XX};
  for (int t = ztZarn110; t <= ztZarn50; ++t) out.push_back(t);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Types, KeyTest, ::testing::Combine(::testing::ValuesIn(MatrixTypes()), ::testing::Values(std::string("9"), std::string("6"))),
                         [](const auto& info) {
                           return "Type" + std::to_string(std::get<0>(info.param)) + "Hw" + std::get<1>(info.param);
                         });

// Cancel and closing hand nothing back.
TEST(KeyTestCancel, CancelAndCloseReturnNothing) {
  guitest::App();
  const std::string text = TextOf(Typical(ztZarn110, "6", 720));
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

// Starts the driver against the simulated model and returns its text; empty
// when a model the driver knows does not get ready.
std::string StartedText(zarn200setup::TSetupLineRig& rig, const zsim::Profile& p) {
  comm::TZarn200& z = rig.Start();
  if (p.Type == -1) {
    rig.fake.Advance(std::chrono::seconds(3));
  } else if (!rig.Ready()) {
    return {};
  }
  return z.GenConfiguration();
}

TEST(KeyTestModels, SimulatedModelsQueueNothing) {
  guitest::App();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  for (const zsim::Profile& p : zsim::Profiles()) {
    SCOPED_TRACE(p.Name);
    zarn200setup::TSetupLineRig rig(p);
    const std::string text = StartedText(rig, p);
    ASSERT_FALSE(text.empty());
    // The text is the model's golden one (list blocks and time left out).
    std::istringstream golden(Slurp(std::string(ZARN200_GOLDEN_DIR) + "/" + p.Name + ".txt"));
    int lines = 0;
    for (std::string line; std::getline(golden, line); ++lines) {
      if (line == "TSs..." || line == "Holidays..." || line == "Generated in=*") continue;
      EXPECT_NE(("\r\n" + text).find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 10);

    Dialog d(text);
    // Every model can be saved, those without readers too.
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(*out, text);
    ASSERT_TRUE(rig.Apply(*out));
    EXPECT_TRUE(rig.Written().empty()) << rig.z->LastApplyTrace();
    EXPECT_EQ(rig.ErrorsSinceApply(comm::TZarn200::kErrConfigApply), 0u);
  }
}

// Models without readers (fire and alarm panels, Kelvane, a model not
// identified yet): no reader group, OK enabled, and OK writes what the user
// changed, nothing else.
TEST(KeyTestModels, ModelsWithoutReadersSaveWhatTheUserChanged) {
  guitest::App();
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  for (const char* name : {"FirePanel-720", "AlarmPanel-720", "Kelvane-720", "Unknown-700"}) {
    SCOPED_TRACE(name);
    const zsim::Profile& p = *zsim::FindProfile(name);
    zarn200setup::TSetupLineRig rig(p);
    const std::string text = StartedText(rig, p);
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(CarriesReaderModes(text));

    Dialog d(text);
    EXPECT_FALSE(d.Find<QWidget>("gbReadersMode")->isVisible());
    ASSERT_TRUE(d.OK()->isEnabled());
    d.Click("cbMasterCard");
    std::vector<std::string> expected;
    const int rows = std::stoi(Value(text, "ControllerEventsCount"));
    if (rows > 0) {
      ui::TfZarn200IOTable table(d.dlg->Form().Context(), d.dlg.get());
      ASSERT_TRUE(table.Model().setData(table.Model().index(0, 2), 42, Qt::EditRole));
      expected = Diff(text, d.dlg->Text());
      ASSERT_EQ(expected.size(), 1u);
      EXPECT_EQ(expected[0].substr(expected[0].size() - 5), ".2=42");
    }
    expected.push_back(Value(text, "MasterCard") == "1" ? "MasterCard=0" : "MasterCard=1");
    const auto out = d.PressOK();
    ASSERT_TRUE(out.has_value());
    std::vector<std::string> written = Diff(text, *out);
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
