// The IDTECK simulator's own checks: its checksum, its frame parser (raw 0x0D
// and 0x01 inside the data, resynchronisation) and its answers.
#include <gtest/gtest.h>

#include "IdteckSimCore.h"

using idtecksim::IdteckSimCore;
using idtecksim::MakeFrame;
using idtecksim::Variant;

namespace {

std::string Data(const std::string& reply, Variant v) {
  auto r = idtecksim::ParseExact(v, reply);
  EXPECT_TRUE(r.has_value());
  return r ? r->Data : std::string();
}

TEST(IdteckSimFrames, ChecksumVectors) {
  EXPECT_EQ(idtecksim::CheckBytes("01V9"), std::string("\x30\x30\x3F\x30", 4));
  EXPECT_EQ(idtecksim::CheckBytes(std::string("\xAB\xFF\x01", 3)), std::string("\x30\x31\x3A\x3B", 4));
  EXPECT_EQ(idtecksim::CheckBytes("001V9"), std::string("\x30\x31\x32\x30", 4));
  EXPECT_EQ(MakeFrame(Variant::Zarn100, 1, 'V', "9"), std::string("\x01" "01V9" "\x30\x30\x3F\x30\x0D", 10));
}

TEST(IdteckSimFrames, RawCarriageReturnAndStartBytesInsideTheData) {
  // Change of address to 13 (a raw 0x0D), mode 1 (a raw 0x01), holiday and
  // time-schedule writes of codes 13 and 1.
  IdteckSimCore sim(Variant::Zarn100, 4);
  auto replies = sim.Feed(MakeFrame(Variant::Zarn100, 4, 0xD5, "\x01"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Data(replies[0], Variant::Zarn100), "Z");
  EXPECT_EQ(sim.Mode, 1);
  EXPECT_EQ(sim.Feed(MakeFrame(Variant::Zarn100, 4, 0xD4, "\x0D")).size(), 1u);
  EXPECT_EQ(sim.Feed(MakeFrame(Variant::Zarn100, 4, 0xD3, std::string("\x01\x00", 2))).size(), 1u);
  replies = sim.Feed(MakeFrame(Variant::Zarn100, 4, 0xD0, "\x0D"));
  ASSERT_EQ(replies.size(), 1u);
  // Acknowledged from the old address, then the new one holds.
  EXPECT_EQ(replies[0], MakeFrame(Variant::Zarn100, 4, 0xD0, "Z"));
  EXPECT_EQ(sim.Address, 13u);
  EXPECT_TRUE(sim.Feed(MakeFrame(Variant::Zarn100, 4, 'V', "9")).empty());
  EXPECT_EQ(sim.Feed(MakeFrame(Variant::Zarn100, 13, 'V', "9")).size(), 1u);
}

TEST(IdteckSimFrames, Resynchronisation) {
  IdteckSimCore sim(Variant::iTDC, 2);
  const std::string poll = MakeFrame(Variant::iTDC, 2, 'V', "9");
  // Noise (with a stray CR and SOH) before a frame.
  EXPECT_EQ(sim.Feed("\xFF\x0D\x01\x33" + poll).size(), 1u);
  // A frame with a wrong check is not answered; the next one is.
  std::string bad = poll;
  bad[bad.size() - 2] ^= 1;
  EXPECT_EQ(sim.Feed(bad + poll).size(), 1u);
  // A frame split over several writes is answered once complete.
  EXPECT_TRUE(sim.Feed(poll.substr(0, 4)).empty());
  EXPECT_TRUE(sim.Feed(poll.substr(4, 3)).empty());
  EXPECT_EQ(sim.Feed(poll.substr(7)).size(), 1u);
  // A two-digit address frame is not an iTDC frame for address 2.
  EXPECT_TRUE(sim.Feed(MakeFrame(Variant::Zarn100, 2, 'V', "9")).empty());
  EXPECT_EQ(sim.Heard.size(), 3u);
}

TEST(IdteckSimAnswers, Cards) {
  IdteckSimCore sim(Variant::Zarn100, 1);
  auto ask = [&](uint8_t code, const std::string& data) {
    auto r = sim.Feed(MakeFrame(Variant::Zarn100, 1, code, data));
    return r.size() == 1 ? Data(r[0], Variant::Zarn100) : std::string("<none>");
  };
  EXPECT_EQ(ask('A', "00000001" "1234" "05" "30"), "B");  // no memory yet
  EXPECT_EQ(ask('O', "10001"), "I");
  EXPECT_EQ(ask('O', "00001"), "Z");
  EXPECT_EQ(ask('A', "00000001" "1234" "05" "30"), "Z");
  EXPECT_EQ(ask('A', "00000002" "1234" "05" "30"), "B");
  EXPECT_EQ(ask('D', "0"), "00001");
  EXPECT_EQ(ask('B', "00000009"), "D");
  EXPECT_EQ(ask('B', "00000001"), "Z");
  EXPECT_TRUE(sim.Cards.empty());
  EXPECT_EQ(ask('?', ""), "0");
  EXPECT_EQ(ask('A', "0000000x" "1234" "05" "30"), "0");
}

TEST(IdteckSimAnswers, EventsAndConfirmation) {
  IdteckSimCore sim(Variant::Zarn100, 1);
  auto ask = [&](uint8_t code, const std::string& data) {
    return Data(sim.Feed(MakeFrame(Variant::Zarn100, 1, code, data)).at(0), Variant::Zarn100);
  };
  sim.Inputs[5] = 1;
  EXPECT_EQ(ask('V', "9"), "1" "00001" "00000");
  const comm::TDateTime t(2017, 6, 8, 10, 15, 30);
  sim.Swipe(1, "12345678", 1, t);
  sim.InputChange(2, 0, t);
  EXPECT_EQ(ask('V', "9"), "2" "1" "12345678" "201706084101530" "1");
  EXPECT_EQ(ask('V', "9"), "2" "1" "12345678" "201706084101530" "1");  // not yet confirmed
  EXPECT_EQ(ask(']', "1"), "Z");
  EXPECT_EQ(ask(']', "1"), "Z");  // a repeated confirmation deletes nothing more
  EXPECT_EQ(sim.Events.size(), 1u);
  EXPECT_EQ(ask('V', "9"), "4" "2" "201706084101530" "0");
  EXPECT_EQ(ask(']', "1"), "Z");
  EXPECT_TRUE(sim.Events.empty());
  // The other device behaviour: every confirmation deletes the oldest event.
  IdteckSimCore eager(Variant::Zarn100, 1);
  eager.ConfirmDeletesOldest = true;
  eager.Swipe(1, "00000001", 0, t);
  eager.Swipe(1, "00000002", 0, t);
  eager.Swipe(1, "00000003", 0, t);
  auto askEager = [&](uint8_t code, const std::string& data) {
    return Data(eager.Feed(MakeFrame(Variant::Zarn100, 1, code, data)).at(0), Variant::Zarn100);
  };
  EXPECT_EQ(askEager('V', "9").substr(2, 8), "00000001");
  EXPECT_EQ(askEager(']', "1"), "Z");
  EXPECT_EQ(askEager(']', "1"), "Z");  // the repeat deletes event 2, never reported
  ASSERT_EQ(eager.Events.size(), 1u);
  EXPECT_EQ(askEager('V', "9").substr(2, 8), "00000003");
  // The iTDC layout: input number at 1, stamp at 7, state digit at 22.
  IdteckSimCore itdc(Variant::iTDC, 1);
  itdc.DoorForced(1, t);
  EXPECT_EQ(Data(itdc.Feed(MakeFrame(Variant::iTDC, 1, 'V', "9")).at(0), Variant::iTDC),
            "5" "2" "00000" "201706084101530" "1");
}

TEST(IdteckSimAnswers, SettingsAndReads) {
  IdteckSimCore sim(Variant::Zarn100, 1);
  auto ask = [&](uint8_t code, const std::string& data) {
    return Data(sim.Feed(MakeFrame(Variant::Zarn100, 1, code, data)).at(0), Variant::Zarn100);
  };
  // Reader mode and anti-passback read back shifted: +1 and +4.
  EXPECT_EQ(ask('K', "300"), "Z");
  EXPECT_EQ(ask('K', "900"), "4");
  EXPECT_EQ(ask('_', "2"), "Z");
  EXPECT_EQ(ask('_', "9"), "6");
  // IO table: write row 2, read it with either echo.
  EXPECT_EQ(ask('W', "02" "0102030499"), "Z");
  EXPECT_EQ(ask('W', "32000000000000"), "02" "0102030499" "00");
  sim.IOEchoPlus30 = true;
  EXPECT_EQ(ask('W', "32000000000000"), "32" "0102030499" "00");
  // Clock: written one second ahead, read as BCD; second 60 on request.
  EXPECT_EQ(ask('M', "201712317235960"), "Z");
  EXPECT_EQ(ask(0xF7, ""), std::string("\x59\x59\x23\x07\x31\x12\x17", 7));
  sim.ClockSecond = 60;
  EXPECT_EQ(ask(0xF7, "")[0], '\x60');
  // Initialisation by kind.
  sim.Cards["1"] = {};
  sim.PushEvent("9");
  EXPECT_EQ(ask('Q', "3"), "Z");
  EXPECT_TRUE(sim.Events.empty());
  EXPECT_EQ(sim.Cards.size(), 1u);
  EXPECT_EQ(ask('Q', "2"), "Z");
  EXPECT_TRUE(sim.Cards.empty());
  // Faults: an error character per command, a dataless reply.
  sim.FailCommand('_', 'X');
  EXPECT_EQ(ask('_', "9"), "X");
  EXPECT_EQ(ask('_', "9"), "6");
  sim.Dataless();
  EXPECT_EQ(ask('@', ""), "");
  EXPECT_EQ(ask('@', ""), "Z10012" "0000123456");
}

}  // namespace
