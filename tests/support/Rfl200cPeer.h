#pragma once
// The test peer of the RFL200C driver: the one way tests and fuzz targets
// reach the driver's inner steps and state (comm/RFL200C.h keeps them
// private). Each member forwards to the driver's own.
#include <cstdint>
#include <string>
#include <string_view>

#include "RFL200C.h"

namespace comm {

struct TRFL200CPeer {
  // Inner steps.
  static void cmdAddUserReal(TRFL200C& d, const std::string& ACardNumber, const std::string& APassword,
                             const std::string& ABio, const std::string& AName, uint32_t ARelay, uint32_t ATSCode,
                             uint32_t APrivileg, int32_t ADBID) {
    d.cmdAddUserReal(ACardNumber, APassword, ABio, AName, ARelay, ATSCode, APrivileg, ADBID);
  }
  static void cmdDelUserReal(TRFL200C& d, const std::string& ACardNumber, const std::string& APassword,
                             const std::string& ABio, const std::string& AName, uint32_t ARelay, uint32_t ATSCode,
                             uint32_t APrivileg, int32_t ADBID) {
    d.cmdDelUserReal(ACardNumber, APassword, ABio, AName, ARelay, ATSCode, APrivileg, ADBID);
  }
  static void cmdReadCard(TRFL200C& d, const std::string& ACardNumber, int32_t ADBID) {
    d.cmdReadCard(ACardNumber, ADBID);
  }
  static void cmdShowLEDSystemAddress(TRFL200C& d, uint8_t aVisible) { d.cmdShowLEDSystemAddress(aVisible); }
  static void cmdChangeLEDColor(TRFL200C& d, uint8_t aDefault) { d.cmdChangeLEDColor(aDefault); }
  static void SetOutputRelayType(TRFL200C& d, TLockType v) { d.SetOutputRelayType(v); }
  static void SetOutputRelayOpenTime(TRFL200C& d, uint8_t v) { d.SetOutputRelayOpenTime(v); }
  static void SetToggleMode(TRFL200C& d, bool v) { d.SetToggleMode(v); }

  // Card numbers and status texts.
  static auto CardBytes(std::string_view ACardNumber) { return TRFL200C::CardBytes(ACardNumber); }
  static std::string CardText(uint8_t ASite, uint8_t AHigh, uint8_t ALow) {
    return TRFL200C::CardText(ASite, AHigh, ALow);
  }
  static std::string_view StatusText(uint8_t AStatus) { return TRFL200C::StatusText(AStatus); }

  // The reply as a value and the outcome it gives a command.
  using TEnd = TRFL200C::TEnd;
  static TRFL200CReply ReadReply(std::string_view AFrame, int32_t ACmdType) {
    return TRFL200C::ReadReply(AFrame, ACmdType);
  }
  static TEnd Decode(const TCmd& ACmd, const TRFL200CReply& AReply) { return TRFL200C::Decode(ACmd, AReply); }
  using TVerdict = TRFL200C::TVerdict;
  static TVerdict Check(const TCmd& ACmd, const TRFL200CReply& AReply) { return TRFL200C::Check(ACmd, AReply); }
};

}  // namespace comm
