#pragma once
// The communication layer's platform on Qt 6. Create it after the
// QCoreApplication and install it with comm::SetPlatform.
#include <memory>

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
  std::vector<comm::TSerialPortInfo> ListSerialPorts() override;
  std::unique_ptr<comm::ISerialLink> CreateSerialLink() override;
  std::unique_ptr<comm::ITcpLink> CreateTcpLink() override;
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override;
  bool IsOnline() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform_qt
