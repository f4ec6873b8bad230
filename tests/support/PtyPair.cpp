#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace ptyfix {

namespace {

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}


}  // namespace

// Writes every byte, waiting while the descriptor would block.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

PtyPair::PtyPair() {
  char name[PATH_MAX] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  slavePath_ = name;
  MakeRaw(master_);
  MakeRaw(slave_);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

size_t PtyPair::SlaveInput() const {
  int n = 0;
  if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

void PtyPair::HoldOutput(bool hold) {
  if (slave_ >= 0) tcflow(slave_, hold ? TCOOFF : TCOON);
}

PtyPair::~PtyPair() {
  CloseMaster();
  if (slave_ >= 0) ::close(slave_);
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

// ---------------------------------------------------------------------------

PtyPeer::PtyPeer(int masterFd, char terminator, Responder responder, std::chrono::microseconds pieceGap)
    : fd_(masterFd), terminator_(terminator), responder_(std::move(responder)), pieceGap_(pieceGap) {
  if (::pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

PtyPeer::~PtyPeer() {
  Stop();
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void PtyPeer::Stop() {
  if (!thread_.joinable()) return;
  if (stopPipe_[1] >= 0) {
    const char c = 'x';
    (void)!::write(stopPipe_[1], &c, 1);
  }
  thread_.join();
}

bool PtyPeer::Write(const std::string& bytes) {
  std::lock_guard g(writeMutex_);
  return WriteAll(fd_, bytes);
}

std::vector<std::string> PtyPeer::Frames() const {
  std::lock_guard g(mutex_);
  return frames_;
}

std::string PtyPeer::Pending() const {
  std::lock_guard g(mutex_);
  return buffer_;
}

std::vector<PtyPeer::Gap> PtyPeer::Gaps() const {
  std::lock_guard g(mutex_);
  return gaps_;
}

void PtyPeer::Run() {
  char buf[4096];
  while (true) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 1000);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents != 0) return;
    if (r == 0) continue;
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    const Clock::time_point readAt = Clock::now();
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // EIO: no slave open at the moment; wait and look again.
      pollfd s{stopPipe_[0], POLLIN, 0};
      if (::poll(&s, 1, 10) > 0) return;
      continue;
    }
    std::vector<std::string> complete;
    {
      std::lock_guard g(mutex_);
      if (replyOutstanding_) {
        gaps_.push_back({lastReplyWritten_, readAt});
        replyOutstanding_ = false;
      }
      buffer_.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = buffer_.find(terminator_)) != std::string::npos) {
        complete.push_back(buffer_.substr(0, end + 1));
        buffer_.erase(0, end + 1);
      }
      for (const auto& f : complete) frames_.push_back(f);
    }
    for (const std::string& frame : complete) {
      if (!responder_) continue;
      const std::vector<std::string> pieces = responder_(frame);
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && pieceGap_.count() > 0) std::this_thread::sleep_for(pieceGap_);
        Write(pieces[i]);
      }
      if (!pieces.empty()) {
        std::lock_guard g(mutex_);
        lastReplyWritten_ = Clock::now();
        replyOutstanding_ = true;
      }
    }
  }
}

}  // namespace ptyfix
