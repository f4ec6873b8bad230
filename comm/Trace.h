#pragma once
// Diagnostic trace: a thin facade over spdlog. One category per class; notes,
// warnings, errors and method entry/exit. Quiet unless enabled; nothing in
// the system depends on what it writes.
#include <string>
#include <string_view>

namespace comm::trace {

enum class Level { Off, Error, Warning, Note, Method };

// Sets the level for every category (default: Off in tests, Note in programs
// that call it). VELTRANA_TRACE=error|warning|note|method overrides at start.
void SetLevel(Level level);
Level GetLevel();
bool Enabled(Level level);

// The text as the trace writes it: control characters (C0, DEL and the C1
// range written in UTF-8) as "\xNN" or "\u00NN", so a terminal showing the
// trace never interprets them; everything else unchanged.
std::string Escaped(std::string_view text);

void Note(std::string_view category, std::string_view text);
void Warning(std::string_view category, std::string_view text);
void Error(std::string_view category, std::string_view text);
void EnterMethod(std::string_view category, std::string_view method);
void ExitMethod(std::string_view category, std::string_view method);

// Writes entry on construction and exit on destruction.
class MethodScope {
 public:
  MethodScope(std::string_view category, std::string_view method);
  ~MethodScope();
  MethodScope(const MethodScope&) = delete;
  MethodScope& operator=(const MethodScope&) = delete;

 private:
  std::string category_, method_;
};

}  // namespace comm::trace
