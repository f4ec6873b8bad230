#include <benchmark/benchmark.h>

#include "BaseTypes.h"

namespace {

std::string Frame32() {
  std::string f;
  for (int i = 0; i < 32; ++i) f.push_back(static_cast<char>(0xCB + i * 7));
  return f;
}

void BM_HexDump32(benchmark::State& state) {
  const std::string frame = Frame32();
  for (auto _ : state) benchmark::DoNotOptimize(comm::HexDump(frame));
}
BENCHMARK(BM_HexDump32);

void BM_CRC8Digits32(benchmark::State& state) {
  const std::string frame = Frame32();
  for (auto _ : state) benchmark::DoNotOptimize(comm::CRC8Digits(frame));
}
BENCHMARK(BM_CRC8Digits32);

}  // namespace
