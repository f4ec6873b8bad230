#pragma once
// Making ports and drivers from what the programs hold: an address text and
// a controller family. Every program opens its lines here, so an address
// means the same transport everywhere.
#include <cstdint>
#include <memory>
#include <string>

#include "BaseController.h"
#include "BasePort.h"

namespace comm {

// Whether an address text names a TCP line: an IPv4 address and a TCP port
// joined by ":". Any other text is the name of a serial port.
bool IsTcpAddress(const std::string& AAddress);

// A TSTCP for a TCP address, else a TSerial; the port is switched off and has
// no controller. A TCP address that does not parse still gives a TSTCP, which
// keeps its error 204 (TSTCP::kErrorBadAddress).
std::unique_ptr<TBasePort> OpenPort(const std::string& AAddress, int32_t ADBID);

// The driver of a controller family (C_TYPE): 1 RFL200C, 6 Zarn100, 7 iTDC,
// 11 Zarn200; none for a family without a driver.
std::unique_ptr<TBaseController> MakeController(int32_t AFamily, uint32_t AAddress, uint32_t ADBID);

}  // namespace comm
