// The timing tables of the drivers are what is in force: a new command of
// each kind leaves with the table's reply time-out and retry count, and a
// Zarn200 card write to a silent device goes out the table's number of times,
// each send one reply time-out after the one before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommProfile.h"
#include "RFL200C.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "Zarn200Peer.h"
#include "Zarn200Rig.h"
#include "Zarn200Timing.h"
#include "iTDC.h"

namespace {

using namespace comm;
using namespace std::chrono_literals;

struct Row {
  const char* Name;
  std::function<std::unique_ptr<TBaseController>()> Make;
  int32_t Command;
  bool Probe;
  bool Upgrade;  // Zarn200 only
  TCommandTiming Expected;
  uint32_t Cards = 0;
};

TEST(DriverTiming, NewCommandsTakeTheirKindsRow) {
  auto zarn200 = [] { return std::make_unique<TZarn200>(1, 1); };
  auto zarn100 = [] { return std::make_unique<TZarn100>(1, 1); };
  auto itdc = [] { return std::make_unique<TiTDC>(1, 1); };
  auto rfl = [] { return std::make_unique<TRFL200C>(1, 1); };
  using zarn200::Timing;
  const TCommandTiming probe200{Timing(zarn200::tkProbe).Retries, CommProfile().ScanProbeTimeout};
  const TCommandTiming write200{Timing(zarn200::tkCardWrite).Retries, zarn200::CardWriteTimeout(1234)};
  const std::vector<Row> rows{
      {"Zarn200 poll", zarn200, TZarn200::cmPool, false, false, Timing(zarn200::tkCommand)},
      {"Zarn200 version", zarn200, TZarn200::cmGetVersion, false, false, Timing(zarn200::tkCommand)},
      {"Zarn200 card write", zarn200, TZarn200::cmAddCard, false, false, write200, 1234},
      {"Zarn200 card delete", zarn200, TZarn200::cmDelCard, false, false, write200, 1234},
      {"Zarn200 system init", zarn200, TZarn200::cmSysInit, false, false, Timing(zarn200::tkLongWrite)},
      {"Zarn200 IO-table write", zarn200, TZarn200::cmSetIOTable, false, false, Timing(zarn200::tkLongWrite)},
      {"Zarn200 card write, upgrading", zarn200, TZarn200::cmAddCard, false, true, Timing(zarn200::tkUpgrade), 1234},
      {"Zarn200 upgrade data", zarn200, TZarn200::cmUpgradeData, false, true, Timing(zarn200::tkUpgrade)},
      {"Zarn200 probe", zarn200, TZarn200::cmGetVersion, true, false, probe200},
      {"Zarn200 probe, upgrading", zarn200, TZarn200::cmAddCard, true, true, probe200, 1234},
      {"Zarn100 poll", zarn100, TIdteckController::cmPool, false, false,
       TIdteckController::kTimings[TIdteckController::tkCommand]},
      {"iTDC card write", itdc, TIdteckController::cmAddCard, false, false,
       TIdteckController::kTimings[TIdteckController::tkCommand]},
      {"RFL200C poll", rfl, TRFL200C::cmPool, false, false, TRFL200C::kTimings[TRFL200C::tkCommand]},
      {"RFL200C card write", rfl, TRFL200C::cmAddCard, false, false, TRFL200C::kTimings[TRFL200C::tkCommand]},
      {"RFL200C probe", rfl, TRFL200C::cmGetVersion, true, false, TRFL200C::kTimings[TRFL200C::tkProbe]},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    std::unique_ptr<TBaseController> c = r.Make();
    c->CardCount = r.Cards;
    c->AutoDetectMode = r.Probe;
    c->MaxTriesCmd = 99;  // whatever an earlier command left
    if (r.Upgrade) TZarn200Peer::FFWUpgrade(static_cast<TZarn200&>(*c)) = true;
    c->Cmd = std::make_unique<TCmd>(0);
    c->Cmd->CmdType = r.Command;
    c->GenerateCommandSetupNewCommand();
    ASSERT_TRUE(c->Cmd);
    EXPECT_EQ(c->Cmd->TimeOutTime, r.Expected.ReplyTimeout);
    EXPECT_EQ(c->MaxTriesCmd, r.Expected.Retries);
  }
}

// The card-write time-out grows by the table's time per stored card up to the
// count the device reports at most.
TEST(DriverTiming, Zarn200CardWriteTimeOutByStoredCards) {
  const uint32_t base = zarn200::Timing(zarn200::tkCardWrite).ReplyTimeout;
  for (uint64_t cards : {0ull, 1ull, 500ull, 99999ull, 100000ull, 4294967295ull}) {
    const uint64_t counted = std::min<uint64_t>(cards, zarn200::kMostCardsReported);
    EXPECT_EQ(zarn200::CardWriteTimeout(cards), base + zarn200::kCardWriteMsPerCard * counted) << cards;
  }
  EXPECT_EQ(zarn200::CardWriteTimeout(4294967295ull), TZarn200::kCardWriteTimeoutCap);
}

// A silent device: the card write goes out once and then once per retry of
// the table, each send one reply time-out (for the stored cards) after the
// one before; then the command is given up and no further write goes out.
TEST(DriverTiming, Zarn200CardWriteToASilentDeviceIsRetriedTheTablesCount) {
  zarn200test::TZarn200LineRig run(zarn200test::ProfileOf("Zarn110-720"), {.EventStore = true});
  for (int i = 0; i < 40; ++i) {
    zsim::SimCard card;
    card.Number = "00000070" + std::to_string(10 + i);
    run.store->Cards.push_back(card);
  }
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunUntil([&] { return z.ConfigReady() && run.Heard(0xFA) >= 1; }));
  ASSERT_EQ(z.CardCount, 40u);
  const uint8_t code = TZarn200::CommandCode(TZarn200::cmAddCard);
  const size_t sends = 1 + static_cast<size_t>(zarn200::Timing(zarn200::tkCardWrite).Retries);
  const uint64_t timeoutUs = 1000ull * zarn200::CardWriteTimeout(40);
  run.dev.AddFault(zsim::Fault::Silent().ForCode(code).Always());
  z.cmdAddUser("0000007777", "1234", "", "0000007777", 1, 2, 2, 5);
  ASSERT_TRUE(run.RunUntil([&] { return run.Heard(code) >= sends && !z.Cmd; }, 60s));
  run.fake.Advance(10s);
  std::vector<uint64_t> at;
  for (const auto& r : run.dev.Requests())
    if (r.Code == code) at.push_back(r.TimeUs);
  ASSERT_EQ(at.size(), sends);
  for (size_t i = 1; i < at.size(); ++i) {
    const uint64_t gap = at[i] - at[i - 1];
    EXPECT_GE(gap, timeoutUs) << i;
    EXPECT_LT(gap, timeoutUs + 100000) << i;
  }
}

}  // namespace
