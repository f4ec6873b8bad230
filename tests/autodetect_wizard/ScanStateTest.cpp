// What a running scan shows, without a window: the state line and the bar
// from the start through the link opening, the reports and a failure.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "AutoDetectScan.h"

namespace {

using ui::TScanProgress;
using ui::TScanView;

// The scan tests below expect the connecting text alone at first, and after 10 s that text, a
// newline and the no-answer text for the same address.
TEST(AutoDetectScan, Texts) {
  EXPECT_EQ(ui::ConnectingText("10.0.0.1:5000"), "Connecting to 10.0.0.1:5000 ...");
  EXPECT_EQ(ui::ScanningText("ttyS0"), "Scanning ttyS0 ...");
  EXPECT_EQ(ui::NoAnswerText("10.0.0.1:5000"), "No answer from 10.0.0.1:5000 yet; still trying.");
}

// Steps of one scan in order; each is checked after it ran. The ticks start
// just below the wrap so that the 10 s measure crosses it.
struct Step {
  const char* What;
  // The offset is added to kT0 in uint32_t, so any step at or past 4096 ms runs at a tick that has
  // wrapped past zero.
  uint32_t At;  // ms after the start
  // May be empty (nullptr in the step lists); then only time passes and RunSteps just reads the
  // view at the new tick.
  std::function<void(TScanProgress&, uint32_t now)> Do;
  TScanView Expected;
  // The delay in ms until the view changes by itself, not a tick: 3000 ms after a start that is
  // 10000 - 3000 = 7000; nullopt means no timed change is pending.
  std::optional<uint32_t> Next;  // NextChange
};

// A fresh TScanProgress must show the default view and have nothing pending. Each step then acts
// at kT0 + At and checks the view and NextChange at that same tick.
void RunSteps(const char* scan, const std::vector<Step>& steps) {
  // 0xFFFFF000 lies 4096 ms below 2^32, so the 10 s deadline of a start at kT0 falls after the
  // wrap, at tick 5904.
  constexpr uint32_t kT0 = 0xFFFFF000u;
  TScanProgress p;
  EXPECT_EQ(p.View(kT0), TScanView{}) << scan;
  EXPECT_EQ(p.NextChange(kT0), std::nullopt) << scan;
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(scan) + ": " + s.What);
    const uint32_t now = kT0 + s.At;
    if (s.Do) s.Do(p, now);
    const TScanView v = p.View(now);
    // Fields are compared one by one, so a failure names the field that differs.
    EXPECT_EQ(v.Phase, s.Expected.Phase);
    EXPECT_EQ(v.Text, s.Expected.Text);
    EXPECT_EQ(v.Busy, s.Expected.Busy);
    EXPECT_EQ(v.Maximum, s.Expected.Maximum);
    EXPECT_EQ(v.Position, s.Expected.Position);
    EXPECT_EQ(p.NextChange(now), s.Next);
  }
}

// Only the pointer to the address is captured; the string literals passed here outlive every step.
const auto start = [](const char* address, int maximum) {
  return [address, maximum](TScanProgress& p, uint32_t now) { p.Start(address, now, maximum); };
};
// The link action passes the tick on, because a link that is not open starts its own 10 s measure.
// The report and failure actions ignore the tick.
const auto link = [](bool open) { return [open](TScanProgress& p, uint32_t now) { p.SetLinkOpen(open, now); }; };
const auto report = [](int current, int all) {
  return [current, all](TScanProgress& p, uint32_t) { p.Progress(current, all); };
};
const auto fail = [](const char* text) { return [text](TScanProgress& p, uint32_t) { p.Failed(text); }; };

// The link opens at once, so the pending change drops from 10000 to none. The bar stays busy
// through 38 s without a report, and the first report switches it to figures.
TEST(AutoDetectScan, SerialLineOpensAtOnce) {
  using namespace ui;
  RunSteps("serial", {
      {"started", 0, start("ttyS0", 254), {spConnecting, "Connecting to ttyS0 ...", true, 254, 0}, 10000},
      {"open", 0, link(true), {spScanning, "Scanning ttyS0 ...", true, 254, 0}, std::nullopt},
      {"no report for 38 s", 38000, nullptr, {spScanning, "Scanning ttyS0 ...", true, 254, 0}, std::nullopt},
      {"first report", 38001, report(1, 254), {spScanning, "Scanning ttyS0 ...", false, 254, 1}, std::nullopt},
      {"more", 40000, report(30, 254), {spScanning, "Scanning ttyS0 ...", false, 254, 30}, std::nullopt},
      {"line lost", 41000, fail("Port error 202 on ttyS0"),
       {spFailed, "Port error 202 on ttyS0", false, 254, 30}, std::nullopt},
      // Nothing after the failure changes what it shows.
      {"late report", 42000, report(31, 254), {spFailed, "Port error 202 on ttyS0", false, 254, 30}, std::nullopt},
      {"late link", 42000, link(true), {spFailed, "Port error 202 on ttyS0", false, 254, 30}, std::nullopt},
  });
}

// The start's maximum of 0 is replaced by the report's 127. After the drop at 20000 the deadline
// is 30000, so the pending change is 5000 at 25000 and 1 at 29999. Busy stays false because a
// report has already come.
TEST(AutoDetectScan, BridgeThatConnectsLateAndDropsOnce) {
  using namespace ui;
  const char* a = "10.0.0.5:5000";
  const std::string connecting = "Connecting to 10.0.0.5:5000 ...";
  const std::string noAnswer = connecting + "\nNo answer from 10.0.0.5:5000 yet; still trying.";
  RunSteps("tcp", {
      {"started", 0, start(a, 0), {spConnecting, connecting, true, 0, 0}, 10000},
      {"still closed", 3000, link(false), {spConnecting, connecting, true, 0, 0}, 7000},
      {"connected", 4000, link(true), {spScanning, "Scanning 10.0.0.5:5000 ...", true, 0, 0}, std::nullopt},
      {"past 10 s while open", 11000, nullptr, {spScanning, "Scanning 10.0.0.5:5000 ...", true, 0, 0},
       std::nullopt},
      {"first report", 17000, report(1, 127), {spScanning, "Scanning 10.0.0.5:5000 ...", false, 127, 1},
       std::nullopt},
      // A lost connection counts its own 10 s.
      {"dropped", 20000, link(false), {spConnecting, connecting, false, 127, 1}, 10000},
      {"reports go on", 25000, report(5, 127), {spConnecting, connecting, false, 127, 5}, 5000},
      {"9.999 s", 29999, nullptr, {spConnecting, connecting, false, 127, 5}, 1},
      {"10 s", 30000, nullptr, {spConnecting, noAnswer, false, 127, 5}, std::nullopt},
      {"back", 31000, link(true), {spScanning, "Scanning 10.0.0.5:5000 ...", false, 127, 5}, std::nullopt},
  });
}

// Once the no-answer line shows, nothing more is pending, even an hour later. The failure replaces
// the text and clears Busy but keeps 254 and position 0.
TEST(AutoDetectScan, BridgeThatNeverConnects) {
  using namespace ui;
  const std::string connecting = "Connecting to 10.0.0.6:5000 ...";
  const std::string noAnswer = connecting + "\nNo answer from 10.0.0.6:5000 yet; still trying.";
  RunSteps("never", {
      {"started", 0, start("10.0.0.6:5000", 254), {spConnecting, connecting, true, 254, 0}, 10000},
      {"9.999 s", 9999, nullptr, {spConnecting, connecting, true, 254, 0}, 1},
      {"10 s", 10000, nullptr, {spConnecting, noAnswer, true, 254, 0}, std::nullopt},
      {"an hour", 3600000, nullptr, {spConnecting, noAnswer, true, 254, 0}, std::nullopt},
      {"failed", 3600001, fail("Port error 200 on 10.0.0.6:5000"),
       {spFailed, "Port error 200 on 10.0.0.6:5000", false, 254, 0}, std::nullopt},
  });
}

// A new start forgets the last scan; nothing before a start changes anything.
TEST(AutoDetectScan, StartForgetsTheLastScan) {
  using namespace ui;
  // Report, link and failure all leave the idle default view until the first start. The second
  // start after a failure shows a fresh connect with the busy bar and a full 10 s.
  RunSteps("restart", {
      {"report before a start", 0, report(3, 254), {spIdle, "", false, 0, 0}, std::nullopt},
      {"link before a start", 0, link(true), {spIdle, "", false, 0, 0}, std::nullopt},
      {"failure before a start", 0, fail("x"), {spIdle, "", false, 0, 0}, std::nullopt},
      {"first scan", 0, start("ttyS0", 254), {spConnecting, "Connecting to ttyS0 ...", true, 254, 0}, 10000},
      {"failed", 100, fail("Port error 200 on ttyS0"), {spFailed, "Port error 200 on ttyS0", false, 254, 0},
       std::nullopt},
      {"second scan", 200, start("ttyS1", 254), {spConnecting, "Connecting to ttyS1 ...", true, 254, 0}, 10000},
      {"open", 200, link(true), {spScanning, "Scanning ttyS1 ...", true, 254, 0}, std::nullopt},
  });
}

}  // namespace
