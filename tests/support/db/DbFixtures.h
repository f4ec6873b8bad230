#pragma once
// Database fixtures: every test gets its own copy of a template file in a
// fresh temporary folder. Templates are built once per process with the
// creation code of veltrana-createdb and kept in a private folder until exit.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"

namespace dbtest {

enum TTemplate : uint8_t {
  tplCreated,        // version 1.1 as created: fixed rows only
  tplSeeded11,       // version 1.1 with the seed rows
  tplSeeded12,       // upgraded to 1.2, with the seed rows
  tplNoForeignKeys,  // as tplSeeded12, without the six foreign keys
  tplOldProcedure    // as tplSeeded11, with a stand-in 1.1 PUSEREVENT (singleton selects)
};

// Keys of the seed rows.
//   area 1: port 1, controller 1 (bus address 1) with doors 1 and 2 (numbers 1, 2),
//           cards 1 and 2, both "0000000123";
//   area 2: port 2, controller 2 (bus address 2), card 3 "0000000456".
namespace seed {
inline constexpr int32_t Area1 = 1, Area2 = 2;
inline constexpr int32_t Port1 = 1, Port2 = 2;
inline constexpr int32_t Controller1 = 1, Controller2 = 2;
inline constexpr int32_t Door1 = 1, Door2 = 2;
inline constexpr int32_t Card123First = 1, Card123Second = 2, Card456 = 3;
inline constexpr const char* Number123 = "0000000123";
inline constexpr const char* Number456 = "0000000456";
}  // namespace seed

// A private temporary folder, removed with its content on destruction. By
// default it lies in memory (/dev/shm) when there is room, as synchronous page
// writes on a disk would make every test slow; else in the temporary folder.
class TTempFolder {
 public:
  TTempFolder();
  explicit TTempFolder(const std::filesystem::path& base);
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The template file, built on first use in this process.
const std::filesystem::path& TemplateFile(TTemplate kind);

// A copy of a template in a temporary folder of its own.
class TDatabaseCopy {
 public:
  explicit TDatabaseCopy(TTemplate kind = tplSeeded12, std::string_view fileName = db::DatabaseFileName);
  const std::filesystem::path& File() const { return file_; }
  const std::filesystem::path& Folder() const { return folder_.Path(); }

 private:
  TTempFolder folder_;
  std::filesystem::path file_;
};

// A copy of a template, opened.
struct TOpenDatabase {
  explicit TOpenDatabase(TTemplate kind = tplSeeded12) : copy(kind) { database.Open(copy.File()); }
  TDatabaseCopy copy;
  db::TDatabase database;
};

// Runs test-only SQL (a script, terminator "^") and commits; throws on error.
void RunSql(db::TDatabase& database, std::string_view script);

// The first column of the first row of a query as a number (0 when no row).
int64_t QueryInt(db::TDatabase& database, std::string_view sql, const db::TParams& params = {});
// The first column of the first row as text ("" when no row).
std::string QueryText(db::TDatabase& database, std::string_view sql, const db::TParams& params = {});

// Whether a stored procedure of that name exists.
bool ProcedureExists(db::TDatabase& database, std::string_view name);

// The whole content of a file.
std::string ReadFileBytes(const std::filesystem::path& file);

// Runs a program to its end; gives its exit code and what it wrote to
// stdout and stderr.
struct TProgramResult {
  int ExitCode = -1;
  std::string Output;
};
TProgramResult RunProgram(const std::vector<std::string>& argv);

// A child process whose stdin and stdout are pipes. The destructor closes its
// stdin and waits for it.
class TChildProcess {
 public:
  explicit TChildProcess(const std::vector<std::string>& argv);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // Reads one line of its stdout (without the line end); "" at its end.
  std::string ReadLine();
  // Closes its stdin and waits for its exit code.
  int Finish();
  // Sends it a signal.
  void Signal(int signal);

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int exitCode_ = -1;
};

}  // namespace dbtest
