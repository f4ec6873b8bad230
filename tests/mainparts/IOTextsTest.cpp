// The I/O panel's texts and output toggles, without a window.
#include <gtest/gtest.h>

#include "BaseController.h"
#include "IOTexts.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

using namespace mainparts;

namespace {

// One row of the parameterised input table: Function and Value go to InputText, Input0 is passed
// as input 0's reading, which the system-voltage rows show in place of their own Value, and Name
// labels the generated test.
struct TInputCase {
  const char* Name;
  int Function;
  int32_t Value;
  int32_t Input0;
  TIOButtonText Expected;
};

// gtest finds this PrintTo by argument-dependent lookup, so a failing parameter is printed as its
// case name rather than as the raw bytes of the struct.
void PrintTo(const TInputCase& c, std::ostream* os) { *os << c.Name; }

class InputTextTest : public ::testing::TestWithParam<TInputCase> {};

// Caption, hint and picture are compared in one EXPECT_EQ, so TIOButtonText must have an
// operator== for this to compile.
TEST_P(InputTextTest, CaptionHintAndPicture) {
  const TInputCase& c = GetParam();
  EXPECT_EQ(InputText(c.Function, c.Value, c.Input0), c.Expected);
}

// The last argument names each generated test after TInputCase::Name, so those names must be
// unique and made only of letters, digits and underscores; the CO and LPG rows show that the same
// raw value 2500 reads differently per function.
INSTANTIATE_TEST_SUITE_P(
    Inputs, InputTextTest,
    ::testing::Values(
        // Measured values: two decimals, "." as the decimal point, the caption is the hint.
        TInputCase{"Temperature235", comm::iofTemperature, 235, 0, {"23.50 °C", "23.50 °C", ioiNone}},
        TInputCase{"TemperatureBelowZero", comm::iofTemperature, -55, 0, {"-5.50 °C", "-5.50 °C", ioiNone}},
        TInputCase{"CO2500", comm::iofGasCO, 2500, 0, {"3.50 ppm", "3.50 ppm", ioiNone}},
        TInputCase{"CO0", comm::iofGasCO, 0, 0, {"1.00 ppm", "1.00 ppm", ioiNone}},
        TInputCase{"LPG2500", comm::iofGasLPG, 2500, 0, {"2.50 ppm", "2.50 ppm", ioiNone}},
        // Every system-voltage input shows input 0's value, whatever its own.
        TInputCase{"VoltageFromInput0", comm::iofSystemVoltage, 999, 1250, {"12.50 V", "12.50 V", ioiNone}},
        TInputCase{"VoltageSmall", comm::iofSystemVoltage, 1250, 5, {"0.05 V", "0.05 V", ioiNone}},
        // Function and state.
        TInputCase{"ExitInactive", comm::iofExit, comm::ieLow, 0, {"Exit button", "Exit button: Inactive", ioiStateSet}},
        TInputCase{"ContactActive", comm::iofDoorContact, comm::ieHigh, 0,
                   {"Door contact", "Door contact: Active", ioiStateClear}},
        // The low 7 bits name the state; the low bit picks the picture.
        TInputCase{"HighBitIgnored", comm::iofAlarmLine, 0x80 | comm::ieAlarm, 0,
                   {"Alarm line", "Alarm line: Alarm", ioiStateSet}},
        // States without a name: above 10, 127 and the -1 of a controller not ready.
        // They light no lamp: the grey one of a state not known.
        TInputCase{"State11", comm::iofExit, 11, 0, {"Exit button", "Exit button: ?", ioiStateUnknown}},
        TInputCase{"State127", comm::iofExit, 127, 0, {"Exit button", "Exit button: ?", ioiStateUnknown}},
        TInputCase{"StateMinus1", comm::iofFire, -1, 0, {"Fire detector", "Fire detector: ?", ioiStateUnknown}},
        TInputCase{"StateUnknown", comm::iofExit, comm::ieNone, 0, {"Exit button", "Exit button: Unknown", ioiStateUnknown}},
        // A function without a name.
        TInputCase{"UnknownFunction", 18, comm::ieNormal, 0, {"?", "?: Normal", ioiStateSet}},
        TInputCase{"UnknownFunction255", 255, 200, 0, {"?", "?: ?", ioiStateUnknown}}),
    [](const auto& info) { return std::string(info.param.Name); });

// names is indexed by the state value 0 to 10, so its order must follow the comm state values from
// ieNone upward; the same hint text is expected from inputs and outputs.
TEST(IOTexts, HintsForEveryNamedState) {
  const char* names[] = {"Unknown", "Inactive", "Active", "Short", "Open", "Normal",
                         "Ready",   "Alarm",    "Disarm", "Arm",   "Disabled"};
  for (int state = 0; state <= 10; ++state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(InputText(comm::iofFreeUseInput, state, 0).Hint, std::string("Free use contact: ") + names[state]);
    const TIOButtonText out = OutputText(comm::iofDoorRelay, state);
    EXPECT_EQ(out.Caption, "Door relay");
    EXPECT_EQ(out.Hint, std::string("Door relay: ") + names[state]);
    // For named states the picture follows the parity: ieNone gives the grey lamp, odd states the
    // set picture and even non-zero states the clear one; for example state 2 (Active) gives 2 % 2
    // == 0, so ioiStateClear.
    EXPECT_EQ(out.Image, state == comm::ieNone ? ioiStateUnknown : state % 2 ? ioiStateSet : ioiStateClear);
  }
  // Values past the named range, including the -1 of a controller not ready, keep the function
  // name and show "?" for the state.
  EXPECT_EQ(OutputText(comm::iofSiren, 11).Hint, "Siren: ?");
  EXPECT_EQ(OutputText(comm::iofSiren, 127).Hint, "Siren: ?");
  EXPECT_EQ(OutputText(comm::iofSiren, -1).Hint, "Siren: ?");
  // An unnamed function (40) still gets its state name and lamp; only the caption and the function
  // part of the hint become "?".
  EXPECT_EQ(OutputText(40, comm::ieArm), (TIOButtonText{"?", "?: Arm", ioiStateSet}));
}

// OutputToggle maps the current state to the command a click sends, a pulse time and the new
// state, or to no command when the state has no counterpart.
TEST(IOTexts, ToggleTable) {
  struct {
    int32_t State;
    // std::optional lets the "no toggle" rows sit in the same table and be compared with
    // EXPECT_EQ, which needs TIOToggle to be equality-comparable.
    std::optional<TIOToggle> Toggle;
  } const cases[] = {
      {comm::ieLow, TIOToggle{5, comm::ieHigh}},      {comm::ieHigh, TIOToggle{5, comm::ieLow}},
      {comm::ieNormal, TIOToggle{0, comm::ieAlarm}},  {comm::ieAlarm, TIOToggle{0, comm::ieNormal}},
      {comm::ieDisarm, TIOToggle{0, comm::ieArm}},    {comm::ieArm, TIOToggle{0, comm::ieDisarm}},
      {0x80 | comm::ieLow, TIOToggle{5, comm::ieHigh}},
      {comm::ieNone, std::nullopt},  {comm::ieShort, std::nullopt}, {comm::ieOpen, std::nullopt},
      {comm::ieNoAlarm, std::nullopt}, {comm::ieDisabled, std::nullopt}, {11, std::nullopt},
      {127, std::nullopt},           {-1, std::nullopt},
  };
  // Only the Low/High pair carries a time of 5; Normal/Alarm and Disarm/Arm switch with 0, and a
  // state with the 0x80 bit set toggles as its low seven bits do.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.State);
    EXPECT_EQ(OutputToggle(c.State), c.Toggle);
  }
}

// The lamp of each state: Active (and the other even states) lit, Inactive
// (and the odd ones) dark, Unknown and every state without a name grey.
TEST(IOTexts, LampTable) {
  // Each row is checked through both InputText and OutputText, so inputs and outputs must light
  // their lamps by the same rule.
  struct {
    int32_t State;
    TIOImage Lamp;
  } const cases[] = {
      {comm::ieNone, ioiStateUnknown},  {comm::ieLow, ioiStateSet},      {comm::ieHigh, ioiStateClear},
      {comm::ieShort, ioiStateSet},     {comm::ieOpen, ioiStateClear},   {comm::ieNormal, ioiStateSet},
      {comm::ieNoAlarm, ioiStateClear}, {comm::ieAlarm, ioiStateSet},    {comm::ieDisarm, ioiStateClear},
      {comm::ieArm, ioiStateSet},       {comm::ieDisabled, ioiStateClear}, {0x80 | comm::ieNone, ioiStateUnknown},
      {0x80 | comm::ieHigh, ioiStateClear}, {11, ioiStateUnknown},     {127, ioiStateUnknown},
      {-1, ioiStateUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.State);
    EXPECT_EQ(InputText(comm::iofDoorContact, c.State, 0).Image, c.Lamp);
    EXPECT_EQ(OutputText(comm::iofDoorRelay, c.State).Image, c.Lamp);
  }
}

// Whether a click on an output can do anything: the state needs a toggle and
// the controller's driver must switch such an output.
TEST(IOTexts, OutputsThatCannotBeSwitched) {
  // With type -1 the siren row expects an empty reason, while the Zarn100 and ITDC codes refuse
  // even a door relay that has a toggle.
  constexpr int kZarn100 = 6, kITDC = 7, kRFL200C = comm::TRFL200C::kType, kZarn110 = comm::ztZarn110,
                kRelayPanel = comm::ztRelayPanel, kNoType = -1;
  struct {
    int Type;
    int Function;
    int32_t State;
    // An empty reason means the output can be switched; a non-empty one is the text that the
    // disabled button's hint shows in parentheses.
    const char* Why;  // "" when it switches
  } const cases[] = {
      {kZarn110, comm::iofDoorRelay, comm::ieLow, ""},
      {kZarn110, comm::iofSiren, comm::ieHigh, ""},
      {kZarn110, comm::iofAlarmLine, comm::ieArm, ""},
      {kZarn110, comm::iofDoorRelay, comm::ieNone, "the state is not known yet"},
      {kZarn110, comm::iofDoorRelay, -1, "the state is not known yet"},
      {kZarn110, comm::iofDoorRelay, comm::ieShort, "this state cannot be switched"},
      {kZarn110, comm::iofAlarmZone, comm::ieNormal, "this controller does not switch this output"},
      {kRelayPanel, comm::iofFreeUseOutput, comm::ieNone, "the state is not known yet"},
      {kRelayPanel, comm::iofFreeUseOutput, comm::ieHigh, ""},
      {kZarn100, comm::iofDoorRelay, comm::ieLow, "this controller does not switch this output"},
      {kITDC, comm::iofDoorRelay, comm::ieHigh, "this controller does not switch this output"},
      {kRFL200C, comm::iofDoorRelay, comm::ieHigh, ""},
      {kRFL200C, comm::iofSiren, comm::ieHigh, "this controller does not switch this output"},
      {kNoType, comm::iofSiren, comm::ieArm, ""},
  };
  for (const auto& c : cases) {
    // No single field identifies a row, so the trace joins type, function and state.
    SCOPED_TRACE(std::to_string(c.Type) + " " + std::to_string(c.Function) + " " + std::to_string(c.State));
    EXPECT_EQ(OutputNotSwitchable(c.Type, c.Function, c.State), c.Why);
  }
}

// A driver that records the output commands it is asked to send.
class RecordingController : public comm::TBaseController {
 public:
  RecordingController() : comm::TBaseController(1, 1) {}
  struct TSent {
    uint8_t Output;
    int32_t TimeMS;
    comm::TIOStates Value;
    bool operator==(const TSent&) const = default;
  };
  std::vector<TSent> Sent;
  // Records the command and nothing else: the stored output state never changes, so repeated
  // toggles of one output send the same command.
  void SetHWOutputControl(uint8_t OutputIndex, int32_t TimeMS, comm::TIOStates Value) override {
    Sent.push_back({OutputIndex, TimeMS, Value});
  }
};

TEST(IOTexts, ControllerButtons) {
  RecordingController c;
  c.SetHWInputsCount(3);
  c.SetHWInputsFunctions(0, comm::iofSystemVoltage);
  c.SetHWInputsFunctions(1, comm::iofSystemVoltage);
  c.SetHWInputsFunctions(2, comm::iofExit);
  c.SetHWInputs(0, 0, 1380);
  c.SetHWInputs(1, 0, 7);
  c.SetHWInputs(2, 0, comm::ieHigh);
  c.SetHWOutputsCount(5);
  for (uint8_t k = 0; k < 5; ++k) c.SetHWOutputsFunctions(k, comm::iofDoorRelay);
  c.SetHWOutputsFunctions(4, comm::iofSiren);
  c.SetHWOutputs(4, comm::ieArm);

  // Not ready: every value reads -1.
  EXPECT_EQ(InputTexts(c)[2], (TIOButtonText{"Exit button", "Exit button: ?", ioiStateUnknown}));
  // Before SetConfigReady every reading is -1, so a voltage input shows "-0.01 V" and the exit
  // input "?" with the grey lamp.
  EXPECT_EQ(InputTexts(c)[0].Caption, "-0.01 V");

  c.SetConfigReady(true);
  const auto inputs = InputTexts(c);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].Caption, "13.80 V");
  // Input 1's own reading 7 is not shown: both system-voltage inputs show input 0's 1380.
  EXPECT_EQ(inputs[1].Caption, "13.80 V");
  EXPECT_EQ(inputs[2], (TIOButtonText{"Exit button", "Exit button: Active", ioiStateClear}));

  // Five outputs: four buttons, for outputs 1 to 4.
  const auto outputs = OutputTexts(c);
  // Output 0 gets no button, so five outputs give four texts and outputs[3] describes output 4,
  // the siren in the Arm state, whose odd value picks ioiStateSet.
  ASSERT_EQ(outputs.size(), 4u);
  EXPECT_EQ(outputs[0].Caption, "Door relay");
  EXPECT_EQ(outputs[3], (TIOButtonText{"Siren", "Siren: Arm", ioiStateSet}));
}

// A button that can do nothing is disabled and says why; a click on it sends nothing.
TEST(IOTexts, OutputButtonsThatCanDoNothingAreDisabled) {
  struct {
    comm::TControllerType Type;
    int32_t State;
    bool Enabled;
    const char* Hint;
  } const cases[] = {
      {comm::ztRelayPanel, comm::ieNone, false, "Free use relay: Unknown (the state is not known yet)"},
      {comm::ztRelayPanel, comm::ieLow, true, "Free use relay: Inactive"},
      {6, comm::ieLow, false, "Free use relay: Inactive (this controller does not switch this output)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hint);
    // A fresh controller for each row, so Sent counts only that row's send.
    RecordingController ctl;
    ctl.SetControllerType(c.Type);
    ctl.SetHWOutputsCount(2);
    // Only output 1 is configured; it is the single text OutputTexts returns, and SendOutputToggle
    // reaches it with button index 0.
    ctl.SetHWOutputsFunctions(1, comm::iofFreeUseOutput);
    ctl.SetHWOutputs(1, c.State);
    ctl.SetConfigReady(true);
    const auto outputs = OutputTexts(ctl);
    ASSERT_EQ(outputs.size(), 1u);
    // Enabled and the send result must agree: where the button is disabled, SendOutputToggle
    // returns false and sends nothing.
    EXPECT_EQ(outputs[0].Enabled, c.Enabled);
    EXPECT_EQ(outputs[0].Hint, c.Hint);
    EXPECT_EQ(SendOutputToggle(&ctl, 0), c.Enabled);
    EXPECT_EQ(ctl.Sent.size(), c.Enabled ? 1u : 0u);
  }
}

// The RFL200C measures no voltage: its system-voltage input shows none.
TEST(IOTexts, TheRfl200cShowsNoVoltage) {
  comm::TRFL200C c(3, 3);
  c.SetConfigReady(true);
  const auto inputs = InputTexts(c);
  ASSERT_EQ(inputs.size(), 4u);
  // Once ready, the driver reports four inputs with the system voltage first; that input has no
  // picture and a hint of "not measured" instead of a reading.
  EXPECT_EQ(inputs[0], (TIOButtonText{"System voltage", "System voltage: not measured", ioiNone}));
  EXPECT_EQ(inputs[0].Caption.find(" V"), std::string::npos);
}

TEST(IOTexts, SendOutputToggle) {
  RecordingController c;
  c.SetHWOutputsCount(5);
  c.SetHWOutputs(1, comm::ieLow);
  c.SetHWOutputs(2, comm::ieArm);
  c.SetHWOutputs(3, comm::ieShort);

  // Not ConfigReady: nothing is sent.
  EXPECT_FALSE(SendOutputToggle(&c, 0));
  EXPECT_TRUE(c.Sent.empty());

  c.SetConfigReady(true);
  EXPECT_TRUE(SendOutputToggle(&c, 0));   // output 1, Low -> High for 5
  EXPECT_TRUE(SendOutputToggle(&c, 1));   // output 2, Arm -> Disarm
  // Index 4 would be output 5, which five outputs numbered 0 to 4 do not have; -1 and a null
  // controller are refused as well.
  EXPECT_FALSE(SendOutputToggle(&c, 2));  // output 3, Short: no toggle
  EXPECT_FALSE(SendOutputToggle(&c, 4));  // no output 5
  EXPECT_FALSE(SendOutputToggle(&c, -1));
  EXPECT_FALSE(SendOutputToggle(nullptr, 0));
  // The recorded Output is the button index plus one: index 0 gives output 1, Low becomes {1, 5,
  // High}; index 1 gives output 2, Arm becomes {2, 0, Disarm}.
  const std::vector<RecordingController::TSent> expected = {{1, 5, comm::ieHigh}, {2, 0, comm::ieDisarm}};
  EXPECT_EQ(c.Sent, expected);
}

}  // namespace
