#pragma once
// The workstation's database layer: a thin layer over the Firebird 3 C++
// interface, embedded engine only. One attachment per TDatabase, any number of
// explicit transactions on it, statements prepared once and run with bound
// parameters, forward-only cursors, and the generators of the schema.
// SQL texts and errors are traced; bound values never are. No Qt.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DateTime.h"

namespace db {

// Kind of a database error, as far as callers need to tell them apart.
enum TDbErrorKind : uint8_t {
  dbeOther,       // any other engine or layer error
  dbeConflict,    // lock or update conflict with another transaction
  dbeUniqueKey,   // primary or unique key violation
  dbeForeignKey,  // foreign key violation
  dbeTooLong,     // a bound text is longer than its parameter allows
  dbeUsage,       // the layer was used wrongly (not connected, bad type, ...)
  dbeCancelled,   // the call was cancelled from another thread (TCanceller)
  dbeBadValue     // the engine refused a bound value itself (malformed or untranslatable text, truncation, overflow)
};

// The one error type of the layer. The message holds the engine's own status
// text (and the file path where a file is concerned); never a bound value.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message, TDbErrorKind kind = dbeOther,
                          std::vector<intptr_t> codes = {});
  TDbErrorKind Kind() const { return kind_; }
  // The engine's primary error code (isc_...), 0 for errors of the layer itself.
  intptr_t Code() const { return codes_.empty() ? 0 : codes_.front(); }
  // Every engine error code of the status vector, primary first.
  const std::vector<intptr_t>& Codes() const { return codes_; }
  bool HasCode(intptr_t code) const;

 private:
  TDbErrorKind kind_;
  std::vector<intptr_t> codes_;
};

// The six generators of the schema; their names come from this list only.
enum TGenerator : uint8_t { genArea, genPort, genController, genDoor, genCard, genEvent };
inline constexpr int GeneratorCount = 6;
// "G_A_ID", "G_P_ID", "G_C_ID", "G_D_ID", "G_CD_ID", "G_E_ID".
const char* GeneratorName(TGenerator generator);

// Transaction parameters.
enum TTransactionKind : uint8_t {
  tkDefault,            // no parameters: the engine's default (concurrency, write, wait)
  tkReadCommitted,      // read_committed, rec_version, nowait (write)
  tkReadCommittedRead   // read_committed, rec_version, nowait, read
};

struct TConnectOptions {
  std::string UserName = "sysdba";
  // Administrator password from the settings; none when unset. Never traced.
  std::optional<std::string> Password;
  std::string CharSet = "UNICODE_FSS";
};

// Database file name of the program.
inline constexpr const char* DatabaseFileName = "VeltranaTool.fdb";
// Folder of the running program file.
std::filesystem::path ProgramFolder();
// The program's folder plus "VeltranaTool.fdb".
std::filesystem::path DefaultDatabaseFile();

// The folder for the engine's lock files: `shared` when nobody but this user
// or root can put anything into it (a real folder of this user or root that
// only its owner may write, or root's with the sticky bit; a missing one is
// made so), else `own`, made 0700. Empty when neither is fit.
std::filesystem::path ChooseLockFolder(const std::filesystem::path& shared, const std::filesystem::path& own);

// A bound parameter value. std::monostate (or Null) binds SQL NULL; text is UTF-8;
// a timestamp is local time with millisecond resolution.
using TParam = std::variant<std::monostate, int16_t, int32_t, int64_t, std::string, comm::TDateTime>;
using TParams = std::vector<TParam>;
inline constexpr std::monostate Null{};
template <class T>
TParam OrNull(const std::optional<T>& v) {
  return v ? TParam(*v) : TParam(Null);
}

namespace detail {
class TCore;
class TTransactionImpl;
class TStatementImpl;
class TCursorImpl;
}  // namespace detail

class TTransaction;
class TCanceller;

class TDatabase {
 public:
  TDatabase();
  ~TDatabase();  // detaches when still attached, rolling back open transactions
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  // Opens an existing file with the embedded engine (never creates one).
  void Open(const std::filesystem::path& file = DefaultDatabaseFile(), const TConnectOptions& options = {});
  // Creates a new empty file (dialect 3, page size 8192, default character set
  // UNICODE_FSS, forced writes on, mode 0600) and stays attached to it.
  // Refuses an existing path.
  void Create(const std::filesystem::path& file, const TConnectOptions& options = {});
  // Rolls back open transactions, frees statements and detaches. Objects made
  // on this attachment fail from then on; DefaultTransaction() is destroyed.
  void Detach();
  // Detaches and deletes the file (used to drop a half-made file).
  void Drop();
  bool Connected() const;
  const std::filesystem::path& File() const { return file_; }
  // The options of the last Open or Create: another attachment to the same
  // file opens with them.
  const TConnectOptions& Options() const { return options_; }
  // Cancels this attachment's running call from another thread.
  TCanceller Canceller() const;  // error when not connected

  // The connection's default transaction (no parameters); scripts run in it.
  TTransaction& DefaultTransaction();

  // Next value of a generator (step 1); it is not handed back by a rollback.
  int64_t NextValue(TTransaction& transaction, TGenerator generator);

  // Runs one SQL text without parameters (script statements and DDL).
  void ExecuteImmediate(TTransaction& transaction, std::string_view sql);

  std::shared_ptr<detail::TCore> Core() const { return core_; }

 private:
  std::shared_ptr<detail::TCore> core_;
  std::filesystem::path file_;
  TConnectOptions options_;
  std::unique_ptr<TTransaction> default_;
  struct TGenerators;
  std::unique_ptr<TGenerators> generators_;
};

// A transaction of one attachment. Several may be open at once. Statements
// start an inactive transaction on use; destroying an active one rolls it back.
class TTransaction {
 public:
  TTransaction(TDatabase& database, TTransactionKind kind = tkDefault);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void Start();  // error when already active
  void Commit();
  void Rollback();
  bool Active() const;
  TTransactionKind Kind() const { return kind_; }

  detail::TTransactionImpl& Impl() const { return *impl_; }

 private:
  TTransactionKind kind_;
  std::shared_ptr<detail::TTransactionImpl> impl_;
};

class TCursor;

// A statement prepared once; run any number of times with bound parameters.
// Text parameters are checked against the character length their metadata
// declares; an over-long value fails before execution.
class TStatement {
 public:
  TStatement(TDatabase& database, std::string_view sql);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // Runs a statement that returns no rows; gives the number of rows affected.
  uint64_t Execute(TTransaction& transaction, const TParams& params = {});
  // Opens a cursor on a statement that returns rows.
  TCursor Open(TTransaction& transaction, const TParams& params = {});

  const std::string& Sql() const;
  unsigned ParamCount() const;
  unsigned ColumnCount() const;
  // The engine's plan for the statement.
  std::string Plan() const;

 private:
  std::shared_ptr<detail::TStatementImpl> impl_;
};

// Rows of an open statement, read forward. Columns by index (from 0) or name.
class TCursor {
 public:
  TCursor(TCursor&&) noexcept;
  TCursor& operator=(TCursor&&) noexcept;
  ~TCursor();

  // Moves to the next row; false when there is none (the cursor then closes).
  bool Next();
  void Close();

  unsigned ColumnCount() const;
  unsigned ColumnIndex(std::string_view name) const;  // error when there is no such column
  std::string ColumnName(unsigned column) const;

  bool IsNull(unsigned column) const;
  bool IsNull(std::string_view name) const { return IsNull(ColumnIndex(name)); }
  // Integer columns (any width, scale 0); a null reads as 0.
  int64_t AsInt64(unsigned column) const;
  int64_t AsInt64(std::string_view name) const { return AsInt64(ColumnIndex(name)); }
  int32_t AsInt(unsigned column) const;
  int32_t AsInt(std::string_view name) const { return AsInt(ColumnIndex(name)); }
  // Text columns as UTF-8 (fixed-length text without its padding, blobs
  // whole); integers and timestamps as their text; a null reads as "".
  std::string AsString(unsigned column) const;
  std::string AsString(std::string_view name) const { return AsString(ColumnIndex(name)); }
  // Timestamp or date columns; a null reads as the epoch.
  comm::TDateTime AsDateTime(unsigned column) const;
  comm::TDateTime AsDateTime(std::string_view name) const { return AsDateTime(ColumnIndex(name)); }

 private:
  friend class TStatement;
  explicit TCursor(std::shared_ptr<detail::TCursorImpl> impl);
  std::shared_ptr<detail::TCursorImpl> impl_;
};

// Cancels, from any thread, the engine call that runs on one attachment (a
// statement being prepared, executed or fetched): that call fails with a
// dbeCancelled error, and the attachment stays usable. When no call runs,
// nothing happens; a cancel that comes just as a call ends may still end
// the attachment's next call. Copies cancel the same attachment; once it
// is detached, Cancel does nothing.
class TCanceller {
 public:
  void Cancel() const;

 private:
  friend class TDatabase;
  explicit TCanceller(std::shared_ptr<detail::TCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::TCore> core_;
};

// Shuts the engine down: detaches whatever is still attached, then stops the
// engine. Runs by itself once when the program ends; harmless to call twice.
void ShutdownEngine();

// For a program that ends on SIGINT and SIGTERM in its own order (it stops
// its work first, then detaches): from this call on the engine refuses to
// shut itself down on those signals, as its client library otherwise does on
// its own, cutting every attachment while the program still uses it.
void KeepEngineOnSignals();

// Number of characters of a UTF-8 text (code points).
size_t Utf8Length(std::string_view text);

}  // namespace db
