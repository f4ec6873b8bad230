#include "Platform.h"

#include <stdexcept>

#include "Trace.h"

namespace comm {
namespace {
IPlatform* g_platform = nullptr;
TExceptionHook& Hook() {
  static TExceptionHook hook;
  return hook;
}
}  // namespace

IPlatform& Platform() {
  if (g_platform == nullptr) throw std::logic_error("no platform installed");
  return *g_platform;
}

bool HasPlatform() { return g_platform != nullptr; }

IPlatform* SetPlatform(IPlatform* p) {
  IPlatform* old = g_platform;
  g_platform = p;
  return old;
}

TExceptionHook SetExceptionHook(TExceptionHook hook) {
  TExceptionHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

void ReportException(const std::string& where, const std::string& what) {
  try {
    if (Hook()) {
      Hook()(where, what);
      return;
    }
    trace::Error("Platform", "exception in " + where + ": " + what);
  } catch (...) {
    // A failing hook must not unwind into the loop either.
  }
}

}  // namespace comm
