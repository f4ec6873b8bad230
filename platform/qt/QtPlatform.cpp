#include "QtPlatform.h"

#include <poll.h>
#include <sys/file.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QObject>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <chrono>
#include <climits>
#include <filesystem>
#include <mutex>
#include <set>

namespace platform_qt {

namespace {

// Lifetime of an adapter as its Qt signal handlers see it: whether it still
// exists, and how many of its callbacks are running now.
struct Life {
  bool alive = true;
  int depth = 0;
};
using LifeRef = std::shared_ptr<Life>;

// Calls a comm callback through a copy (the callback may destroy the adapter
// that holds it) with every exception handed to the exception hook.
template <class F, class... A>
void Deliver(const LifeRef& life, const char* where, const F& handler, A&&... args) {
  if (!life->alive || !handler) return;
  F copy = handler;
  ++life->depth;
  comm::Guarded(where, [&] { copy(std::forward<A>(args)...); });
  --life->depth;
}

// Cuts a Qt object off from its handlers and deletes it, later when one of
// the adapter's callbacks is running (it may be inside this object's signal).
void Dispose(QObject* obj, const LifeRef& life) {
  if (obj == nullptr) return;
  QObject::disconnect(obj, nullptr, nullptr, nullptr);
  if (life->depth > 0)
    obj->deleteLater();
  else
    delete obj;
}

// ---------------------------------------------------------------------------

class QtTimer : public comm::ITimer {
 public:
  explicit QtTimer(std::function<void()> callback) : callback_(std::move(callback)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, [this, life = life_] {
      if (!life->alive) return;
      Deliver(life, "timer", callback_);
    });
  }
  ~QtTimer() override {
    life_->alive = false;
    timer_->stop();
    Dispose(timer_, life_);
  }
  void Start(uint32_t ms) override { timer_->start(static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms)); }
  void Stop() override { timer_->stop(); }
  bool IsActive() const override { return timer_->isActive(); }

 private:
  LifeRef life_ = std::make_shared<Life>();
  std::function<void()> callback_;
  QTimer* timer_ = new QTimer;
};

// ---------------------------------------------------------------------------

// A serial device is open once. Two port names can lead to one device - a
// link such as a udev name, or "ttyUSB0" beside "/dev/ttyUSB0" - and a second
// port on it would write its frames on the first port's line and read the
// replies meant for it. Within the program the device's own path is claimed
// before it is opened; another program holding it under another name is
// found by a lock on the open device.
constexpr const char* kDeviceInUse = "The device is already in use by another port or program";

class TDeviceClaims {
 public:
  // The device a port name opens (Qt reads a name without a path as one
  // under /dev), with every link resolved.
  static std::string DevicePath(const std::string& name) {
    const bool path = name.starts_with('/') || name.starts_with("./") || name.starts_with("../");
    const std::string located = path ? name : "/dev/" + name;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(located, ec);
    return ec ? located : real.string();
  }
  static bool Claim(const std::string& device) {
    std::lock_guard lock(Mutex());
    return Claimed().insert(device).second;
  }
  static void Free(const std::string& device) {
    std::lock_guard lock(Mutex());
    Claimed().erase(device);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& Claimed() {
    static std::set<std::string> s;
    return s;
  }
};

class QtSerialLink : public comm::ISerialLink {
 public:
  QtSerialLink() {
    QObject::connect(port_, &QSerialPort::readyRead, [this, life = life_] {
      if (!life->alive) return;
      Deliver(life, "serial receive", OnReadyRead, static_cast<size_t>(port_->bytesAvailable()));
    });
    QObject::connect(port_, &QSerialPort::bytesWritten, [this, life = life_](qint64) {
      if (!life->alive) return;
      Deliver(life, "serial bytes written", OnBytesWritten);
    });
    QObject::connect(port_, &QSerialPort::errorOccurred, [this, life = life_](QSerialPort::SerialPortError e) {
      if (!life->alive) return;
      HandleError(e);
    });
  }
  ~QtSerialLink() override {
    life_->alive = false;
    QObject::disconnect(port_, nullptr, nullptr, nullptr);
    if (port_->isOpen()) port_->close();
    FreeDevice();
    Dispose(port_, life_);
  }

  bool Open(const std::string& name, const comm::TSerialSettings& s) override {
    if (port_->isOpen()) return false;
    FreeDevice();  // of a line Qt closed by itself
    const std::string device = TDeviceClaims::DevicePath(name);
    if (!TDeviceClaims::Claim(device)) {
      lastError_ = kDeviceInUse;
      return false;
    }
    device_ = device;
    opening_ = true;
    port_->setPortName(QString::fromStdString(name));
    port_->setBaudRate(s.BaudRate);
    port_->setDataBits(static_cast<QSerialPort::DataBits>(s.DataBits));
    switch (s.Parity) {
      case comm::parNone: port_->setParity(QSerialPort::NoParity); break;
      case comm::parEven: port_->setParity(QSerialPort::EvenParity); break;
      case comm::parOdd: port_->setParity(QSerialPort::OddParity); break;
      case comm::parMark: port_->setParity(QSerialPort::MarkParity); break;
      case comm::parSpace: port_->setParity(QSerialPort::SpaceParity); break;
    }
    switch (s.StopBits) {
      case comm::sbOne: port_->setStopBits(QSerialPort::OneStop); break;
      case comm::sbOneAndHalf: port_->setStopBits(QSerialPort::OneAndHalfStop); break;
      case comm::sbTwo: port_->setStopBits(QSerialPort::TwoStop); break;
    }
    port_->setFlowControl(s.FlowControl ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    port_->setReadBufferSize(0);  // unlimited
    bool ok = port_->open(QIODevice::ReadWrite);
    // The reason of a failed open is kept before the error is cleared.
    lastError_ = ok ? std::string() : port_->errorString().toStdString();
    if (ok && ::flock(static_cast<int>(port_->handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      port_->close();
      ok = false;
      lastError_ = kDeviceInUse;
    }
    if (!ok) FreeDevice();
    if (ok && s.DtrRtsOff) {
      // A pty refuses both; that is not a failure of the line.
      port_->setDataTerminalReady(false);
      port_->setRequestToSend(false);
    }
    port_->clearError();
    opening_ = false;
    return ok;
  }
  bool Close() override {
    if (!port_->isOpen()) {
      FreeDevice();
      return true;
    }
    port_->clearError();
    port_->close();
    FreeDevice();
    const bool ok = port_->error() == QSerialPort::NoError;
    port_->clearError();
    return ok;
  }
  bool IsOpen() const override { return port_->isOpen(); }
  bool Write(const std::string& bytes) override {
    if (!port_->isOpen()) return false;
    if (bytes.empty()) return true;
    const qint64 n = port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (n != static_cast<qint64>(bytes.size())) {
      lastError_ = port_->errorString().toStdString();
      return false;
    }
    port_->flush();  // hand the bytes to the device now rather than on the next loop turn
    return true;
  }
  size_t BytesToWrite() const override { return static_cast<size_t>(port_->bytesToWrite()); }
  bool ClearInput() override {
    if (!port_->isOpen()) return false;
    if (port_->clear(QSerialPort::Input)) return true;
    lastError_ = port_->errorString().toStdString();
    return false;
  }
  bool ClearOutput() override {
    if (!port_->isOpen()) return false;
    if (port_->clear(QSerialPort::Output)) return true;
    lastError_ = port_->errorString().toStdString();
    return false;
  }
  size_t BytesAvailable() const override { return static_cast<size_t>(port_->bytesAvailable()); }
  std::string ReadAll() override {
    const QByteArray data = port_->readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  }
  std::string ErrorText() const override { return lastError_; }

 private:
  void HandleError(QSerialPort::SerialPortError e) {
    if (opening_ || e == QSerialPort::NoError) return;
    if ((e == QSerialPort::ReadError || e == QSerialPort::ResourceError) && port_->isOpen() && !LineGone()) {
      // A read found no bytes although the line was seen readable: the input
      // was cleared in between (a port clears it before each request). Qt
      // then reports whatever errno an earlier call left, and after a "try
      // again" it stops reading. The line is fine: reading goes on. (A full
      // write queue reports "try again" too; it waits in the port as below.)
      port_->clearError();
      ResumeReading();
      return;
    }
    if (e == QSerialPort::WriteError && port_->errorString() == qt_error_string(EAGAIN)) {
      // The line takes no bytes just now (held by flow control, or its queue
      // is full): nothing has failed yet. The bytes wait in the port
      // (BytesToWrite) and the serial port's write time-out decides.
      port_->clearError();
      return;
    }
    comm::TLinkError kind = comm::leOther;
    switch (e) {
      case QSerialPort::ResourceError:
      case QSerialPort::ReadError: kind = comm::leDeviceLost; break;
      case QSerialPort::WriteError: kind = comm::leWriteFailed; break;
      case QSerialPort::UnsupportedOperationError: return;  // DTR/RTS on a pty and the like
      default: break;
    }
    const std::string text = port_->errorString().toStdString();
    if (kind != comm::leOther) lastError_ = text;
    port_->clearError();
    // A lost device is closed here, so that the link reads as closed.
    if (kind == comm::leDeviceLost && port_->isOpen()) {
      port_->close();
      FreeDevice();
    }
    port_->clearError();
    Deliver(life_, "serial error", OnError, kind, text);
  }

  // The device has hung up or its descriptor failed, as the descriptor itself tells.
  bool LineGone() const {
    pollfd p{static_cast<int>(port_->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  // Qt starts reading again when asked for more than its buffer holds; a
  // peek asks without taking anything out.
  void ResumeReading() { (void)port_->peek(port_->bytesAvailable() + 1); }
  void FreeDevice() {
    if (device_.empty()) return;
    TDeviceClaims::Free(device_);
    device_.clear();
  }

  LifeRef life_ = std::make_shared<Life>();
  QSerialPort* port_ = new QSerialPort;
  bool opening_ = false;
  std::string lastError_;
  std::string device_;  // claimed while the link is open
};

// ---------------------------------------------------------------------------

class QtTcpLink : public comm::ITcpLink {
 public:
  ~QtTcpLink() override {
    life_->alive = false;
    Drop();
  }

  bool ConnectTo(const std::string& ipv4, uint16_t port) override {
    Drop();
    QHostAddress address;
    if (port == 0 || !address.setAddress(QString::fromStdString(ipv4)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
      return false;
    QTcpSocket* s = new QTcpSocket;
    // Qt takes at most this much from the system per read notification, so a
    // peer that floods the connection is read (and its bytes dropped) in
    // chunks, each on its own loop turn, never held whole.
    s->setReadBufferSize(kReadChunkBytes);
    sock_ = s;
    QObject::connect(s, &QTcpSocket::connected, [this, s, life = life_] {
      if (!life->alive || sock_ != s) return;
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      Deliver(life, "tcp connected", OnConnected);
    });
    QObject::connect(s, &QTcpSocket::disconnected, [this, s, life = life_] {
      if (!life->alive || sock_ != s) return;
      Deliver(life, "tcp disconnected", OnDisconnected);
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, [this, s, life = life_](QAbstractSocket::SocketError e) {
      if (!life->alive || sock_ != s) return;
      Deliver(life, "tcp error", OnError, static_cast<int>(e), s->errorString().toStdString());
    });
    QObject::connect(s, &QTcpSocket::readyRead, [this, s, life = life_] {
      if (!life->alive || sock_ != s) return;
      Deliver(life, "tcp receive", OnReadyRead, static_cast<size_t>(s->bytesAvailable()));
    });
    s->connectToHost(address, port);
    return true;
  }
  void Abort() override { Drop(); }
  bool IsConnected() const override { return sock_ != nullptr && sock_->state() == QAbstractSocket::ConnectedState; }
  int64_t Write(const std::string& bytes) override {
    if (!IsConnected()) return -1;
    const qint64 n = sock_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (n > 0) sock_->flush();
    return n;
  }
  size_t BytesAvailable() const override { return sock_ ? static_cast<size_t>(sock_->bytesAvailable()) : 0; }
  std::string ReadAll() override {
    if (!sock_) return {};
    const QByteArray data = sock_->readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
  }

 private:
  // Silent: no callback comes from the dropped socket.
  void Drop() {
    QTcpSocket* s = sock_;
    sock_ = nullptr;
    if (s == nullptr) return;
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->abort();
    Dispose(s, life_);
  }

  static constexpr qint64 kReadChunkBytes = 64 * 1024;

  LifeRef life_ = std::make_shared<Life>();
  QTcpSocket* sock_ = nullptr;
};

// ---------------------------------------------------------------------------

class QtUdpEndpoint : public comm::IUdpEndpoint {
 public:
  ~QtUdpEndpoint() override {
    life_->alive = false;
    Close();
  }

  comm::TPlatformResult Bind(uint16_t port) override {
    Close();
    QUdpSocket* s = Make();
    if (!s->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)) {
      const std::string text = s->errorString().toStdString();
      Close();
      return {false, text.empty() ? "cannot bind" : text};
    }
    return {};
  }
  uint16_t LocalPort() const override { return sock_ ? sock_->localPort() : 0; }
  comm::TPlatformResult SendTo(const std::string& bytes, const std::string& ipv4, uint16_t port) override {
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(ipv4)) || address.protocol() != QAbstractSocket::IPv4Protocol)
      return {false, "not an IPv4 address: " + ipv4};
    QUdpSocket* s = sock_ ? sock_ : Make();
    const qint64 n = s->writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), address, port);
    if (n != static_cast<qint64>(bytes.size())) {
      const std::string text = s->errorString().toStdString();
      return {false, text.empty() ? "cannot send" : text};
    }
    return {};
  }
  void Close() override {
    QUdpSocket* s = sock_;
    sock_ = nullptr;
    if (s == nullptr) return;
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->close();
    Dispose(s, life_);
  }
  void ReadPending(size_t maxDatagrams) override {
    if (sock_ != nullptr) Read(sock_, maxDatagrams);
  }

 private:
  QUdpSocket* Make() {
    QUdpSocket* s = new QUdpSocket;
    sock_ = s;
    // A bounded batch per notification: a flood of datagrams cannot hold the
    // loop, and the rest raise the next notification on a later turn.
    QObject::connect(s, &QUdpSocket::readyRead, [this, s, life = life_] {
      if (life->alive) Read(s, QtPlatform::kMaxDatagramsPerTurn);
    });
    return s;
  }
  void Read(QUdpSocket* s, size_t maxDatagrams) {
    const LifeRef life = life_;
    for (size_t n = 0; n < maxDatagrams && life->alive && sock_ == s && s->hasPendingDatagrams(); ++n) {
      const QNetworkDatagram d = s->receiveDatagram();
      if (!d.isValid()) break;
      const QByteArray payload = d.data();
      bool ok = false;
      const quint32 v4 = d.senderAddress().toIPv4Address(&ok);
      const std::string sender =
          ok ? QHostAddress(v4).toString().toStdString() : d.senderAddress().toString().toStdString();
      Deliver(life, "udp receive", OnDatagram, std::string(payload.constData(), static_cast<size_t>(payload.size())),
              sender);
    }
  }

  LifeRef life_ = std::make_shared<Life>();
  QUdpSocket* sock_ = nullptr;
};

}  // namespace

struct QtPlatform::Impl {
  // Receiver of the queued calls; lives on the thread that created the platform.
  QObject context;
  TOnlineProbe probe = DefaultOnlineProbe();
};

QtPlatform::QtPlatform() : impl_(std::make_unique<Impl>()) {}
QtPlatform::~QtPlatform() = default;

uint32_t QtPlatform::TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

comm::TDateTime QtPlatform::NowLocal() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return comm::TDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

std::unique_ptr<comm::ITimer> QtPlatform::CreateTimer(std::function<void()> callback) {
  return std::make_unique<QtTimer>(std::move(callback));
}

void QtPlatform::Post(std::function<void()> callback) {
  QMetaObject::invokeMethod(
      &impl_->context,
      [cb = std::move(callback)] { comm::Guarded("post", [&] { cb(); }); },
      Qt::QueuedConnection);
}

std::vector<comm::TSerialPortInfo> QtPlatform::ListSerialPorts() {
  std::vector<comm::TSerialPortInfo> out;
  comm::Guarded("ListSerialPorts", [&] {
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
      out.push_back({info.portName().toStdString(), info.systemLocation().toStdString(),
                     info.description().toStdString()});
  });
  return out;
}

std::unique_ptr<comm::ISerialLink> QtPlatform::CreateSerialLink() { return std::make_unique<QtSerialLink>(); }
std::unique_ptr<comm::ITcpLink> QtPlatform::CreateTcpLink() { return std::make_unique<QtTcpLink>(); }
std::unique_ptr<comm::IUdpEndpoint> QtPlatform::CreateUdpEndpoint() { return std::make_unique<QtUdpEndpoint>(); }

bool QtPlatform::IsOnline() { return RunOnlineProbe(impl_->probe); }

void QtPlatform::SetOnlineProbe(TOnlineProbe probe) { impl_->probe = std::move(probe); }

}  // namespace platform_qt
