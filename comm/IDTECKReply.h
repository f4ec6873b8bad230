#pragma once
// The reply check of the IDTECK driver (Zarn100, iTDC): a reply read and
// checked once, and the verdict on the command in flight that the check
// returns. The check is a function of the command and its reply: it changes
// no command and raises nothing; the driver settles the command from the
// verdict and only then stores and raises what the reply carries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BaseTypes.h"
#include "IDTECKDecoders.h"
#include "IDTECKFrame.h"

namespace comm {

// What the check of a reply found.
enum class TIdteckCheck : uint8_t {
  Bad,          // too short, wrong check bytes, or neither of the expected length nor ending in the end byte
  Ok,
  DeviceError,  // one data byte that is a device error code ('0', 'A'..'X')
};

// A reply as the driver takes it, read and checked once: its record (header,
// data, footer) when it is long enough to hold one, and what the check found.
struct TIdteckReply {
  std::optional<TIdteckCmd> Record;
  TIdteckCheck Check = TIdteckCheck::Bad;
  uint8_t ErrorCode = 0;  // the code of a DeviceError reply
};

// A reply of nine bytes or fewer is no reply to check.
constexpr size_t kIdteckShortestReply = 10;
// A command that timed out with this many bytes collected takes them as its
// reply.
constexpr size_t kIdteckLeastTimedOutReply = 7;

// Reads and checks a reply of a controller with AAddressDigits address
// digits to a command that expects AExpectedCount bytes (0 or less: up to
// the end byte). A reply of nine bytes or fewer, or one whose check bytes
// are not those of its body, is Bad.
TIdteckReply ReadIdteckReply(std::string_view AFrame, int AAddressDigits, int32_t AExpectedCount);

// How a reply (or its absence) ends the command in flight.
enum class TIdteckEnd : uint8_t {
  Done,            // decoded: closed OK, then what it carries is stored and raised
  Unknown,         // not a reply its decoder reads: closed with error 301
  Damaged,         // decoded as damaged: nothing taken from it, sent again
  Retry,           // failed the check: sent again
  Unconfirmed,     // a confirmation whose reply failed the check: closed, never repeated
  AlreadyDeleted,  // a retried delete answered "not in memory": closed OK
  DeviceError,     // the device reported an error: closed, its code raised
  Unread,          // no reply wanted, or the command had ended already: closed as it is
  TimedOut,        // no reply: sent again, or timed out after the last try
  Unanswered,      // a confirmation without a reply: closed, never repeated
};

// The controller error of a reply no decoder reads.
constexpr uint32_t kIdteckUnknownReplyError = 301;

// The verdict on the command in flight.
struct TIdteckVerdict {
  TIdteckEnd End = TIdteckEnd::Done;
  // Why it ends so: the device's error text, or the check's own words, for
  // the command's text and the trace.
  std::string Reason;
  uint32_t ErrorCode = 0;  // the controller error raised after settling; 0: none
  bool Ack = false;        // the reply held one data byte (an acknowledgement)
  TIdteckValue Value;      // what a Done (or Unknown) reply carries
};

// The verdict on ACmd of a controller described by AVariant, from the reply
// it collected (ACmd.Result) or its time-out.
TIdteckVerdict CheckIdteckReply(const TIdteckVariant& AVariant, const TCmd& ACmd);

}  // namespace comm
