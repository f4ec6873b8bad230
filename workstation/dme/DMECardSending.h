#pragma once
// Card sending and door rights: queueing a card's rights on the controllers
// of the selected port, removing it from them, posting and deleting a card
// with what the controllers must learn of it, and the door setup of a card.
#include <cstdint>
#include <functional>
#include <vector>

#include "DMEData.h"
#include "DMESession.h"

namespace dme {

class TCardSending {
 public:
  TCardSending(TDMEData& data, TCommSession& session, TViewLink& link);
  TCardSending(const TCardSending&) = delete;
  TCardSending& operator=(const TCardSending&) = delete;

  // Queues the card's rights on the controllers of Port(): cmdAddUser for an
  // active card, cmdDelUser for an inactive one; aCtrlDBID -1 for every
  // controller of its rights, else only that one.
  void SendCards(int32_t cardId, int32_t aCtrlDBID);
  // Queues cmdDelUser of the card on every controller of its rights.
  void DeleteCards(int32_t cardId);
  // Gives every card of the card list a right on every door of the
  // controller and sends each card to it.
  void AddAllUsersToController(int32_t controllerId);
  // Posts the edited card; a changed number or PIN removes the old one from
  // the controllers and sends the card, as does a changed time schedule or
  // active flag (scheduleChanged, which the window keeps).
  TCardRow PostCardAndSend(const TCardRow& row, bool scheduleChanged = false);
  // Deletes the card: from the controllers first while communicating; else
  // only after the installer agrees. Returns whether it was deleted.
  bool DeleteCardAndSend(int32_t cardId);
  // The door setup of a card: the card leaves its controllers, the dialog
  // runs (its changes are committed at once), and the card is sent again
  // however the dialog closed.
  void DoorSetup(int32_t cardId, const std::function<void()>& showDialog);
  // The door dialog's actions: a right on a door of the area (nothing when
  // the card has it already; it keeps its alarm setting), on every door,
  // and removing one or every right. Each returns whether a row changed.
  bool DoorListAdd(int32_t cardId, int32_t doorId, bool alarm);
  bool DoorListAddAll(int32_t cardId, bool alarm);
  bool DoorListRemove(int32_t cardId, int32_t doorId);
  bool DoorListRemoveAll(int32_t cardId);

 private:
  // Queues one card command for each right; fault-free rights only.
  void QueueCard(const TCardRow& card, const std::vector<TRightRow>& rights, int32_t aCtrlDBID, bool add);

  TDMEData& FData;
  TCommSession& FSession;
  TViewLink& FLink;
};

}  // namespace dme
