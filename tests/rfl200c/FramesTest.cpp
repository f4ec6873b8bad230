// Request frames of every builder, card numbers and the add-card flag byte.
// Expected bytes are written out by hand.
#include <gtest/gtest.h>

#include <functional>

#include "RflRig.h"

namespace {

using namespace rfltest;
using comm::TRFL200C;

TEST(Rfl200cFrames, XorChecksumAndTheTwoReferenceFrames) {
  // An empty input gives one zero byte. The second case traces as 01^01=00, ^56=56, ^70=26,
  // ^0D=2B; the zero bytes change nothing.
  EXPECT_EQ(comm::XorChecksum(""), Bytes({0x00}));
  EXPECT_EQ(comm::XorChecksum(Bytes({0x01, 0x01, 0x56, 0x00, 0x00, 0x00, 0x70, 0x0D})), Bytes({0x2B}));

  Rig at1(1);
  at1.drv->cmdPool();
  ASSERT_EQ(at1.Queued(), 1u);
  // A frame has ten bytes: 0x01, the address, the command code, three data bytes, one further
  // byte, 0x0D, the XOR of the first eight bytes, and 0xFF.
  EXPECT_EQ(Hex(at1.QueuedAt(0)->Cmd), Hex(Bytes({0x01, 0x01, 0x56, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x2B, 0xFF})));

  Rig at5(5);
  at5.drv->cmdGetVersion(-1);
  ASSERT_EQ(at5.Queued(), 1u);
  // With address 5 and code 0x44: 01^05=04, ^44=40, ^70=30, ^0D=3D, the checksum expected here.
  EXPECT_EQ(Hex(at5.QueuedAt(0)->Cmd), Hex(Bytes({0x01, 0x05, 0x44, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x3D, 0xFF})));
}

TEST(Rfl200cFrames, CommandTables) {
  // Both tables hold 17 entries indexed by CmdType. The codes are compared entry by entry, and two
  // names are looked up by their enum constants.
  ASSERT_EQ(comm::RFL200CCommandCodes.size(), 17u);
  ASSERT_EQ(comm::RFL200CCommandNames.size(), 17u);
  const uint8_t codes[] = {0x01, 0x0D, 0x41, 0x42, 0x56, 0x57, 0x51, 0x39, 0x70,
                           0x40, 0x53, 0x44, 0x43, 0x00, 0x52, 0x52, 0x58};
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(comm::RFL200CCommandCodes[i], codes[i]) << i;
  EXPECT_EQ(comm::RFL200CCommandNames[TRFL200C::cmPool], "cmPool");
  EXPECT_EQ(comm::RFL200CCommandNames[TRFL200C::cmToggle], "cmToggle");
}

// Frame is the whole expected request, ReplyLength the ExpectedCount of the reply (-1 for the LED
// address display), Number the CmdType, Carried the TempParameter. RecordKind is the CmdType of
// the pending QueueAddUser record.
struct BuilderRow {
  const char* Name;
  std::function<void(TRFL200C&)> Build;
  std::string Frame;
  int32_t ReplyLength;
  int32_t Number;
  std::string Carried;
  uint32_t DBID;
  int32_t RecordKind;  // 0: no pending card record
};

TEST(Rfl200cFrames, OneRowPerBuilder) {
  // cmdAddUser and cmdDelUser first queue a card look-up (type 12, DBID 0) holding a pending
  // record of type 2 or 3 with DBID 42. The card "12345678" becomes site 123 = 0x7B and number
  // 45678 = 0xB26E in data bytes 3 to 5. cmdOpenRelay and cmdOpenAllRelays write the same bytes
  // and differ only in CmdType.
  const std::vector<BuilderRow> rows = {
      {"cmdAddUser (lookup)",
       [](TRFL200C& d) { d.cmdAddUser("0012345678", "1234", "", "Ann", 1, 3, 2, 42); },
       Bytes({0x01, 0x01, 0x43, 0x7B, 0xB2, 0x6E, 0x00, 0x0D, 0xE9, 0xFF}), 9, 12, "", 0, 2},
      {"cmdDelUser (lookup)",
       [](TRFL200C& d) { d.cmdDelUser("0012345678", "", "", "", 1, 3, 2, 42); },
       Bytes({0x01, 0x01, 0x43, 0x7B, 0xB2, 0x6E, 0x00, 0x0D, 0xE9, 0xFF}), 9, 12, "", 0, 3},
      {"cmdAddUserReal",
       [](TRFL200C& d) { TRFL200CPeer::cmdAddUserReal(d, "12345678", "", "", "", 1, 0, 2, 42); },
       Bytes({0x01, 0x01, 0x41, 0x7B, 0xB2, 0x6E, 0x02, 0x0D, 0xE9, 0xFF}), 9, 2, "", 42, 0},
      {"cmdDelUserReal",
       [](TRFL200C& d) { TRFL200CPeer::cmdDelUserReal(d, "12345678", "", "", "", 1, 0, 0, 42); },
       Bytes({0x01, 0x01, 0x42, 0x7B, 0xB2, 0x6E, 0x70, 0x0D, 0x98, 0xFF}), 9, 3, "", 42, 0},
      {"cmdReadCard",
       [](TRFL200C& d) { TRFL200CPeer::cmdReadCard(d, "12345678", 42); },
       Bytes({0x01, 0x01, 0x43, 0x7B, 0xB2, 0x6E, 0x00, 0x0D, 0xE9, 0xFF}), 9, 12, "", 0, 0},
      {"cmdReadCard short number",
       [](TRFL200C& d) { TRFL200CPeer::cmdReadCard(d, "12345", 42); },
       Bytes({0x01, 0x01, 0x43, 0x00, 0x30, 0x39, 0x00, 0x0D, 0x47, 0xFF}), 9, 12, "", 0, 0},
      {"cmdPool", [](TRFL200C& d) { d.cmdPool(); },
       Bytes({0x01, 0x01, 0x56, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x2B, 0xFF}), 9, 4, "", 0, 0},
      {"cmdSetIO", [](TRFL200C& d) { d.cmdSetIO(1, 7, comm::lsFileSecure, 42); },
       Bytes({0x01, 0x01, 0x57, 0x07, 0x01, 0x00, 0x00, 0x0D, 0x5C, 0xFF}), 9, 5, "", 42, 0},
      {"cmdSystemInit", [](TRFL200C& d) { d.cmdSystemInit(comm::siFull, 42); },
       Bytes({0x01, 0x01, 0x51, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x2C, 0xFF}), 9, 6, "", 42, 0},
      {"cmdChangeID", [](TRFL200C& d) { d.cmdChangeID(9, 42); },
       Bytes({0x01, 0x01, 0x39, 0x00, 0x00, 0x09, 0x70, 0x0D, 0x4D, 0xFF}), 9, 7, "9", 42, 0},
      {"cmdShowLEDSystemAddress", [](TRFL200C& d) { TRFL200CPeer::cmdShowLEDSystemAddress(d, 1); },
       Bytes({0x01, 0x01, 0x40, 0x00, 0x00, 0x01, 0x70, 0x0D, 0x3C, 0xFF}), -1, 9, "", 0, 0},
      {"cmdChangeLEDColor", [](TRFL200C& d) { TRFL200CPeer::cmdChangeLEDColor(d, 1); },
       Bytes({0x01, 0x01, 0x53, 0x00, 0x00, 0x01, 0x70, 0x0D, 0x2F, 0xFF}), 9, 10, "1", 0, 0},
      {"cmdGetVersion", [](TRFL200C& d) { d.cmdGetVersion(42); },
       Bytes({0x01, 0x01, 0x44, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x39, 0xFF}), 9, 11, "", 0, 0},
      {"cmdOpenAllRelays", [](TRFL200C& d) { d.cmdOpenAllRelays(3, 42); },
       Bytes({0x01, 0x01, 0x52, 0xFF, 0x00, 0x00, 0x70, 0x0D, 0xD0, 0xFF}), 9, 13, "", 42, 0},
      {"cmdOpenRelay", [](TRFL200C& d) { d.cmdOpenRelay(1, 3, 42); },
       Bytes({0x01, 0x01, 0x52, 0xFF, 0x00, 0x00, 0x70, 0x0D, 0xD0, 0xFF}), 9, 14, "", 42, 0},
      {"cmdCloseRelay", [](TRFL200C& d) { d.cmdCloseRelay(1, 3, 42); },
       Bytes({0x01, 0x01, 0x52, 0x00, 0x00, 0x00, 0x70, 0x0D, 0x2F, 0xFF}), 9, 13, "", 42, 0},
      {"SetToggleMode(true)", [](TRFL200C& d) { TRFL200CPeer::SetToggleMode(d, true); },
       Bytes({0x01, 0x01, 0x58, 0x00, 0x00, 0x02, 0x70, 0x0D, 0x27, 0xFF}), 9, 16, "1", 0, 0},
      {"SetToggleMode(false)", [](TRFL200C& d) { TRFL200CPeer::SetToggleMode(d, false); },
       Bytes({0x01, 0x01, 0x58, 0x00, 0x00, 0x01, 0x70, 0x0D, 0x24, 0xFF}), 9, 16, "0", 0, 0},
      {"SetOutputRelayType", [](TRFL200C& d) { TRFL200CPeer::SetOutputRelayType(d, comm::lsFileSecure); },
       Bytes({0x01, 0x01, 0x57, 0x05, 0x01, 0x00, 0x00, 0x0D, 0x5E, 0xFF}), 9, 5, "", 0, 0},
      {"SetOutputRelayOpenTime", [](TRFL200C& d) { TRFL200CPeer::SetOutputRelayOpenTime(d, 9); },
       Bytes({0x01, 0x01, 0x57, 0x09, 0x00, 0x00, 0x00, 0x0D, 0x53, 0xFF}), 9, 5, "", 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Rig rig(1);
    // The rig is not started, so the builder's command is the first and only thing the check reads
    // from the queue.
    row.Build(*rig.drv);
    ASSERT_GE(rig.Queued(), 1u);
    comm::TCmd* c = rig.QueuedAt(0);
    EXPECT_EQ(Hex(c->Cmd), Hex(row.Frame));
    EXPECT_EQ(c->ExpectedCount, row.ReplyLength);
    EXPECT_EQ(c->CmdType, row.Number);
    EXPECT_EQ(c->TempParameter, row.Carried);
    EXPECT_EQ(c->DBID, row.DBID);
    if (row.RecordKind == 0) {
      EXPECT_EQ(c->QueueAddUser, nullptr);
    } else {
      ASSERT_NE(c->QueueAddUser, nullptr);
      EXPECT_EQ(c->QueueAddUser->CmdType, row.RecordKind);
      EXPECT_EQ(c->QueueAddUser->ADBID, 42u);
      EXPECT_EQ(c->QueueAddUser->ACardNumber, "12345678");
      EXPECT_EQ(c->QueueAddUser->ARelay, 1u);
      // A delete keeps no time schedule or privilege.
      EXPECT_EQ(c->QueueAddUser->ATSCode, row.RecordKind == 2 ? 3u : 0u);
      EXPECT_EQ(c->QueueAddUser->APrivileg, row.RecordKind == 2 ? 2u : 0u);
    }
    EXPECT_TRUE(rig.log.Errors.empty());
  }
}

TEST(Rfl200cFrames, SystemInitReadsTheVersionAgainAndSettersOnlySendChanges) {
  Rig rig(1);
  // An init of the users queues the init and then a version read, so the device state is read
  // again after it.
  rig.drv->cmdSystemInit(comm::siUsers, 42);
  ASSERT_EQ(rig.Queued(), 2u);
  EXPECT_EQ(rig.QueuedAt(0)->CmdType, TRFL200C::cmSysInit);
  EXPECT_EQ(rig.QueuedAt(1)->CmdType, TRFL200C::cmGetVersion);

  Rig same(1);
  TRFL200CPeer::SetOutputRelayType(*same.drv, comm::lsFailSafe);
  TRFL200CPeer::SetOutputRelayOpenTime(*same.drv, 5);
  // Setting the creation values (fail-safe, 5) is no change and queues nothing.
  EXPECT_EQ(same.Queued(), 0u);
  TRFL200CPeer::SetOutputRelayOpenTime(*same.drv, 7);
  EXPECT_EQ(same.drv->OutputRelayOpenTime(), 7);
  // Each real change queues its own write and updates the getter at once, without waiting for an
  // acknowledgement.
  TRFL200CPeer::SetOutputRelayType(*same.drv, comm::lsFileSecure);
  EXPECT_EQ(same.drv->OutputRelayType(), comm::lsFileSecure);
  ASSERT_EQ(same.Queued(), 2u);
  // The second write carries the open time already changed.
  EXPECT_EQ(Hex(same.QueuedAt(1)->Cmd.substr(3, 2)), Hex(Bytes({0x07, 0x01})));
}

// ---------------------------------------------------------------------------
// Card numbers.

TEST(Rfl200cCards, CardNumberTable) {
  struct Row {
    const char* Text;
    bool Fits;
    uint8_t D1, D2, D3;
    const char* Eight;
  };
  // The first three digits of the eight-digit number are the site and the last five the number,
  // sent high byte then low byte. "12345678" gives 123 and 45678 = 178*256+110. A ten-digit text
  // may lose only a leading "00", and a shorter one is zero-padded, so "12345" gives site 0 and
  // 12345 = 48*256+57.
  const Row rows[] = {
      {"0012345678", true, 123, 178, 110, "12345678"},
      {"12345678", true, 123, 178, 110, "12345678"},
      {"12345", true, 0, 48, 57, "00012345"},
      {"0025565535", true, 255, 255, 255, "25565535"},
      {"00000000", true, 0, 0, 0, "00000000"},
      {"99912345", false, 0, 0, 0, ""},    // site part above 255
      {"00065536", false, 0, 0, 0, ""},    // number part above 65535
      {"1234567890", false, 0, 0, 0, ""},  // shortening would drop "12"
      {"0012A45678", false, 0, 0, 0, ""},  // a letter
      {"1234 678", false, 0, 0, 0, ""},
      {"-1234567", false, 0, 0, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    const auto b = TRFL200CPeer::CardBytes(r.Text);
    ASSERT_EQ(b.has_value(), r.Fits);
    if (!r.Fits) continue;
    EXPECT_EQ(b->D1, r.D1);
    EXPECT_EQ(b->D2, r.D2);
    EXPECT_EQ(b->D3, r.D3);
    EXPECT_EQ(b->Text, r.Eight);
  }
  // CardText goes the other way and always writes ten digits: "00", three site digits, then five
  // number digits.
  EXPECT_EQ(TRFL200CPeer::CardText(123, 178, 110), "0012345678");
  EXPECT_EQ(TRFL200CPeer::CardText(0, 48, 57), "0000012345");
  EXPECT_EQ(TRFL200CPeer::CardText(255, 255, 255), "0025565535");
  EXPECT_EQ(TRFL200CPeer::CardText(0, 0, 0), "0000000000");
}

// A card number that does not fit the frame is refused: nothing queued, one
// (ceCustomError, 702). Written as is, 99912345 would register site 0xE7.
TEST(Rfl200cCards, NumbersThatDoNotFitAreRefusedByEveryCardOperation) {
  // Every number is tried with every operation. Stat().CmdQueue must stay zero as well, so a
  // refused card leaves no trace in the queue counters.
  const char* numbers[] = {"99912345", "00065536", "1234567890", "12A45678"};
  const std::vector<std::pair<const char*, std::function<void(TRFL200C&, const std::string&)>>> ops = {
      {"cmdAddUser", [](TRFL200C& d, const std::string& n) { d.cmdAddUser(n, "", "", "", 1, 0, 0, 42); }},
      {"cmdDelUser", [](TRFL200C& d, const std::string& n) { d.cmdDelUser(n, "", "", "", 1, 0, 0, 42); }},
      {"cmdReadCard", [](TRFL200C& d, const std::string& n) { TRFL200CPeer::cmdReadCard(d, n, 42); }},
      {"cmdAddUserReal", [](TRFL200C& d, const std::string& n) { TRFL200CPeer::cmdAddUserReal(d, n, "", "", "", 1, 0, 0, 42); }},
      {"cmdDelUserReal", [](TRFL200C& d, const std::string& n) { TRFL200CPeer::cmdDelUserReal(d, n, "", "", "", 1, 0, 0, 42); }},
  };
  for (const char* n : numbers) {
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(std::string(name) + " " + n);
      Rig rig(1);
      op(*rig.drv, n);
      EXPECT_EQ(rig.Queued(), 0u);
      EXPECT_EQ(rig.drv->Stat().CmdQueue, 0u);
      ASSERT_EQ(rig.log.Errors.size(), 1u);
      EXPECT_EQ(rig.log.Errors[0], (TErrorRecord{comm::ceCustomError, comm::kRequestRefusedError}));
    }
  }
}

TEST(Rfl200cCards, PrivilegeByteOfTheRealAdd) {
  struct Row {
    uint32_t Privilege;
    uint8_t Flag;
  };
  // The relay open time is 5 at creation.
  const Row rows[] = {{0, 0x05}, {2, 0x02}, {99, 0x63}, {100, 0xAA}, {514, 0xAA}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Privilege);
    Rig rig(1);
    TRFL200CPeer::cmdAddUserReal(*rig.drv, "12345678", "", "", "", 1, 0, r.Privilege, -1);
    ASSERT_EQ(rig.Queued(), 1u);
    const std::string& f = rig.QueuedAt(0)->Cmd;
    EXPECT_EQ(static_cast<uint8_t>(f[6]), r.Flag);
    uint8_t x = 0;
    // The checksum in byte 8 is recomputed over bytes 0 to 7, so it must follow whichever flag
    // byte was written.
    for (int i = 0; i < 8; ++i) x ^= static_cast<uint8_t>(f[static_cast<size_t>(i)]);
    EXPECT_EQ(static_cast<uint8_t>(f[8]), x);
  }
}

TEST(Rfl200cFrames, RefusedValuesOfOtherBuilders) {
  struct Row {
    const char* Name;
    std::function<void(TRFL200C&)> Build;
  };
  // Each builder refuses its out-of-range value with one ceCustomError and no queued frame.
  // Addresses 255 and -1, open times 256 and -1, and the three init kinds listed are checked.
  const Row rows[] = {
      {"address 255", [](TRFL200C& d) { d.cmdChangeID(255, -1); }},
      {"address -1", [](TRFL200C& d) { d.cmdChangeID(-1, -1); }},
      {"open time 256", [](TRFL200C& d) { d.cmdSetIO(1, 256, comm::lsFailSafe, -1); }},
      {"open time -1", [](TRFL200C& d) { d.cmdSetIO(1, -1, comm::lsFailSafe, -1); }},
      {"init events", [](TRFL200C& d) { d.cmdSystemInit(comm::siEvents, -1); }},
      {"init time schedules", [](TRFL200C& d) { d.cmdSystemInit(comm::siTSClear, -1); }},
      {"init orrin", [](TRFL200C& d) { d.cmdSystemInit(comm::siOrrin, -1); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Rig rig(1);
    r.Build(*rig.drv);
    EXPECT_EQ(rig.Queued(), 0u);
    ASSERT_EQ(rig.log.Errors.size(), 1u);
    EXPECT_EQ(rig.log.Errors[0], (TErrorRecord{comm::ceCustomError, comm::kRequestRefusedError}));
  }
  // The values just inside the limits, addresses 254 and 0 and open time 255, are accepted without
  // error.
  Rig ok(1);
  ok.drv->cmdChangeID(254, -1);
  ok.drv->cmdChangeID(0, -1);
  ok.drv->cmdSetIO(1, 255, comm::lsFileSecure, -1);
  EXPECT_EQ(ok.Queued(), 3u);
  EXPECT_TRUE(ok.log.Errors.empty());
}

TEST(Rfl200cFrames, OutputButtonDrivesTheDoorRelayOnly) {
  Rig rig(1);
  // Only output 1 with ieHigh or ieLow queues anything. High gives an open-relay frame with data
  // byte 0xFF and DBID 0. Low gives a cmOpenAll frame with data 0x00, the bytes cmdCloseRelay
  // writes.
  rig.drv->SetHWOutputControl(1, 500, comm::ieHigh);
  rig.drv->SetHWOutputControl(1, 500, comm::ieLow);
  rig.drv->SetHWOutputControl(1, 500, comm::ieShort);  // no other state
  rig.drv->SetHWOutputControl(0, 500, comm::ieHigh);   // output 0 has no function
  rig.drv->SetHWOutputControl(7, 500, comm::ieHigh);   // no such output
  ASSERT_EQ(rig.Queued(), 2u);
  EXPECT_EQ(rig.QueuedAt(0)->CmdType, TRFL200C::cmOpenRelay);
  EXPECT_EQ(static_cast<uint8_t>(rig.QueuedAt(0)->Cmd[3]), 0xFF);
  EXPECT_EQ(rig.QueuedAt(0)->DBID, 0u);
  EXPECT_EQ(rig.QueuedAt(1)->CmdType, TRFL200C::cmOpenAll);
  EXPECT_EQ(static_cast<uint8_t>(rig.QueuedAt(1)->Cmd[3]), 0x00);
}

TEST(Rfl200cFrames, CreationValues) {
  // Address 3, so FriendlyName below shows the address padded to three digits.
  Rig rig(3, 9);
  TRFL200C& d = *rig.drv;
  EXPECT_EQ(d.ControllerType(), TRFL200C::kType);
  EXPECT_EQ(d.ReadersCount(), 1);
  EXPECT_EQ(d.ControllerMode(), comm::cm1Door);
  EXPECT_EQ(d.Doors(), 1);
  EXPECT_EQ(d.HWInputsCount(), 4);
  EXPECT_EQ(d.HWOutputsCount(), 2);
  EXPECT_EQ(d.GetHWInputsFunctions(0), comm::iofSystemVoltage);
  EXPECT_EQ(d.GetHWInputsFunctions(1), comm::iofDoorContact);
  EXPECT_EQ(d.GetHWInputsFunctions(2), comm::iofFreeUseInput);
  EXPECT_EQ(d.GetHWInputsFunctions(3), comm::iofNone);
  EXPECT_EQ(d.GetHWOutputsFunctions(0), comm::iofNone);
  EXPECT_EQ(d.GetHWOutputsFunctions(1), comm::iofDoorRelay);
  EXPECT_EQ(d.MaxTimeBetweenCmd, 1000u);
  EXPECT_EQ(d.MaxTriesCmd, 10);
  EXPECT_EQ(d.OutputRelayType(), comm::lsFailSafe);
  EXPECT_EQ(d.OutputRelayOpenTime(), 5);
  EXPECT_FALSE(d.ToggleMode());
  EXPECT_EQ(d.LedMode(), 0);
  EXPECT_EQ(d.HWVersion, -1);
  EXPECT_EQ(d.HWSerialNumber, -1);
  EXPECT_EQ(d.HWFirmwareVersion, -1);
  EXPECT_EQ(d.GetDoorReader(1), 1);
  EXPECT_EQ(d.GetReaderDoor(1), 1u);
  EXPECT_EQ(d.GetReaderType(1), comm::rtIn);
  // The address is written with three digits and the name ends in a blank.
  EXPECT_EQ(d.FriendlyName(), "Type:RFL200C ID:003 ");
  // No clock, no card list, no confirmation: these queue nothing.
  d.cmdSetCtrTime(comm::TDateTime(2025, 1, 1), -1);
  // With the clock set above, the clock read, the card list read and the poll confirmation must
  // all return without queuing a frame.
  d.cmdGetCtrTime();
  d.cmdReadRegisteredCards(-1);
  d.cmdPoolConfirm();
  EXPECT_EQ(rig.Queued(), 0u);
}

}  // namespace
