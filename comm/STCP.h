#pragma once
// The port for controllers behind a network bridge: a TCP connection to an
// IPv4 address and port given as "a.b.c.d:port".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "BasePort.h"
#include "SimpleTCP.h"

namespace comm {

// True when AText has at most 15 characters, does not begin with ".",
// consists of decimal digits and dots, every dot is followed by a digit,
// every group has 1 to 3 digits with a value of at most 255, and there are
// at least three dots. (More groups and leading zeros pass.)
bool IsValidIP(const std::string& AText);

// A port address split at its first ":" after trimming blanks. Host is the
// dotted address rebuilt from exactly four decimal groups that pass
// IsValidIP ("" otherwise); Port is the decimal number 1..65535 (0
// otherwise). Valid when both are good.
struct TTcpAddress {
  std::string Host;
  uint16_t Port = 0;
  bool Valid = false;
};
TTcpAddress SplitTcpAddress(const std::string& AAddress);

class TSTCP : public TBasePort {
 public:
  // Error code of a bad address.
  static constexpr uint32_t kErrorBadAddress = 204;
  // Reply time-outs above 200 and below this are raised to it.
  static constexpr uint32_t kMinTcpTimeOut = 5000;

  // A bad address keeps LastErrorMessageCode 204; switching the port on
  // then raises (pePortError, 204), connects nothing and switches it off.
  TSTCP(const std::string& AAddress, int32_t ADBID);
  ~TSTCP() override;

  void Connect() override;
  // Drops the connection or a pending attempt and cancels reconnecting.
  void Disconnect() override;
  TPortState IsConnected() override;
  // Raises the time-out, runs the base step, then writes the frame when
  // connected (otherwise nothing is written and the reply time-out runs).
  void SendData() override;

  // The command time-out as it is used over TCP.
  static uint32_t TcpTimeOut(uint32_t ATimeOutTime);

  TSimpleTCPClient& TCPClient() { return *FTCPClient; }
  bool AddressValid() const { return FAddress.Valid; }

  TReceivingStates ReceivingState = rsIdle;
  TReceivingTypes ReceivingType = rtLength;

 protected:
  void TCPDataAvailable(TSimpleTCPClient* Sender, int32_t DataSize);
  void TCPConnected(TSimpleTCPClient* Sender);
  void TCPDisconnected(TSimpleTCPClient* Sender);

 private:
  TTcpAddress FAddress;
  std::unique_ptr<TSimpleTCPClient> FTCPClient;
};

}  // namespace comm
