// The reply of a Zarn200 controller read as a value, and the reply check
// that says whether the driver may read it: functions of the frame and of
// what the command awaits, which neither write into a command nor raise.
#include "Zarn200Reply.h"

#include "BaseTypes.h"
#include "Fmt.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

// ---------------------------------------------------------------------------
// The reply as a value.

TZarn200Reply TZarn200Reply::Parse(std::string_view AFrame) {
  TZarn200Reply r;
  r.Frame = AFrame;
  const size_t L = AFrame.size();
  if (L < kReplyFrameBytes) return r;
  auto at = [&](size_t i) { return static_cast<uint8_t>(AFrame[i]); };
  r.Parsed = true;
  r.Address = at(1);
  r.Code = at(2);
  r.Status = at(L - kReplyTail);
  r.Data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(AFrame.data()) + kReplyHead, L - kReplyFrameBytes);
  return r;
}

TZarn200Reply TZarn200Reply::Read(std::string_view AFrame, uint32_t AID, int32_t AFirmware, int32_t AExpectedCount,
                                  std::string_view AEndChar) {
  TZarn200Reply r = Parse(AFrame);
  if (!r.Parsed) return r;
  const size_t L = AFrame.size();
  r.DigitsOk = zarn200::CheckReplyCRC(AFrame, AFirmware);
  r.AddressOk = r.Address == AID || AID == 255;
  r.LengthOk = (AExpectedCount > 0 && L == static_cast<size_t>(AExpectedCount)) ||
               (!AEndChar.empty() && AFrame.back() == AEndChar.front());
  if (!r.DigitsOk)
    r.Check = TReplyCheck::Digits;
  else if (!r.AddressOk)
    r.Check = TReplyCheck::Address;
  else if (r.Status != TZarn200::kStatusOK)
    r.Check = TReplyCheck::Status;
  else if (!r.LengthOk)
    r.Check = TReplyCheck::Length;
  else
    r.Check = TReplyCheck::Ok;
  return r;
}

// ---------------------------------------------------------------------------
// The reply check.

bool zarn200::CheckReplyCRC(std::string_view AFrame, int32_t AFirmware) {
  if (AFirmware < kFwReplyCRC) return true;
  const size_t L = AFrame.size();
  // Address..status: all but the start byte and the digits and end byte.
  return CRC8Digits(AFrame.substr(1, L - kReplyDigitsFromEnd - 1)) ==
         AFrame.substr(L - kReplyDigitsFromEnd, kReplyDigits);
}

std::optional<TReplyVerdict> zarn200::CheckReply(const TZarn200Reply& AReply, std::optional<uint8_t> AAwaited,
                                                 TReplyAsk AAsk) {
  TReplyVerdict v{TDecodeEnd::Refused, {}, std::nullopt, AReply.Check, AReply.Status, {}, false};
  const bool plain = AAsk == TReplyAsk::Plain;
  if (!AReply.Parsed || !AReply.DigitsOk || !AReply.AddressOk) {
    if (!AReply.Parsed) v.Found = TReplyCheck::Short;
    if (v.Found == TReplyCheck::Digits) v.Error = TZarn200::kErrReplyCRC;
    v.TraceRefusal = plain;
    return v;
  }
  const bool statusAnswers = AAsk == TReplyAsk::StatusAnswers;
  if (AReply.Status != TZarn200::kStatusOK && !statusAnswers) {
    v.Found = TReplyCheck::Status;
    if (AReply.Status != TZarn200::kStatusBusy) v.Error = AReply.Status;
    // A status that finishes a command without a decoder closes it.
    if (plain && AReply.Status != TZarn200::kStatusCRC) v.End = TDecodeEnd::Closed;
    v.TraceRefusal = plain && v.End == TDecodeEnd::Refused;
    return v;
  }
  if (!AReply.LengthOk) {
    v.Found = TReplyCheck::Length;
    v.TraceRefusal = plain;
    return v;
  }
  if (AAsk == TReplyAsk::Any || AReply.Code == AAwaited) return std::nullopt;
  v = TReplyVerdict{TDecodeEnd::NotAnswer};
  if (AAsk == TReplyAsk::Answer)
    v.Reason = Fmt("Reply code $%X does not answer the command in flight | ", AReply.Code);
  return v;
}

}  // namespace comm
