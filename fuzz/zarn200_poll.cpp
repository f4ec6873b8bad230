// The Zarn200 poll decoder (status block, event records, alarm zones, gas
// and analog values) through the reply dispatch, on any model and firmware
// band, with arbitrary poll data under correct check digits. Invariants: no
// exception escapes and no sanitizer report; the poll ends closed, or open
// with its try counted; every enumeration raised stays in range; the door
// latches, the zone line states, the inputs, outputs and the card count stay
// in bounds; at most one confirmation is queued, and only for an event record.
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

constexpr comm::TControllerType kTypes[] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                            23, 24, 25, 26, 27, 28, 29, 30, 31};
// Every firmware band the poll layout and the event table distinguish.
constexpr int32_t kFirmware[] = {590, 650, 710, 712, 715, 733, 734, 736};
constexpr uint8_t kReplyCodes[] = {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xD1, 0xD2, 0xF0};

int32_t HardwareVersion(comm::TControllerType t, bool alt) {
  switch (t) {
    case 13: return 6;
    case 14: return 5;
    case 15: return 4;
    case 16: return 1;
    case 17: return 7;
    case 18: return 8;
    case 19: return 18;
    case 20: return 20;
    case 21: return 30;
    case 22: return 32;
    case 23: return 15;
    case 24: return 16;
    case 25: return 40;
    case 26: return alt ? 9 : 17;
    case 27: return 10;
    case 28: return 11;
    case 29: return 24;
    case 30: return 25;
    default: return 12;
  }
}

}  // namespace

// Input: [profile] [shape] [code] [state] [data...]
// profile: model and firmware band. shape: low 3 bits the door mode, bit 3 the
// alternative hardware version, bit 7 downloading events off, bits 4-6 the
// relay count / 8. code: the reply's command code. state: the door latches,
// zone line states and gas levels the driver holds before the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzz::Plat().Now = comm::TDateTime(2025, 3, 3, 9, 0, 0);
  constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
  constexpr size_t kFwCount = sizeof kFirmware / sizeof kFirmware[0];
  const comm::TControllerType type = kTypes[data[0] % kTypeCount];
  const int32_t firmware = kFirmware[(data[0] / kTypeCount) % kFwCount];
  const uint8_t shape = data[1];
  const uint8_t code = kReplyCodes[data[2] % sizeof kReplyCodes];
  const uint8_t state = data[3];
  const std::string poll(reinterpret_cast<const char*>(data + 4), std::min<size_t>(size - 4, 96));

  comm::TZarn200 z(1, 1);
  z.HWVersion = HardwareVersion(type, (shape & 8) != 0);
  z.HWFirmwareVersion = firmware;
  z.SetControllerType(type);
  int mode = shape & 7;
  if (type == 24) mode = 6 + (mode & 1);
  if (type == 25) mode = 8 + mode % 3;
  z.SetControllerMode(static_cast<comm::TControllerMode>(mode));
  comm::TZarn200Peer::fRelayCount(z) = static_cast<uint8_t>(((shape >> 4) & 7) * 8);
  z.SetReadersCount(fuzz::Zarn200ModelReaders(type));
  z.SetActive(true);
  z.ClearCmdList();
  comm::TZarn200Peer::SetIOTypes(z);
  z.SetConfigReady(true);
  z.SetDownloadEvents((shape & 0x80) == 0);
  for (size_t i = 0; i < 8; ++i) comm::TZarn200Peer::FIFlags(z)[i] = (state >> i) & 1 ? 2 : 0;
  comm::TZarn200Peer::FIFlags(z)[8] = state % 3;
  comm::TZarn200Peer::FIFlags(z)[9] = (state / 3) % 3;
  for (size_t i = 0; i < 8; ++i) comm::TZarn200Peer::fLastZoneStatus(z)[i] = (state >> i) & 1 ? comm::ieAlarm : comm::ieNormal;
  comm::TZarn200Peer::FCOLevel(z) = state;
  comm::TZarn200Peer::FLPGLevel(z) = state / 2;
  comm::TZarn200Peer::FTemperatureMin(z) = -(state & 15);
  comm::TZarn200Peer::FTemperatureMax(z) = state;

  struct Count {
    size_t Errors = 0;
  } seen;
  z.OnUserEvent = [&](comm::TBaseController*, uint32_t, uint32_t, const std::string&, const std::string&,
                      const comm::TDateTime&, comm::TEvents k) {
    Check(k < comm::kEventsCount);
    return true;
  };
  z.OnInputEvent = [&](comm::TBaseController*, int32_t, int32_t, const comm::TDateTime&, comm::TEvents k, int32_t) {
    Check(k < comm::kEventsCount);
    return true;
  };
  z.OnIONotify = [&](comm::TBaseController* c, comm::TIOTypes t, uint8_t n, comm::TIOStates s, int32_t) {
    Check(t <= comm::iotAlarmZone);
    if (s < comm::kIOStatesCount) return;
    // The controller base raises a negative measurement as a state; any
    // other state out of range is a fault.
    Check(t == comm::iotInput);
    bool negative = false;
    for (uint8_t p = 0; p < 3; ++p) negative = negative || c->GetHWInputs(n, p) < 0;
    Check(negative);
  };
  z.OnControllerError = [&](comm::TBaseController*, comm::TControllerErrors k, uint32_t) {
    Check(k <= comm::ceCustomError);
    ++seen.Errors;
  };
  z.OnSystemNotify = [&](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications n, int32_t) {
    Check(j <= comm::sjCardLost && n <= comm::snUpdate);
  };

  z.cmdPool();
  comm::TCmd* cmd = nullptr;
  Check(z.GenerateCommand(cmd) && cmd == z.Cmd.get() && cmd->CmdType == comm::TZarn200::cmPool);
  z.Cmd->Result = zsim::BuildReply(1, code, poll, 0xE0);

  fuzz::ProcessReply(z, 0);
  for (size_t i = 0; i < comm::TZarn200Peer::FIFlags(z).size(); ++i) Check(comm::TZarn200Peer::FIFlags(z)[i] <= 2);
  for (uint8_t s : comm::TZarn200Peer::fLastZoneStatus(z)) Check(s < comm::kIOStatesCount);
  Check(z.HWInputsCount() >= 0 && z.HWInputsCount() <= 256);
  Check(z.HWOutputsCount() >= 0 && z.HWOutputsCount() <= 257);
  Check(z.CardCount <= 99999);
  Check(z.MaxTimeBetweenCmd <= 1000);
  // At most one confirmation, only for an event record (not a status block or
  // a card reply), and never while events are not downloaded.
  size_t confirms = 0;
  auto locked = z.CommandList.Lock();
  for (const auto& c : locked.Items()) {
    const zsim::Request r = zsim::ParseRequest(c->Cmd);
    Check(r.Framed && r.CrcOk && r.Address == 1);
    if (c->CmdType == comm::TZarn200::cmPoolConfirm) ++confirms;
  }
  Check(confirms <= 1);
  if (confirms == 1) {
    Check(code == 0xFA && (shape & 0x80) == 0);
    Check(static_cast<int32_t>(poll.size()) != comm::TZarn200Peer::StatusLength(type, firmware));
  }
  return 0;
}
