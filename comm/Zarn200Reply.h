#pragma once
// The reply of a Zarn200 controller as a value, read and checked once:
//
//   reply:   CB addr code data... status c1 c2 c3 CE
//
// c1..c3 are the decimal digits of the CRC-8/MAXIM over address..status. The
// check looks at the length, the check digits, the address, the status and
// the awaited length or end byte, in that order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace comm {

// Where the command code stands in a request and in its reply.
inline constexpr size_t kCodeAt = 2;
// The frame around the data of a reply: start byte, address and command code
// before it; status, three check digits and end byte after it.
inline constexpr size_t kReplyHead = kCodeAt + 1;
inline constexpr size_t kReplyTail = 5;
inline constexpr size_t kReplyFrameBytes = kReplyHead + kReplyTail;  // a reply without data
// The check digits: the three bytes before the end byte.
inline constexpr size_t kReplyDigitsFromEnd = 4;
inline constexpr size_t kReplyDigits = 3;
// What a time-out may leave of a transfer reply; a frame longer than this is
// a reply, not a time-out.
inline constexpr size_t kTimeOutNoiseBytes = 6;

// What the reply check found, in the order it checks.
enum class TReplyCheck : uint8_t {
  Ok,       // sound: status E0 with the awaited length or the end byte
  Short,    // fewer than 8 bytes: no frame to read
  Digits,   // wrong check digits (checked from firmware 708)
  Address,  // from another address than the controller's (255 takes any)
  Status,   // a status other than E0
  Length,   // E0, but neither the awaited length nor the end byte
};

// One reply frame, read and checked once:
//   CB addr code data... status c1 c2 c3 CE
// Data views the bytes between the command code and the status byte of the
// frame it was read from, which must outlive it.
struct TZarn200Reply {
  std::string_view Frame;
  bool Parsed = false;  // 8 bytes or more
  uint8_t Address = 0;
  uint8_t Code = 0;
  uint8_t Status = 0;
  std::span<const uint8_t> Data;
  bool DigitsOk = false;   // right check digits, or firmware below 708
  bool AddressOk = false;  // from the controller's address
  bool LengthOk = false;   // the awaited length, or the end byte
  TReplyCheck Check = TReplyCheck::Short;

  // Splits a frame of 8 bytes or more; a shorter one stays unparsed, empty.
  static TZarn200Reply Parse(std::string_view AFrame);
  // Parse and the whole check, for a controller at AID (255: any address)
  // on firmware AFirmware awaiting AExpectedCount bytes (0 or less: any)
  // or a frame ending in AEndChar (empty: none).
  static TZarn200Reply Read(std::string_view AFrame, uint32_t AID, int32_t AFirmware, int32_t AExpectedCount,
                            std::string_view AEndChar);
  bool Sound() const { return Check == TReplyCheck::Ok; }
};

// How a reply ends for the command in flight. The dispatch settles the
// command by it once (TZarn200::Settle):
enum class TDecodeEnd : uint8_t {
  Done,       // read and stored: closed with cmdrOK
  Closed,     // read, or finished by its status: closed without a result
  Refused,    // failed the reply check: sent again, or closed with cmdrError
              // when its status finished it
  NotAnswer,  // sound, but no answer to the command in flight: closed as
              // not understood (301)
  Damaged,    // sound, but not usable: nothing of it stored, sent again
  Failed,     // the decoder failed (an exception): closed with cmdrError (330)
};

// The verdict on a reply: how it ends, why, and what the command records of
// the reply check. The check and the decoders only return it; the dispatch
// writes it into the command and raises its error when it settles the
// command.
struct TReplyVerdict {
  TDecodeEnd End = TDecodeEnd::Done;
  // Of a damaged reply or a failed decoder: why. Of a reply that answers
  // another command: the line traced (before the command's description).
  std::string Reason{};
  // The controller error (ceCtrlError) raised once the command is written.
  std::optional<uint32_t> Error{};
  // What the check found that the command records: wrong check digits (the
  // command gets cmdrError), a status (its text; it finishes the command
  // unless it asks for a resend). Any other finding records nothing.
  TReplyCheck Found = TReplyCheck::Ok;
  uint8_t Status = 0;  // the status byte of a Status finding
  // Put before the command's description (a status that answers the command).
  std::string Note{};
  // A command without a decoder whose reply failed the check: its description
  // is traced before it is sent again.
  bool TraceRefusal = false;
};

// What a decoder asks of the reply check.
enum class TReplyAsk : uint8_t {
  Answer,           // a sound reply with the command's code; another code is traced
  Any,              // a sound reply of any code (the poll)
  StatusAnswers,    // every status answers (such as "Card not found"): checked
                    // but the status; another code is not traced
  Acknowledgement,  // a sound reply with the command's code; another code is not traced
  Plain,            // as Acknowledgement, read as a command without a decoder:
                    // a status that finishes it closes it without a result
};

namespace zarn200 {

// The check digits step of the reply check: the three digits before the end
// byte of the frame AFrame (8 bytes or more) are those of its address..status;
// firmware below 708 sends none that count.
bool CheckReplyCRC(std::string_view AFrame, int32_t AFirmware);

// The reply check of AReply (read by TZarn200Reply::Read) to a command whose
// code is AAwaited (none: a command too short to have one, which no reply
// answers), as AAsk asks: nothing when the reply may be read, else its
// verdict. It reads only the reply.
std::optional<TReplyVerdict> CheckReply(const TZarn200Reply& AReply, std::optional<uint8_t> AAwaited,
                                        TReplyAsk AAsk);

}  // namespace zarn200

}  // namespace comm
