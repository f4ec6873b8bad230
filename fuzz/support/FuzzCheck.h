// The one way a fuzz target reports a broken invariant: abort, so libFuzzer
// records the input as a crash.
#pragma once

#include <cstdlib>

namespace fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzz
