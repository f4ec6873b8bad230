// Reply handling of both controllers: the reply check, the poll records, the
// decoders of every read, and what happens to unknown and damaged replies.
#include "IdteckTestUtil.h"

using namespace idtecktest;
using comm::TCmd;
using C = comm::TIdteckController;

namespace {

// Builds a Zarn100 frame for address 1 from a command code and its data; the tests below feed it
// to the driver as the device's reply.
std::string Z100(uint8_t code, const std::string& data) { return RequestFrame(Variant::Zarn100, 1, code, data); }

// ---------------------------------------------------------------------------
// Reply check.

TEST(IdteckReplyCheck, NineBytesOrFewerAreRetried) {
  // Per the note, ten bytes in all, so every prefix tried below, from the empty reply up to nine
  // bytes, is shorter than the whole frame.
  const std::string full = Z100('_', "5");  // ten bytes
  for (size_t n = 0; n <= 9; ++n) {
    SCOPED_TRACE(n);
    Driver d(Variant::Zarn100);
    d.StartClean();
    TIdteckPeer::cmdGetAPB(*d);
    ASSERT_NE(d.Take(), nullptr);
    // A cut reply leaves the command open for another try: Tries becomes 1, and no error is
    // raised.
    d.Answer(full.substr(0, n));
    ASSERT_NE(d->Cmd, nullptr);
    EXPECT_EQ(d->Cmd->Tries, 1);
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

// A single error character as the reply's data closes the command at once. The error code is that
// character's byte value ('0' is 48, 'A' is 65, 'G' is 71, 'X' is 88), and the trace begins with
// the command name, the error text ('G' has none) and then the sent frame.
TEST(IdteckReplyCheck, DeviceErrorsFinishWithoutRetry) {
  struct Row {
    char ch;
    uint32_t code;
    std::string text;
  };
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (const Row& r : std::vector<Row>{{'0', 48, "WRONG COMMAND ERROR (NACK)"},
                                         {'A', 65, "CHECK SUM ERROR"},
                                         {'G', 71, ""},
                                         {'X', 88, "MODE ERROR"}}) {
      SCOPED_TRACE(std::string(Name(v)) + " " + r.ch);
      Driver d(v);
      d.StartClean();
      TIdteckPeer::cmdGetAPB(*d);
      ASSERT_NE(d.Take(), nullptr);
      // ReplyFrame builds the reply in the driver's own variant, so the same rows serve both
      // controllers.
      d.Answer(d.ReplyFrame('_', std::string(1, r.ch)));
      ASSERT_EQ(d.log.Errors.size(), 1u);
      EXPECT_EQ(d.log.Errors[0].Kind, comm::ceCtrlError);
      EXPECT_EQ(d.log.Errors[0].Code, r.code);
      EXPECT_EQ(d.log.Errors[0].Trace.rfind("cmGetAPB+ - " + r.text + " | Tx-", 0), 0u) << d.log.Errors[0].Trace;
      EXPECT_EQ(d->Cmd, nullptr);  // closed, not retried
      // One command counted, none tried again: the error path does not pass through the retry
      // counter.
      EXPECT_EQ(d->Stat().CmdCount, 1u);
      EXPECT_EQ(d->Stat().CmdTries, 0u);
    }
}

// 'Y' and 'Z' as the only data byte are acknowledgements and end the command as cmdrOK.
TEST(IdteckReplyCheck, YAndZPass) {
  for (char ch : {'Y', 'Z'}) {
    Driver d(Variant::Zarn100);
    d.StartClean();
    TIdteckPeer::cmdSetAPB(*d, 1);
    ASSERT_NE(d.Take(), nullptr);
    d.Answer(Z100('_', std::string(1, ch)));
    EXPECT_TRUE(d.log.Errors.empty());
    EXPECT_EQ(d->Cmd, nullptr);
    EXPECT_EQ(d->Stat().CmdResults[comm::cmdrOK], 1u);
  }
}

// An add reply must have either the expected length or the end byte. Expected length without the
// end byte is taken. The end byte with another length gives error 301 and is not retried. Neither
// of the two is retried.
TEST(IdteckReplyCheck, LengthOrEndByte) {
  struct Row {
    const char* name;
    std::string reply;
    bool retried;
    uint32_t error;  // 0: none
  };
  std::string noEnd = Z100('A', "Z");
  // Replacing the end byte with 'x' keeps the length but removes the end marker.
  noEnd.back() = 'x';
  // One data byte more than the acknowledgement, and then the end byte is replaced too.
  std::string elevenNoEnd = Z100('A', "ZZ");
  elevenNoEnd.back() = 'x';
  for (const Row& r : std::vector<Row>{{"expected length, no end byte", noEnd, false, 0},
                                       {"other length, end byte", Z100('A', "ZZZ"), false, 301},
                                       {"neither", elevenNoEnd, true, 0}}) {
    SCOPED_TRACE(r.name);
    Driver d(Variant::Zarn100);
    d.StartClean();
    // Sets a large card memory so that cmdAddUser queues its frame instead of refusing it for lack
    // of room.
    TIdteckPeer::FCardMemory(*d) = 10000;
    d->cmdAddUser("1", "1234", "", "", 1, 0, 0, -1);
    ASSERT_NE(d.Take(), nullptr);
    d.Answer(r.reply);
    // "Retried" here means the command is still open with exactly one try recorded.
    EXPECT_EQ(d->Cmd != nullptr && d->Cmd->Tries == 1, r.retried);
    EXPECT_EQ(d.log.ErrorsWith(301), r.error == 301 ? 1u : 0u);
  }
}

// On the iTDC, an add answered with no data byte is damaged. It is retried, and the card is not
// counted until an acknowledgement arrives.
TEST(IdteckReplyCheck, DatalessITDCReplyIsRetried) {
  Driver d(Variant::iTDC);
  d.StartClean();
  TIdteckPeer::FCardMemory(*d) = 20000;
  d->cmdAddUser("1", "1234", "", "", 1, 0, 0, -1);
  ASSERT_NE(d.Take(), nullptr);
  const std::string ten = d.ReplyFrame('A', "");
  // The dataless frame is ten bytes; the acknowledgement that follows is eleven.
  ASSERT_EQ(ten.size(), 10u);
  d.Answer(ten);
  ASSERT_NE(d->Cmd, nullptr);
  EXPECT_EQ(d->Cmd->Tries, 1);
  EXPECT_TRUE(d.log.Errors.empty());
  EXPECT_EQ(d->CardCount, 0u);
  // The eleven-byte acknowledgement then counts the card.
  ASSERT_NE(d.Take(), nullptr);
  d.Answer(d.ReplyFrame('A', "Z"));
  EXPECT_EQ(d->CardCount, 1u);
}

// The four check bytes a reply carries must be those of its body; a reply
// whose check bytes are wrong (in any position) is damaged and asked again:
// nothing it holds is taken, a device error in it is no error.
TEST(IdteckReplyCheck, AWrongChecksumIsADamagedReplyAskedAgain) {
  // Card record: kind '2', reader '1', eight card digits, the stamp, then the result digit ('0'
  // reads as granted in the tests below).
  const std::string card = "2" "1" "12345678" + Stamp(2017, 6, 8, 4, 10, 15, 30) + "0";
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (size_t at : {0u, 3u}) {
      SCOPED_TRACE(std::string(Name(v)) + " check byte " + std::to_string(at));
      // One check byte off by one: the frame keeps its length and end byte.
      auto spoil = [at](std::string f) {
        // The four check bytes sit just before the end byte, so position 0 is at size−5 and
        // position 3 at size−2. XOR with 0x01 changes the byte's value but leaves the frame's
        // length and end byte as they were.
        f[f.size() - 5 + at] = static_cast<char>(f[f.size() - 5 + at] ^ 0x01);
        return f;
      };
      {
        Driver d(v);
        d.StartClean();
        d->cmdPool();
        // Advancing two seconds lets the poll go out past its interval.
        d.Fake().Advance(std::chrono::seconds(2));
        ASSERT_NE(d.Take(), nullptr);
        d.Answer(spoil(d.ReplyFrame('V', card)));
        ASSERT_NE(d->Cmd, nullptr);
        EXPECT_EQ(d->Cmd->Tries, 1);
        EXPECT_TRUE(d.log.Users.empty());
        EXPECT_TRUE(d.log.Errors.empty());
        // A damaged record must not be confirmed, or the device could drop an event the port never
        // saw.
        EXPECT_TRUE(d.QueuedTypes().empty());  // no confirmation
        // The same record with its right check bytes is an event.
        ASSERT_NE(d.Take(), nullptr);
        d.Answer(d.ReplyFrame('V', card));
        EXPECT_EQ(d.log.Users.size(), 1u);
        EXPECT_EQ(d.QueuedTypes(), std::vector<int32_t>{C::cmPoolConfirm});
      }
      {
        // An acknowledgement of an add, and a device error.
        for (const char* data : {"Z", "B"}) {
          SCOPED_TRACE(data);
          Driver d(v);
          d.StartClean();
          TIdteckPeer::FCardMemory(*d) = 20000;
          d->cmdAddUser("1", "1234", "", "", 1, 0, 0, -1);
          ASSERT_NE(d.Take(), nullptr);
          d.Answer(spoil(d.ReplyFrame('A', data)));
          ASSERT_NE(d->Cmd, nullptr);
          EXPECT_EQ(d->Cmd->Tries, 1);
          EXPECT_EQ(d->CardCount, 0u);
          EXPECT_TRUE(d.log.Errors.empty());
        }
      }
    }
}

// ---------------------------------------------------------------------------
// Poll records.

struct PollOutcome {
  // Counts of user and input events reported to the log after the reply.
  size_t users = 0, inputs = 0;
  bool confirmed = false;  // a confirmation was queued
  bool retried = false;
  // The driver's MaxTimeBetweenCmd after the reply. The tests read 0 after an event (poll again at
  // once) and 1000 when nothing more is stored.
  uint32_t pacing = 0;
};

// Queues one poll, lets two seconds pass so it is sent, answers it with a 'V' reply carrying the
// given record, and collects what the driver did with it.
PollOutcome Poll(Driver& d, const std::string& data) {
  d.StartClean();
  d->cmdPool();
  d.Fake().Advance(std::chrono::seconds(2));  // past any poll interval
  EXPECT_NE(d.Take(), nullptr);
  d.Answer(d.ReplyFrame('V', data));
  PollOutcome o;
  o.users = d.log.Users.size();
  o.inputs = d.log.Inputs.size();
  for (auto t : d.QueuedTypes()) o.confirmed = o.confirmed || t == C::cmPoolConfirm;
  // The poll counts as retried when it is still open with one try recorded.
  o.retried = d->Cmd != nullptr && d->Cmd->Tries == 1;
  o.pacing = d->MaxTimeBetweenCmd;
  return o;
}

// An input-event record of the controller's layout.
std::string InputRecord(Variant v, char kind, int input, const std::string& stamp, const std::string& digit) {
  // Layout: kind character, then the input number. The iTDC puts five zeros after it; then come
  // the stamp and an optional trailing digit.
  std::string r(1, kind);
  r += std::to_string(input);
  if (v == Variant::iTDC) r += "00000";
  return r + stamp + digit;
}

// The tests below read this stamp as 2017-06-08 10:15:30.
const std::string kJune8 = Stamp(2017, 6, 8, 4, 10, 15, 30);

TEST(IdteckPoll, CardEvent) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    // A result digit of "1" reads as access denied; the Zarn100 reports the eight-digit card
    // padded to ten with two leading zeros.
    auto o = Poll(d, "2" "1" "12345678" + kJune8 + "1");
    ASSERT_EQ(o.users, 1u);
    const testsupport::TUserRecord& e = d.log.Users[0];
    EXPECT_EQ(e.Door, 1u);
    EXPECT_EQ(e.Reader, 1u);
    EXPECT_EQ(e.User, v == Variant::Zarn100 ? "0012345678" : "12345678");
    EXPECT_EQ(e.Password, "");
    EXPECT_EQ(e.Time, comm::TDateTime(2017, 6, 8, 10, 15, 30));
    EXPECT_EQ(e.Kind, comm::eAccessDenied);
    EXPECT_TRUE(o.confirmed);
    // Pacing 0 after an event: the next poll follows at once, since more events may be stored.
    EXPECT_EQ(o.pacing, 0u);
  }
}

// A card field that is not eight digits is reported as its bytes in hex,
// marked with "?" in front, so that whatever the reader sent can be stored
// and shown; the event is confirmed like any other.
TEST(IdteckPoll, ACardFieldThatIsNotDigitsIsReportedAsMarkedHex) {
  struct Row {
    std::string field;
    std::string user;
  };
  // Each byte becomes two upper-case hex digits. For example, "1234567A" is bytes 0x31…0x37 and
  // 0x41, giving "?3132333435363741".
  const std::vector<Row> rows = {
      {std::string("\xFF\xFE\x1B]0;\xC3(", 8), "?FFFE1B5D303BC328"},
      {"1234567A", "?3132333435363741"},
      {std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8), "?0001020304050607"},
  };
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(Name(v)) + " " + r.user);
      Driver d(v);
      auto o = Poll(d, "2" "1" + r.field + kJune8 + "0");
      ASSERT_EQ(o.users, 1u);
      EXPECT_EQ(d.log.Users[0].User, r.user);
      EXPECT_EQ(d.log.Users[0].Kind, comm::eAccessGranted);
      EXPECT_TRUE(o.confirmed);
    }
}

TEST(IdteckPoll, StateRecordReachesInputsAndOutputsOneToFive) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    d->SetConfigReady(true);
    // State record: "1", then five input digits, then five output digits. Here inputs 1 and 5 and
    // output 5 are high.
    auto o = Poll(d, "1" "10001" "00001");
    EXPECT_FALSE(o.confirmed);
    EXPECT_EQ(o.pacing, 1000u);
    d->SetConfigReady(true);
    EXPECT_EQ(d->GetHWInputs(1, 0), comm::ieHigh);
    EXPECT_EQ(d->GetHWInputs(2, 0), comm::ieLow);
    EXPECT_EQ(d->GetHWInputs(5, 0), comm::ieHigh);
    EXPECT_EQ(d->GetHWOutputs(1), comm::ieLow);
    EXPECT_EQ(d->GetHWOutputs(5), comm::ieHigh);
    size_t in5 = 0, out5 = 0;
    for (auto& n : d.log.IO) {
      in5 += n.Type == comm::iotInput && n.Number == 5 && n.State == comm::ieHigh;
      out5 += n.Type == comm::iotOutput && n.Number == 5 && n.State == comm::ieHigh;
    }
    EXPECT_EQ(in5, 1u);
    EXPECT_EQ(out5, 1u);
    // One notification for each of the five inputs and five outputs.
    EXPECT_EQ(d.log.IO.size(), 10u);
    // Raw digit bytes read the same.
    d.log.IO.clear();
    // Bytes 0x00 and 0x01 read like the digits '0' and '1'.
    Poll(d, std::string("1\x00\x01\x00\x00\x01\x00\x00\x00\x00\x01", 11));
    EXPECT_EQ(d->GetHWInputs(1, 0), comm::ieLow);
    EXPECT_EQ(d->GetHWInputs(2, 0), comm::ieHigh);
  }
}

TEST(IdteckPoll, DoorAndInputEvents) {
  struct Row {
    char kind;
    int input;
    std::string digit;
    bool raises;
    int32_t eventInput;
    comm::TEvents type;
  };
  // Kind '3' is overtime and '5' is forced door: digit 0 is open, 1 is close, any other digit
  // raises nothing. Kind '4' input 2 is the door contact, read the same way. Inputs 1, 3, 4 and 5
  // need no digit. Input 7 raises nothing. Every row is confirmed and none is retried.
  const std::vector<Row> rows = {
      {'3', 2, "0", true, 2, comm::eOvertimeDoorOpen}, {'3', 2, "1", true, 2, comm::eOvertimeDoorClose},
      {'3', 2, "2", false, 0, comm::eNone},            {'5', 2, "0", true, 2, comm::eForcedDoorOpened},
      {'5', 2, "1", true, 2, comm::eForcedDoorClosed}, {'5', 2, "2", false, 0, comm::eNone},
      {'4', 1, "", true, 1, comm::eExitButton},        {'4', 2, "0", true, 2, comm::eDoorOpen},
      {'4', 2, "1", true, 2, comm::eDoorClose},        {'4', 2, "7", false, 0, comm::eNone},
      {'4', 3, "", true, 3, comm::eDetectedSensor},    {'4', 4, "", true, 4, comm::eDetectedSensor},
      {'4', 5, "", true, 5, comm::eDetectedSensor},    {'4', 7, "", false, 0, comm::eNone},
  };
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(Name(v)) + " " + r.kind + std::to_string(r.input) + "/" + r.digit);
      Driver d(v);
      auto o = Poll(d, InputRecord(v, r.kind, r.input, kJune8, r.digit));
      EXPECT_TRUE(o.confirmed);
      EXPECT_FALSE(o.retried);
      ASSERT_EQ(o.inputs, r.raises ? 1u : 0u);
      if (!r.raises) continue;
      const testsupport::TInputRecord& e = d.log.Inputs[0];
      EXPECT_EQ(e.Input, r.eventInput);
      EXPECT_EQ(e.Door, 0);
      EXPECT_EQ(e.Kind, r.type);
      EXPECT_EQ(e.Value, 2);
      EXPECT_EQ(e.Time, comm::TDateTime(2017, 6, 8, 10, 15, 30));
    }
}

TEST(IdteckPoll, UnknownKindIsConfirmedQuietly) {
  Driver d(Variant::Zarn100);
  // Kind '9' is not one the driver decodes.
  auto o = Poll(d, "9" "123456789");
  EXPECT_TRUE(o.confirmed);
  EXPECT_EQ(o.users + o.inputs, 0u);
  EXPECT_TRUE(d.log.Errors.empty());
}

TEST(IdteckPoll, NothingStoredWaitsASecond) {
  // A lone "0" would be the device's refusal; a record of kind "0" or a raw
  // byte below "1" means nothing is stored.
  for (const std::string& data : {std::string("00"), std::string(1, '\0')}) {
    Driver d(Variant::Zarn100);
    // Nothing stored gives a one-second pace, no confirmation and no error.
    auto o = Poll(d, data);
    EXPECT_FALSE(o.confirmed);
    EXPECT_EQ(o.pacing, 1000u);
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

TEST(IdteckPoll, DamagedRecordsAreRetriedNotConfirmed) {
  struct Row {
    const char* name;
    Variant v;
    std::string data;
  };
  // The card record is 26 bytes: kind, reader, eight card digits, the fifteen-byte stamp and the
  // result digit.
  const std::string card = "2" "1" "12345678" + kJune8 + "1";
  std::string nonDigitStamp = card;
  // Index 12 lies inside the stamp, which starts after the first ten bytes.
  nonDigitStamp[12] = 'x';
  // Each row is one byte short of its layout or holds a non-digit. For example: 25 bytes drop the
  // card's result digit; "3"+"2"+stamp is 17 bytes with no door digit; an iTDC forced-door record
  // needs 1+1+5+15+1 = 23 bytes, and 22 are given.
  const std::vector<Row> rows = {
      {"card event of 25 bytes", Variant::Zarn100, card.substr(0, 25)},
      {"card event, stamp not digits", Variant::Zarn100, nonDigitStamp},
      {"card event, reader not a digit", Variant::Zarn100, "2" "x" "12345678" + kJune8 + "1"},
      {"state of 10 bytes", Variant::Zarn100, "1" "000000000"},
      {"state with a letter", Variant::Zarn100, "1" "0000a00000"},
      {"door open of 17 bytes", Variant::Zarn100, "3" "2" + kJune8},
      {"input 2 of 17 bytes", Variant::Zarn100, "4" "2" + kJune8},
      {"input 7 of 16 bytes", Variant::Zarn100, "4" "7" + kJune8.substr(0, 14)},
      {"forced door of 22 bytes", Variant::iTDC, "5" "2" "00000" + kJune8},
      {"input 1 of 21 bytes", Variant::iTDC, "4" "1" "00000" + kJune8.substr(0, 14)},
      {"empty record", Variant::iTDC, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Driver d(r.v);
    auto o = Poll(d, r.data);
    EXPECT_TRUE(o.retried);
    EXPECT_FALSE(o.confirmed);
    EXPECT_EQ(o.users + o.inputs, 0u);
    // A damaged state record must not update inputs or outputs either.
    EXPECT_TRUE(d.log.IO.empty());
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

TEST(IdteckPoll, TimeStamps) {
  {
    // Second 60 (the clock is written one second ahead) reads as 59.
    Driver d(Variant::Zarn100);
    // Stamp second 60 is read as 59.
    Poll(d, "2" "1" "12345678" + Stamp(2017, 6, 8, 4, 10, 15, 60) + "0");
    ASSERT_EQ(d.log.Users.size(), 1u);
    EXPECT_EQ(d.log.Users[0].Time, comm::TDateTime(2017, 6, 8, 10, 15, 59));
    EXPECT_EQ(d.log.Users[0].Kind, comm::eAccessGranted);
  }
  {
    // An impossible date takes the PC's time; the event is kept and confirmed.
    Driver d(Variant::iTDC);
    d.Fake().SetNowLocal(comm::TDateTime(2025, 3, 3, 9, 0, 0));
    auto o = Poll(d, InputRecord(Variant::iTDC, '4', 1, Stamp(2017, 2, 30, 4, 10, 15, 30), ""));
    ASSERT_EQ(d.log.Inputs.size(), 1u);
    // The PC's time replaces the impossible date: 09:00:00 plus the two seconds Poll lets pass.
    EXPECT_EQ(d.log.Inputs[0].Time, comm::TDateTime(2025, 3, 3, 9, 0, 2));  // Poll() lets 2 s pass
    EXPECT_TRUE(o.confirmed);
  }
}

// An add or delete acknowledgement that arrives in answer to a poll ends that poll as OK, with no
// error.
TEST(IdteckPoll, AcknowledgementsOfAddAndDeleteAnsweringThePollEndOK) {
  for (uint8_t code : {'A', 'B'}) {
    Driver d(Variant::Zarn100);
    d.StartClean();
    d->cmdPool();
    ASSERT_NE(d.Take(), nullptr);
    d.Answer(d.ReplyFrame(code, "Z"));
    EXPECT_TRUE(d.log.Errors.empty());
    EXPECT_EQ(d->Stat().CmdResults[comm::cmdrOK], 1u);
  }
}

// ---------------------------------------------------------------------------
// Decoders.

// Queues one request, answers it, and reports whether it was retried.
bool Ask(Driver& d, const std::function<void(C&)>& request, const std::string& reply) {
  // Clears earlier traffic, queues the one request, takes it from the send queue and answers it.
  d.StartClean();
  request(d.C());
  EXPECT_NE(d.Take(), nullptr);
  d.Answer(reply);
  // Retried means the request is still open with one try recorded.
  return d->Cmd != nullptr && d->Cmd->Tries == 1;
}

TEST(IdteckDecoders, CardCount) {
  Driver d(Variant::Zarn100);
  d->CardCount = 7;
  // Five count digits: "01234" becomes 1234.
  EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdReadRegisteredCardsCount(c); }, Z100('D', "01234")));
  EXPECT_EQ(d->CardCount, 1234u);
  // Four digits are a wrong length. That gives error 301, the count stays 1234, and nothing is
  // retried.
  EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdReadRegisteredCardsCount(c); }, Z100('D', "0123")));
  EXPECT_EQ(d->CardCount, 1234u);
  EXPECT_EQ(d.log.ErrorsWith(301), 1u);
  // A letter among the digits makes the reply damaged: it is retried and the count is left as it
  // was.
  EXPECT_TRUE(Ask(d, [](C& c) { TIdteckPeer::cmdReadRegisteredCardsCount(c); }, Z100('D', "01a34")));
  EXPECT_EQ(d->CardCount, 1234u);
}

TEST(IdteckDecoders, AntiPassback) {
  struct Row {
    char digit;
    bool damaged;
    comm::TAPBModes apb;
  };
  // Digit '4' is disabled, '5' door 1 and '7' both doors. '3' and '8' are damaged and retried, and
  // the preset mode stays.
  for (const Row& r : std::vector<Row>{{'3', true, comm::apbEnabledD2},
                                       {'4', false, comm::apbDisabled},
                                       {'5', false, comm::apbEnabledD1},
                                       {'7', false, comm::apbEnabledD12},
                                       {'8', true, comm::apbEnabledD2}}) {
    SCOPED_TRACE(r.digit);
    Driver d(Variant::Zarn100);
    // A known preset shows whether a damaged reply changed the mode.
    TIdteckPeer::FAPB(*d) = comm::apbEnabledD2;
    EXPECT_EQ(Ask(d, [](C& c) { TIdteckPeer::cmdGetAPB(c); }, Z100('_', std::string(1, r.digit))), r.damaged);
    EXPECT_EQ(d->GetAPB(), r.apb);
  }
  // The iTDC does not use the value.
  Driver t(Variant::iTDC);
  // The iTDC ends the same read as OK with a digit the Zarn100 retries.
  EXPECT_FALSE(Ask(t, [](C& c) { TIdteckPeer::cmdGetAPB(c); }, t.ReplyFrame('_', "3")));
  EXPECT_EQ(t->Stat().CmdResults[comm::cmdrOK], 1u);
}

TEST(IdteckDecoders, ReaderMode) {
  struct Row {
    std::string digit;
    bool damaged;
    uint8_t r1, r2;
  };
  // Digit to reader modes: '1' and '5' give 2/2, '2' gives 1/1, '3' gives 1/2. A non-digit is
  // retried and leaves the preset 9/9.
  for (const Row& r : std::vector<Row>{{"1", false, 2, 2}, {"2", false, 1, 1}, {"3", false, 1, 2},
                                       {"5", false, 2, 2}, {"x", true, 9, 9}}) {
    SCOPED_TRACE(r.digit);
    Driver d(Variant::Zarn100);
    TIdteckPeer::fRMode(*d)[0] = TIdteckPeer::fRMode(*d)[1] = 9;
    EXPECT_EQ(Ask(d, [](C& c) { TIdteckPeer::cmdGetReaderMode(c); }, Z100('K', r.digit)), r.damaged);
    EXPECT_EQ(TIdteckPeer::fRMode(*d)[0], r.r1);
    EXPECT_EQ(TIdteckPeer::fRMode(*d)[1], r.r2);
  }
}

TEST(IdteckDecoders, ControllerModeRead) {
  Driver d(Variant::Zarn100);
  // A mode byte of 0x0B is retried and the mode stays one-door; 0x02 then reads as two doors.
  EXPECT_TRUE(Ask(d, [](C& c) { TIdteckPeer::cmdGetControllerMode(c); }, Z100(0xF5, "\x0B")));
  EXPECT_EQ(d->ControllerMode(), comm::cm1Door);
  EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdGetControllerMode(c); }, Z100(0xF5, "\x02")));
  EXPECT_EQ(d->ControllerMode(), comm::cm2Door);
  // A mode write takes its value on the acknowledgement.
  EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdSetControllerMode(c, comm::cm4Door); }, Z100(0xD5, "Z")));
  EXPECT_EQ(d->ControllerMode(), comm::cm4Door);
}

TEST(IdteckDecoders, VersionTextIsMadePrintable) {
  Driver d(Variant::Zarn100);
  // Sixteen bytes: four of model, two of firmware and ten of serial. Every control byte (CR, LF,
  // 0x7F, 0x1F) becomes '?'.
  EXPECT_FALSE(Ask(d, [](C& c) { c.cmdGetVersion(-1); },
                   Z100('@', std::string("A\r\nB" "1\x7F" "12345\x1F" "6789", 16))));
  EXPECT_EQ(TIdteckPeer::HWMODEL(*d), "A??B");
  EXPECT_EQ(TIdteckPeer::HWFirmwareVersion(*d), "1?");
  EXPECT_EQ(TIdteckPeer::HWSerialNumber(*d), "12345?6789");
  comm::TStringList cfg;
  cfg.SetText(d->GenConfiguration());
  EXPECT_EQ(cfg.Values("HWVersion"), "A??B");
  EXPECT_EQ(cfg.Values("HWID"), "1");
  // The model's line break could have split the generated configuration; it must not add a line
  // named "B".
  EXPECT_EQ(cfg.IndexOfName("B"), -1);  // no line was injected
  // A short version reply fills what it holds.
  Driver s(Variant::Zarn100);
  // "Z10012" fills model "Z100" and firmware "12"; the serial stays empty.
  EXPECT_FALSE(Ask(s, [](C& c) { c.cmdGetVersion(-1); }, Z100('@', "Z10012")));
  EXPECT_EQ(TIdteckPeer::HWMODEL(*s), "Z100");
  EXPECT_EQ(TIdteckPeer::HWFirmwareVersion(*s), "12");
  EXPECT_EQ(TIdteckPeer::HWSerialNumber(*s), "");
}

TEST(IdteckDecoders, IOTableRead) {
  struct Row {
    const char* name;
    std::string data;
    bool damaged;
    bool stored;
  };
  // Data: a two-digit echo of the row, five two-digit values and "00", which is 14 bytes. The echo
  // may be the row or the row plus 30. A wrong echo or a non-digit is retried; 13 bytes gives 301
  // and nothing is stored.
  for (const Row& r : std::vector<Row>{{"echo of the row", "02" "0102030499" "00", false, true},
                                       {"echo of the row + 30", "32" "0102030499" "00", false, true},
                                       {"wrong echo", "05" "0102030499" "00", true, false},
                                       {"value not digits", "02" "01020304x9" "00", true, false},
                                       {"13 bytes", "02" "0102030499" "0", false, false}}) {
    SCOPED_TRACE(r.name);
    Driver d(Variant::Zarn100);
    EXPECT_EQ(Ask(d, [](C& c) { TIdteckPeer::cmdReadIOTable(c, 2); }, Z100('W', r.data)), r.damaged);
    // The stored row starts with its number, then the five values, then zeros.
    const std::array<uint8_t, 9> want = {2, 1, 2, 3, 4, 99, 0, 0, 0};
    if (r.stored) {
      EXPECT_EQ(TIdteckPeer::FIOTable(*d)[2], want);
      // Table index 2 is named row 3 in the configuration, with values numbered from 1; ".0" is
      // not written.
      EXPECT_EQ(d->Cfg.Values("IOTable3.1"), "1");
      EXPECT_EQ(d->Cfg.Values("IOTable3.5"), "99");
      EXPECT_EQ(d->Cfg.Values("IOTable3.0"), "");
    } else {
      EXPECT_EQ(d->Cfg.Count(), 0u);
      EXPECT_EQ(TIdteckPeer::FIOTable(*d)[2], (std::array<uint8_t, 9>{}));
    }
    EXPECT_EQ(d.log.ErrorsWith(301), !r.damaged && !r.stored ? 1u : 0u);
  }
}

TEST(IdteckDecoders, HolidaysAndTimeSchedulesAreBounded) {
  std::string holidays = "03";
  // "03" echo plus 32 four-byte entries is 130 bytes; entry 2 carries a line break.
  for (int s = 1; s <= 32; ++s) holidays += s == 2 ? std::string("1\n25", 4) : "0101";
  {
    Driver d(Variant::Zarn100);
    EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdReadHoliday(c, 3); }, Z100('H', holidays)));
    EXPECT_EQ(d->Cfg.Values("Holidays3.1"), "0101");
    // The line break in entry 2 becomes '?'.
    EXPECT_EQ(d->Cfg.Values("Holidays3.2"), "1?25");
    EXPECT_EQ(TIdteckPeer::FHolidays(*d)[3][31], "0101");
  }
  // One byte short, a wrong echo ("10" for set 3), and a non-digit echo are each retried with
  // nothing stored.
  for (const std::string& bad : {holidays.substr(0, 129), "10" + holidays.substr(2), "x3" + holidays.substr(2)}) {
    Driver d(Variant::Zarn100);
    EXPECT_TRUE(Ask(d, [](C& c) { TIdteckPeer::cmdReadHoliday(c, 3); }, Z100('H', bad)));
    EXPECT_EQ(d->Cfg.Count(), 0u);
  }
  std::string ts = "04" "0000";
  // "04" echo, "0000", then 80 four-byte entries: 326 bytes. That gives 8 × 5 × 2 entries, so the
  // last one is named 7.4.2.
  for (int i = 0; i < 80; ++i) ts += i == 79 ? "2359" : "0800";
  {
    Driver d(Variant::Zarn100);
    EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdReadTS(c, 4); }, Z100('F', ts)));
    EXPECT_EQ(d->Cfg.Values("TSs4.0.0.1"), "0800");
    EXPECT_EQ(d->Cfg.Values("TSs4.7.4.2"), "2359");
  }
  {
    Driver d(Variant::Zarn100);
    // One byte short and a wrong echo are both retried.
    EXPECT_TRUE(Ask(d, [](C& c) { TIdteckPeer::cmdReadTS(c, 4); }, Z100('F', ts.substr(0, 325))));
    EXPECT_TRUE(Ask(d, [](C& c) { TIdteckPeer::cmdReadTS(c, 4); }, Z100('F', "10" + ts.substr(2))));
    EXPECT_EQ(d->Cfg.Count(), 0u);
  }
  {
    // The iTDC keeps fifteen time schedules.
    Driver t(Variant::iTDC);
    EXPECT_FALSE(Ask(t, [](C& c) { TIdteckPeer::cmdReadTS(c, 14); }, t.ReplyFrame('F', "14" + ts.substr(2))));
    EXPECT_EQ(t->Cfg.Values("TSs14.7.4.2"), "2359");
    // Set 15 is outside the iTDC's range and is retried.
    EXPECT_TRUE(Ask(t, [](C& c) { TIdteckPeer::cmdReadTS(c, 15); }, t.ReplyFrame('F', "15" + ts.substr(2))));
  }
}

TEST(IdteckDecoders, ClockRead) {
  // Packs each value as one raw byte, so 0x25 is the BCD pair "25".
  auto bcd = [](std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
  };
  {
    Driver d(Variant::Zarn100);
    d.Fake().SetNowLocal(comm::TDateTime(2025, 3, 3, 8, 0, 10));
    // Seconds, minutes and hours come first. The device reads 08:00:00 while the PC reads
    // 08:00:10, so the difference is 10000 ms.
    EXPECT_FALSE(Ask(d, [](C& c) { c.cmdGetCtrTime(); }, Z100(0xF7, bcd({0x00, 0x00, 0x08, 0x01, 0x03, 0x03, 0x25}))));
    EXPECT_EQ(TIdteckPeer::HWDeltaTime(*d), 10000);
    // Second 60 reads as 59.
    EXPECT_FALSE(Ask(d, [](C& c) { c.cmdGetCtrTime(); }, Z100(0xF7, bcd({0x60, 0x59, 0x07, 0x01, 0x03, 0x03, 0x25}))));
    // 07:59:60 reads as 07:59:59; 08:00:10 minus that is 11 s.
    EXPECT_EQ(TIdteckPeer::HWDeltaTime(*d), 11000);
  }
  // A non-BCD seconds byte, 0x13 in the sixth byte, and a reply one byte short are each retried,
  // and the difference stays 0.
  for (const std::string& bad : {bcd({0x5A, 0, 8, 1, 3, 3, 0x25}), bcd({0, 0, 8, 1, 3, 0x13, 0x25}),
                                 bcd({0, 0, 8, 1, 3, 3})}) {
    Driver d(Variant::Zarn100);
    EXPECT_TRUE(Ask(d, [](C& c) { c.cmdGetCtrTime(); }, Z100(0xF7, bad)));
    EXPECT_EQ(TIdteckPeer::HWDeltaTime(*d), 0);
  }
}

TEST(IdteckDecoders, ReadCard) {
  Driver d(Variant::Zarn100);
  // Ten bytes: a four-byte BCD card (key "0000000012"), four PIN bytes ("1234"), the time schedule
  // 7 and the door mask 1.
  EXPECT_FALSE(Ask(d, [](C& c) { TIdteckPeer::cmdReadCard(c, "12", -1); },
                   Z100('D', std::string("\x00\x00\x00\x12\x01\x02\x03\x04\x07\x01", 10))));
  ASSERT_EQ(TIdteckPeer::FRegisteredCards(*d).count("0000000012"), 1u);
  EXPECT_EQ(TIdteckPeer::FRegisteredCards(*d)["0000000012"].Password, "1234");
  EXPECT_EQ(TIdteckPeer::FRegisteredCards(*d)["0000000012"].TSCode1, 7);
  EXPECT_EQ(TIdteckPeer::FRegisteredCards(*d)["0000000012"].Doors, 1u);
  Driver s(Variant::Zarn100);
  // Five bytes: error 301, nothing stored and no retry.
  EXPECT_FALSE(Ask(s, [](C& c) { TIdteckPeer::cmdReadCard(c, "12", -1); }, Z100('D', std::string("\x00\x00\x00\x12\x01", 5))));
  EXPECT_TRUE(TIdteckPeer::FRegisteredCards(*s).empty());
  EXPECT_EQ(s.log.ErrorsWith(301), 1u);
}

TEST(IdteckDecoders, ChangeID) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v, 3);
    std::vector<uint32_t> idAtNotify;
    auto prev = d->OnSystemNotify;
    d->OnSystemNotify = [&, prev](comm::TBaseController* s, comm::TSystemJobs j, comm::TSystemNotifications p,
                                  int32_t a) {
      if (j == comm::sjIDChange) idAtNotify.push_back(s->ID);
      prev(s, j, p, a);
    };
    d.StartClean();
    // The APB and version requests queued behind the address change are dropped once it is
    // acknowledged.
    d->cmdChangeID(7, -1);
    TIdteckPeer::cmdGetAPB(*d);
    d->cmdGetVersion(-1);
    ASSERT_NE(d.Take(), nullptr);
    EXPECT_FALSE(d.Answer(d.ReplyFrame(0xD0, "Z")));
    EXPECT_EQ(d->ID, 7u);
    EXPECT_TRUE(d.Queued().empty());
    ASSERT_EQ(idAtNotify.size(), 1u);
    // The new ID is set before the notification, so the owner already sees address 7.
    EXPECT_EQ(idAtNotify[0], 7u);  // the owner reads the new address
    bool found = false;
    // The notification's parameter carries the old address, 3.
    for (auto& n : d.log.Notifies) found = found || (n.Job == comm::sjIDChange && n.Phase == comm::snUpdate && n.Parameter == 3);
    EXPECT_TRUE(found);
    // The same address again changes nothing and reports nothing.
    d.log.Notifies.clear();
    d->cmdChangeID(7, -1);
    ASSERT_NE(d.Take(), nullptr);
    d.Answer(d.ReplyFrame(0xD0, "Z"));
    EXPECT_EQ(d->ID, 7u);
    for (auto& n : d.log.Notifies) EXPECT_NE(n.Job, comm::sjIDChange);
  }
}

TEST(IdteckDecoders, EveryInitKind) {
  struct Row {
    comm::TSystemInits kind;
    bool startup;
  };
  // An init acknowledgement zeroes the card count. A full init queues the start-up sequence
  // (clock, version, card count) and config is no longer ready; every other kind queues only a
  // card count read.
  for (const Row& r : std::vector<Row>{{comm::siFull, true},
                                       {comm::siUsers, false},
                                       {comm::siEvents, false},
                                       {comm::siTSClear, false},
                                       {comm::siOrrin, false}}) {
    SCOPED_TRACE(static_cast<int>(r.kind));
    Driver d(Variant::Zarn100);
    d->CardCount = 5;
    EXPECT_FALSE(Ask(d, [&](C& c) { c.cmdSystemInit(r.kind, -1); }, Z100('Q', "Z")));
    EXPECT_EQ(d->CardCount, 0u);
    EXPECT_EQ(d->Stat().CmdResults[comm::cmdrOK], 1u);
    auto types = d.QueuedTypes();
    if (r.startup) {
      ASSERT_GE(types.size(), 4u);
      EXPECT_EQ(types[0], C::cmSetTime);
      EXPECT_EQ(types[1], C::cmGetVersion);
      EXPECT_EQ(types[2], C::cmReadCards);
      EXPECT_FALSE(d->ConfigReady());
    } else {
      // The count read brings the zero back to what the device holds.
      ASSERT_EQ(types, std::vector<int32_t>{C::cmReadCards});
      ASSERT_NE(d.Take(), nullptr);
      d.Answer(Z100('D', "00005"));
      EXPECT_EQ(d->CardCount, 5u);
    }
  }
}

// ---------------------------------------------------------------------------
// Failure paths.

TEST(IdteckFailures, UnknownReplyGives301AndIsClosed) {
  Driver d(Variant::Zarn100);
  d.StartClean();
  d->cmdPool();
  ASSERT_NE(d.Take(), nullptr);
  // Code 'X' is not a reply the poll decodes. That gives 301 and the command closes; the
  // controller stays active.
  d.Answer(Z100('X', "1234"));
  EXPECT_EQ(d->Cmd, nullptr);
  ASSERT_EQ(d.log.Errors.size(), 1u);
  EXPECT_EQ(d.log.Errors[0].Kind, comm::ceCtrlError);
  EXPECT_EQ(d.log.Errors[0].Code, 301u);
  EXPECT_NE(d.log.Errors[0].Trace.find("cmPool+ - Decode Unknown Response from controller! |"), std::string::npos);
  EXPECT_EQ(d->Stat().CmdResults[comm::cmdrError], 1u);
  EXPECT_TRUE(d->Active());
}

TEST(IdteckFailures, DamagedReplyRetriedFiveTimesThenError10) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    d.StartClean();
    d->cmdPool();
    int sends = 0;
    // Each try gets the same cut card record, until nothing is left to send.
    while (d.Take()) {
      ++sends;
      d.Answer(d.ReplyFrame('V', "2" "1" "1234"));  // a card event cut short
      // Stops the loop if retries never end.
      ASSERT_LE(sends, 10);
    }
    // One send and five retries, then error 10 and the controller is made inactive; no event is
    // reported and none is confirmed.
    EXPECT_EQ(sends, 6);
    EXPECT_EQ(d.log.ErrorsWith(10), 1u);
    EXPECT_FALSE(d->Active());
    EXPECT_TRUE(d.log.Users.empty());
    for (auto t : d.QueuedTypes()) EXPECT_NE(t, C::cmPoolConfirm);
  }
}

TEST(IdteckFailures, TimedOutReplyWithMoreThanSixBytesIsHandled) {
  Driver d(Variant::Zarn100);
  d.StartClean();
  TIdteckPeer::cmdGetAPB(*d);
  ASSERT_NE(d.Take(), nullptr);
  // A reply marked as timed out that still holds more than six bytes is decoded: '5' gives door-1
  // anti-passback.
  d.Answer(Z100('_', "5"), true);
  EXPECT_EQ(d->Cmd, nullptr);
  EXPECT_EQ(d->GetAPB(), comm::apbEnabledD1);
  // Six bytes or fewer: a time-out, retried.
  TIdteckPeer::cmdGetAPB(*d);
  ASSERT_NE(d.Take(), nullptr);
  d.Answer(Z100('_', "5").substr(0, 6), true);
  ASSERT_NE(d->Cmd, nullptr);
  EXPECT_EQ(d->Cmd->Tries, 1);
}

}  // namespace
