// Card sending and door rights: queueing a card's rights on the controllers
// of the selected port, removing it from them, posting and deleting a card
// with what the controllers must learn of it, and the door setup of a card.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "DMECardSending.h"
#include "Fmt.h"
#include "Trace.h"

namespace dme {

namespace {

constexpr std::string_view kCategory = "DME";

namespace text {
constexpr const char* StartCommunication = "Start communication";
constexpr const char* Adding = "Adding %s to ID:%d";
constexpr const char* Deleting = "Deleting %s from ID:%d";
constexpr const char* NotOnPort = "Card %s not sent: controller %d is not on the selected port";
constexpr const char* SwitchedOff = "Card %s not sent: ID:%d is switched off";
constexpr const char* Refused = "Card %s not sent to ID:%d: %s";
constexpr const char* DeleteOnlyFromDatabase =
    "The communication is not active. The card will be deleted only from Database. The card will still valid in "
    "Readers. Do you want to delete the card?";
}  // namespace text

using comm::Fmt;

// The PIN a card without one has on the controllers.
constexpr const char* kDefaultPin = "7391";

// The privilege word of a right: doors 1 and 2 with their alarm bit, 0 for any other.
uint32_t Privilege(const TRightRow& right) {
  const uint32_t alarm = right.SOTACTIVE == 1 ? 1 : 0;
  if (right.lD_NUMB == 1) return 2 + 512 * alarm;
  if (right.lD_NUMB == 2) return 4 + 1024 * alarm;
  return 0;
}

// While one card request is being queued, a refusal the driver raises (its
// controller error 702, with the reason) is kept for the request's own line
// instead of a line of its own; every other error goes on to the port.
class TRefusal {
 public:
  explicit TRefusal(comm::TBaseController& controller)
      : FController(controller), FPortHandler(std::move(controller.OnControllerError)) {
    controller.OnControllerError = [this](comm::TBaseController* sender, comm::TControllerErrors kind, uint32_t code) {
      if (kind == comm::ceCustomError && code == comm::kRequestRefusedError) {
        FReason = sender->ErrorReason().empty() ? sender->LastRefusal : sender->ErrorReason();
        if (FReason.empty()) FReason = "refused";
      } else if (FPortHandler) {
        FPortHandler(sender, kind, code);
      }
    };
  }
  ~TRefusal() { FController.OnControllerError = std::move(FPortHandler); }
  TRefusal(const TRefusal&) = delete;
  TRefusal& operator=(const TRefusal&) = delete;
  // Why the request was refused; empty when it was queued.
  const std::string& Reason() const { return FReason; }

 private:
  comm::TBaseController& FController;
  comm::TOnControllerError FPortHandler;
  std::string FReason;
};

}  // namespace

TCardSending::TCardSending(TDMEData& data, TCommSession& session, TViewLink& link)
    : FData(data), FSession(session), FLink(link) {}

void TCardSending::QueueCard(const TCardRow& card, const std::vector<TRightRow>& rights, int32_t aCtrlDBID, bool add) {
  comm::TBasePort* port = FSession.Port();
  for (const TRightRow& right : rights) {
    const int32_t ctrlId = right.lCtrl_ID.value_or(-1);
    if (aCtrlDBID != -1 && ctrlId != aCtrlDBID) continue;
    comm::TBaseController* controller = port && ctrlId >= 0 ? port->GetController(ctrlId) : nullptr;
    if (!controller) {
      FSession.Log(Fmt(text::NotOnPort, card.CD_NUMBER.c_str(), ctrlId));
      continue;
    }
    const int id = static_cast<int>(controller->ID);
    if (!controller->Active()) {
      FSession.Log(Fmt(text::SwitchedOff, card.CD_NUMBER.c_str(), id));
      continue;
    }
    const auto relay = static_cast<uint32_t>(right.lD_NUMB.value_or(0));
    const auto ts = static_cast<uint32_t>(card.CD_TS);
    // A card stored without a PIN has the default one.
    const std::string pin = card.CD_PASS.empty() ? kDefaultPin : card.CD_PASS;
    std::string refused;
    {
      TRefusal refusal(*controller);
      if (add)
        controller->cmdAddUser(card.CD_NUMBER, pin, "", card.CD_NUMBER, relay, ts, Privilege(right), -1);
      else
        controller->cmdDelUser(card.CD_NUMBER, pin, "", card.CD_NUMBER, relay, ts, Privilege(right), -1);
      refused = refusal.Reason();
    }
    if (!refused.empty())
      FSession.Log(Fmt(text::Refused, card.CD_NUMBER.c_str(), id, refused.c_str()));
    else
      FSession.Log(Fmt(add ? text::Adding : text::Deleting, card.CD_NUMBER.c_str(), id));
  }
}

void TCardSending::SendCards(int32_t cardId, int32_t aCtrlDBID) {
  if (!FSession.Communication()) {
    FSession.Log(text::StartCommunication);
    comm::trace::Note(kCategory, "No communication");
    return;
  }
  std::optional<TCardRow> card = FData.CardRow(cardId);
  if (!card) return;
  QueueCard(*card, FData.Rights(cardId), aCtrlDBID, card->CD_ACTIVE == 1);
}

void TCardSending::DeleteCards(int32_t cardId) {
  if (!FSession.Communication()) {
    FSession.Log(text::StartCommunication);
    comm::trace::Note(kCategory, "No communication");
    return;
  }
  std::optional<TCardRow> card = FData.CardRow(cardId);
  if (!card) return;
  QueueCard(*card, FData.Rights(cardId), -1, false);
}

void TCardSending::AddAllUsersToController(int32_t controllerId) {
  const std::vector<TDoorRow> doors = FData.Doors(controllerId);
  std::vector<int32_t> cards;
  {
    std::unique_ptr<TCardList> list = FData.OpenCards();
    for (const TCardRow& card : list->All()) cards.push_back(card.CD_ID);
  }
  for (int32_t cardId : cards) {
    std::vector<TRightRow> rights = FData.Rights(cardId);
    for (const TDoorRow& door : doors) {
      bool has = false;
      for (const TRightRow& r : rights) has = has || r.DOORS_D_ID == door.D_ID;
      if (!has) FData.InsertRight(cardId, door.D_ID, false);
    }
    SendCards(cardId, controllerId);
  }
  FLink.Changed(dlRights, -1);
}

TCardRow TCardSending::PostCardAndSend(const TCardRow& row, bool scheduleChanged) {
  std::optional<TCardRow> before = FData.CardRow(row.CD_ID);
  TCardRow stored = FData.PostCard(row);
  const bool replaced = before && (before->CD_NUMBER != stored.CD_NUMBER || before->CD_PASS != stored.CD_PASS);
  if (replaced || scheduleChanged) {
    if (!FSession.Communication()) {
      FSession.Log(text::StartCommunication);
      comm::trace::Note(kCategory, "No communication");
    } else {
      // The old number (or PIN) leaves the controllers before the new one goes.
      if (replaced) QueueCard(*before, FData.Rights(stored.CD_ID), -1, false);
      SendCards(stored.CD_ID, -1);
    }
  }
  return stored;
}

bool TCardSending::DeleteCardAndSend(int32_t cardId) {
  if (FSession.Communication()) {
    DeleteCards(cardId);
  } else if (!FLink.View() || !FLink.View()->AskYesNo(text::DeleteOnlyFromDatabase)) {
    return false;
  }
  FData.DeleteCard(cardId);
  FLink.Changed(dlCards, -1);
  return true;
}

void TCardSending::DoorSetup(int32_t cardId, const std::function<void()>& showDialog) {
  DeleteCards(cardId);
  try {
    showDialog();
  } catch (...) {
    SendCards(cardId, -1);
    throw;
  }
  // However the dialog closed, its changes are committed: the card goes back
  // to the controllers of its rights.
  SendCards(cardId, -1);
}

bool TCardSending::DoorListAdd(int32_t cardId, int32_t doorId, bool alarm) {
  for (const TRightRow& r : FData.Rights(cardId))
    if (r.DOORS_D_ID == doorId) return false;
  FData.InsertRight(cardId, doorId, alarm);
  return true;
}

bool TCardSending::DoorListAddAll(int32_t cardId, bool alarm) {
  bool changed = false;
  for (const TDoorListRow& door : FData.DoorList(FLink.SelectedArea()))
    changed = DoorListAdd(cardId, door.D_ID, alarm) || changed;
  return changed;
}

bool TCardSending::DoorListRemove(int32_t cardId, int32_t doorId) {
  for (const TRightRow& r : FData.Rights(cardId))
    if (r.DOORS_D_ID == doorId) {
      FData.DeleteRight(cardId, doorId);
      return true;
    }
  return false;
}

bool TCardSending::DoorListRemoveAll(int32_t cardId) {
  if (FData.Rights(cardId).empty()) return false;
  FData.DeleteRights(cardId);
  return true;
}

}  // namespace dme
