// The reply dispatch: every reply ends its command by a retry with its try
// counted, by closing it (rtReceive or rtTimeOut), or as not understood (301).
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;

namespace {

enum Kind { kDecoder, kAck, kPlain, kConfirm, kNoReply };
enum ReplyKind { rGood, rE4, rE5, rEC, rBadDigits, rOtherAddress, rWrongCode, rDamagedFirst, rDamagedLast,
                 rTimeoutFirst, rTimeoutLast, rThrows };

const char* KindName(Kind k) {
  static const char* names[] = {"decoder", "acknowledgement", "plain", "confirmation", "33 without transfer"};
  return names[k];
}
const char* ReplyName(ReplyKind r) {
  static const char* names[] = {"good", "E4", "E5", "EC", "bad digits", "other address", "wrong code",
                                "damaged first try", "damaged last try", "time-out first try",
                                "time-out last try", "decoder throws"};
  return names[r];
}

struct Expect {
  bool Open;
  TCommandResults Result;  // open: the command's result; closed: the counter that went up
  std::vector<TRxTxStates> RxTx;
  std::vector<uint32_t> Errors;
  bool Active = true;
  std::string Text = "";  // in the trace text when the error was raised (closed) or now (open)
};

struct Row {
  Kind K;
  ReplyKind R;
  Expect E;
};

// Queues the command of kind k and takes it into flight.
void Queue(TDispatchDriver& b, Kind k) {
  switch (k) {
    case kDecoder: TZarn200Peer::cmdGetAPBMode(b.z); break;
    case kAck: b.z.cmdOpenRelay(1, 0, -1); break;
    case kPlain: TZarn200Peer::cmdSetReaderMode(b.z); break;
    case kConfirm: b.z.cmdPoolConfirm(); break;
    case kNoReply: b.z.AddCmd(TZarn200::BuildFrame(1, 0xBF, "\x55"), -1, TZarn200::cmFirmwareUpgrade, "", -1); break;
  }
  ASSERT_TRUE(b.TakeIntoFlight());
}

uint8_t CodeOf(Kind k) {
  switch (k) {
    case kDecoder: return 0xFC;
    case kAck: return 0xDB;
    case kPlain: return 0xD6;
    case kConfirm: return 0xDA;
    default: return 0xBF;
  }
}

}  // namespace

TEST(Zarn200Dispatch, Matrix) {
  const TCommandResults N = cmdrNone, OK = cmdrOK, ER = cmdrError;
  const auto Rx = rtReceive, TO = rtTimeOut, RE = rtRetry;
  std::vector<Row> rows = {
      // good
      {kDecoder, rGood, {false, OK, {Rx}, {}}},
      {kAck, rGood, {false, OK, {Rx}, {}}},
      {kPlain, rGood, {false, N, {Rx}, {}}},
      {kConfirm, rGood, {false, N, {}, {}}},
      {kNoReply, rGood, {false, N, {}, {}}},
      // error status: finished, counted as an error, not resent
      {kDecoder, rE4, {false, ER, {Rx}, {0xE4}}},
      {kAck, rE4, {false, ER, {Rx}, {0xE4}}},
      {kPlain, rE4, {false, N, {Rx}, {0xE4}}},
      {kConfirm, rE4, {false, N, {}, {}}},
      {kNoReply, rE4, {false, N, {}, {}}},
      // the device saw a damaged request: sent again
      {kDecoder, rE5, {true, N, {RE}, {0xE5}}},
      {kAck, rE5, {true, N, {RE}, {0xE5}}},
      {kPlain, rE5, {true, N, {RE}, {0xE5}}},
      {kConfirm, rE5, {false, N, {}, {}}},
      {kNoReply, rE5, {false, N, {}, {}}},
      // busy: finished without an error event
      {kDecoder, rEC, {false, ER, {Rx}, {}}},
      {kAck, rEC, {false, ER, {Rx}, {}}},
      {kPlain, rEC, {false, N, {Rx}, {}}},
      {kConfirm, rEC, {false, N, {}, {}}},
      // wrong check digits (firmware 708 on)
      {kDecoder, rBadDigits, {true, ER, {RE}, {304}}},
      {kAck, rBadDigits, {true, ER, {RE}, {304}}},
      {kPlain, rBadDigits, {true, ER, {RE}, {304}}},
      {kConfirm, rBadDigits, {false, N, {}, {}}},
      // another address: retried without a report
      {kDecoder, rOtherAddress, {true, N, {RE}, {}}},
      {kAck, rOtherAddress, {true, N, {RE}, {}}},
      {kPlain, rOtherAddress, {true, N, {RE}, {}}},
      // a late reply to another command: not understood
      {kDecoder, rWrongCode, {false, ER, {}, {301}}},
      {kAck, rWrongCode, {false, ER, {}, {301}}},
      {kPlain, rWrongCode, {false, ER, {}, {301}}},
      {kConfirm, rWrongCode, {false, N, {}, {}}},
      // damaged: retried; after the last try the base final time-out
      {kDecoder, rDamagedFirst, {true, N, {RE}, {}, true, "Damaged reply | anti-passback mode 7"}},
      {kDecoder, rDamagedLast, {false, N, {TO}, {10}, false}},
      // time-outs
      {kDecoder, rTimeoutFirst, {true, N, {RE}, {}}},
      {kAck, rTimeoutFirst, {true, N, {RE}, {}}},
      {kPlain, rTimeoutFirst, {true, N, {RE}, {}}},
      {kConfirm, rTimeoutFirst, {false, N, {TO}, {}}},
      {kNoReply, rTimeoutFirst, {false, N, {}, {}}},
      {kDecoder, rTimeoutLast, {false, N, {TO}, {10}, false}},
      {kAck, rTimeoutLast, {false, N, {TO}, {10}, false}},
      {kPlain, rTimeoutLast, {false, N, {TO}, {10}, false}},
      {kConfirm, rTimeoutLast, {false, N, {TO}, {}}},
      // a decoder that fails: closed as an error
      {kDecoder, rThrows, {false, ER, {Rx}, {330}, true, "Error in Response from controller! |"}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(KindName(row.K)) + " / " + ReplyName(row.R));
    TDispatchDriver b(708);
    Queue(b, row.K);
    const uint8_t code = CodeOf(row.K);
    std::string reply;
    bool timeout = false;
    switch (row.R) {
      case rGood: reply = b.ReplyFrame(code, row.K == kDecoder ? Bytes({2}) : ""); break;
      case rE4: reply = b.ReplyFrame(code, "", 0xE4); break;
      case rE5: reply = b.ReplyFrame(code, "", 0xE5); break;
      case rEC: reply = b.ReplyFrame(code, "", 0xEC); break;
      case rBadDigits:
        reply = b.ReplyFrame(code, row.K == kDecoder ? Bytes({2}) : "");
        reply[reply.size() - 2] = static_cast<char>((reply[reply.size() - 2] + 1) % 10);
        break;
      case rOtherAddress: reply = zsim::BuildReply(7, code, "", 0xE0); break;
      case rWrongCode: reply = b.ReplyFrame(code == 0xF0 ? 0xF5 : 0xF0, row.K == kDecoder ? Bytes({2}) : ""); break;
      case rDamagedFirst: reply = b.ReplyFrame(code, Bytes({7})); break;
      case rDamagedLast:
        b.z.Cmd->Tries = static_cast<uint8_t>(b.z.MaxTriesCmd);
        reply = b.ReplyFrame(code, Bytes({7}));
        break;
      case rTimeoutFirst: timeout = true; break;
      case rTimeoutLast:
        b.z.Cmd->Tries = static_cast<uint8_t>(b.z.MaxTriesCmd);
        timeout = true;
        break;
      case rThrows:
        b.log.ThrowOnNotify = true;
        reply = b.ReplyFrame(code, Bytes({2}));
        break;
    }
    const uint32_t timeoutsBefore = b.z.Stat().CmdTimeouts;
    const bool ret = b.Answer(reply, timeout);
    const Expect& e = row.E;
    // The trace text of the command when the last error was raised.
    const std::string textAtError = b.log.Errors.empty() ? std::string() : b.log.Errors.back().Trace;

    EXPECT_FALSE(ret);
    EXPECT_EQ(b.log.RxTxStates(), e.RxTx);
    EXPECT_EQ(b.log.Codes(), e.Errors);
    EXPECT_EQ(b.z.Active(), e.Active);
    if (e.Open) {
      ASSERT_TRUE(b.z.Cmd);
      EXPECT_NE(b.z.Cmd->State, csFinish);
      EXPECT_EQ(b.z.Cmd->Tries, 1);
      EXPECT_EQ(b.z.Cmd->CmdResult, e.Result);
      EXPECT_EQ(b.z.Stat().CmdQueue, 1u);
      if (!e.Text.empty()) {
        EXPECT_NE(b.z.Cmd->ErrorDescription.find(e.Text), std::string::npos);
      }
      // It goes out again on the next turn, unchanged.
      comm::TCmd* again = nullptr;
      ASSERT_TRUE(b.z.GenerateCommand(again));
      EXPECT_EQ(static_cast<uint8_t>(again->Cmd[2]), code);
    } else {
      EXPECT_FALSE(b.z.Cmd) << "closed commands leave nothing in flight";
      EXPECT_EQ(b.z.Stat().CmdQueue, 0u);
      EXPECT_EQ(b.z.Stat().CmdCount, 1u);
      EXPECT_EQ(b.Closed(e.Result), 1u);
      if (!e.Text.empty()) {
        EXPECT_NE(textAtError.find(e.Text), std::string::npos) << textAtError;
      }
      if (row.R == rTimeoutFirst || row.R == rTimeoutLast) {
        EXPECT_EQ(b.z.Stat().CmdTimeouts, timeoutsBefore + 1u);
      }
    }
    if (row.R == rDamagedFirst || row.R == rDamagedLast || row.R == rWrongCode || row.R == rE4) {
      EXPECT_EQ(b.z.ControllerAPB(), apbDisabled) << "nothing stored";
    }
    if (row.R == rTimeoutLast && row.K != kConfirm) {
      EXPECT_EQ(b.z.MaxTimeBetweenCmd, 10000u);
    }
  }
}

// The return value: ask again at once while the queue holds more, the
// configuration is still being read, or a decoder asked for a series.
TEST(Zarn200Dispatch, WhatThePortDoesNext) {
  struct Case {
    std::string Name;
    bool Ready, Queued, Scan;
    ReplyKind R;
    bool Ret;
  };
  const std::vector<Case> cases = {
      {"good reply, ready, queue empty", true, false, false, rGood, false},
      {"good reply, more queued", true, true, false, rGood, true},
      {"good reply, configuration still read", false, false, false, rGood, true},
      {"not understood, more queued", true, true, false, rWrongCode, true},
      {"not understood, not ready", false, false, false, rWrongCode, true},
      {"retry while not ready", false, true, false, rOtherAddress, true},
      {"retry while ready", true, true, false, rOtherAddress, false},
      {"scan probe answered well", false, true, true, rGood, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDispatchDriver b(708);
    b.z.SetConfigReady(c.Ready);
    b.z.AutoDetectMode = c.Scan;
    TZarn200Peer::cmdGetAPBMode(b.z);
    if (c.Queued) TZarn200Peer::cmdGetInputMask(b.z);
    ASSERT_TRUE(b.TakeIntoFlight());
    const std::string reply = c.R == rGood ? b.ReplyFrame(0xFC, Bytes({1}))
                              : c.R == rWrongCode ? b.ReplyFrame(0xFB, Bytes({1}))
                                                  : zsim::BuildReply(9, 0xFC, Bytes({1}), 0xE0);
    EXPECT_EQ(b.Answer(reply), c.Ret);
    if (c.R == rGood) {
      EXPECT_FALSE(b.z.Cmd);
      EXPECT_EQ(b.log.RxTxStates(), std::vector<TRxTxStates>{rtReceive});
    }
  }
}

// A scan probe: a good version reply closes it and the port moves on; a
// damaged one uses the probe's one retry and then counts as a time-out.
TEST(Zarn200Dispatch, ScanProbe) {
  {
    TDispatchDriver b(0, -1);
    b.z.AutoDetectMode = true;
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    EXPECT_FALSE(b.Answer(b.ReplyFrame(0xF0, Bytes({0, 6, 1, 2, 3, 4, 7, 1, 5}))));
    EXPECT_FALSE(b.z.Cmd);
    EXPECT_EQ(b.log.RxTxStates(), std::vector<TRxTxStates>{rtReceive});
    EXPECT_EQ(b.z.ControllerType(), ztZarn110);
    EXPECT_EQ(b.z.CommandList.Count(), 0u) << "a probe reads no configuration";
  }
  {
    TDispatchDriver b(0, -1);
    b.z.AutoDetectMode = true;
    b.z.MaxTriesCmd = 1;
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    EXPECT_FALSE(b.Answer(b.ReplyFrame(0xF0, Bytes({0, 6, 1, 2, 3, 4, 7, 1, 10}))));
    ASSERT_TRUE(b.z.Cmd);
    EXPECT_EQ(b.log.RxTxStates(), std::vector<TRxTxStates>{rtRetry});
    comm::TCmd* again = nullptr;
    ASSERT_TRUE(b.z.GenerateCommand(again));
    b.log.Clear();
    EXPECT_FALSE(b.Answer(b.ReplyFrame(0xF0, Bytes({0, 6, 1, 2, 3, 4, 7, 1, 10}))));
    EXPECT_FALSE(b.z.Cmd);
    EXPECT_EQ(b.log.RxTxStates(), std::vector<TRxTxStates>{rtTimeOut});
    EXPECT_EQ(b.log.Codes(), std::vector<uint32_t>{10});
    EXPECT_EQ(b.z.ControllerType(), -1);
  }
}

// A retry from a decoder is counted, so a command is never sent more than
// the tries allow, whatever keeps going wrong.
TEST(Zarn200Dispatch, RepeatedDamageEndsAfterTheLastTry) {
  TDispatchDriver b(708);
  TZarn200Peer::cmdReadTS(b.z, 3);
  ASSERT_TRUE(b.TakeIntoFlight());
  int sends = 1;
  for (int i = 0; i < 20 && b.z.Cmd; ++i) {
    b.Answer(b.ReplyFrame(0xF3, Bytes({3, 1, 2})));  // far too short
    comm::TCmd* again = nullptr;
    if (b.z.Cmd && b.z.GenerateCommand(again)) ++sends;
  }
  EXPECT_FALSE(b.z.Cmd);
  EXPECT_EQ(sends, 1 + b.z.MaxTriesCmd);
  EXPECT_FALSE(b.z.Active());
  EXPECT_EQ(b.z.Stat().CmdCount, 1u);
  EXPECT_EQ(b.z.Stat().CmdQueue, 0u);
}
