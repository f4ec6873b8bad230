// Card sending and door rights: queueing a card's rights on the controllers
// of the selected port, removing it from them, posting and deleting a card
// with what the controllers must learn of it, and the door setup of a card.
#include <cstdio>
#include <exception>

#include "DME.h"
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
constexpr const char* DeleteOnlyFromDatabase =
    "The communication is not active. The card will be deleted only from Database. The card will still valid in "
    "Readers. Do you want to delete the card?";
}  // namespace text

using comm::Fmt;

// The privilege word of a right: doors 1 and 2 with their alarm bit, 0 for any other.
uint32_t Privilege(const TRightRow& right) {
  const uint32_t alarm = right.SOTACTIVE == 1 ? 1 : 0;
  if (right.lD_NUMB == 1) return 2 + 512 * alarm;
  if (right.lD_NUMB == 2) return 4 + 1024 * alarm;
  return 0;
}

}  // namespace

void TDME::QueueCard(const TCardRow& card, const std::vector<TRightRow>& rights, int32_t aCtrlDBID, bool add) {
  comm::TBasePort* port = Port();
  for (const TRightRow& right : rights) {
    const int32_t ctrlId = right.lCtrl_ID.value_or(-1);
    if (aCtrlDBID != -1 && ctrlId != aCtrlDBID) continue;
    comm::TBaseController* controller = port && ctrlId >= 0 ? port->GetController(ctrlId) : nullptr;
    if (!controller) {
      Log(Fmt(text::NotOnPort, card.CD_NUMBER.c_str(), ctrlId));
      continue;
    }
    const int id = static_cast<int>(controller->ID);
    if (!controller->Active()) {
      Log(Fmt(text::SwitchedOff, card.CD_NUMBER.c_str(), id));
      continue;
    }
    const auto relay = static_cast<uint32_t>(right.lD_NUMB.value_or(0));
    const auto ts = static_cast<uint32_t>(card.CD_TS);
    if (add) {
      controller->cmdAddUser(card.CD_NUMBER, card.CD_PASS, "", card.CD_NUMBER, relay, ts, Privilege(right), -1);
      Log(Fmt(text::Adding, card.CD_NUMBER.c_str(), id));
    } else {
      controller->cmdDelUser(card.CD_NUMBER, card.CD_PASS, "", card.CD_NUMBER, relay, ts, Privilege(right), -1);
      Log(Fmt(text::Deleting, card.CD_NUMBER.c_str(), id));
    }
  }
}

void TDME::SendCards(int32_t cardId, int32_t aCtrlDBID) {
  if (!FCommunication) {
    Log(text::StartCommunication);
    comm::trace::Note(kCategory, "No communication");
    return;
  }
  std::optional<TCardRow> card = CardRow(cardId);
  if (!card) return;
  QueueCard(*card, Rights(cardId), aCtrlDBID, card->CD_ACTIVE == 1);
}

void TDME::DeleteCards(int32_t cardId) {
  if (!FCommunication) {
    Log(text::StartCommunication);
    comm::trace::Note(kCategory, "No communication");
    return;
  }
  std::optional<TCardRow> card = CardRow(cardId);
  if (!card) return;
  QueueCard(*card, Rights(cardId), -1, false);
}

void TDME::AddAllUsersToController(int32_t controllerId) {
  const std::vector<TDoorRow> doors = Doors(controllerId);
  std::vector<int32_t> cards;
  {
    std::unique_ptr<TCardList> list = OpenCards();
    for (const TCardRow& card : list->All()) cards.push_back(card.CD_ID);
  }
  for (int32_t cardId : cards) {
    std::vector<TRightRow> rights = Rights(cardId);
    for (const TDoorRow& door : doors) {
      bool has = false;
      for (const TRightRow& r : rights) has = has || r.DOORS_D_ID == door.D_ID;
      if (!has) InsertRight(cardId, door.D_ID, false);
    }
    SendCards(cardId, controllerId);
  }
  Changed(dlRights, -1);
}

TCardRow TDME::PostCardAndSend(const TCardRow& row) {
  std::optional<TCardRow> before = CardRow(row.CD_ID);
  TCardRow stored = PostCard(row);
  const bool replaced = before && (before->CD_NUMBER != stored.CD_NUMBER || before->CD_PASS != stored.CD_PASS);
  if (replaced || TSFlag) {
    TSFlag = false;
    if (!FCommunication) {
      Log(text::StartCommunication);
      comm::trace::Note(kCategory, "No communication");
    } else {
      // The old number (or PIN) leaves the controllers before the new one goes.
      if (replaced) QueueCard(*before, Rights(stored.CD_ID), -1, false);
      SendCards(stored.CD_ID, -1);
    }
  }
  return stored;
}

bool TDME::DeleteCardAndSend(int32_t cardId) {
  if (FCommunication) {
    DeleteCards(cardId);
  } else if (!FView || !FView->AskYesNo(text::DeleteOnlyFromDatabase)) {
    return false;
  }
  DeleteCard(cardId);
  Changed(dlCards, -1);
  return true;
}

void TDME::DoorSetup(int32_t cardId, const std::function<void()>& showDialog) {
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

bool TDME::DoorListAdd(int32_t cardId, int32_t doorId, bool alarm) {
  for (const TRightRow& r : Rights(cardId))
    if (r.DOORS_D_ID == doorId) return false;
  InsertRight(cardId, doorId, alarm);
  return true;
}

bool TDME::DoorListAddAll(int32_t cardId, bool alarm) {
  bool changed = false;
  for (const TDoorListRow& door : DoorList(FSelectedArea)) changed = DoorListAdd(cardId, door.D_ID, alarm) || changed;
  return changed;
}

bool TDME::DoorListRemove(int32_t cardId, int32_t doorId) {
  for (const TRightRow& r : Rights(cardId))
    if (r.DOORS_D_ID == doorId) {
      DeleteRight(cardId, doorId);
      return true;
    }
  return false;
}

bool TDME::DoorListRemoveAll(int32_t cardId) {
  if (Rights(cardId).empty()) return false;
  DeleteRights(cardId);
  return true;
}

int32_t TDME::FindCard(int32_t areaId, const std::string& number) {
  std::vector<int32_t> ids;
  db::TStatement& statement = Statement(
      "SELECT FIRST 1 CD_ID FROM USERS WHERE AREA_A_ID = ? AND CD_NUMBER = CAST(? AS VARCHAR(50)) ORDER BY CD_ID");
  db::TTransaction transaction(Database(), db::tkReadCommittedRead);
  {
    db::TCursor cursor = statement.Open(transaction, {areaId, number});
    if (cursor.Next()) ids.push_back(cursor.AsInt(0u));
  }
  transaction.Commit();
  return ids.empty() ? -1 : ids.front();
}

}  // namespace dme
