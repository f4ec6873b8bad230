#pragma once
// Storing a controller event through the stored procedure PUSEREVENT: one
// prepared call, each run in a transaction of its own (read_committed,
// rec_version, nowait): start, call, commit. The area, port and controller
// come from the caller (the port that raised the event), never from what the
// windows have selected. Bound values are never traced.
#include <cstdint>
#include <memory>
#include <string>

#include "Database.h"
#include "DateTime.h"

namespace db {

struct TUserEventArgs {
  int32_t AreaId = 0;        // AAREAID
  int32_t PortId = 0;        // APORTID
  int32_t ControllerId = 0;  // ACTRLID: the controller's database id
  int32_t DoorNumber = 0;    // ADOORNUMB
  int32_t ReaderNumber = 0;  // AREADERNUMB
  std::string CardNumber;    // ACARDNUMBER: card number text or input text, at most 50 characters
  std::string Password;      // APASSWORD: PIN, at most 10 characters
  comm::TDateTime TimeStamp; // ATIMESTAMP
  int32_t EventType = 0;     // AEVENTTYPE: TEvents ordinal
};

class TUserEventCall {
 public:
  explicit TUserEventCall(TDatabase& database);
  ~TUserEventCall();

  // Stores one event and commits. Returns the new E_ID, or 0 when the
  // procedure stored nothing (controller not on the port, or port not in the
  // area). On any error the transaction is rolled back at once and the error
  // (EDatabaseError) is raised.
  int32_t Store(const TUserEventArgs& args);

  // The event transaction (trUserEvent); inactive between calls.
  const TTransaction& Transaction() const { return transaction_; }

 private:
  TTransaction transaction_;
  TStatement statement_;
};

}  // namespace db
