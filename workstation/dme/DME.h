#pragma once
// The data module TDME: owns the connection to the area database and offers
// every row operation of the workstation, keyed by ids. Each post or delete
// runs in a read-committed transaction of its own that is committed (or
// rolled back) before the call returns; no call leaves a row or a write
// transaction open. Edit buffers belong to the caller. Plain C++, no Qt.
//
// The selection (area, port, controller, card) belongs to the main window,
// which reports it with the Select... calls; new rows take their parent from
// it. Errors of posts and deletes are raised as db::EDatabaseError with the
// engine's text, or with "<label>: at most <n> characters" for an over-long
// text; nothing is written then.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BasePort.h"
#include "DMERows.h"
#include "DMEView.h"
#include "Database.h"
#include "RepeatedLines.h"
#include "STCP.h"
#include "Settings.h"
#include "UserEvent.h"

namespace dme {

// The step of creation that failed.
enum TStartStep : uint8_t {
  ssNone,    // connected
  ssOpen,    // the file could not be opened
  ssUpgrade  // the schema upgrade failed
};

class TDME {
 public:
  // Opens the database file with the password of the settings file, upgrades
  // its schema and prepares the event call. A failure is traced and kept
  // (FailedStep, StartError); the module then stays unconnected for good.
  explicit TDME(const std::filesystem::path& databaseFile = db::DefaultDatabaseFile(),
                const std::filesystem::path& settingsFile = db::DefaultSettingsFile());
  // Frees the ports first, then detaches, so no port handler can reach a
  // closed connection.
  ~TDME();
  TDME(const TDME&) = delete;
  TDME& operator=(const TDME&) = delete;

  bool Connected() const;
  TStartStep FailedStep() const { return FFailedStep; }
  const std::string& StartError() const { return FStartError; }
  db::TDatabase& Database() { return FDatabase; }

  // The window: the view is called, the options are read. No view: no calls.
  void SetView(DMEView* view) { FView = view; }
  DMEView* View() const { return FView; }
  void SetOptions(const DMEOptions& options) { FOptions = options; }
  const DMEOptions& Options() const { return FOptions; }

  // Selections of the window; -1 for none.
  void SelectArea(int32_t id) { FSelectedArea = id; }
  void SelectPort(int32_t id) { FSelectedPort = id; }
  void SelectController(int32_t id) { FSelectedController = id; }
  void SelectCard(int32_t id) { FSelectedCard = id; }
  int32_t SelectedArea() const { return FSelectedArea; }
  int32_t SelectedPort() const { return FSelectedPort; }
  int32_t SelectedController() const { return FSelectedController; }
  int32_t SelectedCard() const { return FSelectedCard; }

  // --- Areas (never deleted) ---
  std::vector<TAreaRow> Areas();
  std::optional<TAreaRow> AreaRow(int32_t id);
  TAreaRow NewArea();
  // Refused with "Area: a name is needed" for an empty A_NAME.
  void PostArea(const TAreaRow& row);

  // --- Ports of an area (never deleted) ---
  std::vector<TPortRow> Ports(int32_t areaId);
  std::optional<TPortRow> PortRow(int32_t id);
  TPortRow NewPort();
  // On the Ethernet page the address becomes "<IP>:<IPPort>" of the options;
  // on the serial page the row keeps its address. Returns the row as stored.
  TPortRow PostPort(const TPortRow& row);
  // The window shows a port row: an address with ":" fills the IP edits.
  void ShowPort(const TPortRow& row);

  // --- Controllers of a port ---
  std::vector<TControllerRow> Controllers(int32_t portId);
  std::optional<TControllerRow> ControllerRow(int32_t id);
  // A new row's address is 0, as shown; a stored NULL address reads as 0.
  TControllerRow NewController();
  // Refused when another controller of the same port has the address; the
  // message names it.
  void PostController(const TControllerRow& row);
  // Deletes the rights of its doors, its doors, then the controller.
  void DeleteController(int32_t id);

  // --- Doors of a controller ---
  std::vector<TDoorRow> Doors(int32_t controllerId);
  std::optional<TDoorRow> DoorRow(int32_t id);
  TDoorRow NewDoor();
  void PostDoor(const TDoorRow& row);
  // Deletes the door's rights, then the door.
  void DeleteDoor(int32_t id);

  // --- Cards of an area ---
  // Cards whose name or number is like "%<search>%" ("%" for an empty
  // search; the search text is cut to 248 characters), by CD_ID.
  std::unique_ptr<TCardList> OpenCards(int32_t areaId, std::string_view search);
  // The same for the selected area and the card search text of the options.
  std::unique_ptr<TCardList> OpenCards();
  std::optional<TCardRow> CardRow(int32_t id);
  TCardRow NewCard();
  // The number and the PIN take digits only ("Card: digits only",
  // "Password: digits only"); the number is then padded with leading "0" to
  // 10 characters. Returns the row as stored.
  TCardRow PostCard(const TCardRow& row);
  // Deletes the card's rights, then the card.
  void DeleteCard(int32_t id);

  // --- Door rights of a card ---
  std::vector<TRightRow> Rights(int32_t cardId);
  void InsertRight(int32_t cardId, int32_t doorId, bool alarm);
  void DeleteRight(int32_t cardId, int32_t doorId);
  void DeleteRights(int32_t cardId);

  // --- Read-only lists ---
  // Every door of the area with its controller's bus address, by D_ID.
  std::vector<TDoorListRow> DoorList(int32_t areaId);
  // The newest countIndex x 200 + 200 events of the area, newest first
  // (E_TIME, then E_ID), where the holder name, E_MORE, the event type or
  // the door name is like the search pattern.
  std::unique_ptr<TEventList> OpenEvents(int32_t areaId, int countIndex, std::string_view search);
  // The same for the selected area and the options.
  std::unique_ptr<TEventList> OpenEvents();
  static int64_t MaxEventLines(int countIndex) { return static_cast<int64_t>(countIndex) * 200 + 200; }
  // "%<text>%" with the text cut to 248 characters, or "%" for an empty text.
  static std::string SearchPattern(std::string_view text);

  // Ask the window to read the events or the cards again.
  void RefreshEvents();
  void RefreshCards();
  // The events list after a stored event: at once, then at most once every
  // kEventsRefreshMs while events keep coming (the last one is always shown).
  void EventStored();
  static constexpr uint32_t kEventsRefreshMs = 200;

  // The label of a field in the module's messages ("Card: at most 10
  // characters"); a column without one keeps its own name.
  static std::string DisplayLabel(std::string_view column);

  // --- Program ---
  const std::string& AppVersion() const { return FAppVersion; }
  // Keeps the text and registers the program file in VERSIONS once.
  void SetAppVersion(const std::string& version);
  const std::string& AppName() const { return FAppName; }
  void SetAppName(const std::string& name) { FAppName = name; }
  // The program file's name without its folder.
  static std::string AppFile();
  // Schema version of the database ("Unknown" when not connected).
  std::string AppDBVersion();

  // --- Communication ---
  bool Communication() const { return FCommunication; }
  // Starting opens one port per PORTS row of the selected area (database id =
  // P_ID) with one driver per CONTROLLERS row of a known C_TYPE; stopping
  // unhooks every port and hands it to TBasePort::Release. Communication is
  // on only while PortList holds a port.
  void SetCommunication(bool value);
  // The open port of the selected PORTS row (found by its P_ID); none when there is none.
  comm::TBasePort* Port() const;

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
  void OnConnectionChange(comm::TSTCP* Sender, comm::TConnectionChange Change, const std::string& Reason);
  void OnControllerError(comm::TBaseController* Sender, comm::TControllerErrors Status, uint32_t ErrorCode);
  void OnSystemNotifications(comm::TBaseController* Sender, comm::TSystemJobs aSystemJob,
                             comm::TSystemNotifications aNotification, int32_t aParameter);

  // The window's controller selection changed, or a controller was posted.
  void ControllerSelected();

  // --- Card sending ---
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
  // the controllers and sends the card, as does a set TSFlag. Clears TSFlag.
  TCardRow PostCardAndSend(const TCardRow& row);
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

  // The key of the area's card with this number (no search filter); -1 when none.
  int32_t FindCard(int32_t areaId, const std::string& number);
  // A card text of 1 to 9 characters 0-9/A-F with leading "0" to 10 characters; other texts as they are.
  static std::string PadCardText(const std::string& text);
  // Card imports whose steps are still to run.
  size_t ImportsRunning() const { return FImports; }

  // Folder of the program file with a trailing "/".
  std::string AppDir;
  // Open ports keyed by P_ADDRESS; owns them.
  std::map<std::string, std::unique_ptr<comm::TBasePort>> PortList;
  // Set by the window when a card's time schedule or active flag changes.
  bool TSFlag = false;
  // True while a controller has reported a long queue that has not ended.
  bool inQueue = false;
  // Says in the system log why closing waits: one line for each controller
  // whose long queue has not ended.
  void LogQueueWait();
  // The call that stores controller events (PUSEREVENT); none when not connected.
  std::unique_ptr<db::TUserEventCall> pUserEvent;

 private:
  db::TStatement& Statement(const std::string& sql);
  // Runs a write in a read-committed transaction of its own: commit on
  // return, rollback and rethrow on any error.
  template <class F>
  void Write(const char* what, F&& body);
  int32_t NextKey(db::TGenerator generator);
  void CheckConnected() const;
  void Changed(TDMEList list, int32_t selectId);
  // Communication.
  void StartPorts();
  void StopPorts();
  void Log(const std::string& text);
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
  // Queues one card command for each right; fault-free rights only.
  void QueueCard(const TCardRow& card, const std::vector<TRightRow>& rights, int32_t aCtrlDBID, bool add);
  std::optional<TDoorRow> DoorByNumber(int32_t controllerId, int32_t number);

  bool FCommunication = false;
  std::string FAppVersion;
  std::string FAppName;
  db::TDatabase FDatabase;
  TStartStep FFailedStep = ssNone;
  std::string FStartError;
  DMEView* FView = nullptr;
  DMEOptions FOptions;
  int32_t FSelectedArea = -1;
  int32_t FSelectedPort = -1;
  int32_t FSelectedController = -1;
  int32_t FSelectedCard = -1;
  std::map<std::string, std::unique_ptr<db::TStatement>> FStatements;
  // Database ids of the controllers whose long queue has started and not ended.
  std::set<uint32_t> FLongQueues;
  TRepeatedLines FRepeats;
  size_t FImports = 0;
  // Set while the ports are being opened; a stop asked for meanwhile is kept.
  bool FStarting = false;
  bool FStopRequested = false;
  // Deferred steps hold a weak reference: they do nothing once the module is gone.
  std::shared_ptr<char> FLife = std::make_shared<char>();
  // The pause between two events refreshes, and whether an event came during it.
  std::unique_ptr<comm::ITimer> FEventsPause;
  bool FEventStoredInPause = false;
};

// Column limits (characters) checked before a post: "<label>: at most <n> characters".
int ColumnLimit(std::string_view column);  // 0 when the column has none

// The first `characters` characters of a UTF-8 text.
std::string Utf8Prefix(std::string_view text, size_t characters);

// TDME::OpenEvents on any attachment: up to `lines` events of the area.
std::unique_ptr<TEventList> OpenEventList(db::TDatabase& database, int64_t lines, int32_t areaId,
                                          std::string_view search);

}  // namespace dme
