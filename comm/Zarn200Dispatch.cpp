// Reply step of the Zarn200 driver: the reply read and checked once, what a
// reply (or a time-out) means for the command in flight, the common first
// step of every decoder, and the routing of each command number to its
// decoder or inline check.
//
// Every way out either leaves the command open with its try counted (it is
// sent again on the controller's next turn) or closes it through the base
// release routine, so no command is resent for ever or dropped uncounted.
#include <cstdio>
#include <exception>
#include <string>

#include "Trace.h"
#include "Fmt.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";

}  // namespace

// ---------------------------------------------------------------------------
// Reply check (the reply read as a value and its verdict: Zarn200Reply.cpp).

TZarn200Reply TZarn200::ReadReply(std::string_view AFrame, const TCmd& ACmd) const {
  return TZarn200Reply::Read(AFrame, ID, HWFirmwareVersion, ACmd.ExpectedCount, ACmd.ExpectedEndChar);
}

std::optional<uint8_t> TZarn200::AwaitedCode() const {
  if (Cmd->Cmd.size() <= kCodeAt) return std::nullopt;
  return static_cast<uint8_t>(Cmd->Cmd[kCodeAt]);
}

std::optional<TReplyVerdict> TZarn200::ReplyVerdict(const TZarn200Reply& AReply, TReplyAsk AAsk) const {
  return zarn200::CheckReply(AReply, AwaitedCode(), AAsk);
}

bool TZarn200::CheckResponseForError() {
  TBaseController::CheckResponseForError();
  // The port asks with no command in flight: there is no reply to check.
  if (!Cmd) return true;
  const auto verdict = ReplyVerdict(ReadReply(Cmd->Result, *Cmd), TReplyAsk::Any);
  if (!verdict) return false;
  RecordCheck(*verdict);
  return true;
}

// ---------------------------------------------------------------------------
// Decoder contract.

// The poll reply: what it carries is raised once the command is settled
// (RaisePollReply, Zarn200Poll.cpp).
TReplyVerdict TZarn200::DecodeReceivedEvents(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply, TReplyAsk::Any)) return *end;
  // A card reply on the poll is accepted, but it is no event and confirms none.
  const uint8_t code = AReply.Code;
  if (code == CommandCode(cmPool) || code == CommandCode(cmAddCard) || code == CommandCode(cmDelCard)) return {};
  return {TDecodeEnd::NotAnswer, {}};
}

TReplyVerdict TZarn200::Decode(int32_t ACommand, const TZarn200Reply& AReply) {
  switch (ACommand) {
    case cmAddCard: return DecodeAddCard(AReply);
    case cmDelCard: return DecodeDelCard(AReply);
    case cmPool: return DecodeReceivedEvents(AReply);
    case cmReadHoliday: return DecodeHolidays(AReply);
    case cmSetHoliday: return DecodeSetHoliday(AReply);
    case cmSysInit: return DecodeSystemInit(AReply);
    case cmChangeID: return DecodeChangeID(AReply);
    case cmReadIOTable: return DecodeIOTable(AReply);
    case cmSetTime: return DecodeSetTime(AReply);
    case cmGetTime: return DecodeCtrTime(AReply);
    case cmGetStatus: return DecodeControllerStatus(AReply);
    case cmWriteControllerMode: return DecodeSetControllerMode(AReply);
    case cmReadControllerMode: return DecodeControllerMode(AReply);
    case cmGetVersion: return DecodeVersion(AReply);
    case cmReadCard: return DecodeCardLookup(AReply);
    case cmReadCards: return DecodeCardList(AReply);
    case cmReadTS: return DecodeTimeSchedules(AReply);
    case cmGetRMode: return DecodeReaderMode(AReply);
    case cmGetDuressM: return DecodeDurresMode(AReply);
    case cmGetAPB:
    case cmSetAPB: return DecodeAPB(AReply);
    case cmGetInputMask: return DecodeInputMask(AReply);
    case cmSetInputMask: return DecodeSetInputMask(AReply);
    case cmGetOutTS: return DecodeOutTS(AReply);
    case cmOpenRelay:
    case cmCloseRelay:
    case cmSetOutTS: return ReplyVerdict(AReply, TReplyAsk::Acknowledgement).value_or(TReplyVerdict{});
    default: return ReplyVerdict(AReply, TReplyAsk::Plain).value_or(TReplyVerdict{TDecodeEnd::Closed});
  }
}

// ---------------------------------------------------------------------------
// Settling.

void TZarn200::DecoderFailed(const std::string& AReason) {
  Cmd->ErrorDescription = "Error in Response from controller! |" + AReason + Cmd->ErrorDescription + " | ";
  Cmd->CmdResult = cmdrError;
  const std::string text = Cmd->ErrorDescription;
  ControllerError(ceCtrlError, kErrDecoderFailed);
  trace::Error(kCategory, text);
}

void TZarn200::PollReplyFailed(const std::string& AReason) {
  // A handler may have released the command meanwhile.
  if (Cmd) DecoderFailed(AReason);
}

bool TZarn200::RetryTry(bool AMore, bool ALast) {
  const bool last = static_cast<int32_t>(Cmd->Tries) >= MaxTriesCmd;
  RetryCommand();
  if (!last) return AMore;
  ReleaseCmdInFlight();
  return ALast;
}

void TZarn200::RecordCheck(const TReplyVerdict& AVerdict) {
  TCmd& cmd = *Cmd;
  if (!AVerdict.Note.empty()) cmd.ErrorDescription = AVerdict.Note + cmd.ErrorDescription;
  switch (AVerdict.Found) {
    case TReplyCheck::Digits:
      cmd.ErrorDescription =
          "Controller response CRC error. Check communication line or dublicate IDs on line | " + cmd.ErrorDescription;
      cmd.CmdResult = cmdrError;
      break;
    case TReplyCheck::Status:
      cmd.ErrorDescription = std::string(StatusText(AVerdict.Status)) + " | " + cmd.ErrorDescription;
      trace::Error(kCategory, cmd.ErrorDescription);
      // A status that asks for a resend leaves the command open.
      if (AVerdict.Status != kStatusCRC) cmd.State = csFinish;
      break;
    default:
      break;
  }
  if (AVerdict.Error) ControllerError(ceCtrlError, *AVerdict.Error);
}

bool TZarn200::Settle(TReplyVerdict AVerdict, int32_t ACommand, const TZarn200Reply& AReply, bool AMore) {
  // A handler of an event a decoder raised may have switched the controller
  // off and on, which released the command: nothing is left to settle.
  if (!Cmd) return false;
  // What the reply check found is written into the command, then raised; a
  // handler that throws fails the reply as a decoder would.
  try {
    RecordCheck(AVerdict);
  } catch (const std::exception& e) {
    AVerdict = {TDecodeEnd::Failed, std::string(e.what()) + " | "};
  } catch (...) {
    AVerdict = {TDecodeEnd::Failed, {}};
  }
  // A handler of that error may have switched the controller off and on.
  if (!Cmd) return false;
  TCmd& cmd = *Cmd;
  switch (AVerdict.End) {
    case TDecodeEnd::Done:
      cmd.CmdResult = cmdrOK;
      break;
    case TDecodeEnd::Closed:
      break;
    case TDecodeEnd::Refused:
      // Closed when its status finished it; a fault of the line is sent again.
      if (cmd.State != csFinish) {
        if (AVerdict.TraceRefusal) trace::Error(kCategory, cmd.ErrorDescription);
        return RetryTry(AMore, false);
      }
      cmd.CmdResult = cmdrError;
      break;
    case TDecodeEnd::Damaged:
      cmd.ErrorDescription = "Damaged reply | " + AVerdict.Reason + " | " + cmd.ErrorDescription;
      trace::Error(kCategory, cmd.ErrorDescription);
      return RetryTry(AMore, false);
    case TDecodeEnd::Failed:
      cmd.State = csFinish;
      DecoderFailed(AVerdict.Reason);
      // Its handler may have released the command.
      if (!Cmd) return false;
      break;
    case TDecodeEnd::NotAnswer: {
      if (!AVerdict.Reason.empty()) trace::Error(kCategory, AVerdict.Reason + cmd.ErrorDescription);
      // A reply whose check digits failed stays a fault of the line.
      if (cmd.CmdResult == cmdrError) return RetryTry(AMore, AMore);
      cmd.ErrorDescription = "Decode Unknown Response from controller! |" + cmd.ErrorDescription + " | ";
      cmd.CmdResult = cmdrError;
      cmd.State = csFinish;
      const std::string text = cmd.ErrorDescription;
      ControllerError(ceCtrlError, kErrNoDecoder);
      trace::Error(kCategory, text);
      ReleaseCmdInFlight();
      return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
    }
  }
  Cmd->State = csFinish;
  // Settled: now what the reply carries is raised.
  if (ACommand == cmPool && AVerdict.End == TDecodeEnd::Done) {
    try {
      RaisePollReply(AReply);
    } catch (const std::exception& e) {
      PollReplyFailed(std::string(e.what()) + " | ");
    } catch (...) {
      PollReplyFailed({});
    }
  }
  // A handler that switched the controller off and on released the command:
  // there is no command left to report.
  if (Cmd) RaiseRxTx(rtReceive);
  ReleaseCmdInFlight();
  if (AutoDetectMode) return false;
  return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
}

// ---------------------------------------------------------------------------
// Transfer and dispatch.

bool TZarn200::SettleTransfer(std::string_view AReply) {
  trace::Note(kCategory, "Proccess next line for upgrade");
  bool next = false;
  TReplyVerdict end;
  try {
    end = FirmwareUpgradeStep(AReply, next);
  } catch (const std::exception& e) {
    trace::Error(kCategory, std::string("FirmwareUpgradeStep: ") + e.what());
    end = {TDecodeEnd::Failed, {}};
  } catch (...) {
    trace::Error(kCategory, "FirmwareUpgradeStep: unknown exception");
    end = {TDecodeEnd::Failed, {}};
  }
  if (end.End == TDecodeEnd::Damaged) {
    Cmd->ErrorDescription = "Damaged reply | " + end.Reason + " | " + Cmd->ErrorDescription;
    trace::Error(kCategory, Cmd->ErrorDescription);
    RetryTry(next, next);
    return next;
  }
  if (end.End == TDecodeEnd::Done) Cmd->CmdResult = cmdrOK;
  if (end.End == TDecodeEnd::Failed) Cmd->CmdResult = cmdrError;
  Cmd->State = csFinish;
  RaiseRxTx(rtReceive);
  ReleaseCmdInFlight();
  return next;
}

bool TZarn200::ProccessResponse() {
  // No command in flight: a stray reply, which only the base step notes.
  if (!Cmd) return TBaseController::ProccessResponse();
  trace::Note(kCategory, Fmt("ProccessResponse Ctrl:%u  Cmd: %s", ID, std::string(CommandName(Cmd->CmdType)).c_str()));
  // The reply is read once, from the frame the port extracted; it views the
  // bytes held here, which outlive every step below. A poll reply's record
  // is decoded once, before the base step traces the reply with its PIN
  // masked (SecretBytes); it is raised once the command is settled.
  const std::string frame = Cmd->Result;
  std::optional<TPollRead> poll;
  if (Cmd->CmdType == cmPool) {
    const TZarn200Reply parsed = TZarn200Reply::Parse(frame);
    if (parsed.Parsed && parsed.Code == CommandCode(cmPool)) poll = ReadPoll(parsed.Data);
  }
  struct TForgetPoll {
    const TPollRead*& Read;
    ~TForgetPoll() { Read = nullptr; }
  } forget{fPollRead};
  fPollRead = poll ? &*poll : nullptr;
  TBaseController::ProccessResponse();
  // A handler of an error of the configuration applied in the base step may
  // have switched the controller off and on again.
  if (!Cmd) return false;
  Cmd->Result.clear();
  const int32_t n = Cmd->CmdType;
  const TZarn200Reply reply = ReadReply(frame, *Cmd);

  // Time-out.
  if (Cmd->Timeout && n != cmFirmwareUpgrade) {
    if (n == cmPoolConfirm) {
      // The confirmation carries no data: resending it after a lost
      // acknowledgement could delete an event never delivered. The device
      // resends an unconfirmed event instead.
      Cmd->State = csFinish;
      RaiseRxTx(rtTimeOut);
      ReleaseCmdInFlight();
      return false;
    }
    const bool last = static_cast<int32_t>(Cmd->Tries) >= MaxTriesCmd;
    RetryTry(false, false);
    if (last) {
      MaxTimeBetweenCmd = zarn200::kNotRespondingPacingMs;
      trace::Note(kCategory, "Controller not responsing and no config for this controller");
    }
    return false;
  }

  // Firmware transfer.
  if (FFWUpgrade && (n == cmFirmwareUpgrade || n == cmUpgaradeStart || n == cmUpgradeData))
    return SettleTransfer(frame);

  const bool more = !ConfigReady() || FCmdSeries;
  if (Cmd->Timeout && frame.size() > kTimeOutNoiseBytes) Cmd->Timeout = false;

  // Commands awaiting no reply, and the poll confirmation: closed unread.
  if (Cmd->ExpectedCount == -1 || n == cmPoolConfirm) {
    Cmd->State = csFinish;
    ReleaseCmdInFlight();
    return more;
  }

  // The stamp of the reply's check.
  TBaseController::CheckResponseForError();
  TReplyVerdict end;
  try {
    end = Decode(n, reply);
  } catch (const std::exception& e) {
    end = {TDecodeEnd::Failed, std::string(e.what()) + " | "};
  } catch (...) {
    end = {TDecodeEnd::Failed, {}};
  }
  return Settle(end, n, reply, more);
}

}  // namespace comm
