#pragma once
// The communication session of the data module: the ports of the open area
// with their drivers, the handlers of their events, and the card import after
// a controller's card list has been read. It reaches the database through the
// rows side and the window through the view link.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BasePort.h"
#include "DMEData.h"
#include "RepeatedLines.h"
#include "STCP.h"

namespace dme {

// The setup dialog that belongs to a controller type.
enum TSetupDialog : uint8_t { sdNone, sdRFL200C, sdZarn100, sdZarn200 };
// 1 the RFL200C dialog, 6 the Zarn100 dialog, 11 to 31 the Zarn200 dialog, none for any other type.
TSetupDialog SetupDialogFor(int controllerType);

// What a setup dialog starts from: the dialog of the driver's type and the
// driver's configuration text.
struct TControllerSetup {
  TSetupDialog Dialog = sdNone;
  std::string Cfg;
};

// What the session hears of a port: everything while it is open; while it
// finishes the command in flight only the user and input events; nothing
// once it is released.
enum TListening : uint8_t { lnOpen, lnFinishing, lnNone };

class TCommSession {
 public:
  // sendCard queues a card that an access-denied event added on the
  // controllers of its rights.
  TCommSession(TDMEData& data, TViewLink& link, std::function<void(int32_t cardId)> sendCard);
  // Unhooks and releases the ports.
  ~TCommSession();
  TCommSession(const TCommSession&) = delete;
  TCommSession& operator=(const TCommSession&) = delete;

  bool Communication() const { return FCommunication; }
  // Starting opens one port per PORTS row of the selected area (database id =
  // P_ID) with one driver per CONTROLLERS row of a known C_TYPE; stopping
  // unhooks every port and hands it to TBasePort::Release. Communication is
  // on only while PortList holds a port.
  void SetCommunication(bool value);
  // The open port of the selected PORTS row (found by its P_ID); none when there is none.
  comm::TBasePort* Port() const;
  // A controller of Port(), by its database id (C_ID) or by its bus address;
  // none when there is no such port or controller. The pointer is good for
  // the call it is asked in only.
  comm::TBaseController* Controller(int32_t controllerId) const;
  comm::TBaseController* ControllerAt(int32_t address) const;

  // The pages' actions on a controller of Port(); each does nothing and
  // answers false when the controller is not there.
  // The setup dialog of the controller's type and its configuration; none
  // when its type has no dialog.
  std::optional<TControllerSetup> Setup(int32_t controllerId) const;
  // Hands the configuration a setup dialog edited to the controller.
  bool ApplySetup(int32_t controllerId, const std::string& cfg);
  bool SystemInit(int32_t controllerId, comm::TSystemInits kind);
  // Reads the card list of the controller at this bus address; the import follows.
  bool ReadRegisteredCards(int32_t address);

  // The handlers bound to every open port. A user or input event answers
  // false when the database could not take it: the controller keeps it and
  // reports it again.
  bool OnUserEvent(comm::TBaseController* Sender, uint32_t ADoor, uint32_t AReader, const std::string& AUser,
                   const std::string& APassword, const comm::TDateTime& ATimeStamp, comm::TEvents AEventType);
  bool OnInputEvent(comm::TBaseController* Sender, int32_t AInput, int32_t ADoor, const comm::TDateTime& ATimeStamp,
                    comm::TEvents AInputEventType, int32_t AValue);
  void OnIONotify(comm::TBaseController* Sender, comm::TIOTypes aIOType, uint8_t aIONumber, comm::TIOStates aIOState,
                  int32_t aIOValue);
  void OnRxTxEvent(comm::TBaseController* Sender, comm::TRxTxStates ASendReceive);
  void OnPortError(comm::TBasePort* Sender, comm::TPortErrors Status, uint32_t ErrorCode);
  void OnConnectionChange(comm::TBasePort* Sender, comm::TConnectionChange Change, const std::string& Reason);
  void OnControllerError(comm::TBaseController* Sender, comm::TControllerErrors Status, uint32_t ErrorCode);
  void OnSystemNotifications(comm::TBaseController* Sender, comm::TSystemJobs aSystemJob,
                             comm::TSystemNotifications aNotification, int32_t aParameter);

  // The window's controller selection changed, or a controller was posted.
  void ControllerSelected();

  // A card text of 1 to 9 characters 0-9/A-F with leading "0" to 10 characters; other texts as they are.
  static std::string PadCardText(const std::string& text);
  // Card imports whose steps are still to run.
  size_t ImportsRunning() const { return FImports; }
  // Whether a controller has reported a long queue that has not ended.
  bool InQueue() const { return !FLongQueues.empty(); }
  // Says in the system log why closing waits: one line for each controller
  // whose long queue has not ended.
  void LogQueueWait();
  // A line of the system log.
  void Log(const std::string& text);

  // Open ports keyed by P_ADDRESS; owns them.
  std::map<std::string, std::unique_ptr<comm::TBasePort>> PortList;
  // Ports of a stop that finish the command in flight: only their events
  // still reach the module; each goes once it has switched off.
  size_t PortsFinishing() const { return FFinishing.size(); }

 private:
  // Binds the port's handlers for what the session hears of it; any handler
  // set before is cleared.
  void Listen(comm::TBasePort& port, TListening what);
  void StartPorts();
  void StopPorts();
  // A port of the stop has switched off: it is released.
  void PortFinished(const comm::TBasePort* port);
  // Ports of an earlier stop still finishing are released now.
  void ReleaseFinishing();
  // A port's or controller's error: the same line again is only counted.
  void LogError(const std::string& text);
  // False when the database failed; true when the event was stored, and also
  // when the database answered that it has no place for it (the procedure
  // stored nothing, or a text does not fit its column): kept in the
  // controller, such an event would block every later one.
  bool StoreEvent(comm::TBaseController* Sender, int32_t door, int32_t reader, const std::string& text,
                  const std::string& pin, const comm::TDateTime& time, int32_t type, const std::string& failText);
  void AutoAddCard(comm::TBaseController* Sender, uint32_t ADoor, const std::string& card, const std::string& pin);
  void DoorSynchronisation(comm::TBaseController* Sender);
  void StartImport(comm::TBaseController* Sender);
  struct TImport;
  void ImportStep(const std::shared_ptr<TImport>& job);
  void ChangeID(comm::TBaseController* Sender, int32_t oldAddress);
  std::optional<TDoorRow> DoorByNumber(int32_t controllerId, int32_t number);

  TDMEData& FData;
  TViewLink& FLink;
  std::function<void(int32_t)> FSendCard;
  bool FCommunication = false;
  // Database ids of the controllers whose long queue has started and not ended.
  std::set<uint32_t> FLongQueues;
  TRepeatedLines FRepeats;
  // Storing events fails for a reason a retry may cure (said once).
  bool FStoreFailing = false;
  std::vector<std::unique_ptr<comm::TBasePort>> FFinishing;
  size_t FImports = 0;
  // Set while the ports are being opened; a stop asked for meanwhile is kept.
  bool FStarting = false;
  bool FStopRequested = false;
  // Deferred steps hold a weak reference: they do nothing once the session is gone.
  std::shared_ptr<char> FLife = std::make_shared<char>();
};

}  // namespace dme
