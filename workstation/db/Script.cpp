#include "Script.h"

#include <cctype>
#include <exception>

#include "Database.h"
#include "ScriptResources.h"
#include "Trace.h"

namespace db {

namespace {

constexpr std::string_view kCategory = "Script";

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

int CountLines(std::string_view text) {
  int n = 0;
  for (char c : text)
    if (c == '\n') ++n;
  return n;
}

}  // namespace

TParsedScript ParseScript(std::string_view script) {
  // CR LF becomes LF; the engine sees the statements with LF line ends.
  std::string text;
  text.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i)
    if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')) text += script[i];

  TParsedScript out;
  auto fail = [&out](const std::string& what, int line) {
    out.Items.clear();
    out.Valid = false;
    out.Problem = what + " at line " + std::to_string(line);
    return out;
  };

  std::string terminator = "^";
  std::string raw;   // the statement as written
  std::string code;  // the same with comments blanked, for recognising directives
  bool started = false;
  int startLine = 0;
  int line = 1;
  const size_t n = text.size();
  size_t i = 0;

  auto begin = [&] {
    if (!started) {
      started = true;
      startLine = line;
    }
  };

  while (i < n) {
    char c = text[i];
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (c == '-' && next == '-') {
      size_t end = text.find('\n', i);
      if (end == std::string::npos) end = n;
      if (started) {
        raw.append(text, i, end - i);
        code += ' ';
      }
      i = end;
      continue;
    }
    if (c == '/' && next == '*') {
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) return fail("unterminated comment", line);
      end += 2;
      if (started) {
        raw.append(text, i, end - i);
        code += ' ';
      }
      line += CountLines(std::string_view(text).substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      size_t end = std::string::npos;
      while (j < n) {
        size_t q = text.find(c, j);
        if (q == std::string::npos) break;
        if (q + 1 < n && text[q + 1] == c) {  // doubled quote inside
          j = q + 2;
          continue;
        }
        end = q + 1;
        break;
      }
      if (end == std::string::npos)
        return fail(c == '\'' ? "unterminated string" : "unterminated quoted identifier", line);
      begin();
      raw.append(text, i, end - i);
      code.append(text, i, end - i);
      line += CountLines(std::string_view(text).substr(i, end - i));
      i = end;
      continue;
    }
    if (text.compare(i, terminator.size(), terminator) == 0) {
      i += terminator.size();
      if (!started) continue;  // an empty statement
      while (!raw.empty() && IsSpace(raw.back())) raw.pop_back();
      std::vector<std::string_view> words = Words(code);
      if (words.size() >= 2 && SameWord(words[0], "SET") && SameWord(words[1], "TERM")) {
        if (words.size() != 3) return fail("SET TERM needs exactly one new terminator", startLine);
        terminator = std::string(words[2]);
      } else if ((words.size() == 1 && SameWord(words[0], "COMMIT")) ||
                 (words.size() == 2 && SameWord(words[0], "COMMIT") && SameWord(words[1], "WORK"))) {
        out.Items.push_back({TScriptItem::skCommit, raw, startLine});
      } else {
        out.Items.push_back({TScriptItem::skStatement, raw, startLine});
      }
      raw.clear();
      code.clear();
      started = false;
      continue;
    }
    if (c == '\n') ++line;
    if (!started && !IsSpace(c)) begin();
    if (started) {
      raw += c;
      code += c;
    }
    ++i;
  }
  if (started) return fail("unterminated statement", startLine);
  return out;
}

std::string ExecuteScript(TDatabase& database, std::string_view script) {
  comm::trace::Note(kCategory, "ExecuteScript: " + std::string(script));
  TParsedScript parsed = ParseScript(script);
  if (!parsed.Valid) {
    std::string result = std::string(ScriptValidationError) + " - " + parsed.Problem + " | ";
    comm::trace::Error(kCategory, result);
    return result;
  }
  if (parsed.Items.empty()) return {};

  std::string current;
  TTransaction* transaction = nullptr;
  try {
    transaction = &database.DefaultTransaction();
    for (const TScriptItem& item : parsed.Items) {
      current = item.Text;
      if (item.Kind == TScriptItem::skCommit) {
        if (transaction->Active()) transaction->Commit();
      } else {
        database.ExecuteImmediate(*transaction, item.Text);
      }
    }
    current = "COMMIT";
    if (transaction->Active()) transaction->Commit();  // statements after the last COMMIT
  } catch (const std::exception& e) {
    std::string result = std::string(e.what()) + " - " + current + " | ";
    comm::trace::Error(kCategory, result);
    try {
      if (transaction != nullptr && transaction->Active()) transaction->Rollback();
    } catch (const std::exception& r) {
      comm::trace::Error(kCategory, std::string("Rollback after a script error failed: ") + r.what());
    }
    return result;
  }
  return {};
}

std::optional<std::string_view> FindResourceScript(std::string_view name) {
  for (size_t i = 0; i < generated::ResourceScriptCount; ++i) {
    const auto& r = generated::ResourceScripts[i];
    if (name == r.Name) return std::string_view(reinterpret_cast<const char*>(r.Data), r.Size);
  }
  return std::nullopt;
}

std::string_view CreationScript() {
  return std::string_view(reinterpret_cast<const char*>(generated::CreationScript.Data),
                          generated::CreationScript.Size);
}

std::string ExecuteResourceScript(TDatabase& database, std::string_view name) {
  std::optional<std::string_view> script = FindResourceScript(name);
  if (!script) {
    std::string result = "Unknown script resource - " + std::string(name) + " | ";
    comm::trace::Error(kCategory, result);
    return result;
  }
  comm::trace::Note(kCategory, "Resource script " + std::string(name));
  return ExecuteScript(database, *script);
}

}  // namespace db
