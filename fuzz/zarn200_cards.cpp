// The Zarn200 card decoders through the reply dispatch: the card count and
// card-list blocks, the look-up with a pending write or delete, and the card
// count of write and delete replies, on any model and firmware band, with
// arbitrary reply data and status under correct check digits. Invariants: no
// exception escapes and no sanitizer report; the command ends closed, or open
// with its try counted; the card count and the inputs stay in bounds; a
// look-up queues at most one command; every queued frame is a valid request;
// every registered card is stored under its own number with an Index inside
// its block.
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
constexpr int32_t kFirmware[] = {590, 602, 606, 650, 700, 704, 710, 720, 733};
constexpr uint32_t kCounts[] = {0, 1, 5, 11, 12, 25, 255, 256, 99999};

enum Kind : uint8_t { kCount, kBlock, kLookupWrite, kLookupDelete, kWrite, kDelete, kKinds };

}  // namespace

// Input: [profile] [kind] [status] [readers] [schedule] [privilege low]
// [privilege high] [base] [count] [data...]
// kind: count read, list block, look-up for a write, look-up for a delete,
// write reply, delete reply. status: below 0xC0 the status E0; otherwise
// the byte itself (E9, EA and the others).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  fuzz::Plat();
  constexpr size_t kTypeCount = sizeof kTypes / sizeof kTypes[0];
  constexpr size_t kFwCount = sizeof kFirmware / sizeof kFirmware[0];
  const comm::TControllerType type = kTypes[data[0] % kTypeCount];
  const int32_t firmware = kFirmware[(data[0] / kTypeCount) % kFwCount];
  const Kind kind = static_cast<Kind>(data[1] % kKinds);
  const uint8_t status = data[2] < 0xC0 ? 0xE0 : data[2];
  const uint32_t readers = data[3];
  const uint32_t schedule = data[4] & 15;
  const uint32_t privilege = data[5] | (static_cast<uint32_t>(data[6]) << 8);
  const uint32_t base = 1 + data[7] * 11u;
  const uint32_t countBefore = kCounts[data[8] % (sizeof kCounts / sizeof kCounts[0])];
  const std::string reply(reinterpret_cast<const char*>(data + 9), std::min<size_t>(size - 9, 600));

  comm::TZarn200 z(1, 1);
  z.HWFirmwareVersion = firmware;
  z.SetControllerType(type);
  z.SetControllerMode(comm::cm2Door);
  z.SetReadersCount(fuzz::Zarn200ModelReaders(type));
  z.SetActive(true);
  z.ClearCmdList();
  comm::TZarn200Peer::SetIOTypes(z);
  z.SetConfigReady(true);
  z.CardCount = countBefore;
  z.OnControllerError = [](comm::TBaseController*, comm::TControllerErrors k, uint32_t) {
    Check(k <= comm::ceCustomError);
  };
  z.OnSystemNotify = [](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications n, int32_t) {
    Check(j <= comm::sjCardLost && n <= comm::snUpdate);
  };

  using Z = comm::TZarn200;
  const std::string card(10, '\x01');
  int32_t number = Z::cmReadCards;
  std::string request, text;
  switch (kind) {
    case kCount: request = std::string(5, '\0'); break;
    case kBlock:
      request = std::string(4, '\0') + '\x0B';
      text = std::to_string(base);
      break;
    case kLookupWrite:
    case kLookupDelete:
      number = Z::cmReadCard;
      request = card;
      text = "1111111111";
      break;
    case kWrite: number = Z::cmAddCard; request = card; break;
    default: number = Z::cmDelCard; request = card; break;
  }
  comm::TCmd* queued = z.AddCmd(Z::BuildFrame(1, Z::CommandCode(number), request), 0, number, text, -1);
  if (kind == kLookupWrite || kind == kLookupDelete) {
    auto rec = std::make_unique<comm::TQueueAddUser>();
    rec->ACardNumber = "1111111111";
    rec->APassword = std::to_string(1000 + privilege % 9000);
    rec->ARelay = readers;
    rec->ATSCode = schedule;
    rec->APrivileg = privilege;
    rec->ADBID = 42;
    rec->CmdType = kind == kLookupWrite ? 2 : 3;
    queued->QueueAddUser = std::move(rec);
  }
  comm::TCmd* cmd = nullptr;
  Check(z.GenerateCommand(cmd) && cmd == z.Cmd.get());
  z.Cmd->Result = zsim::BuildReply(1, Z::CommandCode(number), reply, status);

  fuzz::ProcessReply(z, 0);
  Check(z.CardCount <= 100000);
  if (kind == kCount || kind == kBlock) Check(z.CardCount <= 99999 || z.CardCount == countBefore);
  Check(z.HWInputsCount() >= 0 && z.HWInputsCount() <= 256);
  size_t queuedAfter = 0;
  {
    auto locked = z.CommandList.Lock();
    for (const auto& c : locked.Items()) {
      const zsim::Request r = zsim::ParseRequest(c->Cmd);
      Check(r.Framed && r.CrcOk && r.Address == 1);
      ++queuedAfter;
    }
  }
  if (kind != kCount) Check(queuedAfter <= 1);
  for (const auto& [key, c] : comm::TZarn200Peer::FRegisteredCards(z)) {
    Check(c != nullptr && c->CardNumber == key);
    if (kind == kBlock) {
      Check(c->Index >= static_cast<int32_t>(base) && c->Index < static_cast<int32_t>(base) + 600 / 16 + 1);
      Check(c->Password.size() <= 4);
    }
  }
  return 0;
}
