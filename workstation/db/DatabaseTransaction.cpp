// Transactions of the database layer: commit, rollback and the rollback
// that ends a transaction quietly (detach, destruction), each first closing
// the transaction's cursors; and TTransaction over them.
#include "Database.h"
#include "DatabaseImpl.h"

namespace db {

namespace detail {

void TTransactionImpl::CloseCursors() noexcept {
  for (TCursorImpl* c : core_->cursors)
    if (c->Transaction() == this) c->Invalidate();
}

void TTransactionImpl::Commit() {
  std::lock_guard lock(core_->mutex);
  if (handle_ == nullptr) ThrowLayer("Commit without an active transaction");
  CloseCursors();
  TStatus st;
  handle_->commit(&st);
  st.Check("Commit failed");
  handle_ = nullptr;  // a successful commit releases the handle
}

void TTransactionImpl::Rollback() {
  std::lock_guard lock(core_->mutex);
  if (handle_ == nullptr) ThrowLayer("Rollback without an active transaction");
  CloseCursors();
  TStatus st;
  handle_->rollback(&st);
  if (st.Failed()) {
    handle_->release();
    handle_ = nullptr;
    st.Check("Rollback failed");
  }
  handle_ = nullptr;
}

void TTransactionImpl::Invalidate() noexcept {
  if (handle_ == nullptr) return;
  CloseCursors();
  TStatus st;
  handle_->rollback(&st);
  if (st.Failed()) handle_->release();
  handle_ = nullptr;
}

}  // namespace detail

using detail::ConnectedCore;

// --- TTransaction ----------------------------------------------------------

TTransaction::TTransaction(TDatabase& database, TTransactionKind kind)
    : kind_(kind), impl_(std::make_shared<detail::TTransactionImpl>(ConnectedCore(database), kind)) {}

TTransaction::~TTransaction() = default;

void TTransaction::Start() { impl_->Start(); }
void TTransaction::Commit() { impl_->Commit(); }
void TTransaction::Rollback() { impl_->Rollback(); }
bool TTransaction::Active() const {
  std::lock_guard lock(impl_->Core().mutex);
  return impl_->Active();
}

}  // namespace db
