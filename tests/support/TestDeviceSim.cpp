#include "TestDeviceSim.h"

namespace testsupport {
namespace {
constexpr uint8_t kStart = 0xA5, kEnd = 0x5A;

uint8_t Xor(const std::string& s, size_t from, size_t to) {
  uint8_t x = 0;
  for (size_t i = from; i < to; ++i) x ^= static_cast<uint8_t>(s[i]);
  return x;
}
}  // namespace

size_t TestDeviceSim::CountFor(uint8_t address, int command) const {
  size_t n = 0;
  for (const auto& r : Requests)
    if (r.Address == address && (command < 0 || r.Command == command)) ++n;
  return n;
}

void TestDeviceSim::OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) {
  // Request: A5 addr cmd n pad... xor 5A
  if (frame.size() < 6 || static_cast<uint8_t>(frame.front()) != kStart ||
      static_cast<uint8_t>(frame.back()) != kEnd || Xor(frame, 1, frame.size() - 2) != static_cast<uint8_t>(frame[frame.size() - 2])) {
    ++Garbage;
    return;
  }
  const auto address = static_cast<uint8_t>(frame[1]);
  const auto command = static_cast<uint8_t>(frame[2]);
  const auto payload = static_cast<uint8_t>(frame[3]);
  Requests.push_back({address, command, timeUs});
  auto it = Units.find(address);
  const Unit& unit = it != Units.end() ? it->second : Default;
  if (unit.Mode == mSilent) return;
  for (uint8_t ignored : unit.Ignore)
    if (ignored == command) return;

  // Reply: A5 addr cmd status payload... xor 5A
  std::string reply;
  reply.push_back(static_cast<char>(kStart));
  reply.push_back(static_cast<char>(address));
  reply.push_back(static_cast<char>(command));
  reply.push_back(static_cast<char>(unit.Mode == mUnknown ? 0xEE : 0x00));
  for (uint8_t i = 0; i < payload; ++i)
    reply.push_back(static_cast<char>(command == 16 && i == 0 ? unit.Type : 0));
  uint8_t x = Xor(reply, 1, reply.size());
  if (unit.Mode == mDamaged) x ^= 0xFF;
  reply.push_back(static_cast<char>(x));
  reply.push_back(static_cast<char>(kEnd));
  line.SendToHost(NoiseBefore + reply + NoiseAfter, unit.Delay);
}

}  // namespace testsupport
