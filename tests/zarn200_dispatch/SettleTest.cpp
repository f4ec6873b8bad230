// The command in flight is settled once, before what its reply raises: a
// handler of a poll event meets a closed command, may queue commands or
// switch the controller off (and on again), and the command is counted once.
// A handler of a controller error raised by the reply check may do the same:
// the driver reads no command it no longer holds, and raises no receive
// notification once no command is left.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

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

struct THandlerCase {
  const char* Name;
  std::function<void(TZarn200&)> Handler;
  bool ActiveAfter;
  bool Releases;  // the command in flight is gone after the handler
};

const std::vector<THandlerCase>& HandlerCases() {
  static const std::vector<THandlerCase> cases{
      {"queues a command", [](TZarn200& z) { z.cmdGetVersion(-1); }, true, false},
      {"switches the controller off", [](TZarn200& z) { z.SetActive(false); }, false, false},
      // Off and on again releases the command in flight and starts over.
      {"switches it off and on again",
       [](TZarn200& z) {
         z.SetActive(false);
         z.SetActive(true);
       },
       true, true},
  };
  return cases;
}

// Every receive notification names a command in flight.
void ExpectEveryRxTxHasACommand(const testsupport::TEventRecorder& log) {
  for (const auto& r : log.RxTx) EXPECT_TRUE(r.HasCommand) << "rx/tx state " << static_cast<int>(r.State);
}

}  // namespace

TEST(Zarn200Settle, PollEventHandlersMeetASettledCommand) {
  struct Case {
    const char* Name;
    std::function<void(TZarn200&)> Handler;
    bool ActiveAfter;
    std::vector<int> Queue;  // after the reply, head first (the confirmation goes first)
    std::vector<TRxTxStates> RxTx;
  };
  const std::vector<Case> cases{
      {"queues a command", [](TZarn200& z) { z.cmdGetVersion(-1); }, true,
       {TZarn200::cmPoolConfirm, TZarn200::cmGetVersion}, {rtReceive}},
      {"switches the controller off", [](TZarn200& z) { z.SetActive(false); }, false, {TZarn200::cmPoolConfirm},
       {rtReceive}},
      // Off and on again releases the command in flight and starts over: no
      // command is left to notify about.
      {"switches it off and on again",
       [](TZarn200& z) {
         z.SetActive(false);
         z.SetActive(true);
       },
       true, {TZarn200::cmPoolConfirm, TZarn200::cmSetTime, TZarn200::cmGetVersion}, {}},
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
    EXPECT_EQ(b.log.RxTxStates(), c.RxTx);
    ExpectEveryRxTxHasACommand(b.log);
    EXPECT_TRUE(b.log.Errors.empty());
  }
}

TEST(Zarn200Settle, ErrorHandlersOfTheReplyCheck) {
  enum Reply { kBadDigits, kBadStatus, kBadStatusPlain, kDecoderFailed, kNotAnswer };
  struct Row {
    const char* Name;
    Reply R;
    uint32_t Code;
    bool Open;  // the command stays open to be sent again
  };
  const Row rows[] = {
      {"bad check digits", kBadDigits, 304, true},
      {"bad status", kBadStatus, 0xE4, false},
      {"bad status of a command without a decoder", kBadStatusPlain, 0xE4, false},
      {"device saw a damaged request", kBadStatus, 0xE5, true},
      {"decoder failed", kDecoderFailed, 330, false},
      {"not an answer", kNotAnswer, 301, false},
  };
  for (const Row& r : rows)
    for (const THandlerCase& c : HandlerCases()) {
      SCOPED_TRACE(std::string(r.Name) + ": " + c.Name);
      TDetachedZarn200 b(708);  // a Zarn110 that checks the digits of its replies
      std::vector<TSeen> seen;
      b.z.OnControllerError = [&](TBaseController*, TControllerErrors, uint32_t code) {
        EXPECT_EQ(code, r.Code);
        seen.push_back(Look(b.z));
        b.log.ThrowOnNotify = false;  // it made the decoder fail; the start-up notifies too
        c.Handler(b.z);
      };
      b.z.ClearCmdList();
      if (r.R == kBadStatusPlain)
        TZarn200Peer::cmdSetReaderMode(b.z);
      else
        TZarn200Peer::cmdGetAPBMode(b.z);
      ASSERT_TRUE(b.TakeIntoFlight());
      const uint8_t code = r.R == kBadStatusPlain ? 0xD6 : 0xFC;
      std::string reply = b.ReplyFrame(code, Bytes({2}));
      switch (r.R) {
        case kBadDigits: reply[reply.size() - 2] = static_cast<char>((reply[reply.size() - 2] + 1) % 10); break;
        case kBadStatus:
        case kBadStatusPlain: reply = b.ReplyFrame(code, "", static_cast<uint8_t>(r.Code)); break;
        case kDecoderFailed: b.log.ThrowOnNotify = true; break;  // the mode change notification throws
        case kNotAnswer: reply = b.ReplyFrame(0xF0, Bytes({2})); break;
      }
      b.log.Clear();
      b.Answer(reply);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_TRUE(seen[0].HasCommand);
      if (c.Releases) {
        EXPECT_EQ(b.z.Cmd, nullptr);
        // A finished command was counted when it was released; an open one
        // was dropped with the rest of the queue.
        EXPECT_EQ(b.z.Stat().CmdCount, r.Open ? 0u : 1u);
      } else if (r.Open) {
        ASSERT_NE(b.z.Cmd, nullptr);
        EXPECT_NE(b.z.Cmd->State, csFinish);
        EXPECT_EQ(b.z.Cmd->Tries, 1);
        EXPECT_EQ(b.z.Stat().CmdCount, 0u);
      } else {
        EXPECT_EQ(b.z.Cmd, nullptr);
        EXPECT_EQ(b.z.Stat().CmdCount, 1u);
      }
      EXPECT_EQ(b.z.Active(), c.ActiveAfter);
      ExpectEveryRxTxHasACommand(b.log);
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

// The configuration waiting to be applied is applied when a reply arrives,
// before the reply is read; a handler of its error may switch the controller
// off and on, and the reply then finds no command to settle.
TEST(Zarn200Settle, ConfigurationErrorHandlers) {
  for (const THandlerCase& c : HandlerCases()) {
    SCOPED_TRACE(c.Name);
    TDetachedZarn200 b(ProfileOf("TempRh-720"));
    // The module's limits must all be numbers: one that is not ends the apply.
    std::istringstream in(b.z.GenConfiguration());
    std::string text, line;
    while (std::getline(in, line))
      if (line.rfind("Tmax=", 0) != 0) text += line + "\n";
    text += "Tmax=abc\n";
    std::vector<uint32_t> codes;
    b.z.OnControllerError = [&](TBaseController*, TControllerErrors, uint32_t code) {
      codes.push_back(code);
      c.Handler(b.z);
    };
    b.z.ClearCmdList();
    TZarn200Peer::cmdGetOutTS(b.z);
    ASSERT_TRUE(b.TakeIntoFlight());
    b.z.SetConfiguration(text);
    b.log.Clear();
    b.Answer(b.ReplyFrame(0xFF, ""));
    EXPECT_EQ(codes, std::vector<uint32_t>{TZarn200::kErrConfigApply});
    EXPECT_EQ(b.z.Active(), c.ActiveAfter);
    if (c.Releases) {
      EXPECT_EQ(b.z.Cmd, nullptr);
    }
    ExpectEveryRxTxHasACommand(b.log);
  }
}
