/*
 * Holds a table for protected write on an attachment of its own, through the Firebird object
 * interface. The constructor attaches as SYSDBA and starts one transaction that reserves the
 * table; the destructor rolls it back and detaches, which frees the table. TStatus wraps a fresh
 * status so each error becomes an exception with the engine's text.
 */
#include "TableLock.h"

#include <firebird/Interface.h>

#include <stdexcept>
#include <vector>

namespace dbtest {

namespace {

namespace fb = Firebird;

// A status of its own, disposed with it.
struct TStatus : fb::CheckStatusWrapper {
  TStatus() : fb::CheckStatusWrapper(fb::fb_get_master_interface()->getStatus()) {}
  ~TStatus() { dispose(); }
  TStatus(const TStatus&) = delete;
  TStatus& operator=(const TStatus&) = delete;
  // Throws the engine's text when the status holds an error.
  void Check(const char* what) {
    if (!(getState() & fb::IStatus::STATE_ERRORS)) return;
    char text[512];
    fb::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, this);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
};

}  // namespace

TTableLock::TTableLock(const std::filesystem::path& file, const std::string& table) {
  fb::IMaster* master = fb::fb_get_master_interface();
  TStatus status;
  fb::IProvider* provider = master->getDispatcher();
  const std::string user = "SYSDBA";
  // Version byte, then tag, a one-byte length and the user name.
  std::vector<unsigned char> dpb = {isc_dpb_version1, isc_dpb_user_name, static_cast<unsigned char>(user.size())};
  dpb.insert(dpb.end(), user.begin(), user.end());
  const std::string path = file.string();
  attachment_ = provider->attachDatabase(&status, path.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  provider->release();
  status.Check("Cannot attach to lock a table");
  // isc_tpb_lock_write is followed by the table name's length and the name, then
  // isc_tpb_protected; nowait makes an already reserved table fail at once instead of blocking.
  std::vector<unsigned char> tpb = {isc_tpb_version3,      isc_tpb_write,      isc_tpb_nowait,
                                    isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_lock_write,
                                    static_cast<unsigned char>(table.size())};
  tpb.insert(tpb.end(), table.begin(), table.end());
  tpb.push_back(isc_tpb_protected);
  transaction_ = attachment_->startTransaction(&status, static_cast<unsigned>(tpb.size()), tpb.data());
  // The constructor throws here, so the destructor never runs and this detach is the only cleanup;
  // its throwaway status keeps the startTransaction error as the one thrown.
  if (status.getState() & fb::IStatus::STATE_ERRORS) {
    fb::CheckStatusWrapper quiet(master->getStatus());
    attachment_->detach(&quiet);
    quiet.dispose();
    status.Check("Cannot take the table");
  }
}

// Errors of both calls land in a status that is never checked, so the destructor does not throw.
TTableLock::~TTableLock() {
  TStatus status;
  if (transaction_) transaction_->rollback(&status);
  if (attachment_) attachment_->detach(&status);
}

}  // namespace dbtest
