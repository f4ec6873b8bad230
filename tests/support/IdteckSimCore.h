#pragma once
// An IDTECK access controller (Zarn100 or iTDC) as it behaves on the wire,
// written from the frame format alone; it shares nothing with the driver.
//
//   frame:  01, address digits (2 Zarn100, 3 iTDC), code, data,
//           4 check bytes (sum of address+code+data as 4 hex digits,
//           each sent as 0x30 + digit), 0D
//
// A reply echoes the request's code. A one-byte data "Z" is an acknowledgement,
// one of "0" and "A".."X" an error. Data bytes may be raw values (0x01, 0x0D ...),
// so a frame is only taken when its check bytes match.
//
// Header-only and free of any platform so that the fuzz targets, the simulated
// line and the end-to-end bridge can all use it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"

namespace idtecksim {

enum class Variant { Zarn100, iTDC };

inline int AddressDigits(Variant v) { return v == Variant::Zarn100 ? 2 : 3; }

// The four check bytes of a body.
inline std::string CheckBytes(std::string_view body) {
  uint32_t sum = 0;
  for (char c : body) sum += static_cast<uint8_t>(c);
  // Four hex digits of the sum; a larger sum keeps its first four digits.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(sum));
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char h = hex[i];
    int d = (h >= '0' && h <= '9') ? h - '0' : h - 'A' + 10;
    out.push_back(static_cast<char>(0x30 + d));
  }
  return out;
}

inline std::string AddressText(Variant v, unsigned address) {
  char buf[16];
  std::snprintf(buf, sizeof buf, v == Variant::Zarn100 ? "%02u" : "%03u", address);
  return buf;
}

// A frame from its parts (used for replies and for hand-written requests).
inline std::string MakeFrame(Variant v, unsigned address, uint8_t code, std::string_view data) {
  std::string body = AddressText(v, address);
  body.push_back(static_cast<char>(code));
  body.append(data);
  std::string f(1, '\x01');
  f += body;
  f += CheckBytes(body);
  f.push_back('\x0D');
  return f;
}

// One frame as found on the wire.
struct Request {
  std::string AddressText;  // the address characters as sent
  unsigned Address = 0;     // their value (the whole text is digits)
  uint8_t Code = 0;
  std::string Data;
  std::string Raw;
};

// Parses bytes that must be exactly one frame: start byte, `digits` address
// digits, matching check bytes, end byte.
inline std::optional<Request> ParseExactDigits(size_t ad, std::string_view b) {
  if (b.size() < ad + 7) return std::nullopt;
  if (b.front() != '\x01' || b.back() != '\x0D') return std::nullopt;
  std::string_view body = b.substr(1, b.size() - 6);
  if (CheckBytes(body) != b.substr(b.size() - 5, 4)) return std::nullopt;
  Request r;
  r.AddressText = std::string(body.substr(0, ad));
  for (char c : r.AddressText) {
    if (c < '0' || c > '9') return std::nullopt;
    r.Address = r.Address * 10 + static_cast<unsigned>(c - '0');
  }
  r.Code = static_cast<uint8_t>(body[ad]);
  r.Data = std::string(body.substr(ad + 1));
  r.Raw = std::string(b);
  return r;
}

// One frame of the variant (an address above 99 is written with all its digits).
inline std::optional<Request> ParseExact(Variant v, std::string_view b) {
  return ParseExactDigits(static_cast<size_t>(AddressDigits(v)), b);
}
inline std::optional<Request> ParseExactFor(Variant v, unsigned address, std::string_view b) {
  return ParseExactDigits(AddressText(v, address).size(), b);
}

// Cuts frames out of a byte stream. A frame runs from a start byte to an end
// byte whose preceding check bytes match; a CR or SOH inside the data does not
// cut it. Bytes that belong to no valid frame are dropped once a later frame
// validates or the buffer grows past any frame's size.
class FrameParser {
 public:
  explicit FrameParser(Variant v) : v_(v) {}

  std::vector<Request> Feed(std::string_view bytes) {
    buf_.append(bytes);
    std::vector<Request> out;
    for (;;) {
      size_t first = buf_.find('\x01');
      if (first == std::string::npos) {
        buf_.clear();
        break;
      }
      if (first > 0) buf_.erase(0, first);
      bool found = false;
      // The earliest end byte that closes a valid frame from any start byte before it.
      for (size_t end = 1; end < buf_.size() && !found; ++end) {
        if (buf_[end] != '\x0D') continue;
        for (size_t s = 0; s < end; ++s) {
          if (buf_[s] != '\x01') continue;
          auto r = ParseExact(v_, std::string_view(buf_).substr(s, end - s + 1));
          if (!r) continue;
          out.push_back(std::move(*r));
          buf_.erase(0, end + 1);
          found = true;
          break;
        }
      }
      if (found) continue;
      if (buf_.size() > kMaxFrame) {
        // Nothing valid starts at the first start byte: resynchronise on the next.
        buf_.erase(0, 1);
        continue;
      }
      break;
    }
    return out;
  }
  size_t Pending() const { return buf_.size(); }
  void Clear() { buf_.clear(); }

  static constexpr size_t kMaxFrame = 600;

 private:
  Variant v_;
  std::string buf_;
};

// Checks the data of a request against the command's wire format. Returns an
// empty text when it is well formed, else what is wrong with it.
inline std::string RequestProblem(Variant v, const Request& r) {
  auto digits = [](std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  const std::string& d = r.Data;
  switch (r.Code) {
    case 'A':  // card, PIN(4), TS(2), "3", "0"
      if (d.size() < 16 || (v == Variant::Zarn100 && d.size() != 16)) return "add: length";
      if (!digits(d)) return "add: non-digit";
      if (d.substr(d.size() - 2) != "30") return "add: tail";
      return {};
    case 'B':
      if (d.size() < 8 || (v == Variant::Zarn100 && d.size() != 8)) return "delete: length";
      return digits(d) ? "" : "delete: non-digit";
    case 'V':
      return d == "9" ? "" : "poll: data";
    case ']':
      return d == "1" ? "" : "confirm: data";
    case 'H':
    case 'F':
      return d.size() == 2 && digits(d) ? "" : "read: code";
    case 0xD4:
      return d.size() == 1 ? "" : "holiday write: length";
    case 0xD3:
      return d.size() == 2 && d[1] == '\0' ? "" : "ts write: shape";
    case 'Q':
      return d.size() == 1 && d[0] >= '1' && d[0] <= '5' ? "" : "init: kind";
    case 0xD0:
      return d.size() == 1 && static_cast<uint8_t>(d[0]) <= 254 ? "" : "change id: value";
    case 'W': {
      const size_t writeLen = v == Variant::Zarn100 ? 12 : 20;
      if (d.size() != 14 && d.size() != writeLen) return "io: length";
      if (!digits(d)) return "io: non-digit";
      return {};
    }
    case 'M': {
      if (d.size() != 15 || !digits(d)) return "clock: shape";
      return {};
    }
    case 0xF7:
    case 0xF5:
    case '@':
    case 0xF8:
      return d.empty() ? "" : "read: data";
    case 0xD5:
      return d.size() == 1 && static_cast<uint8_t>(d[0]) <= 10 ? "" : "mode: value";
    case 'D':
      if (d == "0") return {};
      if (d.size() != 10) return "card read: length";
      for (char c : d)
        if (static_cast<uint8_t>(c) > 9) return "card read: digit";
      return {};
    case 'R':
      return d.size() == 4 && digits(d) ? "" : "relay: shape";
    case 'K':
      if (d == "900") return {};
      return d.size() == 3 && d[0] >= '1' && d[0] <= '4' && d.substr(1) == "00" ? "" : "reader mode: shape";
    case 'L':
      if (d.size() != 4) return "duress: length";
      for (int i : {0, 2})
        if (static_cast<uint8_t>(d[i]) > 1) return "duress: mode";
      for (int i : {1, 3}) {
        uint8_t b = static_cast<uint8_t>(d[i]);
        if ((b >> 4) > 9 || (b & 0x0F) > 9) return "duress: BCD";
      }
      return {};
    case '_':
      return digits(d) && d.size() <= 3 ? "" : "apb: data";
    case 'O':
      return d.size() == 5 && digits(d) ? "" : "card memory: shape";
    default:
      return "unknown code";
  }
}

// Fifteen characters: year(4) month day dow(1) hour minute second.
inline std::string StampText(const comm::TDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%1d%02d%02d%02d", t.Year(), t.Month(), t.Day(), t.DayOfWeekISO(),
                t.Hour(), t.Minute(), t.Second());
  return buf;
}

inline uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

struct Card {
  std::string Number;
  std::string Pin;
  std::string TS;  // two digits
};

// The controller.
class IdteckSimCore {
 public:
  IdteckSimCore(Variant v, unsigned address) : Address(address), v_(v), parser_(v) {
    MemoryLimit = v == Variant::Zarn100 ? 10000 : 20000;
    IORowValues = v == Variant::Zarn100 ? 5 : 9;
    Model = v == Variant::Zarn100 ? "Z100" : "iTDC";
  }
  virtual ~IdteckSimCore() = default;

  Variant GetVariant() const { return v_; }

  // ---- state (tests read and set it freely)
  unsigned Address;
  std::map<std::string, Card> Cards;  // keyed by the card text as sent
  uint32_t MemorySize = 0;            // until the host sizes it
  uint32_t MemoryLimit;
  int APB = 0;                  // as written
  int ReaderModeDigit = 1;      // as written (1..4)
  uint8_t Duress[4] = {0, 0, 0, 0};
  uint8_t Mode = 1;
  std::map<int, std::vector<int>> IOTable;  // by the row number of the frame
  size_t IORowValues;
  int Inputs[6] = {0, 0, 0, 0, 0, 0};  // 1..5
  int Outputs[6] = {0, 0, 0, 0, 0, 0};
  std::string Model, Firmware = "12", Serial = "0000123456";
  std::string LastClockText;  // the last clock text written
  std::map<int, std::string> Holidays;  // code -> 128 characters
  std::map<int, std::string> TimeSchedules;  // code -> 320 characters
  std::deque<std::string> Events;  // poll records, head first
  std::vector<Request> Heard;      // every request addressed here
  std::vector<std::string> Sent;   // every reply frame
  int InitCount[6] = {0, 0, 0, 0, 0, 0};

  // Where the device clock runs from: with a time source the clock keeps the
  // offset the host last wrote; without one it stands at the last written
  // moment (2025-01-01 until then).
  std::function<comm::TDateTime()> TimeSource;
  comm::TDateTime ClockNow() const { return TimeSource ? TimeSource().AddMs(offsetMs_) : clock_; }

  // ---- fault switches
  // Answer the next `count` requests with this code by the error character (count < 0: always).
  void FailCommand(uint8_t code, char errorChar, int count = 1) { errors_[code] = {errorChar, count}; }
  void ClearFailures() { errors_.clear(); }
  // The next `count` poll event records lose their last `cut` bytes.
  void ShortRecords(size_t cut, int count = 1) { shortCut_ = cut, shortCount_ = count; }
  // The next `count` poll records get 'x' at this data position.
  void NonDigitAt(size_t pos, int count = 1) { nonDigitPos_ = pos, nonDigitCount_ = count; }
  // State records and the input-number digits as raw bytes (0x00, 0x01 ...).
  bool RawDigits = false;
  // The next `count` replies carry no data at all (10 bytes on an iTDC).
  void Dataless(int count = 1) { datalessCount_ = count; }
  // The IO-table read echoes the row number + 30 instead of the row number.
  bool IOEchoPlus30 = false;
  // The IO-table read echoes this instead (e.g. a wrong row).
  std::optional<int> IOEchoOverride;
  // The clock read reports this second (e.g. 60).
  std::optional<int> ClockSecond;
  // How a confirmation treats the event store. Off: it deletes the event the
  // last poll reported, and a repeated confirmation (its acknowledgement was
  // lost) deletes nothing more. On: each confirmation deletes the oldest
  // stored event, whether or not a poll has reported it since the last one.
  bool ConfirmDeletesOldest = false;
  // Does not answer at all.
  bool Silent = false;
  // Answer a request for another address as well (never on a real line).
  bool Promiscuous = false;

  // ---- actions (each pushes a record on the event FIFO). The time stamp is a
  // moment, or fifteen characters as sent (for impossible dates, second 60).
  // A card read at a reader: eventDigit 0 granted, 1 denied, ...
  void Swipe(int reader, const std::string& card, int eventDigit, const comm::TDateTime& when) {
    Swipe(reader, card, eventDigit, StampText(when));
  }
  void Swipe(int reader, const std::string& card, int eventDigit, const std::string& stamp) {
    std::string c = card;
    while (c.size() < 8) c.insert(c.begin(), '0');
    if (c.size() > 8) c = c.substr(c.size() - 8);
    PushEvent("2" + Digit(reader) + c + stamp + Digit(eventDigit));
  }
  // Door left open (digit 0) / closed again (1).
  void DoorLeftOpen(int digit, const comm::TDateTime& when) { DoorLeftOpen(digit, StampText(when)); }
  void DoorLeftOpen(int digit, const std::string& stamp) { PushEvent(InputRecord('3', 2, stamp, digit)); }
  // Door forced open (0) / closed (1).
  void DoorForced(int digit, const comm::TDateTime& when) { DoorForced(digit, StampText(when)); }
  void DoorForced(int digit, const std::string& stamp) { PushEvent(InputRecord('5', 2, stamp, digit)); }
  // Input 1..5 changes; for input 2 (door contact) digit 0 = open, 1 = closed.
  void InputChange(int input, int digit, const comm::TDateTime& when) { InputChange(input, digit, StampText(when)); }
  void InputChange(int input, int digit, const std::string& stamp) {
    if (input >= 1 && input <= 5) Inputs[input] = input == 2 ? (digit == 0) : 1;
    PushEvent(InputRecord('4', input, stamp, input == 2 ? std::optional<int>(digit) : std::nullopt));
  }
  // Any record at all (unknown kinds, odd lengths).
  void PushEvent(std::string record) { Events.push_back(std::move(record)); }

  // Input-event layout of this model: input number at data 1, time stamp at
  // StampPos(), state digit right after the stamp.
  size_t StampPos() const { return v_ == Variant::Zarn100 ? 2 : 7; }
  std::string InputRecord(char kind, int input, const std::string& stamp, std::optional<int> digit) const {
    std::string r(1, kind);
    r += Digit(input);
    while (r.size() < StampPos()) r.push_back('0');
    r += stamp;
    if (digit) r += Digit(*digit);
    return r;
  }

  // ---- wire
  // Takes host bytes and returns the reply frames to send.
  std::vector<std::string> Feed(std::string_view bytes) {
    std::vector<std::string> out;
    for (auto& r : parser_.Feed(bytes)) {
      auto reply = Handle(r);
      if (reply) out.push_back(std::move(*reply));
    }
    return out;
  }

  // Answers one parsed frame; empty when it is not for this device.
  std::optional<std::string> Handle(const Request& parsed) {
    if (Silent) return std::nullopt;
    Request r = parsed;
    const std::string mine = AddressText(v_, Address);
    if (mine.size() != r.AddressText.size()) {
      // An address above 99 takes one digit more.
      auto again = ParseExactDigits(mine.size(), parsed.Raw);
      if (!again) return std::nullopt;
      r = *again;
    }
    if (!Promiscuous && r.AddressText != mine) return std::nullopt;
    Heard.push_back(r);
    const unsigned replyAddress = Address;
    auto ef = errors_.find(r.Code);
    if (ef != errors_.end() && ef->second.count != 0) {
      char ch = ef->second.ch;
      if (ef->second.count > 0) --ef->second.count;
      return Reply(replyAddress, r.Code, std::string(1, ch));
    }
    std::string data = Answer(r);
    if (datalessCount_ > 0) {
      --datalessCount_;
      data.clear();
    }
    std::string frame = Reply(replyAddress, r.Code, data);
    // A new address holds once the acknowledgement from the old one is out.
    if (pendingAddress_) {
      Address = *pendingAddress_;
      pendingAddress_.reset();
    }
    return frame;
  }

 protected:
  static std::string Digit(int d) { return std::string(1, static_cast<char>('0' + (d % 10 + 10) % 10)); }
  std::string StateDigit(int v) const { return RawDigits ? std::string(1, static_cast<char>(v)) : Digit(v); }

  std::string Reply(unsigned address, uint8_t code, const std::string& data) {
    std::string f = MakeFrame(v_, address, code, data);
    Sent.push_back(f);
    return f;
  }

  static bool AllDigits(std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return !s.empty();
  }
  static int Num(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
  }

  std::string PollRecord() {
    if (Events.empty()) {
      // Built from the character, not assigned "1": GCC 12 at -O3 takes that
      // assignment for an overlapping copy (-Wrestrict, a false positive).
      std::string rec(1, '1');
      for (int i = 1; i <= 5; ++i) rec += StateDigit(Inputs[i]);
      for (int i = 1; i <= 5; ++i) rec += StateDigit(Outputs[i]);
      return rec;
    }
    std::string rec = Events.front();
    reported_ = true;
    if (RawDigits && rec.size() > 1 && rec[0] == '4' && rec[1] >= '0' && rec[1] <= '9') rec[1] = rec[1] - '0';
    if (nonDigitCount_ > 0) {
      --nonDigitCount_;
      if (nonDigitPos_ < rec.size()) rec[nonDigitPos_] = 'x';
    }
    if (shortCount_ > 0) {
      --shortCount_;
      rec.resize(rec.size() > shortCut_ ? rec.size() - shortCut_ : 1);
    }
    return rec;
  }

  std::string Answer(const Request& r) {
    const std::string& d = r.Data;
    const std::string ok = "Z";
    if (!RequestProblem(v_, r).empty()) {
      // A request of a known code but the wrong shape is refused like an unknown one.
      return "0";
    }
    switch (r.Code) {
      case 'A': {
        std::string card = d.substr(0, d.size() - 8);
        if (!Cards.count(card) && Cards.size() >= MemorySize) return "B";
        Cards[card] = Card{card, d.substr(card.size(), 4), d.substr(card.size() + 4, 2)};
        return ok;
      }
      case 'B': {
        auto it = Cards.find(d);
        if (it == Cards.end()) return "D";
        Cards.erase(it);
        return ok;
      }
      case 'V':
        reported_ = false;
        return PollRecord();
      case ']':
        if (ConfirmDeletesOldest) {
          if (!Events.empty()) Events.pop_front();
          reported_ = false;
          return ok;
        }
        // Deletes the event the last poll reported; a repeated confirmation
        // (its acknowledgement was lost) deletes nothing more.
        if (reported_ && !Events.empty()) Events.pop_front();
        reported_ = false;
        return ok;
      case 'H': {
        int code = Num(d);
        auto it = Holidays.find(code);
        return d + (it != Holidays.end() ? it->second : std::string(128, '0'));
      }
      case 'F': {
        int code = Num(d);
        auto it = TimeSchedules.find(code);
        return d + "0000" + (it != TimeSchedules.end() ? it->second : std::string(320, '0'));
      }
      case 0xD4:
      case 0xD3:
        return ok;
      case 'Q': {
        int kind = d[0] - '0';
        ++InitCount[kind];
        if (kind == 1 || kind == 2) Cards.clear();
        if (kind == 1 || kind == 3) Events.clear();
        return ok;
      }
      case 0xD0: {
        // Acknowledged from the old address; the new one holds from the next frame.
        pendingAddress_ = static_cast<uint8_t>(d[0]);
        return ok;
      }
      case 'W': {
        if (d.size() == 14) {  // read: row + 30, then zeros
          int echo = Num(d.substr(0, 2));
          int row = echo - 30;
          auto& vals = RowValues(row);
          int shown = IOEchoOverride ? *IOEchoOverride : (IOEchoPlus30 ? row + 30 : row);
          std::string out = Two(shown);
          for (int x : vals) out += Two(x);
          if (v_ == Variant::Zarn100) out += "00";
          return out;
        }
        int row = Num(d.substr(0, 2));
        auto& vals = RowValues(row);
        for (size_t i = 0; i < IORowValues; ++i) vals[i] = Num(d.substr(2 + 2 * i, 2));
        return ok;
      }
      case 'M':
        LastClockText = d;
        if (auto t = comm::TDateTime::TryCreate(Num(d.substr(0, 4)), Num(d.substr(4, 2)), Num(d.substr(6, 2)),
                                                Num(d.substr(9, 2)), Num(d.substr(11, 2)),
                                                std::min(59, Num(d.substr(13, 2))))) {
          clock_ = *t;
          if (TimeSource) offsetMs_ = t->MsBetween(TimeSource());
        }
        return ok;
      case 0xF7: {
        comm::TDateTime t = ClockNow();
        int sec = ClockSecond ? *ClockSecond : t.Second();
        std::string out;
        for (int v : {sec, t.Minute(), t.Hour(), t.DayOfWeekISO(), t.Day(), t.Month(), t.Year() - 2000})
          out.push_back(static_cast<char>(Bcd(v)));
        return out;
      }
      case 0xD5:
        Mode = static_cast<uint8_t>(d[0]);
        return ok;
      case 0xF5:
        return std::string(1, static_cast<char>(Mode));
      case '@':
        return Model + Firmware + Serial;
      case 'D': {
        if (d == "0") {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(Cards.size() % 100000));
          return buf;
        }
        std::string number;
        for (char c : d) number.push_back(static_cast<char>('0' + c));
        std::string key = number.substr(number.size() - 8);
        auto it = Cards.find(key);
        if (it == Cards.end()) it = Cards.find(number);
        if (it == Cards.end()) return "D";
        std::string out;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(Bcd(Num(number.substr(2 + 2 * i, 2)))));
        for (char c : it->second.Pin) out.push_back(static_cast<char>(c - '0'));
        out.push_back(static_cast<char>(Bcd(Num(it->second.TS))));
        out.push_back(static_cast<char>(Bcd(1)));
        return out;
      }
      case 'R': {
        int relay = d[0] - '0';
        if (relay >= 1 && relay <= 5) Outputs[relay] = d[1] == '1' ? 1 : 0;
        return ok;
      }
      case 'K':
        if (d == "900") return Digit(ReaderModeDigit + 1);
        ReaderModeDigit = d[0] - '0';
        return ok;
      case 0xF8:
        return std::string(reinterpret_cast<const char*>(Duress), 4);
      case 'L':
        for (int i = 0; i < 4; ++i) Duress[i] = static_cast<uint8_t>(d[i]);
        return ok;
      case '_':
        if (d == "9") return std::to_string(APB + 4);
        APB = Num(d);
        return ok;
      case 'O': {
        uint32_t n = static_cast<uint32_t>(Num(d));
        if (n > MemoryLimit) return "I";
        // Shrinking below the stored cards wipes the card memory.
        if (n < Cards.size()) Cards.clear();
        MemorySize = n;
        return ok;
      }
      default:
        return "0";
    }
  }

  std::vector<int>& RowValues(int row) {
    auto& v = IOTable[row];
    if (v.size() != IORowValues) v.assign(IORowValues, 0);
    return v;
  }
  static std::string Two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
    return buf;
  }

 private:
  struct ErrorFault {
    char ch;
    int count;
  };
  Variant v_;
  FrameParser parser_;
  std::map<uint8_t, ErrorFault> errors_;
  size_t shortCut_ = 0;
  int shortCount_ = 0;
  size_t nonDigitPos_ = 0;
  int nonDigitCount_ = 0;
  int datalessCount_ = 0;
  std::optional<unsigned> pendingAddress_;
  bool reported_ = false;
  comm::TDateTime clock_{2025, 1, 1};
  int64_t offsetMs_ = 0;
};

}  // namespace idtecksim
