// The database layer's attachment: errors of the engine and of the layer,
// the engine's start (lock folder, file names) and shutdown, the
// generators, the program's database file, TDatabase and TCanceller.
// Transactions, statements and cursors have files of their own
// (DatabaseTransaction.cpp, DatabaseStatement.cpp, DatabaseCursor.cpp).
#include "Database.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <set>

#include "DatabaseImpl.h"
#include "Trace.h"

namespace db {

namespace detail {

// Checks each code in turn; an empty list gives false.
bool ContainsCode(const std::vector<intptr_t>& codes, intptr_t code) {
  for (intptr_t c : codes)
    if (c == code) return true;
  return false;
}

// The first matching test wins, so the order matters: a vector holding both isc_cancelled and
// isc_lock_conflict gives dbeCancelled, not dbeConflict. Codes matching none of the tests, an
// empty vector included, give dbeOther.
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
  // The status vector is a run of type/value pairs ended by isc_arg_end. Only isc_arg_cstring
  // carries two words after its type (length and pointer), so it is skipped whole. Example:
  // {isc_arg_gds, X, isc_arg_string, p, isc_arg_end} gives {X}. A null vector gives an empty list.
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

// Traces before throwing, so every layer error reaches the log. No engine codes are passed, so the
// error's Code() reads 0.
[[noreturn]] void ThrowLayer(const std::string& message, TDbErrorKind kind) {
  comm::trace::Error(kCategory, message);
  throw EDatabaseError(message, kind);
}

}  // namespace detail

namespace {

// A folder into which nobody but this user or root can put a file or a link.
bool Trusted(const std::filesystem::path& folder) {
  // Uses lstat, so the link itself is examined and never its target: a link to a folder fails
  // S_ISDIR. A group- or world-writable folder passes only when root owns it with the sticky bit,
  // as /tmp has. The last test requires that this process can actually create entries there.
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)) return false;
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

namespace detail {

// An existing FIREBIRD_LOCK is left alone. Example: with effective uid 1000 and the temp folder at
// /tmp, the private folder is /tmp/firebird-1000. When the shared folder is chosen, the variable
// stays unset and the engine uses its default.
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

// Only LC_CTYPE is touched, and only when the current codeset is not already UTF-8. Without a
// C.UTF-8 locale the engine keeps starting, and just warns.
void EnsureUtf8FileNames() {
  // The client converts file names with the character set of LC_CTYPE and
  // refuses every non-ASCII path under the "C" locale. Paths are UTF-8 here.
  const char* codeset = nl_langinfo(CODESET);
  if (codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0)) return;
  if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    comm::trace::Warning(kCategory, "No UTF-8 locale: file names must be ASCII");
}

}  // namespace detail

// The shared folder is created only when lstat reports ENOENT, and mkdir's result is ignored:
// Trusted decides either way. mkdir of the private folder may fail with EEXIST. The lstat that
// follows then requires a real folder owned by this user with no group or other bits, e.g. mode
// 0700 passes and 0750 does not.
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

namespace detail {

// The engine retries its fstat() calls for as long as errno reads EINTR,
// without looking at what the call returned. A signal that interrupted a
// wait of this thread (SIGTERM during the event loop's poll) leaves EINTR
// there, and the detach of the last attachment, which stats the engine's
// shared files, would then spin for good. Nothing the engine is handed may
// carry an old errno.
static void ClearStaleErrno() { errno = 0; }

// Every cursor, statement and transaction made on this attachment is invalidated first, even when
// nothing is attached, so later use fails instead of reaching dead handles.
void TCore::DetachAll(bool drop, bool quiet) {
  std::lock_guard lock(mutex);
  ClearStaleErrno();
  for (TCursorImpl* c : cursors) c->Invalidate();
  for (TStatementImpl* s : statements) s->Invalidate();
  for (TTransactionImpl* t : transactions) t->Invalidate();
  if (attachment == nullptr) return;
  // Taken so that TCanceller::Cancel cannot use the attachment while it is being detached or
  // cleared.
  std::lock_guard cancelLock(cancelMutex);
  TStatus st;
  if (drop) {
    attachment->dropDatabase(&st);
  } else {
    attachment->detach(&st);
  }
  // A failed detach or drop still gives up the handle, so the core ends unattached either way. A
  // failed drop then deletes the file itself.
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
  // A successful detach or drop releases the interface itself, so only the pointer is cleared
  // here.
  attachment = nullptr;
}

// A second call returns at once because of shut_. The set is copied under the lock and each core
// is then detached outside it, quietly.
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
    // Called after the detaches, so the engine stops with no attachment left.
    provider_->shutdown(&st, 0, fb_shutrsn_app_stopped);
    provider_->release();
    provider_ = nullptr;
  }
}

// Hands out a shared reference, so the core outlives a Detach that runs while the caller still
// uses it.
std::shared_ptr<TCore> ConnectedCore(const TDatabase& database) {
  if (!database.Connected()) ThrowLayer("The database is not connected");
  return database.Core();
}

}  // namespace detail

// ---------------------------------------------------------------------------

using detail::TCore;
using detail::TStatus;
using detail::ContainsCode;
using detail::ErrorCodes;
using detail::kCategory;
using detail::kDialect;
using detail::ThrowLayer;

EDatabaseError::EDatabaseError(const std::string& message, TDbErrorKind kind, std::vector<intptr_t> codes)
    : std::runtime_error(message), kind_(kind), codes_(std::move(codes)) {}

bool EDatabaseError::HasCode(intptr_t code) const { return ContainsCode(codes_, code); }

// Rejects values outside the enum, such as a TGenerator cast from 6, before they are used as an
// index.
const char* GeneratorName(TGenerator generator) {
  static const char* const kNames[GeneratorCount] = {"G_A_ID", "G_P_ID", "G_C_ID", "G_D_ID", "G_CD_ID", "G_E_ID"};
  if (generator >= GeneratorCount) ThrowLayer("Unknown generator");
  return kNames[generator];
}

// Falls back to the working folder when /proc/self/exe cannot be read.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path DefaultDatabaseFile() { return ProgramFolder() / DatabaseFileName; }

// Counts every byte that is not a continuation byte (10xxxxxx). Example: "aé" is 61 C3 A9, which
// gives 2.
size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void ShutdownEngine() { detail::TEngine::Get().Shutdown(); }

namespace {
// Registered with fb_shut_confirmation: answering 1 to fb_shutrsn_signal refuses that shutdown,
// while every other reason is allowed.
int RefuseShutdownOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }
}  // namespace

void KeepEngineOnSignals() {
  static std::once_flag once;
  // Registering twice would add the callback twice; call_once keeps later calls harmless.
  std::call_once(once, [] {
    ISC_STATUS_ARRAY status{};
    if (fb_shutdown_callback(status, RefuseShutdownOnSignal, fb_shut_confirmation, nullptr) != 0)
      comm::trace::Error(kCategory, "The engine may still shut itself down on a signal");
  });
}

// --- TDatabase -------------------------------------------------------------

struct TDatabase::TGenerators {
  // One prepared statement per generator, made on first use and reused after that.
  std::unique_ptr<TStatement> next[GeneratorCount];
};

TDatabase::TDatabase() = default;

// Destructors must not throw, so a failed detach is dropped here.
TDatabase::~TDatabase() {
  try {
    Detach();
  } catch (...) {
  }
}

namespace {

// Errors of the insert calls accumulate in st and are checked once at the end. dispose runs before
// that check, so the builder is freed even when building fails.
std::vector<unsigned char> BuildDpb(const TConnectOptions& options, bool create) {
  auto& engine = detail::TEngine::Get();
  TStatus st;
  fb::IXpbBuilder* dpb = engine.Util()->getXpbBuilder(&st, fb::IXpbBuilder::DPB, nullptr, 0);
  st.Check("Cannot build connection parameters");
  dpb->insertString(&st, isc_dpb_user_name, options.UserName.c_str());
  // An empty or unset password is left out of the parameters entirely.
  if (options.Password && !options.Password->empty()) dpb->insertString(&st, isc_dpb_password, options.Password->c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, options.CharSet.c_str());
  // Embedded engine only: never a server.
  dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
  // Page size, dialect, character set and forced writes apply only when a file is created.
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

// core_, file_ and options_ are set only after the attach succeeds. A failed Open therefore leaves
// the object unconnected and its earlier file and options unchanged.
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
  // symlink_status counts a dangling link as an existing path, so the engine never creates a file
  // through a link.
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
  // If the file cannot be restricted to mode 0600, it is dropped again, so no file with wider
  // access is left behind.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  if (ec) {
    std::string why = prefix + ": cannot restrict its access: " + ec.message();
    Drop();
    ThrowLayer(why, dbeOther);
  }
}

// The generator statements and the default transaction are destroyed while the attachment still
// exists, before DetachAll invalidates whatever else remains.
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

// A core whose detach has already run counts as unconnected.
bool TDatabase::Connected() const { return core_ && core_->attachment != nullptr; }

TCanceller TDatabase::Canceller() const {
  if (!Connected()) ThrowLayer("The database is not connected");
  return TCanceller(core_);
}

// A default-made or detached canceller does nothing. The lock serialises this with DetachAll.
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

// Created on first use and destroyed by Detach or Drop; the next call after that makes a fresh
// one.
TTransaction& TDatabase::DefaultTransaction() {
  if (!Connected()) ThrowLayer("The database is not connected");
  if (!default_) default_ = std::make_unique<TTransaction>(*this, tkDefault);
  return *default_;
}

// GeneratorName validates the value before it indexes the statement array.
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

// The core's mutex is held across the engine call. Check receives the SQL text along with the
// status.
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

}  // namespace db
