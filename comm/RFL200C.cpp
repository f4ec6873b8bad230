// The RFL200C driver: card numbers, the builders of every request, and the
// reply step: the reply read and checked once, the verdict on the command in
// flight, the command settled by it, then what the reply carries applied and
// raised. The configuration text: RFL200CConfig.cpp.
#include "RFL200C.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "ConfigApply.h"
#include "Fmt.h"
#include "Platform.h"
#include "Trace.h"

namespace comm {

const std::array<uint8_t, TRFL200C::kCommandCount> RFL200CCommandCodes = {
    0x01, 0x0D, 0x41, 0x42, 0x56, 0x57, 0x51, 0x39, 0x70, 0x40, 0x53, 0x44, 0x43, 0x00, 0x52, 0x52, 0x58};

const std::array<std::string_view, TRFL200C::kCommandCount> RFL200CCommandNames = {
    "cmStartComm", "cmEndComm",      "cmAddCard",        "cmDelCard",  "cmPool",       "cmSetIO",
    "cmSysInit",   "cmChangeID",     "cmDelCardFlag",    "cmShowLedAddress", "cmLedColor", "cmGetVersion",
    "cmReadCards", "cmOpenAll",      "cmOpenRelay",      "cmCloseRelay", "cmToggle"};

namespace {

constexpr int32_t kReplyLength = 9;

// Kinds of a pending card request.
constexpr int32_t kKindAdd = 2;
constexpr int32_t kKindDelete = 3;

// Poll reply kinds (byte 6 of a poll reply).
constexpr uint8_t kPollState = 0xA4;
constexpr uint8_t kPollGranted = 0xA0;
constexpr uint8_t kPollDenied = 0xE0;
constexpr uint8_t kPollExitButton = 0xA2;

std::string Format(const char* fmt, auto... args) {
  char buf[256];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// A decimal integer, optionally signed, blanks around allowed.
std::optional<int64_t> ParseInt(std::string_view s) { return ParseConfigNumber(s, kRfl200cNumbers); }
}  // namespace

std::string XorChecksum(std::string_view AData) {
  uint8_t x = 0;
  for (char c : AData) x ^= static_cast<uint8_t>(c);
  return std::string(1, static_cast<char>(x));
}

// ---------------------------------------------------------------------------
// Card numbers and status texts.

std::optional<TRFL200C::TCardBytes> TRFL200C::CardBytes(std::string_view ACardNumber) {
  for (char c : ACardNumber)
    if (c < '0' || c > '9') return std::nullopt;
  std::string s(ACardNumber);
  if (s.size() > 8) {
    const size_t drop = s.size() - 8;
    if (s.find_first_not_of('0') < drop) return std::nullopt;
    s.erase(0, drop);
  }
  if (s.size() < 8) s.insert(0, 8 - s.size(), '0');
  const int site = std::stoi(s.substr(0, 3));
  const int number = std::stoi(s.substr(3, 5));
  if (site > 255 || number > 65535) return std::nullopt;
  TCardBytes out;
  out.Text = s;
  out.D1 = static_cast<uint8_t>(site);
  out.D2 = static_cast<uint8_t>(number / 256);
  out.D3 = static_cast<uint8_t>(number % 256);
  return out;
}

std::string TRFL200C::CardText(uint8_t ASite, uint8_t AHigh, uint8_t ALow) {
  return Format("00%.3d%.5d", static_cast<int>(ASite), static_cast<int>(AHigh) * 256 + static_cast<int>(ALow));
}

std::string_view TRFL200C::StatusText(uint8_t AStatus) {
  switch (AStatus) {
    case 0x71: return "LRC Error (Data Error)";
    case 0x72: return "Command Error (Wrong Command)";
    case 0x74: return "ID Not Found (Unregistered)";
    case 0x75: return "Register Memory Full";
    case 0x76: return "NACK (Not acknowledged)";
    case 0x80: return "Board ID Set Error (Write Error)";
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// Creation and simple overrides.

TRFL200C::TRFL200C(uint32_t AID, uint32_t ADBID) : TBaseController(AID, ADBID) {
  SetControllerType(kType);
  SetReadersCount(1);
  SetControllerMode(cm1Door);
  SetHWInputsCount(4);
  SetHWOutputsCount(2);
  SetHWInputsFunctions(0, iofSystemVoltage);
  SetHWInputsFunctions(1, iofDoorContact);
  SetHWInputsFunctions(2, iofFreeUseInput);
  SetHWInputsFunctions(3, iofNone);
  SetHWOutputsFunctions(1, iofDoorRelay);
  SetHWOutputsFunctions(0, iofNone);
  MaxTimeBetweenCmd = kIdlePacingMs;
  MaxTriesCmd = kTimings[tkCommand].Retries;
  // The card count and version values are the base class's, so code holding a
  // base pointer (statistics, the main window) reads the same values. The
  // device never reports its versions: they stay -1.
  CardCount = 0;
  HWVersion = -1;
  HWSerialNumber = -1;
  HWFirmwareVersion = -1;
}

uint8_t TRFL200C::GetDoorReader(uint32_t) { return 1; }
uint32_t TRFL200C::GetReaderDoor(uint8_t) { return 1; }
TReaderType TRFL200C::GetReaderType(uint8_t) { return rtIn; }

void TRFL200C::SetHWOutputControl(uint8_t OutputIndex, int32_t, TIOStates Value) {
  const TIOFunctions f = GetHWOutputsFunctions(OutputIndex);
  if (f != iofDoorRelay && f != iofAlarmRelay && f != iofFreeUseOutput) return;
  if (Value == ieLow)
    cmdCloseRelay(OutputIndex, 0, -1);
  else if (Value == ieHigh)
    cmdOpenRelay(OutputIndex, 0, -1);
}

void TRFL200C::Refuse(std::string_view AOperation, std::string_view AValue) {
  const std::string shown = ShownValue(AValue);
  trace::Error(kCategory, std::string(AOperation) + ": refused \"" + shown + "\" (does not fit the frame)");
  LastRefusal = std::string(AOperation) + ": \"" + shown + "\" does not fit the frame";
  ControllerError(ceCustomError, kRequestRefusedError, LastRefusal);
}

// ---------------------------------------------------------------------------
// Builders.

std::string TRFL200C::Frame(uint8_t ACode, uint8_t AD1, uint8_t AD2, uint8_t AD3, uint8_t AFlag) const {
  std::string f;
  f.reserve(10);
  f += static_cast<char>(RFL200CCommandCodes[cmStartComm]);
  f += static_cast<char>(ID & 0xFF);
  f += static_cast<char>(ACode);
  f += static_cast<char>(AD1);
  f += static_cast<char>(AD2);
  f += static_cast<char>(AD3);
  f += static_cast<char>(AFlag);
  f += static_cast<char>(RFL200CCommandCodes[cmEndComm]);
  f += XorChecksum(f);
  f += '\xFF';
  return f;
}

void TRFL200C::QueueLookup(std::string_view AOperation, const std::string& ACardNumber, const std::string& APassword,
                           const std::string& ABio, const std::string& AName, uint32_t ARelay, uint32_t ATSCode,
                           uint32_t APrivileg, int32_t ADBID, int32_t AKind) {
  const auto card = CardBytes(ACardNumber);
  if (!card) return Refuse(AOperation, ACardNumber);
  TCmd* cmd = AddCmd(Frame(RFL200CCommandCodes[cmReadCards], card->D1, card->D2, card->D3, 0x00), kReplyLength,
                     cmReadCards, "", -1);
  cmd->QueueAddUser = MakeQueueAddUser(card->Text, APassword, ABio, AName, ARelay, ATSCode, APrivileg, ADBID, AKind);
}

void TRFL200C::cmdAddUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                          const std::string& AName, uint32_t ARelay, uint32_t ATSCode, uint32_t APrivileg,
                          int32_t ADBID) {
  QueueLookup("cmdAddUser", ACardNumber, APassword, ABio, AName, ARelay, ATSCode, APrivileg, ADBID, kKindAdd);
}

void TRFL200C::cmdDelUser(const std::string& ACardNumber, const std::string& APassword, const std::string& ABio,
                          const std::string& AName, uint32_t ARelay, uint32_t, uint32_t, int32_t ADBID) {
  QueueLookup("cmdDelUser", ACardNumber, APassword, ABio, AName, ARelay, 0, 0, ADBID, kKindDelete);
}

void TRFL200C::cmdAddUserReal(const std::string& ACardNumber, const std::string&, const std::string&,
                              const std::string&, uint32_t, uint32_t, uint32_t APrivileg, int32_t ADBID) {
  const auto card = CardBytes(ACardNumber);
  if (!card) return Refuse("cmdAddUserReal", ACardNumber);
  uint8_t flag;
  if (APrivileg > 99)
    flag = 0xAA;
  else if (APrivileg == 0)
    flag = FOutputRelayOpenTime;
  else
    flag = static_cast<uint8_t>(APrivileg);
  AddCmd(Frame(RFL200CCommandCodes[cmAddCard], card->D1, card->D2, card->D3, flag), kReplyLength, cmAddCard, "",
         ADBID);
}

void TRFL200C::cmdDelUserReal(const std::string& ACardNumber, const std::string&, const std::string&,
                              const std::string&, uint32_t, uint32_t, uint32_t, int32_t ADBID) {
  const auto card = CardBytes(ACardNumber);
  if (!card) return Refuse("cmdDelUserReal", ACardNumber);
  AddCmd(Frame(RFL200CCommandCodes[cmDelCard], card->D1, card->D2, card->D3, RFL200CCommandCodes[cmDelCardFlag]),
         kReplyLength, cmDelCard, "", ADBID);
}

void TRFL200C::cmdReadCard(const std::string& ACardNumber, int32_t) {
  const auto card = CardBytes(ACardNumber);
  if (!card) return Refuse("cmdReadCard", ACardNumber);
  AddCmd(Frame(RFL200CCommandCodes[cmReadCards], card->D1, card->D2, card->D3, 0x00), kReplyLength, cmReadCards, "",
         -1);
}

void TRFL200C::cmdPool() {
  TBaseController::cmdPool();
  AddCmd(Frame(RFL200CCommandCodes[cmPool], 0, 0, 0, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength, cmPool, "",
         -1);
}

void TRFL200C::cmdSetIO(int32_t, int32_t ARelayOpenTime, TLockType ALockState, int32_t ADBID) {
  if (ARelayOpenTime < 0 || ARelayOpenTime > 255) return Refuse("cmdSetIO", std::to_string(ARelayOpenTime));
  if (ALockState != lsFailSafe && ALockState != lsFileSecure)
    return Refuse("cmdSetIO", std::to_string(static_cast<int>(ALockState)));
  AddCmd(Frame(RFL200CCommandCodes[cmSetIO], static_cast<uint8_t>(ARelayOpenTime), static_cast<uint8_t>(ALockState),
               0, 0x00),
         kReplyLength, cmSetIO, "", ADBID);
}

void TRFL200C::cmdSystemInit(TSystemInits AType, int32_t ADBID) {
  // 'Q' empties the card store: only a full or a users initialisation may send it.
  if (AType != siFull && AType != siUsers) {
    Refuse("cmdSystemInit", std::to_string(static_cast<int>(AType)));
    return;
  }
  AddCmd(Frame(RFL200CCommandCodes[cmSysInit], 0, 0, 0, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength, cmSysInit,
         "", ADBID);
  cmdGetVersion(-1);
}

void TRFL200C::cmdChangeID(int32_t ANewID, int32_t ADBID) {
  if (ANewID < 0 || ANewID > 254) return Refuse("cmdChangeID", std::to_string(ANewID));
  AddCmd(Frame(RFL200CCommandCodes[cmChangeID], 0, 0, static_cast<uint8_t>(ANewID),
               RFL200CCommandCodes[cmDelCardFlag]),
         kReplyLength, cmChangeID, std::to_string(ANewID), ADBID);
}

void TRFL200C::cmdShowLEDSystemAddress(uint8_t aVisible) {
  AddCmd(Frame(RFL200CCommandCodes[cmShowLedAddress], 0, 0, aVisible, RFL200CCommandCodes[cmDelCardFlag]), -1,
         cmShowLedAddress, "", -1);
}

void TRFL200C::cmdChangeLEDColor(uint8_t aDefault) {
  // The colour travels with the command and is remembered once acknowledged.
  AddCmd(Frame(RFL200CCommandCodes[cmLedColor], 0, 0, aDefault, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength,
         cmLedColor, std::to_string(aDefault), -1);
}

void TRFL200C::cmdGetVersion(int32_t) {
  AddCmd(Frame(RFL200CCommandCodes[cmGetVersion], 0, 0, 0, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength,
         cmGetVersion, "", -1);
}

void TRFL200C::cmdOpenAllRelays(uint8_t, int32_t ADBID) {
  AddCmd(Frame(RFL200CCommandCodes[cmOpenRelay], 0xFF, 0, 0, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength,
         cmOpenAll, "", ADBID);
}

void TRFL200C::cmdOpenRelay(uint32_t, uint8_t, int32_t ADBID) {
  AddCmd(Frame(RFL200CCommandCodes[cmOpenRelay], 0xFF, 0, 0, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength,
         cmOpenRelay, "", ADBID);
}

void TRFL200C::cmdCloseRelay(uint32_t, uint8_t, int32_t ADBID) {
  AddCmd(Frame(RFL200CCommandCodes[cmOpenRelay], 0, 0, 0, RFL200CCommandCodes[cmDelCardFlag]), kReplyLength,
         cmOpenAll, "", ADBID);
}

void TRFL200C::SetToggleMode(bool Value) {
  // The mode travels with the command and is taken over once acknowledged.
  AddCmd(Frame(RFL200CCommandCodes[cmToggle], 0, 0, Value ? 2 : 1, RFL200CCommandCodes[cmDelCardFlag]),
         kReplyLength, cmToggle, Value ? "1" : "0", -1);
  FNewToggleMode = Value ? 1 : 0;
}

void TRFL200C::SetOutputRelayType(TLockType Value) {
  if (Value == FOutputRelayType) return;
  cmdSetIO(static_cast<int32_t>(ID), FOutputRelayOpenTime, Value, -1);
  FOutputRelayType = Value;
}

void TRFL200C::SetOutputRelayOpenTime(uint8_t Value) {
  if (Value == FOutputRelayOpenTime) return;
  cmdSetIO(static_cast<int32_t>(ID), Value, FOutputRelayType, -1);
  FOutputRelayOpenTime = Value;
}

// ---------------------------------------------------------------------------
// Sending and replies.

void TRFL200C::GenerateCommandSetupNewCommand() {
  TBaseController::GenerateCommandSetupNewCommand();
  if (Cmd->ExpectedCount > 0) {
    Cmd->ExpectedStartChar.clear();
    Cmd->ExpectedEndChar.clear();
  } else {
    Cmd->ExpectedStartChar = std::string(1, static_cast<char>(RFL200CCommandCodes[cmStartComm]));
    Cmd->ExpectedEndChar = std::string(1, static_cast<char>(RFL200CCommandCodes[cmEndComm]));
  }
  ApplyTiming(*this, kTimings[AutoDetectMode ? tkProbe : tkCommand]);
  if (AutoDetectMode) MaxTimeBetweenCmd = kProbePacingMs;
}

TRFL200CReply TRFL200C::ReadReply(std::string_view AFrame, int32_t ACmdType) {
  TRFL200CReply out;
  out.Size = AFrame.size();
  for (size_t i = 0; i < out.Bytes.size() && i < AFrame.size(); ++i) out.Bytes[i] = static_cast<uint8_t>(AFrame[i]);
  out.Lookup = ACmdType == cmReadCards && out.Size >= 7 && out.Size <= static_cast<size_t>(kReplyLength) &&
               (out.Status() == kStatusOk || out.Status() == kStatusNotFound);
  // Byte 6 is a status except in poll and version replies, where 0x71 is data.
  const bool statusByte = ACmdType != cmPool && ACmdType != cmGetVersion;
  out.Intact = out.Size == static_cast<size_t>(kReplyLength) &&
               static_cast<uint8_t>(XorChecksum(AFrame.substr(0, 8))[0]) == out.Bytes[8] &&
               !(statusByte && out.Status() == kStatusLrcError);
  return out;
}

bool TRFL200C::ProccessResponse() {
  TBaseController::ProccessResponse();
  // No command in flight (or a handler of the configuration applied in the
  // base step switched the controller off and on again).
  if (!Cmd) return false;
  const bool more = !ConfigReady();
  const TRFL200CReply reply = ReadReply(Cmd->Result, Cmd->CmdType);
  return Settle(Check(*Cmd, reply), reply, more);
}

TRFL200C::TVerdict TRFL200C::Check(const TCmd& ACmd, const TRFL200CReply& AReply) {
  // A partial reply collected at the time-out may still be a short lookup reply.
  const bool timedOut = ACmd.Timeout && ACmd.Result.size() < kLeastTimedOutReply;
  if (ACmd.ExpectedCount == -1 && !timedOut) return {TEnd::Unread, {}, 0};
  if (timedOut) return {TEnd::TimedOut, {}, 0};
  if (!AReply.Lookup && !AReply.Intact) return {TEnd::Failed, {}, 0};
  const TEnd end = Decode(ACmd, AReply);
  const uint8_t status = AReply.Status();
  switch (end) {
    case TEnd::AlreadyDeleted:
      return {end,
              "Received " + HexDump(std::string(1, static_cast<char>(status))) + "(" +
                  std::string(StatusText(status)) + ") to a retry: card already deleted by an earlier try",
              0};
    case TEnd::DeviceStatus:
    case TEnd::DeviceRefused:
      return {end, DeviceStatusText(status), kErrDeviceStatus};
    case TEnd::Unknown:
      return {end, {}, kErrUnknownReply};
    default:
      return {end, {}, 0};
  }
}

TRFL200C::TEnd TRFL200C::Decode(const TCmd& ACmd, const TRFL200CReply& AReply) {
  switch (ACmd.CmdType) {
    case cmAddCard:
    case cmDelCard:
    case cmSetIO:
    case cmSysInit:
    case cmLedColor:
    case cmOpenAll:
    case cmOpenRelay:
    case cmToggle:
    case cmChangeID:
      return DecodeStatus(ACmd, AReply);
    case cmPool:
      // An add or delete acknowledgement may answer the poll.
      return AReply.Code() == RFL200CCommandCodes[cmPool] || AReply.Code() == RFL200CCommandCodes[cmAddCard] ||
                     AReply.Code() == RFL200CCommandCodes[cmDelCard]
                 ? TEnd::Done
                 : TEnd::Unknown;
    case cmGetVersion:
      return TEnd::Done;
    case cmReadCards: {
      const TQueueAddUser* rec = ACmd.QueueAddUser.get();
      // Only 't' proves the card is gone; anything else leaves it able to open the door.
      if (rec && rec->CmdType == kKindDelete && AReply.Status() != kStatusOk && AReply.Status() != kStatusNotFound)
        return TEnd::DeviceRefused;
      return TEnd::Done;
    }
    default:
      return TEnd::Unknown;
  }
}

TRFL200C::TEnd TRFL200C::DecodeStatus(const TCmd& ACmd, const TRFL200CReply& AReply) {
  const uint8_t status = AReply.Status();
  // A retried delete answered "not found": the earlier try deleted the card
  // and its acknowledgement was lost. The delete has reached its goal.
  if (status == kStatusNotFound && ACmd.CmdType == cmDelCard && ACmd.Tries > 0) return TEnd::AlreadyDeleted;
  return status == kStatusOk ? TEnd::Done : TEnd::DeviceStatus;
}

std::string TRFL200C::DeviceStatusText(uint8_t AStatus) {
  return "Received Error Code " + HexDump(std::string(1, static_cast<char>(AStatus))) + " (" +
         std::string(StatusText(AStatus)) + ")| ";
}

std::string TRFL200C::UnknownReplyText(const std::string& ATrace) {
  return "Decode Unknown Response from controller! | " + ATrace + " | ";
}

bool TRFL200C::Settle(const TVerdict& AVerdict, const TRFL200CReply& AReply, bool AMore) {
  const TEnd end = AVerdict.End;
  TCmd& cmd = *Cmd;
  // A reply collected up to the time-out is taken as the reply.
  if (end != TEnd::TimedOut) cmd.Timeout = false;
  if (end == TEnd::Unread) {
    cmd.State = csFinish;
    AddCmdToHistory();
    return AMore;
  }
  if (end != TEnd::TimedOut && !AReply.Lookup) TBaseController::CheckResponseForError();
  if (end == TEnd::TimedOut || end == TEnd::Failed) {
    // Closed for good by this try: move on to the next controller.
    const bool last = cmd.State == csFinish || static_cast<int32_t>(cmd.Tries) >= MaxTriesCmd;
    RetryCommand();
    return last ? false : AMore;
  }
  std::optional<TQueueAddUser> followUp;
  switch (end) {
    case TEnd::Done:
      if (cmd.CmdType == cmReadCards) followUp = LookupFollowUp(cmd, AReply);
      cmd.CmdResult = cmdrOK;
      break;
    case TEnd::AlreadyDeleted:
      cmd.ErrorDescription = AVerdict.Reason + " | " + cmd.ErrorDescription;
      trace::Note(kCategory, "Card delete: already deleted by an earlier try");
      if (CardCount > 0) --CardCount;
      cmd.CmdResult = cmdrOK;
      break;
    case TEnd::DeviceRefused:
      if (const TQueueAddUser* rec = cmd.QueueAddUser.get())
        cmd.DBID = static_cast<int32_t>(rec->ADBID) == -1 ? 0u : rec->ADBID;
      cmd.ErrorDescription = AVerdict.Reason + cmd.ErrorDescription + " | ";
      cmd.CmdResult = cmdrError;
      break;
    case TEnd::DeviceStatus:
      // Its errors show the status first; the controller log shows that
      // the reply was not understood (added once they are raised).
      cmd.ErrorDescription = AVerdict.Reason + cmd.ErrorDescription + " | ";
      cmd.CmdResult = cmdrError;
      break;
    case TEnd::Unknown:
      cmd.ErrorDescription = UnknownReplyText(cmd.ErrorDescription);
      cmd.CmdResult = cmdrError;
      break;
    case TEnd::Unread:
    case TEnd::TimedOut:
    case TEnd::Failed:
      break;
  }
  cmd.State = csFinish;
  const bool ok = cmd.CmdResult == cmdrOK;
  // Settled: a handler of what follows may queue commands or switch the
  // controller off, so the command is not read again.
  const int32_t type = cmd.CmdType;
  const std::string temp = cmd.TempParameter;
  if (AVerdict.ErrorCode != 0) ControllerError(ceCtrlError, AVerdict.ErrorCode);
  if (end == TEnd::DeviceStatus) ControllerError(ceCtrlError, kErrUnknownReply);
  // A handler may have switched the controller off and on, which released the command.
  if (end == TEnd::DeviceStatus && Cmd) Cmd->ErrorDescription = UnknownReplyText(Cmd->ErrorDescription);
  if (end == TEnd::Done) Apply(type, temp, AReply, followUp);
  // No command left (released by a handler): nothing to report.
  if (Cmd) RaiseRxTx(rtReceive);
  AddCmdToHistory();
  return ok ? AMore : CommandList.Count() > 0;
}

std::optional<TQueueAddUser> TRFL200C::LookupFollowUp(TCmd& ACmd, const TRFL200CReply& AReply) {
  const TQueueAddUser* rec = ACmd.QueueAddUser.get();
  if (!rec) return std::nullopt;
  const bool present = AReply.Status() == kStatusOk;
  if ((rec->CmdType == kKindAdd && !present) || (rec->CmdType == kKindDelete && present)) return *rec;
  ACmd.DBID = static_cast<int32_t>(rec->ADBID) == -1 ? 0u : rec->ADBID;
  return std::nullopt;
}

void TRFL200C::Apply(int32_t ACmdType, const std::string& ATempParameter, const TRFL200CReply& AReply,
                     const std::optional<TQueueAddUser>& AFollowUp) {
  switch (ACmdType) {
    case cmAddCard:
      ++CardCount;
      break;
    case cmDelCard:
      if (CardCount > 0) --CardCount;
      break;
    case cmSysInit:
      CardCount = 0;
      break;
    case cmLedColor:
      if (auto v = ParseInt(ATempParameter); v && *v >= 0 && *v <= 255) {
        FLedMode = static_cast<uint8_t>(*v);
        FLedKnown = true;
      }
      break;
    case cmToggle:
      FToggleMode = ATempParameter == "1";
      FToggleKnown = true;
      break;
    case cmPool:
      ApplyPoll(AReply);
      break;
    case cmChangeID:
      ApplyChangeID(ATempParameter);
      break;
    case cmGetVersion:
      FOutputRelayOpenTime = AReply.Bytes[5];
      ApplyIOStatus(AReply, AReply.Bytes[6]);
      break;
    case cmReadCards:
      if (AFollowUp) QueueFollowUp(*AFollowUp);
      break;
    default:
      break;
  }
}

void TRFL200C::ApplyIOStatus(const TRFL200CReply& AReply, uint8_t AIOBits) {
  SetHWInputs(1, 0, (AIOBits & 0x08) ? ieLow : ieHigh);
  SetHWInputs(2, 0, (AIOBits & 0x04) ? ieLow : ieHigh);
  SetHWInputs(3, 0, (AIOBits & 0x02) ? ieLow : ieHigh);
  SetHWOutputs(1, (AIOBits & 0x01) ? ieHigh : ieLow);
  FOutputRelayType = (AIOBits & 0x80) ? lsFileSecure : lsFailSafe;
  CardCount = static_cast<uint32_t>(AReply.Bytes[3]) * 256u + AReply.Bytes[4];
}

void TRFL200C::ApplyPoll(const TRFL200CReply& AReply) {
  if (AReply.Code() != RFL200CCommandCodes[cmPool]) return;
  const std::array<uint8_t, 9>& r = AReply.Bytes;
  switch (AReply.Status()) {
    case kPollState:
      CardCount = static_cast<uint32_t>(r[3]) * 256u + r[4];
      ApplyIOStatus(AReply, r[5]);
      MaxTimeBetweenCmd = kIdlePacingMs;
      break;
    case kPollGranted:
    case kPollDenied:
      if (OnUserEvent)
        OnUserEvent(this, 1, 1, CardText(r[3], r[4], r[5]), "", Platform().NowLocal(),
                    AReply.Status() == kPollGranted ? eAccessGranted : eAccessDenied);
      break;
    case kPollExitButton:
      if (OnInputEvent) OnInputEvent(this, 1, 0, Platform().NowLocal(), eExitButton, 2);
      break;
    default:
      break;
  }
}

void TRFL200C::ApplyChangeID(const std::string& ANewID) {
  const auto v = ParseInt(ANewID);
  if (!v || *v < 0 || *v > 254) return;
  const uint32_t oldID = ID;
  if (static_cast<uint32_t>(*v) != oldID) RaiseSystemNotify(sjIDChange, snUpdate, static_cast<int32_t>(oldID));
  ID = static_cast<uint32_t>(*v);
  ClearCmdList();
}

void TRFL200C::QueueFollowUp(const TQueueAddUser& ARecord) {
  const int32_t requester = static_cast<int32_t>(ARecord.ADBID);
  AddCmdType = actInsertFirst;
  if (ARecord.CmdType == kKindAdd)
    cmdAddUserReal(ARecord.ACardNumber, ARecord.APassword, ARecord.ABio, ARecord.AName, 1, ARecord.ATSCode,
                   ARecord.APrivileg, requester);
  else
    cmdDelUserReal(ARecord.ACardNumber, ARecord.APassword, ARecord.ABio, ARecord.AName, 1, ARecord.ATSCode,
                   ARecord.APrivileg, requester);
  AddCmdType = actInsertLast;
}

}  // namespace comm
