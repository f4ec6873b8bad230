#pragma once
// The outside world as the communication layer sees it: a tick counter, local
// time, one-shot timers, deferred calls, serial links, TCP clients and UDP
// endpoints. The programs install the Qt implementation at start; tests
// install a virtual-time fake. Everything is delivered on one thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"

namespace comm {

// A one-shot timer. Destroying it cancels it.
class ITimer {
 public:
  virtual ~ITimer() = default;
  // Starts the timer; restarts it (from now) when it is running.
  virtual void Start(uint32_t ms) = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
};

enum TParity : uint8_t { parNone, parEven, parOdd, parMark, parSpace };
enum TStopBits : uint8_t { sbOne, sbOneAndHalf, sbTwo };

struct TSerialSettings {
  int32_t BaudRate = 9600;
  uint8_t DataBits = 8;
  TParity Parity = parNone;
  TStopBits StopBits = sbOne;
  bool FlowControl = false;
  // Drop DTR and RTS after opening; a failure to do so is ignored (a pty refuses them).
  bool DtrRtsOff = true;
};

struct TSerialPortInfo {
  std::string PortName;     // such as "ttyUSB0"
  std::string SystemPath;   // such as "/dev/ttyUSB0"
  std::string Description;
};

enum TLinkError : uint8_t { leDeviceLost, leWriteFailed, leOther };

// One serial port of the machine.
class ISerialLink {
 public:
  virtual ~ISerialLink() = default;
  virtual bool Open(const std::string& name, const TSerialSettings& settings) = 0;
  virtual bool Close() = 0;
  virtual bool IsOpen() const = 0;
  // Hands bytes to the link; they go out on the line in the background.
  virtual bool Write(const std::string& bytes) = 0;
  // Written bytes the link has not passed on to the device yet; 0 once all
  // have gone out. A link that passes bytes on within Write keeps the default.
  virtual size_t BytesToWrite() const { return 0; }
  // Drops unread input. Output that is on its way is left alone.
  virtual bool ClearInput() = 0;
  // Drops written bytes that have not gone out yet: the rest of a write that
  // ran out of time, which must not reach the device late.
  virtual bool ClearOutput() { return true; }
  virtual size_t BytesAvailable() const = 0;
  virtual std::string ReadAll() = 0;
  // The text of the link's last failure (a failed open, a lost device, a
  // refused write) as the system gave it, such as "Permission denied"; ""
  // when the link has none.
  virtual std::string ErrorText() const { return ""; }

  std::function<void(size_t count)> OnReadyRead;
  // Written bytes were passed on to the device; BytesToWrite() tells what is
  // still waiting.
  std::function<void()> OnBytesWritten;
  std::function<void(TLinkError error, const std::string& text)> OnError;
};

// A TCP client connection.
class ITcpLink {
 public:
  virtual ~ITcpLink() = default;
  // Starts an asynchronous connect; false when the attempt cannot start.
  virtual bool ConnectTo(const std::string& ipv4, uint16_t port) = 0;
  virtual void Abort() = 0;
  virtual bool IsConnected() const = 0;
  // Bytes accepted, or -1.
  virtual int64_t Write(const std::string& bytes) = 0;
  virtual size_t BytesAvailable() const = 0;
  virtual std::string ReadAll() = 0;

  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  std::function<void(int code, const std::string& text)> OnError;
  std::function<void(size_t count)> OnReadyRead;
};

struct TPlatformResult {
  bool Ok = true;
  std::string ErrorText;
};

// A UDP endpoint; broadcast allowed.
class IUdpEndpoint {
 public:
  virtual ~IUdpEndpoint() = default;
  // Port 0 binds any free port (see LocalPort()).
  virtual TPlatformResult Bind(uint16_t port) = 0;
  virtual uint16_t LocalPort() const = 0;
  virtual TPlatformResult SendTo(const std::string& bytes, const std::string& ipv4, uint16_t port) = 0;
  virtual void Close() = 0;
  // Hands over now, through OnDatagram, the datagrams that have arrived and
  // wait to be handed over (at most maxDatagrams). An endpoint that hands each
  // datagram over as it arrives has none waiting.
  virtual void ReadPending(size_t maxDatagrams) { (void)maxDatagrams; }

  std::function<void(const std::string& bytes, const std::string& senderIp)> OnDatagram;
};

class IPlatform {
 public:
  virtual ~IPlatform() = default;
  // Milliseconds, wrapping modulo 2^32.
  virtual uint32_t TickCount() = 0;
  virtual TDateTime NowLocal() = 0;
  virtual std::unique_ptr<ITimer> CreateTimer(std::function<void()> callback) = 0;
  // Runs the callback on the loop after the current callback, in FIFO order.
  virtual void Post(std::function<void()> callback) = 0;
  virtual std::vector<TSerialPortInfo> ListSerialPorts() = 0;
  virtual std::unique_ptr<ISerialLink> CreateSerialLink() = 0;
  virtual std::unique_ptr<ITcpLink> CreateTcpLink() = 0;
  virtual std::unique_ptr<IUdpEndpoint> CreateUdpEndpoint() = 0;
  virtual bool IsOnline() = 0;
};

// The process-wide platform: set once at start, replaced by tests.
IPlatform& Platform();
bool HasPlatform();
// Installs p (not owned; nullptr uninstalls) and returns the previous one.
IPlatform* SetPlatform(IPlatform* p);

// Receives any exception caught at a platform boundary. The default writes
// an error to the trace.
using TExceptionHook = std::function<void(const std::string& where, const std::string& what)>;
// Installs a hook (empty restores the default) and returns the previous one.
TExceptionHook SetExceptionHook(TExceptionHook hook);
void ReportException(const std::string& where, const std::string& what);

// Runs f and hands any exception to the hook: nothing unwinds into the loop.
template <class F>
void Guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    ReportException(where, e.what());
  } catch (...) {
    ReportException(where, "unknown exception");
  }
}

}  // namespace comm
