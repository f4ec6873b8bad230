// Reply dispatch of the Zarn200 driver: what a reply (or a time-out) means
// for the command in flight, the common first step of every decoder, and the
// routing of each command number to its decoder or inline check.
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

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";

}  // namespace

// ---------------------------------------------------------------------------
// Decoder contract.

void TZarn200::RetryCommand() {
  if (!Cmd) return;
  const bool last = static_cast<int32_t>(Cmd->Tries) >= MaxTriesCmd;
  TBaseController::RetryCommand();
  FRetryOutcome = last ? roTimedOut : roRetried;
}

bool TZarn200::ReplyCodeMatches(const TZarn200Reply& AReply) const {
  if (!Cmd || Cmd->Cmd.size() < 3) return false;
  return AReply.Code == static_cast<uint8_t>(Cmd->Cmd[2]);
}

bool TZarn200::DecoderFrame(const TZarn200Reply& AReply, bool ACheckCode) {
  if (!Cmd) return false;
  const bool bad = ReplyFails(AReply, false);
  if (!Cmd) return false;
  if (bad) {
    if (Cmd->State != csFinish)
      RetryCommand();
    else
      Cmd->CmdResult = cmdrError;
    return false;
  }
  if (ACheckCode && !ReplyCodeMatches(AReply)) {
    trace::Error(kCategory, Fmt("Reply code $%X does not answer the command in flight | ", AReply.Code) +
                                Cmd->ErrorDescription);
    return false;
  }
  return true;
}

void TZarn200::DamagedReply(std::string_view AReason) {
  if (!Cmd) return;
  Cmd->ErrorDescription = "Damaged reply | " + std::string(AReason) + " | " + Cmd->ErrorDescription;
  trace::Error(kCategory, Cmd->ErrorDescription);
  RetryCommand();
}

// ---------------------------------------------------------------------------
// Dispatch.

bool TZarn200::ProccessResponse() {
  if (Cmd)
    trace::Note(kCategory, Fmt("ProccessResponse Ctrl:%u  Cmd: %s", ID,
                               std::string(CommandName(Cmd->CmdType)).c_str()));
  TBaseController::ProccessResponse();
  if (!Cmd) return false;
  const int32_t n = Cmd->CmdType;
  FRetryOutcome = roNone;
  // The reply is read once, from the frame the port extracted; it views the
  // bytes held here, which outlive every step below.
  const std::string frame = std::move(Cmd->Result);
  const TZarn200Reply reply = ReadReply(frame);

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
    RetryCommand();
    if (Cmd && Cmd->State == csFinish) ReleaseCmdInFlight();
    if (!Cmd) {
      MaxTimeBetweenCmd = 10000;
      trace::Note(kCategory, "Controller not responsing and no config for this controller");
    }
    return false;
  }

  // Firmware transfer.
  if (FFWUpgrade && (n == cmFirmwareUpgrade || n == cmUpgaradeStart || n == cmUpgradeData)) {
    trace::Note(kCategory, "Proccess next line for upgrade");
    bool next = false;
    try {
      next = FirmwareUpgradeStep(frame);
    } catch (const std::exception& e) {
      trace::Error(kCategory, std::string("FirmwareUpgradeStep: ") + e.what());
      if (Cmd) Cmd->CmdResult = cmdrError;
    } catch (...) {
      trace::Error(kCategory, "FirmwareUpgradeStep: unknown exception");
      if (Cmd) Cmd->CmdResult = cmdrError;
    }
    if (!Cmd) return next;
    if (FRetryOutcome == roRetried && Cmd->State != csFinish) return next;
    if (FRetryOutcome != roTimedOut) RaiseRxTx(rtReceive);
    if (Cmd) Cmd->State = csFinish;
    ReleaseCmdInFlight();
    return next;
  }

  bool result = !ConfigReady() || FCmdSeries;
  if (Cmd->Timeout && frame.size() > 6) Cmd->Timeout = false;

  // Commands awaiting no reply, and the poll confirmation: closed unread.
  if (Cmd->ExpectedCount == -1 || n == cmPoolConfirm) {
    Cmd->State = csFinish;
    ReleaseCmdInFlight();
    return result;
  }

  try {
    switch (n) {
      case cmAddCard: DecodeAddCard(reply); break;
      case cmDelCard: DecodeDelCard(reply); break;
      case cmPool: DecodeReceivedEvents(reply); break;
      case cmReadHoliday: DecodeHolidays(reply); break;
      case cmSetHoliday: DecodeSetHoliday(reply); break;
      case cmSysInit: DecodeSystemInit(reply); break;
      case cmChangeID: DecodeChangeID(reply); break;
      case cmReadIOTable: DecodeIOTable(reply); break;
      case cmSetTime: DecodeSetTime(reply); break;
      case cmGetTime: DecodeCtrTime(reply); break;
      case cmGetStatus: DecodeControllerStatus(reply); break;
      case cmWriteControllerMode: DecodeSetControllerMode(reply); break;
      case cmReadControllerMode: DecodeControllerMode(reply); break;
      case cmGetVersion: DecodeVersion(reply); break;
      case cmReadCard: DecodeCardLookup(reply); break;
      case cmReadCards: DecodeCardList(reply); break;
      case cmReadTS: DecodeTimeSchedules(reply); break;
      case cmGetRMode: DecodeReaderMode(reply); break;
      case cmGetDuressM: DecodeDurresMode(reply); break;
      case cmGetAPB:
      case cmSetAPB: DecodeAPB(reply); break;
      case cmGetInputMask: DecodeInputMask(reply); break;
      case cmSetInputMask: DecodeSetInputMask(reply); break;
      case cmGetOutTS: DecodeOutTS(reply); break;
      case cmOpenRelay:
      case cmCloseRelay:
      case cmSetOutTS: {
        // Acknowledgement check.
        const bool bad = ReplyFails(reply, false);
        if (!Cmd) break;
        if (bad) {
          if (Cmd->State != csFinish) {
            RetryCommand();
            break;
          }
          Cmd->CmdResult = cmdrError;
        } else if (ReplyCodeMatches(reply)) {
          Cmd->State = csFinish;
          Cmd->CmdResult = cmdrOK;
        }
        break;
      }
      default: {
        // Plain check.
        const bool bad = ReplyFails(reply, false);
        if (!Cmd) break;
        if (bad) {
          if (Cmd->State != csFinish) {
            RetryCommand();
            trace::Error(kCategory, Cmd ? Cmd->ErrorDescription : std::string());
            break;
          }
        } else if (!ReplyCodeMatches(reply)) {
          break;
        }
        Cmd->State = csFinish;
        break;
      }
    }
  } catch (const std::exception& e) {
    if (Cmd) {
      Cmd->ErrorDescription =
          "Error in Response from controller! |" + std::string(e.what()) + " | " + Cmd->ErrorDescription + " | ";
      ControllerError(ceCtrlError, kErrDecoderFailed);
    }
    if (Cmd) {
      trace::Error(kCategory, Cmd->ErrorDescription);
      Cmd->CmdResult = cmdrError;
      Cmd->State = csFinish;
    }
  } catch (...) {
    if (Cmd) {
      Cmd->ErrorDescription = "Error in Response from controller! |" + Cmd->ErrorDescription + " | ";
      ControllerError(ceCtrlError, kErrDecoderFailed);
    }
    if (Cmd) {
      trace::Error(kCategory, Cmd->ErrorDescription);
      Cmd->CmdResult = cmdrError;
      Cmd->State = csFinish;
    }
  }

  if (!Cmd) return result;

  // A retry: the command stays open and goes out again on the next turn.
  if (FRetryOutcome == roRetried && Cmd->State != csFinish) return result;
  // The last try ran out inside the decoder: the base final time-out has
  // reported it; close it without a receive notification.
  if (FRetryOutcome == roTimedOut) {
    if (Cmd->State != csFinish) Cmd->State = csFinish;
    ReleaseCmdInFlight();
    return false;
  }

  if (Cmd->CmdResult == cmdrOK) Cmd->State = csFinish;
  if (Cmd->State == csFinish) {
    RaiseRxTx(rtReceive);
    ReleaseCmdInFlight();
    if (AutoDetectMode) return false;
    return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
  }

  if (Cmd->CmdResult == cmdrError) {
    // Open with an error and no try counted: count it as a retry.
    RetryCommand();
    if (Cmd && Cmd->State == csFinish) ReleaseCmdInFlight();
    return result;
  }

  // No decoder understood the reply.
  ControllerError(ceCtrlError, kErrNoDecoder);
  if (!Cmd) return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
  Cmd->ErrorDescription = "Decode Unknown Response from controller! |" + Cmd->ErrorDescription + " | ";
  trace::Error(kCategory, Cmd->ErrorDescription);
  Cmd->CmdResult = cmdrError;
  Cmd->State = csFinish;
  ReleaseCmdInFlight();
  return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
}

}  // namespace comm
