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

// How the connection of an active TCP port changed.
enum TConnectionChange : uint8_t { ccCannotConnect, ccLost, ccBack };

class TSTCP;
// AReason: the system's text for ccCannotConnect and ccLost ("" when none).
using TOnConnectionChange =
    std::function<void(TSTCP* Sender, TConnectionChange AChange, const std::string& AReason)>;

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

  // Raised while the port is active: once when the connection cannot be
  // made or is lost (not again for each reconnect that fails), and once when
  // it is back after that.
  TOnConnectionChange OnConnectionChange;

 protected:
  void TCPDataAvailable(TSimpleTCPClient* Sender, int32_t DataSize);
  void TCPConnected(TSimpleTCPClient* Sender);
  void TCPDisconnected(TSimpleTCPClient* Sender);

 private:
  void ConnectionChange(TConnectionChange AChange, const std::string& AReason);

  TTcpAddress FAddress;
  std::unique_ptr<TSimpleTCPClient> FTCPClient;
  // Since the port was switched on: a connection was made, and whether its
  // loss (or the failure to make one) was reported.
  bool FWasConnected = false;
  bool FDownReported = false;
};

}  // namespace comm
