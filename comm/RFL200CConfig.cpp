// The configuration text of the RFL200C driver: GenConfiguration writes the
// driver's values into Cfg; ProccessNewConfiguration compares an edited text
// with the current one and queues the writes of what changed, the address
// last. A value outside what its field carries is held back and named in
// one error 320.
#include <optional>
#include <string>

#include "BasePort.h"
#include "ConfigApply.h"
#include "Fmt.h"
#include "Platform.h"
#include "RFL200C.h"
#include "Trace.h"

namespace comm {
namespace {

enum : int {
  kKeyGeneratedIn = 0, kKeyControllerType = 1, kKeyHWID = 2, kKeyHWVersion = 3, kKeySWVersion = 4,
  kKeySerialNumber = 5, kKeyCardCount = 6, kKeyToggleMode = 18, kKeyRelayType = 19, kKeyRelayTime = 20,
  kKeyLedMode = 21
};

std::string Key(const std::string& APreff, int AIndex) {
  return APreff + std::string(ConfigKeyNames[static_cast<size_t>(AIndex)]);
}

std::string DateTimeText(const TDateTime& t) {
  return Fmt("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", t.Day(), t.Month(), t.Year(), t.Hour(), t.Minute(), t.Second());
}

void RefuseAndHold(TConfigApply& AApply, const std::string& AKey) {
  AApply.Refuse(AKey, AApply.Given(AKey));
  AApply.HoldBack(AKey);
}

// Toggle mode and LED colour: the device cannot report them, so an apply
// sends one only when the text carries a value for it other than "unknown"
// and other than the one the device acknowledged. An installer who changed
// only the unlock time resets neither.
bool Carried(TConfigApply& AApply, const std::string& AKey) {
  return !AApply.Given(AKey).empty() && AApply.Number(AKey) != TRFL200C::kUnknownValue;
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration text.

std::string TRFL200C::GenConfiguration() {
  Cfg.SetValue(Key(CfgPreff, kKeyControllerType), std::to_string(static_cast<int>(ControllerType())));
  Cfg.SetValue(Key(CfgPreff, kKeyHWID), std::to_string(ID));
  Cfg.SetValue(Key(CfgPreff, kKeyHWVersion), std::to_string(HWVersion));
  Cfg.SetValue(Key(CfgPreff, kKeySWVersion), std::to_string(HWFirmwareVersion));
  Cfg.SetValue(Key(CfgPreff, kKeySerialNumber), std::to_string(HWSerialNumber));
  Cfg.SetValue(Key(CfgPreff, kKeyCardCount), std::to_string(CardCount));
  const std::string unknown = std::to_string(kUnknownValue);
  Cfg.SetValue(Key(CfgPreff, kKeyToggleMode), !FToggleKnown ? unknown : FToggleMode ? "1" : "0");
  Cfg.SetValue(Key(CfgPreff, kKeyRelayType), std::to_string(static_cast<int>(FOutputRelayType)));
  Cfg.SetValue(Key(CfgPreff, kKeyRelayTime), std::to_string(FOutputRelayOpenTime));
  Cfg.SetValue(Key(CfgPreff, kKeyLedMode), FLedKnown ? std::to_string(FLedMode) : unknown);
  Cfg.SetValue(Key(CfgPreff, kKeyGeneratedIn), DateTimeText(Platform().NowLocal()));
  return Cfg.Text();
}

void TRFL200C::ProccessNewConfiguration() {
  TBaseController::ProccessNewConfiguration();
  TConfigApply apply(FAConfiguration, Cfg, kRfl200cNumbers);
  const std::optional<uint32_t> newID = ApplyAddress(apply);
  const std::optional<bool> toggle = ApplyToggleMode(apply);
  TLockType newType = FOutputRelayType;
  uint8_t newTime = FOutputRelayOpenTime;
  const bool relayChanged = ApplyRelay(apply, newType, newTime);
  const std::optional<uint8_t> led = ApplyLedMode(apply);

  if (toggle) SetToggleMode(*toggle);
  if (relayChanged) {
    FOutputRelayType = newType;
    FOutputRelayOpenTime = newTime;
    cmdSetIO(0, FOutputRelayOpenTime, FOutputRelayType, -1);
  }
  if (led) cmdChangeLEDColor(*led);
  // The address change empties the queue when acknowledged, so it goes last.
  if (newID) cmdChangeID(static_cast<int32_t>(*newID), -1);

  // The applied text becomes the current one; held-back keys keep their old values.
  apply.WriteApplied(Cfg, mkDropped);

  if (apply.AnyRefused()) {
    const std::string message = "Configuration values refused: " + apply.RefusedList(", ");
    trace::Error(kCategory, message);
    if (Cmd) Cmd->ErrorDescription += message + " | ";
    ControllerError(ceCtrlError, kErrBadConfiguration, message);
  }
}

std::optional<uint32_t> TRFL200C::ApplyAddress(TConfigApply& AApply) {
  const std::string key = Key(CfgPreff, kKeyHWID);
  if (AApply.Given(key).empty()) return std::nullopt;
  const auto v = AApply.Number(key);
  bool ok = v && *v >= 0 && *v <= 254;
  if (ok && static_cast<uint32_t>(*v) != ID && CommPort())
    ok = !CommPort()->AddressInUse(static_cast<uint32_t>(*v), this);
  if (!ok) {
    RefuseAndHold(AApply, key);
    return std::nullopt;
  }
  if (static_cast<uint32_t>(*v) == ID) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<bool> TRFL200C::ApplyToggleMode(TConfigApply& AApply) {
  const std::string key = Key(CfgPreff, kKeyToggleMode);
  if (!Carried(AApply, key)) return std::nullopt;
  const std::optional<bool> toggle = AApply.Flag(key);
  if (!toggle) {
    RefuseAndHold(AApply, key);
    return std::nullopt;
  }
  if (FToggleKnown && *toggle == FToggleMode) return std::nullopt;
  return toggle;
}

bool TRFL200C::ApplyRelay(TConfigApply& AApply, TLockType& ANewType, uint8_t& ANewTime) {
  // Relay type and time: one write, only when either changed.
  const std::string typeKey = Key(CfgPreff, kKeyRelayType);
  const std::string timeKey = Key(CfgPreff, kKeyRelayTime);
  bool groupOk = true;
  if (!AApply.Given(typeKey).empty()) {
    if (const auto v = AApply.Read(typeKey, 0, 1))
      ANewType = *v == 1 ? lsFileSecure : lsFailSafe;
    else
      groupOk = false;
  }
  if (!AApply.Given(timeKey).empty()) {
    if (const auto v = AApply.Read(timeKey, 0, 255))
      ANewTime = static_cast<uint8_t>(*v);
    else
      groupOk = false;
  }
  if (!groupOk) {
    AApply.HoldBack(typeKey);
    AApply.HoldBack(timeKey);
    return false;
  }
  return ANewType != FOutputRelayType || ANewTime != FOutputRelayOpenTime;
}

std::optional<uint8_t> TRFL200C::ApplyLedMode(TConfigApply& AApply) {
  const std::string key = Key(CfgPreff, kKeyLedMode);
  if (!Carried(AApply, key)) return std::nullopt;
  const auto v = AApply.Read(key, 0, 255);
  if (!v) {
    AApply.HoldBack(key);
    return std::nullopt;
  }
  if (FLedKnown && *v == FLedMode) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

}  // namespace comm
