// The Zarn100 / iTDC reply pipeline on arbitrary replies.
//
// Input: byte 0 flags (bit 0 iTDC, bit 1 time-out mark, bit 2 wrap the rest
// in a valid frame answering the request, bit 3 ready before the reply),
// byte 1 the command number (mod 32), byte 2 a request parameter, byte 3 the
// card count before, then the reply bytes (or, with bit 2, the reply data).
//
// Invariants: no sanitizer report and no exception; every raised enumeration
// in range; the card count never wraps; indexes in range; no control
// character in the configuration text; every queued frame parses in the
// simulator as a well-formed request for the controller's address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/support/IdteckPeer.h"
#include "../tests/support/IdteckSimCore.h"
#include "IDTECK.h"
#include "FuzzPlatform.h"
#include "Zarn100.h"
#include "iTDC.h"

namespace {

using fuzz::Check;

using C = comm::TIdteckController;

void CheckFrame(const C& d, idtecksim::Variant v, const comm::TCmd& c) {
  const auto r = idtecksim::ParseExactFor(v, d.ID, c.Cmd);
  Check(r.has_value());
  Check(r->Address == d.ID);
  Check(idtecksim::RequestProblem(v, *r).empty());
  Check(c.CmdType >= 0 && c.CmdType < comm::kIdteckCommandCount);
}

void CheckState(C& d, idtecksim::Variant v, uint32_t countBefore) {
  for (size_t i = 0; i < d.CommandList.Count(); ++i) CheckFrame(d, v, *d.CommandList.At(i));
  // Adds count one at a time and a count read holds five digits: a wrapped
  // count would be near 2^32.
  (void)countBefore;
  Check(d.CardCount <= 99999);
  Check(d.GetAPB() <= comm::apbEnabledD12);
  Check(d.ControllerMode() <= comm::cmMFMasterController);
  Check(comm::TIdteckPeer::fRMode(d)[0] <= 2 && comm::TIdteckPeer::fRMode(d)[1] <= 2);
  Check(d.ID <= 254);
  for (unsigned char ch : d.Cfg.Text()) Check(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7F));
  for (auto& row : comm::TIdteckPeer::FIOTable(d))
    for (auto x : row) Check(x <= 99);
}

void Hook(C& d, idtecksim::Variant v) {
  const size_t cardLen = v == idtecksim::Variant::Zarn100 ? 10 : 8;
  d.OnUserEvent = [cardLen](comm::TBaseController*, uint32_t door, uint32_t reader, const std::string& card,
                            const std::string& pin, const comm::TDateTime&, comm::TEvents e) {
    Check(door == 1 && reader < 20);
    // Digits, or the field's eight bytes in hex after a "?".
    Check((card.size() == cardLen || (card.size() == 17 && card[0] == '?')) && pin.empty());
    Check(e >= comm::eAccessGranted && e < comm::kEventsCount);
    return true;
  };
  d.OnInputEvent = [](comm::TBaseController*, int32_t input, int32_t door, const comm::TDateTime&, comm::TEvents e,
                      int32_t value) {
    Check(input >= 1 && input <= 5 && door == 0 && value == 2);
    Check(e == comm::eOvertimeDoorOpen || e == comm::eOvertimeDoorClose || e == comm::eForcedDoorOpened ||
          e == comm::eForcedDoorClosed || e == comm::eExitButton || e == comm::eDoorOpen ||
          e == comm::eDoorClose || e == comm::eDetectedSensor);
    return true;
  };
  d.OnIONotify = [](comm::TBaseController*, comm::TIOTypes t, uint8_t n, comm::TIOStates s, int32_t value) {
    Check(t == comm::iotInput || t == comm::iotOutput);
    Check(n >= 1 && n <= 5);
    Check(s == comm::ieLow || s == comm::ieHigh);
    Check(value == 0);
  };
  d.OnSystemNotify = [](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications p, int32_t) {
    Check(j <= comm::sjCardLost && p <= comm::snUpdate);
  };
  d.OnControllerError = [](comm::TBaseController*, comm::TControllerErrors s, uint32_t code) {
    Check(s <= comm::ceCustomError);
    Check(code == 10 || code == 301 || code == 320 || code == comm::kRequestRefusedError || code == '0' ||
          (code >= 'A' && code <= 'X'));
  };
  d.OnRxTx = [](comm::TBaseController*, comm::TRxTxStates s) { Check(s <= comm::rtRetry); };
}

// Queues the request of command number n.
void Request(C& d, int32_t n, uint8_t p) {
  switch (n) {
    case C::cmAddCard:
      comm::TIdteckPeer::FCardMemory(d) = 20000;
      d.cmdAddUser(std::to_string(p), "1234", "", "", 1, p % 100, 0, -1);
      break;
    case C::cmDelCard: d.cmdDelUser(std::to_string(p), "", "", "", 1, 0, 0, -1); break;
    case C::cmPool: d.cmdPool(); break;
    case C::cmPoolConfirm: d.cmdPoolConfirm(); break;
    case C::cmReadHoliday: comm::TIdteckPeer::cmdReadHoliday(d, p % 100); break;
    case C::cmSetHoliday: comm::TIdteckPeer::cmdSetHoliday(d, p); break;
    case C::cmSysInit: d.cmdSystemInit(static_cast<comm::TSystemInits>(p % 5), -1); break;
    case C::cmChangeID: d.cmdChangeID(p % 255, -1); break;
    case C::cmReadIOTable:
      comm::TIdteckPeer::cmdReadIOTable(d, static_cast<uint8_t>(p % d.Variant().IORows + d.Variant().IOFrameRowBase));
      break;
    case C::cmSetTime: d.cmdSetCtrTime(comm::TDateTime(2025, 3, 3, 8, 0, 59), -1); break;
    case C::cmGetTime: d.cmdGetCtrTime(); break;
    case C::cmShowLedAddress: comm::TIdteckPeer::cmdSetControllerMode(d, static_cast<comm::TControllerMode>(p % 11)); break;
    case C::cmLedColor: comm::TIdteckPeer::cmdGetControllerMode(d); break;
    case C::cmGetVersion: d.cmdGetVersion(-1); break;
    case C::cmReadCard: comm::TIdteckPeer::cmdReadCard(d, std::to_string(p), -1); break;
    case C::cmReadCards: comm::TIdteckPeer::cmdReadRegisteredCardsCount(d); break;
    case C::cmOpenRelay: d.cmdOpenRelay(p % 10, p % 100, -1); break;
    case C::cmCloseRelay: d.cmdCloseRelay(p % 10, 0, -1); break;
    case C::cmReadTS: comm::TIdteckPeer::cmdReadTS(d, p % 100); break;
    case C::cmSetIOTable:
      comm::TIdteckPeer::cmdSetIOTable(d, static_cast<uint8_t>(p % d.Variant().IORows + d.Variant().IOFrameRowBase));
      break;
    case C::cmSetTS: comm::TIdteckPeer::cmdSetTS(d, p); break;
    case C::cmGetRMode: comm::TIdteckPeer::cmdGetReaderMode(d); break;
    case C::cmSetRMode:
      comm::TIdteckPeer::fRMode(d)[0] = 1 + (p & 1);
      comm::TIdteckPeer::fRMode(d)[1] = 1 + ((p >> 1) & 1);
      comm::TIdteckPeer::cmdSetReaderMode(d);
      break;
    case C::cmSetDurresM:
      comm::TIdteckPeer::FDurresMode(d)[0] = p & 1, comm::TIdteckPeer::FDurresMode(d)[1] = p % 100, comm::TIdteckPeer::FDurresMode(d)[3] = 99;
      comm::TIdteckPeer::cmdSetDurresMode(d, "");
      break;
    case C::cmGetAPB: comm::TIdteckPeer::cmdGetAPB(d); break;
    case C::cmSetAPB: comm::TIdteckPeer::cmdSetAPB(d, p % 4); break;
    case C::cmSetCardMemory: comm::TIdteckPeer::cmdSetCardMemory(d, p * 100); break;
    default:
      // No builder: a bare frame of that number (poll-shaped, so it parses).
      d.AddCmd(idtecksim::MakeFrame(d.Variant().AddressDigits == 2 ? idtecksim::Variant::Zarn100
                                                                    : idtecksim::Variant::iTDC,
                                    d.ID, 'V', "9"),
               0, n, "", -1);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzz::FuzzPlatform& plat = fuzz::Plat();
  const uint8_t flags = data[0];
  const int32_t number = data[1] % comm::kIdteckCommandCount;
  const uint8_t param = data[2];
  const uint32_t countBefore = data[3] % 4;
  const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
  const auto v = (flags & 1) ? idtecksim::Variant::iTDC : idtecksim::Variant::Zarn100;

  try {
    std::unique_ptr<C> d;
    if (v == idtecksim::Variant::iTDC)
      d = std::make_unique<comm::TiTDC>(1, 1);
    else
      d = std::make_unique<comm::TZarn100>(1, 1);
    Hook(*d, v);
    d->SetActive(true);
    d->ClearCmdList();
    if (flags & 8) d->SetConfigReady(true);
    d->CardCount = countBefore;
    Request(*d, number, param);
    plat.Tick += 5000;
    comm::TCmd* cmd = nullptr;
    if (!d->GenerateCommand(cmd) || !cmd) return 0;
    CheckFrame(*d, v, *cmd);
    std::string reply = rest;
    if (flags & 4) reply = idtecksim::MakeFrame(v, 1, static_cast<uint8_t>(cmd->Cmd[static_cast<size_t>(
                                                        idtecksim::AddressDigits(v)) + 1]),
                                                rest);
    cmd->Result = reply;
    cmd->Timeout = (flags & 2) != 0;
    d->ProccessResponse();
    CheckState(*d, v, countBefore);
    // The controller goes on: whatever it asks next is well formed too.
    plat.Tick += 5000;
    cmd = nullptr;
    if (d->GenerateCommand(cmd) && cmd) CheckFrame(*d, v, *cmd);
  } catch (...) {
    std::abort();
  }
  return 0;
}
