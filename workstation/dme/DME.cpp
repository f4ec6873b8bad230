#include "DME.h"

#include <array>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "Schema.h"
#include "Settings.h"
#include "Trace.h"

namespace dme {

namespace {

constexpr std::string_view kCategory = "DME";

// The texts this module shows, in one place.
namespace text {
constexpr const char* Yes = "Yes";
constexpr const char* No = "No";
constexpr const char* Alarm = "Alarm";
constexpr const char* NewCardName = "User name #";
constexpr const char* NewCardPin = "7391";
constexpr const char* AtMost = ": at most ";
constexpr const char* Characters = " characters";
constexpr const char* AreaNameNeeded = "Area: a name is needed";
constexpr const char* DigitsOnly = ": digits only";
constexpr const char* HexDigitsOnly = ": digits 0-9 and A-F only";
constexpr const char* NumberNeeded = ": a number is needed";
constexpr const char* AtLeastFourDigits = ": at least 4 digits";
constexpr const char* AddressRange = "Address: 0 to 254";
constexpr const char* TypeUnknown = "Controller type: 1, 6, 7 or 11";
constexpr const char* EthernetAddress = "IP address";
constexpr const char* AddressUsed = "Address %d is already used by \"%s\" on this port";
constexpr const char* NotValidText = ": not valid text";
constexpr const char* CannotUpgrade = "This database was made by a version this program cannot upgrade";
}  // namespace text

// The labels of the fields the module's messages name.
struct TLabel {
  std::string_view column;
  const char* label;
};
constexpr std::array<TLabel, 10> kLabels{{
    {"A_NAME", "Customer Area Name"},
    {"A_CPERSON", "Customer Contact Name"},
    {"A_PASS", "Password for this proffile"},
    {"P_NAME", "Port name"},
    {"P_ADDRESS", "Serial port"},
    {"C_NAME", "Controller"},
    {"D_NAME", "Door"},
    {"CD_NAME", "Name"},
    {"CD_NUMBER", "Card"},
    {"CD_PASS", "Password"},
}};

struct TLimit {
  std::string_view column;
  int limit;
};
constexpr std::array<TLimit, 13> kLimits{{
    {"A_NAME", 200},
    {"A_DESC", 500},
    {"A_CPERSON", 10},
    {"A_CPPHONE", 10},
    {"A_PASS", 10},
    {"P_NAME", 20},
    {"P_ADDRESS", 20},
    {"C_NAME", 50},
    {"C_CFG", 1000},
    {"D_NAME", 200},
    {"CD_NAME", 60},
    {"CD_NUMBER", 10},
    {"CD_PASS", 6},
}};

// Card numbers are stored with leading zeros to this many characters.
constexpr size_t kCardNumberWidth = 10;

// Whether a text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the first continuation byte
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i - 1 < n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// Raises "<label>: not valid text" for a text that is not UTF-8, and
// "<label>: at most <n> characters" when it is longer than its column. The
// label is the field's own unless the caller names the control it came from.
void CheckLength(std::string_view column, const std::string& value, const std::string& label = {}) {
  const std::string shown = label.empty() ? TDMEData::DisplayLabel(column) : label;
  if (!ValidUtf8(value)) throw ERefusal(shown + text::NotValidText);
  int limit = ColumnLimit(column);
  if (limit > 0 && db::Utf8Length(value) > static_cast<size_t>(limit))
    throw ERefusal(shown + text::AtMost + std::to_string(limit) + text::Characters, db::dbeTooLong);
}

// Raises "<label>: digits only" when the text holds anything but 0-9; a text
// that is not UTF-8 at all is "not valid text", as for every other field.
void CheckDigits(std::string_view column, const std::string& value) {
  if (!ValidUtf8(value)) throw ERefusal(TDMEData::DisplayLabel(column) + text::NotValidText);
  for (char c : value)
    if (c < '0' || c > '9') throw ERefusal(TDMEData::DisplayLabel(column) + text::DigitsOnly, db::dbeOther);
}

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A PIN as stored: digits only; none is the default PIN 7391, which every
// controller takes; a PIN of one to three digits is refused, as the door
// controllers would keep it with leading zeros the holder never typed.
std::string CheckPin(const std::string& pin) {
  CheckDigits("CD_PASS", pin);
  CheckLength("CD_PASS", pin);
  if (pin.empty()) return text::NewCardPin;
  if (pin.size() < 4) throw ERefusal(TDMEData::DisplayLabel("CD_PASS") + text::AtLeastFourDigits, db::dbeOther);
  return pin;
}

std::optional<int32_t> OptInt(const db::TCursor& c, unsigned column) {
  if (c.IsNull(column)) return std::nullopt;
  return c.AsInt(column);
}

}  // namespace

std::string CardNumberText(const std::string& number) {
  const std::string label = TDMEData::DisplayLabel("CD_NUMBER");
  if (!ValidUtf8(number)) throw ERefusal(label + text::NotValidText);
  if (number.empty()) throw ERefusal(label + text::NumberNeeded, db::dbeOther);
  std::string folded = number;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
      throw ERefusal(label + text::HexDigitsOnly, db::dbeOther);
  }
  CheckLength("CD_NUMBER", folded);
  if (folded.size() < kCardNumberWidth) folded.insert(0, kCardNumberWidth - folded.size(), '0');
  return folded;
}

std::string AddressUsedText(int32_t address, const std::string& name) {
  char message[160];
  std::snprintf(message, sizeof message, text::AddressUsed, address, name.c_str());
  return message;
}

std::string Utf8Prefix(std::string_view s, size_t characters) {
  size_t i = 0;
  size_t count = 0;
  while (i < s.size()) {
    if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) {
      if (count == characters) break;
      ++count;
    }
    ++i;
  }
  return std::string(s.substr(0, i));
}

namespace {

constexpr const char* kAreaColumns = "A_ID, A_NAME, A_DESC, A_CPERSON, A_CPPHONE, A_PASS";
constexpr const char* kPortColumns = "P_ID, P_NAME, P_ADDRESS, AREA_A_ID";
constexpr const char* kControllerColumns = "C_ID, C_NAME, C_ADDRESS, C_TYPE, C_CFG, PORTS_P_ID";
constexpr const char* kDoorColumns = "D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID";

TAreaRow ReadArea(const db::TCursor& c) {
  return {c.AsInt(0u), c.AsString(1u), c.AsString(2u), c.AsString(3u), c.AsString(4u), c.AsString(5u)};
}
TPortRow ReadPort(const db::TCursor& c) { return {c.AsInt(0u), c.AsString(1u), c.AsString(2u), c.AsInt(3u)}; }
// A controller without an address is driven at bus address 0: it reads as 0.
TControllerRow ReadController(const db::TCursor& c) {
  return {c.AsInt(0u), c.AsString(1u), OptInt(c, 2).value_or(0), c.AsInt(3u), c.AsString(4u), c.AsInt(5u)};
}
TDoorRow ReadDoor(const db::TCursor& c) { return {c.AsInt(0u), c.AsString(1u), OptInt(c, 2), c.AsInt(3u)}; }

}  // namespace

// --- Rows ---

std::string TCardRow::Active() const { return CD_ACTIVE == 1 ? text::Yes : text::No; }

std::string TRightRow::sot() const { return std::string(text::Alarm) + ": " + (SOTACTIVE == 1 ? text::Yes : text::No); }

const char* ListName(TDMEList list) {
  static constexpr const char* kNames[] = {"areas", "ports",  "controllers", "doors",
                                           "cards", "rights", "events",      "door list"};
  return list < std::size(kNames) ? kNames[list] : "?";
}

int ColumnLimit(std::string_view column) {
  for (const TLimit& l : kLimits)
    if (l.column == column) return l.limit;
  return 0;
}

std::string TDMEData::DisplayLabel(std::string_view column) {
  for (const TLabel& l : kLabels)
    if (l.column == column) return l.label;
  return std::string(column);
}

// --- Creation and destruction ---

TDMEData::TDMEData(const std::filesystem::path& databaseFile, const std::filesystem::path& settingsFile,
                   TViewLink& link)
    : FLink(link) {
  AppDir = db::ProgramFolder().string();
  if (AppDir.empty() || AppDir.back() != '/') AppDir += '/';
  TStartStep step = ssOpen;
  try {
    std::string settingsProblem;
    const db::TConnectOptions options = db::ConnectOptionsFromSettings(settingsFile, &settingsProblem);
    if (!settingsProblem.empty()) FLink.LogWhenShown(settingsProblem);
    FDatabase.Open(databaseFile, options);
    step = ssUpgrade;
    db::UpgradeDatabase(FDatabase);
    try {
      pUserEvent = std::make_unique<db::TUserEventCall>(FDatabase);
    } catch (const db::EDatabaseError& e) {
      // The schema lacks the event procedure, and no upgrade script of this
      // program makes it from there.
      throw db::EDatabaseError(std::string(text::CannotUpgrade) + "\n" + e.what(), e.Kind(), e.Codes());
    }
  } catch (const std::exception& e) {
    FFailedStep = step;
    FStartError = e.what();
    comm::trace::Error(kCategory, FStartError);
    pUserEvent.reset();
    try {
      if (FDatabase.Connected()) FDatabase.Detach();
    } catch (const std::exception& d) {
      comm::trace::Error(kCategory, std::string("Detach after a failed start: ") + d.what());
    }
  }
}

TDMEData::~TDMEData() {
  // The session has stopped the ports by now: no handler uses the connection.
  pUserEvent.reset();
  FStatements.clear();
  try {
    if (FDatabase.Connected()) FDatabase.Detach();
  } catch (const std::exception& e) {
    comm::trace::Error(kCategory, std::string("Detach: ") + e.what());
  }
}

bool TDMEData::Connected() const { return FDatabase.Connected(); }

void TDMEData::CheckConnected() const {
  if (!FDatabase.Connected()) throw db::EDatabaseError("The database is not connected", db::dbeUsage);
}

db::TStatement& TDMEData::Statement(const std::string& sql) {
  CheckConnected();
  auto it = FStatements.find(sql);
  if (it == FStatements.end()) it = FStatements.emplace(sql, std::make_unique<db::TStatement>(FDatabase, sql)).first;
  return *it->second;
}

template <class F>
void TDMEData::Write(const char* what, F&& body) {
  CheckConnected();
  db::TTransaction transaction(FDatabase, db::tkReadCommitted);
  try {
    transaction.Start();
    body(transaction);
    transaction.Commit();
  } catch (const std::exception& e) {
    comm::trace::Error(kCategory, std::string(what) + ": " + e.what());
    try {
      if (transaction.Active()) transaction.Rollback();
    } catch (const std::exception& r) {
      comm::trace::Error(kCategory, std::string("Rollback: ") + r.what());
    }
    throw;
  }
}

int32_t TDMEData::NextKey(db::TGenerator generator) {
  CheckConnected();
  db::TTransaction transaction(FDatabase, db::tkReadCommitted);
  int64_t key = FDatabase.NextValue(transaction, generator);
  if (transaction.Active()) transaction.Commit();
  return static_cast<int32_t>(key);
}

void TViewLink::SetView(DMEView* view) {
  FView = view;
  if (!FView) return;
  for (const std::string& line : std::exchange(FUnshownLog, {})) FView->DoLog(line);
}

void TViewLink::LogWhenShown(const std::string& line) {
  if (FView)
    FView->DoLog(line);
  else
    FUnshownLog.push_back(line);
}

void TViewLink::Changed(TDMEList list, int32_t selectId) const {
  if (FView) FView->ListChanged(list, selectId);
}

namespace {

// Rows of a query, read in a read-only transaction that ends before return.
template <class Row, class Reader>
std::vector<Row> ReadRows(db::TDatabase& database, db::TStatement& statement, const db::TParams& params, Reader read) {
  db::TTransaction transaction(database, db::tkReadCommittedRead);
  std::vector<Row> rows;
  {
    db::TCursor cursor = statement.Open(transaction, params);
    while (cursor.Next()) rows.push_back(read(cursor));
  }
  transaction.Commit();
  return rows;
}

template <class Row, class Reader>
std::optional<Row> ReadOne(db::TDatabase& database, db::TStatement& statement, const db::TParams& params, Reader read) {
  std::vector<Row> rows = ReadRows<Row>(database, statement, params, read);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace

// --- Areas ---

std::vector<TAreaRow> TDMEData::Areas() {
  return ReadRows<TAreaRow>(FDatabase, Statement(std::string("SELECT ") + kAreaColumns + " FROM AREA ORDER BY A_ID"),
                            {}, ReadArea);
}

std::optional<TAreaRow> TDMEData::AreaRow(int32_t id) {
  return ReadOne<TAreaRow>(FDatabase, Statement(std::string("SELECT ") + kAreaColumns + " FROM AREA WHERE A_ID = ?"),
                           {id}, ReadArea);
}

TAreaRow TDMEData::NewArea() {
  TAreaRow row;
  row.A_ID = NextKey(db::genArea);
  return row;
}

void TDMEData::PostArea(const TAreaRow& row) {
  if (Blank(row.A_NAME)) throw ERefusal(text::AreaNameNeeded, db::dbeOther);
  CheckLength("A_NAME", row.A_NAME);
  CheckLength("A_DESC", row.A_DESC);
  CheckLength("A_CPERSON", row.A_CPERSON);
  CheckLength("A_CPPHONE", row.A_CPPHONE);
  CheckLength("A_PASS", row.A_PASS);
  Write("Post area", [&](db::TTransaction& t) {
    Statement(std::string("UPDATE OR INSERT INTO AREA (") + kAreaColumns +
              ") VALUES (?, ?, ?, ?, ?, ?) MATCHING (A_ID)")
        .Execute(t, {row.A_ID, row.A_NAME, row.A_DESC, row.A_CPERSON, row.A_CPPHONE, row.A_PASS});
  });
}

// --- Ports ---

std::vector<TPortRow> TDMEData::Ports(int32_t areaId) {
  return ReadRows<TPortRow>(
      FDatabase, Statement(std::string("SELECT ") + kPortColumns + " FROM PORTS WHERE AREA_A_ID = ? ORDER BY P_ID"),
      {areaId}, ReadPort);
}

std::optional<TPortRow> TDMEData::PortRow(int32_t id) {
  return ReadOne<TPortRow>(FDatabase, Statement(std::string("SELECT ") + kPortColumns + " FROM PORTS WHERE P_ID = ?"),
                           {id}, ReadPort);
}

TPortRow TDMEData::NewPort() {
  TPortRow row;
  row.P_ID = NextKey(db::genPort);
  row.AREA_A_ID = FLink.SelectedArea();
  return row;
}

TPortRow TDMEData::PostPort(const TPortRow& row) {
  TPortRow stored = row;
  const DMEOptions& options = FLink.Options();
  if (options.PortsPage == EthernetPage) stored.P_ADDRESS = options.IP + ":" + options.IPPort;
  CheckLength("P_NAME", stored.P_NAME);
  // On the Ethernet page the address is made of the IP edits.
  CheckLength("P_ADDRESS", stored.P_ADDRESS, options.PortsPage == EthernetPage ? text::EthernetAddress : "");
  Write("Post port", [&](db::TTransaction& t) {
    Statement(std::string("UPDATE OR INSERT INTO PORTS (") + kPortColumns + ") VALUES (?, ?, ?, ?) MATCHING (P_ID)")
        .Execute(t, {stored.P_ID, stored.P_NAME, stored.P_ADDRESS, stored.AREA_A_ID});
  });
  return stored;
}

void TDMEData::ShowPort(const TPortRow& row) {
  size_t colon = row.P_ADDRESS.find(':');
  if (colon == std::string::npos || !FLink.View()) return;
  FLink.View()->SetIPFields(row.P_ADDRESS.substr(0, colon),
                            Utf8Prefix(std::string_view(row.P_ADDRESS).substr(colon + 1), 5));
}

// --- Controllers ---

std::vector<TControllerRow> TDMEData::Controllers(int32_t portId) {
  return ReadRows<TControllerRow>(
      FDatabase,
      Statement(std::string("SELECT ") + kControllerColumns + " FROM CONTROLLERS WHERE PORTS_P_ID = ? ORDER BY C_ID"),
      {portId}, ReadController);
}

std::optional<TControllerRow> TDMEData::ControllerRow(int32_t id) {
  return ReadOne<TControllerRow>(
      FDatabase, Statement(std::string("SELECT ") + kControllerColumns + " FROM CONTROLLERS WHERE C_ID = ?"), {id},
      ReadController);
}

TControllerRow TDMEData::NewController() {
  TControllerRow row;
  row.C_ID = NextKey(db::genController);
  row.PORTS_P_ID = FLink.SelectedPort();
  row.C_TYPE = DefaultControllerType;
  row.C_ADDRESS = 0;
  return row;
}

void TDMEData::PostController(const TControllerRow& row) {
  CheckLength("C_NAME", row.C_NAME);
  CheckLength("C_CFG", row.C_CFG);
  // What the window offers: bus addresses 0 to 254 and the four driver families.
  const int32_t address = row.C_ADDRESS.value_or(0);
  if (address < 0 || address > 254) throw ERefusal(text::AddressRange, db::dbeOther);
  if (row.C_TYPE != 1 && row.C_TYPE != 6 && row.C_TYPE != 7 && row.C_TYPE != 11)
    throw ERefusal(text::TypeUnknown, db::dbeOther);
  // Two drivers at one bus address of a port would read the same device.
  if (std::optional<TControllerRow> other = AddressHolder(row.PORTS_P_ID, address, row.C_ID))
    throw ERefusal(AddressUsedText(address, other->C_NAME), db::dbeUniqueKey);
  Write("Post controller", [&](db::TTransaction& t) {
    Statement(std::string("UPDATE OR INSERT INTO CONTROLLERS (") + kControllerColumns +
              ") VALUES (?, ?, ?, ?, ?, ?) MATCHING (C_ID)")
        .Execute(t, {row.C_ID, row.C_NAME, db::OrNull(row.C_ADDRESS), row.C_TYPE, row.C_CFG, row.PORTS_P_ID});
  });
}

std::optional<TControllerRow> TDMEData::AddressHolder(int32_t portId, int32_t address, int32_t except) {
  for (const TControllerRow& other : Controllers(portId))
    if (other.C_ID != except && other.C_ADDRESS == address) return other;
  return std::nullopt;
}

std::optional<TControllerRow> TDMEData::MoveController(int32_t id, int32_t address) {
  std::optional<TControllerRow> row = ControllerRow(id);
  if (!row) return std::nullopt;
  Write("Move controller", [&](db::TTransaction& t) {
    Statement("UPDATE CONTROLLERS SET C_ADDRESS = ? WHERE C_ID = ?").Execute(t, {address, id});
  });
  return AddressHolder(row->PORTS_P_ID, address, id);
}

void TDMEData::DeleteController(int32_t id) {
  // Files without reference constraints keep no rights or doors that point
  // at nothing: the dependent rows go first, in the same transaction.
  Write("Delete controller", [&](db::TTransaction& t) {
    Statement("DELETE FROM USERS_DOORS WHERE DOORS_D_ID IN (SELECT D_ID FROM DOORS WHERE CONTROLLERS_C_ID = ?)")
        .Execute(t, {id});
    Statement("DELETE FROM DOORS WHERE CONTROLLERS_C_ID = ?").Execute(t, {id});
    Statement("DELETE FROM CONTROLLERS WHERE C_ID = ?").Execute(t, {id});
  });
}

// --- Doors ---

std::vector<TDoorRow> TDMEData::Doors(int32_t controllerId) {
  return ReadRows<TDoorRow>(
      FDatabase,
      Statement(std::string("SELECT ") + kDoorColumns + " FROM DOORS WHERE CONTROLLERS_C_ID = ? ORDER BY D_ID"),
      {controllerId}, ReadDoor);
}

std::optional<TDoorRow> TDMEData::DoorRow(int32_t id) {
  return ReadOne<TDoorRow>(FDatabase, Statement(std::string("SELECT ") + kDoorColumns + " FROM DOORS WHERE D_ID = ?"),
                           {id}, ReadDoor);
}

TDoorRow TDMEData::NewDoor() {
  TDoorRow row;
  row.D_ID = NextKey(db::genDoor);
  row.CONTROLLERS_C_ID = FLink.SelectedController();
  return row;
}

void TDMEData::PostDoor(const TDoorRow& row) {
  CheckLength("D_NAME", row.D_NAME);
  Write("Post door", [&](db::TTransaction& t) {
    Statement(std::string("UPDATE OR INSERT INTO DOORS (") + kDoorColumns + ") VALUES (?, ?, ?, ?) MATCHING (D_ID)")
        .Execute(t, {row.D_ID, row.D_NAME, db::OrNull(row.D_NUMB), row.CONTROLLERS_C_ID});
  });
}

void TDMEData::DeleteDoor(int32_t id) {
  Write("Delete door", [&](db::TTransaction& t) {
    Statement("DELETE FROM USERS_DOORS WHERE DOORS_D_ID = ?").Execute(t, {id});
    Statement("DELETE FROM DOORS WHERE D_ID = ?").Execute(t, {id});
  });
}

// --- Cards ---

TCardRow TDMEData::NewCard() {
  TCardRow row;
  row.CD_ID = NextKey(db::genCard);
  row.AREA_A_ID = FLink.SelectedArea();
  row.CD_NAME = text::NewCardName + std::to_string(row.CD_ID);
  row.CD_PASS = text::NewCardPin;
  row.CD_TS = 0;
  row.CD_ACTIVE = 1;
  return row;
}

TCardRow TDMEData::PostCard(const TCardRow& row) {
  // In the order of the card editor's fields.
  TCardRow stored = row;
  CheckLength("CD_NAME", stored.CD_NAME);
  stored.CD_NUMBER = CardNumberText(row.CD_NUMBER);
  stored.CD_PASS = CheckPin(row.CD_PASS);
  Write("Post card", [&](db::TTransaction& t) {
    Statement(
        "UPDATE OR INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, CD_PASS, CD_PRIVILEGES, CD_TS, CD_ACTIVE, AREA_A_ID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) MATCHING (CD_ID)")
        .Execute(t, {stored.CD_ID, stored.CD_NAME, stored.CD_NUMBER, stored.CD_PASS, db::OrNull(stored.CD_PRIVILEGES),
                     stored.CD_TS, stored.CD_ACTIVE, stored.AREA_A_ID});
  });
  return stored;
}

void TDMEData::DeleteCard(int32_t id) {
  Write("Delete card", [&](db::TTransaction& t) {
    Statement("DELETE FROM USERS_DOORS WHERE USERS_CD_ID = ?").Execute(t, {id});
    Statement("DELETE FROM USERS WHERE CD_ID = ?").Execute(t, {id});
  });
}

// --- Rights ---

void TDMEData::InsertRight(int32_t cardId, int32_t doorId, bool alarm) {
  Write("Insert right", [&](db::TTransaction& t) {
    Statement("INSERT INTO USERS_DOORS (USERS_CD_ID, DOORS_D_ID, SOTACTIVE) VALUES (?, ?, ?)")
        .Execute(t, {cardId, doorId, int32_t{alarm ? 1 : 0}});
  });
}

void TDMEData::DeleteRight(int32_t cardId, int32_t doorId) {
  Write("Delete right", [&](db::TTransaction& t) {
    Statement("DELETE FROM USERS_DOORS WHERE USERS_CD_ID = ? AND DOORS_D_ID = ?").Execute(t, {cardId, doorId});
  });
}

void TDMEData::DeleteRights(int32_t cardId) {
  Write("Delete rights",
        [&](db::TTransaction& t) { Statement("DELETE FROM USERS_DOORS WHERE USERS_CD_ID = ?").Execute(t, {cardId}); });
}

// --- Refresh requests ---

void TViewLink::RefreshEvents() { Changed(dlEvents, -1); }

void TViewLink::EventStored() {
  if (!comm::HasPlatform()) return RefreshEvents();
  if (FEventsPause && FEventsPause->IsActive()) {
    FEventStoredInPause = true;
    return;
  }
  if (!FEventsPause)
    FEventsPause = comm::Platform().CreateTimer([this] {
      if (!FEventStoredInPause) return;
      FEventStoredInPause = false;
      FEventsPause->Start(kEventsRefreshMs);
      RefreshEvents();
    });
  FEventsPause->Start(kEventsRefreshMs);
  RefreshEvents();
}

void TViewLink::RefreshCards() { Changed(dlCards, -1); }

// --- Program ---

std::string TDMEData::AppFile() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.filename().string();
}

void TDMEData::SetAppVersion(const std::string& version) {
  FAppVersion = version;
  if (!Connected()) return;
  db::RegisterProgram(FDatabase, AppFile());
}

std::string TDMEData::AppDBVersion() {
  if (!Connected()) return std::string(db::UnknownVersion);
  return db::AppDBVersion(FDatabase);
}

// --- The module ---

TDME::TDME(const std::filesystem::path& databaseFile, const std::filesystem::path& settingsFile)
    : FData(databaseFile, settingsFile, FLink),
      FSession(FData, FLink, [this](int32_t cardId) { FCards.SendCards(cardId, -1); }),
      FCards(FData, FSession, FLink) {}

}  // namespace dme
