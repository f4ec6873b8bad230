#include "UserEvent.h"

#include <exception>

#include "Trace.h"

namespace db {

TUserEventCall::TUserEventCall(TDatabase& database)
    : transaction_(database, tkReadCommitted),
      statement_(database, "select EID from PUSEREVENT(?, ?, ?, ?, ?, ?, ?, ?, ?)") {}

TUserEventCall::~TUserEventCall() = default;

int32_t TUserEventCall::Store(const TUserEventArgs& a) {
  try {
    if (transaction_.Active()) transaction_.Rollback();
    transaction_.Start();
    int32_t eid = 0;
    {
      TCursor cursor = statement_.Open(transaction_, {a.AreaId, a.PortId, a.ControllerId, a.DoorNumber,
                                                      a.ReaderNumber, a.CardNumber, a.Password, a.TimeStamp,
                                                      a.EventType});
      if (cursor.Next() && !cursor.IsNull(0u)) eid = cursor.AsInt(0u);
    }
    transaction_.Commit();
    return eid;
  } catch (const std::exception&) {
    try {
      if (transaction_.Active()) transaction_.Rollback();
    } catch (const std::exception& r) {
      comm::trace::Error("UserEvent", std::string("Rollback after a failed event failed: ") + r.what());
    }
    throw;
  }
}

}  // namespace db
