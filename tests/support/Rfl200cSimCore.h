#pragma once
// An RFL200C reader-controller as it behaves on the wire, written from the
// frame format alone (it shares nothing with the driver):
//
//   request, 10 bytes: 01 addr code D1 D2 D3 flag 0D xor FF   (xor of bytes 0-7)
//   reply,    9 bytes: 01 addr code b3 b4 b5 status 0D xor     (xor of bytes 0-7)
//
// Header-only and free of any platform so that the fuzz targets can use it as
// well as the simulated line and the end-to-end bridge.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace rflsim {

inline uint8_t XorOf(std::string_view bytes) {
  uint8_t x = 0;
  for (char c : bytes) x ^= static_cast<uint8_t>(c);
  return x;
}

// One request as found on the wire.
struct Request {
  uint8_t Address = 0;
  uint8_t Code = 0;
  uint8_t D1 = 0, D2 = 0, D3 = 0;
  uint8_t Flag = 0;
  bool XorOk = true;
  std::string Raw;  // the ten bytes
};

inline bool HasFrameShape(std::string_view b, size_t p) {
  return b.size() >= p + 10 && static_cast<uint8_t>(b[p]) == 0x01 && static_cast<uint8_t>(b[p + 7]) == 0x0D &&
         static_cast<uint8_t>(b[p + 9]) == 0xFF;
}
inline bool IsWholeFrame(std::string_view b, size_t p) {
  return HasFrameShape(b, p) && XorOf(b.substr(p, 8)) == static_cast<uint8_t>(b[p + 8]);
}

// Parses one complete ten-byte frame; empty when the bytes are not exactly a
// well-formed request (used by the fuzz targets on the driver's frames).
inline std::optional<Request> ParseExact(std::string_view b) {
  if (b.size() != 10 || !IsWholeFrame(b, 0)) return std::nullopt;
  Request r;
  r.Address = static_cast<uint8_t>(b[1]);
  r.Code = static_cast<uint8_t>(b[2]);
  r.D1 = static_cast<uint8_t>(b[3]);
  r.D2 = static_cast<uint8_t>(b[4]);
  r.D3 = static_cast<uint8_t>(b[5]);
  r.Flag = static_cast<uint8_t>(b[6]);
  r.Raw = std::string(b);
  return r;
}

// Finds requests in a byte stream. It slides over noise and foreign frames
// until a position holds 01 .. 0D at 7 .. FF at 9 with a matching XOR. A frame
// of that shape whose XOR is wrong is reported as damaged (XorOk false) unless
// a whole frame starts inside it. At most nine unmatched bytes are kept for the
// next call, so a frame split across two calls is still found.
class FrameParser {
 public:
  std::vector<Request> Feed(std::string_view bytes) {
    buf_.append(bytes.data(), bytes.size());
    std::vector<Request> out;
    size_t p = 0;
    while (buf_.size() - p >= 10) {
      if (IsWholeFrame(buf_, p)) {
        out.push_back(*ParseExact(std::string_view(buf_).substr(p, 10)));
        p += 10;
      } else if (HasFrameShape(buf_, p) && !WholeFrameInside(p)) {
        auto r = ParseShape(p);
        r.XorOk = false;
        out.push_back(std::move(r));
        p += 10;
      } else {
        ++p;
      }
    }
    buf_.erase(0, p);
    if (buf_.size() > 9) buf_.erase(0, buf_.size() - 9);
    return out;
  }
  void Reset() { buf_.clear(); }
  size_t Pending() const { return buf_.size(); }

 private:
  bool WholeFrameInside(size_t p) const {
    for (size_t k = 1; k < 10; ++k)
      if (IsWholeFrame(buf_, p + k)) return true;
    return false;
  }
  Request ParseShape(size_t p) const {
    Request r;
    r.Address = static_cast<uint8_t>(buf_[p + 1]);
    r.Code = static_cast<uint8_t>(buf_[p + 2]);
    r.D1 = static_cast<uint8_t>(buf_[p + 3]);
    r.D2 = static_cast<uint8_t>(buf_[p + 4]);
    r.D3 = static_cast<uint8_t>(buf_[p + 5]);
    r.Flag = static_cast<uint8_t>(buf_[p + 6]);
    r.Raw = buf_.substr(p, 10);
    return r;
  }
  std::string buf_;
};

struct Card {
  uint8_t D1 = 0, D2 = 0, D3 = 0;
  friend auto operator<=>(const Card&, const Card&) = default;
  friend bool operator==(const Card&, const Card&) = default;
};

enum class EventKind { Granted, Denied, ExitButton };
struct Event {
  EventKind Kind = EventKind::Granted;
  Card CardBytes;
};

// A fault applied to the replies of matching requests.
struct Fault {
  enum Kind {
    Status,        // byte 6 of a status reply becomes Value; the request changes nothing
    BadXor,        // the XOR byte is wrong
    ShortLookup,   // a lookup ('C') reply is cut to Value bytes (7 or 8)
    VersionIo71,   // a version ('D') reply carries 0x71 as its I/O bits
    Drop,          // no reply at all (the request is not heard)
    LoseReply      // the request is carried out, its reply is lost on the way back
  };
  Kind What = Status;
  uint8_t Value = 0;
  std::optional<uint8_t> OnlyCode;  // only requests with this code
  int Times = -1;                   // replies affected; -1 until cleared
};

class Rfl200cSimCore {
 public:
  static constexpr uint8_t kOk = 0x70, kLrcError = 0x71, kBadCommand = 0x72, kNotFound = 0x74, kFull = 0x75;

  explicit Rfl200cSimCore(uint8_t address = 1) : address_(address) {}

  // Feeds bytes written by the host; returns the replies, in order.
  std::vector<std::string> Feed(std::string_view bytes) {
    std::vector<std::string> replies;
    for (const Request& r : parser_.Feed(bytes)) {
      auto reply = Handle(r);
      if (reply) replies.push_back(std::move(*reply));
    }
    return replies;
  }

  // Answers one request (nothing for another address, for '@' and for a dropped reply).
  std::optional<std::string> Handle(const Request& r) {
    if (r.Address != address_) return std::nullopt;
    Fault* f = MatchFault(r.Code);
    if (f && f->What == Fault::LoseReply) {
      Use(f);
      Respond(r, nullptr);
      return std::nullopt;
    }
    return Respond(r, f);
  }

 private:
  std::optional<std::string> Respond(const Request& r, Fault* f) {
    const uint8_t addr = address_;
    if (f && f->What == Fault::Drop) {
      Use(f);
      answered_.push_back(r);
      return std::nullopt;
    }
    answered_.push_back(r);
    if (!r.XorOk) return Reply(addr, r.Code, r.D1, r.D2, r.D3, kLrcError, f);
    const bool statusReply = r.Code != 'V' && r.Code != 'D';
    if (f && f->What == Fault::Status && statusReply) {
      Use(f);
      return Reply(addr, r.Code, r.D1, r.D2, r.D3, f->Value, nullptr);
    }
    const Card card{r.D1, r.D2, r.D3};
    switch (r.Code) {
      case 'V': {
        if (!events_.empty()) {
          Event e = events_.front();
          events_.pop_front();
          switch (e.Kind) {
            case EventKind::Granted:
              return Reply(addr, r.Code, e.CardBytes.D1, e.CardBytes.D2, e.CardBytes.D3, 0xA0, f);
            case EventKind::Denied:
              return Reply(addr, r.Code, e.CardBytes.D1, e.CardBytes.D2, e.CardBytes.D3, 0xE0, f);
            case EventKind::ExitButton:
              return Reply(addr, r.Code, 0, 0, 0, 0xA2, f);
          }
        }
        return Reply(addr, r.Code, CountHigh(), CountLow(), IoBits(), 0xA4, f);
      }
      case 'D': {
        uint8_t io = IoBits();
        if (f && f->What == Fault::VersionIo71) {
          Use(f);
          io = 0x71;
          f = nullptr;
        }
        return Reply(addr, r.Code, CountHigh(), CountLow(), openTime_, io, f);
      }
      case 'C': {
        std::string rep = Reply(addr, r.Code, r.D1, r.D2, r.D3, cards_.count(card) ? kOk : kNotFound, f);
        if (f && f->What == Fault::ShortLookup) {
          Use(f);
          rep.resize(f->Value < rep.size() ? f->Value : rep.size());
        }
        return rep;
      }
      case 'A': {
        uint8_t st = kOk;
        if (!cards_.count(card)) {
          if (cards_.size() >= capacity_) st = kFull;
          else cards_.insert(card);
        }
        if (st == kOk) privileges_.push_back(r.Flag);
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, st, f);
      }
      case 'B': {
        const bool had = cards_.erase(card) != 0;
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, had ? kOk : kNotFound, f);
      }
      case 'W':
        openTime_ = r.D1;
        relayType_ = r.D2;
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, kOk, f);
      case 'S':
        led_ = r.D3;
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, kOk, f);
      case 'R':
        output_ = r.D1 == 0xFF;
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, kOk, f);
      case 'X':
        toggle_ = r.D3 == 2;
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, kOk, f);
      case 'Q':
        cards_.clear();
        ++inits_;
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, kOk, f);
      case '9': {
        std::string rep = Reply(addr, r.Code, r.D1, r.D2, r.D3, kOk, f);
        address_ = r.D3;
        return rep;
      }
      case '@':
        return std::nullopt;
      default:
        return Reply(addr, r.Code, r.D1, r.D2, r.D3, kBadCommand, f);
    }
  }


 public:
  // ---- state
  uint8_t Address() const { return address_; }
  void SetAddress(uint8_t a) { address_ = a; }
  const std::set<Card>& Cards() const { return cards_; }
  bool HasCard(uint8_t d1, uint8_t d2, uint8_t d3) const { return cards_.count(Card{d1, d2, d3}) != 0; }
  void AddCard(uint8_t d1, uint8_t d2, uint8_t d3) { cards_.insert(Card{d1, d2, d3}); }
  size_t Capacity() const { return capacity_; }
  void SetCapacity(size_t c) { capacity_ = c; }
  // Raw relay type byte as last written; non-zero means fail-secure.
  uint8_t RelayType() const { return relayType_; }
  void SetRelayType(uint8_t t) { relayType_ = t; }
  uint8_t OpenTime() const { return openTime_; }
  void SetOpenTime(uint8_t t) { openTime_ = t; }
  bool Toggle() const { return toggle_; }
  void SetToggle(bool on) { toggle_ = on; }
  uint8_t Led() const { return led_; }
  void SetLed(uint8_t led) { led_ = led; }
  // Input bits as the device reports them: bit 3 input 1, bit 2 input 2, bit 1 input 3.
  uint8_t InputBits() const { return inputBits_; }
  void SetInputBits(uint8_t bits) { inputBits_ = bits & 0x0E; }
  bool Output() const { return output_; }
  void SetOutput(bool on) { output_ = on; }
  int Inits() const { return inits_; }
  // Byte 6 of every accepted add, in order.
  const std::vector<uint8_t>& AddFlags() const { return privileges_; }

  // ---- events
  void PushGranted(uint8_t d1, uint8_t d2, uint8_t d3) { events_.push_back({EventKind::Granted, {d1, d2, d3}}); }
  void PushDenied(uint8_t d1, uint8_t d2, uint8_t d3) { events_.push_back({EventKind::Denied, {d1, d2, d3}}); }
  void PushExitButton() { events_.push_back({EventKind::ExitButton, {}}); }
  size_t PendingEvents() const { return events_.size(); }

  // ---- faults
  void AddFault(Fault f) { faults_.push_back(f); }
  void ClearFaults() { faults_.clear(); }

  // Every request addressed to this unit, in order (damaged ones included).
  const std::vector<Request>& Answered() const { return answered_; }
  void ClearAnswered() { answered_.clear(); }

  // The I/O byte of a state or version reply: bit 7 fail-secure, bits 1-3 inputs, bit 0 output.
  uint8_t IoBits() const {
    return static_cast<uint8_t>((relayType_ ? 0x80 : 0) | (inputBits_ & 0x0E) | (output_ ? 1 : 0));
  }

 private:
  uint8_t CountHigh() const { return static_cast<uint8_t>((cards_.size() >> 8) & 0xFF); }
  uint8_t CountLow() const { return static_cast<uint8_t>(cards_.size() & 0xFF); }

  Fault* MatchFault(uint8_t code) {
    for (Fault& f : faults_)
      if (f.Times != 0 && (!f.OnlyCode || *f.OnlyCode == code)) return &f;
    return nullptr;
  }
  static void Use(Fault* f) {
    if (f && f->Times > 0) --f->Times;
  }

  static std::string Reply(uint8_t addr, uint8_t code, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, Fault* f) {
    std::string r;
    r += '\x01';
    r += static_cast<char>(addr);
    r += static_cast<char>(code);
    r += static_cast<char>(b3);
    r += static_cast<char>(b4);
    r += static_cast<char>(b5);
    r += static_cast<char>(b6);
    r += '\x0D';
    uint8_t x = XorOf(r);
    if (f && f->What == Fault::BadXor) {
      Use(f);
      x ^= 0x5A;
    }
    r += static_cast<char>(x);
    return r;
  }

  uint8_t address_;
  FrameParser parser_;
  std::set<Card> cards_;
  size_t capacity_ = 2000;
  uint8_t relayType_ = 0;
  uint8_t openTime_ = 5;
  bool toggle_ = false;
  uint8_t led_ = 0;
  uint8_t inputBits_ = 0;
  bool output_ = false;
  int inits_ = 0;
  std::vector<uint8_t> privileges_;
  std::deque<Event> events_;
  std::vector<Fault> faults_;
  std::vector<Request> answered_;
};

}  // namespace rflsim
