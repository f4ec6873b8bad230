// The command in flight is settled once, before what its reply raises: a
// handler of a poll event meets a closed command, may queue commands or
// switch the controller off (and on again), and the command is counted once.
#include <gtest/gtest.h>

#include <functional>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;
using zarn200test::ProfileOf;
using zarn200test::TDetachedZarn200;

namespace {

const zsim::DevTime kT{2024, 2, 29, 13, 45, 30, 4};

std::string CardRead(TDetachedZarn200& b) {
  return b.store.CardRead(1, "0000001234", "1234", zsim::ReadKind::Granted, kT).Bytes();
}

// What a user-event handler saw of the command in flight.
struct TSeen {
  bool HasCommand = false;
  TCommandState State = csWaitForSend;
  TCommandResults Result = cmdrNone;
};

TSeen Look(const TZarn200& z) {
  if (!z.Cmd) return {};
  return {true, z.Cmd->State, z.Cmd->CmdResult};
}

}  // namespace

TEST(Zarn200Settle, PollEventHandlersMeetASettledCommand) {
  struct Case {
    const char* Name;
    std::function<void(TZarn200&)> Handler;
    bool ActiveAfter;
    std::vector<int> Queue;  // after the reply, head first (the confirmation goes first)
  };
  const std::vector<Case> cases{
      {"queues a command", [](TZarn200& z) { z.cmdGetVersion(-1); }, true,
       {TZarn200::cmPoolConfirm, TZarn200::cmGetVersion}},
      {"switches the controller off", [](TZarn200& z) { z.SetActive(false); }, false, {TZarn200::cmPoolConfirm}},
      // Off and on again releases the command in flight and starts over.
      {"switches it off and on again",
       [](TZarn200& z) {
         z.SetActive(false);
         z.SetActive(true);
       },
       true, {TZarn200::cmPoolConfirm, TZarn200::cmSetTime, TZarn200::cmGetVersion}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDetachedZarn200 b(ProfileOf("Zarn110-733"));
    std::vector<TSeen> seen;
    b.z.OnUserEvent = [&](TBaseController*, uint32_t, uint32_t, const std::string&, const std::string&,
                          const TDateTime&, TEvents) {
      seen.push_back(Look(b.z));
      c.Handler(b.z);
      return true;
    };
    b.z.ClearCmdList();
    b.z.cmdPool();
    ASSERT_TRUE(b.TakeIntoFlight());
    b.log.Clear();
    b.Answer(b.ReplyFrame(0xFA, CardRead(b)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].HasCommand);
    EXPECT_EQ(seen[0].State, csFinish);
    EXPECT_EQ(seen[0].Result, cmdrOK);
    // Closed once, as done, and no longer in flight.
    EXPECT_EQ(b.z.Cmd, nullptr);
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
    EXPECT_EQ(b.Closed(cmdrError), 0u);
    EXPECT_EQ(b.z.Stat().CmdCount, 1u);
    EXPECT_EQ(b.z.Active(), c.ActiveAfter);
    EXPECT_EQ(b.Queue(), c.Queue);
    ASSERT_EQ(b.log.RxTx.size(), 1u);
    EXPECT_EQ(b.log.RxTx[0].State, rtReceive);
    EXPECT_TRUE(b.log.Errors.empty());
  }
}

TEST(Zarn200Settle, AReplyAfterTheTimeOut) {
  TDetachedZarn200 b(ProfileOf("Zarn110-733"));
  const TZarn200::TZarn200Command n = TZarn200::cmGetAPB;
  TZarn200Peer::cmdGetAPBMode(b.z);
  ASSERT_TRUE(b.TakeIntoFlight());
  const std::string reply = b.ReplyFrame(TZarn200::CommandCode(n), std::string(1, '\x01'));
  // The first try times out; the reply to it arrives while the command is
  // open again: taken once, as the answer.
  EXPECT_FALSE(b.Answer("", true));
  ASSERT_NE(b.z.Cmd, nullptr);
  EXPECT_EQ(b.z.Cmd->Tries, 1u);
  b.Answer(reply);
  EXPECT_EQ(b.z.Cmd, nullptr);
  EXPECT_EQ(b.Closed(cmdrOK), 1u);
  EXPECT_EQ(b.z.ControllerAPB(), apbEnabledD1);

  // The last try times out: closed, and a reply arriving after that finds no
  // command to settle and counts nothing.
  TZarn200Peer::cmdGetAPBMode(b.z);
  ASSERT_TRUE(b.TakeIntoFlight());
  int tries = 0;
  while (b.z.Cmd && tries++ < 20) {
    b.z.Cmd->Timeout = true;
    b.z.Cmd->Result.clear();
    b.z.ProccessResponse();
  }
  ASSERT_EQ(b.z.Cmd, nullptr);
  const TCtrlStat before = b.z.Stat();
  b.log.Clear();
  EXPECT_FALSE(b.z.ProccessResponse());
  EXPECT_EQ(b.z.Stat().CmdCount, before.CmdCount);
  EXPECT_EQ(b.z.Stat().CmdResults, before.CmdResults);
  EXPECT_TRUE(b.log.RxTx.empty());
  EXPECT_TRUE(b.log.Errors.empty());
}
