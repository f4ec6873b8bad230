#include "Zarn100.h"

namespace comm {

const std::array<std::string_view, TZarn100::kZarn100EventCount> Zarn100EventNames = {
    "No Evenet",   "Input 1(Exit)", "Input 2(Door Contact)", "Input 3(AUX)", "Input 4(AUX)",
    "Input 5(AUX)", "RF1 OK",       "RF1 Error",             "RF1 Error TS", "RF1 Error APB",
    "RF2 OK",      "RF2 Error",     "RF2 Error TS",          "RF2 Error APB", "Duress Door 1"};

TZarn100::TZarn100(uint32_t AID, uint32_t ADBID) : TIdteckController(Zarn100Variant, AID, ADBID) {}

}  // namespace comm
