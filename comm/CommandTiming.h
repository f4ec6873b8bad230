#pragma once
// How long a driver waits for the reply to a command and how often it sends
// the command again. Each driver keeps one table of these by kind of command,
// beside its pacing values; its set-up of a new command puts the row in force.
// The pacings the base sets for every driver and the port's default time-out
// are named here.
#include <cstdint>

#include "BaseController.h"

namespace comm {

// Pacing between commands (TBaseController::MaxTimeBetweenCmd), ms, that the
// base sets for every driver: a request queued goes out without waiting...
inline constexpr uint32_t kRequestPacingMs = 0;
// ...and after a reply, while commands are queued, the next goes out at once.
inline constexpr uint32_t kQueuedPacingMs = 1;
// The port's reply time-out for a command that names none, and the quiet
// time that ends a dropped or finished reply (TBasePort::DefaultTimeOut).
inline constexpr uint32_t kPortDefaultTimeoutMs = 200;

struct TCommandTiming {
  int32_t Retries = 0;        // sends after the first before the command times out
  uint32_t ReplyTimeout = 0;  // ms the port waits for the reply
};

// Puts a timing in force for the command in flight.
inline void ApplyTiming(TBaseController& AController, const TCommandTiming& ATiming) {
  AController.MaxTriesCmd = ATiming.Retries;
  if (AController.Cmd) AController.Cmd->TimeOutTime = ATiming.ReplyTimeout;
}

}  // namespace comm

// ===========================================================================
// IDTECK driver (Zarn100, iTDC): retries and reply time-out by kind of
// command (every command of the protocol waits alike), and the pacing
// between commands (MaxTimeBetweenCmd), ms.
#include <array>

namespace comm::idteck {

enum TTimingKind : uint8_t { tkCommand };

inline constexpr std::array<TCommandTiming, 1> kTimings{{
    // retries, reply time-out (ms)
    {5, 1500},  // tkCommand
}};

inline constexpr uint32_t kStartPacingMs = 200;    // of a new driver
inline constexpr uint32_t kStartupPacingMs = 10;   // while the start-up reads run
inline constexpr uint32_t kIdlePacingMs = 1000;    // while only polls go out, or an event was not stored
inline constexpr uint32_t kConfirmPacingMs = 0;    // a stored event's confirmation goes out at once

}  // namespace comm::idteck

// ---------------------------------------------------------------------------
// RFL200C driver: retries and reply time-out by kind of command, and the
// pacing between commands (MaxTimeBetweenCmd), ms.

namespace comm::rfl200c {

enum TTimingKind : uint8_t { tkCommand, tkProbe };

inline constexpr std::array<TCommandTiming, 2> kTimings{{
    // retries, reply time-out (ms)
    {10, 1000},  // tkCommand
    {1, 50},     // tkProbe: every command of a scan probe
}};

inline constexpr uint32_t kIdlePacingMs = 1000;  // while only polls go out
inline constexpr uint32_t kProbePacingMs = 1;    // between the commands of a scan probe

}  // namespace comm::rfl200c
