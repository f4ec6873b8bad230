#pragma once
// A pseudo-terminal pair made with openpty() for serial-port tests: the port
// under test opens the slave by its path; a peer thread on the master side
// plays the device. Both ends are raw (no echo, no line editing).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ptyfix {

// Writes every byte, waiting while the descriptor would block; false on a write error.
bool WriteAll(int fd, const std::string& bytes);

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  // Such as "/dev/pts/7".
  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }
  // The device goes away: the master side is closed.
  void CloseMaster();
  // Holds back (true) or lets go (false) what the port writes, as a device's
  // flow control does: the line takes no bytes meanwhile.
  void HoldOutput(bool hold);
  // Bytes written on the master side that have reached the slave side and
  // wait there to be read.
  size_t SlaveInput() const;

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so the master stays usable while the port reopens
  std::string slavePath_;
};

using Clock = std::chrono::steady_clock;

// The device on the master side, in its own thread. Bytes are split into
// frames at `terminator`; each complete frame goes to the responder, whose
// pieces are written in order with `pieceGap` between them.
class PtyPeer {
 public:
  using Responder = std::function<std::vector<std::string>(const std::string& frame)>;

  PtyPeer(int masterFd, char terminator, Responder responder,
          std::chrono::microseconds pieceGap = std::chrono::microseconds(0));
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  void Stop();
  // Writes bytes to the port now (from the calling thread).
  bool Write(const std::string& bytes);
  std::vector<std::string> Frames() const;
  // Bytes that arrived but do not end a frame yet.
  std::string Pending() const;

  // For latency figures: the time the last byte of each reply was written
  // and the time the first byte of each following frame was read.
  struct Gap {
    Clock::time_point ReplyWritten;
    Clock::time_point NextFrameRead;
  };
  std::vector<Gap> Gaps() const;

 private:
  void Run();

  int fd_;
  char terminator_;
  Responder responder_;
  std::chrono::microseconds pieceGap_;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::mutex writeMutex_;
  std::vector<std::string> frames_;
  std::string buffer_;
  std::vector<Gap> gaps_;
  bool replyOutstanding_ = false;
  Clock::time_point lastReplyWritten_;
};

}  // namespace ptyfix
