#include "DbFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "Schema.h"
#include "Script.h"

namespace dbtest {

namespace {

// Seed rows, keys drawn from the generators in this order.
constexpr std::string_view kSeed = R"sql(
INSERT INTO AREA (A_ID, A_NAME) VALUES (NEXT VALUE FOR G_A_ID, 'Area 1')^
INSERT INTO AREA (A_ID, A_NAME) VALUES (NEXT VALUE FOR G_A_ID, 'Area 2')^
INSERT INTO PORTS (P_ID, P_NAME, P_ADDRESS, AREA_A_ID) VALUES (NEXT VALUE FOR G_P_ID, 'Port 1', '/dev/ttyS0', 1)^
INSERT INTO PORTS (P_ID, P_NAME, P_ADDRESS, AREA_A_ID) VALUES (NEXT VALUE FOR G_P_ID, 'Port 2', '10.0.0.2:5000', 2)^
INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, PORTS_P_ID) VALUES (NEXT VALUE FOR G_C_ID, 'Controller 1', 1, 1)^
INSERT INTO CONTROLLERS (C_ID, C_NAME, C_ADDRESS, PORTS_P_ID) VALUES (NEXT VALUE FOR G_C_ID, 'Controller 2', 2, 2)^
INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (NEXT VALUE FOR G_D_ID, 'Ctrl:1 Door:1/2', 1, 1)^
INSERT INTO DOORS (D_ID, D_NAME, D_NUMB, CONTROLLERS_C_ID) VALUES (NEXT VALUE FOR G_D_ID, 'Ctrl:1 Door:2/2', 2, 1)^
INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, AREA_A_ID) VALUES (NEXT VALUE FOR G_CD_ID, 'First 123', '0000000123', 1)^
INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, AREA_A_ID) VALUES (NEXT VALUE FOR G_CD_ID, 'Second 123', '0000000123', 1)^
INSERT INTO USERS (CD_ID, CD_NAME, CD_NUMBER, AREA_A_ID) VALUES (NEXT VALUE FOR G_CD_ID, 'Only 456', '0000000456', 2)^
)sql";

constexpr std::string_view kDropForeignKeys = R"sql(
ALTER TABLE USERS_DOORS DROP CONSTRAINT FK_USERS_DOORS_DOORS^
ALTER TABLE USERS_DOORS DROP CONSTRAINT FK_USERS_DOORS_USERS^
ALTER TABLE USERS DROP CONSTRAINT FK_USERS_AREA^
ALTER TABLE DOORS DROP CONSTRAINT FK_DOORS_CONTROLLERS^
ALTER TABLE CONTROLLERS DROP CONSTRAINT FK_CONTROLLERS_PORTS^
ALTER TABLE PORTS DROP CONSTRAINT FK_PORTS_AREA^
)sql";

// Same parameters and rules as the shipped procedure, but with singleton
// look-ups, as an older installation may have it.
constexpr std::string_view kOldProcedure = R"sql(
create procedure PUSEREVENT (AAREAID integer, APORTID integer, ACTRLID integer, ADOORNUMB integer,
    AREADERNUMB integer, ACARDNUMBER varchar(50), APASSWORD varchar(10), ATIMESTAMP timestamp,
    AEVENTTYPE integer)
returns (EID integer)
as
declare variable DOORID integer;
declare variable USERID integer;
declare variable TEMP integer;
begin
  select count(*) from PORTS where P_ID = :APORTID and AREA_A_ID = :AAREAID into :TEMP;
  if (TEMP = 0) then begin EID = -1; exit; end
  select count(*) from CONTROLLERS where C_ID = :ACTRLID and PORTS_P_ID = :APORTID into :TEMP;
  if (TEMP = 0) then begin EID = -1; exit; end
  if (char_length(ACARDNUMBER) < 11 and AEVENTTYPE <> 23 and AEVENTTYPE <> 24) then
    select CD_ID from USERS where CD_NUMBER = :ACARDNUMBER and AREA_A_ID = :AAREAID into :USERID;
  if (USERID is null) then USERID = -1;
  select D_ID from DOORS where D_NUMB = :ADOORNUMB and CONTROLLERS_C_ID = :ACTRLID into :DOORID;
  EID = gen_id(G_E_ID, 1);
  insert into EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID)
    values (:EID, :ATIMESTAMP, :USERID, :ACARDNUMBER, :AREADERNUMB, :DOORID, :AEVENTTYPE, :AAREAID);
  suspend;
end^
)sql";

std::filesystem::path DefaultBase() {
  struct statvfs fs {};
  if (access("/dev/shm", W_OK | X_OK) == 0 && statvfs("/dev/shm", &fs) == 0 &&
      static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= (uint64_t{512} << 20))
    return "/dev/shm";
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

std::filesystem::path MakeTempFolder(const std::filesystem::path& base) {
  std::string pattern = (base / "veltrana-db-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot make a temporary folder in " + base.string());
  return pattern;
}

void Derive(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view script,
            bool upgrade) {
  std::filesystem::copy_file(from, to);
  db::TDatabase database;
  database.Open(to);
  if (!script.empty()) RunSql(database, script);
  if (upgrade && !db::UpgradeDatabase(database)) throw std::runtime_error("The template was not upgraded");
  database.Detach();
}

class TTemplates {
 public:
  const std::filesystem::path& Get(TTemplate kind) {
    std::lock_guard lock(mutex_);
    return Build(kind);
  }

 private:
  const std::filesystem::path& Build(TTemplate kind) {
    auto& file = files_.at(kind);
    if (!file.empty()) return file;
    static const char* const kNames[] = {"created.fdb", "seeded11.fdb", "seeded12.fdb", "nofk.fdb", "oldproc.fdb"};
    std::filesystem::path target = folder_.Path() / kNames[kind];
    switch (kind) {
      case tplCreated:
        db::CreateDatabaseFile(target);
        break;
      case tplSeeded11:
        Derive(Build(tplCreated), target, kSeed, false);
        break;
      case tplSeeded12:
        Derive(Build(tplSeeded11), target, {}, true);
        break;
      case tplNoForeignKeys:
        Derive(Build(tplSeeded12), target, kDropForeignKeys, false);
        break;
      case tplOldProcedure:
        Derive(Build(tplSeeded11), target, kOldProcedure, false);
        break;
    }
    file = target;
    return file;
  }

  std::recursive_mutex mutex_;
  TTempFolder folder_;
  std::array<std::filesystem::path, 5> files_;
};

}  // namespace

TTempFolder::TTempFolder() : path_(MakeTempFolder(DefaultBase())) {}
TTempFolder::TTempFolder(const std::filesystem::path& base) : path_(MakeTempFolder(base)) {}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

const std::filesystem::path& TemplateFile(TTemplate kind) {
  static TTemplates templates;
  return templates.Get(kind);
}

TDatabaseCopy::TDatabaseCopy(TTemplate kind, std::string_view fileName) {
  file_ = folder_.Path() / std::string(fileName);
  std::filesystem::copy_file(TemplateFile(kind), file_);
}

void RunSql(db::TDatabase& database, std::string_view script) {
  std::string error = db::ExecuteScript(database, script);
  if (!error.empty()) throw std::runtime_error("Test SQL failed: " + error);
}

int64_t QueryInt(db::TDatabase& database, std::string_view sql, const db::TParams& params) {
  db::TTransaction transaction(database, db::tkReadCommittedRead);
  db::TStatement statement(database, sql);
  int64_t value = 0;
  {
    db::TCursor cursor = statement.Open(transaction, params);
    if (cursor.Next()) value = cursor.AsInt64(0u);
  }
  transaction.Commit();
  return value;
}

std::string QueryText(db::TDatabase& database, std::string_view sql, const db::TParams& params) {
  db::TTransaction transaction(database, db::tkReadCommittedRead);
  db::TStatement statement(database, sql);
  std::string value;
  {
    db::TCursor cursor = statement.Open(transaction, params);
    if (cursor.Next()) value = cursor.AsString(0u);
  }
  transaction.Commit();
  return value;
}

bool ProcedureExists(db::TDatabase& database, std::string_view name) {
  return QueryInt(database, "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?",
                  {std::string(name)}) > 0;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace {

std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> list;
  for (const auto& a : argv) list.push_back(const_cast<char*>(a.c_str()));
  list.push_back(nullptr);
  return list;
}

int WaitFor(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

TProgramResult RunProgram(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  auto args = Argv(argv);
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  TProgramResult result;
  if (rc != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("Cannot start " + argv[0]);
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.Output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  result.ExitCode = WaitFor(pid);
  return result;
}

TChildProcess::TChildProcess(const std::vector<std::string>& argv) {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  pid_t pid = -1;
  auto args = Argv(argv);
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (rc != 0) {
    close(in_);
    close(out_);
    throw std::runtime_error("Cannot start " + argv[0]);
  }
  pid_ = pid;
}

TChildProcess::~TChildProcess() { Finish(); }

std::string TChildProcess::ReadLine() {
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(out_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

void TChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

int TChildProcess::Finish() {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (pid_ > 0) {
    exitCode_ = WaitFor(pid_);
    pid_ = -1;
  }
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
  return exitCode_;
}

}  // namespace dbtest
