#include "LoopbackBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace loopback {

namespace {

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LoopbackBridge::LoopbackBridge(char terminator, Responder responder)
    : terminator_(terminator), responder_(std::move(responder)) {
  if (::pipe(stopPipe_) != 0) return;
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listen_);
    listen_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackBridge::~LoopbackBridge() {
  Stop();
  if (listen_ >= 0) ::close(listen_);
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
}

void LoopbackBridge::Stop() {
  if (!thread_.joinable()) return;
  const char c = 'x';
  (void)!::write(stopPipe_[1], &c, 1);
  thread_.join();
}

void LoopbackBridge::FloodNextFrame(std::string head, size_t bytes, char filler) {
  std::lock_guard g(mutex_);
  floodArmed_ = true;
  floodHead_ = std::move(head);
  floodBytes_ = bytes;
  floodFiller_ = filler;
  floodSent_ = 0;
  floodDone_ = false;
}

bool LoopbackBridge::Flood(int fd) {
  std::string head;
  size_t bytes = 0;
  char filler = 0;
  {
    std::lock_guard g(mutex_);
    floodArmed_ = false;
    head = floodHead_;
    bytes = floodBytes_;
    filler = floodFiller_;
  }
  // Writes all of data, waiting for room, until Stop is asked.
  auto write = [&](std::string_view data) {
    while (!data.empty()) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
      if (::poll(p, 2, 1000) < 0 && errno != EINTR) return false;
      if (p[1].revents != 0 || (p[0].revents & (POLLERR | POLLHUP)) != 0) return false;
      if ((p[0].revents & POLLOUT) == 0) continue;
      const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  };
  if (!write(head)) return false;
  const std::string chunk(64 * 1024, filler);
  for (size_t left = bytes; left > 0;) {
    const size_t n = std::min(left, chunk.size());
    if (!write(std::string_view(chunk).substr(0, n))) return false;
    left -= n;
    floodSent_ = bytes - left;
  }
  floodDone_ = true;
  return true;
}

size_t LoopbackBridge::FrameCount() const {
  std::lock_guard g(mutex_);
  return frames_;
}

std::vector<LoopbackBridge::Gap> LoopbackBridge::Gaps() const {
  std::lock_guard g(mutex_);
  return gaps_;
}

void LoopbackBridge::Run() {
  while (true) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) return;
    if ((p[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Serve(fd);
    ::close(fd);
  }
}

void LoopbackBridge::Serve(int fd) {
  std::string buffer;
  bool replyOutstanding = false;
  Clock::time_point lastReply;
  char buf[4096];
  while (true) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) return;
    if (p[0].revents == 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    const Clock::time_point readAt = Clock::now();
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // the client closed
    }
    if (replyOutstanding) {
      std::lock_guard g(mutex_);
      gaps_.push_back({lastReply, readAt});
      replyOutstanding = false;
    }
    buffer.append(buf, static_cast<size_t>(n));
    size_t end;
    while ((end = buffer.find(terminator_)) != std::string::npos) {
      const std::string frame = buffer.substr(0, end + 1);
      buffer.erase(0, end + 1);
      bool flood = false;
      {
        std::lock_guard g(mutex_);
        ++frames_;
        flood = floodArmed_;
      }
      if (flood) {
        if (!Flood(fd)) return;
        lastReply = Clock::now();
        replyOutstanding = true;
        continue;
      }
      const std::string reply = responder_ ? responder_(frame) : std::string();
      if (!reply.empty()) {
        if (!SendAll(fd, reply)) return;
        lastReply = Clock::now();
        replyOutstanding = true;
      }
    }
  }
}

}  // namespace loopback
