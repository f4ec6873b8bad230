#pragma once
// A data module on a fresh copy of a template file, with the recording view,
// and a second attachment that looks at the file from another transaction.
#include <cstdint>
#include <filesystem>
#include <string>

#include "DME.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "RecordingView.h"

namespace dmetest {

struct TDmeOnCopy {
  explicit TDmeOnCopy(dbtest::TTemplate kind = dbtest::tplSeeded12)
      : copy(kind), dme(copy.File(), copy.Folder() / "none.conf") {
    dme.Link().SetView(&view);
    other.Open(copy.File());
  }

  // Transactions of the module's attachment that are active now; with
  // writableOnly only those that may write.
  int64_t ModuleTransactions(bool writableOnly = false) {
    const int64_t attachment = dbtest::QueryInt(dme.Data().Database(), "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    return dbtest::QueryInt(other,
                            writableOnly ? "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = ? "
                                           "AND MON$READ_ONLY = 0"
                                         : "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = ?",
                            {attachment});
  }

  dbtest::TDatabaseCopy copy;
  TRecordingView view;
  dme::TDME dme;
  db::TDatabase other;  // another attachment: sees only what is committed
};

}  // namespace dmetest
