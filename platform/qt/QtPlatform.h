#pragma once
// The communication layer's platform on Qt 6. Create it after the
// QCoreApplication and install it with comm::SetPlatform. Every callback into
// comm runs guarded; no Qt object is deleted inside one of its own signals.
#include <memory>

#include "OnlineCheck.h"
#include "Platform.h"

namespace platform_qt {

class QtPlatform : public comm::IPlatform {
 public:
  QtPlatform();
  ~QtPlatform() override;

  uint32_t TickCount() override;
  comm::TDateTime NowLocal() override;
  std::unique_ptr<comm::ITimer> CreateTimer(std::function<void()> callback) override;
  void Post(std::function<void()> callback) override;
  // The machine's serial ports by QSerialPortInfo (names such as "ttyUSB0").
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override;
  // QSerialPort; a name with "/" is a device path, any other a name under /dev.
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override;
  // QTcpSocket with LowDelayOption; one socket per connect attempt.
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override;
  // QUdpSocket bound to every local IPv4 address without address sharing.
  // It hands over at most kMaxDatagramsPerTurn datagrams per notification.
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override;
  static constexpr size_t kMaxDatagramsPerTurn = 32;
  // QNetworkInformation's default backend, else a default route (see OnlineCheck.h).
  bool IsOnline() override;

  // Replaces the online test's inputs (tests).
  void SetOnlineProbe(TOnlineProbe probe);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform_qt
