#pragma once
// A minimal port over the platform's serial link for tests of the port base:
// writes the frame, collects bytes, and completes on the expected length or
// on the end byte.
#include <memory>
#include <string>
#include <vector>

#include "BasePort.h"
#include "Platform.h"

namespace testsupport {

class TestTransport : public comm::TBasePort {
 public:
  explicit TestTransport(const std::string& AAddress, int32_t ADBID = -1);
  ~TestTransport() override;

  void Connect() override;
  void Disconnect() override;
  comm::TPortState IsConnected() override;
  void SendData() override;
  void ReceiveData() override;

  // A connection that is made later (as over TCP): Connect only starts it,
  // FinishConnect completes it and starts the cycle when it is not running.
  bool DeferConnect = false;
  void FinishConnect();

  // Counters and records.
  int Connects = 0;
  int Disconnects = 0;
  int Writes = 0;
  int Unexpected = 0;  // receive notifications while no reply was awaited
  bool Receiving() const { return receiving_; }
  comm::ISerialLink* Link() const { return link_.get(); }

  // Test access to protected parts of the base.
  using comm::TBasePort::TimerEvent;
  comm::ITimer* CycleTimer() const { return Timer.get(); }
  const std::map<int32_t, std::unique_ptr<comm::TBaseController>>& Controllers() const { return FControllers; }
  void SetScanState(comm::TAutoDetectStatus s) { FAutoDetectState = s; }

 private:
  void OnBytes();

  std::unique_ptr<comm::ISerialLink> link_;
  bool receiving_ = false;
};

}  // namespace testsupport
