#pragma once
// A network bridge on real loopback TCP, in its own thread: it listens on
// 127.0.0.1, serves one client at a time, splits what it receives into frames
// at `terminator` and answers each through the responder (TCP_NODELAY set).
// Used where the peer must not share the event loop of the code under test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

using Clock = std::chrono::steady_clock;

class LoopbackBridge {
 public:
  using Responder = std::function<std::string(const std::string& frame)>;

  LoopbackBridge(char terminator, Responder responder);
  ~LoopbackBridge();
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  bool Ok() const { return listen_ >= 0; }
  uint16_t Port() const { return port_; }
  void Stop();

  // The next frame is answered with head and then `bytes` filler bytes
  // instead of the responder's reply: written in chunks as fast as the
  // client reads them, never held whole. The bridge reads no frame meanwhile.
  void FloodNextFrame(std::string head, size_t bytes, char filler);
  // Filler bytes written so far, and whether the whole flood went out.
  size_t FloodSent() const { return floodSent_.load(); }
  bool FloodDone() const { return floodDone_.load(); }

  size_t FrameCount() const;
  int Accepted() const { return accepted_.load(); }

  struct Gap {
    Clock::time_point ReplyWritten;
    Clock::time_point NextFrameRead;
  };
  std::vector<Gap> Gaps() const;

 private:
  void Run();
  void Serve(int fd);
  // Writes the armed flood; false when the client went away or Stop was asked.
  bool Flood(int fd);

  char terminator_;
  Responder responder_;
  int listen_ = -1;
  uint16_t port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  size_t frames_ = 0;
  std::vector<Gap> gaps_;
  bool floodArmed_ = false;
  std::string floodHead_;
  size_t floodBytes_ = 0;
  char floodFiller_ = 0;
  std::atomic<size_t> floodSent_{0};
  std::atomic<bool> floodDone_{false};
};

}  // namespace loopback
