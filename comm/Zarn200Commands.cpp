// Request builders of the Zarn200 driver: cards, relays, clock, system
// commands, reads, and the configuration writes.
#include <algorithm>
#include <cstdio>

#include "Platform.h"
#include "Fmt.h"
#include "Trace.h"
#include "VeltranaBase.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

namespace {

// Category name under which every trace note and warning of these builders is filed.
constexpr std::string_view kCategory = "TZarn200";
// PIN that the direct card-write and card-delete frames carry when the caller's password is empty.
constexpr std::string_view kDefaultPin = "7391";
constexpr size_t kPinDigits = 4;    // PIN digits of a card record
constexpr size_t kMFPinDigits = 8;  // the MF reader's PIN: a 32-bit number in hexadecimal digits

// Only the low eight bits of v survive. For example, 0x1A5 becomes the single byte 0xA5. Sums such
// as Byte(R + P) rely on this cut.
std::string Byte(uint32_t v) { return std::string(1, static_cast<char>(static_cast<uint8_t>(v))); }

// An empty text counts as all decimal. PrepareCardNumber rejects empty input itself, while
// PreparePin lets an empty PIN through to be padded to four zeros.
bool AllDecimal(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whether a text of decimal digits is at most 4294967295.
bool FitsUInt32(std::string_view digits) {
  // Leading zeros are dropped first, so "0004294967295" is judged by its ten significant digits. A
  // text of only zeros fits.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  digits.remove_prefix(first);
  // Two decimal texts of equal length compare as numbers when compared as strings. So "4294967296"
  // fails and "4294967295" passes.
  return digits.size() < 10 || (digits.size() == 10 && digits <= "4294967295");
}

// Decimal digit characters as digit-value bytes.
std::string DigitValues(std::string_view s) {
  std::string out;
  // Expects only '0'..'9', which the callers have checked. The text "123" becomes the bytes 1, 2,
  // 3.
  for (char c : s) out.push_back(static_cast<char>(c - '0'));
  return out;
}

// v as hexadecimal digit-value bytes, upper case, at least `width` digits.
std::string HexDigitValues(uint64_t v, int width) {
  char buf[32];
  // The precision pads with zeros to at least `width` digits but never cuts a longer value. For
  // example, v = 0x1F with width 4 gives "001F", and the loop below turns it into 0, 0, 1, 15.
  std::snprintf(buf, sizeof buf, "%.*llX", width, static_cast<unsigned long long>(v));
  std::string out;
  // %X prints only '0'..'9' and 'A'..'F', so these two ranges cover every character.
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<char>(*p <= '9' ? *p - '0' : *p - 'A' + 10));
  return out;
}

// A hexadecimal digit character's value, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The last `width` decimal digits of v as digit-value bytes.
std::string LastDigits(uint64_t v, size_t width) {
  // Digits above `width` are dropped and short values are zero-filled. For example, 12345 with
  // width 4 gives 2, 3, 4, 5, and 7 gives 0, 0, 0, 7.
  std::string out(width, '\0');
  for (size_t i = width; i-- > 0;) {
    out[i] = static_cast<char>(v % 10);
    v /= 10;
  }
  return out;
}

// A temperature as the device stores it: t < 0 becomes 255 - |t|.
uint8_t TemperatureByte(int32_t t) {
  // For example, -5 gives 250 and 20 stays 20. The uint8_t cast keeps only the low byte of the
  // result.
  if (t < 0) return static_cast<uint8_t>(255 - static_cast<int64_t>(t) * -1);
  return static_cast<uint8_t>(t);
}

// Door k's right is bit k, so door 1 is 0x2 and door 4 is 0x10.
uint32_t RightBit(int door) { return uint32_t{1} << door; }        // bits 1..4
// Door k's alarm flag sits eight bits above its right, so door 1 is 0x200 (512) and door 2 is
// 0x400 (1024). cmdAddUserReal tests these same values.
uint32_t AlarmBit(int door) { return uint32_t{1} << (door + 8); }  // bits 9..12

// Gives door y the right of door x only when y has no right yet, and then copies x's alarm as
// well. A y that already has a right keeps its own alarm state. For example, P = 0x202 (door 1
// with alarm) with CopyDoor(P, 1, 2) becomes 0x606.
void CopyDoor(uint32_t& P, int x, int y) {
  if ((P & RightBit(x)) && !(P & RightBit(y))) {
    P |= RightBit(y);
    if (P & AlarmBit(x)) P |= AlarmBit(y);
  }
}

// Each bit is tested before it is subtracted, so the subtraction acts as a clear. An alarm bit
// without its right bit is left in place.
void ClearDoor(uint32_t& P, int y) {
  if (P & RightBit(y)) {
    P -= RightBit(y);
    if (P & AlarmBit(y)) P -= AlarmBit(y);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared checks of the card operations.

bool TZarn200::PrepareCardNumber(std::string_view AOperation, std::string& ACard) {
  // Accepts 1 to 10 decimal digits. The number is then left-padded to ten, so "123" becomes
  // "0000000123". This padded form is what frames carry and what FRegisteredCards is keyed by.
  if (ACard.empty() || ACard.size() > 10 || !AllDecimal(ACard)) {
    Refuse(AOperation, "card number '" + ShownValue(ACard) + "' (1 to 10 digits expected)");
    return false;
  }
  ACard.insert(0, 10 - ACard.size(), '0');
  return true;
}

// An AFieldDigits of 0 means no upper length limit. Non-digits are refused in every case.
bool TZarn200::PreparePin(std::string_view AOperation, std::string& APin, size_t AFieldDigits) {
  if (!AllDecimal(APin)) {
    Refuse(AOperation, "PIN '" + MaskedPin(APin) + "' (digits expected)");
    return false;
  }
  // A longer PIN would make the frame longer than the device reads it.
  if (AFieldDigits > 0 && APin.size() > AFieldDigits) {
    Refuse(AOperation, Fmt("PIN '%s' (at most %zu digits)", MaskedPin(APin).c_str(), AFieldDigits));
    return false;
  }
  // PINs shorter than four digits are zero-padded on the left: "7" becomes "0007" and an empty PIN
  // becomes "0000". Longer PINs stay as they are.
  if (APin.size() < 4) APin.insert(0, 4 - APin.size(), '0');
  return true;
}

// Gives the PIN width, in digits, of the card frame for this model and firmware, with 0 meaning no
// fixed limit. A delete on a relay panel, or below kFwDirectCardWrite, carries no PIN. Otherwise a
// delete carries four digits. A write carries four digits for Door models, eight for the MF
// reader, and none for the rest.
size_t TZarn200::CardFramePinBytes(bool ADelete) const {
  const TZarn200Model& model = Zarn200Model(FControllerType);
  if (ADelete) {
    if (model.Kind == TZarn200Kind::RelayPanel || HWFirmwareVersion < kFwDirectCardWrite) return 0;
    return kPinDigits;
  }
  if (model.CardWrite == TCardWrite::Door) return kPinDigits;
  if (model.CardWrite == TCardWrite::MFReader) return kMFPinDigits;
  return 0;
}

// From kFwWideRecords, the schedule is four bytes, one per reader. Each byte holds the 2-bit field
// of T for that reader, or 0 if the reader is not in R. For example, R = 0b0101 and T = 0b11100110
// give the bytes 2, 0, 2, 0.
bool TZarn200::CardTSBytes(std::string_view AOperation, uint32_t R, uint32_t T, std::string& AOut) {
  const int32_t fw = HWFirmwareVersion;
  const TZarn200Model& model = Zarn200Model(FControllerType);
  if (fw >= kFwWideRecords) {
    AOut = Byte((R & 1) ? (T & 3) : 0) + Byte((R & 2) ? ((T >> 2) & 3) : 0) + Byte((R & 4) ? ((T >> 4) & 3) : 0) +
           Byte((R & 8) ? ((T >> 6) & 3) : 0);
    return true;
  }
  // Older firmware has one schedule byte, so codes of 16 and above cannot be encoded and are
  // refused.
  if (T >= 16) {
    Refuse(AOperation, Fmt("time-schedule code %u (below firmware 732 only 0..15 fit)", T));
    return false;
  }
  const uint32_t b0 = R & 1, b1 = (R >> 1) & 1, b2 = (R >> 2) & 1, b3 = (R >> 3) & 1;
  uint32_t v = T;
  // The layout is chosen by the model, which gives one layout for firmware below
  // kFwCardTSPerReader and another from it on.
  switch (fw < kFwCardTSPerReader ? model.CardTSBefore711 : model.CardTSFrom711) {
    case TCardTS::Zero:
      v = 0;
      break;
    case TCardTS::Nibbles:
      // T is placed in the low nibble for reader 1 and in the high nibble for reader 2. For
      // example, T = 5 with R = 3 gives 5 + 80 = 85.
      v = T * b0 + 16 * T * b1;
      break;
    case TCardTS::Pairs: {
      const uint32_t c = T & 3;
      // Only T's low two bits are used, repeated into each selected reader's 2-bit slot. For
      // example, T = 6 with all four readers gives c = 2 and 2 + 8 + 32 + 128 = 170.
      v = c * b0 + 4 * c * b1 + 16 * c * b2 + 64 * c * b3;
      break;
    }
    case TCardTS::Plain:
      v = T;
      break;
  }
  AOut = Byte(v);
  return true;
}

// Queues a read of the card and attaches the pending operation to that command, for the reply
// handling to complete later. Callers pass AKind 2 for a write and 3 for a delete. When QueueFrame
// returns null, nothing is attached.
void TZarn200::QueueCardLookup(const std::string& ACard, const std::string& APin, const std::string& ABio,
                               const std::string& AName, uint32_t AReaders, uint32_t ATSCode, uint32_t APrivileg,
                               int32_t ADBID, int32_t AKind) {
  TCmd* cmd = QueueFrame(CommandCode(cmReadCard), DigitValues(ACard), cmReadCard, ACard, -1);
  if (!cmd) return;
  cmd->QueueAddUser = MakeQueueAddUser(ACard, APin, ABio, AName, AReaders, ATSCode, APrivileg, ADBID, AKind);
}

// ---------------------------------------------------------------------------
// Card write and delete.

void TZarn200::cmdAddUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                          const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                          int32_t ADBID) {
  // Only the masked form of the password reaches the trace.
  trace::Note(kCategory, Fmt("ACardNumber:%s, APassword:%s ABio:%s AName:%s ARelay:%u, ATSCode:%u, APrivileg:%u; "
                             "ADBID:%d",
                             ACardNumber.c_str(), MaskedPin(APassword).c_str(), ABio.c_str(), AName.c_str(), ARelay,
                             ATSCode, APrivileg, ADBID));
  std::string card = ACardNumber;
  if (!PrepareCardNumber("cmdAddUser", card)) return;
  std::string pin = APassword;
  // The MF reader's eight hexadecimal digits are checked by value below.
  const size_t field = CardFramePinBytes(false);
  if (!PreparePin("cmdAddUser", pin, field == kPinDigits ? field : 0)) return;

  uint32_t P = APrivileg;
  // In two-door mode, a card for door 2 moves option bit 1 to bit 32 and its alarm bit 256 to
  // 8192. For example, P = 0x101 becomes 0x2020.
  if (FControllerMode == cm2Door && ARelay == 2 && (P & 1)) {
    P = P - 1 + 32;
    if (P & 256) P = P - 256 + 8192;  // option A of door 2 travels as option B
  }

  const TControllerType type = FControllerType;
  const TZarn200Model& model = Zarn200Model(type);
  // Modes 1 and 2 take a relay number from 1 to 32 and pass Bit(ARelay - 1), so relay 1 uses index
  // 0. Mode 3 passes ARelay unchanged. Other modes queue nothing.
  if (model.Kind == TZarn200Kind::RelayPanel) {
    if (FControllerMode == cm1Door || FControllerMode == cm2Door) {
      if (ARelay < 1 || ARelay > 32) {
        Refuse("cmdAddUser", Fmt("relay %u (1..32 expected)", ARelay));
        return;
      }
      cmdAddUserReal(card, pin, ABio, AName, Bit(static_cast<uint8_t>(ARelay - 1)), ATSCode, P, ADBID);
    } else if (FControllerMode == cm3Door) {
      cmdAddUserReal(card, pin, ABio, AName, ARelay, ATSCode, P, ADBID);
    } else {
      trace::Warning(kCategory, Fmt("cmdAddUser: the relay panel takes no card in mode %d; nothing queued",
                                    static_cast<int>(FControllerMode)));
    }
    return;
  }

  // For all other models, the door number is turned into a reader mask, which the branches below
  // build on.
  const uint32_t R = GetReadersForDoor(ARelay);
  const int32_t fw = HWFirmwareVersion;
  if (fw >= kFwWideRecords) {
    const uint32_t t = ATSCode & 3;
    // The schedule's low two bits are spread into each selected reader's 2-bit slot, which is the
    // same layout CardTSBytes reads back per reader. For example, ATSCode = 5 with R = 0b0011
    // gives t = 1 and word = 5, which is sent as the bytes 1, 1, 0, 0.
    const uint32_t word = ((R & 1) ? t : 0) + ((R & 2) ? t * 4 : 0) + ((R & 4) ? t * 16 : 0) + ((R & 8) ? t * 64 : 0);
    cmdAddUserReal(card, pin, ABio, AName, R, word, PackPrivilege(P), ADBID);
  } else if (fw >= kFwDirectCardWrite) {
    cmdAddUserReal(card, pin, ABio, AName, R, ATSCode, PackPrivilege(P), ADBID);
  } else {
    // Below kFwDirectCardWrite the write only happens after the card look-up replies, so its
    // limits are checked here, before queuing. The privilege is attached unpacked.
    if (IsDoorController(type) && ATSCode >= 16) {
      Refuse("cmdAddUser", Fmt("time-schedule code %u (below firmware 732 only 0..15 fit)", ATSCode));
      return;
    }
    if (model.Kind == TZarn200Kind::MFReader && !FitsUInt32(pin)) {
      Refuse("cmdAddUser", "PIN '" + MaskedPin(pin) + "' (above 4294967295)");
      return;
    }
    QueueCardLookup(card, pin, ABio, AName, R, ATSCode, P, ADBID, 2);
  }
}

void TZarn200::cmdDelUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                          const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                          int32_t ADBID) {
  trace::Note(kCategory, Fmt("ACardNumber:%s, APassword:%s ABio:%s AName:%s ARelay:%u, ADBID:%d",
                             ACardNumber.c_str(), MaskedPin(APassword).c_str(), ABio.c_str(), AName.c_str(), ARelay,
                             ADBID));
  std::string card = ACardNumber;
  if (!PrepareCardNumber("cmdDelUser", card)) return;
  std::string pin = APassword;
  // Below firmware 700 the look-up may turn the delete into a write of the
  // card's other doors, which carries the PIN.
  size_t field = CardFramePinBytes(true);
  // For models outside the Door card-write kind, the width keeps CardFramePinBytes' 0 below
  // kFwDirectCardWrite, so no length limit applies.
  if (HWFirmwareVersion < kFwDirectCardWrite && Zarn200Model(FControllerType).CardWrite == TCardWrite::Door)
    field = kPinDigits;
  if (!PreparePin("cmdDelUser", pin, field)) return;

  // Relay panels get the raw relay number, which cmdDelUserReal turns into a relay bit.
  if (Zarn200Model(FControllerType).Kind == TZarn200Kind::RelayPanel) {
    cmdDelUserReal(card, pin, ABio, AName, ARelay, ATSCode, APrivileg, ADBID);
    return;
  }
  const uint32_t R = GetReadersForDoor(ARelay);
  if (HWFirmwareVersion >= kFwDirectCardWrite) {
    cmdDelUserReal(card, pin, ABio, AName, R, ATSCode, PackPrivilege(APrivileg), ADBID);
  } else {
    // The look-up carries a zero schedule and a zero privilege, with kind 3.
    QueueCardLookup(card, pin, ABio, AName, R, 0, 0, ADBID, 3);
  }
}

// Moves door rights and their alarm flags into the slots where the model stores them. Other slot
// kinds and modes return P unchanged.
uint32_t TZarn200::PackPrivilege(uint32_t P) {
  const TPrivilegeSlots slots = Zarn200Model(FControllerType).PrivilegeSlots;
  if (slots == TPrivilegeSlots::Zarn180) {
    if (FControllerMode == cm2Door) {
      // In two-door mode, door 2 is copied to slots 3 and 4 and cleared, and then door 1 is copied
      // into slot 2. Because slot 2 is cleared first, door 1 always lands there. For example, P =
      // 0x404 becomes 0x1818 (doors 3 and 4, with alarms).
      CopyDoor(P, 2, 3);
      CopyDoor(P, 2, 4);
      ClearDoor(P, 2);
      CopyDoor(P, 1, 2);
    } else if (FControllerMode == cm3Door) {
      // Each door moves up one slot, working from the highest door down. This way every
      // destination slot has already been emptied before it is filled.
      CopyDoor(P, 3, 4);
      ClearDoor(P, 3);
      CopyDoor(P, 2, 3);
      ClearDoor(P, 2);
      CopyDoor(P, 1, 2);
    }
  } else if (slots == TPrivilegeSlots::Zarn115) {
    // In one-door mode, door 1's right is duplicated into slot 2. In two-door mode, slot 2 is
    // cleared.
    if (FControllerMode == cm1Door) {
      CopyDoor(P, 1, 2);
    } else if (FControllerMode == cm2Door) {
      ClearDoor(P, 2);
    }
  }
  return P;
}

void TZarn200::cmdAddUserReal(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                              const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                              int32_t ADBID) {
  (void)ABio;
  (void)AName;
  std::string card = ACardNumber;
  if (!PrepareCardNumber("cmdAddUserReal", card)) return;
  // The frame starts with the ten card digits, followed by a tail whose layout is chosen by the
  // model's card-write kind.
  std::string data = DigitValues(card);
  const TControllerType type = FControllerType;
  const TZarn200Model& model = Zarn200Model(type);
  const int32_t fw = HWFirmwareVersion;

  if (model.CardWrite == TCardWrite::Door) {
    std::string pin = APassword.empty() ? std::string(kDefaultPin) : APassword;
    if (!PreparePin("cmdAddUserReal", pin, kPinDigits)) return;
    data += DigitValues(pin);
    std::string ts;
    if (!CardTSBytes("cmdAddUserReal", ARelay, ATSCode, ts)) return;
    data += ts;

    const uint32_t R = ARelay, P = APrivileg;
    // A and B both start at the reader mask. Each option adds its value to B, and adds it to A
    // only when the option's alarm bit is also set. For example, R = 1 with P = 1 gives A = 1, B =
    // 65, while P = 0x101 gives A = 65, B = 65.
    uint32_t A = R, B = R;
    if (P & 1) {
      B += 64;
      if (P & 256) A += 64;
    }
    if (P & 32) {
      B += 32;
      if (P & 8192) A += 32;
    }
    if (model.CardZoneRights) {
      if (P & 2) {
        B += 16;
        if (P & 512) A += 16;
      }
      if (P & 4) {
        B += 32;
        if (P & 1024) A += 32;
      }
    }
    // Door k's right in P sets bit k-1 of doorMask, and its alarm sets the same bit of alarmMask.
    // For example, P = 0x206 gives doorMask 3 and alarmMask 1.
    if (model.CardDoorMaskDoors > 0) {
      uint32_t doorMask = 0, alarmMask = 0;
      const int last = model.CardDoorMaskDoors;
      for (int k = 1; k <= last; ++k) {
        if (P & RightBit(k)) {
          doorMask += uint32_t{1} << (k - 1);
          if (P & AlarmBit(k)) alarmMask += uint32_t{1} << (k - 1);
        }
      }
      data += Byte(A) + Byte(B) + Byte(alarmMask) + Byte(doorMask);
    } else if (fw >= kFwDirectCardWrite) {
      data += Byte(A) + Byte(B);
    } else {
      // The oldest layout is a single byte of R + P, cut to eight bits by Byte.
      data += Byte(R + P);
    }
  } else if (model.CardWrite == TCardWrite::RelayPanel) {
    // Relay panels carry the same relay mask twice.
    data += RelayMaskDigits(ARelay) + RelayMaskDigits(ARelay);
  } else if (model.CardWrite == TCardWrite::MFReader) {
    std::string pin = APassword;
    // The PIN is limited by its value rather than its length. This is why 0 is passed as the field
    // width here.
    if (!PreparePin("cmdAddUserReal", pin, 0)) return;
    if (!FitsUInt32(pin)) {
      Refuse("cmdAddUserReal", "PIN '" + MaskedPin(pin) + "' (above 4294967295)");
      return;
    }
    uint64_t pinValue = 0;
    // FitsUInt32 bounds the value, so it always fits the eight hexadecimal digits. For example,
    // "255" is sent as 0, 0, 0, 0, 0, 0, 15, 15.
    for (char c : pin) pinValue = pinValue * 10 + static_cast<uint64_t>(c - '0');
    uint32_t object = ARelay;
    // In MF-controller mode, the configured object code replaces ARelay. In other modes ARelay
    // must fit in four hexadecimal digits.
    if (FControllerMode == cmMFController) {
      object = fMFReaderConfig.ObjCode;
    } else if (ARelay > 0xFFFF) {
      Refuse("cmdAddUserReal", Fmt("object code %u (above 0xFFFF)", ARelay));
      return;
    }
    data += HexDigitValues(pinValue, 8) + HexDigitValues(object, 4);
  } else {
    trace::Warning(kCategory, Fmt("cmdAddUserReal: type %d has no card write; nothing queued",
                                  static_cast<int>(type)));
    return;
  }
  QueueFrame(CommandCode(cmAddCard), data, cmAddCard, "", ADBID);
}

void TZarn200::cmdDelUserReal(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                              const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                              int32_t ADBID) {
  (void)ABio;
  (void)AName;
  std::string card = ACardNumber;
  if (!PrepareCardNumber("cmdDelUserReal", card)) return;
  std::string data = DigitValues(card);
  const TZarn200Model& model = Zarn200Model(FControllerType);

  // Relay panels delete by writing an add-card frame with an empty first mask and the relay's bit
  // in the second. It reuses the reply count of cmDelCard.
  if (model.Kind == TZarn200Kind::RelayPanel) {
    if (ARelay < 1 || ARelay > 32) {
      Refuse("cmdDelUserReal", Fmt("relay %u (1..32 expected)", ARelay));
      return;
    }
    data += RelayMaskDigits(0) + RelayMaskDigits(Bit(static_cast<uint8_t>(ARelay - 1)));
    QueueFrame(CommandCode(cmAddCard), data, cmAddCard, card, ADBID, false, CommandExpectedCount(cmDelCard));
  } else if (HWFirmwareVersion >= kFwDirectCardWrite) {
    std::string pin = APassword.empty() ? std::string(kDefaultPin) : APassword;
    if (!PreparePin("cmdDelUserReal", pin, kPinDigits)) return;
    data += DigitValues(pin);
    std::string ts;
    if (!CardTSBytes("cmdDelUserReal", ARelay, ATSCode, ts)) return;
    data += ts;
    const uint32_t P = APrivileg;
    // Only options whose alarm bit is also set are kept in c. For example, P = 0x101 gives 64,
    // while P = 1 gives 0.
    uint32_t c = 0;
    if ((P & 1) && (P & 256)) c += 64;
    if ((P & 32) && (P & 8192)) c += 32;
    if (model.CardZoneRights) {
      if ((P & 2) && (P & 512)) c += 16;
      if ((P & 4) && (P & 1024)) c += 32;
    }
    // The first byte is zero, and the second byte is the reader mask plus c, cut to eight bits by
    // Byte.
    data += Byte(0) + Byte(ARelay + c);
    QueueFrame(CommandCode(cmAddCard), data, cmAddCard, card, ADBID);
  } else {
    QueueFrame(CommandCode(cmDelCard), data, cmDelCard, card, ADBID);
  }
  // The card leaves the cache on every branch that reaches this line. The refusals above return
  // before it, so the cache keeps the card in those cases.
  FRegisteredCards.erase(card);
}

// ---------------------------------------------------------------------------
// Relays.

void TZarn200::RelayCommand(bool AOpen, uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) {
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const bool relayPanel = model.Kind == TZarn200Kind::RelayPanel;
  const int32_t fw = HWFirmwareVersion;
  uint32_t relay = ARelay;
  // On older firmware, paired-door models number relays from 11 ten higher, so relay 11 becomes
  // 21. The partner checks below compare the shifted number.
  if (model.PairedDoorRelays && fw < kFwZarn180RelayNumbers && relay >= 11) relay += 10;
  // In modes 2 and 3, relays 11 and 12 drive each other. In mode 2, 13 and 14 do as well. The
  // partner is queued first with kPartnerRelayDBID, which stops the recursion there and sends its
  // frame with dbid -1.
  if (model.PairedDoorRelays && ADBID != kPartnerRelayDBID) {
    uint32_t partner = 0;
    if (FControllerMode == cm2Door || FControllerMode == cm3Door) {
      if (relay == 11) partner = 12;
      if (relay == 12) partner = 11;
    }
    if (FControllerMode == cm2Door) {
      if (relay == 13) partner = 14;
      if (relay == 14) partner = 13;
    }
    if (partner != 0) RelayCommand(AOpen, partner, ATimeSec, kPartnerRelayDBID);
  }
  const int32_t dbid = ADBID == kPartnerRelayDBID ? -1 : ADBID;
  const std::string text = std::to_string(relay);
  const uint8_t code = CommandCode(cmOpenRelay);

  if (AOpen) {
    std::string data;
    if (relayPanel) {
      data = RelayMaskDigits(relay);
    } else if (fw >= kFwTimeInRelayFrame) {
      data = Byte(relay) + Byte(1) + Byte(ATimeSec);
    } else {
      data = Byte(relay) + Byte(1);
    }
    QueueFrame(code, data, cmOpenRelay, text, dbid, true);
    // Firmware without a time field gets a separate close frame, due at now plus the duration in
    // milliseconds. For example, 5 s gives TickCount() + 5000.
    if (fw < kFwTimeInRelayFrame && ATimeSec > 0 && !relayPanel) {
      TCmd* close = QueueFrame(code, Byte(relay) + Byte(0), cmCloseRelay, text, dbid, true);
      if (close) close->FExactExecutionTime = Platform().TickCount() + static_cast<uint32_t>(ATimeSec) * 1000u;
    }
  } else {
    std::string data = Byte(relay) + Byte(0);
    if (fw >= kFwTimeInRelayFrame) data += Byte(ATimeSec);
    QueueFrame(code, data, cmCloseRelay, text, dbid, true, 10);
  }
}

void TZarn200::cmdOpenRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) {
  RelayCommand(true, ARelay, ATimeSec, ADBID);
}

void TZarn200::cmdCloseRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) {
  RelayCommand(false, ARelay, ATimeSec, ADBID);
}

void TZarn200::cmdOpenAllRelays(uint8_t ATimeSec, int32_t ADBID) {
  if (Zarn200Model(FControllerType).Kind == TZarn200Kind::RelayPanel) {
    bool warned = false;
    // Doors are counted down, so the single warning names the highest door. In mode 3 the door
    // number is passed as is, while other modes pass a relay bit, which exists only for doors 1 to
    // 32.
    for (int32_t door = GetDoorCount(); door >= 1; --door) {
      if (FControllerMode == cm3Door) {
        cmdOpenRelay(static_cast<uint32_t>(door), ATimeSec, ADBID);
      } else if (door > 32) {
        if (!warned) {
          trace::Warning(kCategory, Fmt("cmdOpenAllRelays: doors 33..%d have no relay bit; skipped", door));
          warned = true;
        }
      } else {
        cmdOpenRelay(Bit(static_cast<uint8_t>(door - 1)), ATimeSec, ADBID);
      }
    }
    return;
  }
  // Models other than relay panels always open relays 1 to 4.
  for (uint32_t relay = 1; relay <= 4; ++relay) cmdOpenRelay(relay, ATimeSec, ADBID);
}

// ---------------------------------------------------------------------------
// Clock, address, system.

void TZarn200::cmdGetCtrTime() { QueueFrame(CommandCode(cmGetTime), "", cmGetTime, "", -1); }

std::string TZarn200::ClockData(const TDateTime& ADateTime) {
  // Seven BCD bytes in this order: seconds plus one, minute, hour, ISO weekday, day, month, and
  // year as an offset from 2000.
  return ByteToBCDChar(ADateTime.Second() + 1) + ByteToBCDChar(ADateTime.Minute()) + ByteToBCDChar(ADateTime.Hour()) +
         ByteToBCDChar(ADateTime.DayOfWeekISO()) + ByteToBCDChar(ADateTime.Day()) + ByteToBCDChar(ADateTime.Month()) +
         ByteToBCDChar(ADateTime.Year() - 2000);
}

void TZarn200::cmdSetCtrTime(const TDateTime& ADateTime, int32_t ADBID) {
  QueueFrame(CommandCode(cmSetTime), ClockData(ADateTime), cmSetTime, "", ADBID);
}

void TZarn200::cmdChangeID(int32_t ANewID, int32_t ADBID) {
  // Only the low byte of the new ID is sent.
  QueueFrame(CommandCode(cmChangeID), Byte(static_cast<uint32_t>(ANewID)), cmChangeID, std::to_string(ANewID),
             ADBID);
}

// Each kind sends its code byte twice. siOrrin instead sends a fixed pair chosen by firmware, and
// refuses when that constant is not exactly two bytes long. Unknown kinds are refused.
void TZarn200::cmdSystemInit(TSystemInits AType, int32_t ADBID) {
  std::string data;
  switch (AType) {
    case siFull: data = Byte(1) + Byte(1); break;
    case siUsers: data = Byte(3) + Byte(3); break;
    case siEvents: data = Byte(4) + Byte(4); break;
    case siTSClear: data = Byte(5) + Byte(5); break;
    case siOrrin: {
      // Below 732 the two bytes are one value twice; from 732 a pair.
      const std::string_view fixed = HWFirmwareVersion < kFwWideRecords ? kSiOrrinBelow732 : kSiOrrinFrom732;
      if (fixed.size() != 2) {
        Refuse("cmdSystemInit", "siOrrin (the device's initialisation bytes are not known)");
        return;
      }
      data = std::string(fixed);
      break;
    }
    default:
      Refuse("cmdSystemInit", Fmt("kind %d", static_cast<int>(AType)));
      return;
  }
  QueueFrame(CommandCode(cmSysInit), data, cmSysInit, std::to_string(static_cast<int>(AType)), ADBID);
}

void TZarn200::cmdSetIO(int32_t, int32_t, TLockType, int32_t) {}

void TZarn200::cmdPool() {
  // The base class's poll runs before this driver's own poll frame is queued.
  TBaseController::cmdPool();
  QueueFrame(CommandCode(cmPool), "", cmPool, "", -1);
}

void TZarn200::cmdPoolConfirm() { QueueFrame(CommandCode(cmPoolConfirm), "", cmPoolConfirm, "", -1, true); }

void TZarn200::cmdGetVersion(int32_t) { QueueFrame(CommandCode(cmGetVersion), "", cmGetVersion, "", -1); }

// ---------------------------------------------------------------------------
// Reads.

void TZarn200::cmdGetStatus() { QueueFrame(CommandCode(cmGetStatus), "", cmGetStatus, "", -1); }
void TZarn200::cmdGetControllerMode() {
  QueueFrame(CommandCode(cmReadControllerMode), "", cmReadControllerMode, "", -1);
}
void TZarn200::cmdGetReaderMode() { QueueFrame(CommandCode(cmGetRMode), "", cmGetRMode, "", -1); }
void TZarn200::cmdGetDurresMode() { QueueFrame(CommandCode(cmGetDuressM), "", cmGetDuressM, "", -1); }
void TZarn200::cmdGetAPBMode() { QueueFrame(CommandCode(cmGetAPB), "", cmGetAPB, "", -1); }
void TZarn200::cmdGetInputMask() { QueueFrame(CommandCode(cmGetInputMask), "", cmGetInputMask, "", -1); }
void TZarn200::cmdGetOutTS() { QueueFrame(CommandCode(cmGetOutTS), "", cmGetOutTS, "", -1); }

void TZarn200::cmdReadTS(uint8_t ATSCode) { QueueFrame(CommandCode(cmReadTS), Byte(ATSCode), cmReadTS, "", -1); }

void TZarn200::cmdReadHoliday(uint8_t AHolidayCode, int32_t ADBID) {
  QueueFrame(CommandCode(cmReadHoliday), Byte(AHolidayCode), cmReadHoliday, "", ADBID);
}

void TZarn200::cmdReadIOTable() {
  // From kFwWideRecords the read carries one zero byte. Older firmware sends no data.
  QueueFrame(CommandCode(cmReadIOTable), HWFirmwareVersion >= kFwWideRecords ? Byte(0) : "", cmReadIOTable, "", -1);
}

void TZarn200::cmdReadRegisteredCardsCount() {
  // The count read sends five zero bytes.
  QueueFrame(CommandCode(cmReadCards), std::string(5, '\0'), cmReadCards, "", -1);
}

void TZarn200::cmdReadCard(const std::string& ACardNumber, int32_t ADBID) {
  std::string card = ACardNumber;
  if (!PrepareCardNumber("cmdReadCard", card)) return;
  QueueFrame(CommandCode(cmReadCard), DigitValues(card), cmReadCard, card, ADBID);
}

void TZarn200::cmdReadRegisteredCards(int32_t ADBID) {
  // Clears the cache, then splits CardCount into blocks of k cards. Each block carries its first
  // position as 4 or 5 decimal digits plus a count byte. ADBID goes only on the last block. For
  // example, 25 cards with k = 10 give (1, 10), (11, 10) and (21, 5). A count of zero queues
  // nothing and sends no notification.
  const uint32_t k = Zarn200Model(FControllerType).CardsPerListBlock;
  FRegisteredCards.clear();
  if (CardCount == 0) return;
  const uint32_t full = CardCount / k;
  const uint32_t rest = CardCount % k;
  auto block = [&](uint32_t s, uint32_t count, int32_t dbid) {
    const std::string data = LastDigits(s, HWFirmwareVersion >= kFwWideRecords ? 5 : 4) + Byte(count);
    // The block carries its first card's number: DecodeCardList adds the
    // position in the block, so Index is the card's 1-based position.
    QueueFrame(CommandCode(cmReadCards), data, cmReadCards, std::to_string(s), dbid);
  };
  for (uint32_t i = 1; i <= full; ++i) block(k * (i - 1) + 1, k, (i == full && rest == 0) ? ADBID : -1);
  if (rest > 0) block(CardCount - rest + 1, rest, ADBID);
  RaiseSystemNotify(sjReadCardsList, snStart, 0);
}

void TZarn200::cmdSendBalance(const std::string& ACardNumber, int32_t aBalance, int32_t aScaleFactor) {
  std::string card = ACardNumber;
  if (!PrepareCardNumber("cmdSendBalance", card)) return;
  // The balance is clamped to 0..250 and sent as four decimal digits. The scale factor's low byte
  // is sent as two hexadecimal digits. For example, 300 with scale 0x1F gives 0, 2, 5, 0, 1, 15.
  // The frame uses the add-card code with the cmSendBalance kind.
  const int32_t balance = std::clamp(aBalance, 0, 250);
  const std::string data =
      DigitValues(card) + LastDigits(static_cast<uint64_t>(balance), 4) + HexDigitValues(aScaleFactor & 0xFF, 2);
  QueueFrame(CommandCode(cmAddCard), data, cmSendBalance, "", 0, true, CommandExpectedCount(cmAddCard));
}

// ---------------------------------------------------------------------------
// Configuration writes.

void TZarn200::cmdSetControllerMode(TControllerMode aNewControllerMode) {
  const int M = aNewControllerMode;
  const TControllerType type = FControllerType;
  const TZarn200Model& model = Zarn200Model(type);
  // A mode that ModeAllowed rejects for this type is refused before anything is built.
  if (!ModeAllowed(type, M)) {
    Refuse("cmdSetControllerMode", Fmt("mode %d for type %d", M, static_cast<int>(type)));
    return;
  }
  const int32_t fw = HWFirmwareVersion;
  std::string data;
  const TModeForm form = model.ModeForm;
  if (form == TModeForm::RelayPanel) {
    data = Byte(static_cast<uint32_t>(M + 8 * fRelayTimeFactor)) + ByteToDigits(fRelayDefaultOpenTime);
  } else if (form == TModeForm::Vending) {
    // Vending modes count from cmVendingNormal as 1. MF-reader modes count from cmMFReader as 0.
    data = Byte(static_cast<uint32_t>(M - cmVendingNormal + 1));
  } else if (form == TModeForm::MFReader) {
    data = Byte(static_cast<uint32_t>(M - cmMFReader));
  } else {
    uint32_t b;
    // The firmware tests run top-down and the first match wins. Forms other than Zarn130 skip the
    // first two. For example, Zarn130 at kFwModeWriteFlags with M = 2, factor 1, fEvent64 1 and
    // dual mode 0 gives 2 + 64 + 32 = 98.
    if (form == TModeForm::Zarn130 && fw >= kFwModeWriteFlags) {
      b = static_cast<uint32_t>(M + 64 * fRelayTimeFactor + 32 * fEvent64 + 8 * fDualPersonMode);
    } else if (form == TModeForm::Zarn130 && fw >= kFwEvent64Flag) {
      b = static_cast<uint32_t>(M + 64 * fRelayTimeFactor);
    } else if (fw >= kFwRelayTimeFactor) {
      b = static_cast<uint32_t>(M + 16 * MasterCardMode + 64 * fRelayTimeFactor);
    } else if (fw >= kFwMasterCardMode) {
      b = static_cast<uint32_t>(M + 16 * MasterCardMode);
    } else {
      b = static_cast<uint32_t>(M);
    }
    data = Byte(b);
    if (fw >= kFwSotLines && model.SotLinesWritten == 4) {
      uint32_t lines = 0, dc = 0, enable = 0;
      for (size_t k = 0; k < 4; ++k) {
        if (fSotLineFlags[k]) lines |= 1u << k;
        if (fSotDCFlags[k]) dc |= 1u << k;
        if (fSotLineEnable[k]) enable |= 1u << k;
      }
      data += Byte(lines) + Byte(dc) + Byte(enable);
    } else if (fw >= kFwSotLines && model.SotLinesWritten == 1) {
      data += Byte(fSotLineFlags[0]) + Byte(fSotDCFlags[0]) + Byte(fSotLineEnable[0]);
    }
  }
  QueueFrame(CommandCode(cmWriteControllerMode), data, cmWriteControllerMode, std::to_string(M), -1);
}

void TZarn200::cmdSetReaderMode() {
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const int32_t fw = HWFirmwareVersion;
  auto m = [&](uint8_t k) { return static_cast<uint32_t>(GetReadersMode(k)); };
  auto s = [&](uint8_t k) { return static_cast<uint32_t>(GetReadersModeTS(k)); };
  auto t = [&](uint8_t k) { return static_cast<uint32_t>(GetReadersTS(k)); };
  std::string data;
  if (fw >= kFwWideRecords) {
    // Wide firmware sends 12 bytes: for each reader, mode + 1, mode schedule + 1, and schedule.
    for (uint8_t k = 1; k <= 4; ++k) data += Byte(m(k) + 1) + Byte(s(k) + 1) + Byte(t(k));
  } else if (model.ReaderModeWrite == TReaderModeWrite::Nibbles) {
    // Readers 2 and 4 go in the high nibbles. For example, m(1) = 3 and m(2) = 1 give 0x13.
    data = Byte(16 * m(2) + m(1)) + Byte(16 * m(4) + m(3));
  } else if (LongReaderModes(model, fw)) {
    for (uint8_t k = 1; k <= 4; ++k) data += Byte(m(k)) + Byte(s(k)) + Byte(t(k));
  } else if (model.ReaderModeWrite == TReaderModeWrite::FourBytes) {
    data = Byte(m(1)) + Byte(m(2)) + Byte(m(3)) + Byte(m(4));
  } else {
    data = Byte(m(1)) + Byte(m(2));
  }
  QueueFrame(CommandCode(cmSetRMode), data, cmSetRMode, "", -1);
}

void TZarn200::cmdSetDurresMode() {
  const TDuressForm form = Zarn200Model(FControllerType).Duress;
  // Reader k reads FDurresMode[k - 1]. The enable flags become bits and the PINs become BCD bytes.
  auto e = [&](int k) { return static_cast<uint32_t>(FDurresMode[static_cast<size_t>(k - 1)].Enabled); };
  auto p = [&](int k) { return ByteToBCDChar(FDurresMode[static_cast<size_t>(k - 1)].Pin); };
  std::string data;
  if (HWFirmwareVersion >= kFwWideRecords || form == TDuressForm::FourBits) {
    data = Byte(e(1) + 2 * e(2) + 4 * e(3) + 8 * e(4)) + p(1) + p(2) + p(3) + p(4);
  } else if (form == TDuressForm::Zarn170) {
    // Readers 1 and 3 share the first enable byte, which is followed by PIN 1. Readers 2 and 4
    // share the second, which is followed by PIN 2. PINs 3 and 4 are not sent.
    data = Byte(e(1) + 2 * e(3)) + p(1) + Byte(e(2) + 2 * e(4)) + p(2);
  } else {
    data = Byte(e(1)) + p(1) + Byte(e(2)) + p(2);
  }
  QueueFrame(CommandCode(cmSetDurresM), data, cmSetDurresM, "", -1);
}

void TZarn200::cmdSetAPBMode(TAPBModes aNewAPB) {
  const int v = aNewAPB;
  QueueFrame(CommandCode(cmSetAPB), Byte(static_cast<uint32_t>(v)), cmSetAPB, std::to_string(v), -1);
}

void TZarn200::cmdSetTS(uint8_t ATSCode) {
  if (ATSCode < 1 || ATSCode > 16) {
    Refuse("cmdSetTS", Fmt("time-schedule code %d (1..16 expected)", ATSCode));
    return;
  }
  std::string data = Byte(ATSCode);
  // Eight by four by four BCD bytes plus a closing zero give 130 data bytes after the code byte.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) data += ByteToBCDChar(GetTSByte(ATSCode, i, j, k));
  data += Byte(0);
  QueueFrame(CommandCode(cmSetTS), data, cmSetTS, "", -1);
}

void TZarn200::cmdSetHoliday(uint8_t AHolidayCode, int32_t ADBID) {
  if (AHolidayCode < 1 || AHolidayCode > 8) {
    Refuse("cmdSetHoliday", Fmt("holiday code %d (1..8 expected)", AHolidayCode));
    return;
  }
  std::string data = Byte(AHolidayCode);
  // 32 pairs of BCD bytes give 65 data bytes with the code byte.
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 2; ++j) data += ByteToBCDChar(GetHolidayByte(AHolidayCode, i, j));
  QueueFrame(CommandCode(cmSetHoliday), data, cmSetHoliday, "", ADBID);
}

void TZarn200::cmdSetIOTable() {
  const TControllerType type = FControllerType;
  const int32_t fw = HWFirmwareVersion;
  std::string data = fw >= kFwWideRecords ? Byte(0) : "";
  if (Zarn200Model(type).Kind == TZarn200Kind::Climate) {
    // Temperatures pass through TemperatureByte before ByteToDigits, so a negative setting is
    // stored as 255 - |t|. FTReset goes as one raw byte.
    data += ByteToDigits(TemperatureByte(FTemperatureMax)) + ByteToDigits(TemperatureByte(FTemperatureMin)) +
            ByteToDigits(FRhMax) + ByteToDigits(FRhMin) + ByteToDigits(FRhCorrection) +
            ByteToDigits(TemperatureByte(FTempCorrection)) + Byte(FTReset);
  } else {
    const int rows = GetIOTableRows(type, fw);
    // The array is indexed by row from 1 to 28, with index 0 unused. Each entry is the row's
    // stored event code, cut to seven bits. Rows beyond 28 are not sent.
    std::array<uint8_t, 29> event{};
    for (int r = 1; r <= rows && r <= 28; ++r)
      event[static_cast<size_t>(r)] = TranslateEventCode(type, static_cast<uint8_t>(r), fw) & 0x7F;
    for (int r = 1; r <= rows && r <= 28; ++r) {
      bool shared = false;
      // If any other row translates to the same code, this row is shared. For example, rows 3 and
      // 5 both mapping to 12 makes both send their shadow bytes.
      for (int o = 1; o <= rows && o <= 28; ++o)
        if (o != r && event[static_cast<size_t>(o)] == event[static_cast<size_t>(r)]) shared = true;
      if (shared) {
        // Several controller rows share one stored row: send what the
        // controller holds for this row, unchanged.
        for (int b = 0; b < 8; ++b) data += Byte(GetIOTableShadow(r, b));
      } else {
        // Cells go out from 7 down to 0, while shadow bytes go in ascending order.
        for (int cell = 7; cell >= 0; --cell) data += Byte(GetIOTableCell(event[static_cast<size_t>(r)], cell));
      }
    }
  }
  QueueFrame(CommandCode(cmSetIOTable), data, cmSetIOTable, "", -1);
}

void TZarn200::cmdSetInputMask(uint16_t ANewInputMask, uint16_t aNewOutputMask) {
  const TMaskForm form = Zarn200Model(FControllerType).InputMask;
  uint32_t I = ANewInputMask;
  const uint32_t O = aNewOutputMask;
  std::string data;
  if (form == TMaskForm::Zarn110) {
    // Bit 2 (value 4) of the input mask is always set. The output byte comes from FOutpuMask, not
    // from aNewOutputMask.
    I |= 4;
    data = Byte(I) + Byte(FOutpuMask);
  } else if (form == TMaskForm::SevenBitPairs) {
    // Each 14-bit mask is split into two 7-bit bytes, low part first. For example, 0x1FF gives
    // 0x7F, 0x03.
    data = Byte(I & 0x7F) + Byte((I >> 7) & 0x7F) + Byte(O & 0x7F) + Byte((O >> 7) & 0x7F);
  } else if (form == TMaskForm::SevenBitBytes) {
    data = Byte(I & 0x7F) + Byte(O & 0x7F);
  } else {
    data = Byte(I);
  }
  // This frame is built and added directly, and its texts carry the input mask after the forced
  // bit, along with the output mask.
  const std::string frame = BuildFrame(static_cast<uint8_t>(ID), CommandCode(cmSetInputMask), data);
  AddCmd(frame, CommandExpectedCount(cmSetInputMask), cmSetInputMask, std::to_string(I), std::to_string(O), -1);
}

void TZarn200::cmdSetOutTS() {
  std::string data;
  if (Zarn200Model(FControllerType).Kind == TZarn200Kind::Vapreo) {
    if (FLPGLevel < 0 || FLPGLevel > 999 || FCOLevel < 0 || FCOLevel > 999) {
      Refuse("cmdSetOutTS", Fmt("gas levels LPG %d, CO %d (0..999 expected)", FLPGLevel, FCOLevel));
      return;
    }
    // LPG and CO levels go as three decimal digits each, with LPG first.
    data = LastDigits(static_cast<uint64_t>(FLPGLevel), 3) + LastDigits(static_cast<uint64_t>(FCOLevel), 3);
  } else if (HWFirmwareVersion >= kFwWideRecords) {
    for (size_t k = 1; k <= 8; ++k) data += Byte(GetOutputTS(k));
  } else {
    // Output a fills the low nibble and output a+1 fills the high nibble. For example, schedules 3
    // and 5 give 3 ^ 80 = 83. Outputs 5 to 8 are sent only when the device has more than eight
    // outputs.
    auto pair = [&](size_t a) { return Byte(static_cast<uint32_t>(GetOutputTS(a) ^ (16 * GetOutputTS(a + 1)))); };
    data = pair(1) + pair(3);
    if (HWOutputsCount() > 8) data += pair(5) + pair(7);
  }
  QueueFrame(CommandCode(cmSetOutTS), data, cmSetOutTS, "", -1);
}

void TZarn200::cmdSetNewBalanceString(const std::string& aCode, int32_t aDBID) {
  // This runs only for MF readers with a non-empty code. The code is left-padded to 16 hexadecimal
  // digits, and a longer code is sent whole. It travels under the status command's code and kind.
  if (Zarn200Model(FControllerType).Kind != TZarn200Kind::MFReader || aCode.empty()) return;
  std::string code = aCode;
  if (code.size() < 16) code.insert(0, 16 - code.size(), '0');
  std::string data;
  for (char c : code) {
    const int v = HexValue(c);
    if (v < 0) {
      Refuse("cmdSetNewBalanceString", "code '" + aCode + "' (hexadecimal digits expected)");
      return;
    }
    data.push_back(static_cast<char>(v));
  }
  QueueFrame(CommandCode(cmGetStatus), data, cmGetStatus, "", aDBID);
}

namespace {

// The write guard as digit values; empty when it is not eight hexadecimal digits.
std::string GuardDigits(std::string_view guard) {
  // The guard must be exactly eight hexadecimal characters, in either case. Any other text yields
  // an empty result, which the callers refuse.
  if (guard.size() != 8) return {};
  std::string out;
  for (char c : guard) {
    const int v = HexValue(c);
    if (v < 0) return {};
    out.push_back(static_cast<char>(v));
  }
  return out;
}

}  // namespace

void TZarn200::cmdSetCodes(uint32_t aCodeA, uint32_t aCodeBC, int32_t aDBID) {
  const std::string guard = GuardDigits(kSetCodesGuard);
  if (guard.empty()) {
    Refuse("cmdSetCodes", "the device's write guard is not known");
    return;
  }
  // A zero byte, eight guard digits and two 4-digit codes make 17 bytes, sent under the
  // holiday-write command code. A code above 0xFFFF adds digits, because HexDigitValues never
  // cuts.
  const std::string data = Byte(0) + guard + HexDigitValues(aCodeA, 4) + HexDigitValues(aCodeBC, 4);
  QueueFrame(CommandCode(cmSetHoliday), data, cmSetHoliday, "", aDBID);
}

void TZarn200::cmdSetSerial(uint32_t aSerial, int32_t aDBID) {
  const std::string guard = GuardDigits(kSetSerialGuard);
  if (guard.empty()) {
    Refuse("cmdSetSerial", "the device's write guard is not known");
    return;
  }
  // The same layout carries a single 4-digit serial, making 13 bytes.
  const std::string data = Byte(0) + guard + HexDigitValues(aSerial, 4);
  QueueFrame(CommandCode(cmSetHoliday), data, cmSetHoliday, "", aDBID);
}

}  // namespace comm
