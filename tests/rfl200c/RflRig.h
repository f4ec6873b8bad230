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

#include "FakePlatform.h"
#include "RFL200C.h"

namespace rfltest {

using comm::TRFL200C;

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// A nine-byte reply with its XOR, computed here from the wire format.
inline std::string Rep(uint8_t addr, uint8_t code, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t st) {
  std::string r = Bytes({0x01, addr, code, b3, b4, b5, st, 0x0D});
  uint8_t x = 0;
  for (char c : r) x ^= static_cast<uint8_t>(c);
  r += static_cast<char>(x);
  return r;
}

inline std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(c));
    out += buf;
  }
  return out;
}

struct ErrorRec {
  comm::TControllerErrors Kind;
  uint32_t Code;
  friend bool operator==(const ErrorRec&, const ErrorRec&) = default;
};
struct UserRec {
  uint32_t Door, Reader;
  std::string Card, Password;
  comm::TDateTime Time;
  comm::TEvents Kind;
};
struct InputRec {
  int32_t Input, Door;
  comm::TDateTime Time;
  comm::TEvents Kind;
  int32_t Value;
};
struct IoRec {
  comm::TIOTypes Type;
  uint8_t Number;
  comm::TIOStates State;
  int32_t Value;
  friend bool operator==(const IoRec&, const IoRec&) = default;
};
struct ClosedRec {
  int32_t Number;
  comm::TCommandResults Result;
  uint32_t DBID;
  std::string Trace;
};
struct SysRec {
  comm::TSystemJobs Job;
  comm::TSystemNotifications Phase;
  int32_t Param;
  friend bool operator==(const SysRec&, const SysRec&) = default;
};

class Rig {
 public:
  explicit Rig(uint32_t id = 1, uint32_t dbid = 7) : drv(std::make_unique<TRFL200C>(id, dbid)) { Hook(*drv); }
  // The driver may still raise events while it is destroyed.
  ~Rig() { drv.reset(); }

  void Hook(TRFL200C& d) {
    d.OnControllerError = [this](comm::TBaseController*, comm::TControllerErrors k, uint32_t c) {
      errors.push_back({k, c});
    };
    d.OnUserEvent = [this](comm::TBaseController*, uint32_t door, uint32_t reader, const std::string& card,
                           const std::string& pw, const comm::TDateTime& t, comm::TEvents e) {
      users.push_back({door, reader, card, pw, t, e});
    };
    d.OnInputEvent = [this](comm::TBaseController*, int32_t in, int32_t door, const comm::TDateTime& t,
                            comm::TEvents e, int32_t v) { inputs.push_back({in, door, t, e, v}); };
    d.OnIONotify = [this](comm::TBaseController*, comm::TIOTypes t, uint8_t n, comm::TIOStates s, int32_t v) {
      io.push_back({t, n, s, v});
    };
    d.OnSystemNotify = [this](comm::TBaseController*, comm::TSystemJobs j, comm::TSystemNotifications p,
                              int32_t v) { sys.push_back({j, p, v}); };
    d.OnRxTx = [this](comm::TBaseController* c, comm::TRxTxStates s) {
      rxtx.push_back(s);
      // The trace text and database id of a command as it is closed.
      if ((s == comm::rtReceive || s == comm::rtTimeOut) && c->Cmd) {
        closed.push_back({c->Cmd->CmdType, c->Cmd->CmdResult, c->Cmd->DBID, c->Cmd->ErrorDescription});
      }
    };
  }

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

  void Clear() {
    errors.clear();
    users.clear();
    inputs.clear();
    io.clear();
    sys.clear();
    rxtx.clear();
    closed.clear();
  }

  fake::InstalledFakePlatform fake;
  std::unique_ptr<TRFL200C> drv;
  std::vector<ErrorRec> errors;
  std::vector<UserRec> users;
  std::vector<InputRec> inputs;
  std::vector<IoRec> io;
  std::vector<SysRec> sys;
  std::vector<comm::TRxTxStates> rxtx;
  std::vector<ClosedRec> closed;
};

}  // namespace rfltest
