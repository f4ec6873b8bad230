#include "Trace.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace comm::trace {
namespace {

Level LevelFromEnvironment() {
  const char* v = std::getenv("VELTRANA_TRACE");
  if (v == nullptr) return Level::Off;
  if (std::strcmp(v, "error") == 0) return Level::Error;
  if (std::strcmp(v, "warning") == 0) return Level::Warning;
  if (std::strcmp(v, "note") == 0) return Level::Note;
  if (std::strcmp(v, "method") == 0) return Level::Method;
  return Level::Off;
}

std::atomic<Level>& CurrentLevel() {
  static std::atomic<Level> level{LevelFromEnvironment()};
  return level;
}

spdlog::logger& Logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::stderr_color_mt("veltrana");
    l->set_pattern("%H:%M:%S.%e %^%l%$ %v");
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

void Write(Level level, spdlog::level::level_enum sl, std::string_view category, std::string_view text) {
  if (!Enabled(level)) return;
  try {
    Logger().log(sl, "[{}] {}", Escaped(category), Escaped(text));
  } catch (...) {
    // The trace never disturbs the caller.
  }
}

}  // namespace

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<uint8_t>(text[++i]));
      out += buf;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void SetLevel(Level level) { CurrentLevel() = level; }
Level GetLevel() { return CurrentLevel(); }
bool Enabled(Level level) {
  Level cur = CurrentLevel();
  return cur != Level::Off && static_cast<int>(level) <= static_cast<int>(cur);
}

void Note(std::string_view c, std::string_view t) { Write(Level::Note, spdlog::level::info, c, t); }
void Warning(std::string_view c, std::string_view t) { Write(Level::Warning, spdlog::level::warn, c, t); }
void Error(std::string_view c, std::string_view t) { Write(Level::Error, spdlog::level::err, c, t); }
void EnterMethod(std::string_view c, std::string_view m) {
  Write(Level::Method, spdlog::level::trace, c, std::string("> ") + std::string(m));
}
void ExitMethod(std::string_view c, std::string_view m) {
  Write(Level::Method, spdlog::level::trace, c, std::string("< ") + std::string(m));
}

MethodScope::MethodScope(std::string_view category, std::string_view method)
    : category_(Enabled(Level::Method) ? category : std::string_view{}),
      method_(Enabled(Level::Method) ? method : std::string_view{}) {
  if (!category_.empty()) EnterMethod(category_, method_);
}
MethodScope::~MethodScope() {
  if (!category_.empty()) ExitMethod(category_, method_);
}

}  // namespace comm::trace
