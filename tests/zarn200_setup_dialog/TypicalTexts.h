/*
 * Builds the ordered key and value lists that tests turn into Zarn200 configuration texts. Typical
 * first derives per-type counts from small switches over the type, firmware and hardware: readers,
 * real inputs and outputs, time schedules, event rows and a default mode. It then appends the keys
 * in a fixed order. Unshowable and Missing each start from Typical: the first overwrites chosen
 * values, the second erases the optional keys by exact name or prefix. No state is shared, and
 * each call builds a fresh list.
 */
#pragma once
// Configuration texts of the Zarn200 family as the driver writes them, built
// here from the key rules (which keys each model and firmware carries), with
// typical values; and two variants: values the controls cannot show, and the
// optional keys missing.
#include <algorithm>
#include <string>
#include <type_traits>

#include "DialogHelpers.h"

namespace dlgtest::texts {

inline const int kFirmwares[] = {601, 602, 606, 607, 700, 708, 714, 715, 731, 732, 735, 737, 1000};

// hw9 matters only for Zarn130 and Zarn180, where hardware "9" gives 2 readers instead of 4.
// Unlisted types give 0, so Typical writes no reader keys for them.
inline int Readers(int t, bool hw9) {
  switch (t) {
    case ztZarn170: return 4;
    case ztZarn130: case ztZarn180: return hw9 ? 2 : 4;
    case ztZarn50: return 1;
    case ztZarn1XX: case ztZarn110: case ztZarn120: case ztZarn140: case ztZarn150: case ztZarn160: case ztRelayPanel:
    case ztRelayPanel512: case ztVending: case ztMFReader: case ztZarn115: return 2;
    default: return 0;
  }
}

// Real inputs and outputs (before the first alarm line or zone).
inline std::pair<int, int> InOut(int t) {
  // Unlisted types give {0, 0}, which leaves Typical with no InputMask, OutTS or SysVolt keys.
  switch (t) {
    case ztZarn110: return {4, 4};
    case ztZarn120: return {4, 3};
    case ztZarn140: case ztZarn150: case ztZarn160: return {6, 5};
    case ztZarn170: return {6, 6};
    case ztRelayPanel: return {3, 18};
    case ztRelayPanel512: return {3, 2};
    case ztTempRh: return {1, 0};
    case ztZarn130: return {10, 9};
    case ztZarn180: return {10, 11};
    case ztZarn115: return {6, 5};
    case ztKelvane: case ztVapreo: return {3, 3};
    case ztZarn50: return {2, 3};
    default: return {0, 0};
  }
}

// The count feeds the TSCount key and the OutTS modulus in Typical. Zarn110 and Zarn115 go from 7
// to 14 at firmware 720.
inline int TSCount(int t, int fw) {
  switch (t) {
    case ztZarn1XX: case ztZarn120: case ztZarn140: case ztZarn150: case ztZarn160: case ztZarn50: return 7;
    case ztZarn110: case ztZarn115: return fw >= 720 ? 14 : 7;
    case ztZarn130: case ztZarn180: return 3;
    default: return 0;
  }
}

// A result of 0 means no IOTable keys at all. For example, Zarn110 at firmware 720 gets rows 1 ..
// 28, each with cells 0 .. 7.
inline int EventRows(int t, int fw) {
  if (t == ztZarn110) return fw >= 720 ? 28 : 20;
  if (t == ztZarn170 || t == ztZarn130 || t == ztZarn180 || t == ztZarn115 || t == ztZarn50) return 28;
  if (t == ztMFReader || t == 12) return 0;
  return 20;
}

// Types not listed get mode 2.
inline int TypicalMode(int t) {
  switch (t) {
    case ztZarn170: return 4;
    case ztZarn130: case ztZarn180: return 3;
    case ztRelayPanel: case ztRelayPanel512: case ztZarn1XX: case ztZarn50: return 1;
    case ztVending: return 6;
    case ztMFReader: return 8;
    case ztFirePanel: case ztAlarmPanel: case ztTempRh: case ztKelvane: case ztVapreo: return 0;
    default: return 2;
  }
}

// The keys the driver writes for a model, in its order, with typical values.
inline TKeys Typical(int t, const std::string& hw, int fw) {
  // Only the exact string "9" selects that hardware.
  const bool hw9 = hw == "9";
  const int readers = Readers(t, hw9);
  const auto [in, out] = InOut(t);
  const int ts = TSCount(t, fw);
  const int rows = EventRows(t, fw);
  // The per-reader schedule keys come with Zarn130 from firmware 715 and with any type from 732,
  // so Zarn110 at 720 gets none.
  const bool tsForm = (t == ztZarn130 && fw >= 715) || fw >= 732;
  TKeys k;
  // Only TempRh starts with its range keys ahead of the table; other types start empty.
  if (t == ztTempRh)
    k = {{"Tmax", "35"}, {"Tmin", "-10"}, {"RhMax", "80"}, {"RhMin", "20"}, {"RhCorrection", "3"},
         {"TempCorrection", "-5"}, {"TReset", "6"}};
  // Cell r.c holds (7r + 3c) mod 100, so IOTable2.1 is 17.
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < 8; ++c) k.emplace_back("IOTable" + std::to_string(r) + "." + std::to_string(c), std::to_string((r * 7 + c * 3) % 100));
  // All 8 x 4 x 4 = 128 schedule keys are written whatever TSCount says, each holding (d + i + f)
  // mod 24.
  for (int d = 0; d < 8; ++d)
    for (int i = 0; i < 4; ++i)
      for (int f = 0; f < 4; ++f)
        k.emplace_back("TSs1." + std::to_string(d) + "." + std::to_string(i) + "." + std::to_string(f),
                       std::to_string((d + i + f) % 24));
  // Slot .0 is the day and .1 the month: slots 0 .. 2 hold 1.4, 2.5 and 3.6, and the other 29
  // slots hold zeros.
  for (int s = 0; s < 32; ++s) {
    k.emplace_back("Holidays1." + std::to_string(s) + ".0", s < 3 ? std::to_string(s + 1) : "0");
    k.emplace_back("Holidays1." + std::to_string(s) + ".1", s < 3 ? std::to_string(s + 4) : "0");
  }
  // Int values go through to_string, while strings and literals are stored as given.
  auto add = [&](const std::string& key, auto v) {
    if constexpr (std::is_same_v<decltype(v), int>) k.emplace_back(key, std::to_string(v));
    else k.emplace_back(key, v);
  };
  add("ControllerType", t);
  add("HWID", 17);
  add("HWVersion", hw);
  add("SWVersion", fw);
  add("SerialNumber", 1234);
  add("TSCount", ts);
  add("ControllerEventsCount", rows);
  add("HWOutputCount", out);
  add("HWInputCount", in);
  add("CardCount", 5);
  add("ControllerMode", TypicalMode(t));
  add("DualPersonMode", 0);
  add("Event64", 0);
  // Any type with at least one reader also gets the R2 keys, Zarn50 included.
  if (readers >= 1) {
    add("R1Mode", 1);
    add("R2Mode", 2);
    if (tsForm) {
      add("R1ModeTS", 2);
      add("R1TS", 1);
      add("R2ModeTS", 0);
      add("R2TS", 2);
    }
    add("DurresModeR1", 1);
    add("DurresModeR2", 0);
    add("DurresPassR1", 12);
    add("DurresPassR2", 34);
  }
  // Only four-reader types reach here: Zarn170, and Zarn130 or Zarn180 on hardware other than "9".
  if (readers > 2) {
    add("R3Mode", 2);
    add("R4Mode", 0);
    add("DurresModeR3", 1);
    add("DurresModeR4", 1);
    add("DurresPassR3", 56);
    add("DurresPassR4", 78);
    if (t == ztZarn130 && fw >= 715) {
      add("R3ModeTS", 0);
      add("R3TS", 3);
      add("R4ModeTS", 1);
      add("R4TS", 1);
    }
  }
  // At most 8 masks are written, alternating 1, 0, 1, and so on.
  for (int n = 1; n <= std::min(8, in); ++n) add("InputMask" + std::to_string(n), n % 2);
  // There is one key fewer than the outputs, each holding n mod (ts + 2), which is always between
  // 0 and ts + 1.
  for (int n = 1; n <= out - 1; ++n) add("OutTS" + std::to_string(n), n % (ts + 2));
  if (t == ztZarn110)
    for (int n = 1; n <= 3; ++n) add("OutputMask" + std::to_string(n), n % 2);
  if (t == ztZarn130 || t == ztZarn180)
    for (int n = 1; n <= out; ++n) add("OutputMask" + std::to_string(n), n % 2);
  if (t == ztZarn115) {
    add("OutputMask3", 1);
    add("OutputMask4", 0);
  }
  // Zarn180 gets 4 lines and Zarn115 gets 1, both from firmware 714. The keys come grouped by
  // name: every SotLines, then every SotDC, then every SOTEnable.
  const int lines = t == ztZarn180 && fw >= 714 ? 4 : (t == ztZarn115 && fw >= 714 ? 1 : 0);
  for (const char* s : {"SotLines", "SotDC", "SOTEnable"})
    for (int n = 1; n <= lines; ++n) add(s + std::to_string(n), (n + 1) % 2);
  if (t == ztVapreo) {
    add("CO", 45);
    add("LPG", 120);
  }
  add("APB", t == ztZarn170 || t == ztZarn130 || t == ztZarn180 ? 2 : 1);
  add("TimeFactor", 1);
  add("RelaysOpenTime", 7);
  add("RelaysBoards", 0);
  add("Generated in", "13.12.2026 10:00:00");
  // SysVolt is written only when the type has at least two real inputs.
  if (in >= 2) add("SysVolt", 0);
  add("MasterCard", 1);
  return k;
}

// Values no control can show.
inline TKeys Unshowable(int t, const std::string& hw, int fw) {
  // With OutTS values at most ts + 1 in Typical, setting ts + 2 puts OutTS1 just past that range.
  const int ts = TSCount(t, fw);
  TKeys k = Typical(t, hw, fw);
  // Only keys already present are rewritten; a key the type lacks, such as CO outside Vapreo,
  // stays absent.
  auto set = [&](const std::string& key, const std::string& v) {
    for (auto& p : k)
      if (p.first == key) p.second = v;
  };
  set("ControllerMode", "9");
  set("OutTS1", std::to_string(ts + 2));
  set("OutTS2", "x");
  set("RelaysOpenTime", "250");
  set("TempCorrection", "-30");
  set("Tmin", "-50");
  set("RhMax", "150");
  set("CO", "900");
  set("LPG", "0");
  set("TReset", "30");
  set("DualPersonMode", t == ztZarn180 ? "1" : "3");
  set("TimeFactor", "7");
  set("MasterCard", "2");
  set("Event64", "5");
  set("APB", t == ztZarn170 || t == ztZarn130 || t == ztZarn180 ? "7" : "3");
  set("R1ModeTS", "9");
  set("R1TS", "99");
  set("DurresModeR1", "2");
  set("DurresModeR2", "");
  set("DurresPassR1", "300");
  set("InputMask1", "2");
  set("OutputMask3", "5");
  set("SotLines1", "2");
  set("SotDC1", "x");
  return With(k, {{"DurresModeR2", ""}});
}

// These names are erased exactly by Missing, which handles partial names with its own prefix list.
inline const char* const kOptional[] = {"MasterCard", "DualPersonMode", "Event64", "ControllerMode", "APB", "TimeFactor",
                              "RelaysOpenTime", "RelaysBoards", "SysVolt", "CO", "LPG", "Tmin", "Tmax",
                              "RhMin", "RhMax", "RhCorrection", "TempCorrection", "TReset", "TSCount",
                              "ControllerEventsCount", "HWInputCount", "HWOutputCount", "CardCount"};

// The keys a text need not carry, missing.
inline TKeys Missing(int t, const std::string& hw, int fw) {
  TKeys k = Typical(t, hw, fw);
  std::erase_if(k, [](const auto& p) {
    for (const char* o : kOptional)
      if (p.first == o) return true;
    // A match is on the key's start, so "Durres" takes every DurresMode and DurresPass key. R1Mode
    // survives because neither "R1ModeTS" nor "R1TS" is its prefix.
    for (const char* prefix : {"InputMask", "OutputMask", "OutTS", "SotLines", "SotDC", "SOTEnable", "Durres",
                               "R1ModeTS", "R2ModeTS", "R3ModeTS", "R4ModeTS", "R1TS", "R2TS", "R3TS", "R4TS"})
      if (p.first.rfind(prefix, 0) == 0) return true;
    return false;
  });
  return k;
}

}  // namespace dlgtest::texts
