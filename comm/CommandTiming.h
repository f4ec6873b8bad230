#pragma once
// How long a driver waits for the reply to a command and how often it sends
// the command again. Each driver keeps one table of these by kind of command,
// beside its pacing values; its set-up of a new command puts the row in force.
#include <cstdint>

#include "BaseController.h"

namespace comm {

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
