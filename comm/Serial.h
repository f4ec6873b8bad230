#pragma once
// The port for controllers on a serial line (RS-232, or RS-485 through a
// converter): 9600 bit/s, 8 data bits, no parity, one stop bit, no flow
// control, DTR and RTS off.
#include <cstdint>
#include <memory>
#include <string>

#include "BasePort.h"
#include "BaseTypes.h"
#include "Platform.h"
#include "SimpleTCP.h"

namespace comm {

// Fills AList with the machine's serial ports sorted by name without regard
// to case (each name field holds the port name) and returns their number.
int32_t GetComPortList(TComPortList& AList);

// The device a port address names: the listed port whose name equals the
// address without regard to case, a "/dev/" prefix on either side ignored;
// with no such port the address itself.
std::string BindSerialDevice(const std::string& AAddress, const TComPortList& APorts);

class TSerial : public TBasePort {
 public:
  // Error code of a failed purge or write, of a write that did not go out in
  // time, or of a device lost while in use.
  static constexpr uint32_t kErrorLineFailed = 202;
  // LastLineError() of a write that did not go out in time.
  static constexpr const char* kWriteTimedOut = "write timed out";

  // How long a write of ABytes may take to go out: 1000 ms plus 100 ms a byte.
  static uint32_t WriteTimeOut(size_t ABytes);

  TSerial(const std::string& AAddress, int32_t ADBID);
  ~TSerial() override;

  void Connect() override;
  void Disconnect() override;
  TPortState IsConnected() override;
  // Base step, then (while active) clears the input and writes the frame;
  // while a lost device is away nothing is written and the reply's time-out
  // runs.
  // Until the frame has gone out the port's timer holds the write's time-out
  // (WriteTimeOut); once it has, the reply's time-out starts.
  void SendData() override;
  // Clears the input, then the base step. Reached through the port's timer
  // while the frame is still going out, the write has timed out: its rest is
  // dropped, the port error 202 is raised, and the command ends as a failed
  // try; the port stays on.
  void ReceiveData() override;

  static TSerialSettings LineSettings();
  // The device name the address was bound to at creation.
  const std::string& DeviceName() const { return FDeviceName; }
  ISerialLink& Com() { return *FCom; }
  // Why the line last failed: the link's text for a failed open (200) or a
  // failed line (202), "" when it gave none. A port-error handler reads it.
  // Cleared when the line opens.
  const std::string& LastLineError() const { return FLastLineError; }
  // The device was lost while the port is on and is tried again, paced as
  // the bridge's reconnects are (TReconnectPacing); the cycle stands still
  // (no command times out meanwhile) until the device opens again.
  bool Reopening() const { return FReopenTimer && FReopenTimer->IsActive(); }
  uint32_t ReopenDelay() const { return FPacing.Delay(); }

  TReceivingStates ReceivingState = rsIdle;
  TReceivingTypes ReceivingType = rtLength;

 protected:
  void ComRxChar(size_t Count);
  void ComBytesWritten();
  void ComError(TLinkError AError, const std::string& AText);

 private:
  void LineFailed(const std::string& AWhat, const std::string& AReason);
  void WriteTimedOut();
  // The device went away while the port is on (not during a scan).
  void DeviceLost(const std::string& AReason);
  void ScheduleReopen();
  void Reopen();

  // The frame of the command in flight has not gone out yet.
  bool FWriting = false;

  std::string FDeviceName;
  std::string FLastLineError;
  std::unique_ptr<ISerialLink> FCom;
  TReconnectPacing FPacing;
  std::unique_ptr<ITimer> FReopenTimer;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace comm
