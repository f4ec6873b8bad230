#include "Database.h"

#include <firebird/Interface.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "Trace.h"

namespace db {

namespace fb = Firebird;

namespace {

constexpr std::string_view kCategory = "Database";
constexpr unsigned kDialect = 3;

// Days from the engine's date origin (1858-11-17) to TDateTime's (1899-12-30).
constexpr int64_t kDateOriginShift = 15018;
constexpr int64_t kMsPerDay = 86400000;

bool ContainsCode(const std::vector<intptr_t>& codes, intptr_t code) {
  for (intptr_t c : codes)
    if (c == code) return true;
  return false;
}

TDbErrorKind Classify(const std::vector<intptr_t>& codes) {
  if (ContainsCode(codes, isc_cancelled)) return dbeCancelled;
  if (ContainsCode(codes, isc_unique_key_violation) || ContainsCode(codes, isc_no_dup)) return dbeUniqueKey;
  if (ContainsCode(codes, isc_foreign_key)) return dbeForeignKey;
  if (ContainsCode(codes, isc_lock_conflict) || ContainsCode(codes, isc_update_conflict) ||
      ContainsCode(codes, isc_deadlock) || ContainsCode(codes, isc_concurrent_transaction))
    return dbeConflict;
  if (ContainsCode(codes, isc_malformed_string) || ContainsCode(codes, isc_transliteration_failed) ||
      ContainsCode(codes, isc_string_truncation) || ContainsCode(codes, isc_arith_except))
    return dbeBadValue;
  return dbeOther;
}

// Walks a status vector and collects its engine error codes.
std::vector<intptr_t> ErrorCodes(const intptr_t* v) {
  std::vector<intptr_t> codes;
  if (v == nullptr) return codes;
  while (*v != isc_arg_end) {
    intptr_t type = *v++;
    if (type == isc_arg_cstring) {
      v += 2;
      continue;
    }
    intptr_t value = *v++;
    if (type == isc_arg_gds && value != 0) codes.push_back(value);
  }
  return codes;
}

[[noreturn]] void ThrowLayer(const std::string& message, TDbErrorKind kind = dbeUsage) {
  comm::trace::Error(kCategory, message);
  throw EDatabaseError(message, kind);
}

// A folder into which nobody but this user or root can put a file or a link.
bool Trusted(const std::filesystem::path& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

void EnsureLockFolder() {
  // The engine keeps its lock files in /tmp/firebird unless FIREBIRD_LOCK says
  // otherwise. Whoever can write there can plant links the engine follows, so
  // a folder that others may write is replaced by a private one.
  if (std::getenv("FIREBIRD_LOCK") != nullptr) return;
  const std::filesystem::path shared = "/tmp/firebird";
  std::error_code ec;
  std::filesystem::path own = std::filesystem::temp_directory_path(ec);
  if (ec) own = "/tmp";
  own /= "firebird-" + std::to_string(geteuid());
  const std::filesystem::path folder = ChooseLockFolder(shared, own);
  if (folder.empty()) {
    comm::trace::Warning(kCategory, "No usable lock folder " + own.string());
    return;
  }
  if (folder == shared) return;
  setenv("FIREBIRD_LOCK", folder.c_str(), 0);
  comm::trace::Note(kCategory, "Lock folder " + folder.string());
}

void EnsureUtf8FileNames() {
  // The client converts file names with the character set of LC_CTYPE and
  // refuses every non-ASCII path under the "C" locale. Paths are UTF-8 here.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0)) return;
  if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    comm::trace::Warning(kCategory, "No UTF-8 locale: file names must be ASCII");
}

}  // namespace

std::filesystem::path ChooseLockFolder(const std::filesystem::path& shared, const std::filesystem::path& own) {
  // A missing shared folder is made here, private: the engine would make it
  // writable by its group.
  struct stat st {};
  if (lstat(shared.c_str(), &st) != 0 && errno == ENOENT) mkdir(shared.c_str(), 0700);
  if (Trusted(shared)) return shared;
  mkdir(own.c_str(), 0700);
  if (lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return {};
  return own;
}

// ---------------------------------------------------------------------------
// Engine: the master interface and the dispatcher, shut down once at exit.

namespace detail {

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

// The engine retries its fstat() calls for as long as errno reads EINTR,
// without looking at what the call returned. A signal that interrupted a
// wait of this thread (SIGTERM during the event loop's poll) leaves EINTR
// there, and the detach of the last attachment, which stats the engine's
// shared files, would then spin for good. Nothing the engine is handed may
// carry an old errno.
static void ClearStaleErrno() { errno = 0; }

void TCore::DetachAll(bool drop, bool quiet) {
  std::lock_guard lock(mutex);
  ClearStaleErrno();
  for (TCursorImpl* c : cursors) c->Invalidate();
  for (TStatementImpl* s : statements) s->Invalidate();
  for (TTransactionImpl* t : transactions) t->Invalidate();
  if (attachment == nullptr) return;
  std::lock_guard cancelLock(cancelMutex);
  TStatus st;
  if (drop) {
    attachment->dropDatabase(&st);
  } else {
    attachment->detach(&st);
  }
  if (st.Failed()) {
    if (!quiet) comm::trace::Error(kCategory, (drop ? "Drop failed: " : "Detach failed: ") + st.Text());
    attachment->release();
    attachment = nullptr;
    if (drop) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
    }
    return;
  }
  if (!quiet) comm::trace::Note(kCategory, (drop ? "Dropped " : "Detached ") + file.string());
  attachment = nullptr;
}

void TEngine::Shutdown() {
  std::set<TCore*> cores;
  {
    std::lock_guard lock(mutex_);
    if (shut_) return;
    shut_ = true;
    cores = cores_;
  }
  for (TCore* c : cores) c->DetachAll(false, true);
  if (provider_ != nullptr) {
    TStatus st;
    ClearStaleErrno();
    provider_->shutdown(&st, 0, fb_shutrsn_app_stopped);
    provider_->release();
    provider_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Binding and reading values.

namespace {

unsigned BytesPerChar(unsigned charSet) {
  switch (charSet & 0xFF) {
    case 3:  // UNICODE_FSS
      return 3;
    case 4:   // UTF8
    case 69:  // GB18030
      return 4;
    case 5:   // SJIS_0208
    case 6:   // EUCJ_0208
    case 44:  // KSC_5601
    case 56:  // BIG_5
    case 57:  // GB_2312
    case 67:  // GBK
    case 68:  // CP943C
      return 2;
    default:
      return 1;
  }
}

const char* TypeName(unsigned type) {
  switch (type) {
    case SQL_SHORT: return "smallint";
    case SQL_LONG: return "integer";
    case SQL_INT64: return "bigint";
    case SQL_VARYING: return "varchar";
    case SQL_TEXT: return "char";
    case SQL_TIMESTAMP: return "timestamp";
    case SQL_TYPE_DATE: return "date";
    case SQL_TYPE_TIME: return "time";
    case SQL_BLOB: return "blob";
    case SQL_DOUBLE: return "double precision";
    case SQL_FLOAT: return "float";
    case SQL_BOOLEAN: return "boolean";
    default: return "unsupported type";
  }
}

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

std::string ParamText(size_t index) { return "Parameter " + std::to_string(index + 1); }

void PutInteger(unsigned char* buf, const TColumn& p, size_t index, int64_t v) {
  if (p.scale != 0) ThrowLayer(ParamText(index) + " is a scaled number; the layer binds only whole numbers");
  switch (p.type) {
    case SQL_SHORT:
      if (v < INT16_MIN || v > INT16_MAX) ThrowLayer(ParamText(index) + " is out of the smallint range");
      Put<int16_t>(buf, p.offset, static_cast<int16_t>(v));
      return;
    case SQL_LONG:
      if (v < INT32_MIN || v > INT32_MAX) ThrowLayer(ParamText(index) + " is out of the integer range");
      Put<int32_t>(buf, p.offset, static_cast<int32_t>(v));
      return;
    case SQL_INT64:
      Put<int64_t>(buf, p.offset, v);
      return;
    default:
      ThrowLayer(ParamText(index) + " takes " + TypeName(p.type) + ", not a number");
  }
}

void PutText(unsigned char* buf, const TColumn& p, size_t index, const std::string& v) {
  if (p.type != SQL_VARYING && p.type != SQL_TEXT)
    ThrowLayer(ParamText(index) + " takes " + TypeName(p.type) + ", not text");
  unsigned bpc = BytesPerChar(p.charSet);
  size_t limit = p.length / bpc;
  size_t length = bpc == 1 ? v.size() : Utf8Length(v);
  if (length > limit)
    ThrowLayer(ParamText(index) + " is " + std::to_string(length) + " characters long; the limit is " +
                   std::to_string(limit),
               dbeTooLong);
  if (v.size() > p.length)
    ThrowLayer(ParamText(index) + " is " + std::to_string(v.size()) + " bytes long; the limit is " +
                   std::to_string(p.length) + " bytes",
               dbeTooLong);
  if (p.type == SQL_VARYING) {
    Put<uint16_t>(buf, p.offset, static_cast<uint16_t>(v.size()));
    std::memcpy(buf + p.offset + sizeof(uint16_t), v.data(), v.size());
  } else {
    std::memset(buf + p.offset, ' ', p.length);
    std::memcpy(buf + p.offset, v.data(), v.size());
  }
}

void PutDateTime(unsigned char* buf, const TColumn& p, size_t index, const comm::TDateTime& v) {
  int64_t ms = v.MsSinceEpoch();
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  ISC_DATE date = static_cast<ISC_DATE>(days + kDateOriginShift);
  ISC_TIME time = static_cast<ISC_TIME>(rest * 10);
  switch (p.type) {
    case SQL_TIMESTAMP:
      Put<ISC_DATE>(buf, p.offset, date);
      Put<ISC_TIME>(buf, p.offset + sizeof(ISC_DATE), time);
      return;
    case SQL_TYPE_DATE:
      Put<ISC_DATE>(buf, p.offset, date);
      return;
    case SQL_TYPE_TIME:
      Put<ISC_TIME>(buf, p.offset, time);
      return;
    default:
      ThrowLayer(ParamText(index) + " takes " + TypeName(p.type) + ", not a timestamp");
  }
}

comm::TDateTime FromEngine(ISC_DATE date, ISC_TIME time) {
  int64_t ms = (static_cast<int64_t>(date) - kDateOriginShift) * kMsPerDay + time / 10;
  return comm::TDateTime::FromMsSinceEpoch(ms);
}

}  // namespace

std::vector<unsigned char> TStatementImpl::Bind(const TParams& values) const {
  if (values.size() != params_.size())
    ThrowLayer("The statement takes " + std::to_string(params_.size()) + " parameters, " +
               std::to_string(values.size()) + " given: " + sql_);
  std::vector<unsigned char> buffer(inLength_ + 8, 0);
  unsigned char* buf = buffer.data();
  for (size_t i = 0; i < values.size(); ++i) {
    const TColumn& p = params_[i];
    const TParam& v = values[i];
    bool null = std::holds_alternative<std::monostate>(v);
    Put<int16_t>(buf, p.nullOffset, null ? -1 : 0);
    if (null) continue;
    if (auto* x = std::get_if<int16_t>(&v))
      PutInteger(buf, p, i, *x);
    else if (auto* y = std::get_if<int32_t>(&v))
      PutInteger(buf, p, i, *y);
    else if (auto* z = std::get_if<int64_t>(&v))
      PutInteger(buf, p, i, *z);
    else if (auto* s = std::get_if<std::string>(&v))
      PutText(buf, p, i, *s);
    else if (auto* d = std::get_if<comm::TDateTime>(&v))
      PutDateTime(buf, p, i, *d);
  }
  return buffer;
}

}  // namespace detail

// ---------------------------------------------------------------------------

using detail::TCore;
using detail::TStatus;

EDatabaseError::EDatabaseError(const std::string& message, TDbErrorKind kind, std::vector<intptr_t> codes)
    : std::runtime_error(message), kind_(kind), codes_(std::move(codes)) {}

bool EDatabaseError::HasCode(intptr_t code) const { return ContainsCode(codes_, code); }

const char* GeneratorName(TGenerator generator) {
  static const char* const kNames[GeneratorCount] = {"G_A_ID", "G_P_ID", "G_C_ID", "G_D_ID", "G_CD_ID", "G_E_ID"};
  if (generator >= GeneratorCount) ThrowLayer("Unknown generator");
  return kNames[generator];
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path DefaultDatabaseFile() { return ProgramFolder() / DatabaseFileName; }

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void ShutdownEngine() { detail::TEngine::Get().Shutdown(); }

namespace {
int RefuseShutdownOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }
}  // namespace

void KeepEngineOnSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    ISC_STATUS_ARRAY status{};
    if (fb_shutdown_callback(status, RefuseShutdownOnSignal, fb_shut_confirmation, nullptr) != 0)
      comm::trace::Error(kCategory, "The engine may still shut itself down on a signal");
  });
}

// --- TDatabase -------------------------------------------------------------

struct TDatabase::TGenerators {
  std::unique_ptr<TStatement> next[GeneratorCount];
};

TDatabase::TDatabase() = default;

TDatabase::~TDatabase() {
  try {
    Detach();
  } catch (...) {
  }
}

namespace {

std::vector<unsigned char> BuildDpb(const TConnectOptions& options, bool create) {
  auto& engine = detail::TEngine::Get();
  TStatus st;
  fb::IXpbBuilder* dpb = engine.Util()->getXpbBuilder(&st, fb::IXpbBuilder::DPB, nullptr, 0);
  st.Check("Cannot build connection parameters");
  dpb->insertString(&st, isc_dpb_user_name, options.UserName.c_str());
  if (options.Password && !options.Password->empty()) dpb->insertString(&st, isc_dpb_password, options.Password->c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, options.CharSet.c_str());
  // Embedded engine only: never a server.
  dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
  if (create) {
    dpb->insertInt(&st, isc_dpb_page_size, 8192);
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    dpb->insertString(&st, isc_dpb_set_db_charset, options.CharSet.c_str());
    dpb->insertInt(&st, isc_dpb_force_write, 1);
  }
  std::vector<unsigned char> bytes;
  if (!st.Failed()) {
    const unsigned char* b = dpb->getBuffer(&st);
    unsigned n = dpb->getBufferLength(&st);
    if (!st.Failed()) bytes.assign(b, b + n);
  }
  dpb->dispose();
  st.Check("Cannot build connection parameters");
  return bytes;
}

}  // namespace

void TDatabase::Open(const std::filesystem::path& file, const TConnectOptions& options) {
  if (Connected()) ThrowLayer("The database is already connected: " + file_.string());
  auto& engine = detail::TEngine::Get();
  fb::IProvider* provider = engine.Provider();
  std::vector<unsigned char> dpb = BuildDpb(options, false);
  auto core = std::make_shared<TCore>();
  core->file = file;
  comm::trace::Note(kCategory, "Open " + file.string());
  TStatus st;
  std::string path = file.string();
  fb::IAttachment* att = provider->attachDatabase(&st, path.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  st.Check("Cannot open database \"" + path + "\"");
  core->attachment = att;
  core_ = std::move(core);
  file_ = file;
  options_ = options;
}

void TDatabase::Create(const std::filesystem::path& file, const TConnectOptions& options) {
  if (Connected()) ThrowLayer("The database is already connected: " + file_.string());
  std::string path = file.string();
  std::string prefix = "Cannot create database \"" + path + "\"";
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
    ThrowLayer(prefix + ": the file already exists", dbeOther);
  std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  if (!std::filesystem::is_directory(folder, ec))
    ThrowLayer(prefix + ": the folder \"" + folder.string() + "\" does not exist", dbeOther);
  auto& engine = detail::TEngine::Get();
  fb::IProvider* provider = engine.Provider();
  std::vector<unsigned char> dpb = BuildDpb(options, true);
  auto core = std::make_shared<TCore>();
  core->file = file;
  comm::trace::Note(kCategory, "Create " + path);
  TStatus st;
  fb::IAttachment* att = provider->createDatabase(&st, path.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
  st.Check(prefix);
  core->attachment = att;
  core_ = std::move(core);
  file_ = file;
  options_ = options;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  if (ec) {
    std::string why = prefix + ": cannot restrict its access: " + ec.message();
    Drop();
    ThrowLayer(why, dbeOther);
  }
}

void TDatabase::Detach() {
  generators_.reset();
  default_.reset();
  if (core_) {
    core_->DetachAll(false);
    core_.reset();
  }
}

void TDatabase::Drop() {
  generators_.reset();
  default_.reset();
  if (core_) {
    core_->DetachAll(true);
    core_.reset();
  }
}

bool TDatabase::Connected() const { return core_ && core_->attachment != nullptr; }

TCanceller TDatabase::Canceller() const {
  if (!Connected()) ThrowLayer("The database is not connected");
  return TCanceller(core_);
}

void TCanceller::Cancel() const {
  if (!core_) return;
  std::lock_guard lock(core_->cancelMutex);
  if (core_->attachment == nullptr) return;
  TStatus st;
  core_->attachment->cancelOperation(&st, fb_cancel_raise);
  // "Nothing to cancel" when no call runs: nothing to do then.
  if (st.Failed() && !ContainsCode(ErrorCodes((&st)->getErrors()), isc_nothing_to_cancel))
    comm::trace::Warning(kCategory, "Cancel failed: " + st.Text());
}

TTransaction& TDatabase::DefaultTransaction() {
  if (!Connected()) ThrowLayer("The database is not connected");
  if (!default_) default_ = std::make_unique<TTransaction>(*this, tkDefault);
  return *default_;
}

int64_t TDatabase::NextValue(TTransaction& transaction, TGenerator generator) {
  const char* name = GeneratorName(generator);
  if (!generators_) generators_ = std::make_unique<TGenerators>();
  auto& statement = generators_->next[generator];
  if (!statement)
    statement = std::make_unique<TStatement>(*this, std::string("SELECT NEXT VALUE FOR ") + name + " FROM RDB$DATABASE");
  TCursor cursor = statement->Open(transaction);
  if (!cursor.Next()) ThrowLayer(std::string("No value from generator ") + name, dbeOther);
  return cursor.AsInt64(0u);
}

void TDatabase::ExecuteImmediate(TTransaction& transaction, std::string_view sql) {
  if (!Connected()) ThrowLayer("The database is not connected");
  std::lock_guard lock(core_->mutex);
  std::string text(sql);
  comm::trace::Note(kCategory, "Execute: " + text);
  fb::ITransaction* t = transaction.Impl().Handle();
  TStatus st;
  core_->Attachment()->execute(&st, t, static_cast<unsigned>(text.size()), text.c_str(), kDialect, nullptr, nullptr,
                               nullptr, nullptr);
  st.Check({}, text);
}

// --- TTransaction ----------------------------------------------------------

namespace {
std::shared_ptr<TCore> ConnectedCore(const TDatabase& database) {
  if (!database.Connected()) ThrowLayer("The database is not connected");
  return database.Core();
}
}  // namespace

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

// --- TStatement ------------------------------------------------------------

TStatement::TStatement(TDatabase& database, std::string_view sql)
    : impl_(std::make_shared<detail::TStatementImpl>(ConnectedCore(database), sql)) {}

TStatement::~TStatement() = default;

uint64_t TStatement::Execute(TTransaction& transaction, const TParams& params) {
  if (&transaction.Impl().Core() != &impl_->Core()) ThrowLayer("The transaction belongs to another attachment");
  return impl_->Execute(transaction.Impl(), params);
}

TCursor TStatement::Open(TTransaction& transaction, const TParams& params) {
  if (&transaction.Impl().Core() != &impl_->Core()) ThrowLayer("The transaction belongs to another attachment");
  std::lock_guard lock(impl_->Core().mutex);
  auto cursor = std::make_shared<detail::TCursorImpl>(impl_, transaction.Impl());
  cursor->Open(params);
  return TCursor(std::move(cursor));
}

const std::string& TStatement::Sql() const { return impl_->Sql(); }
unsigned TStatement::ParamCount() const { return static_cast<unsigned>(impl_->Params().size()); }
unsigned TStatement::ColumnCount() const { return static_cast<unsigned>(impl_->Columns().size()); }
std::string TStatement::Plan() const { return impl_->Plan(); }

// --- TCursor ---------------------------------------------------------------

TCursor::TCursor(std::shared_ptr<detail::TCursorImpl> impl) : impl_(std::move(impl)) {}
TCursor::TCursor(TCursor&&) noexcept = default;
TCursor& TCursor::operator=(TCursor&&) noexcept = default;
TCursor::~TCursor() = default;

bool TCursor::Next() {
  if (!impl_) ThrowLayer("The cursor is empty");
  return impl_->Next();
}

void TCursor::Close() {
  if (!impl_) return;
  std::lock_guard lock(impl_->Core().mutex);
  impl_->Invalidate();
}

unsigned TCursor::ColumnCount() const { return impl_ ? static_cast<unsigned>(impl_->Columns().size()) : 0; }

unsigned TCursor::ColumnIndex(std::string_view name) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  const auto& columns = impl_->Columns();
  for (unsigned i = 0; i < columns.size(); ++i)
    if (columns[i].alias == name) return i;
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  for (unsigned i = 0; i < columns.size(); ++i)
    if (same(columns[i].alias, name) || (columns[i].alias.empty() && same(columns[i].field, name))) return i;
  ThrowLayer("No column named " + std::string(name) + " in: " + impl_->Sql());
}

std::string TCursor::ColumnName(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  const auto& c = impl_->Column(column);
  return c.alias.empty() ? c.field : c.alias;
}

bool TCursor::IsNull(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  return detail::Get<int16_t>(impl_->Row(), c.nullOffset) != 0;
}

int64_t TCursor::AsInt64(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  const unsigned char* row = impl_->Row();
  if (detail::Get<int16_t>(row, c.nullOffset) != 0) return 0;
  if (c.scale != 0 && c.type != SQL_BOOLEAN)
    ThrowLayer("Column " + ColumnName(column) + " is a scaled number, not a whole number");
  switch (c.type) {
    case SQL_SHORT: return detail::Get<int16_t>(row, c.offset);
    case SQL_LONG: return detail::Get<int32_t>(row, c.offset);
    case SQL_INT64: return detail::Get<int64_t>(row, c.offset);
    case SQL_BOOLEAN: return detail::Get<unsigned char>(row, c.offset) != 0 ? 1 : 0;
    default: ThrowLayer("Column " + ColumnName(column) + " is " + detail::TypeName(c.type) + ", not a number");
  }
}

int32_t TCursor::AsInt(unsigned column) const {
  int64_t v = AsInt64(column);
  if (v < INT32_MIN || v > INT32_MAX) ThrowLayer("Column " + ColumnName(column) + " is out of the integer range");
  return static_cast<int32_t>(v);
}

std::string TCursor::AsString(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  const unsigned char* row = impl_->Row();
  if (detail::Get<int16_t>(row, c.nullOffset) != 0) return {};
  switch (c.type) {
    case SQL_VARYING: {
      uint16_t n = detail::Get<uint16_t>(row, c.offset);
      if (n > c.length) n = static_cast<uint16_t>(c.length);
      return std::string(reinterpret_cast<const char*>(row + c.offset + sizeof(uint16_t)), n);
    }
    case SQL_TEXT: {
      std::string text(reinterpret_cast<const char*>(row + c.offset), c.length);
      if ((c.charSet & 0xFF) != 1)  // OCTETS keep their bytes
        while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_BOOLEAN:
      if (c.scale == 0 || c.type == SQL_BOOLEAN) return std::to_string(AsInt64(column));
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
      return AsDateTime(column).ToString();
    case SQL_BLOB:
      return impl_->ReadBlob(detail::Get<ISC_QUAD>(row, c.offset));
    default:
      break;
  }
  ThrowLayer("Column " + ColumnName(column) + " is " + detail::TypeName(c.type) + ", which the layer does not read");
}

comm::TDateTime TCursor::AsDateTime(unsigned column) const {
  if (!impl_) ThrowLayer("The cursor is empty");
  std::lock_guard lock(impl_->Core().mutex);
  const auto& c = impl_->Column(column);
  const unsigned char* row = impl_->Row();
  if (detail::Get<int16_t>(row, c.nullOffset) != 0) return {};
  switch (c.type) {
    case SQL_TIMESTAMP:
      return detail::FromEngine(detail::Get<ISC_DATE>(row, c.offset),
                                detail::Get<ISC_TIME>(row, c.offset + sizeof(ISC_DATE)));
    case SQL_TYPE_DATE:
      return detail::FromEngine(detail::Get<ISC_DATE>(row, c.offset), 0);
    default:
      ThrowLayer("Column " + ColumnName(column) + " is " + detail::TypeName(c.type) + ", not a timestamp");
  }
}

}  // namespace db
