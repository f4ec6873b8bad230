// Inputs, outputs and IO table of the Zarn200 driver: the function of every
// input and output per model and door mode, switching an output, the output
// time schedules, the number of time schedules, the IO-table rows the dialog
// shows, and the door test of a downloaded card.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "Trace.h"
#include "Fmt.h"
#include "VeltranaBase.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";

using TAssign = std::initializer_list<std::pair<int, TIOFunctions>>;

}  // namespace

// ---------------------------------------------------------------------------
// Functions per model and mode.

void TZarn200::SetIOTypes() {
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const TIOLayout layout = model.IOLayout;
  const int mode = FControllerMode;
  auto counts = [&](int in, int out) {
    SetHWInputsCount(in);
    SetHWOutputsCount(out);
  };
  auto inputs = [&](TAssign a) {
    for (const auto& [i, f] : a) SetHWInputsFunctions(static_cast<uint8_t>(i), f);
  };
  auto outputs = [&](TAssign a) {
    for (const auto& [i, f] : a) SetHWOutputsFunctions(static_cast<uint8_t>(i), f);
  };
  auto inputRange = [&](int from, int to, TIOFunctions f) {
    for (int i = from; i <= to; ++i) SetHWInputsFunctions(static_cast<uint8_t>(i), f);
  };
  auto outputRange = [&](int from, int to, TIOFunctions f) {
    for (int i = from; i <= to; ++i) SetHWOutputsFunctions(static_cast<uint8_t>(i), f);
  };

  switch (layout) {
    case TIOLayout::Zarn110:
    case TIOLayout::Zarn120:
      if (mode != cm1Door && mode != cm2Door) break;
      counts(model.Inputs, model.Outputs);
      if (mode == cm1Door)
        inputs({{0, iofSystemVoltage}, {1, iofExit}, {2, iofFreeUseInput}, {3, iofExternalEmergency}});
      else
        inputs({{0, iofSystemVoltage}, {1, iofExit}, {2, iofExit}, {3, iofExternalEmergency}});
      if (layout == TIOLayout::Zarn110)
        outputs(mode == cm1Door ? TAssign{{1, iofDoorRelay}, {2, iofAlarmRelay}, {3, iofAlarmRelay}}
                                : TAssign{{1, iofDoorRelay}, {2, iofDoorRelay}, {3, iofAlarmRelay}});
      else
        outputs(mode == cm1Door ? TAssign{{1, iofDoorRelay}, {2, iofAlarmRelay}}
                                : TAssign{{1, iofDoorRelay}, {2, iofDoorRelay}});
      break;
    case TIOLayout::Zarn140:
    case TIOLayout::Zarn150:
      if (mode != cm1Door && mode != cm2Door) break;
      counts(model.Inputs, model.Outputs);
      if (layout == TIOLayout::Zarn140) inputs({{0, iofSystemVoltage}});
      if (mode == cm1Door) {
        inputs({{1, iofExit}, {2, iofDoorContact}, {3, iofFreeUseInput}, {4, iofFreeUseInput},
                {5, iofExternalEmergency}});
        outputs({{1, iofDoorRelay}, {2, iofAlarmRelay}, {3, iofFreeUseOutput}, {4, iofFreeUseOutput}});
      } else {
        inputs({{1, iofExit}, {2, iofDoorContact}, {3, iofExit}, {4, iofDoorContact}, {5, iofExternalEmergency}});
        outputs({{1, iofDoorRelay}, {2, iofAlarmRelay}, {3, iofDoorRelay}, {4, iofAlarmRelay}});
      }
      break;
    case TIOLayout::Zarn160:
      if (mode != cm1Door && mode != cm2Door) break;
      counts(model.Inputs, model.Outputs);
      inputs({{0, iofSystemVoltage}, {1, iofExit}, {2, iofDoorContact}, {5, iofExternalEmergency}, {12, iofSiren}});
      inputRange(6, 7, iofAlarmLine);
      inputRange(8, 11, iofAlarmZone);
      outputs({{1, iofDoorRelay}, {2, iofAlarmRelay}, {5, iofAlarmLine}, {6, iofAlarmLine}, {7, iofSiren}});
      if (mode == cm1Door) {
        inputs({{3, iofFreeUseInput}, {4, iofFreeUseInput}});
        outputs({{3, iofFreeUseOutput}, {4, iofFreeUseOutput}});
      } else {
        inputs({{3, iofExit}, {4, iofDoorContact}});
        outputs({{3, iofDoorRelay}, {4, iofAlarmRelay}});
      }
      break;
    case TIOLayout::Zarn170:
      counts(model.Inputs, model.Outputs);
      inputs({{0, iofSystemVoltage}, {5, iofExternalEmergency}});
      inputRange(1, 4, iofExit);
      if (mode == cm2Door) {
        outputRange(1, 2, iofDoorRelay);
        outputRange(3, 4, iofFreeUseOutput);
        outputs({{5, iofAlarmRelay}});
      } else if (mode == cm3Door) {
        outputRange(1, 3, iofDoorRelay);
        outputs({{4, iofFreeUseOutput}, {5, iofAlarmRelay}});
      } else if (mode == cm4Door) {
        outputRange(1, 4, iofDoorRelay);
        outputs({{5, iofAlarmRelay}});
      }
      break;
    case TIOLayout::RelayPanel: {
      const int out = fRelayCount + 2;
      counts(model.Inputs, out);
      inputs({{1, iofExit}, {2, iofDoorContact}});
      outputRange(1, fRelayCount, iofDoorRelay);
      // Output numbers are bytes: a 255-relay panel has no alarm-relay number.
      if (out - 1 <= 255)
        SetHWOutputsFunctions(static_cast<uint8_t>(out - 1), iofAlarmRelay);
      else
        trace::Warning(kCategory, Fmt("SetIOTypes: alarm relay %d has no output number", out - 1));
      break;
    }
    case TIOLayout::Vending:
      counts(model.Inputs, model.Outputs);
      break;
    case TIOLayout::Zarn130:
      counts(model.Inputs, model.Outputs);
      switch (mode) {
        case cm1Door:
          inputs({{0, iofSystemVoltage}, {6, iofExternalEmergency}, {9, iofExternalEmergency}});
          inputRange(1, 2, iofExit);
          inputRange(3, 5, iofNone);
          inputRange(7, 8, iofNone);
          break;
        case cm2Door:
        case cm3Door:
        case cm4Door:
          inputs({{0, iofSystemVoltage}, {1, iofExit}, {2, iofDoorContact}, {3, iofExit}, {4, iofDoorContact},
                  {9, iofExternalEmergency}});
          inputRange(5, 8, iofFreeUseInput);
          if (mode >= cm3Door) inputs({{5, iofExit}, {6, iofDoorContact}});
          if (mode == cm4Door) inputs({{7, iofExit}, {8, iofDoorContact}});
          break;
        default:
          break;
      }
      if (mode >= cm1Door && mode <= cm4Door) {
        outputRange(1, 4, iofDoorRelay);
        outputRange(5, 8, iofAlarmRelay);
      }
      break;
    case TIOLayout::Zarn180:
      counts(model.Inputs, model.Outputs);
      if (mode < cm2Door || mode > cm4Door) break;
      inputs({{0, iofSystemVoltage}, {1, iofExit}, {2, iofDoorContact}, {5, iofExit}, {6, iofDoorContact},
              {9, iofExternalEmergency}, {22, iofSiren}});
      inputs(mode == cm4Door ? TAssign{{3, iofExit}, {4, iofDoorContact}}
                             : TAssign{{3, iofFreeUseInput}, {4, iofFreeUseInput}});
      inputs(mode >= cm3Door ? TAssign{{7, iofExit}, {8, iofDoorContact}}
                             : TAssign{{7, iofFreeUseInput}, {8, iofFreeUseInput}});
      inputRange(10, 13, iofAlarmLine);
      inputRange(14, 21, iofAlarmZone);
      if (mode == cm2Door) {
        outputs({{1, iofDoorRelay}, {2, iofFreeUseOutput}, {3, iofDoorRelay}, {4, iofFreeUseOutput}});
        outputRange(5, 6, iofAlarmRelay);
        outputRange(7, 8, iofFreeUseOutput);
      } else if (mode == cm3Door) {
        outputs({{1, iofDoorRelay}, {2, iofFreeUseOutput}, {8, iofFreeUseOutput}});
        outputRange(3, 4, iofDoorRelay);
        outputRange(5, 7, iofAlarmRelay);
      } else {
        outputRange(1, 4, iofDoorRelay);
        outputRange(5, 8, iofAlarmRelay);
      }
      outputs({{9, iofSOTOutput}, {10, iofSiren}});
      outputRange(11, 14, iofAlarmLine);
      break;
    case TIOLayout::Zarn115:
      if (mode != cm1Door && mode != cm2Door) break;
      counts(model.Inputs, model.Outputs);
      inputs({{0, iofSystemVoltage}, {1, iofExit}, {2, iofDoorContact}, {5, iofExternalEmergency},
              {6, iofAlarmLine}, {7, iofAlarmZone}, {8, iofAlarmZone}, {9, iofSiren}});
      inputs(mode == cm1Door ? TAssign{{3, iofFreeUseInput}, {4, iofFreeUseInput}}
                             : TAssign{{3, iofExit}, {4, iofDoorContact}});
      outputs({{1, iofDoorRelay}, {3, iofSOTOutput}, {4, iofSiren}, {5, iofAlarmLine}});
      outputs({{2, mode == cm1Door ? iofAlarmRelay : iofDoorRelay}});
      break;
    case TIOLayout::Kelvane:
      counts(model.Inputs, model.Outputs);
      inputs({{1, iofTemperature}, {2, iofRh}});
      outputRange(1, 2, iofAlarmRelay);
      break;
    case TIOLayout::Vapreo:
      counts(model.Inputs, model.Outputs);
      inputs({{1, iofGasCO}, {2, iofGasLPG}});
      outputRange(1, 2, iofAlarmRelay);
      break;
    case TIOLayout::Zarn50:
      counts(model.Inputs, model.Outputs);
      inputs({{0, iofSystemVoltage}, {1, iofExit}});
      outputs({{1, iofDoorRelay}, {2, iofAlarmRelay}});
      break;
    default:
      break;
  }
  fOutputTS.resize(static_cast<size_t>(std::max(HWOutputsCount(), 0)));
  trace::Note(kCategory, Fmt("Controler Mode:%d, InputCount:%d, OutputCount:%d DoorCount:%d", mode, HWInputsCount(),
                             HWOutputsCount(), GetDoorCount()));
}

// ---------------------------------------------------------------------------
// Outputs.

void TZarn200::SetHWOutputControl(uint8_t OutputIndex, int32_t TimeMS, TIOStates Value) {
  TBaseController::SetHWOutputControl(OutputIndex, TimeMS, Value);
  const uint8_t time = static_cast<uint8_t>(std::clamp(TimeMS, 0, 255));
  const TIOFunctions f =
      OutputIndex < HWOutputsCount() ? GetHWOutputsFunctions(OutputIndex) : iofNone;
  bool open = false, close = false;
  switch (f) {
    case iofDoorRelay:
    case iofAlarmRelay:
    case iofFreeUseOutput:
    case iofSiren:
      open = Value == ieHigh;
      close = Value == ieLow;
      break;
    case iofAlarmLine:
      open = Value == ieArm;
      close = Value == ieDisarm;
      break;
    default:
      break;
  }
  if (close) {
    cmdCloseRelay(OutputIndex, time, -1);
  } else if (open) {
    if (Zarn200Model(FControllerType).Kind == TZarn200Kind::RelayPanel) {
      // The relay panel's open request carries a relay mask.
      if (OutputIndex < 1 || OutputIndex > 32) {
        Refuse("SetHWOutputControl", Fmt("relay panel output %u (1..32 expected)", OutputIndex));
        return;
      }
      cmdOpenRelay(Bit(static_cast<uint8_t>(OutputIndex - 1)), time, -1);
    } else {
      cmdOpenRelay(OutputIndex, time, -1);
    }
  }
}

void TZarn200::SetOutputTS(uint8_t n, uint8_t code) {
  if (n < 1 || n >= fOutputTS.size()) {
    trace::Warning(kCategory, Fmt("SetOutputTS: output %u outside 1..%zu", n,
                                  fOutputTS.empty() ? size_t{0} : fOutputTS.size() - 1));
    return;
  }
  if (ConfigReady() && code != fOutputTS[n] && HWFirmwareVersion >= kFwOutputSchedules) {
    fOutputTS[n] = code;
    cmdSetOutTS();
  } else if (n < HWRealOutputsCount()) {
    fOutputTS[n] = code;
  }
}

uint8_t TZarn200::GetTSCountForController() {
  const TZarn200Model& m = Zarn200Model(FControllerType);
  return HWFirmwareVersion >= kFwFourteenSchedules ? m.TSCountFrom720 : m.TSCount;
}

uint8_t TZarn200::MapIOTableRow(TControllerType AType, uint8_t ARow, int32_t AFirmware) {
  const TIOTableRows rows = Zarn200Model(AType).IOTableRows;
  // The Zarn170 shows its own codes only for rows 13, 14 and 17..28.
  const bool translated = rows == TIOTableRows::Translated ||
                          (rows == TIOTableRows::Zarn170 && (ARow == 13 || ARow == 14 || (ARow >= 17 && ARow <= 28)));
  return translated ? TranslateEventCode(AType, ARow, AFirmware) : ARow;
}

bool TZarn200::CheckDoorReadCards(uint32_t aDoorNumber, uint32_t aDoorData) {
  if (aDoorNumber == 0 || aDoorNumber > 32) return false;
  if (IsDoorController(FControllerType)) {
    // The card's door data hold reader bits: a door is held when one of its readers is.
    if (static_cast<int64_t>(aDoorNumber) > GetDoorCount()) return false;
    return (aDoorData & GetReadersForDoor(aDoorNumber)) != 0;
  }
  return (aDoorData & Bit(static_cast<uint8_t>(aDoorNumber - 1))) != 0;
}

void TZarn200::SetLastZoneStatus(uint8_t zone, uint8_t part, uint8_t value) {
  if (zone < 1 || zone > 4 || part < 1 || part > 2) {
    trace::Warning(kCategory, Fmt("SetLastZoneStatus: zone %u part %u ignored", zone, part));
    return;
  }
  fLastZoneStatus[static_cast<size_t>((zone - 1) * 2 + (part - 1))] = value;
}

}  // namespace comm
