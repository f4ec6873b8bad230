#pragma once
// A driver under test without a port: the test takes its commands with
// GenerateCommand and hands it replies written by hand, on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "FakePlatform.h"
#include "HexText.h"
#include "RFL200C.h"
#include "Rfl200cPeer.h"

namespace rfltest {

using comm::TRFL200C;
using comm::TRFL200CPeer;
using testsupport::Bytes;
using testsupport::Hex;
using testsupport::TErrorRecord;
using testsupport::TInputRecord;
using testsupport::TIORecord;
using testsupport::TNotifyRecord;
using testsupport::TUserRecord;

// A nine-byte reply with its XOR, computed here from the wire format.
inline std::string Rep(uint8_t addr, uint8_t code, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t st) {
  std::string r = Bytes({0x01, addr, code, b3, b4, b5, st, 0x0D});
  uint8_t x = 0;
  for (char c : r) x ^= static_cast<uint8_t>(c);
  r += static_cast<char>(x);
  return r;
}

class Rig {
 public:
  explicit Rig(uint32_t id = 1, uint32_t dbid = 7) : drv(std::make_unique<TRFL200C>(id, dbid)) { Hook(*drv); }
  // The driver may still raise events while it is destroyed.
  ~Rig() { drv.reset(); }

  void Hook(TRFL200C& d) { log.Listen(d); }

  // Switches the driver on: its start-up queues the version read.
  void Activate() { drv->SetActive(true); }

  // Switches on, answers the version read, and takes and answers the first
  // poll, which makes the controller ready.
  void Start(uint8_t ioBits = 0x0E, uint8_t openTime = 5) {
    Activate();
    comm::TCmd* v = Next();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->CmdType, TRFL200C::cmGetVersion);
    Reply(Rep(Addr(), 0x44, 0, 0, openTime, ioBits));
    comm::TCmd* p = Next();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->CmdType, TRFL200C::cmPool);
    ASSERT_TRUE(drv->ConfigReady());
    Reply(Rep(Addr(), 0x56, 0, 0, ioBits, 0xA4));
    Clear();
  }

  uint8_t Addr() const { return static_cast<uint8_t>(drv->ID); }

  // The next command the driver yields; lets the pacing interval pass when needed.
  comm::TCmd* Next() {
    comm::TCmd* c = nullptr;
    if (drv->GenerateCommand(c)) return c;
    fake.Advance(std::chrono::milliseconds(1000));
    if (drv->GenerateCommand(c)) return c;
    return nullptr;
  }

  // Hands the command in flight a reply; returns the driver's answer.
  bool Reply(const std::string& bytes, bool timeout = false) {
    EXPECT_TRUE(drv->Cmd) << "no command in flight";
    if (!drv->Cmd) return false;
    drv->Cmd->Result = bytes;
    drv->Cmd->Timeout = timeout;
    return drv->ProccessResponse();
  }

  size_t Queued() const { return drv->CommandList.Count(); }
  comm::TCmd* QueuedAt(size_t i) const { return drv->CommandList.At(i); }

  void Clear() { log.Clear(); }

  fake::InstalledFakePlatform fake;
  std::unique_ptr<TRFL200C> drv;
  // Everything the driver raised; the commands as they were closed are log.Closed().
  testsupport::TEventRecorder log;
};

}  // namespace rfltest
