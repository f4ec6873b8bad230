// A port that holds the controllers of one line and never connects: for
// targets that need the line's shared handlers and neighbours, not traffic.
#pragma once

#include "BasePort.h"

namespace fuzz {

class HoldingPort : public comm::TBasePort {
 public:
  HoldingPort() : TBasePort("fuzz", -1) {}
  void Connect() override {}
  void Disconnect() override {}
  comm::TPortState IsConnected() override { return comm::prsDisconnect; }
};

}  // namespace fuzz
