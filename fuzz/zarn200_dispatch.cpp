// The Zarn200 reply dispatch and every decoder it calls, on arbitrary replies
// to a command in flight of any number, on a driver whose model, firmware,
// mode and state come from the input. Invariants: no exception escapes and no
// sanitizer report; the command ends closed, or open with its try counted;
// enumerations stay in range; at most 256 inputs and 8 readers; a model once
// set stays; time-outs and pacing stay finite; every queued frame is a valid
// request to the driver's address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/Zarn200SimCore.h"
#include "FuzzPlatform.h"
#include "Zarn200.h"
#include "../tests/support/Zarn200Peer.h"
#include "Zarn200Fuzz.h"

namespace {

using fuzz::Check;

constexpr comm::TControllerType kTypes[] = {-1, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                            23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr int32_t kFirmware[] = {0,   599, 602, 606, 607, 650, 700, 701, 702, 704, 705, 708, 710, 711,
                                 712, 713, 714, 715, 719, 720, 731, 732, 733, 736, 737, 740, 999};
constexpr uint8_t kTries[] = {0, 1, 4, 5};

// Checks every value the decoders may set.
void CheckState(comm::TZarn200& z, comm::TControllerType typeBefore) {
  const comm::TControllerType type = z.ControllerType();
  if (typeBefore != -1) Check(type == typeBefore);
  Check(z.ControllerMode() <= comm::cmMFMasterController);
  Check(z.ControllerAPB() <= comm::apbEnabledD12);
  Check(z.HWInputsCount() >= 0 && z.HWInputsCount() <= 256);
  Check(z.HWOutputsCount() >= 0 && z.HWOutputsCount() <= 257);
  Check(z.ReadersCount() <= 8);
  for (uint8_t r = 1; r <= z.ReadersCount(); ++r) {
    Check(z.GetReadersMode(r) <= comm::rmCardOrPin);
    Check(z.GetReadersModeTS(r) <= comm::rmCardOrPin);
  }
  for (const auto& d : comm::TZarn200Peer::FDurresMode(z)) Check(d.Enabled <= 1 && d.Pin <= 99);
  for (int i = 0; i < z.HWInputsCount() && i < 256; ++i)
    Check(z.GetHWInputsFunctions(static_cast<uint8_t>(i)) <= comm::iofGasLPG);
  for (int i = 0; i < z.HWOutputsCount() && i < 256; ++i)
    Check(z.GetHWOutputsFunctions(static_cast<uint8_t>(i)) <= comm::iofGasLPG);
  Check(comm::TZarn200Peer::fOutputTS(z).size() <= 257);
  Check(z.MaxTimeBetweenCmd <= 10000);
  Check(z.ID <= 255 && z.PermitedID(static_cast<int32_t>(z.ID)));
  // Every queued frame is a request the device can read, to the driver's
  // address (or to 255, queued while the driver still answered to any address).
  auto locked = z.CommandList.Lock();
  for (const auto& c : locked.Items()) {
    const zsim::Request r = zsim::ParseRequest(c->Cmd);
    Check(r.Framed && r.CrcOk);
    Check(r.Address == z.ID || r.Address == 255);
    Check(r.Address != 203 && r.Address != 206);
    Check(c->ID == r.Address);
  }
}

}  // namespace

// Input: [number] [type] [firmware] [flags] [shape] [parameter] [reply...].
// flags: bit 0 address 255, bit 1 ready, bit 2 address scan, bit 3 frame the
// reply (address, code, data, status) with correct check digits, bit 4
// time-out, bit 5 a firmware transfer running, bits 6-7 tries already made.
// shape: low nibble the mode, high nibble the relay count / 3.
// parameter: the request's data byte and the carried value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  fuzz::Plat();
  const int32_t number = data[0] % comm::TZarn200::kCommandCount;
  const comm::TControllerType type = kTypes[data[1] % (sizeof kTypes / sizeof kTypes[0])];
  const int32_t firmware = kFirmware[data[2] % (sizeof kFirmware / sizeof kFirmware[0])];
  const uint8_t flags = data[3];
  const uint32_t id = (flags & 1) ? 255u : 1u;
  const uint8_t parameter = data[5];
  std::string reply(reinterpret_cast<const char*>(data + 6), size - 6);
  if (flags & 8) reply = std::string(1, '\xCB') + reply + zsim::CheckDigits(reply) + '\xCE';

  comm::TZarn200 z(id, 1);
  z.HWFirmwareVersion = firmware;
  z.SetControllerType(type);
  int mode = data[4] & 0x0F;
  if (!comm::TZarn200Peer::ModeAllowed(type, mode)) mode = type == 24 ? 6 : type == 25 ? 8 : mode % 6;
  z.SetControllerMode(static_cast<comm::TControllerMode>(mode));
  comm::TZarn200Peer::fRelayCount(z) = static_cast<uint8_t>((data[4] >> 4) * 3);
  z.SetReadersCount(fuzz::Zarn200ModelReaders(type));
  z.AutoDetectMode = (flags & 4) != 0;
  z.SetActive(true);
  z.ClearCmdList();
  if (type != -1) comm::TZarn200Peer::SetIOTypes(z);
  z.SetConfigReady((flags & 2) != 0);
  comm::TZarn200Peer::FFWUpgrade(z) = (flags & 32) != 0;
  // Commands waiting behind the one in flight.
  comm::TZarn200Peer::cmdGetAPBMode(z);
  comm::TZarn200Peer::cmdReadTS(z, 3);
  z.cmdOpenRelay(2, 3, -1);

  // The command in flight.
  const std::string text = parameter == 255 ? "x" : std::to_string(parameter);
  std::string request;
  if (number == comm::TZarn200::cmReadTS || number == comm::TZarn200::cmReadHoliday ||
      number == comm::TZarn200::cmChangeID)
    request = std::string(1, static_cast<char>(parameter));
  z.AddCmdType = comm::actInsertFirst;
  z.AddCmd(comm::TZarn200::BuildFrame(static_cast<uint8_t>(z.ID), comm::TZarn200::CommandCode(number), request),
           number == comm::TZarn200::cmCloseRelay ? 10 : comm::TZarn200::CommandExpectedCount(number), number, text,
           std::to_string(parameter * 7), -1);
  z.AddCmdType = comm::actInsertLast;
  comm::TCmd* cmd = nullptr;
  Check(z.GenerateCommand(cmd) && cmd == z.Cmd.get());
  const uint8_t triesBefore = std::min<uint8_t>(kTries[flags >> 6], static_cast<uint8_t>(z.MaxTriesCmd));
  z.Cmd->Tries = triesBefore;
  z.Cmd->Result = reply;
  z.Cmd->Timeout = (flags & 16) != 0;
  const comm::TControllerType typeBefore = z.ControllerType();

  fuzz::ProcessReply(z, triesBefore);
  if (z.Cmd) Check(z.Cmd->Tries <= z.MaxTriesCmd);
  CheckState(z, typeBefore);

  // The next command goes out with a finite time-out.
  if (z.Active()) {
    comm::TCmd* next = nullptr;
    try {
      if (z.GenerateCommand(next) && next) Check(next->TimeOutTime > 0 && next->TimeOutTime <= 700 + 9 * 99999);
    } catch (...) {
      std::abort();
    }
  }
  return 0;
}
