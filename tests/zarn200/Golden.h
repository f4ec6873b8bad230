#pragma once
// Shared helpers of the Zarn200 driver tests: byte notation, a driver set up
// as a given model.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "HexText.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "Zarn200Peer.h"
#include "Zarn200SimCore.h"

namespace ztest {

// "01 D1 0A" -> bytes.
inline std::string BytesOfHex(const std::string& hex) {
  std::istringstream in(hex);
  std::string out, tok;
  while (in >> tok) out.push_back(static_cast<char>(std::stoi(tok, nullptr, 16)));
  return out;
}

using testsupport::Hex;

// Card number text as ten digit bytes.
inline std::string Card(const std::string& digits) {
  std::string padded = std::string(10 - digits.size(), '0') + digits;
  std::string out;
  for (char c : padded) out.push_back(static_cast<char>(c - '0'));
  return out;
}

// A whole request frame around address..data, with check digits computed by
// the simulator's own bitwise CRC.
inline std::string Frame(const std::string& body) {
  return std::string(1, '\xCB') + body + zsim::CheckDigits(body) + '\xCE';
}

struct Model {
  int Type = comm::ztZarn110;
  int Firmware = 720;
  comm::TControllerMode Mode = comm::cm2Door;
  int HWVersion = 6;
  uint8_t Relays = 0;
  uint32_t Cards = 0;
};

inline Model Z110(int fw, comm::TControllerMode mode = comm::cm2Door) { return Model{comm::ztZarn110, fw, mode, 6}; }
inline Model Of(int type, int fw, comm::TControllerMode mode, int hw = 0, uint8_t relays = 0) {
  return Model{type, fw, mode, hw, relays};
}
inline Model Of27(comm::TControllerMode mode, int fw) { return Model{comm::ztZarn180, fw, mode, 10}; }

inline void Configure(comm::TZarn200& z, const Model& m) {
  z.SetControllerType(static_cast<comm::TControllerType>(m.Type));
  z.SetControllerMode(m.Mode);
  z.HWFirmwareVersion = m.Firmware;
  z.HWVersion = m.HWVersion;
  comm::TZarn200Peer::fRelayCount(z) = m.Relays;
  z.CardCount = m.Cards;
}

}  // namespace ztest
