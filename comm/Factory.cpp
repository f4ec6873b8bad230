#include "Factory.h"

#include "RFL200C.h"
#include "STCP.h"
#include "Serial.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "iTDC.h"

namespace comm {

bool IsTcpAddress(const std::string& AAddress) { return AAddress.find(':') != std::string::npos; }

std::unique_ptr<TBasePort> OpenPort(const std::string& AAddress, int32_t ADBID) {
  if (IsTcpAddress(AAddress)) return std::make_unique<TSTCP>(AAddress, ADBID);
  return std::make_unique<TSerial>(AAddress, ADBID);
}

std::unique_ptr<TBaseController> MakeController(int32_t AFamily, uint32_t AAddress, uint32_t ADBID) {
  switch (AFamily) {
    case 1: return std::make_unique<TRFL200C>(AAddress, ADBID);
    case 6: return std::make_unique<TZarn100>(AAddress, ADBID);
    case 7: return std::make_unique<TiTDC>(AAddress, ADBID);
    case 11: return std::make_unique<TZarn200>(AAddress, ADBID);
    default: return nullptr;
  }
}

}  // namespace comm
