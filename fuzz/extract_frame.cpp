// Cutting the reply frame out of arbitrary bytes with arbitrary start and end bytes.
// Input: flags, start byte, end byte, then the received bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BasePort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const std::string start = (flags & 1) ? std::string() : std::string(1, static_cast<char>(data[1]));
  const std::string end = (flags & 2) ? std::string() : std::string(1, static_cast<char>(data[2]));
  const std::string in(reinterpret_cast<const char*>(data + 3), size - 3);

  const std::string out = comm::TBasePort::ExtractFrame(in, start, end);
  // The result is a subsequence of the input: no byte that was not there, never more bytes.
  if (out.size() > in.size()) std::abort();
  size_t j = 0;
  for (size_t i = 0; i < in.size() && j < out.size(); ++i)
    if (in[i] == out[j]) ++j;
  if (j != out.size()) std::abort();
  // Without a start byte nothing is cut; with one the result begins with it.
  if (start.empty() && out != in) std::abort();
  if (!start.empty() && !out.empty() && out[0] != start[0]) std::abort();
  if (!start.empty() && in.find(start[0]) == std::string::npos && !out.empty()) std::abort();

  comm::TCmd cmd(0);
  cmd.Result = in;
  cmd.ExpectedStartChar = start;
  cmd.ExpectedEndChar = end;
  comm::TBasePort::ExtractFrame(cmd);
  if (cmd.Result != out) std::abort();
  return 0;
}
