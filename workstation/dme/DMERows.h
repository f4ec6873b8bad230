#pragma once
// Rows of the area database as the data module hands them out and takes them
// back. Field names are the column names. A text column that is null reads as
// the empty text; an empty text is written as the empty text, not as null.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"
#include "DateTime.h"

namespace dme {

struct TAreaRow {
  int32_t A_ID = -1;
  std::string A_NAME;
  std::string A_DESC;
  std::string A_CPERSON;
  std::string A_CPPHONE;
  std::string A_PASS;
  friend bool operator==(const TAreaRow&, const TAreaRow&) = default;
};

struct TPortRow {
  int32_t P_ID = -1;
  std::string P_NAME;
  std::string P_ADDRESS;
  int32_t AREA_A_ID = -1;
  friend bool operator==(const TPortRow&, const TPortRow&) = default;
};

// C_TYPE of a new controller: the Zarn200 family.
inline constexpr int32_t DefaultControllerType = 11;

struct TControllerRow {
  int32_t C_ID = -1;
  std::string C_NAME;
  std::optional<int32_t> C_ADDRESS;
  int32_t C_TYPE = DefaultControllerType;
  std::string C_CFG;
  int32_t PORTS_P_ID = -1;
  friend bool operator==(const TControllerRow&, const TControllerRow&) = default;
};

struct TDoorRow {
  int32_t D_ID = -1;
  std::string D_NAME;
  std::optional<int32_t> D_NUMB;
  int32_t CONTROLLERS_C_ID = -1;
  friend bool operator==(const TDoorRow&, const TDoorRow&) = default;
};

// A card (a USERS row). Active is "Yes" when CD_ACTIVE is 1, else "No".
struct TCardRow {
  int32_t CD_ID = -1;
  std::string CD_NAME;
  std::string CD_NUMBER;
  std::string CD_PASS;
  std::optional<int32_t> CD_PRIVILEGES;
  int32_t CD_TS = 0;
  int32_t CD_ACTIVE = 1;
  int32_t AREA_A_ID = -1;
  std::string Active() const;
  friend bool operator==(const TCardRow&, const TCardRow&) = default;
};

// A door right of a card (a USERS_DOORS row) with its door's name, number
// and controller, read through a join, and the alarm text sot
// ("Alarm: Yes" when SOTACTIVE is 1, else "Alarm: No").
struct TRightRow {
  int32_t USERS_CD_ID = -1;
  int32_t DOORS_D_ID = -1;
  int32_t SOTACTIVE = 0;
  std::string door_name;
  std::optional<int32_t> lD_NUMB;
  std::optional<int32_t> lCtrl_ID;
  std::string sot() const;
};

// A door of an area with its controller's bus address.
struct TDoorListRow {
  std::string D_NAME;
  std::optional<int32_t> D_NUMB;
  int32_t CONTROLLERS_C_ID = -1;
  std::optional<int32_t> C_ADDRESS;
  int32_t D_ID = -1;
};

// A row of the events list. CD_NAME is the card holder's name, or E_MORE
// (the text the controller sent) when the event matched no card.
struct TEventRow {
  int32_t E_ID = -1;
  comm::TDateTime E_TIME;
  std::string CD_NAME;
  std::string D_NAME;
  std::optional<int32_t> E_READER;
  std::string ET_NAME;
};

// What an events list shows: up to Lines events of the area, newest first,
// that match the search text.
struct TEventQuery {
  int64_t Lines = 0;
  int32_t AreaId = -1;
  std::string Search;
  friend bool operator==(const TEventQuery&, const TEventQuery&) = default;
};

// A list read in windows: Next(n) gives up to the next n rows. The rows come
// from one cursor in a read-only read-committed transaction of its own, which
// ends when the last row has been read or the list is destroyed. The list
// must not outlive the data module that opened it.
template <class Row>
class TRowList {
 public:
  using TReader = std::function<Row(const db::TCursor&)>;

  TRowList(db::TDatabase& database, const std::string& sql, const db::TParams& params, TReader reader)
      : transaction_(std::make_unique<db::TTransaction>(database, db::tkReadCommittedRead)),
        statement_(std::make_unique<db::TStatement>(database, sql)),
        reader_(std::move(reader)) {
    transaction_->Start();
    cursor_.emplace(statement_->Open(*transaction_, params));
  }
  ~TRowList() { Finish(); }
  TRowList(const TRowList&) = delete;
  TRowList& operator=(const TRowList&) = delete;

  // Up to the next count rows; fewer (or none) at the end.
  std::vector<Row> Next(size_t count) {
    std::vector<Row> rows;
    while (rows.size() < count && cursor_) {
      if (!cursor_->Next()) {
        Finish();
        break;
      }
      rows.push_back(reader_(*cursor_));
    }
    return rows;
  }
  // Every remaining row.
  std::vector<Row> All() { return Next(static_cast<size_t>(-1)); }
  bool AtEnd() const { return !cursor_; }
  // The engine's plan of the list's query.
  std::string Plan() const { return statement_->Plan(); }

 private:
  void Finish() noexcept {
    try {
      cursor_.reset();
      if (transaction_ && transaction_->Active()) transaction_->Commit();
    } catch (...) {
      // A read-only transaction that cannot be committed is rolled back by its destructor.
    }
  }

  std::unique_ptr<db::TTransaction> transaction_;
  std::unique_ptr<db::TStatement> statement_;
  TReader reader_;
  std::optional<db::TCursor> cursor_;
};

using TCardList = TRowList<TCardRow>;
using TEventList = TRowList<TEventRow>;

}  // namespace dme
