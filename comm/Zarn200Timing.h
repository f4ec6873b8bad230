#pragma once
// Retries and reply time-outs of the Zarn200 driver by kind of command, and
// its pacing between commands: the one place where they are set.
#include <algorithm>
#include <array>
#include <cstdint>

#include "CommandTiming.h"

namespace comm::zarn200 {

enum TTimingKind : uint8_t {
  tkCommand,    // every command not named below
  tkCardWrite,  // card write and delete
  tkLongWrite,  // system initialisation and IO-table write
  tkUpgrade,    // every command while a firmware upgrade runs
  tkProbe,      // every command of a scan probe
};

// By TTimingKind.
inline constexpr std::array<TCommandTiming, 5> kTimings{{
    // retries, reply time-out (ms)
    {5, 700},   // tkCommand
    {5, 700},   // tkCardWrite, plus kCardWriteMsPerCard per stored card
    {5, 5000},  // tkLongWrite
    {5, 500},   // tkUpgrade
    {1, 0},     // tkProbe: the time-out is the program's probe time-out
}};

// A card write or delete waits longer the more cards the controller stores,
// up to the time for the largest count the device reports.
inline constexpr uint32_t kCardWriteMsPerCard = 9;
inline constexpr uint32_t kMostCardsReported = 99999;

// Pacing between commands (MaxTimeBetweenCmd), ms: of a new driver, while a
// firmware upgrade runs, and of a scan probe.
inline constexpr uint32_t kStartPacingMs = 200;
inline constexpr uint32_t kUpgradePacingMs = 50;
inline constexpr uint32_t kProbePacingMs = 1;
// Pacing while only polls go out (the model row's IdlePacingMs): of most
// models, and of the vending unit and the MF reader.
inline constexpr uint32_t kIdlePacingMs = 1000;
inline constexpr uint32_t kQuickIdlePacingMs = 333;
// A confirmed event is followed by the next poll at once.
inline constexpr uint32_t kEventDownloadPacingMs = 0;
// A firmware transfer's pacing ends with it.
inline constexpr uint32_t kTransferEndPacingMs = 0;
// A command that found no reply after its last try leaves the controller
// this long before the next command.
inline constexpr uint32_t kNotRespondingPacingMs = 10000;

inline constexpr const TCommandTiming& Timing(TTimingKind AKind) { return kTimings[AKind]; }

inline constexpr uint32_t CardWriteTimeout(uint64_t ACards) {
  return Timing(tkCardWrite).ReplyTimeout +
         kCardWriteMsPerCard * static_cast<uint32_t>(std::min<uint64_t>(ACards, kMostCardsReported));
}

}  // namespace comm::zarn200
