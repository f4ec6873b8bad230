#pragma once
// SQL scripts: a parser that splits a script into statements and commits, and
// a runner that executes them in the connection's default transaction.
//
// The parser knows "--" and "/* */" comments, '...' strings ('' inside),
// "quoted" identifiers ("" inside), CR LF or LF line ends and SET TERM. The
// starting terminator is "^". COMMIT [WORK], in any letter case, commits and is
// never sent to the engine. The whole script is parsed before anything runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class TDatabase;

inline constexpr std::string_view ScriptValidationError = "Script Validation Error detected.";

struct TScriptItem {
  enum TKind { skStatement, skCommit };
  TKind Kind = skStatement;
  std::string Text;  // the statement as written, without its terminator
  int Line = 0;      // line where it starts, from 1
};

struct TParsedScript {
  std::vector<TScriptItem> Items;
  bool Valid = true;
  std::string Problem;  // what is unterminated, and where
};

TParsedScript ParseScript(std::string_view script);

// Runs a script in the default transaction. Statements after the last COMMIT
// are committed at the end. Returns "" on success, else
// "<message> - <statement text> | " after rolling back the default transaction;
// blocks committed before the failure stay. A script that does not parse runs
// nothing and gives "Script Validation Error detected. - <problem> | ".
std::string ExecuteScript(TDatabase& database, std::string_view script);

// Runs a compiled-in script by name ("1_2"); an unknown name is an error.
std::string ExecuteResourceScript(TDatabase& database, std::string_view name);

// Compiled-in scripts (generated from the .sql files of this folder).
std::optional<std::string_view> FindResourceScript(std::string_view name);
// The script that fills a new database file (version 1.1).
std::string_view CreationScript();

}  // namespace db
