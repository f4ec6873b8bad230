// Card replies of the Zarn200 driver: the card count, the card-list blocks,
// the look-up that older firmware sends before a card write or delete, and
// the card count kept by the write and delete replies.
#include <cstdio>

#include "Trace.h"
#include "Fmt.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";
// Where a card-list record holds the card's PIN, one digit per byte.
constexpr size_t kCardRecordPinAt = 10;
constexpr size_t kCardRecordPinDigits = 4;
// Where a door controller's look-up reply holds the PIN (BCD bytes), counted
// from its last ten data bytes.
constexpr size_t kLookupPinAt = 4;
constexpr size_t kLookupPinBytes = 4;

// Whether the card-list records of a model hold a PIN.
bool CardRecordHasPin(const TZarn200Model& AModel, int32_t AFirmware) {
  if (AFirmware >= kFwWideRecords) return true;
  return AModel.CardRecord != TCardRecord::Sensor && AModel.CardRecord != TCardRecord::RelayPanel &&
         AModel.CardRecord != TCardRecord::RelayPanel512;
}

bool AllDigits(TByteSpan d, size_t at, size_t n) {
  for (size_t i = at; i < at + n; ++i)
    if (d[i] > 9) return false;
  return true;
}

// A door nibble: values above 9 read as 0.
uint32_t DoorNibble(uint8_t b) { return BCDToByte(b & 0x0F); }

// Count digits 0..n-1 joined; nothing when one is not a decimal digit.
std::optional<uint32_t> CountDigits(TByteSpan d, size_t n) {
  if (d.size() < n || !AllDigits(d, 0, n)) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + d[i];
  return v;
}

// Length of a card-list record.
size_t CardRecordLength(const TZarn200Model& AModel, int32_t AFirmware) {
  return AFirmware >= kFwWideRecords ? 19 : AModel.CardRecordLength;
}

// Look-up replies of 600..605 carry one anti-passback flag, of 606..999 two.
bool LookupOneApbFlag(int32_t f) { return f >= kFwCardLookupApbFlag && f < kFwCardLookupTwoApbFlags; }
bool LookupTwoApbFlags(int32_t f) { return f >= kFwCardLookupTwoApbFlags && f <= kFwCardLookupLastWithFlags; }

}  // namespace

// ---------------------------------------------------------------------------
// Decoders of the card replies.

namespace zarn200 {

TDecodeResult<std::optional<uint32_t>> DecodeCardCountAfterWrite(int32_t AFirmware, TByteSpan d) {
  using R = TDecodeResult<std::optional<uint32_t>>;
  size_t digits = 0;
  if (AFirmware >= kFwCardCountFiveDigits && d.size() > 4)
    digits = 5;
  else if (AFirmware >= kFwCardCountFourDigits && d.size() > 3)
    digits = 4;
  if (digits == 0) return R::Ok(std::nullopt);
  const auto count = CountDigits(d, digits);
  if (!count) return R::Bad("card count digits are not 0..9");
  return R::Ok(*count);
}

TDecodeResult<uint32_t> DecodeCardCount(TByteSpan d) {
  using R = TDecodeResult<uint32_t>;
  if (d.size() != 4 && d.size() != 5) return R::Bad(Fmt("card count of %zu bytes (4 or 5 expected)", d.size()));
  const auto count = CountDigits(d, d.size());
  if (!count) return R::Bad("card count digits are not 0..9");
  return R::Ok(*count);
}

TDecodeResult<TCardListBlock> DecodeCardListBlock(const TZarn200Model& AModel, int32_t AFirmware, TByteSpan d,
                                                  int32_t AFirstIndex) {
  const int32_t fw = AFirmware;
  TCardListBlock block;
  const size_t k = CardRecordLength(AModel, fw);
  block.RecordLength = k;
  const size_t records = d.size() / k;
  block.Records.reserve(records);
  const bool sensor = fw < kFwWideRecords && AModel.CardRecord == TCardRecord::Sensor;
  const size_t idLength = sensor ? 21 : 10;
  for (size_t i = 0; i < records; ++i) {
    const TByteSpan rec = d.subspan(i * k, k);
    TCardListRecord& out = block.Records.emplace_back();
    if (!AllDigits(rec, 0, idLength)) continue;
    TRegisteredCard& c = out.Card.emplace();
    c.Index = AFirstIndex + static_cast<int32_t>(i);
    if (sensor) {
      for (size_t g = 0; g < 7; ++g) c.CardNumber += Fmt("%.2X", 100u * rec[3 * g] + 10u * rec[3 * g + 1] + rec[3 * g + 2]);
    } else {
      c.CardNumber = TZarn200::CardDigitsText(rec, 0).value_or(std::string());
    }
    if (CardRecordHasPin(AModel, fw)) {
      std::string pin;
      for (size_t j = kCardRecordPinAt; j < kCardRecordPinAt + kCardRecordPinDigits; ++j) pin += std::to_string(rec[j]);
      if (pin.size() > 4) {
        out.PinCut = true;
        pin.resize(4);
      }
      c.Password = pin;
    }
    if (fw >= kFwWideRecords) {
      c.TSCode1 = rec[14];
      c.TSCode2 = rec[15];
      c.TSCode3 = rec[16];
      c.TSCode4 = rec[17];
      c.Doors = DoorNibble(rec[18]);
    } else {
      switch (AModel.CardRecord) {
        case TCardRecord::Zarn160:
          c.TSCode1 = rec[14];
          c.Doors = DoorNibble(rec[15]);
          c.AlarmZ1 = (rec[15] & 0x10) != 0;
          c.AlarmZ2 = (rec[15] & 0x20) != 0;
          break;
        case TCardRecord::Zarn180:
          c.TSCode1 = rec[14] & 15;
          c.TSCode2 = rec[14] >> 4;
          c.TSCode3 = rec[15] & 15;
          c.TSCode4 = rec[15] >> 4;
          c.Doors = DoorNibble(rec[16]);
          c.AlarmZ1 = (rec[17] & 1) != 0;
          c.AlarmZ2 = (rec[17] & 2) != 0;
          c.AlarmZ3 = (rec[17] & 4) != 0;
          c.AlarmZ4 = (rec[17] & 8) != 0;
          break;
        case TCardRecord::RelayPanel: {
          // Twelve relay digits; the last eight make the 32 relay bits.
          uint32_t doors = 0;
          for (size_t j = 14; j < 22; ++j) doors = (doors << 4) | (rec[j] & 15u);
          c.Doors = doors;
          break;
        }
        case TCardRecord::RelayPanel512: {
          // Six nibbles: the record ends at byte 15.
          uint32_t doors = 0;
          for (size_t j = 10; j < 16; ++j) doors = (doors << 4) | (rec[j] & 15u);
          c.Doors = doors;
          break;
        }
        case TCardRecord::Sensor:
          break;
        case TCardRecord::Door:
          c.TSCode1 = rec[14];
          c.Doors = DoorNibble(rec[15]);
          break;
      }
    }
  }
  return TDecodeResult<TCardListBlock>::Ok(std::move(block));
}

TDecodeResult<std::optional<TCardLookupValue>> DecodeCardLookup(const TZarn200Model& AModel, int32_t AFirmware,
                                                                TByteSpan d) {
  using R = TDecodeResult<std::optional<TCardLookupValue>>;
  const int32_t fw = AFirmware;
  const size_t len = d.size();
  TCardLookupValue v;
  TRegisteredCard& card = v.Card;
  if (AModel.CardLookup == TCardLookup::Door) {
    if (len < 10 || len > 12) return R::Bad(Fmt("card look-up of %zu bytes (10 to 12 expected)", len));
    const size_t i = len - 10;
    // Bytes past the end of the reply read as 0.
    auto at = [&](size_t p) -> uint8_t { return p < len ? d[p] : 0; };
    for (size_t j = kLookupPinAt; j < kLookupPinAt + kLookupPinBytes; ++j)
      card.Password += std::to_string(BCDToByte(d[i + j]));
    card.TSCode1 = d[i + 8] & 15;
    card.TSCode2 = d[i + 8] >> 4;
    card.Doors = d[i + 9] & 15u;
    if (LookupOneApbFlag(fw)) {
      card.APBFlag = (d[9] & 0x80) != 0;
      v.Privilege = card.APBFlag ? 128 : 0;
    } else if (LookupTwoApbFlags(fw)) {
      card.APBFlag = (d[i + 9] & 0x40) != 0;
      card.APBFlag2 = (d[i + 9] & 0x20) != 0;
      v.Privilege = (card.APBFlag ? 64u : 0u) + (card.APBFlag2 ? 32u : 0u);
      if (AModel.CardRecord == TCardRecord::Zarn160) {
        const uint8_t a = at(i + 10);
        card.AlarmZ1 = a & 1;
        card.AlarmZ2 = a & 2;
        card.AlarmZ3 = a & 4;
        card.AlarmZ4 = a & 8;
      } else if (AModel.CardRecord == TCardRecord::Zarn180) {
        const uint8_t a = at(i + 11);
        card.AlarmZ1 = a & 1;
        card.AlarmZ2 = a & 2;
        card.AlarmZ3 = a & 4;
        card.AlarmZ4 = a & 8;
        card.TSCode3 = d[i + 9] & 15;
        card.TSCode4 = d[i + 9] >> 4;
        card.Doors = at(i + 10) & 15u;
      }
    }
    return R::Ok(std::move(v));
  }
  if (AModel.CardLookup == TCardLookup::RelayPanel || AModel.CardLookup == TCardLookup::RelayPanel512) {
    if (len != 12) return R::Bad(Fmt("card look-up of %zu bytes (12 expected)", len));
    if (AModel.CardLookup == TCardLookup::RelayPanel) {
      uint32_t doors = 0;
      for (size_t j = 4; j < 12; ++j) doors = (doors << 4) | (d[j] & 15u);
      card.Doors = doors;
    } else {
      card.Doors = d[4];
    }
    return R::Ok(std::move(v));
  }
  return R::Ok(std::nullopt);
}

}  // namespace zarn200

// The card count after a write (ADelta +1) or delete (-1) reply.
TReplyVerdict TZarn200::CountReply(const TZarn200Reply& AReply, int ADelta) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  const auto count = zarn200::DecodeCardCountAfterWrite(HWFirmwareVersion, AReply.Data);
  if (!count.Value) return Damaged(count.Damaged);
  if (*count.Value) {
    CardCount = **count.Value;
  } else if (ADelta > 0) {
    ++CardCount;
  } else if (CardCount > 0) {
    --CardCount;
  }
  return {};
}

TReplyVerdict TZarn200::DecodeAddCard(const TZarn200Reply& AReply) { return CountReply(AReply, +1); }

TReplyVerdict TZarn200::DecodeDelCard(const TZarn200Reply& AReply) {
  const uint8_t status = AReply.Status;
  if (Cmd->Tries > 0 && AReply.Parsed && (status == kStatusCardNotFound || status == kStatusNoCards)) {
    // A retry answered "Card not found" (or "No Cards"): the earlier try
    // deleted the card and its acknowledgement was lost. The delete has
    // reached its goal. A first try so answered stays an error.
    if (auto end = ReplyVerdict(AReply, TReplyAsk::StatusAnswers)) return *end;
    trace::Note(kCategory, Fmt("Card %s was already deleted by an earlier try (Ctrl:%u)",
                               Cmd->TempParameter.c_str(), ID));
    if (CardCount > 0) --CardCount;
    TReplyVerdict done;
    done.Note = std::string(StatusText(status)) + " | " + "Card already deleted by an earlier try | ";
    return done;
  }
  return CountReply(AReply, -1);
}

uint8_t TZarn200::RegisteredCardIndex(const std::string& ACardNumber) const {
  const auto it = FRegisteredCards.find(ACardNumber);
  if (it == FRegisteredCards.end() || !it->second) return 0;
  const int32_t index = it->second->Index;
  return index >= 1 && index <= 255 ? static_cast<uint8_t>(index) : 0;
}

// ---------------------------------------------------------------------------
// PIN bytes in the dumps of frames.

std::vector<TByteRange> TZarn200::SecretBytes(const TCmd& ACmd, std::string_view AFrame, bool AReply) const {
  constexpr size_t kData = 3;  // start byte, address, code
  const TZarn200Model& model = Zarn200Model(FControllerType);
  const int32_t fw = HWFirmwareVersion;
  if (!AReply) {
    // A card write or delete: the card's ten digits, then the PIN. A delete
    // carries its card number as text, a write nothing.
    if (ACmd.CmdType != cmAddCard) return {};
    const size_t pin = CardFramePinBytes(!ACmd.TempParameter.empty());
    if (pin == 0) return {};
    return {{kData + 10, pin}};
  }
  const TZarn200Reply reply = TZarn200Reply::Parse(AFrame);
  if (!reply.Parsed) return {};
  const TByteSpan d(reply.Data);
  std::vector<TByteRange> out;
  switch (ACmd.CmdType) {
    case cmPool:
      // The record read once for this reply knows where its PIN is.
      if (reply.Code != CommandCode(cmPool) || !fPollRead) break;
      out = fPollRead->PinBytes;
      break;
    case cmReadCards: {
      if (ACmd.TempParameter.empty() || !CardRecordHasPin(model, fw)) break;
      const size_t k = CardRecordLength(model, fw);
      for (size_t at = 0; k > 0 && at + k <= d.size(); at += k) out.push_back({at + kCardRecordPinAt, kCardRecordPinDigits});
      break;
    }
    case cmReadCard:
      if (model.CardLookup == TCardLookup::Door && d.size() >= 10)
        out.push_back({d.size() - 10 + kLookupPinAt, kLookupPinBytes});
      break;
    default:
      break;
  }
  for (TByteRange& r : out) r.First += kData;
  return out;
}

// ---------------------------------------------------------------------------
// Card count and card-list blocks.

TReplyVerdict TZarn200::DecodeCardList(const TZarn200Reply& AReply) {
  if (auto end = ReplyVerdict(AReply)) return *end;
  const TByteSpan d = AReply.Data;
  const TZarn200Model& model = Zarn200Model(FControllerType);

  // A block request carries the number of its first card; the count read carries nothing.
  if (Cmd->TempParameter.empty()) {
    const auto count = zarn200::DecodeCardCount(d);
    if (!count.Value) return Damaged(count.Damaged);
    CardCount = *count.Value;
    if (FRegisteredCards.size() != CardCount) FRegisteredCards.clear();
    if (model.Kind == TZarn200Kind::Climate) {
      // The module's cards are its sensors; input 0 is the module itself.
      uint32_t sensors = CardCount;
      if (sensors > 255) {
        trace::Error(kCategory, Fmt("%u sensors reported; inputs exist for the first 255", sensors));
        sensors = 255;
      }
      SetHWInputsCount(static_cast<int32_t>(sensors) + 1);
      for (uint32_t b = 1; b <= sensors; ++b) {
        const uint8_t in = static_cast<uint8_t>(b);
        SetHWInputsFunctions(in, iofTemperature);
        SetHWInputs(in, 1, FTemperatureMin);
        SetHWInputs(in, 2, FTemperatureMax);
      }
      if (sensors >= 1) cmdReadRegisteredCards(-1);
    }
    return {};
  }

  int32_t base = 0;
  {
    const std::string& t = Cmd->TempParameter;
    bool ok = t.size() <= 9;
    for (char c : t) ok = ok && c >= '0' && c <= '9';
    if (ok) {
      base = std::stoi(t);
    } else {
      trace::Error(kCategory, "Card list block without a first card number: " + t);
    }
  }

  auto block = zarn200::DecodeCardListBlock(model, HWFirmwareVersion, d, base);
  if (!block.Value) return Damaged(block.Damaged);
  const size_t k = block.Value->RecordLength;
  for (size_t i = 0; i < block.Value->Records.size(); ++i) {
    zarn200::TCardListRecord& r = block.Value->Records[i];
    if (!r.Card) {
      const TByteSpan rec = d.subspan(i * k, k);
      trace::Error(kCategory, Fmt("Card list: record %zu holds a card byte outside 0..9; skipped: ", i) +
                                  HexDump(std::string_view(reinterpret_cast<const char*>(rec.data()), rec.size()),
                                          {{kCardRecordPinAt, kCardRecordPinDigits}}));
      continue;
    }
    if (r.PinCut) trace::Error(kCategory, "Wrong data from controller - PIN code " + MaskedPin(r.Card->Password));
    const std::string number = r.Card->CardNumber;
    FRegisteredCards[number] = std::make_unique<TRegisteredCard>(std::move(*r.Card));
  }
  if (FRegisteredCards.size() == CardCount) RaiseSystemNotify(sjReadCardsList, snFinish, 0);
  return {};
}

// ---------------------------------------------------------------------------
// Card look-up before a write or delete.

TReplyVerdict TZarn200::DecodeCardLookup(const TZarn200Reply& AReply) {
  bool notFound = false;
  // The status that answered the look-up is put before the command's description.
  TReplyVerdict verdict;
  if (AReply.Parsed && (AReply.Status == kStatusCardNotFound || AReply.Status == kStatusNoCards)) {
    // "Card not found" and "No cards" answer the look-up: the full reply
    // check except the status, then the empty card.
    if (auto end = ReplyVerdict(AReply, TReplyAsk::StatusAnswers)) return *end;
    notFound = true;
    verdict.Note = std::string(StatusText(AReply.Status)) + " | ";
  } else if (auto end = ReplyVerdict(AReply)) {
    return *end;
  }

  const TZarn200Model& model = Zarn200Model(FControllerType);
  const int32_t fw = HWFirmwareVersion;
  std::optional<zarn200::TCardLookupValue> found;
  if (!notFound) {
    auto lookup = zarn200::DecodeCardLookup(model, fw, AReply.Data);
    if (!lookup.Value) return Damaged(lookup.Damaged);
    found = std::move(*lookup.Value);
  }

  TQueueAddUser* q = Cmd->QueueAddUser.get();
  const std::string number = q ? q->ACardNumber : Cmd->TempParameter;
  TRegisteredCard card;
  uint32_t privilege = 0;
  if (found) {
    card = std::move(found->Card);
    privilege = found->Privilege;
  }
  card.CardNumber = number;
  if (found) FRegisteredCards[number] = std::make_unique<TRegisteredCard>(card);

  if (q) {
    const uint32_t P = q->APrivileg;
    auto pick = [&](uint32_t writeBit, uint32_t valueBit, bool current) -> uint32_t {
      if (P & writeBit) return (P & valueBit) ? 1 : 0;
      return current ? 1 : 0;
    };
    uint32_t Q = 0;
    if (LookupOneApbFlag(fw)) {
      Q = 128 * pick(1, 256, card.APBFlag);
    } else if (LookupTwoApbFlags(fw)) {
      Q = 64 * pick(1, 256, card.APBFlag) + 32 * pick(32, 8192, card.APBFlag2);
      if (model.CardZoneRights) Q += 16 * pick(2, 512, card.AlarmZ1) + 32 * pick(4, 1024, card.AlarmZ2);
    }
    const TQueueAddUser req = *q;  // the queued commands below must not depend on the look-up command
    const int32_t dbid = static_cast<int32_t>(req.ADBID);
    AddCmdType = actInsertFirst;
    if (req.CmdType == 2) {
      const uint32_t M = req.ARelay | card.Doors;
      const bool same = (M == card.Doors || M == 0) && Q == privilege && card.Password == req.APassword &&
                        static_cast<uint32_t>(card.TSCode1) == req.ATSCode;
      if (same) {
        Cmd->DBID = req.ADBID;
      } else {
        cmdAddUserReal(req.ACardNumber, req.APassword, req.ABio, req.AName, M, req.ATSCode, Q, dbid);
        FCmdSeries = true;
      }
    } else if (req.CmdType == 3) {
      const uint32_t M = card.Doors & ~req.ARelay;
      if (M == card.Doors) {
        Cmd->DBID = req.ADBID;
      } else if (M != 0) {
        // The card keeps other readers: written again with its own schedule.
        cmdAddUserReal(req.ACardNumber, req.APassword, req.ABio, req.AName, M,
                       static_cast<uint32_t>(card.TSCode1), Q, dbid);
        FCmdSeries = true;
      } else {
        cmdDelUserReal(req.ACardNumber, req.APassword, req.ABio, req.AName, 0, req.ATSCode, req.APrivileg, dbid);
        FCmdSeries = true;
      }
    }
    AddCmdType = actInsertLast;
  }
  return verdict;
}

}  // namespace comm
