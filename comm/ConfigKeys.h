#pragma once
// The keys of a controller's configuration text (its "<key>=<value>" lines):
// the drivers write them from the controller and take the edited text back,
// the setup dialogs read and change them. Each key is spelled here once.

namespace comm::cfgkey {

// The header the driver writes: when and for which controller, its address, hardware and firmware.
inline constexpr char kGeneratedIn[] = "Generated in";
inline constexpr char kControllerType[] = "ControllerType";
inline constexpr char kHWID[] = "HWID";
inline constexpr char kHWVersion[] = "HWVersion";
inline constexpr char kSWVersion[] = "SWVersion";
inline constexpr char kSerialNumber[] = "SerialNumber";
inline constexpr char kCardCount[] = "CardCount";
inline constexpr char kSysVolt[] = "SysVolt";
inline constexpr char kHWInputCount[] = "HWInputCount";
inline constexpr char kHWOutputCount[] = "HWOutputCount";
inline constexpr char kTSCount[] = "TSCount";
inline constexpr char kControllerEventsCount[] = "ControllerEventsCount";
inline constexpr char kRelaysBoards[] = "RelaysBoards";

// Numbered cells: the stem, then the numbers joined by dots ("TSs2.0.1.3").
inline constexpr char kTSs[] = "TSs";
inline constexpr char kHolidays[] = "Holidays";
inline constexpr char kIOTable[] = "IOTable";

// Settings of the controller.
inline constexpr char kControllerMode[] = "ControllerMode";
inline constexpr char kAPB[] = "APB";
inline constexpr char kMasterCard[] = "MasterCard";
inline constexpr char kDualPersonMode[] = "DualPersonMode";
inline constexpr char kEvent64[] = "Event64";
inline constexpr char kTimeFactor[] = "TimeFactor";
inline constexpr char kRelaysOpenTime[] = "RelaysOpenTime";
inline constexpr char kToggleMode[] = "ToggleMode";
inline constexpr char kRelayType[] = "RelayType";
inline constexpr char kRelayTime[] = "RelayTime";
inline constexpr char kLedMode[] = "LedMode";

// Readers: mode, mode in a time schedule, the time schedule, duress mode and password.
inline constexpr char kR1Mode[] = "R1Mode";
inline constexpr char kR2Mode[] = "R2Mode";
inline constexpr char kR3Mode[] = "R3Mode";
inline constexpr char kR4Mode[] = "R4Mode";
inline constexpr char kR1ModeTS[] = "R1ModeTS";
inline constexpr char kR2ModeTS[] = "R2ModeTS";
inline constexpr char kR3ModeTS[] = "R3ModeTS";
inline constexpr char kR4ModeTS[] = "R4ModeTS";
inline constexpr char kR1TS[] = "R1TS";
inline constexpr char kR2TS[] = "R2TS";
inline constexpr char kR3TS[] = "R3TS";
inline constexpr char kR4TS[] = "R4TS";
inline constexpr char kDurresModeR1[] = "DurresModeR1";
inline constexpr char kDurresModeR2[] = "DurresModeR2";
inline constexpr char kDurresModeR3[] = "DurresModeR3";
inline constexpr char kDurresModeR4[] = "DurresModeR4";
inline constexpr char kDurresPassR1[] = "DurresPassR1";
inline constexpr char kDurresPassR2[] = "DurresPassR2";
inline constexpr char kDurresPassR3[] = "DurresPassR3";
inline constexpr char kDurresPassR4[] = "DurresPassR4";

// Numbered per input, output or alarm line: the stem, then the number ("InputMask3").
inline constexpr char kInputMask[] = "InputMask";
inline constexpr char kOutputMask[] = "OutputMask";
inline constexpr char kOutTS[] = "OutTS";
inline constexpr char kSotLines[] = "SotLines";
inline constexpr char kSotDC[] = "SotDC";
inline constexpr char kSOTEnable[] = "SOTEnable";

// Analog limits and gas levels.
inline constexpr char kTmax[] = "Tmax";
inline constexpr char kTmin[] = "Tmin";
inline constexpr char kRhMax[] = "RhMax";
inline constexpr char kRhMin[] = "RhMin";
inline constexpr char kRhCorrection[] = "RhCorrection";
inline constexpr char kTempCorrection[] = "TempCorrection";
inline constexpr char kTReset[] = "TReset";
inline constexpr char kCO[] = "CO";
inline constexpr char kLPG[] = "LPG";

// The keys of reader r (1 to 4) at index r - 1.
inline constexpr const char* kReaderMode[] = {kR1Mode, kR2Mode, kR3Mode, kR4Mode};
inline constexpr const char* kReaderModeTS[] = {kR1ModeTS, kR2ModeTS, kR3ModeTS, kR4ModeTS};
inline constexpr const char* kReaderTS[] = {kR1TS, kR2TS, kR3TS, kR4TS};
inline constexpr const char* kDurresModeR[] = {kDurresModeR1, kDurresModeR2, kDurresModeR3, kDurresModeR4};
inline constexpr const char* kDurresPassR[] = {kDurresPassR1, kDurresPassR2, kDurresPassR3, kDurresPassR4};

}  // namespace comm::cfgkey
