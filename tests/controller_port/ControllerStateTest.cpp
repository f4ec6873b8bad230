// The controller's state: inputs, outputs, readers, type, mode,
// anti-passback, readiness, configuration hand-over, description, statistics.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "Zarn200Models.h"

namespace cptest {
namespace {

using namespace comm;

// One recorded OnIONotify call. The defaulted == lets whole vectors of notes be compared.
struct IONote {
  TIOTypes Type;
  uint8_t Number;
  TIOStates State;
  int32_t Value;
  bool operator==(const IONote&) const = default;
};

// Records every IO and system notification of a TestDriver built with 5 and 9, the pair the
// statistics text shows as ID:5/9.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.OnIONotify = [this](TBaseController*, TIOTypes t, uint8_t n, TIOStates s, int32_t v) {
      io_.push_back({t, n, s, v});
    };
    d_.OnSystemNotify = [this](TBaseController*, TSystemJobs j, TSystemNotifications n, int32_t p) {
      sys_.push_back({j, n, p});
    };
  }
  struct Sys {
    TSystemJobs Job;
    TSystemNotifications Phase;
    int32_t Param;
    bool operator==(const Sys&) const = default;
  };
  fake::InstalledFakePlatform fake_;
  TestDriver d_{5, 9};
  std::vector<IONote> io_;
  std::vector<Sys> sys_;
};

// Reads are gated by readiness. Value 5, stored before ready, reads -1 until SetConfigReady(true)
// and then reads 5. Functions read back at any time. Index 4 with 4 inputs is out of range: -1 and
// iofNone.
TEST_F(StateTest, InputsReadMinusOneUntilReadyButFunctionsWorkBefore) {
  d_.SetHWInputsCount(4);
  d_.SetHWInputsFunctions(2, iofExit);
  EXPECT_EQ(d_.GetHWInputsFunctions(2), iofExit);
  d_.SetHWInputs(1, 0, 5);
  EXPECT_EQ(d_.GetHWInputs(1, 0), -1);
  d_.SetConfigReady(true);
  EXPECT_EQ(d_.GetHWInputs(1, 0), 5);
  EXPECT_EQ(d_.GetHWInputs(4, 0), -1);  // beyond the count
  EXPECT_EQ(d_.GetHWInputsFunctions(4), iofNone);
}

// The part decides how a change is reported. Parts 0 and 2 here report a state with value 0. Part
// 1 and a negative part-0 reading report ieNone with the raw value. With count 3, input 3 and part
// 3 are out of range and ignored.
TEST_F(StateTest, InputValuesNotifyOnChangeWithStateOrValue) {
  d_.SetHWInputsCount(3);
  struct Case {
    uint8_t Input, Part;
    int32_t Value;
    std::vector<IONote> Expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 7, {{iotInput, 0, ieAlarm, 0}}},
      {0, 0, 7, {}},  // same value: nothing
      {0, 1, 11, {{iotInput, 0, ieNone, 11}}},
      {1, 2, 10, {{iotInput, 1, ieDisabled, 0}}},
      // A negative reading (temperature) is a value, never a state outside TIOStates.
      {1, 0, -5, {{iotInput, 1, ieNone, -5}}},
      {2, 3, 4, {}},  // part out of range: ignored
      {3, 0, 4, {}},  // input out of range: ignored
  };
  // io_ is cleared before each call, so Expected lists only that call's notifications.
  for (const Case& c : cases) {
    io_.clear();
    d_.SetHWInputs(c.Input, c.Part, c.Value);
    EXPECT_EQ(io_, c.Expected) << int(c.Input) << "/" << int(c.Part) << "=" << c.Value;
  }
  d_.SetConfigReady(true);
  EXPECT_EQ(d_.GetHWInputs(2, 3), -1);
  EXPECT_EQ(d_.GetHWInputs(0, 1), 11);
}

// Shrinking hides entries without erasing them: after 8, 4 and 8 again, inputs 4..7 read back
// 24..27. Negative counts become 0, and growing from 0 to 2 brings back input 1's 21.
TEST_F(StateTest, ShrinkingAndRegrowingCountsKeepValuesAndNegativeCountsAreZero) {
  d_.SetConfigReady(true);
  d_.SetHWInputsCount(8);
  d_.SetHWOutputsCount(8);
  for (uint8_t i = 0; i < 8; ++i) {
    d_.SetHWInputs(i, 0, 20 + i);
    d_.SetHWOutputs(i, 30 + i);
  }
  d_.SetHWInputsCount(4);
  d_.SetHWOutputsCount(4);
  EXPECT_EQ(d_.HWInputsCount(), 4);
  EXPECT_EQ(d_.GetHWInputs(5, 0), -1);
  EXPECT_EQ(d_.GetHWOutputs(5), -1);
  d_.SetHWInputsCount(8);
  d_.SetHWOutputsCount(8);
  for (uint8_t i = 4; i < 8; ++i) {
    EXPECT_EQ(d_.GetHWInputs(i, 0), 20 + i);
    EXPECT_EQ(d_.GetHWOutputs(i), 30 + i);
  }
  d_.SetHWInputsCount(-3);
  d_.SetHWOutputsCount(-1);
  EXPECT_EQ(d_.HWInputsCount(), 0);
  EXPECT_EQ(d_.HWOutputsCount(), 0);
  EXPECT_EQ(d_.HWRealInputsCount(), 0);
  EXPECT_EQ(d_.GetHWInputs(0, 0), -1);
  d_.SetHWInputsCount(2);  // grows again from 0 without harm
  EXPECT_EQ(d_.GetHWInputs(1, 0), 21);
}

// A repeated value and an index past the count notify nothing. GetTriggeredOutputState maps an
// output's function to a state: door relay gives ieHigh, alarm zone ieDisarm. Indices out of
// range, -1 included, give ieNone.
TEST_F(StateTest, OutputsNotifyAndAnswerTheirControlState) {
  d_.SetHWOutputsCount(2);
  d_.SetHWOutputsFunctions(0, iofDoorRelay);
  d_.SetHWOutputsFunctions(1, iofAlarmZone);
  d_.SetHWOutputs(0, ieLow);
  d_.SetHWOutputs(0, ieLow);
  d_.SetHWOutputs(1, ieArm);
  d_.SetHWOutputs(2, ieHigh);  // out of range
  ASSERT_EQ(io_.size(), 2u);
  EXPECT_EQ(io_[0], (IONote{iotOutput, 0, ieLow, 0}));
  EXPECT_EQ(io_[1], (IONote{iotOutput, 1, ieArm, 0}));
  // A device value outside the states is a value, never an enum out of range.
  io_.clear();
  // 300 is not one of the states, so it is reported as ieNone with value 300.
  d_.SetHWOutputs(1, 300);
  ASSERT_EQ(io_.size(), 1u);
  EXPECT_EQ(io_[0], (IONote{iotOutput, 1, ieNone, 300}));
  d_.SetHWOutputs(1, ieArm);
  io_.clear();
  EXPECT_EQ(d_.GetHWOutputsControl(0, 0), ieNone);  // not ready
  d_.SetConfigReady(true);
  EXPECT_EQ(d_.GetHWOutputsControl(0, 0), ieLow);
  EXPECT_EQ(d_.GetHWOutputsControl(2, 0), ieNone);
  EXPECT_EQ(d_.GetTriggeredOutputState(0), ieHigh);
  EXPECT_EQ(d_.GetTriggeredOutputState(1), ieDisarm);
  EXPECT_EQ(d_.GetTriggeredOutputState(2), ieNone);
  EXPECT_EQ(d_.GetTriggeredOutputState(-1), ieNone);
  EXPECT_EQ(d_.GetHWOutputsFunctions(9), iofNone);
}

// The control state of an output is the low byte of its stored value, also
// for values outside the states.
TEST_F(StateTest, OutputControlStateIsTheStoredValuesLowByte) {
  struct Case {
    int32_t Stored;
    uint8_t Expected;
  };
  // Worked low bytes: 258 is 0x102, whose low byte 2 is ieHigh's value. 300 is 0x12C, giving 44.
  // 256 gives 0 (ieNone). -1 gives 255, and -255 (0xFFFFFF01) gives 1.
  const Case cases[] = {
      {ieArm, ieArm}, {10, 10}, {11, 11}, {258, ieHigh}, {300, 44}, {256, ieNone}, {-1, 255}, {-255, 1},
  };
  d_.SetHWOutputsCount(1);
  d_.SetConfigReady(true);
  for (const Case& c : cases) {
    d_.SetHWOutputs(0, c.Stored);
    EXPECT_EQ(static_cast<int>(d_.GetHWOutputsControl(0, 0)), c.Expected) << "stored " << c.Stored;
  }
}

// Real inputs end before the first alarm-line or alarm-zone input: an alarm at index 3 gives 3, at
// 0 gives 0, at 5 gives 5, and none (k = -1) gives all 6. A fresh driver per k keeps earlier
// functions from carrying over.
TEST_F(StateTest, RealInputCountStopsAtTheFirstAlarmLineOrZone) {
  for (int k : {-1, 0, 3, 5}) {
    TestDriver d(1, 1);
    d.SetHWInputsCount(6);
    if (k >= 0) d.SetHWInputsFunctions(static_cast<uint8_t>(k), k == 3 ? iofAlarmZone : iofAlarmLine);
    d.SetHWOutputsCount(3);
    EXPECT_EQ(d.HWRealInputsCount(), k >= 0 ? k : 6) << k;
    EXPECT_EQ(d.HWRealOutputsCount(), 3);
  }
}

// The count only grows: 2 then 1 stays 2. Readers number from 1, so only 1 and 2 are valid. Writes
// to 0 and 3 are dropped and those readers read 0. Reader 1 was never set.
TEST_F(StateTest, ReadersGrowOnlyAndNumberFromOne) {
  d_.SetReadersCount(2);
  d_.SetReadersCount(1);
  EXPECT_EQ(d_.ReadersCount(), 2);
  for (uint8_t r : {uint8_t{0}, uint8_t{2}, uint8_t{3}}) {
    d_.SetReadersMode(r, rmCardOrPin);
    d_.SetReadersModeTS(r, rmCardAndPin);
    d_.SetReadersTS(r, 77);
    const bool valid = r == 2;
    EXPECT_EQ(d_.GetReadersMode(r), valid ? rmCardOrPin : 0) << int(r);
    EXPECT_EQ(d_.GetReadersModeTS(r), valid ? rmCardAndPin : 0) << int(r);
    EXPECT_EQ(d_.GetReadersTS(r), valid ? 77 : 0) << int(r);
  }
  EXPECT_EQ(d_.GetReadersMode(1), 0);
}

// The first type set stays; later calls change nothing.
TEST_F(StateTest, TypeIsSetOnce) {
  d_.SetControllerType(ztZarn110);
  d_.SetControllerType(ztZarn170);
  EXPECT_EQ(d_.ControllerType(), ztZarn110);
}

// Readiness notifies only on a change, with param 1 for ready and 0 for not ready. Anti-passback
// notifies only while ready, on every call, even with the same value. The call made before ready
// still leaves a stored value, replaced by D2.
TEST_F(StateTest, ReadinessAndAntiPassbackNotifyOnlyAsStated) {
  d_.SetControllerAPB(apbEnabledD1);  // not ready: silent
  d_.SetConfigReady(true);
  d_.SetConfigReady(true);            // unchanged: silent
  d_.SetControllerAPB(apbEnabledD2);
  d_.SetControllerAPB(apbEnabledD2);  // ready: every call notifies
  d_.SetConfigReady(false);
  const std::vector<Sys> expected = {{sjReadSystemConfig, snFinish, 1},
                                     {sjAPBChange, snUpdate, 0},
                                     {sjAPBChange, snUpdate, 0},
                                     {sjReadSystemConfig, snFinish, 0}};
  EXPECT_EQ(sys_, expected);
  EXPECT_EQ(d_.ControllerAPB(), apbEnabledD2);
}

// Modes 0..5 give 0..5 doors and the later modes give 0. Indexing expected by m relies on cmNoDoor
// being 0.
TEST_F(StateTest, DoorCountFollowsTheMode) {
  const int expected[] = {0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
  for (int m = cmNoDoor; m <= cmMFMasterController; ++m) {
    d_.SetControllerMode(static_cast<TControllerMode>(m));
    EXPECT_EQ(d_.GetDoorCount(), expected[m]) << m;
    EXPECT_EQ(d_.Doors(), expected[m]);
  }
}

TEST_F(StateTest, IOTableRows) {
  struct Case {
    int Type;
    int32_t Firmware;
    uint8_t Rows;
  };
  // Zarn110 firmware 719 gives 20 rows and 720 gives 28. Types no enumerator covers (-1, 40, -7)
  // give 0 whatever the firmware.
  for (const Case& c :
       {Case{ztZarn110, 719, 20}, Case{ztZarn110, 720, 28}, Case{ztZarn170, 0, 28}, Case{ztMFReader, 800, 0},
        Case{ztZarn1XX, 0, 20}, Case{-1, 0, 0}, Case{40, 0, 0}, Case{-7, 900, 0}})
    EXPECT_EQ(TBaseController::GetIOTableRows(static_cast<TControllerType>(c.Type), c.Firmware), c.Rows) << c.Type;
}

// A text is taken only when it differs from the last one taken. Clearing SetConfigFlag() stands
// for having applied it. The pending text is read as name=value lines, so Values("APB") is "1".
TEST_F(StateTest, ConfigurationIsTakenOnlyWhenItDiffers) {
  const std::string text = "ControllerMode=2\r\nAPB=1\r\n";
  d_.SetConfiguration(text);
  EXPECT_TRUE(d_.ConfigurationPending());
  d_.SetConfigFlag() = false;  // applied
  d_.SetConfiguration(text);   // the same text again: ignored
  EXPECT_FALSE(d_.ConfigurationPending());
  EXPECT_EQ(d_.PendingConfiguration().Values("APB"), "1");
  d_.SetConfiguration("ControllerMode=3\r\n");
  EXPECT_TRUE(d_.ConfigurationPending());
  // The pending text is applied at the next reply by the base reply step.
  d_.SetActive(true);
  TCmd* c = nullptr;
  ASSERT_TRUE(d_.GenerateCommand(c));
  // The driver's reply handler reports failure, yet the base reply step still applies the pending
  // configuration.
  d_.OnReply = [](TestDriver&) { return false; };
  d_.ProccessResponse();
  EXPECT_FALSE(d_.ConfigurationPending());
}

// The profile sets the ID format: ServiceTool pads to three digits, AutoDetectTool does not. Both
// end with a space and show Unknown before a type is set.
TEST_F(StateTest, FriendlyNameFollowsTheProfile) {
  {
    TScopedCommProfile p(TCommProfile::ServiceTool());
    EXPECT_EQ(d_.FriendlyName(), "Type:Unknown ID:005 ");
    d_.SetControllerType(ztZarn110);
    EXPECT_EQ(d_.FriendlyName(), "Type:Zarn110 ID:005 ");
    TestDriver big(254, 1);
    EXPECT_EQ(big.FriendlyName(), "Type:Unknown ID:254 ");
  }
  {
    TScopedCommProfile p(TCommProfile::AutoDetectTool());
    EXPECT_EQ(d_.FriendlyName(), "Type:Zarn110 ID:5 ");
  }
}

// AETime is CmdExecutionTime / CmdCount with halves going to the even neighbour: 5/2 gives 2, 7/2
// gives 4. L is the milliseconds since CmdLastTime, here 25 after the Advance.
TEST_F(StateTest, StatisticsText) {
  EXPECT_EQ(d_.Statistics(), "");
  TCtrlStat& s = d_.MutableStat();
  s.CmdCount = 1;
  EXPECT_EQ(d_.Statistics(), "");
  d_.CardCount = 12;
  s.CmdCount = 2;
  s.CmdTries = 3;
  s.CmdTimeouts = 1;
  s.CmdExecutionTime = 5;  // 2.5 -> 2
  s.CmdResults[cmdrOK] = 1;
  s.CmdResults[cmdrError] = 1;
  s.CmdQueue = 4;
  s.CmdLastTime = fake_.TickCount();
  fake_.Advance(25ms);
  EXPECT_EQ(d_.Statistics(), "ID:5/9 Cards:12 Cmd:2 T:3 TO:1 AETime:2 Cy:0 OK:1 Err:1 Q:4 L:25");
  s.CmdExecutionTime = 7;  // 3.5 -> 4
  s.CmdCount = 2;
  EXPECT_NE(d_.Statistics().find("AETime:4 "), std::string::npos);
}

// The bare base class throws EAbstractError from the operations a family driver must supply. It
// permits any ID.
TEST_F(StateTest, AbstractOperationsThrow) {
  TBaseController base(1, 1);
  EXPECT_THROW(base.GetTSCountForController(), EAbstractError);
  EXPECT_THROW(base.GenConfiguration(), EAbstractError);
  EXPECT_THROW(base.cmdAddUser("1", "", "", "", 1, 1, 0, -1), EAbstractError);
  EXPECT_THROW(base.cmdGetVersion(-1), EAbstractError);
  EXPECT_TRUE(base.PermitedID(7));
  base.SetHWOutputControl(0, 0, ieHigh);  // does nothing
}

}  // namespace
}  // namespace cptest
