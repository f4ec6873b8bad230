// Communication of the data module: starting and stopping the ports of the
// open area, the handlers of their events, and the card import after a
// controller's card list has been read.
//
// Every handler finds what it needs by ids (the sender's DBID is its C_ID,
// its port's DBID is the P_ID); nothing here keeps a pointer to a port or a
// controller beyond the call it was handed in.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "DMESession.h"
#include "Factory.h"
#include "Fmt.h"
#include "STCP.h"
#include "Serial.h"
#include "Trace.h"
#include "Zarn200.h"
#include "Zarn200Models.h"

namespace dme {

namespace {

constexpr std::string_view kCategory = "DME";

// The system's texts of this part.
namespace text {
constexpr const char* FailToAddEvent = "Fail to add event %d for user %s";
constexpr const char* EventsKept = "Events are kept in the controllers until the database can store them: %s";
constexpr const char* StoringAgain = "The database stores events again";
constexpr const char* StartFailed = "Start communication failed: %s";
constexpr const char* AddressTwice = "Port address %s used twice; %s not opened";
constexpr const char* AutoAdded = "Auto added %s";
constexpr const char* Addind = "Addind %s to %s";
constexpr const char* AutoAddFailed = "Automatic add of %s failed: %s";
constexpr const char* Corrupted = "Corrupted DB!!!. Operation aborted.";
constexpr const char* InputText = "%d/%d -%s";
constexpr const char* InputPin = "7391";
constexpr const char* CtrlLogLine = "ID %d > %s";
constexpr const char* PortError = "(ID:%d) Port Error Code %d. Status %d";
constexpr const char* PortErrorReason = "(ID:%d) Port Error Code %d. Status %d: %s";
constexpr const char* CannotConnect = "(ID:%d) Connection to %s cannot be made";
constexpr const char* ConnectionLost = "(ID:%d) Connection to %s lost";
constexpr const char* ConnectionBack = "(ID:%d) Connection to %s is back";
constexpr const char* NoAnswer = "(ID:%d) Connection to %s gives no answer";
constexpr const char* ControllerError = "(ID:%d) Controller Error Info- %s";
constexpr const char* ReadConfigStart = "(ID:%d)-> Read Configuration Start";
constexpr const char* ReadConfigFinish = "(ID:%d)-> Read Configuration Finish";
constexpr const char* QueueStart = "(ID:%d)-> Proccess Queue Start";
constexpr const char* QueueFinish = "(ID:%d)-> Proccess Queue Finish";
constexpr const char* QueueWait = "Waiting for %u queued commands of (ID:%d) to finish";
constexpr const char* CardsStart = "(ID:%d)-> Reading cards Start";
constexpr const char* CardsFinish = "(ID:%d)-> Reading cards Finish";
constexpr const char* CardsProcessing = "(ID:%d)-> Reading cards Proccessing";
constexpr const char* DoorCountChange = "Controller doors count change %d ";
constexpr const char* Separator = "--------------- ID %d ---------------";
constexpr const char* Working = "%s working.";
constexpr const char* Registered = "%d registered cards.";
constexpr const char* DoorName = "Ctrl:%d Door:%d/%d";
constexpr const char* Downloaded = "Downloaded from (ID:%d) %s";
constexpr const char* AddedCards = "(ID:%d)-> %d added card(s)...";
constexpr const char* AddedRights = "(ID:%d)-> %d added right(s)...";
constexpr const char* IDChange = "Controller ID Change from %d to %d";
}  // namespace text

// Doors of a controller are numbered at most up to this.
constexpr int32_t kMaxDoorNumber = 49;

using comm::Fmt;

int32_t Signed(uint32_t dbid) { return static_cast<int32_t>(dbid); }

}  // namespace

// A card list read from a controller, taken as it was when the read finished.
struct TCommSession::TImport {
  struct TCard {
    std::string Number, Pin;
    int32_t TS = 0;
    std::vector<bool> Doors;  // index d-1: the card opens door d
    bool AlarmZ1 = false, AlarmZ2 = false;
  };
  uint32_t ID = 0;
  int32_t DBID = -1;
  int32_t AreaId = -1;
  int32_t DoorCount = 0;
  std::vector<TCard> Cards;
  size_t Next = 0;
  int Added = 0;
  int Rights = 0;
};

std::string TCommSession::PadCardText(const std::string& text) {
  if (text.empty() || text.size() >= 10) return text;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return text;
  return std::string(10 - text.size(), '0') + text;
}

void TCommSession::Log(const std::string& line) {
  for (const std::string& l : FRepeats.Add(line, false))
    if (FLink.View()) FLink.View()->DoLog(l);
}

void TCommSession::LogError(const std::string& line) {
  for (const std::string& l : FRepeats.Add(line, true))
    if (FLink.View()) FLink.View()->DoLog(l);
}

TCommSession::TCommSession(TDMEData& data, TViewLink& link, std::function<void(int32_t)> sendCard)
    : FData(data), FLink(link), FSendCard(std::move(sendCard)) {}

// Ports first, while the connection is still there: their controllers'
// handlers use it. They are unhooked and freed on a later turn of the loop.
TCommSession::~TCommSession() {
  StopPorts();
  ReleaseFinishing();
}

// --- Starting and stopping ---

void TCommSession::SetCommunication(bool value) {
  if (FStarting) {
    // A handler stops communication while the ports are being opened (a
    // port's switch-on reports at once): the start ends and everything goes.
    if (!value) FStopRequested = true;
    return;
  }
  if (value == FCommunication) {
    comm::trace::Note(kCategory, Fmt("SetCommunication = %s", value ? "True" : "False"));
    return;
  }
  if (value)
    StartPorts();
  else
    StopPorts();
}

void TCommSession::StartPorts() {
  // A line still finishing its last command is handed over to the new port.
  ReleaseFinishing();
  FStarting = true;
  FStopRequested = false;
  try {
    for (const TPortRow& portRow : FData.Ports(FLink.SelectedArea())) {
      if (FStopRequested) break;
      if (PortList.count(portRow.P_ADDRESS)) {
        Log(Fmt(text::AddressTwice, portRow.P_ADDRESS.c_str(), portRow.P_NAME.c_str()));
        continue;
      }
      std::unique_ptr<comm::TBasePort> port = comm::OpenPort(portRow.P_ADDRESS, portRow.P_ID);
      Listen(*port, lnOpen);
      comm::TBasePort* open = PortList.emplace(portRow.P_ADDRESS, std::move(port)).first->second.get();
      for (const TControllerRow& row : FData.Controllers(portRow.P_ID)) {
        auto driver = comm::MakeController(row.C_TYPE, static_cast<uint32_t>(row.C_ADDRESS.value_or(0)),
                                           static_cast<uint32_t>(row.C_ID));
        if (!driver) continue;
        open->AddController(std::move(driver));
        if (!open->Active()) open->SetActive(true);
      }
    }
  } catch (const std::exception& e) {
    comm::trace::Error(kCategory, std::string("Start communication: ") + e.what());
    Log(Fmt(text::StartFailed, e.what()));
  }
  FStarting = false;
  if (FStopRequested) {
    FStopRequested = false;
    StopPorts();
    return;
  }
  FCommunication = !PortList.empty();
}

void TCommSession::StopPorts() {
  // Nothing a port reports while it switches off reaches the module, but for
  // the events of the command in flight: the RFL200C forgets an event once it
  // has reported it, so the reply on its way is still taken and stored. No
  // new command starts; each port switches off once its command has finished
  // (at most its reply time-out) and is freed on a later turn of the loop,
  // never under its own code.
  std::weak_ptr<char> life = FLife;
  for (auto& [address, port] : PortList) {
    if (!port) continue;
    Listen(*port, lnFinishing);
    comm::TBasePort* finishing = FFinishing.emplace_back(std::move(port)).get();
    finishing->Finish([this, life, finishing] {
      if (life.lock()) PortFinished(finishing);
    });
  }
  PortList.clear();
  FLongQueues.clear();
  FCommunication = false;
  if (std::optional<std::string> repeated = FRepeats.Flush())
    if (FLink.View()) FLink.View()->DoLog(*repeated);
}

void TCommSession::PortFinished(const comm::TBasePort* port) {
  for (auto it = FFinishing.begin(); it != FFinishing.end(); ++it) {
    if (it->get() != port) continue;
    std::unique_ptr<comm::TBasePort> done = std::move(*it);
    FFinishing.erase(it);
    Listen(*done, lnNone);
    comm::TBasePort::Release(std::move(done));
    return;
  }
}

void TCommSession::ReleaseFinishing() {
  std::vector<std::unique_ptr<comm::TBasePort>> ports;
  ports.swap(FFinishing);
  for (auto& port : ports) {
    Listen(*port, lnNone);
    comm::TBasePort::Release(std::move(port));
  }
}

void TCommSession::LogQueueWait() {
  for (const uint32_t dbid : FLongQueues)
    for (const auto& [address, port] : PortList)
      if (const comm::TBaseController* c = port ? port->GetController(Signed(dbid)) : nullptr)
        Log(Fmt(text::QueueWait, c->Stat().CmdQueue, static_cast<int>(c->ID)));
}

// --- Events ---

namespace {

// Widths of the procedure's text parameters, in characters: ACARDNUMBER (the
// width of EVENTS.E_MORE too) and APASSWORD.
constexpr size_t kCardTextChars = 50;
constexpr size_t kPinChars = 10;

// Whether the database takes a text: UTF-8 without overlong forms,
// surrogates or values beyond U+10FFFF.
bool StorableUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t more = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) {
      more = 1, cp = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, cp = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, cp = b & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += more + 1;
  }
  return true;
}

// A device's text in a form the database takes: as it is when it is text,
// else its bytes as marked hex ("?1B5D303B"). The hex form is cut to the
// parameter's width: only the first (width - 1) / 2 bytes are shown (24 of a
// card text), which is enough to tell what the device sent.
std::string StorableText(std::string_view s, size_t chars) {
  if (StorableUtf8(s)) return std::string(s);
  return comm::MarkedHex(s.substr(0, std::min(s.size(), (chars - 1) / 2)));
}

// A refusal that no retry can cure: the database refused a value itself.
// Anything else (the disk, a lock, the connection) may pass later.
bool ValueRefused(const std::exception& e) {
  const auto* dbError = dynamic_cast<const db::EDatabaseError*>(&e);
  return dbError != nullptr && (dbError->Kind() == db::dbeTooLong || dbError->Kind() == db::dbeBadValue);
}

}  // namespace

bool TCommSession::StoreEvent(comm::TBaseController* Sender, int32_t door, int32_t reader,
                              const std::string& cardText, const std::string& pin, const comm::TDateTime& time,
                              int32_t type, const std::string& failText) {
  db::TUserEventArgs args;
  args.AreaId = FLink.SelectedArea();
  args.PortId = Sender->CommPort() ? Sender->CommPort()->DBID : -1;
  args.ControllerId = Signed(Sender->DBID);
  args.DoorNumber = door;
  args.ReaderNumber = reader;
  // What a device sent is made text before it is stored.
  args.CardNumber = StorableText(cardText, kCardTextChars);
  args.Password = StorableText(pin, kPinChars);
  args.TimeStamp = time;
  args.EventType = type;
  if (args.CardNumber != cardText)
    comm::trace::Note(kCategory, "Card text is no UTF-8, stored as " + args.CardNumber);
  const std::string shown = StorableText(failText, failText.size() * 2 + 1);
  // The forms tried while the database refuses a value itself: as it came;
  // its texts cut to the parameters' widths; without the PIN (the procedure
  // does not use it); and with the card text as marked hex as well.
  std::vector<db::TUserEventArgs> forms(4, args);
  forms[1].CardNumber = Utf8Prefix(args.CardNumber, kCardTextChars);
  forms[1].Password = Utf8Prefix(args.Password, kPinChars);
  forms[2].CardNumber = forms[1].CardNumber;
  forms[2].Password.clear();
  forms[3].CardNumber = comm::MarkedHex(std::string_view(cardText).substr(0, (kCardTextChars - 1) / 2));
  forms[3].Password.clear();
  int32_t eid = 0;
  bool handled = true;
  std::string refusal;  // the first refusal of a value
  const db::TUserEventArgs* stored = nullptr;
  for (size_t f = 0; f < forms.size() && !stored; ++f) {
    if (f > 0 && forms[f].CardNumber == forms[f - 1].CardNumber && forms[f].Password == forms[f - 1].Password)
      continue;
    try {
      if (!FData.pUserEvent) throw db::EDatabaseError("The database is not connected", db::dbeUsage);
      eid = FData.pUserEvent->Store(forms[f]);
      stored = &forms[f];
    } catch (const std::exception& e) {
      comm::trace::Error(kCategory, std::string("OnUserEvent: ") + e.what());
      if (!ValueRefused(e)) {
        // Maybe later: the controller keeps the event and reports it again,
        // and every controller's events wait the same way: said once.
        handled = false;
        if (!FStoreFailing) {
          FStoreFailing = true;
          Log(Fmt(text::EventsKept, e.what()));
        }
        break;
      }
      if (refusal.empty()) refusal = e.what();
    }
  }
  if (stored && FStoreFailing) {
    FStoreFailing = false;
    Log(text::StoringAgain);
  }
  if (stored && eid == 0) {
    // The procedure stored nothing (controller not on the port, or port not
    // in the area): no retry changes that either.
    Log(Fmt(text::FailToAddEvent, type, shown.c_str()));
  } else if (handled && !refusal.empty()) {
    // Said once: the event is stored in the form the database took, or, when
    // it took none, dropped so that it does not hold up the events after it.
    Log(Fmt(text::FailToAddEvent, type, shown.c_str()) + " " + refusal +
        (stored ? "; stored as " + stored->CardNumber : std::string("; the event is dropped")));
  }
  FLink.EventStored();
  const db::TUserEventArgs& traced = stored ? *stored : args;
  // The PIN stays out of the trace.
  comm::trace::Note(kCategory, Fmt("Added User Event ID:%d (%s)", eid,
                                   Fmt("AAREAID=%d APORTID=%d ACTRLID=%d ADOORNUMB=%d AREADERNUMB=%d ACARDNUMBER=%s "
                                       "ATIMESTAMP=%s AEVENTTYPE=%d",
                                       args.AreaId, args.PortId, args.ControllerId, door, reader,
                                       traced.CardNumber.c_str(), time.ToString().c_str(), type)
                                       .c_str()));
  return handled;
}

bool TCommSession::OnUserEvent(comm::TBaseController* Sender, uint32_t ADoor, uint32_t AReader,
                               const std::string& AUser, const std::string& APassword,
                               const comm::TDateTime& ATimeStamp, comm::TEvents AEventType) {
  const std::string card = PadCardText(AUser);
  if (FLink.View() && FLink.Options().GetCardFromReader && FLink.View()->CardEditorOpen()) {
    TCardRow filled;
    filled.CD_NAME = Fmt(text::AutoAdded, card.c_str());
    filled.CD_NUMBER = card;
    filled.CD_PASS = APassword;
    filled.CD_TS = FLink.Options().TSForAuto;
    filled.CD_ACTIVE = 1;
    filled.AREA_A_ID = FLink.SelectedArea();
    FLink.View()->FillEditedCard(filled);
  } else if (FLink.Options().AutoAdd && AEventType == comm::eAccessDenied) {
    try {
      AutoAddCard(Sender, ADoor, card, APassword);
    } catch (const std::exception& e) {
      comm::trace::Error(kCategory, std::string("Automatic add: ") + e.what());
      Log(Fmt(text::AutoAddFailed, card.c_str(), e.what()));
    }
  }
  // The event is stored whatever rule ran; the controller clears it only
  // once it is.
  return StoreEvent(Sender, static_cast<int32_t>(ADoor), static_cast<int32_t>(AReader), card, APassword, ATimeStamp,
                    static_cast<int32_t>(AEventType), card);
}

void TCommSession::AutoAddCard(comm::TBaseController* Sender, uint32_t ADoor, const std::string& card,
                               const std::string& pin) {
  int32_t cardId = FData.FindCard(FLink.SelectedArea(), card);
  if (cardId < 0) {
    TCardRow row = FData.NewCard();
    row.CD_NAME = Fmt(text::AutoAdded, card.c_str());
    row.CD_NUMBER = card;
    row.CD_PASS = pin;
    row.CD_TS = FLink.Options().TSForAuto;
    row.CD_ACTIVE = 1;
    row.AREA_A_ID = FLink.SelectedArea();
    cardId = FData.PostCard(row).CD_ID;
    FLink.Changed(dlCards, cardId);
  }
  std::optional<TControllerRow> controller = FData.ControllerRow(Signed(Sender->DBID));
  std::optional<TDoorRow> door;
  if (controller) door = DoorByNumber(controller->C_ID, static_cast<int32_t>(ADoor));
  if (!controller || !door) {
    Log(text::Corrupted);
    return;
  }
  for (const TRightRow& right : FData.Rights(cardId))
    if (right.DOORS_D_ID == door->D_ID) return;
  FData.InsertRight(cardId, door->D_ID, false);
  Log(Fmt(text::Addind, card.c_str(), door->D_NAME.c_str()));
  FLink.Changed(dlRights, -1);
  FSendCard(cardId);
}

bool TCommSession::OnInputEvent(comm::TBaseController* Sender, int32_t AInput, int32_t /*ADoor*/,
                                const comm::TDateTime& ATimeStamp, comm::TEvents AInputEventType, int32_t /*AValue*/) {
  std::string function;
  if (AInput >= 0 && AInput <= 255)
    function =
        std::string(comm::IOFunctionName(Sender->GetHWInputsFunctions(static_cast<uint8_t>(AInput))).value_or(""));
  return StoreEvent(Sender, 0, 0, Fmt(text::InputText, AInput, Signed(Sender->DBID), function.c_str()),
                    text::InputPin, ATimeStamp, static_cast<int32_t>(AInputEventType), function);
}

// --- Lamps, logs, panels ---

void TCommSession::OnIONotify(comm::TBaseController* Sender, comm::TIOTypes, uint8_t, comm::TIOStates, int32_t) {
  if (FLink.View() && FLink.SelectedController() >= 0 && FLink.SelectedController() == Signed(Sender->DBID))
    FLink.View()->UpdateIOs(*Sender);
}

void TCommSession::OnRxTxEvent(comm::TBaseController* Sender, comm::TRxTxStates ASendReceive) {
  if (!FLink.View()) return;
  FLink.View()->SetLamps(false, false);
  if (ASendReceive != comm::rtSend && FLink.SelectedController() >= 0 &&
      FLink.SelectedController() == Signed(Sender->DBID)) {
    FLink.View()->CtrlLog(
        Fmt(text::CtrlLogLine, static_cast<int>(Sender->ID), Sender->Cmd ? Sender->Cmd->ErrorDescription.c_str() : ""));
    FLink.View()->SetStatusText(Sender->Statistics());
  }
  if (ASendReceive == comm::rtSend) FLink.View()->SetLamps(true, false);
  if (ASendReceive == comm::rtReceive) FLink.View()->SetLamps(false, true);
}

void TCommSession::OnPortError(comm::TBasePort* Sender, comm::TPortErrors Status, uint32_t ErrorCode) {
  const int32_t id = Sender ? Sender->DBID : -1;
  const auto* serial = dynamic_cast<const comm::TSerial*>(Sender);
  if (serial && !serial->LastLineError().empty())
    LogError(Fmt(text::PortErrorReason, id, static_cast<int>(ErrorCode), static_cast<int>(Status),
                 serial->LastLineError().c_str()));
  else
    LogError(Fmt(text::PortError, id, static_cast<int>(ErrorCode), static_cast<int>(Status)));
}

void TCommSession::OnConnectionChange(comm::TBasePort* Sender, comm::TConnectionChange Change,
                                      const std::string& Reason) {
  if (Change == comm::ccBack) {
    Log(Fmt(text::ConnectionBack, Sender->DBID, Sender->Address.c_str()));
    return;
  }
  // Commands wait for a line that is away: a long queue of its controllers
  // must not keep the window from closing or communication from stopping.
  Sender->ExecuteForEach([this](comm::TBaseController* c) { FLongQueues.erase(c->DBID); });
  const char* format = text::CannotConnect;
  if (Change == comm::ccLost) format = text::ConnectionLost;
  if (Change == comm::ccNoAnswer) format = text::NoAnswer;
  std::string line = Fmt(format, Sender->DBID, Sender->Address.c_str());
  if (!Reason.empty()) line += ": " + Reason;
  LogError(line);
}

void TCommSession::OnControllerError(comm::TBaseController* Sender, comm::TControllerErrors /*Status*/, uint32_t) {
  std::string info;
  // A refusal names its reason; no command's dump belongs to it.
  if (!Sender->ErrorReason().empty())
    info = Sender->ErrorReason();
  else if (Sender->Cmd)
    info = Sender->Cmd->ErrorDescription;
  LogError(Fmt(text::ControllerError, Signed(Sender->DBID), info.c_str()));
}

// --- System notifications ---

void TCommSession::OnSystemNotifications(comm::TBaseController* Sender, comm::TSystemJobs aSystemJob,
                                         comm::TSystemNotifications aNotification, int32_t aParameter) {
  const int id = static_cast<int>(Sender->ID);
  switch (aSystemJob) {
    case comm::sjReadSystemConfig:
      if (aNotification == comm::snStart) {
        Log(Fmt(text::ReadConfigStart, id));
      } else if (aNotification == comm::snFinish) {
        Log(Fmt(text::ReadConfigFinish, id));
        // A finish without a ready configuration (every restart reports
        // one) says nothing about the doors.
        if (aParameter != 0) DoorSynchronisation(Sender);
      }
      break;
    case comm::sjProccessQueue:
      if (aNotification == comm::snStart) {
        Log(Fmt(text::QueueStart, id));
        FLongQueues.insert(Sender->DBID);
      } else if (aNotification == comm::snFinish) {
        Log(Fmt(text::QueueFinish, id));
        FLongQueues.erase(Sender->DBID);
      }
      break;
    case comm::sjReadCardsList:
      if (aNotification == comm::snStart) {
        Log(Fmt(text::CardsStart, id));
      } else if (aNotification == comm::snFinish) {
        Log(Fmt(text::CardsFinish, id));
        Log(Fmt(text::CardsProcessing, id));
        StartImport(Sender);
      }
      break;
    case comm::sjDoorCountChange:
      Log(Fmt(text::DoorCountChange, static_cast<int>(Sender->GetDoorCount())));
      Log(Fmt(text::ReadConfigFinish, id));
      DoorSynchronisation(Sender);
      break;
    case comm::sjIDChange: ChangeID(Sender, aParameter); break;
    default: break;
  }
}

std::optional<TDoorRow> TCommSession::DoorByNumber(int32_t controllerId, int32_t number) {
  for (const TDoorRow& door : FData.Doors(controllerId))
    if (door.D_NUMB == number) return door;
  return std::nullopt;
}

void TCommSession::DoorSynchronisation(comm::TBaseController* Sender) {
  // The panel and the details label show the selected controller only; a
  // report of any other (on this port or another) changes neither them nor
  // the selection.
  const bool selected = FLink.View() && FLink.SelectedController() == Signed(Sender->DBID);
  if (selected) FLink.View()->UpdateIOs(*Sender);
  const int id = static_cast<int>(Sender->ID);
  Log(Fmt(text::Separator, id));
  Log(Fmt(text::Working, Sender->FriendlyName().c_str()));
  Log(Fmt(text::Registered, static_cast<int>(Sender->CardCount)));
  std::optional<TControllerRow> row = FData.ControllerRow(Signed(Sender->DBID));
  if (!row) {
    comm::trace::Error(kCategory, "Can not locate controller in tController when adding doors");
  } else {
    FLink.Changed(dlControllers, -1);
    const int32_t count = Sender->GetDoorCount();
    // A controller that reports no doors keeps the rows it has.
    if (count > 0) {
      std::map<int32_t, TDoorRow> byNumber;
      for (const TDoorRow& door : FData.Doors(row->C_ID))
        if (door.D_NUMB) byNumber.emplace(*door.D_NUMB, door);
      for (int32_t n = 1; n <= count; ++n) {
        const std::string wanted = Fmt(text::DoorName, id, n, count);
        auto it = byNumber.find(n);
        if (it != byNumber.end()) {
          if (it->second.D_NAME != wanted) {
            TDoorRow renamed = it->second;
            renamed.D_NAME = wanted;
            FData.PostDoor(renamed);
          }
        } else {
          TDoorRow added;
          added.D_ID = FData.NextKey(db::genDoor);
          added.D_NAME = wanted;
          added.D_NUMB = n;
          added.CONTROLLERS_C_ID = row->C_ID;
          comm::trace::Note(kCategory, "AddedDoor = " + wanted);
          FData.PostDoor(added);
        }
      }
      for (int32_t n = count + 1; n <= kMaxDoorNumber; ++n) {
        auto it = byNumber.find(n);
        if (it == byNumber.end()) break;
        FData.DeleteDoor(it->second.D_ID);
      }
      FLink.Changed(dlDoors, -1);
    }
  }
  if (selected) {
    FLink.View()->UpdateIOs(*Sender);
    FLink.View()->SetControllerDetails(Sender->GenFriendlyName());
  }
  FLink.Changed(dlDoorList, -1);
}

void TCommSession::ChangeID(comm::TBaseController* Sender, int32_t oldAddress) {
  // The device answers at its new address now: its row follows it, also onto
  // an address that another row of the port holds, which is then named.
  const auto now = static_cast<int32_t>(Sender->ID);
  std::optional<TControllerRow> holder;
  try {
    holder = FData.MoveController(Signed(Sender->DBID), now);
    FLink.Changed(dlControllers, Signed(Sender->DBID));
  } catch (const std::exception& e) {
    comm::trace::Error(kCategory, std::string("Controller ID Change: ") + e.what());
    Log(Fmt(text::IDChange, oldAddress, now) + ": " + e.what());
    return;
  }
  Log(Fmt(text::IDChange, oldAddress, now));
  if (holder) Log(AddressUsedText(now, holder->C_NAME));
}

// --- Card import ---

void TCommSession::StartImport(comm::TBaseController* Sender) {
  auto* zarn = dynamic_cast<comm::TZarn200*>(Sender);
  // A unit whose card list holds its sensors has no cards to import.
  if (!zarn || comm::Zarn200Model(zarn->ControllerType()).CardRecord == comm::TCardRecord::Sensor) return;
  auto job = std::make_shared<TImport>();
  job->ID = Sender->ID;
  job->DBID = Signed(Sender->DBID);
  job->AreaId = FLink.SelectedArea();
  job->DoorCount = std::max<int32_t>(0, Sender->GetDoorCount());
  for (const auto& [number, card] : zarn->RegisteredCards()) {
    if (!card) continue;
    TImport::TCard c;
    c.Number = PadCardText(card->CardNumber);
    c.Pin = card->Password;
    c.TS = card->TSCode1 + 4 * card->TSCode2 + 16 * card->TSCode3 + 64 * card->TSCode4;
    for (int32_t d = 1; d <= job->DoorCount; ++d)
      c.Doors.push_back(zarn->CheckDoorReadCards(static_cast<uint32_t>(d), card->Doors));
    c.AlarmZ1 = card->AlarmZ1;
    c.AlarmZ2 = card->AlarmZ2;
    job->Cards.push_back(std::move(c));
  }
  ++FImports;
  std::weak_ptr<char> life = FLife;
  comm::Platform().Post([this, life, job] {
    if (life.lock()) ImportStep(job);
  });
}

void TCommSession::ImportStep(const std::shared_ptr<TImport>& job) {
  const int id = static_cast<int>(job->ID);
  if (job->Next < job->Cards.size()) {
    const TImport::TCard& card = job->Cards[job->Next++];
    try {
      if (FLink.View()) FLink.View()->AppendToLastLogLine(".");
      int32_t cardId = FData.FindCard(job->AreaId, card.Number);
      if (cardId < 0) {
        TCardRow row;
        row.CD_ID = FData.NextKey(db::genCard);
        row.CD_NAME = Fmt(text::Downloaded, id, card.Number.c_str());
        row.CD_NUMBER = card.Number;
        row.CD_PASS = card.Pin;
        row.CD_TS = card.TS;
        row.CD_ACTIVE = 1;
        row.AREA_A_ID = job->AreaId;
        cardId = FData.PostCard(row).CD_ID;
        ++job->Added;
      }
      if (!FData.ControllerRow(job->DBID)) {
        comm::trace::Error(kCategory, Fmt("Card import: controller %d has no row; card %s without rights", job->DBID,
                                          card.Number.c_str()));
      } else {
        std::vector<TRightRow> rights = FData.Rights(cardId);
        for (int32_t d = 1; d <= job->DoorCount; ++d) {
          if (!card.Doors[static_cast<size_t>(d - 1)]) continue;
          std::optional<TDoorRow> door = DoorByNumber(job->DBID, d);
          if (!door) continue;
          bool has = false;
          for (const TRightRow& r : rights) has = has || r.DOORS_D_ID == door->D_ID;
          if (has) continue;
          FData.InsertRight(cardId, door->D_ID, d == 1 ? card.AlarmZ1 : card.AlarmZ2);
          TRightRow added;
          added.USERS_CD_ID = cardId;
          added.DOORS_D_ID = door->D_ID;
          rights.push_back(added);
          ++job->Rights;
        }
      }
    } catch (const std::exception& e) {
      comm::trace::Error(kCategory, std::string("Card import: ") + e.what());
    }
    // The loop runs between two cards: the next one is a step of its own.
    std::weak_ptr<char> life = FLife;
    comm::Platform().Post([this, life, job] {
      if (life.lock()) ImportStep(job);
    });
    return;
  }
  Log(Fmt(text::AddedCards, id, job->Added));
  Log(Fmt(text::AddedRights, id, job->Rights));
  if (FImports > 0) --FImports;
  FLink.Changed(dlCards, -1);
  FLink.Changed(dlRights, -1);
}

// --- Following the selected controller ---

void TCommSession::ControllerSelected() {
  comm::TBasePort* port = Port();
  if (!port || FLink.SelectedController() < 0 || !FLink.View()) return;
  comm::TBaseController* controller = port->GetController(FLink.SelectedController());
  if (!controller) return;
  if (FLink.View()->SetupOffered()) {
    FLink.View()->UpdateIOs(*controller);
    FLink.View()->ClearCtrlLog();
  }
  if (FCommunication && controller->ConfigReady()) FLink.View()->SetControllerDetails(controller->GenFriendlyName());
}

}  // namespace dme
