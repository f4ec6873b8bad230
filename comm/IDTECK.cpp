// The IDTECK driver core: creation, the set-up of a new command, the
// start-up reads and the reply step. The reply step takes the verdict of the
// reply check (IDTECKReply.h), settles the command in flight once by it,
// stores what the reply carries and only then raises.
#include "IDTECK.h"

#include <cstdint>
#include <utility>
#include <variant>

#include "ConfigApply.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {
namespace {

// A text of decimal digits as a signed 32-bit value; 0 when it is none or too large.
int32_t DecimalValue(std::string_view s) {
  if (!IdteckAllDigits(s)) return 0;
  int64_t n = 0;
  for (char c : s) {
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

// One visitor of the stored values, a handler per kind.
template <class... F>
struct TOverloaded : F... {
  using F::operator()...;
};
template <class... F>
TOverloaded(F...) -> TOverloaded<F...>;

}  // namespace

// ---------------------------------------------------------------------------
// Creation.

TIdteckController::TIdteckController(const TIdteckVariant& AVariant, uint32_t AID, uint32_t ADBID)
    : TBaseController(AID, ADBID), FVariant(AVariant) {
  FSetConfig = false;
  SetControllerType(FVariant.Type);
  SetControllerMode(cm1Door);
  CardCount = 0;
  FCardMemory = -1;
  SetHWInputsCount(FVariant.InputCount);
  SetHWOutputsCount(FVariant.OutputCount);
  SetReadersCount(FVariant.ReaderCount);
  MaxTimeBetweenCmd = idteck::kStartPacingMs;
  MaxTriesCmd = idteck::kTimings[idteck::tkCommand].Retries;
  FIOTable.assign(static_cast<size_t>(FVariant.IORows), {});
  FHolidays.assign(static_cast<size_t>(FVariant.HolidayCodes), {});
  FTS.assign(static_cast<size_t>(FVariant.TSCodes), {});
}

TIdteckController::~TIdteckController() = default;

void TIdteckController::Trace(const std::string& AText) const { trace::Note(FVariant.ClassName, AText); }
void TIdteckController::TraceError(const std::string& AText) const { trace::Error(FVariant.ClassName, AText); }

std::string TIdteckController::Key(int AKeyIndex) const {
  return CfgPreff + std::string(ConfigKeyNames[static_cast<size_t>(AKeyIndex)]);
}

// ---------------------------------------------------------------------------
// Readers and doors: one door with an entry and an exit reader.

uint8_t TIdteckController::GetDoorReader(uint32_t) { return 1; }
uint32_t TIdteckController::GetReaderDoor(uint8_t) { return 1; }
TReaderType TIdteckController::GetReaderType(uint8_t ReaderIndex) { return ReaderIndex == 2 ? rtOut : rtIn; }


std::vector<TByteRange> TIdteckController::SecretBytes(const TCmd& ACmd, std::string_view AFrame,
                                                       bool AReply) const {
  // Start byte and address before the code; checksum and end byte after the data.
  const size_t dataAt = 1 + static_cast<size_t>(FVariant.AddressDigits) + 1;
  if (AFrame.size() < dataAt + 5) return {};
  const size_t dataEnd = AFrame.size() - 5;
  if (!AReply && ACmd.CmdType == cmAddCard && dataEnd - dataAt >= 8) {
    // Card, four PIN digits, two time-schedule digits and "30".
    return {{dataEnd - 8, 4}};
  }
  if (AReply && ACmd.CmdType == cmReadCard && dataEnd - dataAt == 10) return {{dataAt + 4, 4}};
  return {};
}

bool TIdteckController::GenerateCommand(TCmd*& ACmd) {
  const bool yielded = TBaseController::GenerateCommand(ACmd);
  // A clock write may have waited behind the start-up reads of other
  // controllers on the line, or for a retry: it carries the time of sending.
  if (yielded && ACmd && ACmd->CmdType == cmSetTime)
    ReplaceFrame(*ACmd, Frame(IdteckCommandCodes[cmSetTime], ClockText(Platform().NowLocal())));
  return yielded;
}

void TIdteckController::GenerateCommandSetupNewCommand() {
  TBaseController::GenerateCommandSetupNewCommand();
  Cmd->ExpectedStartChar = std::string(1, static_cast<char>(kIdteckStart));
  Cmd->ExpectedEndChar = std::string(1, static_cast<char>(kIdteckEnd));
  ApplyTiming(*this, idteck::kTimings[idteck::tkCommand]);
}

// ---------------------------------------------------------------------------
// Start-up.

void TIdteckController::GetStartupConfiguration() {
  TBaseController::GetStartupConfiguration();
  cmdReadRegisteredCardsCount();
  cmdGetAPB();
  if (FVariant.ReadIOTableAtStartup)
    for (int r = 1; r <= FVariant.IORows; ++r)
      cmdReadIOTable(static_cast<uint8_t>(r - 1 + FVariant.IOFrameRowBase));
  if (FVariant.ReadReaderModeAtStartup) cmdGetReaderMode();
  MaxTimeBetweenCmd = idteck::kStartupPacingMs;
}

// ---------------------------------------------------------------------------
// Reply step: the verdict of the reply check, settled once, then stored and
// raised.

bool TIdteckController::ProccessResponse() {
  TBaseController::ProccessResponse();
  // No command in flight (or a handler of the configuration applied in the
  // base step switched the controller off and on again).
  if (!Cmd) return false;
  const bool more = !ConfigReady();
  return Settle(CheckIdteckReply(FVariant, *Cmd), more);
}

bool TIdteckController::SettleTimeOut(const TIdteckVerdict& AVerdict, bool AMore) {
  TCmd& cmd = *Cmd;
  if (AVerdict.End == TIdteckEnd::Unanswered) {
    EndUnansweredConfirmation(cmd, AVerdict.Reason);
    RaiseRxTx(rtTimeOut);
    AddCmdToHistory();
    return false;
  }
  // Closed for good by this try: move on to the next controller.
  const bool last = cmd.State == csFinish || static_cast<int32_t>(cmd.Tries) >= MaxTriesCmd;
  RetryCommand();
  return last && !ConfigReady() ? false : AMore;
}

bool TIdteckController::Settle(const TIdteckVerdict& AVerdict, bool AMore) {
  if (AVerdict.End == TIdteckEnd::TimedOut || AVerdict.End == TIdteckEnd::Unanswered)
    return SettleTimeOut(AVerdict, AMore);
  TCmd& cmd = *Cmd;
  // A reply collected up to the time-out is taken as the reply.
  cmd.Timeout = false;
  TBaseController::CheckResponseForError();
  const std::string name(IdteckCommandName(cmd.CmdType));
  switch (AVerdict.End) {
    case TIdteckEnd::Retry:
    case TIdteckEnd::Damaged:
      if (AVerdict.End == TIdteckEnd::Damaged) {
        // Nothing was taken from it; asked again like a failed check.
        cmd.CmdResult = cmdrNone;
        cmd.ErrorDescription += AVerdict.Reason + " | ";
        Trace(AVerdict.Reason + " to " + name);
      }
      RaiseRxTx(rtReceive);
      RetryCommand();
      return AMore;
    case TIdteckEnd::Unconfirmed:
      EndUnansweredConfirmation(cmd, AVerdict.Reason);
      break;
    case TIdteckEnd::AlreadyDeleted:
      cmd.ErrorDescription =
          name + " - " + AVerdict.Reason + " - card already deleted by an earlier try | " + cmd.ErrorDescription;
      Trace("Card " + IdteckPrintable(cmd.TempParameter) + " was already deleted by an earlier try");
      if (CardCount > 0) --CardCount;
      cmd.CmdResult = cmdrOK;
      cmd.State = csFinish;
      break;
    case TIdteckEnd::DeviceError:
      cmd.ErrorDescription = name + " - " + AVerdict.Reason + " | " + cmd.ErrorDescription;
      cmd.State = csFinish;
      RaiseRxTx(rtReceive);
      ControllerError(ceCtrlError, AVerdict.ErrorCode);
      AddCmdToHistory();
      return AMore;
    case TIdteckEnd::Unread:
      cmd.State = csFinish;
      break;
    case TIdteckEnd::Done:
    case TIdteckEnd::Unknown:
      return SettleDecoded(AVerdict);
    case TIdteckEnd::TimedOut:
    case TIdteckEnd::Unanswered:
      break;
  }
  RaiseRxTx(rtReceive);
  AddCmdToHistory();
  return AMore;
}

bool TIdteckController::SettleDecoded(const TIdteckVerdict& AVerdict) {
  TCmd& cmd = *Cmd;
  const bool done = AVerdict.End == TIdteckEnd::Done;
  if (done) {
    cmd.CmdResult = cmdrOK;
  } else {
    cmd.ErrorDescription = std::string(IdteckCommandName(cmd.CmdType)) + " - " + AVerdict.Reason + " |" +
                           cmd.ErrorDescription + " | ";
    cmd.CmdResult = cmdrError;
  }
  cmd.State = csFinish;
  // Settled: a handler of what follows may queue commands or switch the
  // controller off, so the command is not read again.
  const int32_t type = cmd.CmdType;
  const std::string temp = cmd.TempParameter;
  Store(AVerdict.Value);
  RaiseRxTx(rtReceive);
  if (done)
    RaiseDecoded(AVerdict, type, temp);
  else
    ControllerError(ceCtrlError, AVerdict.ErrorCode);
  AddCmdToHistory();
  return CommandList.Count() > 0;
}

void TIdteckController::EndUnansweredConfirmation(TCmd& ACmd, const std::string& AReason) const {
  // A confirmation is never sent twice: a device that deletes its oldest
  // event on every confirmation would lose an event nobody has read. The
  // next poll shows whether the event is still stored (then it is raised
  // and confirmed again), so nothing is lost either way.
  Trace("Event confirmation not repeated after " + AReason + "; the next poll shows the event store");
  ACmd.ErrorDescription += "Confirmation not repeated (" + AReason + ") | ";
  ACmd.State = csFinish;
}

void TIdteckController::Store(const TIdteckValue& AValue) {
  std::visit(
      TOverloaded{
          [](const std::monostate&) {},
          [](const TIdteckPollRecord&) {},  // raised, not stored
          [&](const TIdteckHolidays& h) {
            for (size_t s = 0; s < kHolidaySlots; ++s) {
              FHolidays[h.Code][s] = h.Slots[s];
              Cfg.SetValue(Key(8) + Fmt("%u.%d", h.Code, static_cast<int>(s) + 1), h.Slots[s]);
            }
          },
          [&](const TIdteckTimeSchedule& t) {
            for (size_t d = 0; d < kTSDays; ++d)
              for (size_t p = 0; p < kTSPeriods; ++p)
                for (size_t k = 1; k <= 2; ++k) {
                  FTS[t.Code][d][p][k - 1] = t.Times[d][p][k - 1];
                  Cfg.SetValue(Key(7) + Fmt("%u.%d.%d.%d", t.Code, static_cast<int>(d), static_cast<int>(p),
                                            static_cast<int>(k)),
                               t.Times[d][p][k - 1]);
                }
          },
          [&](const TIdteckIORow& r) {
            auto& stored = FIOTable[static_cast<size_t>(r.Row - 1)];
            if (FVariant.IOFirstColumn > 0) stored[0] = static_cast<uint8_t>(r.Input);
            for (int i = 0; i < r.Count; ++i) {
              const int c = FVariant.IOFirstColumn + i;
              stored[static_cast<size_t>(c)] = r.Values[static_cast<size_t>(i)];
              Cfg.SetValue(Key(16) + Fmt("%lld.%d", static_cast<long long>(r.Row), c),
                           Fmt("%u", r.Values[static_cast<size_t>(i)]));
            }
          },
          [&](const TDateTime& t) { HWDeltaTime = Platform().NowLocal().MsBetween(t); },
          [&](const TIdteckVersion& v) {
            HWMODEL = v.Model;
            HWFirmwareVersion = v.Firmware;
            HWSerialNumber = v.Serial;
            // The base class's numeric values follow the texts, so code holding a base
            // pointer reads the version the device reported (0 when it is not a number).
            TBaseController::HWFirmwareVersion = DecimalValue(HWFirmwareVersion);
            TBaseController::HWSerialNumber = DecimalValue(HWSerialNumber);
          },
          [&](const TRegisteredCard& c) { FRegisteredCards[c.CardNumber] = c; },
          [&](const TIdteckCardCount& n) { CardCount = n.Count; },
          [&](const TIdteckReaderModes& m) {
            fRMode[0] = m.Modes[0];
            fRMode[1] = m.Modes[1];
          },
          [&](const TIdteckDuress& d) {
            for (size_t i = 0; i < d.Values.size(); ++i) FDurresMode[i] = d.Values[i];
          },
          [&](const TIdteckAPB& a) { FAPB = a.Mode; },
          [&](const TIdteckMode& m) { SetControllerMode(m.Mode); },
          [&](const TIdteckCardsChanged& c) {
            if (c.Cleared) CardCount = 0;
            if (c.Delta > 0) ++CardCount;
            if (c.Delta < 0 && CardCount > 0) --CardCount;
          },
          [&](const TIdteckRelayMark& m) { FRelays[m.Relay] = m.Open; },
      },
      AValue);
}

void TIdteckController::RaiseDecoded(const TIdteckVerdict& AVerdict, int32_t ACmdType,
                                     const std::string& ATempParameter) {
  switch (ACmdType) {
    case cmPool:
      if (const auto* record = std::get_if<TIdteckPollRecord>(&AVerdict.Value)) RaisePollRecord(*record);
      break;
    case cmSysInit:
      // The count read corrects the zero after a partial initialisation.
      if (ATempParameter == "0")
        GetStartupConfiguration();
      else if (AVerdict.Ack)
        cmdReadRegisteredCardsCount();
      break;
    case cmChangeID:
      ChangeID(ATempParameter);
      break;
    default:
      break;
  }
}

void TIdteckController::RaisePollRecord(const TIdteckPollRecord& ARecord) {
  FEventsStored = true;
  switch (ARecord.Kind) {
    case TIdteckPollRecord::prState:
      for (uint8_t n = 1; n <= 5; ++n) {
        SetHWInputs(n, 0, ARecord.High[n - 1u] ? ieHigh : ieLow);
        SetHWOutputs(n, ARecord.High[4u + n] ? ieHigh : ieLow);
      }
      break;
    case TIdteckPollRecord::prUser:
      RaiseUserEvent(1, ARecord.Reader, ARecord.User, "", ARecord.When, ARecord.Event);
      break;
    case TIdteckPollRecord::prInput:
      RaiseInputEvent(ARecord.Input, 0, ARecord.When, ARecord.Event, 2);
      break;
    case TIdteckPollRecord::prNothing:
      break;
  }
  if (ARecord.Record <= '1') {
    // Nothing stored: poll again in a second.
    MaxTimeBetweenCmd = idteck::kIdlePacingMs;
  } else if (!FEventsStored) {
    // The handlers could not store the event: it stays in the device and
    // the poll in a second reads it again.
    Trace(Fmt("Event %c not stored, not confirmed", ARecord.Record));
    MaxTimeBetweenCmd = idteck::kIdlePacingMs;
  } else {
    cmdPoolConfirm();
    MaxTimeBetweenCmd = idteck::kConfirmPacingMs;
  }
}

void TIdteckController::ChangeID(const std::string& ANewID) {
  auto next = ParseConfigNumber(ANewID, kIdteckDigits);
  if (!next || *next > 254) return;
  const uint32_t old = ID;
  ID = static_cast<uint32_t>(*next);
  // The owner records the new address from this notification.
  if (ID != old) RaiseSystemNotify(sjIDChange, snUpdate, static_cast<int32_t>(old));
  ClearCmdList();
}

}  // namespace comm
