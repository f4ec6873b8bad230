#pragma once
// The classes behind the database layer's objects (Database.h): the engine,
// one call's status, the shared state of an attachment and the engine side
// of transactions, statements and cursors, with the helpers they share.
// Only the layer's own files include it; it brings in the Firebird interface.
#include <firebird/Interface.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"
#include "Trace.h"

namespace db {

namespace fb = Firebird;

namespace detail {

inline constexpr std::string_view kCategory = "Database";
inline constexpr unsigned kDialect = 3;

// Days from the engine's date origin (1858-11-17) to TDateTime's (1899-12-30).
inline constexpr int64_t kDateOriginShift = 15018;
inline constexpr int64_t kMsPerDay = 86400000;

bool ContainsCode(const std::vector<intptr_t>& codes, intptr_t code);
TDbErrorKind Classify(const std::vector<intptr_t>& codes);
std::vector<intptr_t> ErrorCodes(const intptr_t* v);
// Traces the message and throws it as an error of the layer.
[[noreturn]] void ThrowLayer(const std::string& message, TDbErrorKind kind = dbeUsage);
// Settled once before the engine starts.
void EnsureLockFolder();
void EnsureUtf8FileNames();

// ---------------------------------------------------------------------------
// Engine: the master interface and the dispatcher, shut down once at exit.

class TEngine {
 public:
  // Never destroyed, so that attachments living in static objects can still
  // unregister; the engine itself is shut down by an exit handler.
  static TEngine& Get() {
    static TEngine* engine = [] {
      auto* e = new TEngine;
      std::atexit([] { TEngine::Get().Shutdown(); });
      return e;
    }();
    return *engine;
  }

  fb::IMaster* Master() const { return master_; }
  fb::IUtil* Util() const { return util_; }
  fb::IProvider* Provider() {
    std::lock_guard lock(mutex_);
    if (shut_) ThrowLayer("The database engine has been shut down");
    if (provider_ == nullptr) provider_ = master_->getDispatcher();
    return provider_;
  }

  void Register(TCore* core) {
    std::lock_guard lock(mutex_);
    cores_.insert(core);
  }
  void Unregister(TCore* core) {
    std::lock_guard lock(mutex_);
    cores_.erase(core);
  }
  void Shutdown();

 private:
  TEngine() {
    EnsureLockFolder();
    EnsureUtf8FileNames();
    master_ = fb::fb_get_master_interface();
    util_ = master_->getUtilInterface();
  }

  std::mutex mutex_;
  fb::IMaster* master_ = nullptr;
  fb::IUtil* util_ = nullptr;
  fb::IProvider* provider_ = nullptr;
  std::set<TCore*> cores_;
  bool shut_ = false;
};

// One engine call's status. Check() turns an error into EDatabaseError.
class TStatus {
 public:
  TStatus() : status_(TEngine::Get().Master()->getStatus()), wrapper_(status_) {}
  ~TStatus() { status_->dispose(); }
  TStatus(const TStatus&) = delete;
  TStatus& operator=(const TStatus&) = delete;

  fb::CheckStatusWrapper* operator&() { return &wrapper_; }
  bool Failed() const { return (wrapper_.getState() & fb::IStatus::STATE_ERRORS) != 0; }

  std::string Text() const {
    char buffer[2048] = {};
    TEngine::Get().Util()->formatStatus(buffer, sizeof buffer - 1, const_cast<fb::CheckStatusWrapper*>(&wrapper_));
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // Throws when the call failed. prefix goes before the engine's text; sql is
  // traced with the error but kept out of the message.
  void Check(const std::string& prefix = {}, std::string_view sql = {}) {
    if (!Failed()) return;
    std::vector<intptr_t> codes = ErrorCodes(wrapper_.getErrors());
    std::string message = prefix.empty() ? Text() : prefix + ": " + Text();
    if (sql.empty())
      comm::trace::Error(kCategory, message);
    else
      comm::trace::Error(kCategory, message + " [" + std::string(sql) + "]");
    TDbErrorKind kind = Classify(codes);
    throw EDatabaseError(message, kind, std::move(codes));
  }

 private:
  fb::IStatus* status_;
  fb::CheckStatusWrapper wrapper_;
};

// Shared state of one attachment. Transactions, statements and cursors hold it
// and register with it, so a detach can end them first.
class TCore {
 public:
  TCore() { TEngine::Get().Register(this); }
  ~TCore() {
    DetachAll(false);
    TEngine::Get().Unregister(this);
  }

  std::recursive_mutex mutex;
  // Held while the attachment is cancelled from another thread (which takes
  // no other lock, as a call of the attachment may hold `mutex` for long),
  // and while it is detached.
  std::mutex cancelMutex;
  fb::IAttachment* attachment = nullptr;
  std::filesystem::path file;
  std::set<TTransactionImpl*> transactions;
  std::set<TStatementImpl*> statements;
  std::set<TCursorImpl*> cursors;

  fb::IAttachment* Attachment() {
    if (attachment == nullptr) ThrowLayer("The database is not connected");
    return attachment;
  }

  // Ends every cursor, statement and transaction, then detaches (or drops the
  // file). Quiet at exit, when the trace may already be gone.
  void DetachAll(bool drop, bool quiet = false);
};

struct TColumn {
  unsigned type = 0;
  int subType = 0;
  unsigned length = 0;
  int scale = 0;
  unsigned charSet = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
  std::string alias;
  std::string field;
};

class TTransactionImpl {
 public:
  TTransactionImpl(std::shared_ptr<TCore> core, TTransactionKind kind) : core_(std::move(core)), kind_(kind) {
    std::lock_guard lock(core_->mutex);
    core_->transactions.insert(this);
  }
  ~TTransactionImpl() {
    std::lock_guard lock(core_->mutex);
    Invalidate();
    core_->transactions.erase(this);
  }

  TCore& Core() { return *core_; }
  bool Active() const { return handle_ != nullptr; }

  void Start() {
    std::lock_guard lock(core_->mutex);
    if (handle_ != nullptr) ThrowLayer("The transaction is already active");
    fb::IAttachment* att = core_->Attachment();
    static const unsigned char kReadCommitted[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                                   isc_tpb_rec_version, isc_tpb_nowait};
    static const unsigned char kReadCommittedRead[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                       isc_tpb_rec_version, isc_tpb_nowait};
    const unsigned char* tpb = nullptr;
    unsigned length = 0;
    if (kind_ == tkReadCommitted) {
      tpb = kReadCommitted;
      length = sizeof kReadCommitted;
    } else if (kind_ == tkReadCommittedRead) {
      tpb = kReadCommittedRead;
      length = sizeof kReadCommittedRead;
    }
    TStatus st;
    fb::ITransaction* t = att->startTransaction(&st, length, tpb);
    st.Check("Cannot start a transaction");
    handle_ = t;
  }

  // The engine handle, starting the transaction when it is not active.
  fb::ITransaction* Handle() {
    if (handle_ == nullptr) Start();
    return handle_;
  }

  void Commit();
  void Rollback();
  // Rolls back without raising (detach, destruction).
  void Invalidate() noexcept;

 private:
  void CloseCursors() noexcept;

  std::shared_ptr<TCore> core_;
  TTransactionKind kind_;
  fb::ITransaction* handle_ = nullptr;
};

class TStatementImpl {
 public:
  TStatementImpl(std::shared_ptr<TCore> core, std::string_view sql) : core_(std::move(core)), sql_(sql) {
    std::lock_guard lock(core_->mutex);
    fb::IAttachment* att = core_->Attachment();
    comm::trace::Note(kCategory, "Prepare: " + sql_);
    // The engine prepares only inside a transaction; a short read-only one will do.
    static const unsigned char kPrepareTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_nowait};
    TStatus st;
    fb::ITransaction* t = att->startTransaction(&st, sizeof kPrepareTpb, kPrepareTpb);
    st.Check("Cannot start a transaction");
    fb::IStatement* s = att->prepare(&st, t, static_cast<unsigned>(sql_.size()), sql_.c_str(), kDialect,
                                     fb::IStatement::PREPARE_PREFETCH_METADATA);
    {
      TStatus end;
      t->commit(&end);
      if (end.Failed()) t->release();
    }
    st.Check({}, sql_);
    handle_ = s;
    core_->statements.insert(this);
    try {
      Describe();
    } catch (...) {
      Invalidate();
      core_->statements.erase(this);
      throw;
    }
  }
  ~TStatementImpl() {
    std::lock_guard lock(core_->mutex);
    Invalidate();
    core_->statements.erase(this);
  }

  TCore& Core() { return *core_; }
  const std::string& Sql() const { return sql_; }
  const std::vector<TColumn>& Params() const { return params_; }
  const std::vector<TColumn>& Columns() const { return columns_; }
  unsigned OutLength() const { return outLength_; }
  fb::IMessageMetadata* OutMeta() const { return outMeta_; }

  fb::IStatement* Handle() {
    if (handle_ == nullptr) ThrowLayer("The statement is no longer prepared (database detached)");
    return handle_;
  }

  bool HasCursor() {
    TStatus st;
    unsigned flags = Handle()->getFlags(&st);
    st.Check({}, sql_);
    return (flags & fb::IStatement::FLAG_HAS_CURSOR) != 0;
  }

  // Builds the input message from the bound values.
  std::vector<unsigned char> Bind(const TParams& values) const;

  uint64_t Execute(TTransactionImpl& tr, const TParams& values) {
    std::lock_guard lock(core_->mutex);
    fb::IStatement* s = Handle();
    if (HasCursor()) ThrowLayer("A statement that returns rows must be opened, not executed: " + sql_);
    std::vector<unsigned char> in = Bind(values);
    std::vector<unsigned char> out(outLength_ + 8);
    fb::ITransaction* t = tr.Handle();
    TStatus st;
    s->execute(&st, t, inMeta_, in.empty() ? nullptr : in.data(), outMeta_, outLength_ ? out.data() : nullptr);
    st.Check({}, sql_);
    uint64_t affected = s->getAffectedRecords(&st);
    if (st.Failed()) return 0;
    return affected;
  }

  fb::IResultSet* OpenCursor(TTransactionImpl& tr, const TParams& values) {
    fb::IStatement* s = Handle();
    if (!HasCursor()) ThrowLayer("The statement returns no rows: " + sql_);
    std::vector<unsigned char> in = Bind(values);
    fb::ITransaction* t = tr.Handle();
    TStatus st;
    fb::IResultSet* rs = s->openCursor(&st, t, inMeta_, in.empty() ? nullptr : in.data(), outMeta_, 0);
    st.Check({}, sql_);
    return rs;
  }

  std::string Plan() {
    std::lock_guard lock(core_->mutex);
    TStatus st;
    const char* plan = Handle()->getPlan(&st, false);
    st.Check({}, sql_);
    std::string text = plan ? plan : "";
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(text.begin());
    return text;
  }

  void Invalidate() noexcept {
    if (inMeta_ != nullptr) inMeta_->release();
    if (outMeta_ != nullptr) outMeta_->release();
    inMeta_ = outMeta_ = nullptr;
    if (handle_ != nullptr) {
      TStatus st;
      handle_->free(&st);
      if (st.Failed()) handle_->release();
      handle_ = nullptr;
    }
  }

 private:
  static std::vector<TColumn> DescribeMeta(fb::IMessageMetadata* meta, const std::string& sql) {
    std::vector<TColumn> list;
    TStatus st;
    unsigned count = meta->getCount(&st);
    st.Check({}, sql);
    for (unsigned i = 0; i < count; ++i) {
      TColumn c;
      c.type = meta->getType(&st, i) & ~1u;
      c.subType = meta->getSubType(&st, i);
      c.length = meta->getLength(&st, i);
      c.scale = meta->getScale(&st, i);
      c.charSet = meta->getCharSet(&st, i);
      c.offset = meta->getOffset(&st, i);
      c.nullOffset = meta->getNullOffset(&st, i);
      const char* alias = meta->getAlias(&st, i);
      const char* field = meta->getField(&st, i);
      st.Check({}, sql);
      c.alias = alias ? alias : "";
      c.field = field ? field : "";
      list.push_back(std::move(c));
    }
    return list;
  }

  void Describe() {
    TStatus st;
    inMeta_ = handle_->getInputMetadata(&st);
    st.Check({}, sql_);
    outMeta_ = handle_->getOutputMetadata(&st);
    st.Check({}, sql_);
    params_ = DescribeMeta(inMeta_, sql_);
    columns_ = DescribeMeta(outMeta_, sql_);
    inLength_ = inMeta_->getMessageLength(&st);
    outLength_ = outMeta_->getMessageLength(&st);
    st.Check({}, sql_);
  }

  std::shared_ptr<TCore> core_;
  std::string sql_;
  fb::IStatement* handle_ = nullptr;
  fb::IMessageMetadata* inMeta_ = nullptr;
  fb::IMessageMetadata* outMeta_ = nullptr;
  unsigned inLength_ = 0, outLength_ = 0;
  std::vector<TColumn> params_, columns_;
};

class TCursorImpl {
 public:
  TCursorImpl(std::shared_ptr<TStatementImpl> statement, TTransactionImpl& tr)
      : statement_(std::move(statement)), core_(statement_->Core()), transaction_(&tr) {
    std::lock_guard lock(core_.mutex);
    buffer_.assign(statement_->OutLength() + 8, 0);
    core_.cursors.insert(this);
  }
  ~TCursorImpl() {
    std::lock_guard lock(core_.mutex);
    Invalidate();
    core_.cursors.erase(this);
  }

  void Open(const TParams& values) { handle_ = statement_->OpenCursor(*transaction_, values); }
  TTransactionImpl* Transaction() const { return transaction_; }
  TCore& Core() { return core_; }
  const std::vector<TColumn>& Columns() const { return statement_->Columns(); }
  const std::string& Sql() const { return statement_->Sql(); }

  bool Next() {
    std::lock_guard lock(core_.mutex);
    hasRow_ = false;
    if (ended_) return false;
    if (handle_ == nullptr) ThrowLayer("The cursor was closed before its last row: " + statement_->Sql());
    TStatus st;
    int result = handle_->fetchNext(&st, buffer_.data());
    st.Check({}, statement_->Sql());
    if (result == fb::IStatus::RESULT_OK) {
      hasRow_ = true;
      return true;
    }
    Invalidate();
    ended_ = true;
    return false;
  }

  const TColumn& Column(unsigned index) const {
    if (index >= Columns().size())
      ThrowLayer("Column " + std::to_string(index) + " does not exist in: " + statement_->Sql());
    return Columns()[index];
  }

  const unsigned char* Row() const {
    if (!hasRow_) ThrowLayer("The cursor has no current row: " + statement_->Sql());
    return buffer_.data();
  }

  // The whole content of a blob of the current row (text blobs of system tables, LIST()).
  std::string ReadBlob(ISC_QUAD id) {
    fb::ITransaction* t = transaction_->Handle();
    TStatus st;
    fb::IBlob* blob = core_.Attachment()->openBlob(&st, t, &id, 0, nullptr);
    st.Check({}, statement_->Sql());
    std::string text;
    char buffer[4096];
    for (;;) {
      unsigned n = 0;
      int result = blob->getSegment(&st, sizeof buffer, buffer, &n);
      if (st.Failed()) break;
      text.append(buffer, n);
      if (result != fb::IStatus::RESULT_OK && result != fb::IStatus::RESULT_SEGMENT) break;
    }
    if (st.Failed()) {
      blob->release();
      st.Check({}, statement_->Sql());
    }
    blob->close(&st);
    if (st.Failed()) blob->release();
    return text;
  }

  void Invalidate() noexcept {
    if (handle_ != nullptr) {
      TStatus st;
      handle_->close(&st);
      if (st.Failed()) handle_->release();
      handle_ = nullptr;
    }
    hasRow_ = false;
  }

 private:
  std::shared_ptr<TStatementImpl> statement_;
  TCore& core_;
  TTransactionImpl* transaction_;
  fb::IResultSet* handle_ = nullptr;
  std::vector<unsigned char> buffer_;
  bool hasRow_ = false;
  bool ended_ = false;
};

// The shared state of the database's attachment; error when not connected.
std::shared_ptr<TCore> ConnectedCore(const TDatabase& database);

// ---------------------------------------------------------------------------
// Binding and reading values.

template <class T>
void Put(unsigned char* buffer, unsigned offset, T value) {
  std::memcpy(buffer + offset, &value, sizeof value);
}

template <class T>
T Get(const unsigned char* buffer, unsigned offset) {
  T value;
  std::memcpy(&value, buffer + offset, sizeof value);
  return value;
}

const char* TypeName(unsigned type);

}  // namespace detail

}  // namespace db
