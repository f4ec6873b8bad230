// The reply check of the IDTECK driver: the reply read and checked once, and
// the verdict on the command in flight, with what the reply carries decoded
// by the decoders of its command.
#include "IDTECKReply.h"

#include <utility>

#include "ConfigApply.h"

namespace comm {
namespace {

using namespace idteck;
using E = TIdteckEnd;

TIdteckVerdict Ends(E AEnd, std::string AReason = {}, uint32_t AErrorCode = 0) {
  TIdteckVerdict out;
  out.End = AEnd;
  out.Reason = std::move(AReason);
  out.ErrorCode = AErrorCode;
  return out;
}

TIdteckVerdict Damaged() { return Ends(E::Damaged, "Damaged reply"); }

TIdteckVerdict Unknown() {
  return Ends(E::Unknown, "Decode Unknown Response from controller!", kIdteckUnknownReplyError);
}

// The end of a reply no decoder of its command reads as more than an
// acknowledgement: OK when it is one (one data byte), else unknown.
TIdteckVerdict Plain(bool AAck) { return AAck ? Ends(E::Done) : Unknown(); }

// APlain, carrying AValue.
template <class T>
TIdteckVerdict Carrying(TIdteckVerdict APlain, T AValue) {
  APlain.Value = std::move(AValue);
  return APlain;
}

// Damaged when the decoder found nothing; else ABase carrying the value.
template <class T>
TIdteckVerdict Decoded(const std::optional<T>& AValue, TIdteckVerdict ABase = Ends(E::Done)) {
  if (!AValue) return Damaged();
  return Carrying(std::move(ABase), *AValue);
}

// The poll reply: an event record, or an add or delete acknowledgement
// answering the poll.
TIdteckVerdict CheckPoll(const TIdteckVariant& AVariant, const TIdteckCmd& R) {
  if (R.Header.Cmd != IdteckCommandCodes[cmPool]) {
    const bool ack = R.Header.Cmd == IdteckCommandCodes[cmAddCard] || R.Header.Cmd == IdteckCommandCodes[cmDelCard];
    return ack ? Ends(E::Done) : Unknown();
  }
  return Decoded(ReadIdteckPollRecord(AVariant, R));
}

// The acknowledgements: what an acknowledged write changes, or the mode a
// mode read returns in its one byte.
TIdteckVerdict CheckAck(const TIdteckVariant& AVariant, const TCmd& ACmd, bool AAck) {
  const TIdteckVerdict plain = Plain(AAck);
  switch (ACmd.CmdType) {
    case cmAddCard:
      return AAck ? Carrying(plain, TIdteckCardsChanged{+1, false}) : plain;
    case cmDelCard:
      return AAck ? Carrying(plain, TIdteckCardsChanged{-1, false}) : plain;
    case cmSysInit:
      return AAck ? Carrying(Ends(E::Done), TIdteckCardsChanged{0, true}) : Ends(E::Done);
    case cmShowLedAddress: {
      auto mode = ParseConfigNumber(ACmd.TempParameter, kIdteckDigits);
      if (AAck && mode && *mode <= cmMFMasterController)
        return Carrying(plain, TIdteckMode{static_cast<TControllerMode>(*mode)});
      return plain;
    }
    case cmSetTime:
      return AVariant.ClockSetAlwaysOK ? Ends(E::Done) : plain;
    case cmOpenRelay:
    case cmCloseRelay:
      if (AVariant.MarksRelayAcks) {
        auto relay = ParseConfigNumber(ACmd.TempParameter, kIdteckDigits);
        if (relay && *relay < static_cast<int64_t>(kIdteckRelayMarks))
          return Carrying(plain, TIdteckRelayMark{static_cast<size_t>(*relay), ACmd.CmdType == cmOpenRelay});
      }
      return plain;
    default:
      // The address change among them: its acknowledgement is its answer.
      return plain;
  }
}

// A reply that passed the check, by the decoder of its command. A reply of a
// length its decoder does not read ends as a plain one.
TIdteckVerdict CheckData(const TIdteckVariant& AVariant, const TCmd& ACmd, const TIdteckCmd& R) {
  // Every reply carries at least one data byte.
  if (R.GetDataSize() == 0) return Damaged();
  const bool ack = R.GetDataSize() == 1;
  TIdteckVerdict out;
  switch (ACmd.CmdType) {
    case cmPool:
      return CheckPoll(AVariant, R);
    case cmLedColor:
      out = ack ? Decoded(DecodeIdteckMode(R)) : Unknown();
      break;
    case cmReadHoliday:
      out = Decoded(DecodeIdteckHolidays(R, static_cast<size_t>(AVariant.HolidayCodes)));
      break;
    case cmReadIOTable:
      out = R.GetDataSize() != AVariant.IOReadDataLength ? Plain(ack)
                                                          : Decoded(DecodeIdteckIORow(AVariant, R, ACmd.TempParameter));
      break;
    case cmGetTime:
      out = Decoded(DecodeIdteckClock(R));
      break;
    case cmGetVersion:
      out = Ends(E::Done);
      if (auto version = DecodeIdteckVersion(R)) out.Value = std::move(*version);
      break;
    case cmReadCard:
      out = R.GetDataSize() != 10 ? Plain(ack) : Decoded(DecodeIdteckCard(R, ACmd.TempParameter));
      break;
    case cmReadCards:
      out = R.GetDataSize() != 5 ? Plain(ack) : Decoded(DecodeIdteckCardCount(R));
      break;
    case cmReadTS:
      out = Decoded(DecodeIdteckTimeSchedule(R, static_cast<size_t>(AVariant.TSCodes)));
      break;
    case cmGetRMode:
      out = Decoded(DecodeIdteckReaderModes(R));
      break;
    case cmGetDurredM:
      out = Decoded(DecodeIdteckDuress(R), Plain(ack));
      break;
    case cmGetAPB:
      out = AVariant.DecodeAPBValue ? Decoded(DecodeIdteckAPB(R)) : Ends(E::Done);
      break;
    default:
      out = CheckAck(AVariant, ACmd, ack);
      break;
  }
  out.Ack = ack;
  return out;
}

}  // namespace

TIdteckReply ReadIdteckReply(std::string_view AFrame, int AAddressDigits, int32_t AExpectedCount) {
  TIdteckReply out;
  if (AFrame.size() < kIdteckShortestReply) return out;
  out.Record = TIdteckCmd::Parse(AFrame, AAddressDigits);
  if (!out.Record) return out;
  // The check bytes must be those of the body (address, code, data): a reply
  // damaged on the line is asked again, never read, not even as a device error.
  if (out.Record->Footer.CheckSum != IDTECKChecksum(AFrame.substr(1, AFrame.size() - 1 - kIdteckFooterBytes))) return out;
  if (out.Record->GetDataSize() == 1) {
    const uint8_t b = *out.Record->Byte(0);
    if (b == '0' || (b >= 'A' && b <= 'X')) {
      out.Check = TIdteckCheck::DeviceError;
      out.ErrorCode = b;
      return out;
    }
  }
  const bool lengthOk = AExpectedCount > 0 && AFrame.size() == static_cast<size_t>(AExpectedCount);
  const bool endOk = static_cast<uint8_t>(AFrame.back()) == kIdteckEnd;
  out.Check = lengthOk || endOk ? TIdteckCheck::Ok : TIdteckCheck::Bad;
  return out;
}

TIdteckVerdict CheckIdteckReply(const TIdteckVariant& AVariant, const TCmd& ACmd) {
  if (ACmd.Timeout && ACmd.Result.size() < kIdteckLeastTimedOutReply)
    return ACmd.CmdType == cmPoolConfirm ? Ends(E::Unanswered, "no reply") : Ends(E::TimedOut);
  const TIdteckReply reply = ReadIdteckReply(ACmd.Result, AVariant.AddressDigits, ACmd.ExpectedCount);
  if (reply.Check == TIdteckCheck::DeviceError) {
    const std::string text = GetIdteckErrorText(static_cast<char>(reply.ErrorCode));
    // A retried delete answered "not in memory": the earlier try deleted the
    // card and its acknowledgement was lost. The delete is done.
    if (reply.ErrorCode == 'D' && ACmd.CmdType == cmDelCard && ACmd.Tries > 0) return Ends(E::AlreadyDeleted, text);
    return Ends(E::DeviceError, text, reply.ErrorCode);
  }
  const bool open = ACmd.State != csFinish;
  if (reply.Check == TIdteckCheck::Bad && open)
    return ACmd.CmdType == cmPoolConfirm ? Ends(E::Unconfirmed, "damaged reply") : Ends(E::Retry);
  if (ACmd.ExpectedCount == -1 || ACmd.CmdType == cmPoolConfirm || !open) return Ends(E::Unread);
  if (!reply.Record) return Damaged();
  return CheckData(AVariant, ACmd, *reply.Record);
}

}  // namespace comm
