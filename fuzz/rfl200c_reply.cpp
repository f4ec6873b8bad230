// The RFL200C reply pipeline on arbitrary replies: every command number, with
// and without a pending card record, with the time-out flag, replies of 0-12
// bytes (7-9 weighted). Invariants: no sanitizer report, no exception, every
// raised enumeration in range, and every queued frame a well-formed request
// for the controller's address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/support/Rfl200cSimCore.h"
#include "FuzzPlatform.h"
#include "RFL200C.h"

namespace {

using fuzz::Check;

std::string Request(uint8_t addr, uint8_t code, uint8_t d1, uint8_t d2, uint8_t d3, uint8_t flag) {
  std::string f;
  for (uint8_t b : {uint8_t{0x01}, addr, code, d1, d2, d3, flag, uint8_t{0x0D}}) f += static_cast<char>(b);
  f += static_cast<char>(rflsim::XorOf(f));
  f += '\xFF';
  return f;
}

void CheckQueue(comm::TRFL200C& d) {
  for (size_t i = 0; i < d.CommandList.Count(); ++i) {
    const comm::TCmd* c = d.CommandList.At(i);
    const auto r = rflsim::ParseExact(c->Cmd);
    Check(r.has_value());
    Check(r->Address == static_cast<uint8_t>(d.ID & 0xFF));
    Check(c->ExpectedCount == 9 || c->ExpectedCount == -1);
    Check(c->CmdType >= 0 && c->CmdType < comm::TRFL200C::kCommandCount);
  }
}

void Hook(comm::TRFL200C& d) {
  d.OnUserEvent = [](comm::TBaseController*, uint32_t door, uint32_t reader, const std::string& card,
                     const std::string&, const comm::TDateTime&, comm::TEvents e) {
    Check(door == 1 && reader == 1);
    Check(card.size() == 10);
    Check(e == comm::eAccessGranted || e == comm::eAccessDenied);
    return true;
  };
  d.OnInputEvent = [](comm::TBaseController*, int32_t, int32_t, const comm::TDateTime&, comm::TEvents e, int32_t) {
    Check(e == comm::eExitButton);
    return true;
  };
  d.OnIONotify = [](comm::TBaseController*, comm::TIOTypes t, uint8_t n, comm::TIOStates s, int32_t) {
    Check(t == comm::iotInput || t == comm::iotOutput);
    Check(n <= 3);
    Check(s == comm::ieLow || s == comm::ieHigh);
  };
  d.OnSystemNotify = [](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications p, int32_t) {
    Check(j <= comm::sjCardLost && p <= comm::snUpdate);
  };
  d.OnControllerError = [](comm::TBaseController*, comm::TControllerErrors k, uint32_t code) {
    Check(k <= comm::ceCustomError);
    Check(code == 10 || code == 301 || code == 302 || code == 320 || code == comm::kRequestRefusedError);
  };
  d.OnRxTx = [](comm::TBaseController*, comm::TRxTxStates s) { Check(s <= comm::rtRetry); };
}

}  // namespace

// Input: [command number] [flags] then chunks of [length selector] [bytes...].
// flags: bit 0 a card record, bit 1 delete (else add), bit 2 the first reply timed out,
// bit 3 no reply expected, bits 4-7 the carried value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzz::FuzzPlatform& plat = fuzz::Plat();
  const int32_t number = data[0] % 20;
  const uint8_t flags = data[1];
  size_t pos = 2;

  comm::TRFL200C d(1, 1);
  Hook(d);
  d.SetActive(true);
  d.ClearCmdList();
  std::string carried;
  if (number == comm::TRFL200C::cmChangeID) carried = std::to_string(flags >> 4);
  if (number == comm::TRFL200C::cmLedColor) carried = std::to_string(flags >> 4);
  if (number == comm::TRFL200C::cmToggle) carried = (flags & 0x10) ? "1" : "0";
  comm::TCmd* c = d.AddCmd(Request(1, static_cast<uint8_t>(0x40 + number), 1, 2, 3, 0x70), (flags & 8) ? -1 : 9,
                           number, carried, -1);
  if (flags & 1) {
    auto rec = std::make_unique<comm::TQueueAddUser>();
    rec->ACardNumber = "12345678";
    rec->ADBID = 5;
    rec->CmdType = (flags & 2) ? 3 : 2;
    c->QueueAddUser = std::move(rec);
  }

  static const uint8_t kLengths[] = {7, 8, 9, 9, 9, 9, 7, 8, 0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
  bool first = true;
  for (int round = 0; round < 64 && pos < size; ++round) {
    if (!d.Cmd) {
      plat.Tick += 1000;
      comm::TCmd* next = nullptr;
      if (!d.GenerateCommand(next)) break;
    }
    const size_t len = kLengths[data[pos++] % sizeof kLengths];
    std::string reply;
    for (size_t i = 0; i < len; ++i) reply += static_cast<char>(pos < size ? data[pos++] : 0);
    d.Cmd->Result = reply;
    d.Cmd->Timeout = first ? (flags & 4) != 0 : reply.size() < 9;
    first = false;
    d.ProccessResponse();
    CheckQueue(d);
    Check(d.ID <= 254);
  }
  return 0;
}
