#include "iTDC.h"

namespace comm {

TiTDC::TiTDC(uint32_t AID, uint32_t ADBID) : TIdteckController(iTDCVariant, AID, ADBID) {}

}  // namespace comm
