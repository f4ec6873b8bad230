// The command in flight is settled once, before what its reply raises: a
// handler of a poll event or of a controller error meets a closed command,
// may queue commands or switch the controller off (and on again), and the
// command is counted once. The reply check and the poll record read from
// bytes alone.
#include <chrono>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "IdteckTestUtil.h"

using namespace idtecktest;
using comm::TCmd;
using comm::TIdteckCheck;
using comm::TIdteckPollRecord;
using C = comm::TIdteckController;

namespace {

// Stamp for the same date and time as june8 in the poll record test; the poll tests append it to
// records and expect When to equal that date.
const std::string kJune8 = idtecktest::Stamp(2017, 6, 8, 4, 10, 15, 30);

// What a handler saw of the command in flight.
struct TSeen {
  // These defaults are what Look returns when no command is in flight, so a handler that met an
  // empty slot shows HasCommand false and no state or result.
  bool HasCommand = false;
  comm::TCommandState State = comm::csWaitForSend;
  comm::TCommandResults Result = comm::cmdrNone;
};

// Copies state and result while the handler runs, so whatever the handler or later settling does
// to the command cannot change what the test checks afterwards.
TSeen Look(const C& c) {
  if (!c.Cmd) return {};
  return {true, c.Cmd->State, c.Cmd->CmdResult};
}

// The queue a controller has right after it is switched on.
std::vector<int32_t> StartupQueue(Variant v) {
  // Uses a separate driver so the expected queue comes from a controller the test has not touched;
  // the off-and-on case compares against it.
  Driver fresh(v);
  fresh->SetActive(true);
  return fresh.QueuedTypes();
}

// Name is also the key both tests match by string to pick the expected queue and to spot the
// off-and-on case, so a renamed case needs those comparisons renamed too.
struct THandlerCase {
  const char* Name;
  std::function<void(C&)> Handler;
  // Whether the controller must be on once the reply has been handled.
  bool ActiveAfter;
};

// Function-local static: both tests share one list, built on first use.
const std::vector<THandlerCase>& HandlerCases() {
  static const std::vector<THandlerCase> cases{
      {"queues a command", [](C& c) { c.cmdGetVersion(-1); }, true},
      {"switches the controller off", [](C& c) { c.SetActive(false); }, false},
      // Off and on again releases the command in flight and starts over.
      {"switches it off and on again",
       [](C& c) {
         c.SetActive(false);
         c.SetActive(true);
       },
       true},
  };
  return cases;
}

// Runs each handler case against both variants, with a poll reply that carries a card record.
TEST(IdteckSettle, PollEventHandlersMeetASettledCommand) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    for (const THandlerCase& c : HandlerCases()) {
      SCOPED_TRACE(std::string(Name(v)) + ": " + c.Name);
      Driver d(v);
      d.StartClean();
      std::vector<TSeen> seen;
      // The snapshot is taken before the case's action runs, so seen[0] shows the command as the
      // handler met it, not as the handler left it.
      d->OnUserEvent = [&](comm::TBaseController*, uint32_t, uint32_t, const std::string&, const std::string&,
                           const comm::TDateTime&, comm::TEvents) {
        seen.push_back(Look(*d));
        c.Handler(*d);
        return true;
      };
      d->cmdPool();
      // The fake clock is moved on before Take, which must then hand out the poll command.
      d.Fake().Advance(std::chrono::seconds(2));
      ASSERT_NE(d.Take(), nullptr);
      // Cleared after sending, so the rx/tx check below covers only the handling of the reply.
      d.log.Clear();
      // A card record for reader 1 with final digit 0, the layout the poll record test reads as an
      // access-granted user event.
      d.Answer(d.ReplyFrame('V', "2" "1" "12345678" + kJune8 + "0"));
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_TRUE(seen[0].HasCommand);
      // Finished and OK when the handler ran: the command was settled before the event was raised.
      EXPECT_EQ(seen[0].State, comm::csFinish);
      EXPECT_EQ(seen[0].Result, comm::cmdrOK);
      // Closed once, as done, and no longer in flight.
      EXPECT_EQ(d->Cmd, nullptr);
      // One count in all three cases, so switching off (or off and on) inside the handler does not
      // count the settled command a second time.
      EXPECT_EQ(d->Stat().CmdCount, 1u);
      EXPECT_EQ(d->Stat().CmdResults[comm::cmdrOK], 1u);
      EXPECT_EQ(d->Active(), c.ActiveAfter);
      // The event was stored, so it is confirmed, after whatever the handler queued.
      std::vector<int32_t> queue;
      // Commands the handler queued come first; the poll confirmation is appended after them.
      if (std::string(c.Name) == "queues a command") queue = {C::cmGetVersion};
      if (std::string(c.Name) == "switches it off and on again") queue = StartupQueue(v);
      queue.push_back(C::cmPoolConfirm);
      EXPECT_EQ(d.QueuedTypes(), queue);
      // Exactly one receive step: nothing the handler did added an rx/tx step.
      EXPECT_EQ(d.log.RxTxStates(), std::vector<comm::TRxTxStates>{comm::rtReceive});
      EXPECT_TRUE(d.log.Errors.empty());
    }
  }
}

// The same handler cases meet the error callback instead, for three kinds of reply to a card count
// read on Zarn100.
TEST(IdteckSettle, ErrorHandlersMeetASettledCommand) {
  struct Reply {
    const char* Name;
    std::string Data;
    // The code OnControllerError must pass: the device's error byte, 301 for the unknown reply, or
    // 10 for the final time-out, the code ErrorsWith(10) counts for time-outs below.
    uint32_t Code;
    // The result the handler sees on the finished command; a device error and the final time-out
    // both leave it cmdrNone.
    comm::TCommandResults Result;
    // A reply that fails its check, given on the last try: the final
    // time-out, which leaves the finished command in flight.
    bool LastTryFails = false;
  };
  const Reply replies[] = {
      {"device error", "C", 'C', comm::cmdrNone},
      {"unknown reply", "1234", 301, comm::cmdrError},  // a count read holds five digits
      {"damaged frame on the last try", "12345", 10, comm::cmdrNone, true},
  };
  for (const Reply& r : replies) {
    for (const THandlerCase& c : HandlerCases()) {
      SCOPED_TRACE(std::string(r.Name) + ": " + c.Name);
      Driver d(Variant::Zarn100);
      d.StartClean();
      // Preset so the last check shows that none of the three replies stored a count.
      d->CardCount = 7;
      std::vector<TSeen> seen;
      d->OnControllerError = [&](comm::TBaseController*, comm::TControllerErrors, uint32_t code) {
        EXPECT_EQ(code, r.Code);
        seen.push_back(Look(*d));
        c.Handler(*d);
      };
      TIdteckPeer::cmdReadRegisteredCardsCount(*d);
      ASSERT_NE(d.Take(), nullptr);
      // Frame built with the command code the controller uses for cmReadCards, so only the data
      // differs between rows.
      std::string frame = d.ReplyFrame(comm::IdteckCommandCodes[C::cmReadCards], r.Data);
      if (r.LastTryFails) {
        frame.back() = 'x';  // neither the end byte nor the awaited length
        // Tries at MaxTriesCmd makes this the last try, so the failed check ends in the final
        // time-out instead of a retry.
        d->Cmd->Tries = static_cast<decltype(d->Cmd->Tries)>(d->MaxTriesCmd);
      }
      d.log.Clear();
      d.Answer(frame);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_TRUE(seen[0].HasCommand);
      EXPECT_EQ(seen[0].State, comm::csFinish);
      EXPECT_EQ(seen[0].Result, r.Result);
      // Off and on again releases even the finished command left by the time-out, so that case
      // joins the settled branch.
      const bool switchedOnAgain = std::string(c.Name) == "switches it off and on again";
      // ActiveAfter is not checked here: the time-out left the controller off even when the
      // handler's action would have kept it on.
      if (r.LastTryFails && !switchedOnAgain) {
        // Closed on the controller's next turn; the time-out switched it off.
        ASSERT_NE(d->Cmd, nullptr);
        EXPECT_EQ(d->Cmd->State, comm::csFinish);
        EXPECT_FALSE(d->Active());
      } else {
        EXPECT_EQ(d->Cmd, nullptr);
        EXPECT_EQ(d->Stat().CmdCount, 1u);
        EXPECT_EQ(d->Stat().CmdResults[r.Result], 1u);
        EXPECT_EQ(d->Active(), c.ActiveAfter);
      }
      // Still 7 for every reply: no error path writes a count.
      EXPECT_EQ(d->CardCount, 7u);
      // Every logged rx/tx step happened with a command in flight.
      for (const auto& step : d.log.RxTx) EXPECT_TRUE(step.HasCommand) << "rx/tx state " << int(step.State);
    }
  }
}

// First half: a reply to a timed-out try is still taken as the answer; second half: a reply after
// the final time-out is only closed out.
TEST(IdteckSettle, AReplyAfterTheTimeOut) {
  Driver d(Variant::Zarn100);
  d.StartClean();
  // Read by GetAPB as apbEnabledD1, as checked after the reply is taken.
  const std::string reply = d.ReplyFrame('_', "5");
  // The first try times out; the reply to it arrives while the command is
  // open again: taken once, as the answer.
  TIdteckPeer::cmdGetAPB(*d);
  ASSERT_NE(d.Take(), nullptr);
  // An empty answer flagged as a time-out: one try used, and the command stays in flight to be
  // sent again.
  d.Answer("", true);
  ASSERT_NE(d->Cmd, nullptr);
  EXPECT_EQ(d->Cmd->Tries, 1);
  // The late reply to the first try is accepted, counted once and applied.
  d.Answer(reply);
  EXPECT_EQ(d->Cmd, nullptr);
  EXPECT_EQ(d->Stat().CmdCount, 1u);
  EXPECT_EQ(d->Stat().CmdResults[comm::cmdrOK], 1u);
  EXPECT_EQ(d->GetAPB(), comm::apbEnabledD1);

  // The last try times out: the command is finished and the controller off.
  // A reply arriving after that closes it once, unread, and raises no
  // second time-out.
  TIdteckPeer::SetAPB(*d, comm::apbDisabled);
  // Emptying the queue makes the next Take hand out this GetAPB rather than anything left from the
  // first half.
  d->ClearCmdList();
  TIdteckPeer::cmdGetAPB(*d);
  d.Fake().Advance(std::chrono::seconds(2));
  ASSERT_NE(d.Take(), nullptr);
  // Capped at 20 time-outs so a command that never finishes fails the assertion below instead of
  // looping forever.
  for (int tries = 0; d->Cmd->State != comm::csFinish && tries < 20; ++tries) d.Answer("", true);
  ASSERT_EQ(d->Cmd->State, comm::csFinish);
  EXPECT_FALSE(d->Active());
  // The repeated time-outs raise one error with code 10, only at the end.
  EXPECT_EQ(d.log.ErrorsWith(10), 1u);
  d.log.Clear();
  // Data "6" differs from the first reply, yet APB stays disabled below: the reply closes the
  // command without being applied.
  d.Answer(d.ReplyFrame('_', "6"));
  EXPECT_EQ(d->Cmd, nullptr);
  EXPECT_EQ(d->Stat().CmdCount, 2u);
  EXPECT_EQ(d->GetAPB(), comm::apbDisabled);
  EXPECT_TRUE(d.log.Errors.empty());
  EXPECT_EQ(d.log.RxTxStates(), std::vector<comm::TRxTxStates>{comm::rtReceive});
  // Nothing else is due, and the count stays at 2: the late reply closed the command once.
  EXPECT_EQ(d.Take(), nullptr);
  EXPECT_EQ(d->Stat().CmdCount, 2u);
}

// ---------------------------------------------------------------------------
// The reply check, from bytes.

TEST(IdteckReplyValue, Check) {
  // Expected 10 matches this frame's length; 0 in the rows means reading up to the end byte.
  const std::string z = RequestFrame(Variant::Zarn100, 1, '_', "5");  // ten bytes
  std::string wrongEnd = z;
  wrongEnd.back() = 'x';
  struct Row {
    const char* Name;
    Variant V;
    std::string Frame;
    int32_t Expected;
    TIdteckCheck Check;
    uint8_t Code;
    int DataSize;  // -1: no record
  };
  // A wrong end byte passes only when a fixed expected length equals the frame length; an error
  // code counts only as the sole data byte ("CC" is Ok); on Zarn100 a frame without data is Bad,
  // while on iTDC it gives an empty record.
  const Row rows[] = {
      {"empty", Variant::Zarn100, "", 10, TIdteckCheck::Bad, 0, -1},
      {"nine bytes", Variant::Zarn100, RequestFrame(Variant::Zarn100, 1, '_', ""), 0, TIdteckCheck::Bad, 0, -1},
      {"ten bytes", Variant::Zarn100, z, 10, TIdteckCheck::Ok, 0, 1},
      {"wrong end byte, expected length", Variant::Zarn100, wrongEnd, 10, TIdteckCheck::Ok, 0, 1},
      {"wrong end byte, other length", Variant::Zarn100, wrongEnd, 11, TIdteckCheck::Bad, 0, 1},
      {"wrong end byte, up to the end byte", Variant::Zarn100, wrongEnd, 0, TIdteckCheck::Bad, 0, 1},
      {"device error", Variant::Zarn100, RequestFrame(Variant::Zarn100, 1, 'A', "C"), 10, TIdteckCheck::DeviceError,
       'C', 1},
      {"NACK", Variant::iTDC, RequestFrame(Variant::iTDC, 1, 'A', "0"), 11, TIdteckCheck::DeviceError, '0', 1},
      {"Y is no error", Variant::iTDC, RequestFrame(Variant::iTDC, 1, 'A', "Y"), 11, TIdteckCheck::Ok, 0, 1},
      {"error code among more data", Variant::Zarn100, RequestFrame(Variant::Zarn100, 1, 'A', "CC"), 0,
       TIdteckCheck::Ok, 0, 2},
      {"iTDC without data", Variant::iTDC, RequestFrame(Variant::iTDC, 1, 'V', ""), 0, TIdteckCheck::Ok, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    const comm::TIdteckReply reply =
        comm::ReadIdteckReply(r.Frame, idtecksim::AddressDigits(r.V), r.Expected);
    EXPECT_EQ(reply.Check, r.Check);
    EXPECT_EQ(reply.ErrorCode, r.Code);
    ASSERT_EQ(reply.Record.has_value(), r.DataSize >= 0);
    if (reply.Record) {
      EXPECT_EQ(reply.Record->GetDataSize(), r.DataSize);
    }
  }
}

// ---------------------------------------------------------------------------
// The verdict on the command in flight, from the command and its reply: how
// it ends, why, the error raised after settling and what the reply carries.
// The check leaves the command as it was.

TEST(IdteckReplyValue, Verdict) {
  using E = comm::TIdteckEnd;
  // Compares only which alternative the value holds, not its contents.
  auto index = [](comm::TIdteckValue v) { return v.index(); };
  // Index of the empty alternative, for rows whose verdict carries no value.
  const size_t none = index(std::monostate{});
  const Variant z = Variant::Zarn100;
  std::string wrongEnd = RequestFrame(z, 1, 'V', "9");
  wrongEnd.back() = 'x';
  struct Row {
    const char* Name;
    int32_t Command;
    uint8_t Tries;
    bool Timeout;
    int32_t Expected;
    std::string Frame;
    E End;
    std::string Reason;
    uint32_t ErrorCode;
    size_t Value;
  };
  // Rows show: a poll time-out ends TimedOut even with partial bytes, while a whole reply at the
  // time-out is Done; confirmations end Unanswered or Unconfirmed instead of TimedOut or Retry; a
  // retried delete of a missing card ends AlreadyDeleted with error code 0; Expected -1 ends
  // Unread.
  const Row rows[] = {
      {"poll without a reply", C::cmPool, 0, true, 0, "", E::TimedOut, "", 0, none},
      {"six bytes at the time-out", C::cmPool, 0, true, 0, RequestFrame(z, 1, 'V', "9").substr(0, 6), E::TimedOut,
       "", 0, none},
      {"confirmation without a reply", C::cmPoolConfirm, 0, true, 10, "", E::Unanswered, "no reply", 0, none},
      {"a whole reply at the time-out", C::cmReadCards, 0, true, 0, RequestFrame(z, 1, 'D', "00042"), E::Done, "", 0,
       index(comm::TIdteckCardCount{})},
      {"device error", C::cmAddCard, 0, false, 10, RequestFrame(z, 1, 'A', "B"), E::DeviceError,
       "ID MEMORY FULL ERROR", 'B', none},
      {"delete, not in memory", C::cmDelCard, 0, false, 10, RequestFrame(z, 1, 'B', "D"), E::DeviceError,
       "ID IS NOT IN MEMORY ERROR", 'D', none},
      {"retried delete, not in memory", C::cmDelCard, 1, false, 10, RequestFrame(z, 1, 'B', "D"), E::AlreadyDeleted,
       "ID IS NOT IN MEMORY ERROR", 0, none},
      {"failed check", C::cmPool, 0, false, 0, wrongEnd, E::Retry, "", 0, none},
      {"confirmation, failed check", C::cmPoolConfirm, 0, false, 0, wrongEnd, E::Unconfirmed, "damaged reply", 0,
       none},
      {"no reply wanted", C::cmGetVersion, 0, false, -1, RequestFrame(z, 1, '@', "ABCD"), E::Unread, "", 0, none},
      {"card count", C::cmReadCards, 0, false, 0, RequestFrame(z, 1, 'D', "00042"), E::Done, "", 0,
       index(comm::TIdteckCardCount{})},
      {"card count, not digits", C::cmReadCards, 0, false, 0, RequestFrame(z, 1, 'D', "0004x"), E::Damaged,
       "Damaged reply", 0, none},
      {"card count, four digits", C::cmReadCards, 0, false, 0, RequestFrame(z, 1, 'D', "0042"), E::Unknown,
       "Decode Unknown Response from controller!", 301, none},
      {"mode read, no mode", C::cmLedColor, 0, false, 0, RequestFrame(z, 1, 0xF5, std::string(1, '\x0B')),
       E::Damaged, "Damaged reply", 0, none},
      {"card write acknowledged", C::cmAddCard, 0, false, 10, RequestFrame(z, 1, 'A', "Z"), E::Done, "", 0,
       index(comm::TIdteckCardsChanged{})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TCmd cmd(0);
    cmd.CmdType = r.Command;
    cmd.Tries = r.Tries;
    cmd.Timeout = r.Timeout;
    cmd.ExpectedCount = r.Expected;
    // State and ErrorDescription get known values so the checks after the verdict can show that
    // CheckIdteckReply wrote nothing back.
    cmd.State = comm::csSent;
    cmd.Result = r.Frame;
    cmd.ErrorDescription = "Rx | ";
    // Every row uses the Zarn100 tables, matching frames built for z.
    const comm::TIdteckVerdict v = comm::CheckIdteckReply(comm::Zarn100Variant, cmd);
    EXPECT_EQ(v.End, r.End);
    EXPECT_EQ(v.Reason, r.Reason);
    EXPECT_EQ(v.ErrorCode, r.ErrorCode);
    EXPECT_EQ(v.Value.index(), r.Value);
    // Nothing of the command was touched.
    EXPECT_EQ(cmd.State, comm::csSent);
    EXPECT_EQ(cmd.CmdResult, comm::cmdrNone);
    EXPECT_EQ(cmd.Timeout, r.Timeout);
    EXPECT_EQ(cmd.Tries, r.Tries);
    EXPECT_EQ(cmd.ErrorDescription, "Rx | ");
  }
}

// ---------------------------------------------------------------------------
// Poll event records, from bytes.

std::string InputRecord(Variant v, char kind, int input, const std::string& stamp, const std::string& digit) {
  // Kind character, input number, five zeros on iTDC only, the stamp, then an optional state
  // digit.
  std::string r(1, kind);
  r += std::to_string(input);
  if (v == Variant::iTDC) r += "00000";
  return r + stamp + digit;
}

TEST(IdteckPollRecordValue, Records) {
  fake::InstalledFakePlatform fake;
  const comm::TDateTime june8(2017, 6, 8, 10, 15, 30);
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    // The variant tables are picked to match the frames built for v.
    const comm::TIdteckVariant& variant = v == Variant::Zarn100 ? comm::Zarn100Variant : comm::iTDCVariant;
    struct Row {
      const char* Name;
      std::string Data;
      bool Damaged;
      TIdteckPollRecord::TKind Kind;
      int32_t Input;
      comm::TEvents Event;
    };
    // A state record needs exactly ten 0/1 digits; kinds 3 and 5 need a state digit, and state 2
    // is ignored; kind 4 maps by input number (1 exit button, 2 door contact, 3 sensor, 7
    // ignored); an unknown kind is not damaged but yields nothing, while empty data is damaged.
    const Row rows[] = {
        {"state", "1" "1010110011", false, TIdteckPollRecord::prState, 0, comm::eNone},
        {"state cut short", "1" "101011001", true, TIdteckPollRecord::prNothing, 0, comm::eNone},
        {"state with a letter", "1" "10101100x1", true, TIdteckPollRecord::prNothing, 0, comm::eNone},
        {"card", "2" "2" "12345678" + kJune8 + "0", false, TIdteckPollRecord::prUser, 0, comm::eAccessGranted},
        {"card cut short", "2" "2" "12345678" + kJune8, true, TIdteckPollRecord::prNothing, 0, comm::eNone},
        {"card with a bad stamp", "2" "2" "12345678" "2017x6084101530" "0", true, TIdteckPollRecord::prNothing, 0,
         comm::eNone},
        {"left open", InputRecord(v, '3', 2, kJune8, "0"), false, TIdteckPollRecord::prInput, 2,
         comm::eOvertimeDoorOpen},
        {"closed again", InputRecord(v, '3', 2, kJune8, "1"), false, TIdteckPollRecord::prInput, 2,
         comm::eOvertimeDoorClose},
        {"forced open", InputRecord(v, '5', 2, kJune8, "0"), false, TIdteckPollRecord::prInput, 2,
         comm::eForcedDoorOpened},
        {"door state 2 ignored", InputRecord(v, '5', 2, kJune8, "2"), false, TIdteckPollRecord::prNothing, 0,
         comm::eNone},
        {"door record without state", InputRecord(v, '3', 2, kJune8, ""), true, TIdteckPollRecord::prNothing, 0,
         comm::eNone},
        {"exit button", InputRecord(v, '4', 1, kJune8, ""), false, TIdteckPollRecord::prInput, 1,
         comm::eExitButton},
        {"door contact open", InputRecord(v, '4', 2, kJune8, "0"), false, TIdteckPollRecord::prInput, 2,
         comm::eDoorOpen},
        {"sensor", InputRecord(v, '4', 3, kJune8, ""), false, TIdteckPollRecord::prInput, 3,
         comm::eDetectedSensor},
        {"input 7 ignored", InputRecord(v, '4', 7, kJune8, ""), false, TIdteckPollRecord::prNothing, 0, comm::eNone},
        {"input record cut short", InputRecord(v, '4', 1, kJune8.substr(0, 14), ""), true,
         TIdteckPollRecord::prNothing, 0, comm::eNone},
        {"unknown kind", "9", false, TIdteckPollRecord::prNothing, 0, comm::eNone},
        {"no data", "", true, TIdteckPollRecord::prNothing, 0, comm::eNone},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(Name(v)) + ": " + r.Name);
      // Parsed as a whole frame first; the record is then read from the parsed command alone.
      const auto cmd = comm::TIdteckCmd::Parse(RequestFrame(v, 1, 'V', r.Data), idtecksim::AddressDigits(v));
      ASSERT_TRUE(cmd);
      const auto record = comm::ReadIdteckPollRecord(variant, *cmd);
      ASSERT_EQ(record.has_value(), !r.Damaged);
      if (!record) continue;
      EXPECT_EQ(record->Kind, r.Kind);
      // Record keeps the raw kind byte for every kind.
      EXPECT_EQ(record->Record, static_cast<uint8_t>(r.Data[0]));
      if (r.Kind == TIdteckPollRecord::prState) {
        // One flag per state digit of "1010110011", in order.
        const std::array<bool, 10> high{true, false, true, false, true, true, false, false, true, true};
        EXPECT_EQ(record->High, high);
      }
      if (r.Kind == TIdteckPollRecord::prUser) {
        EXPECT_EQ(record->Reader, 2u);
        // Zarn100 pads the eight user digits to ten with leading zeros; iTDC keeps them as sent.
        EXPECT_EQ(record->User, v == Variant::Zarn100 ? "0012345678" : "12345678");
      }
      if (r.Kind == TIdteckPollRecord::prInput) {
        EXPECT_EQ(record->Input, r.Input);
      }
      if (r.Kind == TIdteckPollRecord::prUser || r.Kind == TIdteckPollRecord::prInput) {
        EXPECT_EQ(record->Event, r.Event);
        EXPECT_EQ(record->When, june8);
      }
    }
  }
}

// Month 13 cannot be a date, so When falls back to the platform's local now; the final digit 1
// gives access denied.
TEST(IdteckPollRecordValue, ImpossibleDateIsTakenAsNow) {
  fake::InstalledFakePlatform fake;
  const comm::TDateTime now(2025, 3, 3, 8, 0, 0);
  // A fixed now, so the fallback value can be compared exactly.
  fake.SetNowLocal(now);
  const std::string data = "2" "1" "12345678" + idtecktest::Stamp(2017, 13, 8, 4, 10, 15, 30) + "1";
  const auto cmd = comm::TIdteckCmd::Parse(RequestFrame(Variant::Zarn100, 1, 'V', data), 2);
  ASSERT_TRUE(cmd);
  const auto record = comm::ReadIdteckPollRecord(comm::Zarn100Variant, *cmd);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Event, comm::eAccessDenied);
  EXPECT_EQ(record->When, now);
}

}  // namespace
