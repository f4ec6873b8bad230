#pragma once
// Scripts compiled into the program; the definitions are generated at build
// time from the .sql files in sql/.
#include <cstddef>

namespace db::generated {

struct TEmbeddedText {
  const char* Name;
  const unsigned char* Data;
  size_t Size;
};

// Scripts run by name (file name without ".sql", e.g. "1_2").
extern const TEmbeddedText ResourceScripts[];
extern const size_t ResourceScriptCount;
// The script that fills a new database file.
extern const TEmbeddedText CreationScript;

}  // namespace db::generated
