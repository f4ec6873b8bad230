// The requests of the IDTECK driver: framing and queuing, cards, clock,
// relays, address, initialisation, poll, version and mode, the IO table,
// time schedules, holidays, reader modes, duress and anti-passback. A request
// whose values do not fit its frame is refused, never cut.
#include <cstdint>

#include "Fmt.h"
#include "IDTECK.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {

// ---------------------------------------------------------------------------
// Framing and queuing.

std::string TIdteckController::Frame(uint8_t ACode, const std::string& AData) const {
  // The body is the bus address, zero-padded to the variant's two or three digits (ID 7 gives "07"
  // or "007"), then the command code, then the data. The checksum is taken over this body only, so
  // the start byte is not counted in the sum.
  std::string body = Fmt(FVariant.AddressDigits == 3 ? "%.3u" : "%.2u", ID);
  body.push_back(static_cast<char>(ACode));
  body += AData;
  std::string f(1, static_cast<char>(kIdteckStart));
  f += body;
  f += IDTECKChecksum(body);
  f.push_back(static_cast<char>(kIdteckEnd));
  return f;
}

// The table's value 10 marks the short fixed reply, whose length depends on the controller, so the
// variant's ShortReply is used instead. A command number outside the table gives 0, which the
// reply check reads as "collect up to the end byte".
int32_t TIdteckController::ReplyLength(int32_t ACmdType) const {
  if (ACmdType < 0 || ACmdType >= kIdteckCommandCount) return 0;
  const int32_t len = IdteckExpectedLengths[static_cast<size_t>(ACmdType)];
  return len == 10 ? FVariant.ShortReply : len;
}

TCmd* TIdteckController::Queue(int32_t ACmdType, const std::string& AData, int32_t AExpectedCount,
                               const std::string& ATemp, int32_t ADBID) {
  // The one-byte command code is looked up from the command number, and the framed bytes are
  // handed to AddCmd together with the expected reply length, the command number, the temp text
  // and the database ID.
  return AddCmd(Frame(IdteckCommandCodes[static_cast<size_t>(ACmdType)], AData), AExpectedCount, ACmdType, ATemp,
                ADBID);
}

void TIdteckController::Refuse(const std::string& AOperation, const std::string& AValue) {
  TraceError(AOperation + " refused: " + AValue);
  // The check for "PIN" is a prefix test. A refusal whose value starts with "PIN" raises only "PIN
  // not accepted", so the masked PIN shown in the trace never reaches the raised error text.
  LastRefusal = AValue.rfind("PIN", 0) == 0 ? AOperation + ": PIN not accepted" : AOperation + ": " + AValue;
  ControllerError(ceCustomError, kRequestRefusedError, LastRefusal);
}

void TIdteckController::RefuseCardNumber(const std::string& AOperation, const std::string& ACardNumber) {
  // The "does not fit the frame" tail is added only for all-digit numbers. Such a number was
  // refused for its length, not for its characters.
  Refuse(AOperation, "card number \"" + ShownValue(ACardNumber) + "\"" +
                         (IdteckAllDigits(ACardNumber) ? " does not fit the frame" : ""));
}

// ---------------------------------------------------------------------------
// Cards.

std::optional<std::string> TIdteckController::NormaliseCardNumber(const std::string& ACardNumber) const {
  // Any character other than a decimal digit refuses the card. Numbers of eight digits or fewer
  // are left-padded with zeros, so "123" becomes "00000123". Longer numbers are kept whole unless
  // the variant shortens them.
  if (!IdteckAllDigits(ACardNumber)) return std::nullopt;
  std::string s = ACardNumber;
  if (FVariant.ShortenCardNumber && s.size() > 8) {
    // Eight digits hold the number: only leading zeros may go.
    const size_t cut = s.size() - 8;
    // With "0012345678", cut is 2 and the first non-zero is at index 2, so the number becomes
    // "12345678". "1012345678" has a non-zero at index 0 and is refused. A number of only zeros
    // gives npos, which never counts as below cut.
    if (s.find_first_not_of('0') < cut) return std::nullopt;
    s.erase(0, cut);
  }
  if (s.size() < 8) s.insert(0, 8 - s.size(), '0');
  return s;
}

std::optional<uint32_t> TIdteckController::CardMemorySize(int64_t AWanted) const {
  const int64_t step = FVariant.CardMemoryStep;
  // The wanted size is rounded up to a whole number of steps, with one step as the least. With a
  // step of 500, a wanted size of 1 gives 500 and 1201 gives 1500. A result above the variant's
  // limit gives an empty result.
  int64_t n = AWanted <= step ? step : ((AWanted + step - 1) / step) * step;
  if (n > static_cast<int64_t>(FVariant.CardMemoryLimit)) return std::nullopt;
  return static_cast<uint32_t>(n);
}

uint32_t TIdteckController::PendingAdds() {
  uint32_t n = 0;
  {
    // Queued adds are counted while the list lock is held. The lock is released before the command
    // in flight is checked.
    auto locked = CommandList.Lock();
    for (const auto& c : locked.Items())
      if (c && c->CmdType == cmAddCard) ++n;
  }
  // The command in flight is no longer in the queue, so it is counted here, but only while it has
  // not finished.
  if (Cmd && Cmd->CmdType == cmAddCard && Cmd->State != csFinish) ++n;
  return n;
}

void TIdteckController::cmdAddUser(const std::string& ACardNumber, const std::string& APassword,
                                   const std::string&, const std::string&, uint32_t ARelay, uint32_t ATSCode,
                                   uint32_t, int32_t ADBID) {
  auto card = NormaliseCardNumber(ACardNumber);
  if (!card) return RefuseCardNumber("cmdAddUser", ACardNumber);
  // An empty password is sent as the PIN "7391". The refusal message masks the caller's password,
  // not this default.
  std::string pin = APassword.empty() ? std::string("7391") : APassword;
  // The frame holds four PIN digits: a longer PIN is refused, never cut.
  if (!IdteckAllDigits(pin) || pin.size() > 4) return Refuse("cmdAddUser", "PIN \"" + MaskedPin(APassword) + "\"");
  // Shorter PINs are left-padded to four digits, so "12" becomes "0012".
  if (pin.size() < 4) pin.insert(0, 4 - pin.size(), '0');
  if (ATSCode > 99) return Refuse("cmdAddUser", Fmt("time-schedule code %u", ATSCode));

  // The memory must hold the cards stored, those already on their way and this one.
  const int64_t wanted = static_cast<int64_t>(CardCount) + PendingAdds() + 1;
  // Memory only ever grows here. FCardMemory is raised as soon as the resize is queued, so later
  // adds in the same batch do not queue it again. The resize is queued before the add.
  if (FCardMemory < wanted) {
    if (auto n = CardMemorySize(wanted)) {
      FCardMemory = static_cast<int32_t>(*n);
      Queue(cmSetCardMemory, Fmt("%.5u", *n), ReplyLength(cmSetCardMemory), "", -1);
    } else {
      // Past the limit, the add below is still queued without a resize.
      Trace(Fmt("Card memory above %u not sent", FVariant.CardMemoryLimit));
    }
  }
  // The data is eight card digits, four PIN digits, a two-digit schedule code and "30". Card
  // "00000123" with PIN "0012" and code 5 gives "00000123001205" followed by "30".
  Queue(cmAddCard, *card + pin + Fmt("%.2u", ATSCode) + "30", ReplyLength(cmAddCard), "", ADBID);
  TRegisteredCard rc;
  rc.CardNumber = *card;
  rc.Password = pin;
  rc.Doors = ARelay;
  rc.TSCode1 = static_cast<int32_t>(ATSCode);
  // The local record is keyed by the normalised number and replaces any earlier entry for that
  // card.
  FRegisteredCards[*card] = rc;
}

void TIdteckController::cmdDelUser(const std::string& ACardNumber, const std::string&, const std::string&,
                                   const std::string&, uint32_t, uint32_t, uint32_t, int32_t ADBID) {
  auto card = NormaliseCardNumber(ACardNumber);
  if (!card) return RefuseCardNumber("cmdDelUser", ACardNumber);
  // The normalised number is passed as the temp value. The local record is dropped when the delete
  // is queued, not when the device acknowledges it.
  Queue(cmDelCard, *card, ReplyLength(cmDelCard), *card, ADBID);
  FRegisteredCards.erase(*card);
}

void TIdteckController::cmdSetCardMemory(int32_t aCardMemory) {
  auto n = CardMemorySize(aCardMemory);
  if (!n) {
    Trace(Fmt("Card memory %d above %u not sent", aCardMemory, FVariant.CardMemoryLimit));
    return;
  }
  FCardMemory = static_cast<int32_t>(*n);
  // The size is sent as five digits, so 1500 goes as "01500".
  Queue(cmSetCardMemory, Fmt("%.5u", *n), ReplyLength(cmSetCardMemory), "", -1);
}

void TIdteckController::cmdReadCard(const std::string& ACardNumber, int32_t ADBID) {
  if (!IdteckAllDigits(ACardNumber)) return RefuseCardNumber("cmdReadCard", ACardNumber);
  std::string padded = ACardNumber;
  // The number is left-padded to ten digits. Each digit is then sent as its raw value 0..9 rather
  // than as an ASCII character. Numbers longer than ten digits are sent whole.
  if (padded.size() < 10) padded.insert(0, 10 - padded.size(), '0');
  std::string data;
  for (char c : padded) data.push_back(static_cast<char>(c - '0'));
  // Collected up to the end byte, so the reply is never cut short.
  Queue(cmReadCard, data, 0, padded, ADBID);
}

void TIdteckController::cmdReadRegisteredCardsCount() { Queue(cmReadCards, "0", ReplyLength(cmReadCards), "", -1); }
// Does nothing; no request is sent.
void TIdteckController::cmdReadRegisteredCards(int32_t) {}

// ---------------------------------------------------------------------------
// Clock, relays, address, initialisation.

void TIdteckController::cmdGetCtrTime() { Queue(cmGetTime, "", ReplyLength(cmGetTime), "", -1); }

// The text is a four-digit year, two-digit month and day, one ISO weekday digit, then two-digit
// hour, minute and second: fifteen characters in all.
std::string TIdteckController::ClockText(const TDateTime& ADateTime) {
  // The device's clock is written one second ahead.
  return Fmt("%.4d%.2d%.2d%.1d%.2d%.2d%.2d", ADateTime.Year(), ADateTime.Month(), ADateTime.Day(),
                ADateTime.DayOfWeekISO(), ADateTime.Hour(), ADateTime.Minute(), ADateTime.Second() + 1);
}

void TIdteckController::cmdSetCtrTime(const TDateTime& ADateTime, int32_t ADBID) {
  Queue(cmSetTime, ClockText(ADateTime), ReplyLength(cmSetTime), "", ADBID);
}

void TIdteckController::cmdOpenRelay(uint32_t ARelay, uint8_t ATimeSec, int32_t ADBID) {
  if (ARelay > 9) return Refuse("cmdOpenRelay", Fmt("relay %u", ARelay));
  if (ATimeSec > 99) return Refuse("cmdOpenRelay", Fmt("time %u s", ATimeSec));
  // The data is the relay digit, "1", then the time as two digits, so relay 3 for 5 s gives
  // "3105". The relay number travels as the temp value.
  Queue(cmOpenRelay, Fmt("%u1%.2u", ARelay, ATimeSec), ReplyLength(cmOpenRelay), Fmt("%u", ARelay), ADBID);
}

void TIdteckController::cmdCloseRelay(uint32_t ARelay, uint8_t, int32_t) {
  if (ARelay > 9) return Refuse("cmdCloseRelay", Fmt("relay %u", ARelay));
  // Closing sends the relay digit followed by "000" and expects the variant's short reply
  // directly. The time and database ID arguments are ignored.
  Queue(cmCloseRelay, Fmt("%u000", ARelay), FVariant.ShortReply, Fmt("%u", ARelay), -1);
}

void TIdteckController::cmdOpenAllRelays(uint8_t, int32_t ADBID) {
  // Relays 1 to 5 are opened for 99 s each, whatever time the caller passes. All of them pass the
  // relay and time checks.
  for (uint32_t r = 1; r <= 5; ++r) cmdOpenRelay(r, 99, ADBID);
}

void TIdteckController::cmdChangeID(int32_t ANewID, int32_t ADBID) {
  if (ANewID < 0 || ANewID > 254) return Refuse("cmdChangeID", Fmt("address %d", ANewID));
  // The new address goes as one raw byte, not as digits.
  Queue(cmChangeID, std::string(1, static_cast<char>(ANewID)), ReplyLength(cmChangeID), Fmt("%d", ANewID),
        ADBID);
}

void TIdteckController::cmdSystemInit(TSystemInits AType, int32_t ADBID) {
  if (AType > siOrrin) return Refuse("cmdSystemInit", Fmt("kind %u", static_cast<unsigned>(AType)));
  // The kind is sent as its number plus one, so kind 0 goes as "1". The kind itself travels as the
  // temp value.
  Queue(cmSysInit, Fmt("%u", static_cast<unsigned>(AType) + 1), ReplyLength(cmSysInit),
        Fmt("%u", static_cast<unsigned>(AType)), ADBID);
}

// Does nothing; no request is sent.
void TIdteckController::cmdSetIO(int32_t, int32_t, TLockType, int32_t) {}

// ---------------------------------------------------------------------------
// Poll, version, mode.

void TIdteckController::cmdPool() {
  // The base class poll runs first, then the poll frame with data "9" is queued.
  TBaseController::cmdPool();
  Queue(cmPool, "9", ReplyLength(cmPool), "", -1);
}

void TIdteckController::cmdPoolConfirm() { Queue(cmPoolConfirm, "1", ReplyLength(cmPoolConfirm), "", -1); }
void TIdteckController::cmdGetVersion(int32_t) { Queue(cmGetVersion, "", ReplyLength(cmGetVersion), "", -1); }
// The mode is read with the LED-colour command; the reply check decodes its one-byte answer as the
// mode.
void TIdteckController::cmdGetControllerMode() { Queue(cmLedColor, "", ReplyLength(cmLedColor), "", -1); }

void TIdteckController::cmdSetControllerMode(TControllerMode aNewControllerMode) {
  if (aNewControllerMode > cmMFMasterController)
    return Refuse("cmdSetControllerMode", Fmt("mode %u", static_cast<unsigned>(aNewControllerMode)));
  // The mode goes as one raw byte. Its decimal text is the temp value, which is the number the
  // acknowledgement check parses back as the mode.
  Queue(cmShowLedAddress, std::string(1, static_cast<char>(aNewControllerMode)), ReplyLength(cmShowLedAddress),
        Fmt("%u", static_cast<unsigned>(aNewControllerMode)), -1);
}

// ---------------------------------------------------------------------------
// IO table, time schedules, holidays.

void TIdteckController::cmdReadIOTable(uint8_t AInput) {
  // The key row is derived from the frame row: with a base of 1, input 1 is key row 1, stored at
  // index 0. The data is AInput + 30 in decimal followed by twelve zeros, so input 2 gives
  // "32000000000000".
  const int row = AInput - FVariant.IOFrameRowBase + 1;
  if (row < 1 || row > FVariant.IORows) return Refuse("cmdReadIOTable", Fmt("row %u", AInput));
  Queue(cmReadIOTable, Fmt("%u000000000000", AInput + 30u), ReplyLength(cmReadIOTable), Fmt("%u", AInput),
        -1);
}

void TIdteckController::cmdSetIOTable(uint8_t AInput) {
  const int row = AInput - FVariant.IOFrameRowBase + 1;
  if (row < 1 || row > FVariant.IORows) return Refuse("cmdSetIOTable", Fmt("row %u", AInput));
  // The data is the two-digit frame row, then each keyed column as two digits. One value above 99
  // refuses the whole row, and nothing is sent.
  std::string data = Fmt("%.2u", AInput);
  const auto& values = FIOTable[static_cast<size_t>(row - 1)];
  for (int c = FVariant.IOFirstColumn; c <= FVariant.IOLastColumn; ++c) {
    const unsigned v = values[static_cast<size_t>(c)];
    if (v > 99) return Refuse("cmdSetIOTable", Fmt("row %u column %d value %u", AInput, c, v));
    data += Fmt("%.2u", v);
  }
  Queue(cmSetIOTable, data, ReplyLength(cmSetIOTable), "", -1);
}

void TIdteckController::cmdReadTS(uint8_t ATSCode) {
  if (ATSCode > 99) return Refuse("cmdReadTS", Fmt("code %u", ATSCode));
  Queue(cmReadTS, Fmt("%.2u", ATSCode), ReplyLength(cmReadTS), "", -1);
}

void TIdteckController::cmdSetTS(uint8_t ATSCode) {
  // The schedule code goes as a raw byte followed by a NUL byte. No range check is made.
  std::string data(1, static_cast<char>(ATSCode));
  data.push_back('\0');
  Queue(cmSetTS, data, ReplyLength(cmSetTS), "", -1);
}

void TIdteckController::cmdReadHoliday(uint8_t AHolidayCode) {
  if (AHolidayCode > 99) return Refuse("cmdReadHoliday", Fmt("code %u", AHolidayCode));
  Queue(cmReadHoliday, Fmt("%.2u", AHolidayCode), ReplyLength(cmReadHoliday), "", -1);
}

void TIdteckController::cmdSetHoliday(uint8_t AHolidayCode) {
  // The holiday code goes as one raw byte.
  Queue(cmSetHoliday, std::string(1, static_cast<char>(AHolidayCode)), ReplyLength(cmSetHoliday), "", -1);
}

// ---------------------------------------------------------------------------
// Reader modes, duress, anti-passback.

void TIdteckController::cmdGetReaderMode() { Queue(cmGetRMode, "900", ReplyLength(cmGetRMode), "", -1); }

void TIdteckController::cmdSetReaderMode() {
  const unsigned r1 = fRMode[0], r2 = fRMode[1];
  if (r1 < 1 || r1 > 2 || r2 < 1 || r2 > 2) return Refuse("cmdSetReaderMode", Fmt("modes %u/%u", r1, r2));
  // Each reader mode is 1 or 2, and the pair is combined into 1..4: r1 = 2 and r2 = 1 gives 3,
  // sent as "300". Within this range the % 256 never changes the value.
  Queue(cmSetRMode, Fmt("%u00", ((r2 - 1) + 2 * (r1 - 1)) % 256 + 1), ReplyLength(cmSetRMode), "", -1);
}

void TIdteckController::cmdGetDurresMode() {}

void TIdteckController::cmdSetDurresMode(const std::string&) {
  const unsigned m1 = FDurresMode[0], p1 = FDurresMode[1], m2 = FDurresMode[2], p2 = FDurresMode[3];
  // Both modes must be 0 or 1 and both passwords 0..99, or the whole request is refused. Each mode
  // goes as a raw byte, followed by its password passed through ByteToBCDChar.
  if (m1 > 1 || m2 > 1 || p1 > 99 || p2 > 99)
    return Refuse("cmdSetDurresMode", Fmt("modes %u/%u passwords %u/%u", m1, m2, p1, p2));
  std::string data;
  data.push_back(static_cast<char>(m1));
  data += ByteToBCDChar(static_cast<int32_t>(p1));
  data.push_back(static_cast<char>(m2));
  data += ByteToBCDChar(static_cast<int32_t>(p2));
  Queue(cmSetDurresM, data, ReplyLength(cmSetDurresM), "", -1);
}

void TIdteckController::cmdGetAPB() { Queue(cmGetAPB, "9", ReplyLength(cmGetAPB), "", -1); }
void TIdteckController::cmdClearAPBFlag() {}

void TIdteckController::cmdSetAPB(int32_t aAPBMode) {
  // The mode is sent as plain decimal text, with no padding.
  if (aAPBMode < 0 || aAPBMode > 255) return Refuse("cmdSetAPB", Fmt("mode %d", aAPBMode));
  Queue(cmSetAPB, Fmt("%d", aAPBMode), ReplyLength(cmSetAPB), "", -1);
}

void TIdteckController::SetAPB(uint8_t Value) {
  // Variants without send-on-change send the value modulo 128 every time, so 200 goes as 72. FAPB
  // is not updated on this path.
  if (!FVariant.APBSentOnlyIfChanged) {
    cmdSetAPB(Value % 128);
    return;
  }
  if (Value > apbEnabledD12) return Refuse("SetAPB", Fmt("mode %u", Value));
  // The value is sent only when it differs from FAPB, and FAPB is updated either way.
  if (Value != FAPB) cmdSetAPB(Value);
  FAPB = static_cast<TAPBModes>(Value);
}

}  // namespace comm
