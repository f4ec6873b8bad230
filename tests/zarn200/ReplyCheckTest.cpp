// The reply check (length, check digits, address, status), the set-up of a
// command before it is sent, creation and the description.
#include <gtest/gtest.h>

#include "CommProfile.h"
#include "Golden.h"
#include "Zarn200Peer.h"
#include "Zarn200Timing.h"

using namespace comm;
using namespace ztest;

namespace {

// Holds what one reply check leaves behind: its verdict, the errors the listener caught, the
// command's state and result, and its error description.
struct Outcome {
  bool Bad;
  std::vector<testsupport::TErrorRecord> Errors;
  TCommandState State;
  TCommandResults Result;
  std::string Description;
};

class Zarn200Reply : public ::testing::Test {
 protected:
  fake::InstalledFakePlatform fake;

  // Runs the reply check on a command in flight that received `reply`.
  Outcome Check(TZarn200& z, const std::string& reply, int32_t expected = 0, std::string endChar = "\xCE") {
    testsupport::TEventRecorder log;
    log.Listen(z);
    // A new command replaces any earlier one, so repeated checks on the same driver do not see
    // each other's state.
    z.Cmd = std::make_unique<TCmd>(0);
    z.Cmd->CmdType = TZarn200::cmGetVersion;
    z.Cmd->ExpectedCount = expected;
    z.Cmd->ExpectedStartChar = "\xCB";
    z.Cmd->ExpectedEndChar = endChar;
    z.Cmd->State = csSent;
    z.Cmd->ErrorDescription = "Tx-$CB |";
    z.Cmd->Result = reply;
    const bool bad = z.CheckResponseForError();
    return Outcome{bad, log.Errors, z.Cmd->State, z.Cmd->CmdResult, z.Cmd->ErrorDescription};
  }
};

std::string Reply(uint8_t addr, uint8_t code, const std::string& data, uint8_t status) {
  return zsim::BuildReply(addr, code, data, status);
}

// Bumps the second-to-last byte by one modulo ten. A check digit of 5 becomes 6, and 9 wraps to 0,
// so the frame always changes and still holds a digit.
std::string BadDigits(std::string r) {
  r[r.size() - 2] = static_cast<char>((r[r.size() - 2] + 1) % 10);
  return r;
}

}  // namespace

TEST_F(Zarn200Reply, LengthChecksDigitsAndAddress) {
  struct Case {
    std::string Name;
    uint32_t Id;
    int Firmware;
    std::string Reply;
    bool Bad;
    uint32_t Error;  // 0: none
    TCommandResults Result;
  };
  // The shortest well-formed frame has 8 bytes and no data. The first case cuts it to 7 bytes,
  // which is bad but raises no error event.
  const std::string good8 = Reply(5, 0xF0, "", 0xE0);
  const std::vector<Case> cases{
      {"7 bytes", 5, 720, good8.substr(0, 7), true, 0, cmdrNone},
      {"empty", 5, 720, "", true, 0, cmdrNone},
      {"8 bytes, no data", 5, 720, good8, false, 0, cmdrNone},
      {"wrong digits at firmware 0", 5, 0, BadDigits(good8), false, 0, cmdrNone},
      {"wrong digits at 707", 5, 707, BadDigits(good8), false, 0, cmdrNone},
      {"wrong digits at 708", 5, 708, BadDigits(good8), true, 304, cmdrError},
      {"right digits at 708", 5, 708, good8, false, 0, cmdrNone},
      {"driver 255 takes any address", 255, 720, Reply(9, 0xF0, "", 0xE0), false, 0, cmdrNone},
      {"driver 5, reply from 6", 5, 720, Reply(6, 0xF0, "", 0xE0), true, 0, cmdrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new driver per case keeps the firmware and ID of one case from reaching the next.
    TZarn200 z(c.Id, 1);
    z.HWFirmwareVersion = c.Firmware;
    const Outcome o = Check(z, c.Reply);
    EXPECT_EQ(o.Bad, c.Bad);
    EXPECT_EQ(o.State, csSent);  // none of these finishes the command
    EXPECT_EQ(o.Result, c.Result);
    if (c.Error == 0) {
      EXPECT_TRUE(o.Errors.empty());
      EXPECT_EQ(o.Description, "Tx-$CB |");
    } else {
      ASSERT_EQ(o.Errors.size(), 1u);
      EXPECT_EQ(o.Errors[0].Kind, ceCtrlError);
      EXPECT_EQ(o.Errors[0].Code, c.Error);
      EXPECT_EQ(o.Description,
                "Controller response CRC error. Check communication line or dublicate IDs on line | Tx-$CB |");
    }
  }
}

// Every status except E0 is bad. EC is the only one that raises no error event, and E5 is the only
// one that leaves the command in csSent rather than csFinish. 0x00 and 0xEF share the generic
// text.
TEST_F(Zarn200Reply, EveryStatusByte) {
  struct Case {
    uint8_t Status;
    const char* Text;
    bool Event;
    bool Finished;
  };
  const std::vector<Case> cases{
      {0xE1, "I2C Error(E1)", true, true},
      {0xE2, "I2C Error(E2)", true, true},
      {0xE3, "RS485 Error(E3)", true, true},
      {0xE4, "Wrong Value/Parameter (E4)", true, true},
      {0xE5, "CRC Error(E5)", true, false},
      {0xE6, "Unknown (E6)", true, true},
      {0xE7, "Cards memory full(E7)", true, true},
      {0xE8, "Unknown (E8)", true, true},
      {0xE9, "Card not found (E9)", true, true},
      {0xEA, "No Cards(EA)", true, true},
      {0xEB, "Unknown (EB)", true, true},
      {0xEC, "Controller Busy / Program mode (EC)", false, true},
      {0xED, "1W Error (ED)", true, true},
      {0xEE, "Error Unknown Command", true, true},
      {0x00, "Unknown response/error", true, true},
      {0xEF, "Unknown response/error", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Status));
    TZarn200 z(5, 1);
    z.HWFirmwareVersion = 720;
    const Outcome o = Check(z, Reply(5, 0xD7, "", c.Status));
    EXPECT_TRUE(o.Bad);
    EXPECT_EQ(o.Description, std::string(c.Text) + " | Tx-$CB |");
    EXPECT_EQ(o.State, c.Finished ? csFinish : csSent);
    EXPECT_EQ(o.Result, cmdrNone);
    if (c.Event) {
      ASSERT_EQ(o.Errors.size(), 1u);
      EXPECT_EQ(o.Errors[0].Kind, ceCtrlError);
      EXPECT_EQ(o.Errors[0].Code, c.Status);
    } else {
      EXPECT_TRUE(o.Errors.empty());
    }
    // Parse reads the status byte from the frame whatever the check decided.
    EXPECT_EQ(TZarn200Reply::Parse(Reply(5, 0xD7, "", c.Status)).Status, c.Status);
  }
  // E0 is accepted.
  TZarn200 z(5, 1);
  // This driver keeps its default firmware, so its check digits are not tested here.
  const Outcome ok = Check(z, Reply(5, 0xD7, "", 0xE0));
  EXPECT_FALSE(ok.Bad);
  EXPECT_TRUE(ok.Errors.empty());
  EXPECT_EQ(ok.State, csSent);
}

TEST_F(Zarn200Reply, SuccessWithTheWrongLength) {
  TZarn200 z(5, 1);
  // Close relay awaits exactly ten bytes; its reply carries two data bytes.
  const std::string ten = Reply(5, 0xDB, std::string("\x03\x00", 2), 0xE0);
  // A frame is 8 framing bytes plus its data, so two data bytes give 10.
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_FALSE(Check(z, ten, 10).Bad);
  // With an expected count of 10, a 10-byte frame passes even when no end byte is required.
  EXPECT_FALSE(Check(z, ten, 10, "").Bad);  // length alone decides
  // Nine bytes that do not end with the end byte.
  std::string nine = Reply(5, 0xDB, std::string("\x03", 1), 0xE0);
  nine.back() = '\x00';
  // A 9-byte frame with a wrong last byte fails on length and end byte alike. It stays silent,
  // raising no error and leaving the command in csSent. With no expected count and no end byte it
  // is still bad.
  const Outcome o = Check(z, nine, 10);
  EXPECT_TRUE(o.Bad);
  EXPECT_TRUE(o.Errors.empty());
  EXPECT_EQ(o.State, csSent);
  EXPECT_TRUE(Check(z, nine, 0, "").Bad);
}

TEST_F(Zarn200Reply, AShortReplyLeavesNoStaleRecord) {
  TZarn200 z(5, 1);
  const std::string three = Reply(5, 0xF0, std::string("\x00\x06\x01", 3), 0xE0);
  ASSERT_FALSE(Check(z, three).Bad);
  ASSERT_EQ(TZarn200Reply::Parse(three).Data.size(), 3u);
  const std::string seven("\xCB\x05\xF0\xE0\x01\x02\xCE", 7);
  // A 7-byte frame after a good 3-byte reply must fail on its own, whatever the earlier reply
  // held.
  EXPECT_TRUE(Check(z, seven).Bad);

  // The arguments are frame, driver ID, firmware, expected count and end byte. A short frame
  // yields an unparsed record with empty data and code 0.
  const TZarn200Reply none = TZarn200Reply::Read(seven, 5, 720, 0, "\xCE");
  EXPECT_FALSE(none.Parsed);
  EXPECT_EQ(none.Check, TReplyCheck::Short);
  EXPECT_TRUE(none.Data.empty());
  EXPECT_EQ(none.Code, 0);
  const std::string r = Reply(5, 0xF0, std::string("\x00\x06\x01", 3), 0xE5);
  // Parse fills every field even when the status is an error such as E5.
  const TZarn200Reply rec = TZarn200Reply::Parse(r);
  ASSERT_TRUE(rec.Parsed);
  EXPECT_EQ(rec.Address, 5);
  EXPECT_EQ(rec.Code, 0xF0);
  EXPECT_EQ(TByteArray(rec.Data.begin(), rec.Data.end()), (TByteArray{0, 6, 1}));
  EXPECT_EQ(rec.Status, 0xE5);
  EXPECT_EQ(rec.Frame, r);
}

// The reply read once: what it holds and what its check found.
TEST_F(Zarn200Reply, ReadOnceTellsWhatTheCheckFound) {
  struct Case {
    std::string Name;
    std::string Frame;
    uint32_t Id;
    int Firmware;
    int32_t Expected;
    std::string End;
    TReplyCheck Check;
  };
  const std::string good = Reply(5, 0xF0, std::string("\x01\x02", 2), 0xE0);
  std::string noEnd = good;
  noEnd.back() = '\x00';
  const std::vector<Case> cases{
      {"sound", good, 5, 720, 0, "\xCE", TReplyCheck::Ok},
      {"sound by length alone", good, 5, 720, 10, "", TReplyCheck::Ok},
      {"short", good.substr(0, 7), 5, 720, 0, "\xCE", TReplyCheck::Short},
      {"digits at 708", BadDigits(good), 5, 708, 0, "\xCE", TReplyCheck::Digits},
      {"digits unchecked at 707", BadDigits(good), 5, 707, 0, "\xCE", TReplyCheck::Ok},
      {"other address", Reply(6, 0xF0, "", 0xE0), 5, 720, 0, "\xCE", TReplyCheck::Address},
      {"any address at 255", Reply(6, 0xF0, "", 0xE0), 255, 720, 0, "\xCE", TReplyCheck::Ok},
      {"status", Reply(5, 0xF0, "", 0xE9), 5, 720, 0, "\xCE", TReplyCheck::Status},
      {"neither length nor end", noEnd, 5, 720, 11, "\xCE", TReplyCheck::Length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TZarn200Reply r = TZarn200Reply::Read(c.Frame, c.Id, c.Firmware, c.Expected, c.End);
    EXPECT_EQ(r.Check, c.Check);
    EXPECT_EQ(r.Sound(), c.Check == TReplyCheck::Ok);
    if (r.Parsed) {
      // In a parsed frame the data is everything except the 8 framing bytes.
      EXPECT_EQ(r.Data.size() + 8, c.Frame.size());
    }
  }
}

TEST_F(Zarn200Reply, TheRecordedVectors) {
  // Replies computed outside the project.
  TZarn200 z(1, 1);
  // At firmware 715 the check digits are tested. The 17-byte version frame therefore parses to 17
  // - 8 = 9 data bytes.
  z.HWFirmwareVersion = 715;
  const std::string version = BytesOfHex("CB 01 F0 00 06 01 02 03 04 07 01 05 E0 00 04 09 CE");
  EXPECT_FALSE(Check(z, version).Bad);
  EXPECT_EQ(TZarn200Reply::Read(version, 1, 715, 0, "\xCE").Data.size(), 9u);
  EXPECT_FALSE(Check(z, BytesOfHex("CB 01 D7 E0 01 01 06 CE")).Bad);
  const Outcome e5 = Check(z, BytesOfHex("CB 01 D7 E5 00 07 05 CE"));
  EXPECT_TRUE(e5.Bad);
  // An E5 reply is bad but leaves the command in csSent, as in the status table.
  EXPECT_EQ(e5.State, csSent);
  // The simulator builds the same bytes.
  EXPECT_EQ(Hex(zsim::BuildReply(1, 0xF0, zsim::VersionData(*zsim::FindProfile("Zarn110-715")), 0xE0)),
            "CB 01 F0 00 06 01 02 03 04 07 01 05 E0 00 04 09 CE");
  EXPECT_EQ(Hex(zsim::BuildReply(1, 0xD7, "", 0xE5)), "CB 01 D7 E5 00 07 05 CE");
}

TEST_F(Zarn200Reply, NoCommandInFlightIsABadReply) {
  TZarn200 z(5, 1);
  // With no command in flight, the check reports a bad reply.
  EXPECT_TRUE(z.CheckResponseForError());
}

// ---------------------------------------------------------------------------
// Set-up before sending.

namespace {

struct Prepared {
  uint32_t Timeout;
  std::string Start, End;
};

// Installs a fresh command with the given number and runs the send set-up. Set-up must move it to
// csSent with the Timeout flag cleared. Returns the reply timeout and the expected start and end
// bytes.
Prepared PrepareToSend(TZarn200& z, int32_t number) {
  z.Cmd = std::make_unique<TCmd>(0);
  z.Cmd->CmdType = number;
  z.GenerateCommandSetupNewCommand();
  EXPECT_EQ(z.Cmd->State, csSent);
  EXPECT_FALSE(z.Cmd->Timeout);
  return Prepared{z.Cmd->TimeOutTime, z.Cmd->ExpectedStartChar, z.Cmd->ExpectedEndChar};
}

}  // namespace

// Card add and delete take CardWriteTimeout of the driver's card count. A count of 4294967295 gets
// the timeout of kMostCardsReported, so larger counts are capped there. SysInit and SetIOTable
// take the long-write timing. Each of these resets pacing to kStartPacingMs.
TEST_F(Zarn200Reply, TimeOutsByCommand) {
  using zarn200::CardWriteTimeout;
  using zarn200::Timing;
  struct Case {
    int32_t Number;
    uint32_t Cards;
    uint32_t Timeout;
    int32_t Retries;
  };
  const int32_t cardWriteRetries = Timing(zarn200::tkCardWrite).Retries;
  const TCommandTiming longWrite = Timing(zarn200::tkLongWrite);
  const std::vector<Case> cases{
      {TZarn200::cmAddCard, 0, CardWriteTimeout(0), cardWriteRetries},
      {TZarn200::cmAddCard, 10000, CardWriteTimeout(10000), cardWriteRetries},
      {TZarn200::cmDelCard, 10000, CardWriteTimeout(10000), cardWriteRetries},
      {TZarn200::cmAddCard, 99999, CardWriteTimeout(99999), cardWriteRetries},
      {TZarn200::cmAddCard, 4294967295u, CardWriteTimeout(zarn200::kMostCardsReported), cardWriteRetries},
      {TZarn200::cmDelCard, 4294967295u, CardWriteTimeout(zarn200::kMostCardsReported), cardWriteRetries},
      {TZarn200::cmSysInit, 10000, longWrite.ReplyTimeout, longWrite.Retries},
      {TZarn200::cmSetIOTable, 10000, longWrite.ReplyTimeout, longWrite.Retries},
  };
  for (const Case& c : cases) {
    TZarn200 z(1, 1);
    // The card count is set before set-up, because the card-write timeout is derived from it.
    z.CardCount = c.Cards;
    EXPECT_EQ(PrepareToSend(z, c.Number).Timeout, c.Timeout) << c.Number << " with " << c.Cards;
    EXPECT_EQ(z.MaxTimeBetweenCmd, zarn200::kStartPacingMs);
    EXPECT_EQ(z.MaxTriesCmd, c.Retries);
  }
  // Every other command number takes the plain command timeout. Only the three upgrade commands
  // expect no start byte and the end byte "K". All others expect 0xCB and 0xCE.
  for (int32_t n = 0; n < TZarn200::kCommandCount; ++n) {
    if (n == TZarn200::cmAddCard || n == TZarn200::cmDelCard || n == TZarn200::cmSysInit ||
        n == TZarn200::cmSetIOTable)
      continue;
    TZarn200 z(1, 1);
    z.CardCount = 500;
    const Prepared s = PrepareToSend(z, n);
    EXPECT_EQ(s.Timeout, Timing(zarn200::tkCommand).ReplyTimeout) << n;
    const bool upgrade = n == TZarn200::cmFirmwareUpgrade || n == TZarn200::cmUpgaradeStart ||
                         n == TZarn200::cmUpgradeData;
    EXPECT_EQ(s.Start, upgrade ? "" : "\xCB") << n;
    EXPECT_EQ(s.End, upgrade ? "K" : "\xCE") << n;
  }
}

TEST_F(Zarn200Reply, TimeOutsDuringAnUpgradeAndAScan) {
  for (int32_t n : {int32_t(TZarn200::cmAddCard), int32_t(TZarn200::cmSysInit), int32_t(TZarn200::cmPool),
                    int32_t(TZarn200::cmUpgradeData)}) {
    TZarn200 z(1, 1);
    z.CardCount = 10000;
    // While an upgrade runs, every command, card add included, gets the upgrade timeout, pacing
    // and retries. The pacing of 7 and the single try set first show that set-up overwrites them.
    TZarn200Peer::FFWUpgrade(z) = true;
    z.MaxTimeBetweenCmd = 7;
    z.MaxTriesCmd = 1;
    EXPECT_EQ(PrepareToSend(z, n).Timeout, zarn200::Timing(zarn200::tkUpgrade).ReplyTimeout);
    EXPECT_EQ(z.MaxTimeBetweenCmd, zarn200::kUpgradePacingMs);
    EXPECT_EQ(z.MaxTriesCmd, zarn200::Timing(zarn200::tkUpgrade).Retries);
  }
  struct Tool {
    TCommProfile Profile;
    uint32_t Probe;
  };
  // In auto-detect mode under either tool profile, the probe timeout wins even over the upgrade
  // flag: 150 for the service tool and 100 for the auto-detect tool.
  for (const Tool& t : {Tool{TCommProfile::ServiceTool(), 150}, Tool{TCommProfile::AutoDetectTool(), 100}}) {
    TScopedCommProfile scoped(t.Profile);
    for (int32_t n : {int32_t(TZarn200::cmGetVersion), int32_t(TZarn200::cmAddCard), int32_t(TZarn200::cmSysInit)}) {
      for (bool upgrading : {false, true}) {
        TZarn200 z(1, 1);
        z.CardCount = 10000;
        z.AutoDetectMode = true;
        TZarn200Peer::FFWUpgrade(z) = upgrading;
        EXPECT_EQ(PrepareToSend(z, n).Timeout, t.Probe);
        EXPECT_EQ(z.MaxTimeBetweenCmd, zarn200::kProbePacingMs);
        EXPECT_EQ(z.MaxTriesCmd, zarn200::Timing(zarn200::tkProbe).Retries);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Creation and description.

TEST_F(Zarn200Reply, CreationValues) {
  for (uint32_t id : {0u, 5u, 254u, 255u}) {
    // A database ID of -1 wraps to 0xFFFFFFFF as an unsigned value. IDs from 0 up to 255 all start
    // inactive, with unknown type -1 and no commands queued.
    TZarn200 z(id, static_cast<uint32_t>(-1));
    EXPECT_EQ(z.ID, id);
    EXPECT_EQ(z.DBID, 0xFFFFFFFFu);
    EXPECT_EQ(z.ControllerType(), -1);
    EXPECT_FALSE(z.Active());
    EXPECT_FALSE(z.ConfigReady());
    EXPECT_EQ(z.MaxTimeBetweenCmd, zarn200::kStartPacingMs);
    EXPECT_EQ(z.MaxTriesCmd, zarn200::Timing(zarn200::tkCommand).Retries);
    EXPECT_EQ(z.CardCount, 0u);
    EXPECT_EQ(z.ReadersCount(), 0);
    EXPECT_EQ(TZarn200Peer::fRelayTimeFactor(z), 0);
    EXPECT_EQ(TZarn200Peer::fRelayDefaultOpenTime(z), 1);
    EXPECT_EQ(TZarn200Peer::FLastCard(z), "0000000000");
    EXPECT_EQ(TZarn200Peer::FLastHourCorrection(z), -1);
    EXPECT_FALSE(TZarn200Peer::CardReaded(z));
    EXPECT_FALSE(TZarn200Peer::FFWUpgrade(z));
    EXPECT_FALSE(z.ConfigurationPending());
    EXPECT_EQ(TZarn200Peer::fFirmware(z), nullptr);
    EXPECT_EQ(TZarn200Peer::fProccessorType(z), 0);
    EXPECT_EQ(TZarn200Peer::fUpgradeTime(z), 0u);
    EXPECT_TRUE(TZarn200Peer::FRegisteredCards(z).empty());
    for (uint8_t f : TZarn200Peer::FIFlags(z)) EXPECT_EQ(f, 0);
    EXPECT_EQ(z.CommandList.Count(), 0u);
  }
}

TEST_F(Zarn200Reply, Description) {
  TZarn200 z(5, 1);
  // The default profile pads the ID to three digits and the serial to six zeros, and always lists
  // inputs, outputs, doors and cards.
  EXPECT_EQ(z.FriendlyName(),
            "Type:Unknown ID:005 Hardware:0 Firmware:0 Serial:000000, Readers:0 Inputs:0, Outputs:0 Doors:0 Cards:0");
  z.SetControllerType(ztZarn110);
  z.SetControllerMode(cm2Door);
  z.HWVersion = 6;
  z.HWFirmwareVersion = 715;
  z.HWSerialNumber = 1234;
  z.SetReadersCount(2);
  z.CardCount = 17;
  EXPECT_EQ(z.FriendlyName(),
            "Type:Zarn110 ID:005 Hardware:6 Firmware:715 Serial:001234, Readers:2 Inputs:0, Outputs:0 Doors:2 "
            "Cards:17");
  TScopedCommProfile tool(TCommProfile::AutoDetectTool());
  // Under the auto-detect tool the ID is unpadded and the serial is space-padded to six places.
  // The counts after Readers show only in the last check, once input and output counts are set.
  // Doors:2 follows from the two-door mode.
  EXPECT_EQ(z.FriendlyName(), "Type:Zarn110 ID:5 Hardware:6 Firmware:715 Serial:  1234, Readers:2");
  z.SetHWInputsCount(4);
  z.SetHWOutputsCount(3);
  EXPECT_EQ(z.FriendlyName(),
            "Type:Zarn110 ID:5 Hardware:6 Firmware:715 Serial:  1234, Readers:2 Inputs:4, Outputs:3 Doors:2 Cards:17");
}

// Numbers outside the table give code 0, and 99 gives the name "Unknown". The firmware upgrade
// command has an expected count of -1. A status outside the known set gets the generic text.
TEST_F(Zarn200Reply, CommandTable) {
  EXPECT_EQ(TZarn200::CommandCode(TZarn200::cmPool), 0xFA);
  EXPECT_EQ(TZarn200::CommandCode(TZarn200::cmCloseRelay), 0xDB);
  EXPECT_EQ(TZarn200::CommandCode(TZarn200::cmSendBalance), 0xFF);
  EXPECT_EQ(TZarn200::CommandCode(39), 0);
  EXPECT_EQ(TZarn200::CommandCode(-1), 0);
  EXPECT_EQ(TZarn200::CommandName(TZarn200::cmUpgaradeStart), "cmUpgaradeStart");
  EXPECT_EQ(TZarn200::CommandName(99), "Unknown");
  EXPECT_EQ(TZarn200::CommandExpectedCount(TZarn200::cmFirmwareUpgrade), -1);
  EXPECT_EQ(TZarn200::CommandExpectedCount(TZarn200::cmUpgaradeStart), 2);
  EXPECT_EQ(TZarn200::CommandExpectedCount(TZarn200::cmUpgradeData), 1);
  EXPECT_EQ(TZarn200::CommandExpectedCount(TZarn200::cmCloseRelay), 0);
  EXPECT_EQ(TZarn200::StatusText(0xE0), "OK");
  EXPECT_EQ(TZarn200::StatusText(0xDF), "Unknown response/error");
}
