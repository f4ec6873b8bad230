#pragma once
// The database side of the data module: the connection to the area database
// and every row operation of the workstation, keyed by ids, with the lists
// the window reads. Each post or delete runs in a read-committed transaction
// of its own that is committed (or rolled back) before the call returns; no
// call leaves a row or a write transaction open. Edit buffers belong to the
// caller. Plain C++, no Qt.
//
// Errors of posts and deletes are raised as db::EDatabaseError with the
// engine's text; an input the module refuses (an empty area name, a bus
// address in use, "<label>: at most <n> characters" for an over-long text)
// as its ERefusal. Nothing is written then.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DMERows.h"
#include "DMEView.h"
#include "Database.h"
#include "Platform.h"
#include "Settings.h"
#include "UserEvent.h"

namespace dme {

// An input the module refuses before anything is written: the installer's to
// mend, not a fault of the program. Its text says what to mend.
class ERefusal : public db::EDatabaseError {
 public:
  using db::EDatabaseError::EDatabaseError;
};

// The step of creation that failed.
enum TStartStep : uint8_t {
  ssNone,    // connected
  ssOpen,    // the file could not be opened
  ssUpgrade  // the schema upgrade failed
};

// The window's side of the module, shared by its parts: the view it calls,
// the options it reads from the window's controls, and the selection (area,
// port, controller, card) that the window reports with the Select... calls;
// new rows take their parent from it. No view: no calls.
class TViewLink {
 public:
  TViewLink() = default;
  TViewLink(const TViewLink&) = delete;
  TViewLink& operator=(const TViewLink&) = delete;

  // Lines logged before there was a view go to the first view set.
  void SetView(DMEView* view);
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

  // A line of the system log; kept until there is a view.
  void LogWhenShown(const std::string& line);

  // A list must be read again; selectId >= 0 makes that row current.
  void Changed(TDMEList list, int32_t selectId) const;
  // Ask the window to read the events or the cards again.
  void RefreshEvents();
  void RefreshCards();
  // The events list after a stored event: at once, then at most once every
  // kEventsRefreshMs while events keep coming (the last one is always shown).
  void EventStored();
  static constexpr uint32_t kEventsRefreshMs = 200;

 private:
  DMEView* FView = nullptr;
  DMEOptions FOptions;
  int32_t FSelectedArea = -1;
  int32_t FSelectedPort = -1;
  int32_t FSelectedController = -1;
  int32_t FSelectedCard = -1;
  // The pause between two events refreshes, and whether an event came during it.
  std::unique_ptr<comm::ITimer> FEventsPause;
  bool FEventStoredInPause = false;
  std::vector<std::string> FUnshownLog;
};

class TDMEData {
 public:
  // Opens the database file with the password of the settings file, upgrades
  // its schema and prepares the event call. A failure is traced and kept
  // (FailedStep, StartError); the module then stays unconnected for good.
  TDMEData(const std::filesystem::path& databaseFile, const std::filesystem::path& settingsFile, TViewLink& link);
  ~TDMEData();
  TDMEData(const TDMEData&) = delete;
  TDMEData& operator=(const TDMEData&) = delete;

  bool Connected() const;
  TStartStep FailedStep() const { return FFailedStep; }
  const std::string& StartError() const { return FStartError; }
  db::TDatabase& Database() { return FDatabase; }
  // The next key of a generator, in a transaction of its own.
  int32_t NextKey(db::TGenerator generator);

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
  // Refused for an address outside 0 to 254 ("Address: 0 to 254"), a type
  // without a driver ("Controller type: 1, 6, 7 or 11"), and when another
  // controller of the same port has the address; the message names it.
  void PostController(const TControllerRow& row);
  // The device of a controller row has taken another bus address: the row
  // follows it. Returns another row of the port that holds that address too.
  std::optional<TControllerRow> MoveController(int32_t id, int32_t address);
  // The controller row of the port at this address other than `except`.
  std::optional<TControllerRow> AddressHolder(int32_t portId, int32_t address, int32_t except);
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
  // The number as CardNumberText makes it; the PIN takes digits only
  // ("Password: digits only"), none becomes the default PIN "7391", and one to
  // three digits are refused ("Password: at least 4 digits"). Returns the row
  // as stored.
  TCardRow PostCard(const TCardRow& row);
  // Deletes the card's rights, then the card.
  void DeleteCard(int32_t id);
  // The key of the area's card with this number (no search filter); -1 when none.
  int32_t FindCard(int32_t areaId, const std::string& number);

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
  // What OpenEvents() reads, for a list read on another attachment (error when not connected).
  TEventQuery EventQuery() const;
  static int64_t MaxEventLines(int countIndex) { return static_cast<int64_t>(countIndex) * 200 + 200; }
  // "%<text>%" with the text cut to 248 characters, or "%" for an empty text.
  static std::string SearchPattern(std::string_view text);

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

  // Folder of the program file with a trailing "/".
  std::string AppDir;
  // The call that stores controller events (PUSEREVENT); none when not connected.
  std::unique_ptr<db::TUserEventCall> pUserEvent;

 private:
  db::TStatement& Statement(const std::string& sql);
  // Runs a write in a read-committed transaction of its own: commit on
  // return, rollback and rethrow on any error.
  template <class F>
  void Write(const char* what, F&& body);
  void CheckConnected() const;

  TViewLink& FLink;
  std::string FAppVersion;
  std::string FAppName;
  db::TDatabase FDatabase;
  TStartStep FFailedStep = ssNone;
  std::string FStartError;
  std::map<std::string, std::unique_ptr<db::TStatement>> FStatements;
};

// Column limits (characters) checked before a post: "<label>: at most <n> characters".
int ColumnLimit(std::string_view column);  // 0 when the column has none

// A card number as it is stored: 1 to 10 digits 0-9 and A-F (the MF
// readers' numbers are hexadecimal; a-f are taken as A-F), padded with
// leading "0" to 10 characters. Raises "Card: a number is needed", "Card:
// digits 0-9 and A-F only", "Card: at most 10 characters" or "Card: not valid text".
std::string CardNumberText(const std::string& number);

// "Address %d is already used by "<name>" on this port".
std::string AddressUsedText(int32_t address, const std::string& name);

// The first `characters` characters of a UTF-8 text.
std::string Utf8Prefix(std::string_view text, size_t characters);

// TDMEData::OpenEvents on any attachment: up to `lines` events of the area.
std::unique_ptr<TEventList> OpenEventList(db::TDatabase& database, int64_t lines, int32_t areaId,
                                          std::string_view search);
std::unique_ptr<TEventList> OpenEventList(db::TDatabase& database, const TEventQuery& query);

}  // namespace dme
