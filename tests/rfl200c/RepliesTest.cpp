// Reply handling: start-up, the reply check, status and poll decoding, the
// card lookup flow, toggle and LED, initialisation and the address change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "RflRig.h"

namespace {

using namespace rfltest;
using comm::TRFL200C;

// Activate alone queues only the version read. Its reply loads the relay time, lock type, card
// count and I/O bits. Generating the first poll afterwards is what marks the configuration ready
// and raises the finished notify.
TEST(Rfl200cReplies, StartUpReadsTheVersionThenBecomesReadyAtTheFirstPoll) {
  Rig rig(1);
  rig.Activate();
  ASSERT_EQ(rig.Queued(), 1u);  // no clock: only the version read
  comm::TCmd* v = rig.Next();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->CmdType, TRFL200C::cmGetVersion);
  // The version read waits 1000 ms with no start or end character set; the scan probe at the end
  // shortens this to 50 ms.
  EXPECT_EQ(v->TimeOutTime, 1000u);
  EXPECT_TRUE(v->ExpectedStartChar.empty());
  EXPECT_TRUE(v->ExpectedEndChar.empty());
  // Relay time 7, fail-secure, input 1 active (bit set), output on, 258 cards.
  EXPECT_TRUE(rig.Reply(Rep(1, 0x44, 1, 2, 7, 0x89)));  // not ready yet: ask again at once
  // The relay time comes from b5 (7). The card count comes from b3 and b4 read high then low:
  // 1*256 + 2 = 258.
  EXPECT_EQ(rig.drv->OutputRelayOpenTime(), 7);
  EXPECT_EQ(rig.drv->OutputRelayType(), comm::lsFileSecure);
  EXPECT_EQ(rig.drv->CardCount, 258u);
  EXPECT_FALSE(rig.drv->ConfigReady());
  // The status byte 0x89 splits as 0x80 (fail-secure), 0x08 (input 1) and 0x01 (output 1). Inputs
  // 2 and 3 have their bits clear and read ieHigh, so a set input bit reads ieLow while a set
  // output bit reads ieHigh.
  const std::vector<TIORecord> io = {{comm::iotInput, 1, comm::ieLow, 0},
                                 {comm::iotInput, 2, comm::ieHigh, 0},
                                 {comm::iotInput, 3, comm::ieHigh, 0},
                                 {comm::iotOutput, 1, comm::ieHigh, 0}};
  EXPECT_EQ(rig.log.IO, io);

  // ConfigReady turns true when the poll is generated, before any reply to it, and the notify is
  // already raised at that point.
  comm::TCmd* p = rig.Next();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->CmdType, TRFL200C::cmPool);
  EXPECT_TRUE(rig.drv->ConfigReady());
  ASSERT_EQ(rig.log.Notifies.size(), 1u);
  EXPECT_EQ(rig.log.Notifies[0], (TNotifyRecord{comm::sjReadSystemConfig, comm::snFinish, 1}));
  // The poll reply carries the same I/O bits in b5, with 0xA4 as its kind. Unlike the version
  // reply it returns false, so nothing is asked again at once.
  EXPECT_FALSE(rig.Reply(Rep(1, 0x56, 1, 2, 0x89, 0xA4)));
  EXPECT_EQ(rig.drv->GetHWInputs(1, 0), comm::ieLow);
  EXPECT_EQ(rig.drv->GetHWOutputs(1), comm::ieHigh);

  // Idle: polled once a second.
  comm::TCmd* none = nullptr;
  // GenerateCommand is called directly because Next would jump the clock a full 1000 ms. The clock
  // has not moved since the poll above was taken, so 998 ms yields nothing and one more
  // millisecond lets the idle poll through.
  rig.fake.Advance(std::chrono::milliseconds(998));
  EXPECT_FALSE(rig.drv->GenerateCommand(none));
  rig.fake.Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(rig.drv->GenerateCommand(none));
  EXPECT_EQ(none->CmdType, TRFL200C::cmPool);
  EXPECT_TRUE(rig.log.Errors.empty());
}

// A damaged reply is sent again up to ten times; then error 10 and the controller is off.
TEST(Rfl200cReplies, DamagedRepliesAreRetriedTenTimesThenTheControllerIsOff) {
  struct Row {
    const char* Name;
    std::function<void(TRFL200C&)> Queue;
    std::string Reply;
    bool Timeout;
  };
  // Flipping the lowest bit of the ninth byte keeps the length at nine but breaks the XOR that Rep
  // appended.
  std::string badXor = Rep(1, 0x53, 0, 0, 1, 0x70);
  badXor[8] = static_cast<char>(badXor[8] ^ 0x01);
  const Row rows[] = {
      {"eight bytes at the time-out", [](TRFL200C& d) { TRFL200CPeer::cmdChangeLEDColor(d, 1); },
       Rep(1, 0x53, 0, 0, 1, 0x70).substr(0, 8), true},
      {"ten bytes", [](TRFL200C& d) { TRFL200CPeer::cmdChangeLEDColor(d, 1); }, Rep(1, 0x53, 0, 0, 1, 0x70) + "\x01", true},
      {"wrong XOR", [](TRFL200C& d) { TRFL200CPeer::cmdChangeLEDColor(d, 1); }, badXor, false},
      {"status q", [](TRFL200C& d) { TRFL200CPeer::cmdChangeLEDColor(d, 1); }, Rep(1, 0x53, 0, 0, 1, 0x71), false},
      {"no reply", [](TRFL200C& d) { TRFL200CPeer::cmdChangeLEDColor(d, 1); }, "", true},
      {"six bytes at the time-out", [](TRFL200C& d) { d.cmdPool(); }, Rep(1, 0x56, 0, 0, 0, 0xA4).substr(0, 6),
       true},
      {"poll with a wrong XOR", [](TRFL200C& d) { d.cmdPool(); },
       Rep(1, 0x56, 0, 0, 0, 0xA4).substr(0, 8) + "\x00", false},
  };
  // A fresh rig per row keeps retry counts, errors and the off state from leaking between rows.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Rig rig(1);
    rig.Start();
    row.Queue(*rig.drv);
    comm::TCmd* first = rig.Next();
    ASSERT_NE(first, nullptr);
    int sends = 1;
    // Each failure must bring back the very same command object. The cap of 20 stops the loop if
    // the driver never gives up.
    for (;;) {
      rig.Reply(row.Reply, row.Timeout);
      if (!rig.drv->Active()) break;
      comm::TCmd* again = rig.Next();
      ASSERT_EQ(again, first);
      ++sends;
      ASSERT_LE(sends, 20);
    }
    // Eleven sends are the first try plus ten retries, matching the ten retry notifications. Only
    // the eleventh failure raises error 10 and switches the controller off.
    EXPECT_EQ(sends, 11);
    ASSERT_EQ(rig.log.Errors.size(), 1u);
    EXPECT_EQ(rig.log.Errors[0], (TErrorRecord{comm::ceCmdError, 10}));
    EXPECT_EQ(rig.log.RxTxCount(comm::rtRetry), 10u);
    // Even rows answered without a time-out end in rtTimeOut, so the final failure is reported as
    // a time-out whatever broke the reply.
    EXPECT_EQ(rig.log.RxTxStates().back(), comm::rtTimeOut);
  }
}

// 0x71 is data in poll and version replies, not a checksum complaint. As
// written the version reply below was retried until the controller was switched off.
TEST(Rfl200cReplies, Byte71IsAcceptedInPollAndVersionReplies) {
  Rig rig(1);
  rig.Activate();
  rig.Next();
  // In a version reply the last byte carries I/O bits, so 0x71 is data. It has no 0x80 bit, hence
  // fail-safe; the relay time is 9 and the card count is 0*256 + 3 = 3.
  rig.Reply(Rep(1, 0x44, 0, 3, 9, 0x71));
  EXPECT_TRUE(rig.log.Errors.empty());
  EXPECT_EQ(rig.log.RxTxCount(comm::rtRetry), 0u);
  EXPECT_EQ(rig.drv->OutputRelayOpenTime(), 9);
  EXPECT_EQ(rig.drv->CardCount, 3u);
  EXPECT_EQ(rig.drv->OutputRelayType(), comm::lsFailSafe);
  EXPECT_EQ(rig.drv->GetHWInputs(1, 0), -1);  // not ready yet
  ASSERT_EQ(rig.log.Closed().size(), 1u);
  EXPECT_EQ(rig.log.Closed()[0].Result, comm::cmdrOK);

  comm::TCmd* p = rig.Next();
  ASSERT_EQ(p->CmdType, TRFL200C::cmPool);
  // A 0x56 reply of an unknown kind closes OK and raises nothing, unlike a reply with another code
  // such as 0x57, which raises 301 in the event table.
  rig.Reply(Rep(1, 0x56, 0, 0, 0, 0x71));  // an unknown poll kind
  EXPECT_TRUE(rig.log.Errors.empty());
  ASSERT_EQ(rig.log.Closed().size(), 2u);
  EXPECT_EQ(rig.log.Closed()[1].Result, comm::cmdrOK);
  EXPECT_TRUE(rig.drv->Active());
}

// A lookup reply cut short at the time-out is accepted when its seventh byte, the status, is 0x70
// or 0x74. Status 0x72 is retried, and six bytes never reach the status.
TEST(Rfl200cReplies, ShortLookupRepliesAtTheTimeOut) {
  struct Row {
    size_t Length;
    uint8_t Status;
    bool Accepted;
  };
  const Row rows[] = {{7, 0x70, true}, {8, 0x74, true}, {7, 0x74, true}, {7, 0x72, false}, {8, 0x72, false},
                      {6, 0x70, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.Length) + " bytes, status " + std::to_string(r.Status));
    Rig rig(1);
    rig.Start();
    TRFL200CPeer::cmdReadCard(*rig.drv, "12345678", -1);
    rig.Next();
    // With Length 7 the frame ends at the status byte. Length 8 keeps the 0x0D end byte but still
    // drops the check byte.
    rig.Reply(Rep(1, 0x43, 123, 178, 110, r.Status).substr(0, r.Length), true);
    if (r.Accepted) {
      ASSERT_EQ(rig.log.Closed().size(), 1u);
      EXPECT_EQ(rig.log.Closed()[0].Result, comm::cmdrOK);
      EXPECT_EQ(rig.Queued(), 0u);
    } else {
      EXPECT_TRUE(rig.log.Closed().empty());
      // A rejected short reply leaves the command open; the driver reports a retry instead of
      // closing it.
      EXPECT_EQ(rig.log.RxTxStates().back(), comm::rtRetry);
    }
    EXPECT_TRUE(rig.log.Errors.empty());
  }
}

// Each device status is reported as 302 with its text, then as 301.
TEST(Rfl200cReplies, StatusTable) {
  struct Row {
    uint8_t Status;
    const char* Text;
  };
  const Row rows[] = {{0x72, "Command Error (Wrong Command)"}, {0x74, "ID Not Found (Unregistered)"},
                      {0x75, "Register Memory Full"},         {0x76, "NACK (Not acknowledged)"},
                      {0x80, "Board ID Set Error (Write Error)"}, {0x73, ""}, {0x00, ""}, {0xFF, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Status);
    Rig rig(1);
    rig.Start();
    // An open-relay command is answered with code 0x52, and only the status byte varies. Statuses
    // without text, such as 0x73, 0x00 and 0xFF, still raise the same two errors.
    rig.drv->cmdOpenRelay(1, 0, 42);
    rig.Next();
    EXPECT_FALSE(rig.Reply(Rep(1, 0x52, 0xFF, 0, 0, r.Status)));
    const std::vector<TErrorRecord> expected = {{comm::ceCtrlError, 302}, {comm::ceCtrlError, 301}};
    EXPECT_EQ(rig.log.Errors, expected);
    ASSERT_EQ(rig.log.Closed().size(), 1u);
    EXPECT_EQ(rig.log.Closed()[0].Result, comm::cmdrError);
    char dump[8];
    // %X prints without padding, so 0x00 expects "$0 " and 0xFF expects "$FF ". Eight bytes hold
    // the longest, five with the terminator.
    std::snprintf(dump, sizeof dump, "$%X ", r.Status);
    const std::string head = std::string("Decode Unknown Response from controller! | Received Error Code ") + dump +
                             " (" + r.Text + ")| Tx-";
    EXPECT_EQ(rig.log.Closed()[0].Trace.substr(0, head.size()), head);
    // A device error closes the command as failed but leaves the controller on, unlike ten damaged
    // replies.
    EXPECT_TRUE(rig.drv->Active());
  }
  // 0x71 has text yet is absent from the rows because for a relay command it counts as a damaged
  // reply and is retried, not reported.
  EXPECT_EQ(TRFL200CPeer::StatusText(0x71), "LRC Error (Data Error)");
  EXPECT_EQ(TRFL200CPeer::StatusText(0x70), "");
}

// Start(0x00) leaves every input inactive and the output off. Each row's single bit then shows
// exactly one I/O change, and rows that change nothing log none.
TEST(Rfl200cReplies, PollStateTable) {
  struct Row {
    const char* Name;
    uint8_t Bits;
    std::vector<TIORecord> Io;
    comm::TLockType Lock;
  };
  const std::vector<Row> rows = {
      {"input 1", 0x08, {{comm::iotInput, 1, comm::ieLow, 0}}, comm::lsFailSafe},
      {"input 2", 0x04, {{comm::iotInput, 2, comm::ieLow, 0}}, comm::lsFailSafe},
      {"input 3", 0x02, {{comm::iotInput, 3, comm::ieLow, 0}}, comm::lsFailSafe},
      {"output 1", 0x01, {{comm::iotOutput, 1, comm::ieHigh, 0}}, comm::lsFailSafe},
      {"fail-secure", 0x80, {}, comm::lsFileSecure},
      {"bits 4-6 mean nothing", 0x70, {}, comm::lsFailSafe},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Rig rig(1);
    rig.Start(0x00);  // inputs inactive, output off
    comm::TCmd* p = rig.Next();
    ASSERT_EQ(p->CmdType, TRFL200C::cmPool);
    // The bit row goes in b5 and 0xA4 marks a state report. b3 and b4 give the card count 258.
    rig.Reply(Rep(1, 0x56, 1, 2, r.Bits, 0xA4));
    EXPECT_EQ(rig.log.IO, r.Io);
    EXPECT_EQ(rig.drv->OutputRelayType(), r.Lock);
    EXPECT_EQ(rig.drv->CardCount, 258u);
    // A state report leaves the pacing interval at 1000 ms.
    EXPECT_EQ(rig.drv->MaxTimeBetweenCmd, 1000u);
    EXPECT_TRUE(rig.log.Errors.empty());
  }
}

TEST(Rfl200cReplies, PollEventTable) {
  struct Row {
    const char* Name;
    std::string Reply;
    int Users, Inputs;
    comm::TEvents Kind;
    std::vector<TErrorRecord> Errors;
  };
  const std::vector<Row> rows = {
      {"granted", Rep(1, 0x56, 123, 178, 110, 0xA0), 1, 0, comm::eAccessGranted, {}},
      {"denied", Rep(1, 0x56, 0, 48, 57, 0xE0), 1, 0, comm::eAccessDenied, {}},
      {"exit button", Rep(1, 0x56, 0, 0, 0, 0xA2), 0, 1, comm::eExitButton, {}},
      {"another kind", Rep(1, 0x56, 1, 2, 3, 0x33), 0, 0, comm::eNone, {}},
      {"add echo", Rep(1, 0x41, 1, 2, 3, 0x70), 0, 0, comm::eNone, {}},
      {"delete echo", Rep(1, 0x42, 1, 2, 3, 0x74), 0, 0, comm::eNone, {}},
      {"another code", Rep(1, 0x57, 1, 2, 3, 0xA0), 0, 0, comm::eNone, {{comm::ceCtrlError, 301}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Rig rig(1);
    rig.Start();
    rig.Next();
    // The time is read before the reply, and the fake clock does not move during it. Events
    // therefore carry the driver's clock at decode time.
    const comm::TDateTime now = rig.fake.NowLocal();
    rig.Reply(r.Reply);
    ASSERT_EQ(static_cast<int>(rig.log.Users.size()), r.Users);
    ASSERT_EQ(static_cast<int>(rig.log.Inputs.size()), r.Inputs);
    if (r.Users) {
      const TUserRecord& u = rig.log.Users[0];
      EXPECT_EQ(u.Door, 1u);
      EXPECT_EQ(u.Reader, 1u);
      // The ids follow from the bytes. 178*256 + 110 = 45678 after 123 gives 12345678, and 48*256
      // + 57 = 12345 after 0 gives 012345; each is zero-padded to ten digits.
      EXPECT_EQ(u.User, r.Kind == comm::eAccessGranted ? "0012345678" : "0000012345");
      EXPECT_EQ(u.Password, "");
      EXPECT_EQ(u.Time, now);
      EXPECT_EQ(u.Kind, r.Kind);
    }
    if (r.Inputs) {
      const TInputRecord& i = rig.log.Inputs[0];
      // The exit button is reported as input 1, with door 0 and value 2.
      EXPECT_EQ(i.Input, 1);
      EXPECT_EQ(i.Door, 0);
      EXPECT_EQ(i.Time, now);
      EXPECT_EQ(i.Kind, comm::eExitButton);
      EXPECT_EQ(i.Value, 2);
    }
    EXPECT_EQ(rig.log.Errors, r.Errors);
    ASSERT_EQ(rig.log.Closed().size(), 1u);
    // Only the unknown code fails the poll; unknown kinds and add or delete echoes close OK.
    EXPECT_EQ(rig.log.Closed()[0].Result, r.Errors.empty() ? comm::cmdrOK : comm::cmdrError);
    EXPECT_EQ(rig.Queued(), 0u);  // no confirmation is sent
    EXPECT_TRUE(rig.log.IO.empty());
  }
}

// ---------------------------------------------------------------------------
// Card lookup flow.

struct LookupRow {
  const char* Name;
  int Kind;  // 2 add, 3 delete
  uint8_t Status;
  int32_t FollowUp;  // command number sent next, or -1
  // How the lookup command itself closes, whether or not a follow-up is sent.
  comm::TCommandResults LookupResult;
  std::vector<TErrorRecord> Errors;
};

// A card write first looks the card up. Add is sent unless the card was found (0x70), and delete
// only when it was found. A delete lookup with any other status than 0x70 or 0x74 is an error.
TEST(Rfl200cLookup, AddAndDeleteAfterTheLookup) {
  const std::vector<LookupRow> rows = {
      {"add, present", 2, 0x70, -1, comm::cmdrOK, {}},
      {"add, absent", 2, 0x74, TRFL200C::cmAddCard, comm::cmdrOK, {}},
      {"add, r: the device decides", 2, 0x72, TRFL200C::cmAddCard, comm::cmdrOK, {}},
      {"add, u", 2, 0x75, TRFL200C::cmAddCard, comm::cmdrOK, {}},
      {"delete, present", 3, 0x70, TRFL200C::cmDelCard, comm::cmdrOK, {}},
      {"delete, absent", 3, 0x74, -1, comm::cmdrOK, {}},
      // Only 't' proves the card is gone; as written these closed quietly as done.
      {"delete, r", 3, 0x72, -1, comm::cmdrError, {{comm::ceCtrlError, 302}}},
      {"delete, u", 3, 0x75, -1, comm::cmdrError, {{comm::ceCtrlError, 302}}},
      {"delete, v", 3, 0x76, -1, comm::cmdrError, {{comm::ceCtrlError, 302}}},
      {"delete, 80", 3, 0x80, -1, comm::cmdrError, {{comm::ceCtrlError, 302}}},
  };
  for (const LookupRow& r : rows) {
    SCOPED_TRACE(r.Name);
    Rig rig(1);
    rig.Start();
    // Five cards let a delete lower the count without reaching the zero case tested below.
    rig.drv->CardCount = 5;
    if (r.Kind == 2)
      rig.drv->cmdAddUser("0012345678", "1234", "", "Ann", 1, 3, 2, 42);
    else
      rig.drv->cmdDelUser("0012345678", "", "", "", 1, 0, 0, 42);
    TRFL200CPeer::cmdChangeLEDColor(*rig.drv, 0);  // something queued behind the request
    // The write is not sent first; the driver asks for the card with cmReadCards.
    comm::TCmd* lookup = rig.Next();
    ASSERT_EQ(lookup->CmdType, TRFL200C::cmReadCards);
    // The card bytes 123, 178, 110 in the lookup reply are reused by the follow-up frame in Cmd[3]
    // to Cmd[5].
    rig.Reply(Rep(1, 0x43, 123, 178, 110, r.Status));
    EXPECT_EQ(rig.log.Errors, r.Errors);
    ASSERT_EQ(rig.log.Closed().size(), 1u);
    EXPECT_EQ(rig.log.Closed()[0].Result, r.LookupResult);
    if (r.FollowUp >= 0) {
      ASSERT_EQ(rig.Queued(), 2u);
      // The follow-up goes ahead of the LED command already queued, so the write comes straight
      // after its lookup.
      comm::TCmd* follow = rig.QueuedAt(0);  // at the head of the queue
      EXPECT_EQ(follow->CmdType, r.FollowUp);
      EXPECT_EQ(follow->DBID, 42u);
      EXPECT_EQ(static_cast<uint8_t>(follow->Cmd[3]), 123);
      EXPECT_EQ(static_cast<uint8_t>(follow->Cmd[4]), 178);
      EXPECT_EQ(static_cast<uint8_t>(follow->Cmd[5]), 110);
      if (r.FollowUp == TRFL200C::cmAddCard) {
        EXPECT_EQ(static_cast<uint8_t>(follow->Cmd[6]), 2);
      }
      // The requester's DBID 42 moves to the follow-up, and the lookup itself closes with 0.
      EXPECT_EQ(rig.log.Closed()[0].DBID, 0u);
      // The device's answer to the real command moves the card count.
      const uint32_t before = rig.drv->CardCount;
      rig.Next();
      // The follow-up is answered with its own code (Cmd[2]) and status 0x70, which confirms the
      // write.
      rig.Reply(Rep(1, static_cast<uint8_t>(follow->Cmd[2]), 123, 178, 110, 0x70));
      // With CardCount 5, an add ends at 6 and a delete at 4.
      EXPECT_EQ(rig.drv->CardCount, r.FollowUp == TRFL200C::cmAddCard ? before + 1 : before - 1);
    } else {
      ASSERT_EQ(rig.Queued(), 1u);
      EXPECT_EQ(rig.QueuedAt(0)->CmdType, TRFL200C::cmLedColor);
      // Nothing more is sent: the lookup carries the requester's id (also when it failed).
      EXPECT_EQ(rig.log.Closed()[0].DBID, 42u);
    }
    if (r.LookupResult == comm::cmdrError) {
      // Lookup errors start with the status text, without the unknown-response prefix seen in the
      // status table.
      const std::string head = "Received Error Code $";
      EXPECT_EQ(rig.log.Closed()[0].Trace.substr(0, head.size()), head);
    }
  }
}

TEST(Rfl200cLookup, ReadCardSendsNothingMore) {
  // A read with no requester closes OK whatever the status, even 0x72, which fails a relay
  // command.
  for (uint8_t status : {0x70, 0x74, 0x72}) {
    SCOPED_TRACE(status);
    Rig rig(1);
    rig.Start();
    TRFL200CPeer::cmdReadCard(*rig.drv, "12345", -1);
    rig.Next();
    rig.Reply(Rep(1, 0x43, 0, 48, 57, status));
    EXPECT_EQ(rig.Queued(), 0u);
    EXPECT_TRUE(rig.log.Errors.empty());
    ASSERT_EQ(rig.log.Closed().size(), 1u);
    EXPECT_EQ(rig.log.Closed()[0].Result, comm::cmdrOK);
  }
}

// Start's replies report 0 cards. The real delete skips the lookup, and its success must not take
// the unsigned zero to its maximum.
TEST(Rfl200cLookup, DeleteAtCardCountZeroDoesNotWrap) {
  Rig rig(1);
  rig.Start();
  EXPECT_EQ(rig.drv->CardCount, 0u);
  TRFL200CPeer::cmdDelUserReal(*rig.drv, "12345678", "", "", "", 1, 0, 0, -1);
  rig.Next();
  rig.Reply(Rep(1, 0x42, 123, 178, 110, 0x70));
  EXPECT_EQ(rig.drv->CardCount, 0u);
}

// ---------------------------------------------------------------------------
// Toggle, LED, initialisation, address.

TEST(Rfl200cSettings, ToggleShowsOnlyAfterTheDeviceConfirms) {
  Rig rig(1);
  rig.Start();
  // Queuing the toggle does not change the reported mode; it stays false until acknowledged.
  TRFL200CPeer::SetToggleMode(*rig.drv, true);
  EXPECT_FALSE(rig.drv->ToggleMode());
  // The device cannot report its mode: unknown until it acknowledges one.
  EXPECT_NE(rig.drv->GenConfiguration().find("ToggleMode=-1\r\n"), std::string::npos);
  rig.Next();
  // Because status 0x72 is a refusal, the mode stays unknown and GenConfiguration keeps writing
  // -1.
  rig.Reply(Rep(1, 0x58, 0, 0, 2, 0x72));  // refused: no change
  EXPECT_FALSE(rig.drv->ToggleMode());
  EXPECT_FALSE(rig.drv->ToggleModeKnown());
  EXPECT_NE(rig.drv->GenConfiguration().find("ToggleMode=-1\r\n"), std::string::npos);
  TRFL200CPeer::SetToggleMode(*rig.drv, true);
  rig.Next();
  rig.Reply(Rep(1, 0x58, 0, 0, 2, 0x70));
  EXPECT_TRUE(rig.drv->ToggleMode());
  EXPECT_TRUE(rig.drv->ToggleModeKnown());
  EXPECT_NE(rig.drv->GenConfiguration().find("ToggleMode=1\r\n"), std::string::npos);
}

// As written the LED mode stayed 0, so every apply turned a green device red again.
TEST(Rfl200cSettings, TheConfirmedLedColourIsRemembered) {
  Rig rig(1);
  rig.Start();
  TRFL200CPeer::cmdChangeLEDColor(*rig.drv, 1);
  // LedMode reads 0 while the mode is unknown, but the configuration text writes -1, so unknown
  // can be told apart from mode 0.
  EXPECT_EQ(rig.drv->LedMode(), 0);
  EXPECT_NE(rig.drv->GenConfiguration().find("LedMode=-1\r\n"), std::string::npos);
  rig.Next();
  rig.Reply(Rep(1, 0x53, 0, 0, 1, 0x70));
  EXPECT_EQ(rig.drv->LedMode(), 1);
  EXPECT_NE(rig.drv->GenConfiguration().find("LedMode=1\r\n"), std::string::npos);
  TRFL200CPeer::cmdChangeLEDColor(*rig.drv, 0);
  rig.Next();
  rig.Reply(Rep(1, 0x53, 0, 0, 0, 0x76));  // not acknowledged
  // A refusal keeps the last confirmed colour.
  EXPECT_EQ(rig.drv->LedMode(), 1);
}

// Two applies before the first is answered: each acknowledgement takes the
// value its own command carried. With one "last sent" value the first
// acknowledgement took the second apply's mode.
TEST(Rfl200cSettings, TwoQuickAppliesTakeEachCommandsOwnValue) {
  Rig rig(1);
  rig.Start();
  // Each apply yields a toggle command and then an LED command, as the order of the four commands
  // taken below shows.
  rig.drv->SetConfiguration("ToggleMode=1\r\nLedMode=1\r\n");
  rig.Next();
  rig.Reply(Rep(1, 0x56, 0, 0, 0x0E, 0xA4));  // the apply runs at this reply
  rig.drv->SetConfiguration("ToggleMode=0\r\nLedMode=0\r\n");
  comm::TCmd* t1 = rig.Next();
  ASSERT_EQ(t1->CmdType, TRFL200C::cmToggle);
  rig.Reply(Rep(1, 0x58, 0, 0, 2, 0x70));  // the second apply runs here
  // The first acknowledgement sets true, the first apply's value, although the second apply
  // already asked for false.
  EXPECT_TRUE(rig.drv->ToggleMode());
  comm::TCmd* l1 = rig.Next();
  ASSERT_EQ(l1->CmdType, TRFL200C::cmLedColor);
  rig.Reply(Rep(1, 0x53, 0, 0, 1, 0x70));
  EXPECT_EQ(rig.drv->LedMode(), 1);
  comm::TCmd* t2 = rig.Next();
  ASSERT_EQ(t2->CmdType, TRFL200C::cmToggle);
  rig.Reply(Rep(1, 0x58, 0, 0, 1, 0x72));  // the device refuses the second toggle
  // The second toggle carried false; its refusal leaves true.
  EXPECT_TRUE(rig.drv->ToggleMode());
  comm::TCmd* l2 = rig.Next();
  ASSERT_EQ(l2->CmdType, TRFL200C::cmLedColor);
  rig.Reply(Rep(1, 0x53, 0, 0, 0, 0x70));
  EXPECT_EQ(rig.drv->LedMode(), 0);
}

TEST(Rfl200cSettings, InitKinds) {
  for (comm::TSystemInits kind : {comm::siFull, comm::siUsers}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Rig rig(1);
    rig.Start();
    rig.Next();
    // b3 and b4 (0, 7) set CardCount to 7, so the reset after the init is visible.
    rig.Reply(Rep(1, 0x56, 0, 7, 0x0E, 0xA4));
    ASSERT_EQ(rig.drv->CardCount, 7u);
    rig.drv->cmdSystemInit(kind, 42);
    comm::TCmd* q = rig.Next();
    ASSERT_EQ(q->CmdType, TRFL200C::cmSysInit);
    EXPECT_EQ(q->DBID, 42u);
    // A successful init zeroes the card count and queues a version read to load the configuration
    // again.
    rig.Reply(Rep(1, 0x51, 0, 0, 0, 0x70));
    EXPECT_EQ(rig.drv->CardCount, 0u);
    comm::TCmd* v = rig.Next();
    ASSERT_EQ(v->CmdType, TRFL200C::cmGetVersion);
    EXPECT_TRUE(rig.log.Errors.empty());
  }
  // "Delete all events" must not wipe the cards: as written it sent 'Q'.
  for (comm::TSystemInits kind : {comm::siEvents, comm::siTSClear, comm::siOrrin}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Rig rig(1);
    rig.Start();
    rig.drv->cmdSystemInit(kind, 42);
    // These kinds send nothing and raise kRequestRefusedError at once.
    EXPECT_EQ(rig.Queued(), 0u);
    ASSERT_EQ(rig.log.Errors.size(), 1u);
    EXPECT_EQ(rig.log.Errors[0], (TErrorRecord{comm::ceCustomError, comm::kRequestRefusedError}));
  }
}

TEST(Rfl200cSettings, AddressChangeIsRecordedAndEmptiesTheQueue) {
  Rig rig(1);
  rig.Start();
  // The LED command queued behind the address change is dropped once the change succeeds.
  rig.drv->cmdChangeID(9, -1);
  TRFL200CPeer::cmdChangeLEDColor(*rig.drv, 1);
  comm::TCmd* c = rig.Next();
  ASSERT_EQ(c->CmdType, TRFL200C::cmChangeID);
  rig.Reply(Rep(1, 0x39, 0, 0, 9, 0x70));
  EXPECT_EQ(rig.drv->ID, 9u);
  ASSERT_EQ(rig.log.Notifies.size(), 1u);
  EXPECT_EQ(rig.log.Notifies[0], (TNotifyRecord{comm::sjIDChange, comm::snUpdate, 1}));
  EXPECT_EQ(rig.Queued(), 0u);
  EXPECT_EQ(rig.drv->Stat().CmdQueue, 0u);
  // Frames now carry the new address.
  comm::TCmd* p = rig.Next();
  EXPECT_EQ(static_cast<uint8_t>(p->Cmd[1]), 9);

  Rig refused(1);
  refused.Start();
  refused.drv->cmdChangeID(9, -1);
  refused.Next();
  // Status 0x80 refuses the change: the address stays 1, no notify is raised, and errors 302 then
  // 301 follow.
  refused.Reply(Rep(1, 0x39, 0, 0, 9, 0x80));
  EXPECT_EQ(refused.drv->ID, 1u);
  EXPECT_TRUE(refused.log.Notifies.empty());
  const std::vector<TErrorRecord> expected = {{comm::ceCtrlError, 302}, {comm::ceCtrlError, 301}};
  EXPECT_EQ(refused.log.Errors, expected);
}

TEST(Rfl200cReplies, CommandWithoutReplyIsClosedAtOnce) {
  Rig rig(1);
  rig.Start();
  TRFL200CPeer::cmdShowLEDSystemAddress(*rig.drv, 1);
  comm::TCmd* c = rig.Next();
  // ExpectedCount -1 marks a command that wants no reply, though its framing characters are still
  // set.
  ASSERT_EQ(c->ExpectedCount, -1);
  EXPECT_EQ(c->ExpectedStartChar, "\x01");
  EXPECT_EQ(c->ExpectedEndChar, "\x0D");
  const uint32_t count = rig.drv->Stat().CmdCount;
  // An empty reply without a time-out closes and counts the command, with no error.
  rig.Reply("", false);
  EXPECT_FALSE(rig.drv->Cmd);
  EXPECT_EQ(rig.drv->Stat().CmdCount, count + 1);
  EXPECT_TRUE(rig.log.Errors.empty());
}

TEST(Rfl200cReplies, ScanProbeUsesFiftyMillisecondsAndOneRetry) {
  // AutoDetectMode is set before Activate, so the version read at address 4 goes out as a short
  // probe.
  Rig rig(4);
  rig.drv->AutoDetectMode = true;
  rig.Activate();
  ASSERT_EQ(rig.Queued(), 1u);
  comm::TCmd* v = rig.Next();
  ASSERT_EQ(v->CmdType, TRFL200C::cmGetVersion);
  EXPECT_EQ(v->TimeOutTime, 50u);
  // One retry and a 1 ms interval let a scan move on quickly from an address that does not answer.
  EXPECT_EQ(rig.drv->MaxTriesCmd, 1);
  EXPECT_EQ(rig.drv->MaxTimeBetweenCmd, 1u);
  rig.Reply("", true);
  EXPECT_EQ(rig.Next(), v);  // one retry
  rig.Reply("", true);
  // When the single retry also times out, the driver switches off and ends with rtTimeOut.
  EXPECT_FALSE(rig.drv->Active());
  EXPECT_EQ(rig.log.RxTxStates().back(), comm::rtTimeOut);
}

}  // namespace
