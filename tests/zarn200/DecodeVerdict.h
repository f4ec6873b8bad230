// The verdict of a decoder in a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Zarn200Decoders.h"

namespace zarn200test {

// Expects the decoder to have found the data damaged for the reason AWhy, or
// (AWhy empty) to have given a value; true when there is a value to compare.
template <class T>
bool Verdict(const comm::TDecodeResult<T>& AResult, const std::string& AWhy) {
  EXPECT_EQ(AResult.Damaged, AWhy);
  EXPECT_EQ(AResult.Value.has_value(), AWhy.empty());
  return AResult.Value.has_value() && AWhy.empty();
}

}  // namespace zarn200test
