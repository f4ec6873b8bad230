/*
 * Connects the device simulators, which run on a line in virtual time, to real transports that the
 * test's Qt loop drives. PtyDevices reads the pty master and TcpBridge reads its single client
 * socket. Each passes the raw reads through a Gatherer, which joins closely spaced reads into one
 * request for DeviceLine::Write. The one-device pty line instead gets whole frames from its peer's
 * thread and answers them under its mutex. Write runs the fake clock until the simulators go quiet
 * and returns their bytes, which the transport writes back at once or after replyDelay. RunUntil
 * and Spin turn the Qt loop that delivers these reads and timers.
 */
#include "EndToEnd.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>

namespace e2e {

// ---------------------------------------------------------------------------
// DeviceLine

DeviceLine::DeviceLine() : line_(fake_.AddSerialPort("e2e-line")) { line_.AttachHost(this); }

DeviceLine::~DeviceLine() { line_.DetachHost(this); }

std::string DeviceLine::Write(const std::string& hostBytes) {
  // Clearing first makes the returned reply hold only what FromLine collects during this call.
  out_.clear();
  line_.HostWrite(hostBytes);
  // Everything the simulators do for this write happens within a few
  // virtual milliseconds; a bound keeps a device timer from running on.
  const uint64_t limit = fake_.NowUs() + 5000000;
  // Each step jumps the clock straight to the next due timer, e.g. now 1000 us and a timer due at
  // 1200 us gives Advance(200); the loop ends when nothing is due, the next due time is past the
  // limit, or after 100000 steps.
  for (int i = 0; i < 100000; ++i) {
    const auto due = fake_.NextDueUs();
    if (!due || *due > limit) break;
    fake_.Advance(fake::Micros(static_cast<int64_t>(*due - fake_.NowUs())));
  }
  // A write with no answer is logged too, with an empty Reply.
  log_.push_back({hostBytes, out_});
  return out_;
}

// ---------------------------------------------------------------------------
// Gatherer

Gatherer::Gatherer(std::function<void(const std::string&)> onWrite, std::chrono::milliseconds gap)
    : onWrite_(std::move(onWrite)) {
  // The timer is single-shot and restarted by every Add, so it fires one gap after the last read;
  // reads at 0 and 1 ms with a 2 ms gap go on together at 3 ms.
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(static_cast<int>(gap.count()));
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    std::string bytes;
    // Swapping empties pending_ before the callback, so bytes added during onWrite_ start a new
    // request instead of joining this one.
    bytes.swap(pending_);
    if (!bytes.empty()) onWrite_(bytes);
  });
}

void Gatherer::Add(const std::string& bytes) {
  pending_ += bytes;
  timer_.start();
}

void Gatherer::Clear() {
  // Stopping the timer as well means a half-gathered write is dropped rather than delivered later.
  timer_.stop();
  pending_.clear();
}

// ---------------------------------------------------------------------------
// PtyDevices

using ptyfix::WriteAll;

PtyDevices::PtyDevices(DeviceLine& devices, std::chrono::milliseconds replyDelay)
    : devices_(devices), replyDelay_(replyDelay), gather_([this](const std::string& w) { Answer(w); }) {
  // Without a pty, no notifier is made and the object does nothing; Ok() reports false.
  if (!pty_.Ok()) return;
  const int fd = pty_.MasterFd();
  // Non-blocking, so ReadMaster's loop ends when the master is drained instead of blocking the Qt
  // loop.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadMaster(); });
}

PtyDevices::~PtyDevices() {
  if (notifier_) notifier_->setEnabled(false);
}

void PtyDevices::ReadMaster() {
  char buf[512];
  std::string got;
  // The master is read until read returns 0 or an error other than EINTR, so one notification
  // hands everything buffered so far to the gatherer.
  for (;;) {
    const ssize_t n = ::read(pty_.MasterFd(), buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!got.empty()) gather_.Add(got);
}

void PtyDevices::Answer(const std::string& request) {
  // Counts every gathered request, including those the simulators do not answer.
  ++writes_;
  const std::string reply = devices_.Write(request);
  if (reply.empty()) return;
  if (replyDelay_.count() == 0) {
    WriteAll(pty_.MasterFd(), reply);
    return;
  }
  // With notifier_ as the context, Qt drops a pending reply if the notifier is destroyed first;
  // the reply is captured by value.
  QTimer::singleShot(replyDelay_, notifier_.get(), [this, reply] { WriteAll(pty_.MasterFd(), reply); });
}

// ---------------------------------------------------------------------------
// Zarn200PtyLine

Zarn200PtyLine::Zarn200PtyLine(uint8_t address, const zsim::Profile& profile)
    : device_(address, profile), store_(device_) {
  // The device is attached before the peer exists, so the first frame already finds it.
  devices_.Attach(device_);
  if (!pty_.Ok()) return;
  peer_ = std::make_unique<ptyfix::PtyPeer>(pty_.MasterFd(), static_cast<char>(zsim::kEnd),
                                            [this](const std::string& frame) {
                                              // This is the same mutex that Locked() takes, so a
                                              // test's Locked block and the answer to a frame
                                              // never overlap.
                                              std::lock_guard lock(mutex_);
                                              std::string reply = devices_.Write(frame);
                                              if (reply.empty()) return std::vector<std::string>{};
                                              return std::vector<std::string>{std::move(reply)};
                                            });
}

Zarn200PtyLine::~Zarn200PtyLine() {
  // The peer is ended before the device is detached, so no frame callback can reach the line
  // during teardown.
  peer_.reset();
  devices_.Detach(device_);
}

// ---------------------------------------------------------------------------
// TcpBridge

TcpBridge::TcpBridge(DeviceLine& devices, std::chrono::milliseconds replyDelay)
    : devices_(devices), replyDelay_(replyDelay), gather_([this](const std::string& w) { Answer(w); }) {
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    // Every pending connection is accepted and counted, and each new one replaces the current
    // client.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      ++accepted_;
      DropClient();  // one client at a time, as a bridge serves
      client_ = s;
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
        const std::string bytes = s->readAll().toStdString();
        // A socket that is no longer client_ has its data ignored.
        if (s == client_) gather_.Add(bytes);
      });
      QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
        if (s == client_) {
          client_ = nullptr;
          // Only the current client's loss drops its half-gathered bytes; a replaced socket is
          // just deleted.
          gather_.Clear();
        }
        s->deleteLater();
      });
    }
  });
  // Port 0 lets the system pick a free port, which Port() reads back.
  server_.listen(QHostAddress::LocalHost, 0);
}

TcpBridge::~TcpBridge() {
  // Closing the server first means no new client arrives while the current one is dropped.
  server_.close();
  DropClient();
}

void TcpBridge::DropClient() {
  if (!client_) return;
  QTcpSocket* s = client_;
  client_ = nullptr;
  gather_.Clear();
  // Signals are cut before abort() so this socket's disconnected handler does not run; deleteLater
  // lets it be dropped from within its own signal.
  QObject::disconnect(s, nullptr, nullptr, nullptr);
  s->abort();
  s->deleteLater();
}

void TcpBridge::Answer(const std::string& request) {
  ++writes_;
  // The request reaches the simulators, and the log, even when no client remains to take the
  // reply.
  const std::string reply = devices_.Write(request);
  // The QPointer turns null if the socket is deleted before a delayed send runs.
  QPointer<QTcpSocket> s = client_;
  if (!s) return;
  auto send = [this, s, reply] {
    // A reply meant for a replaced connection is never sent to the new one.
    if (!s || s != client_) return;
    if (!reply.empty()) {
      s->write(reply.data(), static_cast<qint64>(reply.size()));
      s->flush();
    }
    // -1 means off; each answered frame counts, empty replies too, so CloseAfterFrames(2) closes
    // after the second frame and turns the count off again.
    if (closeAfter_ > 0 && --closeAfter_ == 0) {
      closeAfter_ = -1;
      ++closedByBridge_;
      s->disconnectFromHost();  // written bytes go out first
    }
  };
  if (replyDelay_.count() == 0)
    send();
  else
    QTimer::singleShot(replyDelay_, &context_, send);
}

// ---------------------------------------------------------------------------
// Qt loop

QtEnvironment::QtEnvironment() {
  // Static storage because QCoreApplication keeps referring to argc and argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "e2e_tests";
  static char* argv[] = {name, nullptr};
  // An existing application is reused; the one made here is never deleted.
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  platform_ = std::make_unique<platform_qt::QtPlatform>();
  // The platform that was installed before is kept so the destructor can put it back.
  previous_ = comm::SetPlatform(platform_.get());
}

QtEnvironment::~QtEnvironment() {
  // The short spin lets queued closes and replies run; the flush then deletes sockets passed to
  // deleteLater before the platform is taken away.
  Spin(std::chrono::milliseconds(20));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  comm::SetPlatform(previous_);
  platform_.reset();
}

bool RunUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < limit.count())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  // cond is checked again, so a condition that became true on the last pass still counts.
  return cond();
}

void Spin(std::chrono::milliseconds d) {
  // The condition never holds, so the loop always runs the full time.
  RunUntil([] { return false; }, d);
}

}  // namespace e2e
