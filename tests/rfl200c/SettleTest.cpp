// The command in flight is settled once, before what its reply raises: a
// handler of a poll event or of a controller error meets a closed command,
// may queue commands or switch the controller off (and on again), and the
// command is counted once. The reply check and the outcome of a reply read
// from bytes alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RflRig.h"

namespace {

using namespace rfltest;
using comm::TRFL200C;
using TEnd = TRFL200CPeer::TEnd;

struct TSeen {
  bool HasCommand = false;
  comm::TCommandState State = comm::csWaitForSend;
  comm::TCommandResults Result = comm::cmdrNone;
};

TSeen Look(const TRFL200C& d) {
  if (!d.Cmd) return {};
  return {true, d.Cmd->State, d.Cmd->CmdResult};
}

std::vector<int32_t> QueuedTypes(const Rig& rig) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < rig.Queued(); ++i) out.push_back(rig.QueuedAt(i)->CmdType);
  return out;
}

struct THandlerCase {
  const char* Name;
  std::function<void(TRFL200C&)> Handler;
  bool ActiveAfter;
  std::vector<int32_t> Queue;  // after the reply
  bool Releases;               // the command in flight is gone after the handler
};

const std::vector<THandlerCase>& HandlerCases() {
  static const std::vector<THandlerCase> cases{
      {"queues a command", [](TRFL200C& d) { d.cmdGetVersion(-1); }, true, {TRFL200C::cmGetVersion}, false},
      {"switches the controller off", [](TRFL200C& d) { d.SetActive(false); }, false, {}, false},
      // Off and on again releases the command in flight and starts over.
      {"switches it off and on again",
       [](TRFL200C& d) {
         d.SetActive(false);
         d.SetActive(true);
       },
       true, {TRFL200C::cmGetVersion}, true},
  };
  return cases;
}

// Every rx/tx notification names a command in flight.
void ExpectEveryRxTxHasACommand(const testsupport::TEventRecorder& log) {
  for (const auto& r : log.RxTx) EXPECT_TRUE(r.HasCommand) << "rx/tx state " << static_cast<int>(r.State);
}

TEST(Rfl200cSettle, PollEventHandlersMeetASettledCommand) {
  for (const THandlerCase& c : HandlerCases()) {
    SCOPED_TRACE(c.Name);
    Rig rig(1);
    rig.Start();
    TRFL200C& d = *rig.drv;
    std::vector<TSeen> seen;
    d.OnUserEvent = [&](comm::TBaseController*, uint32_t, uint32_t, const std::string&, const std::string&,
                        const comm::TDateTime&, comm::TEvents) {
      seen.push_back(Look(d));
      c.Handler(d);
      return true;
    };
    comm::TCmd* poll = rig.Next();
    ASSERT_NE(poll, nullptr);
    ASSERT_EQ(poll->CmdType, TRFL200C::cmPool);
    rig.Clear();
    const comm::TCtrlStat before = d.Stat();
    rig.Reply(Rep(1, 0x56, 0, 0x30, 0x39, 0xA0));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].HasCommand);
    EXPECT_EQ(seen[0].State, comm::csFinish);
    EXPECT_EQ(seen[0].Result, comm::cmdrOK);
    // Closed once, as done, and no longer in flight.
    EXPECT_EQ(d.Cmd, nullptr);
    EXPECT_EQ(d.Stat().CmdCount, before.CmdCount + 1);
    EXPECT_EQ(d.Stat().CmdResults[comm::cmdrOK], before.CmdResults[comm::cmdrOK] + 1);
    EXPECT_EQ(d.Active(), c.ActiveAfter);
    EXPECT_EQ(QueuedTypes(rig), c.Queue);
    // Once the handler released the command, no receive notification follows.
    EXPECT_EQ(rig.log.RxTxStates(),
              c.Releases ? std::vector<comm::TRxTxStates>{} : std::vector<comm::TRxTxStates>{comm::rtReceive});
    ExpectEveryRxTxHasACommand(rig.log);
    EXPECT_TRUE(rig.log.Errors.empty());
  }
}

TEST(Rfl200cSettle, ErrorHandlersMeetASettledCommand) {
  enum Reply { kBadStatus, kNotUnderstood, kBadCheckLastTry };
  struct Row {
    const char* Name;
    Reply R;
    std::vector<uint32_t> Codes;  // raised while the first handler leaves the command in flight
  };
  const Row rows[] = {
      // "Command error": error 302, then the reply is not an answer: 301.
      {"bad status", kBadStatus, {302, 301}},
      // A poll answered with a version reply: no decoder takes it.
      {"decoder failed", kNotUnderstood, {301}},
      // A damaged reply on the last try: the final time-out.
      {"bad check byte on the last try", kBadCheckLastTry, {10}},
  };
  for (const Row& r : rows)
    for (const THandlerCase& c : HandlerCases()) {
      SCOPED_TRACE(std::string(r.Name) + ": " + c.Name);
      Rig rig(1);
      rig.Start();
      TRFL200C& d = *rig.drv;
      std::vector<TSeen> seen;
      std::vector<uint32_t> codes;
      d.OnControllerError = [&](comm::TBaseController*, comm::TControllerErrors, uint32_t code) {
        codes.push_back(code);
        seen.push_back(Look(d));
        c.Handler(d);
      };
      std::string reply;
      switch (r.R) {
        case kBadStatus:
          d.cmdOpenRelay(1, 0, 42);
          reply = Rep(1, 0x52, 0xFF, 0, 0, 0x72);
          break;
        case kNotUnderstood:
          d.cmdPool();
          reply = Rep(1, 0x44, 0, 0, 5, 0x0E);
          break;
        case kBadCheckLastTry:
          d.cmdOpenRelay(1, 0, 42);
          reply = Rep(1, 0x52, 0xFF, 0, 0, 0x70);
          reply[8] = static_cast<char>(reply[8] ^ 1);
          break;
      }
      ASSERT_NE(rig.Next(), nullptr);
      if (r.R == kBadCheckLastTry) d.Cmd->Tries = static_cast<decltype(d.Cmd->Tries)>(d.MaxTriesCmd);
      const comm::TCtrlStat before = d.Stat();
      rig.Clear();
      rig.Reply(reply);
      ASSERT_FALSE(seen.empty());
      EXPECT_TRUE(seen[0].HasCommand);
      EXPECT_EQ(seen[0].State, comm::csFinish);
      for (const TSeen& s : seen) {
        // Switched off and on again by the first handler, the command is gone
        // (closed) when the second is raised.
        if (!s.HasCommand) continue;
        EXPECT_EQ(s.State, comm::csFinish);
      }
      if (r.R != kBadCheckLastTry) {
        EXPECT_EQ(seen[0].Result, comm::cmdrError);
        EXPECT_EQ(codes, r.Codes);
        EXPECT_EQ(d.Cmd, nullptr);
        EXPECT_EQ(d.Stat().CmdCount, before.CmdCount + 1);
        EXPECT_EQ(d.Stat().CmdResults[comm::cmdrError], before.CmdResults[comm::cmdrError] + 1);
      } else {
        EXPECT_EQ(codes, r.Codes);
      }
      // The final time-out switches the controller off before its error.
      EXPECT_EQ(d.Active(), r.R == kBadCheckLastTry && !c.Releases ? false : c.ActiveAfter);
      ExpectEveryRxTxHasACommand(rig.log);
    }
}

// A device error status: both its controller errors show the status text
// first; the trace text left for the controller log adds that the reply was
// not understood.
TEST(Rfl200cSettle, DeviceStatusTextComesFirst) {
  Rig rig(1);
  rig.Start();
  TRFL200C& d = *rig.drv;
  d.cmdOpenRelay(1, 0, 42);
  ASSERT_NE(rig.Next(), nullptr);
  rig.Clear();
  rig.Reply(Rep(1, 0x52, 0xFF, 0, 0, 0x75));
  const std::string status =
      "Received Error Code " + comm::HexDump(std::string(1, '\x75')) + " (Register Memory Full)| ";
  ASSERT_EQ(rig.log.Errors.size(), 2u);
  EXPECT_EQ(rig.log.Errors[0].Code, 302u);
  EXPECT_EQ(rig.log.Errors[1].Code, 301u);
  for (const auto& e : rig.log.Errors) EXPECT_EQ(e.Trace.rfind(status + "Tx-", 0), 0u) << e.Trace;
  ASSERT_EQ(rig.log.RxTx.size(), 1u);
  EXPECT_EQ(rig.log.RxTx[0].Trace.rfind("Decode Unknown Response from controller! | " + status + "Tx-", 0), 0u)
      << rig.log.RxTx[0].Trace;
}

TEST(Rfl200cSettle, AReplyAfterTheTimeOut) {
  Rig rig(1);
  rig.Start();
  TRFL200C& d = *rig.drv;
  // The first try times out; the reply to it arrives while the command is
  // open again: taken once, as the answer.
  TRFL200CPeer::cmdChangeLEDColor(d, 3);
  ASSERT_NE(rig.Next(), nullptr);
  const comm::TCtrlStat before = d.Stat();
  rig.Reply("", true);
  ASSERT_NE(d.Cmd, nullptr);
  EXPECT_EQ(d.Cmd->Tries, 1);
  rig.Reply(Rep(1, 0x53, 0, 0, 3, 0x70));
  EXPECT_EQ(d.Cmd, nullptr);
  EXPECT_EQ(d.Stat().CmdCount, before.CmdCount + 1);
  EXPECT_EQ(d.LedMode(), 3);

  // The last try times out: the command is finished and the controller off.
  // A reply arriving after that closes it once and raises no second time-out.
  TRFL200CPeer::cmdChangeLEDColor(d, 4);
  ASSERT_NE(rig.Next(), nullptr);
  for (int tries = 0; d.Cmd->State != comm::csFinish && tries < 20; ++tries) rig.Reply("", true);
  ASSERT_EQ(d.Cmd->State, comm::csFinish);
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(rig.log.ErrorsWith(10), 1u);
  rig.Clear();
  rig.Reply(Rep(1, 0x53, 0, 0, 4, 0x70));
  EXPECT_EQ(d.Cmd, nullptr);
  EXPECT_EQ(d.Stat().CmdCount, before.CmdCount + 2);
  EXPECT_TRUE(rig.log.Errors.empty());
  EXPECT_EQ(rig.log.RxTxStates(), std::vector<comm::TRxTxStates>{comm::rtReceive});
  comm::TCmd* next = nullptr;
  EXPECT_FALSE(d.GenerateCommand(next));
  EXPECT_EQ(d.Stat().CmdCount, before.CmdCount + 2);
}

// ---------------------------------------------------------------------------
// The reply check, from bytes.

TEST(Rfl200cReplyValue, Check) {
  const std::string ok = Rep(1, 0x52, 0xFF, 0, 0, 0x70);
  std::string badXor = ok;
  badXor[8] = static_cast<char>(badXor[8] ^ 1);
  struct Row {
    const char* Name;
    std::string Frame;
    int32_t Command;
    bool Intact, Lookup;
  };
  const Row rows[] = {
      {"nine bytes", ok, TRFL200C::cmOpenRelay, true, false},
      {"check byte wrong", badXor, TRFL200C::cmOpenRelay, false, false},
      {"eight bytes", ok.substr(0, 8), TRFL200C::cmOpenRelay, false, false},
      {"ten bytes", ok + '\xFF', TRFL200C::cmOpenRelay, false, false},
      {"empty", "", TRFL200C::cmOpenRelay, false, false},
      {"LRC error status", Rep(1, 0x52, 0xFF, 0, 0, 0x71), TRFL200C::cmOpenRelay, false, false},
      {"0x71 is data in a poll reply", Rep(1, 0x56, 0, 0, 0, 0x71), TRFL200C::cmPool, true, false},
      {"0x71 is data in a version reply", Rep(1, 0x44, 0, 0, 5, 0x71), TRFL200C::cmGetVersion, true, false},
      {"lookup: found, cut to seven", Rep(1, 0x43, 0, 0, 0, 0x70).substr(0, 7), TRFL200C::cmReadCards, false,
       true},
      {"lookup: not found, eight", Rep(1, 0x43, 0, 0, 0, 0x74).substr(0, 8), TRFL200C::cmReadCards, false, true},
      {"lookup: other status", Rep(1, 0x43, 0, 0, 0, 0x72).substr(0, 7), TRFL200C::cmReadCards, false, false},
      {"lookup: six bytes", Rep(1, 0x43, 0, 0, 0, 0x70).substr(0, 6), TRFL200C::cmReadCards, false, false},
      {"lookup: nine", Rep(1, 0x43, 0, 0, 0, 0x74), TRFL200C::cmReadCards, true, true},
      {"seven bytes of a card write", Rep(1, 0x41, 0, 0, 0, 0x70).substr(0, 7), TRFL200C::cmAddCard, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const comm::TRFL200CReply reply = TRFL200CPeer::ReadReply(r.Frame, r.Command);
    EXPECT_EQ(reply.Intact, r.Intact);
    EXPECT_EQ(reply.Lookup, r.Lookup);
    EXPECT_EQ(reply.Size, r.Frame.size());
    for (size_t i = 0; i < 9; ++i)
      EXPECT_EQ(reply.Bytes[i], i < r.Frame.size() ? static_cast<uint8_t>(r.Frame[i]) : 0) << i;
  }
}

// ---------------------------------------------------------------------------
// The outcome of a reply, from bytes and the command it answers.

TEST(Rfl200cReplyValue, Outcome) {
  struct Row {
    const char* Name;
    int32_t Command;
    int32_t Tries;
    int Lookup;  // 0 none, 2 add, 3 delete
    std::string Frame;
    TEnd End;
  };
  const Row rows[] = {
      {"relay OK", TRFL200C::cmOpenRelay, 0, 0, Rep(1, 0x52, 0xFF, 0, 0, 0x70), TEnd::Done},
      {"relay, command error", TRFL200C::cmOpenRelay, 0, 0, Rep(1, 0x52, 0xFF, 0, 0, 0x72), TEnd::DeviceStatus},
      {"delete, not found", TRFL200C::cmDelCard, 0, 0, Rep(1, 0x42, 0, 0, 0, 0x74), TEnd::DeviceStatus},
      {"retried delete, not found", TRFL200C::cmDelCard, 1, 0, Rep(1, 0x42, 0, 0, 0, 0x74), TEnd::AlreadyDeleted},
      {"retried add, not found", TRFL200C::cmAddCard, 1, 0, Rep(1, 0x41, 0, 0, 0, 0x74), TEnd::DeviceStatus},
      {"address change OK", TRFL200C::cmChangeID, 0, 0, Rep(1, 0x39, 0, 0, 5, 0x70), TEnd::Done},
      {"poll record", TRFL200C::cmPool, 0, 0, Rep(1, 0x56, 0, 0, 0, 0xA4), TEnd::Done},
      {"add acknowledgement answering the poll", TRFL200C::cmPool, 0, 0, Rep(1, 0x41, 0, 0, 0, 0x70), TEnd::Done},
      {"delete acknowledgement answering the poll", TRFL200C::cmPool, 0, 0, Rep(1, 0x42, 0, 0, 0, 0x70),
       TEnd::Done},
      {"other code answering the poll", TRFL200C::cmPool, 0, 0, Rep(1, 0x44, 0, 0, 0, 0x70), TEnd::Unknown},
      {"version", TRFL200C::cmGetVersion, 0, 0, Rep(1, 0x44, 0, 0, 5, 0x0E), TEnd::Done},
      {"lookup without a record", TRFL200C::cmReadCards, 0, 0, Rep(1, 0x43, 0, 0, 0, 0x72), TEnd::Done},
      {"add lookup, any status", TRFL200C::cmReadCards, 0, 2, Rep(1, 0x43, 0, 0, 0, 0x72), TEnd::Done},
      {"delete lookup, found", TRFL200C::cmReadCards, 0, 3, Rep(1, 0x43, 0, 0, 0, 0x70), TEnd::Done},
      {"delete lookup, not found", TRFL200C::cmReadCards, 0, 3, Rep(1, 0x43, 0, 0, 0, 0x74), TEnd::Done},
      {"delete lookup, proves nothing", TRFL200C::cmReadCards, 0, 3, Rep(1, 0x43, 0, 0, 0, 0x75),
       TEnd::DeviceRefused},
      {"a command without a decoder", TRFL200C::cmStartComm, 0, 0, Rep(1, 0x01, 0, 0, 0, 0x70), TEnd::Unknown},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    comm::TCmd cmd(0);
    cmd.CmdType = r.Command;
    cmd.Tries = static_cast<uint32_t>(r.Tries);
    if (r.Lookup != 0) {
      cmd.QueueAddUser = std::make_unique<comm::TQueueAddUser>();
      cmd.QueueAddUser->CmdType = r.Lookup;
    }
    EXPECT_EQ(TRFL200CPeer::Decode(cmd, TRFL200CPeer::ReadReply(r.Frame, r.Command)), r.End);
  }
}

// The verdict on the command in flight, from the command and its reply (or
// its time-out): how it ends, why, and the error raised first after
// settling. The check leaves the command as it was.

TEST(Rfl200cReplyValue, Verdict) {
  std::string badXor = Rep(1, 0x52, 0xFF, 0, 0, 0x70);
  badXor.back() = static_cast<char>(badXor.back() ^ 1);
  struct Row {
    const char* Name;
    int32_t Command;
    uint8_t Tries;
    bool Timeout;
    int32_t Expected;
    int Lookup;  // 0 none, 2 add, 3 delete
    std::string Frame;
    TEnd End;
    std::string ReasonPart;
    uint32_t ErrorCode;
  };
  const Row rows[] = {
      {"no reply", TRFL200C::cmPool, 0, true, 9, 0, "", TEnd::TimedOut, "", 0},
      {"six bytes at the time-out", TRFL200C::cmReadCards, 0, true, 9, 2, Rep(1, 0x43, 0, 0, 0, 0x70).substr(0, 6),
       TEnd::TimedOut, "", 0},
      {"a lookup cut to seven at the time-out", TRFL200C::cmReadCards, 0, true, 9, 2,
       Rep(1, 0x43, 0, 0, 0, 0x70).substr(0, 7), TEnd::Done, "", 0},
      {"no reply wanted", TRFL200C::cmShowLedAddress, 0, false, -1, 0, "", TEnd::Unread, "", 0},
      {"no reply wanted, none came", TRFL200C::cmShowLedAddress, 0, true, -1, 0, "", TEnd::TimedOut, "", 0},
      {"failed check", TRFL200C::cmOpenRelay, 0, false, 9, 0, badXor, TEnd::Failed, "", 0},
      {"relay OK", TRFL200C::cmOpenRelay, 0, false, 9, 0, Rep(1, 0x52, 0xFF, 0, 0, 0x70), TEnd::Done, "", 0},
      {"relay, command error", TRFL200C::cmOpenRelay, 0, false, 9, 0, Rep(1, 0x52, 0xFF, 0, 0, 0x72),
       TEnd::DeviceStatus, "Received Error Code ", TRFL200C::kErrDeviceStatus},
      {"retried delete, not found", TRFL200C::cmDelCard, 1, false, 9, 0, Rep(1, 0x42, 0, 0, 0, 0x74),
       TEnd::AlreadyDeleted, ") to a retry: card already deleted by an earlier try", 0},
      {"delete lookup, proves nothing", TRFL200C::cmReadCards, 0, false, 9, 3, Rep(1, 0x43, 0, 0, 0, 0x75),
       TEnd::DeviceRefused, "Received Error Code ", TRFL200C::kErrDeviceStatus},
      {"other code answering the poll", TRFL200C::cmPool, 0, false, 9, 0, Rep(1, 0x44, 0, 0, 0, 0x70), TEnd::Unknown,
       "", TRFL200C::kErrUnknownReply},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    comm::TCmd cmd(0);
    cmd.CmdType = r.Command;
    cmd.Tries = r.Tries;
    cmd.Timeout = r.Timeout;
    cmd.ExpectedCount = r.Expected;
    cmd.State = comm::csSent;
    cmd.Result = r.Frame;
    cmd.ErrorDescription = "Rx | ";
    if (r.Lookup != 0) {
      cmd.QueueAddUser = std::make_unique<comm::TQueueAddUser>();
      cmd.QueueAddUser->CmdType = r.Lookup;
      cmd.QueueAddUser->ADBID = 9;
    }
    const TRFL200CPeer::TVerdict v = TRFL200CPeer::Check(cmd, TRFL200CPeer::ReadReply(r.Frame, r.Command));
    EXPECT_EQ(v.End, r.End);
    if (r.ReasonPart.empty())
      EXPECT_EQ(v.Reason, "");
    else
      EXPECT_NE(v.Reason.find(r.ReasonPart), std::string::npos) << v.Reason;
    EXPECT_EQ(v.ErrorCode, r.ErrorCode);
    // Nothing of the command was touched.
    EXPECT_EQ(cmd.State, comm::csSent);
    EXPECT_EQ(cmd.CmdResult, comm::cmdrNone);
    EXPECT_EQ(cmd.Timeout, r.Timeout);
    EXPECT_EQ(cmd.Tries, r.Tries);
    EXPECT_EQ(cmd.DBID, 0u);
    EXPECT_EQ(cmd.ErrorDescription, "Rx | ");
  }
}

}  // namespace
