#include "Zarn200Events.h"

#include <array>

#include "Zarn200Models.h"

namespace comm {
namespace {

constexpr std::array<std::string_view, kZarn200EventCount> kTexts = {
    "Not use",                       // 0
    "Reader#1 Duress OK",            // 1
    "Reader#1 Duress Error",         // 2
    "Reader#2 Duress OK",            // 3
    "Reader#2 Duress Error",         // 4
    "Reader#1 Card OK",              // 5
    "Reader#1 Card Error",           // 6
    "Reader#1 Time Schedule Error",  // 7
    "Reader#1 Antipass back Error",  // 8
    "Reader#2 Card OK",              // 9
    "Reader#2 Card Error",           // 10
    "Reader#2 Time Schedule Error",  // 11
    "Reader#2 Antipass back Error",  // 12
    "Door#1 Overtime",               // 13
    "Door#2 Overtime",               // 14
    "Exit Button Door#1",            // 15
    "Exit Button Door#2",            // 16
    "Door#1 Forced Open",            // 17
    "Door#2 Forced Open",            // 18
    "Emergency Input",               // 19
    "Arm ON Sitrn",                  // 20
    "Fire zone Normal",              // 21
    "Fire zone Alarm",               // 22
    "Fire zone Open",                // 23
    "Fire zone Short",               // 24
    "Fire zone short to GND",        // 25
    "System Info",                   // 26
    "Free use IN#3",                 // 27
    "Free use IN#4",                 // 28
    "Siren On/Off from PC",          // 29
    "Power On",                      // 30
    "%s #%d %s from PC",             // 31
    "Reader#3 Duress OK",            // 32
    "Reader#4 Duress OK",            // 33
    "Zone Alarm",                    // 34
    "Zone Arm/Disarm",               // 35
    "Exit Button Door#3",            // 36
    "Exit Button Door#4",            // 37
    "Reader#3/4 Duress Error",       // 38
    "",                              // 39
    "",                              // 40
    "Lift#1 OK",                     // 41
    "Lift#1 Error",                  // 42
    "Lift#2 OK",                     // 43
    "Lift#2 Error",                  // 44
    "1W Extension error",            // 45
    "Reader#3 Card OK",              // 46
    "Reader#3 Card Error",           // 47
    "Reader#3 Time Schedule Error",  // 48
    "Reader#3 Antipass back Error",  // 49
    "Reader#4 Card OK",              // 50
    "Reader#4 Card Error",           // 51
    "Reader#4 Time Schedule Error",  // 52
    "Reader#4 Antipass back Error",  // 53
    "Vending Balance Request",       // 54
    "Vending Finish",                // 55
    "Vending Error",                 // 56
    "Analog High",                   // 57
    "Analog Low",                    // 58
    "Duress",                        // 59
    "Duress Error",                  // 60
    "Door Overtime",                 // 61
    "Door Forced Open",              // 62
    "On Delay",                      // 63
    "Off Delay",                     // 64
    "Vending Button",                // 65
    "Gas Event",                     // 66
    "Arm/Disarm Denied",             // 67
};

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Raw code -> event number of the models that share the newer numbering
// (Zarn130, Zarn180, Zarn115, Zarn110 from 713, relay panel from 736): the
// duress and card-read codes 1..10.
int SharedLowCodes(int c) {
  if (c == 1) return 59;
  if (c == 2) return 60;
  if (In(c, 3, 10)) return c + 2;
  return -1;
}

int CodeZarn110New(int c) {  // also the relay panel from 736
  if (int v = SharedLowCodes(c); v >= 0) return v;
  if (In(c, 11, 18)) return 0;
  switch (c) {
    case 20: return 0;
    case 21: return 15;
    case 22: return 16;
    case 23: return 0;
    case 24: return 0;
    case 25: return 13;
    case 26: return 17;
    case 27: return 0;
    case 28: return 0;
    case 32: return 0;
    default: return c;
  }
}

int CodeZarn170(int c) {
  switch (c) {
    case 13: return 32;
    case 14: return 33;
    case 17: return 36;
    case 18: return 37;
    case 20: return 38;
    case 32: return 27;
    default: break;
  }
  if (In(c, 21, 28)) return c + 25;  // 21..28 -> 46..53
  return c;
}

int CodeZarn130(int c, bool zarn180) {
  if (int v = SharedLowCodes(c); v >= 0) return v;
  if (In(c, 11, 18)) return c + 35;  // 11..18 -> 46..53
  switch (c) {
    case 20: return zarn180 ? 20 : 0;
    case 21: return 15;
    case 22: return 16;
    case 23: return 36;
    case 24: return 37;
    case 25: return 13;
    case 26: return 17;
    case 27: return zarn180 ? 63 : 0;
    case 28: return zarn180 ? 64 : 0;
    case 32: return zarn180 ? 67 : 32;
    default: return c;
  }
}

int CodeZarn115(int c) {
  if (int v = SharedLowCodes(c); v >= 0) return v;
  if (In(c, 11, 18)) return 0;
  switch (c) {
    case 21: return 15;
    case 22: return 16;
    case 23: return 0;
    case 24: return 0;
    case 25: return 13;
    case 26: return 17;
    case 27: return 63;
    case 28: return 64;
    case 32: return 67;
    default: return c;
  }
}

int CodeZarn50(int c) {
  switch (c) {
    case 1: return 59;
    case 2: return 60;
    case 3: return 5;
    case 4: return 6;
    case 5: return 0;
    case 6: return 8;
    case 21: return 15;
    case 32: return 0;
    default: break;
  }
  if (In(c, 7, 20) || In(c, 22, 28)) return 0;
  return c;
}

// Event number -> raw code, shared part of Zarn110 (713+), Zarn130, Zarn180, Zarn115.
int SharedIndex(int n) {
  if (In(n, 5, 12)) return n - 2;
  switch (n) {
    case 13: return 25;
    case 15: return 21;
    case 16: return 22;
    case 17: return 26;
    case 59: return 1;
    case 60: return 2;
    default: return -1;
  }
}

}  // namespace

std::string_view Zarn200EventText(int n) {
  if (n < 0 || n >= kZarn200EventCount) return {};
  return kTexts[static_cast<size_t>(n)];
}

uint8_t TranslateEventCode(TControllerType type, uint8_t rawCode, int32_t firmware) {
  const int c = rawCode;
  int v = c;
  switch (Zarn200Model(type).EventCodes) {
    case TEventCodes::Zarn110:
      if (firmware >= kFwZarn110NewEventCodes) v = CodeZarn110New(c);
      break;
    case TEventCodes::RelayPanel:
      if (firmware >= kFwRelayPanelNewEventCodes) v = CodeZarn110New(c);
      break;
    case TEventCodes::Zarn170: v = CodeZarn170(c); break;
    case TEventCodes::Climate:
      if (c == 51) v = 57;
      if (c == 52) v = 58;
      break;
    case TEventCodes::Vending:
      if (In(c, 46, 48)) v = c + 8;
      if (c == 49) v = 65;
      break;
    case TEventCodes::MFReader:
      if (c == 1 || c == 2) v = 6;
      if (In(c, 3, 10)) v = 5;
      break;
    case TEventCodes::Zarn130: v = CodeZarn130(c, false); break;
    case TEventCodes::Zarn180: v = CodeZarn130(c, true); break;
    case TEventCodes::Zarn115: v = CodeZarn115(c); break;
    case TEventCodes::Vapreo:
      if (c == 54) v = 66;
      break;
    case TEventCodes::Zarn50: v = CodeZarn50(c); break;
    case TEventCodes::Plain: break;
  }
  return static_cast<uint8_t>(v);
}

uint8_t TranslateEventIndex(TControllerType type, uint8_t eventNumber, int32_t firmware) {
  const int n = eventNumber;
  int v = -1;
  const TEventCodes codes = Zarn200Model(type).EventCodes;
  switch (codes) {
    case TEventCodes::Zarn110:
      if (firmware >= kFwZarn110NewEventCodes) v = SharedIndex(n);
      break;
    case TEventCodes::Zarn170:
      switch (n) {
        case 32: v = 13; break;
        case 33: v = 14; break;
        case 36: v = 17; break;
        case 37: v = 18; break;
        case 38: v = 20; break;
        default:
          if (In(n, 46, 53)) v = n - 25;
      }
      break;
    case TEventCodes::Climate:
      if (n == 57) v = 51;
      if (n == 58) v = 52;
      break;
    case TEventCodes::Vending:
      if (In(n, 54, 56)) v = n - 8;
      break;
    case TEventCodes::MFReader:
      if (n == 5) v = 61;
      if (n == 6) v = 62;
      break;
    case TEventCodes::Zarn130:
    case TEventCodes::Zarn180:
      v = SharedIndex(n);
      if (n == 36) v = 23;
      if (n == 37) v = 24;
      if (In(n, 46, 53)) v = n - 35;
      if (codes == TEventCodes::Zarn130 && n == 0) v = 20;
      if (codes == TEventCodes::Zarn180 && n == 63) v = 27;
      if (codes == TEventCodes::Zarn180 && n == 64) v = 28;
      break;
    case TEventCodes::Zarn115:
      v = SharedIndex(n);
      if (n == 63) v = 27;
      if (n == 64) v = 28;
      break;
    case TEventCodes::Zarn50:
      switch (n) {
        case 5: v = 3; break;
        case 6: v = 4; break;
        case 7: v = 5; break;
        case 8: v = 6; break;
        case 15: v = 21; break;
        case 59: v = 1; break;
        case 60: v = 2; break;
        default: break;
      }
      break;
    default: break;
  }
  return static_cast<uint8_t>(v < 0 ? n : v);
}

}  // namespace comm
