#include "QtPlatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace platform_qt {

namespace {

class QtTimer : public comm::ITimer {
 public:
  explicit QtTimer(std::function<void()> callback) : callback_(std::move(callback)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      comm::Guarded("timer", [this] {
        if (callback_) callback_();
      });
    });
  }
  void Start(uint32_t ms) override { timer_.start(static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms)); }
  void Stop() override { timer_.stop(); }
  bool IsActive() const override { return timer_.isActive(); }

 private:
  std::function<void()> callback_;
  QTimer timer_;
};

// Serial, TCP and UDP links are not available on this platform yet: they
// fail cleanly instead of pretending to work.
class UnavailableSerialLink : public comm::ISerialLink {
 public:
  bool Open(const std::string&, const comm::TSerialSettings&) override { return false; }
  bool Close() override { return false; }
  bool IsOpen() const override { return false; }
  bool Write(const std::string&) override { return false; }
  bool ClearInput() override { return false; }
  size_t BytesAvailable() const override { return 0; }
  std::string ReadAll() override { return {}; }
};

class UnavailableTcpLink : public comm::ITcpLink {
 public:
  bool ConnectTo(const std::string&, uint16_t) override { return false; }
  void Abort() override {}
  bool IsConnected() const override { return false; }
  int64_t Write(const std::string&) override { return -1; }
  size_t BytesAvailable() const override { return 0; }
  std::string ReadAll() override { return {}; }
};

class UnavailableUdpEndpoint : public comm::IUdpEndpoint {
 public:
  comm::TPlatformResult Bind(uint16_t) override { return {false, "UDP is not available"}; }
  uint16_t LocalPort() const override { return 0; }
  comm::TPlatformResult SendTo(const std::string&, const std::string&, uint16_t) override {
    return {false, "UDP is not available"};
  }
  void Close() override {}
};

}  // namespace

struct QtPlatform::Impl {
  // Receiver of the queued calls; lives on the thread that created the platform.
  QObject context;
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

std::vector<comm::TSerialPortInfo> QtPlatform::ListSerialPorts() { return {}; }
std::unique_ptr<comm::ISerialLink> QtPlatform::CreateSerialLink() { return std::make_unique<UnavailableSerialLink>(); }
std::unique_ptr<comm::ITcpLink> QtPlatform::CreateTcpLink() { return std::make_unique<UnavailableTcpLink>(); }
std::unique_ptr<comm::IUdpEndpoint> QtPlatform::CreateUdpEndpoint() { return std::make_unique<UnavailableUdpEndpoint>(); }
bool QtPlatform::IsOnline() { return false; }

}  // namespace platform_qt
