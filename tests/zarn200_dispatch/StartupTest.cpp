// Start-up over the simulated line: each model's read chain, readiness, and
// the driver's state against the device's configuration memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;

namespace {

// Copies a simulator profile by name, which must exist, and overrides its firmware and hardware
// version only when a nonzero value is passed.
zsim::Profile At(const char* name, int firmware = 0, int hw = 0) {
  zsim::Profile p = *zsim::FindProfile(name);
  if (firmware) p.Firmware = firmware;
  if (hw) p.HWVersion = hw;
  return p;
}

// Builds the expected read chain of a door controller: the 0xF5 mode read, an optional 0xFF output
// schedules read, six fixed reads, one 0xF3 per schedule and eight 0xF4 reads. For example,
// Door(true, 15) gives 1 + 1 + 6 + 15 + 8 = 31 codes.
std::vector<int> Door(bool outTS, int schedules) {
  std::vector<int> v = {0xF5};
  if (outTS) v.push_back(0xFF);
  for (int c : {0xFC, 0xF2, 0xF9, 0xF6, 0xF8, 0xFB}) v.push_back(c);
  for (int i = 0; i < schedules; ++i) v.push_back(0xF3);
  for (int i = 0; i < 8; ++i) v.push_back(0xF4);
  return v;
}

// True when the chain contains the code, which decides whether that group's values are compared.
bool Reads(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// The driver holds what the device's memory holds, for every group the chain read.
void ExpectSameAsDevice(TZarn200& z, const zsim::SimConfig& cfg, const std::vector<int>& codes) {
  const zsim::ConfigMemory& m = cfg.Memory();
  const int type = z.ControllerType();
  // Each block below compares only a group whose read code appears in the chain, so models that
  // skip a read are not checked against memory they never fetched.
  if (Reads(codes, 0xF5)) {
    EXPECT_EQ(z.ControllerMode(), m.Mode);
    EXPECT_EQ(TZarn200Peer::fRelayTimeFactor(z), m.TimeFactor);
    EXPECT_EQ(TZarn200Peer::MasterCardMode(z), m.MasterCard);
    EXPECT_EQ(TZarn200Peer::fEvent64(z), m.Event64);
    EXPECT_EQ(TZarn200Peer::fDualPersonMode(z), m.DualPerson);
    if (type == ztRelayPanel) {
      EXPECT_EQ(TZarn200Peer::fRelayDefaultOpenTime(z), m.RelayOpenTime);
    }
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(TZarn200Peer::fSotLineFlags(z)[i], m.SotLines[i]) << i;
      EXPECT_EQ(TZarn200Peer::fSotDCFlags(z)[i], m.SotDC[i]) << i;
      EXPECT_EQ(TZarn200Peer::fSotLineEnable(z)[i], m.SotEnable[i]) << i;
    }
    if (type == ztMFReader) {
      EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).ObjCode, m.ObjCode);
      EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).globalBalance, m.GlobalBalance);
      EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).GlobalCounter, m.GlobalCounter);
    }
  }
  if (Reads(codes, 0xF6)) {
    // Readers are compared up to the model's reader count and at most 4, with reader r at memory
    // index r-1.
    for (uint8_t r = 1; r <= z.ReadersCount() && r <= 4; ++r) {
      EXPECT_EQ(z.GetReadersMode(r), m.ReaderMode[r - 1u]) << "reader " << int(r);
      EXPECT_EQ(z.GetReadersModeTS(r), m.ReaderModeTS[r - 1u]) << "reader " << int(r);
      EXPECT_EQ(z.GetReadersTS(r), m.ReaderTS[r - 1u]) << "reader " << int(r);
    }
  }
  if (Reads(codes, 0xF8)) {
    for (size_t k = 0; k < 4; ++k) {
      // The device stores duress as a flag; the driver's Enabled field is compared as 1 or 0.
      EXPECT_EQ(TZarn200Peer::FDurresMode(z)[k].Enabled, m.DuressOn[k] ? 1 : 0) << "reader " << k + 1;
      EXPECT_EQ(TZarn200Peer::FDurresMode(z)[k].Pin, m.DuressPin[k]) << "reader " << k + 1;
    }
  }
  if (Reads(codes, 0xFC)) {
    EXPECT_EQ(z.ControllerAPB(), m.Apb);
  }
  if (Reads(codes, 0xFB)) {
    EXPECT_EQ(TZarn200Peer::FInputMask(z), m.InputMask);
    EXPECT_EQ(TZarn200Peer::FOutpuMask(z), m.OutputMask);
  }
  // For Vapreo the 0xFF read carries gas levels. For every other model it carries output schedules
  // for outputs 1 to real-1, capped at 8, with output k at memory index k-1.
  if (Reads(codes, 0xFF)) {
    if (type == ztVapreo) {
      EXPECT_EQ(TZarn200Peer::FLPGLevel(z), m.LpgLevel);
      EXPECT_EQ(TZarn200Peer::FCOLevel(z), m.CoLevel);
    } else {
      const int real = z.HWRealOutputsCount();
      // At least one real output beyond output 0 is needed, or no schedule would be compared at
      // all.
      ASSERT_GT(real, 1);
      for (int k = 1; k < real && k <= 8; ++k) EXPECT_EQ(TZarn200Peer::GetOutputTS(z, static_cast<size_t>(k)), m.OutputTS[k - 1]) << k;
    }
  }
  if (Reads(codes, 0xF3)) {
    // The number of schedules read is the number of 0xF3 codes in the chain. Each schedule has 128
    // bytes, addressed as (i/16, i/4%4, i%4): i = 57 gives (3, 2, 1).
    const int last = static_cast<int>(std::count(codes.begin(), codes.end(), 0xF3));
    for (int c = 1; c <= last; ++c)
      for (int i = 0; i < 128; ++i)
        ASSERT_EQ(TZarn200Peer::GetTSByte(z, c, i / 16, i / 4 % 4, i % 4), m.TimeSchedules[c - 1][i]) << c << " " << i;
    // Configuration keys must exist for the first byte of schedule 1 and the last byte of the last
    // schedule read, and none for the schedule after it.
    EXPECT_FALSE(z.Cfg.Values("TSs1.0.0.0").empty());
    EXPECT_FALSE(z.Cfg.Values("TSs" + std::to_string(last) + ".7.3.3").empty());
    EXPECT_TRUE(z.Cfg.Values("TSs" + std::to_string(last + 1) + ".0.0.0").empty());
  }
  if (Reads(codes, 0xF4)) {
    // Eight holiday tables of 64 bytes each, addressed as (i/2, i%2); the last key,
    // Holidays8.31.1, must be present.
    for (int h = 1; h <= 8; ++h)
      for (int i = 0; i < 64; ++i) ASSERT_EQ(TZarn200Peer::GetHolidayByte(z, h, i / 2, i % 2), m.Holidays[h - 1][i]) << h << " " << i;
    EXPECT_FALSE(z.Cfg.Values("Holidays8.31.1").empty());
  }
  if (Reads(codes, 0xF9)) {
    // TempRh reads its limits and corrections through 0xF9. Each must appear as a configuration
    // key, and TempCorrection must appear as its decimal text.
    if (type == ztTempRh) {
      EXPECT_EQ(TZarn200Peer::FTemperatureMax(z), m.Tmax);
      EXPECT_EQ(TZarn200Peer::FTemperatureMin(z), m.Tmin);
      EXPECT_EQ(TZarn200Peer::FRhMax(z), m.RhMax);
      EXPECT_EQ(TZarn200Peer::FRhMin(z), m.RhMin);
      EXPECT_EQ(TZarn200Peer::FRhCorrection(z), m.RhCorrection);
      EXPECT_EQ(TZarn200Peer::FTempCorrection(z), m.TempCorrection);
      EXPECT_EQ(TZarn200Peer::FTReset(z), m.TReset);
      for (const char* key : {"Tmax", "Tmin", "RhMax", "RhMin", "RhCorrection", "TempCorrection", "TReset"})
        EXPECT_FALSE(z.Cfg.Values(key).empty()) << key;
      EXPECT_EQ(z.Cfg.Values("TempCorrection"), std::to_string(m.TempCorrection));
    } else {
      // Other models read the IO table through 0xF9. The device must hold exactly the row count
      // GetIOTableRows gives for this type and firmware, with eight bytes per row.
      const int rows = TBaseController::GetIOTableRows(static_cast<TControllerType>(type), z.HWFirmwareVersion);
      ASSERT_EQ(static_cast<int>(m.IoRows.size()), rows);
      for (int r = 1; r <= rows; ++r)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(TZarn200Peer::GetIOTableShadow(z, r, j), m.IoRows[r - 1][j]) << r << "." << j;
      EXPECT_FALSE(z.Cfg.Values("IOTable1.0").empty());
      EXPECT_FALSE(z.Cfg.Values("IOTable" + std::to_string(rows) + ".7").empty());
    }
  }
  if (Reads(codes, 0xF2)) {
    EXPECT_EQ(z.CardCount, m.CardCount);
  }
}

}  // namespace

// Each model's start-up chain must match exactly. Readiness must be reported once, the driver's
// state must match device memory, and afterwards only polls may follow.
TEST(Zarn200Startup, ChainPerModel) {
  struct Case {
    zsim::Profile P;
    std::vector<int> Chain;  // after the clock set and the version read
  };
  // Firmware overrides show the thresholds. Zarn110 at 606 skips the 0xFF read while 607 includes
  // it, and 719 reads 8 schedules where 720 reads 15. For each pair that both tests cover, the
  // chain reads one more 0xF3 than GetTSCountForController reports.
  const std::vector<Case> cases = {
      {At("Zarn110-650", 606), Door(false, 8)},
      {At("Zarn110-650", 607), Door(true, 8)},
      {At("Zarn110-720", 719), Door(true, 8)},
      {At("Zarn110-720"), Door(true, 15)},
      {At("Zarn110-733"), Door(true, 15)},
      {At("Zarn160-710"), Door(true, 8)},
      {At("Zarn170-712"), Door(true, 1)},
      {At("Zarn130-715"), Door(true, 4)},
      {At("Zarn130-737"), Door(true, 4)},
      {At("Zarn180-714"), Door(true, 4)},
      {At("Zarn180-740"), Door(true, 4)},
      {At("Zarn115-720"), Door(true, 15)},
      {At("FirePanel-720"), {0xF5, 0xF9}},
      {At("AlarmPanel-720"), {0xF5}},
      {At("RelayPanel-710"), {0xF5, 0xFD, 0xF2}},
      {At("RelayPanel-736"), {0xF5, 0xFD, 0xF2}},
      {At("RelayPanel512-736"), {0xF5, 0xFD, 0xF2}},
      {At("TempRh-720"), {0xF2, 0xF9, 0xFB}},
      {At("Vending-720"), {0xF5, 0xF9, 0xDC}},
      {At("MFReader-720"), {0xF5}},
      {At("Kelvane-720"), {0xFF}},
      {At("Vapreo-720"), {0xFF}},
      {At("Zarn50-733"), {0xF5, 0xFC, 0xF2, 0xF9, 0xF6, 0xFB, 0xF8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.P.Name + " firmware " + std::to_string(c.P.Firmware));
    TZarn200LineRig run(c.P);
    TZarn200& z = run.Start();
    ASSERT_TRUE(run.RunToPolls(1));
    // Every chain starts with the clock set (0xD7) and the version read (0xF0) before the model's
    // own reads.
    std::vector<int> want = {0xD7, 0xF0};
    want.insert(want.end(), c.Chain.begin(), c.Chain.end());
    EXPECT_EQ(run.CodesBeforePoll(), want);
    EXPECT_TRUE(z.ConfigReady());
    EXPECT_EQ(z.ControllerType(), c.P.Type);
    // Readiness of the system configuration must finish exactly once, with no errors raised during
    // start-up.
    EXPECT_EQ(run.log.Count(sjReadSystemConfig, snFinish), 1u);
    EXPECT_TRUE(run.log.Errors.empty());
    ExpectSameAsDevice(z, run.cfg, c.Chain);
    if (c.P.Type == ztRelayPanel || c.P.Type == ztRelayPanel512) {
      // The driver keeps only the low byte of the profile's relay count.
      EXPECT_EQ(TZarn200Peer::fRelayCount(z), c.P.Relays & 0xFF);
    }
    // Polling goes on; the chain is not read again.
    const size_t before = run.dev.Requests().size();
    // Two more polls must send only 0xFA requests, with no re-read of the chain and still a single
    // readiness finish.
    ASSERT_TRUE(run.RunToPolls(3));
    for (size_t i = before; i < run.dev.Requests().size(); ++i) EXPECT_EQ(run.dev.Requests()[i].Code, 0xFA);
    EXPECT_EQ(run.log.Count(sjReadSystemConfig, snFinish), 1u);
    // The simulated device must have recorded no protocol violations over the whole run.
    EXPECT_TRUE(run.dev.Violations().empty());
  }
}

// Hardware versions 13 and 14 match no type. The driver sends only the clock set and version read,
// then polls, and keeps type -1 without ever becoming ready.
TEST(Zarn200Startup, UnknownHardwareIsPolledButNeverReady) {
  for (int hw : {13, 14}) {
    SCOPED_TRACE(hw);
    TZarn200LineRig run(At("Unknown-700", 0, hw));
    TZarn200& z = run.Start();
    ASSERT_TRUE(run.RunToPolls(3));
    EXPECT_EQ(run.CodesBeforePoll(), (std::vector<int>{0xD7, 0xF0}));
    EXPECT_FALSE(z.ConfigReady());
    EXPECT_EQ(z.ControllerType(), -1);
    for (const auto& r : run.dev.Requests()) EXPECT_TRUE(r.Code == 0xD7 || r.Code == 0xF0 || r.Code == 0xFA);
    EXPECT_EQ(run.log.Count(sjReadSystemConfig, snFinish), 0u);
  }
}

TEST(Zarn200Startup, DamagedRepliesDuringTheChainAreRetried) {
  // A schedule reply cut short once (it ends at its time-out), and a mode
  // reply holding a mode the model does not have: each is read again and the
  // chain still completes.
  TZarn200LineRig run(At("Zarn110-720"));
  // The first 0xF3 reply is cut to 60 bytes once, so it ends at its time-out and that schedule has
  // to be read again.
  run.dev.AddFault(zsim::Fault::TruncateTo(60).ForCode(0xF3).Times(1));
  int modeReads = 0;
  // The first mode reply carries a byte the model has no mode for; the second carries the device's
  // real mode data. Both use status 0xE0.
  run.dev.SetHandler(0xF5, [&](zsim::Core&, const zsim::Request& r) -> std::optional<zsim::Reply> {
    return zsim::Reply{r.Code, ++modeReads == 1 ? Bytes({0x17}) : run.cfg.ModeData(), 0xE0};
  });
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunToPolls(1));
  EXPECT_EQ(modeReads, 2);
  // Sixteen schedule reads: the fifteen schedules of a Zarn110 at 720 plus one repeat of the
  // truncated reply.
  EXPECT_EQ(run.Heard(0xF3), 16u);
  EXPECT_TRUE(z.ConfigReady());
  EXPECT_EQ(z.ControllerMode(), run.cfg.Memory().Mode);
  // Spot check of schedule 1 at byte 16*3 + 4*2 + 1 = 57, the same address the comparison helper
  // uses.
  EXPECT_EQ(TZarn200Peer::GetTSByte(z, 1, 3, 2, 1), run.cfg.Memory().TimeSchedules[0][16 * 3 + 4 * 2 + 1]);
}

TEST(Zarn200Startup, SystemInitialisation) {
  struct Case {
    TSystemInits Kind;
    bool Restart;        // the version read and chain follow
    bool CountRead;      // the card count is read again
  };
  // Full init restarts the driver, so the version read and whole chain follow, including the card
  // count. User init only reads the card count again. Event and schedule clears do neither.
  for (const Case& c : {Case{siFull, true, false}, Case{siUsers, false, true}, Case{siEvents, false, false},
                        Case{siTSClear, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    TZarn200LineRig run(At("Zarn110-720"));
    TZarn200& z = run.Start();
    ASSERT_TRUE(run.RunToPolls(1));
    // A registered card, a card count and a changed device APB give the init something visible to
    // clear or keep.
    TZarn200Peer::FRegisteredCards(z)["0000001234"] = std::make_unique<TRegisteredCard>();
    z.CardCount = 7;
    run.cfg.Memory().Apb = 3;
    run.cfg.Memory().CardCount = 7;
    const size_t polls = run.Heard(0xFA);
    const size_t versions = run.Heard(0xF0);
    const size_t counts = run.Heard(0xF2);
    z.cmdSystemInit(c.Kind, 5);
    // Two polls past the current count give the init and any follow-up reads time to finish.
    ASSERT_TRUE(run.RunToPolls(polls + 2));
    ASSERT_FALSE(run.cfg.Inits().empty());
    // Full and user init drop the registered cards; event and schedule clears keep the single
    // card.
    if (c.Kind != siEvents && c.Kind != siTSClear) {
      EXPECT_TRUE(TZarn200Peer::FRegisteredCards(z).empty());
    } else {
      EXPECT_EQ(TZarn200Peer::FRegisteredCards(z).size(), 1u);
    }
    EXPECT_EQ(run.Heard(0xF0), versions + (c.Restart ? 1 : 0));
    EXPECT_EQ(run.Heard(0xF2), counts + (c.Restart || c.CountRead ? 1 : 0));
    if (c.Restart) {
      // The device went back to its defaults and the driver read them again.
      EXPECT_EQ(z.CardCount, 0u);
      // After the restart the driver holds what the device reset to: a card count of 0 and APB 2,
      // rather than the 7 and 3 set above.
      EXPECT_EQ(z.ControllerAPB(), 2);
      EXPECT_EQ(run.log.Count(sjReadSystemConfig, snFinish), 3u) << "ready, not ready, ready again";
    }
    EXPECT_TRUE(z.ConfigReady());
  }
}
