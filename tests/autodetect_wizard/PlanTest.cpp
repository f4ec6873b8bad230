// The wizard's window-free rules: families, probes, the "Next" button, the
// port line match and the rows "Add All" inserts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AutoDetectPlan.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

namespace {

using ui::TNewControllerRow;

// Walks the family table in list order, collecting each entry's tag and whether it scans; the
// lookup by tag returns a pointer into that same table, and null for a tag that is not listed,
// such as ztZarn110.
TEST(AutoDetectPlan, FamiliesInListOrderWithTheirTags) {
  std::vector<int> tags;
  std::vector<bool> scans;
  for (const auto& f : ui::kAutoDetectFamilies) {
    tags.push_back(f.Tag);
    scans.push_back(f.Scans);
  }
  EXPECT_EQ(tags, (std::vector<int>{6, comm::ztZarn1XX, 7, comm::TRFL200C::kType}));
  EXPECT_EQ(scans, (std::vector<bool>{false, true, false, true}));
  EXPECT_STREQ(ui::kAutoDetectFamilies[1].Caption, "Corvane Zarn 120/150/150R/2000/Fire panel/Alarm panel");
  EXPECT_EQ(ui::AutoDetectFamily(comm::ztZarn1XX), &ui::kAutoDetectFamilies[1]);
  EXPECT_EQ(ui::AutoDetectFamily(comm::ztZarn110), nullptr);
}

TEST(AutoDetectPlan, ProbeAddressesPerFamily) {
  // With 254 as the top address the range 0..254 holds 255 addresses; leaving out 203 and 206
  // gives the 253 checked here, still running from 0 to 254.
  const auto zarn = ui::ProbeAddresses(comm::ztZarn1XX, 254);
  ASSERT_EQ(zarn.size(), 253u);
  for (uint8_t a : zarn) EXPECT_TRUE(a != 203 && a != 206) << int(a);
  EXPECT_EQ(zarn.front(), 0);
  EXPECT_EQ(zarn.back(), 254);
  // RFL200C keeps the whole range, 0..254 inclusive, so 255 probes.
  const auto rfl = ui::ProbeAddresses(comm::TRFL200C::kType, 254);
  ASSERT_EQ(rfl.size(), 255u);
  EXPECT_EQ(rfl.front(), 0);
  EXPECT_EQ(rfl.back(), 254);
  // Tags 6 and 7 are the families listed with Scans false; they get no probes whatever the top
  // address.
  EXPECT_TRUE(ui::ProbeAddresses(6, 32).empty());
  EXPECT_TRUE(ui::ProbeAddresses(7, 254).empty());
  // A top address of 0 still yields one probe, address 0.
  EXPECT_EQ(ui::ProbeAddresses(comm::TRFL200C::kType, 0), std::vector<uint8_t>{0});
}

TEST(AutoDetectPlan, NextButtonPerPage) {
  const auto* zarn = ui::AutoDetectFamily(comm::ztZarn1XX);
  const auto* itdc = ui::AutoDetectFamily(7);
  struct Case {
    int Page;
    bool PortSelected;
    const ui::TAutoDetectFamily* Family;
    ui::TNextButtonState Expected;
  };
  // Next is enabled only when the page has what it needs: a selected port on the port page, or a
  // family that scans on the controller page. It is hidden while detecting and reads "End" on the
  // results page.
  const Case cases[] = {
      {ui::apChoosePort, true, zarn, {true, true, "Next"}},
      {ui::apChoosePort, false, zarn, {true, false, "Next"}},
      {ui::apChooseController, true, zarn, {true, true, "Next"}},
      {ui::apChooseController, true, nullptr, {true, false, "Next"}},
      {ui::apChooseController, true, itdc, {true, false, "Next"}},
      {ui::apChooseController, true, ui::AutoDetectFamily(6), {true, false, "Next"}},
      {ui::apDetecting, true, zarn, {false, false, "Next"}},
      {ui::apResults, true, zarn, {true, true, "End"}},
  };
  for (const Case& c : cases) {
    const auto s = ui::NextButtonState(c.Page, c.PortSelected, c.Family);
    EXPECT_EQ(s.Visible, c.Expected.Visible) << c.Page;
    EXPECT_EQ(s.Enabled, c.Expected.Enabled) << c.Page << " " << (c.Family ? c.Family->Caption : "none");
    EXPECT_STREQ(s.Caption, c.Expected.Caption) << c.Page;
  }
}

TEST(AutoDetectPlan, SamePortLine) {
  struct Case {
    const char *A, *B;
    bool Same;
  };
  const Case cases[] = {
      {"ttyUSB0", "ttyUSB0", true},
      {"ttyUSB0", "/dev/ttyusb0", true},
      {"/DEV/TTYUSB0", "ttyUSB0", false},  // only a "/dev/" prefix is left out
      {"ttyUSB0", "ttyUSB1", false},
      {"ttyUSB0", "USB0", false},
      {"127.0.0.1:5000", " 127.0.0.1:5000 ", true},
      {"127.0.0.1:5000", "127.0.0.1:5001", false},
      {"127.0.0.1:5000", "127.0.0.1", false},
      {"ttyUSB0", "", false},
      {"", "", false},
  };
  // Each pair is checked both ways, so the match must be symmetric. Surrounding spaces and a
  // lower-case "/dev/" prefix are ignored, and the rest is compared without case, as ttyUSB0
  // against /dev/ttyusb0 shows. An empty side never matches, not even another empty one.
  for (const Case& c : cases) {
    EXPECT_EQ(ui::SamePortLine(c.A, c.B), c.Same) << c.A << " | " << c.B;
    EXPECT_EQ(ui::SamePortLine(c.B, c.A), c.Same) << c.B << " | " << c.A;
  }
}

// The rows "Add All" inserts, and whether the box may be used at all.
TEST(AutoDetectPlan, AddAllRows) {
  // Allowed depends only on the scanned and the selected port address; a missing or empty
  // selection refuses the box.
  struct Case {
    const char* What;
    std::vector<uint8_t> Found;
    int8_t Tag;
    std::vector<int32_t> Existing;
    bool Checked;
    std::string Scanned;
    std::optional<std::string> Selected;
    bool Allowed;
    std::vector<TNewControllerRow> Rows;
  };
  const Case cases[] = {
      {"new ones only",
       {1, 5, 200},
       11,
       {5},
       true,
       "ttyUSB0",
       "ttyUSB0",
       true,
       {{"Autodetect add (ID:1)", 1, 11}, {"Autodetect add (ID:200)", 200, 11}}},
      {"unchecked", {1, 5, 200}, 11, {5}, false, "ttyUSB0", "ttyUSB0", true, {}},
      {"another port", {1, 5, 200}, 11, {}, true, "ttyUSB0", "ttyS0", false, {}},
      {"no port row", {1, 5, 200}, 11, {}, true, "ttyUSB0", std::nullopt, false, {}},
      {"empty port address", {1}, 11, {}, true, "ttyUSB0", "", false, {}},
      {"same line, other spelling", {7}, 11, {}, true, "ttyUSB0", "/dev/TTYUSB0", true,
       {{"Autodetect add (ID:7)", 7, 11}}},
      {"rfl200c", {3, 254}, 1, {}, true, "127.0.0.1:5000", "127.0.0.1:5000", true,
       {{"Autodetect add (ID:3)", 3, 1}, {"Autodetect add (ID:254)", 254, 1}}},
      {"all present", {3, 254}, 1, {254, 3}, true, "ttyS0", "ttyS0", true, {}},
      {"none found", {}, 11, {}, true, "ttyS0", "ttyS0", true, {}},
  };
  // Rows come from the found addresses that are not already in Existing, in found order, each
  // named "Autodetect add (ID:n)" and carrying the family tag. In "new ones only", found 1, 5, 200
  // with 5 existing gives rows for 1 and 200 with tag 11.
  for (const Case& c : cases) {
    const bool allowed = ui::AddAllAllowed(c.Scanned, c.Selected);
    EXPECT_EQ(allowed, c.Allowed) << c.What;
    // The box can be checked only while it is enabled.
    EXPECT_EQ(ui::AddAllRows(c.Found, c.Tag, c.Existing, c.Checked && allowed), c.Rows) << c.What;
  }
}

// The failure text drops the ": reason" tail when the reason is empty, as the second case shows.
TEST(AutoDetectPlan, Texts) {
  EXPECT_EQ(ui::PortFailureText("ttyUSB0", 200, "Permission denied"), "Port error 200 on ttyUSB0: Permission denied");
  EXPECT_EQ(ui::PortFailureText("1.2.3.4:5", 204, ""), "Port error 204 on 1.2.3.4:5");
  EXPECT_EQ(ui::OtherPortText("ttyUSB0"),
            "Found on ttyUSB0. Select that port in the main window to add these controllers.");
  EXPECT_STREQ(ui::kNoScanText, "No automatic search for this controller type.");
}

}  // namespace
