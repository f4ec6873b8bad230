#pragma once
// End-to-end harness: the device simulators of one line behind real
// transports, on the Qt event loop of the test.
//
//   DeviceLine   the simulators (any fake::SimDevice) on a line of their own in
//                virtual time; every byte the host writes goes to every
//                simulator, and only the addressed one answers.
//   PtyDevices   a pty pair made with openpty(): the port under test opens the
//                slave path; the simulators sit on the master side.
//   TcpBridge    a QTcpServer on 127.0.0.1:0 standing in for a network bridge;
//                the simulators sit behind it. It can close the connection
//                after n frames.
//   Zarn200PtyLine  one Zarn200 simulator behind a pty, answering from a
//                thread of its own (the loop of the test may be busy).
//
// A pty does not pace bytes at 9600 baud and the simulators answer at once in
// real time, so any reply delay is the one given to the bridge.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "PtyPair.h"
#include "QtPlatform.h"
#include "SimLine.h"
#include "Zarn200Sim.h"
#include "Zarn200SimEvents.h"

class QSocketNotifier;

namespace e2e {

// One host write and what the simulators sent back for it.
struct Exchange {
  std::string Request;
  std::string Reply;
};

class DeviceLine : private fake::SimLine::Host {
 public:
  DeviceLine();
  ~DeviceLine() override;
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  void Attach(fake::SimDevice& device) { line_.Attach(device); }
  void Detach(fake::SimDevice& device) { line_.Detach(device); }

  // Puts host bytes on the line, lets the simulators answer (in virtual
  // time, at once in real time) and returns what they sent back.
  std::string Write(const std::string& hostBytes);

  const std::vector<Exchange>& Log() const { return log_; }
  // The simulators' own line (records, fault knobs).
  fake::SimLine& Line() { return line_; }

 private:
  void FromLine(const std::string& bytes) override { out_ += bytes; }
  void LineLost() override {}

  fake::FakePlatform fake_;
  fake::SimLine& line_;
  std::string out_;
  std::vector<Exchange> log_;
};

// Gathers the bytes of one host write: a write arrives as one or more reads
// that follow each other closely; the gathered bytes go on after a short gap.
class Gatherer {
 public:
  explicit Gatherer(std::function<void(const std::string&)> onWrite,
                    std::chrono::milliseconds gap = std::chrono::milliseconds(2));
  void Add(const std::string& bytes);
  void Clear();

 private:
  std::function<void(const std::string&)> onWrite_;
  QTimer timer_;
  std::string pending_;
};

class PtyDevices {
 public:
  explicit PtyDevices(DeviceLine& devices, std::chrono::milliseconds replyDelay = std::chrono::milliseconds(0));
  ~PtyDevices();
  PtyDevices(const PtyDevices&) = delete;
  PtyDevices& operator=(const PtyDevices&) = delete;

  bool Ok() const { return pty_.Ok(); }
  // The path the port opens, such as "/dev/pts/7".
  const std::string& PortPath() const { return pty_.SlavePath(); }
  size_t Writes() const { return writes_; }

 private:
  void ReadMaster();
  void Answer(const std::string& request);

  DeviceLine& devices_;
  std::chrono::milliseconds replyDelay_;
  ptyfix::PtyPair pty_;
  std::unique_ptr<QSocketNotifier> notifier_;
  Gatherer gather_;
  size_t writes_ = 0;
};

class TcpBridge {
 public:
  explicit TcpBridge(DeviceLine& devices, std::chrono::milliseconds replyDelay = std::chrono::milliseconds(0));
  ~TcpBridge();
  TcpBridge(const TcpBridge&) = delete;
  TcpBridge& operator=(const TcpBridge&) = delete;

  bool Ok() const { return server_.isListening(); }
  uint16_t Port() const { return server_.serverPort(); }
  // The port address for TSTCP: "127.0.0.1:<port>".
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }

  // After answering the n-th frame from now, the bridge closes the
  // connection (it keeps listening).
  void CloseAfterFrames(int n) { closeAfter_ = n; }
  int Accepted() const { return accepted_; }
  int ClosedByBridge() const { return closedByBridge_; }
  bool Connected() const { return client_ != nullptr; }
  size_t Writes() const { return writes_; }

 private:
  void Answer(const std::string& request);
  void DropClient();

  DeviceLine& devices_;
  std::chrono::milliseconds replyDelay_;
  QObject context_;  // owns the delayed replies
  QTcpServer server_;
  QTcpSocket* client_ = nullptr;
  Gatherer gather_;
  int closeAfter_ = -1;
  int accepted_ = 0;
  int closedByBridge_ = 0;
  size_t writes_ = 0;
};

// One Zarn200 simulator with its event store behind a pty, answering from a
// thread of its own as a device does, whatever the program's loop is busy
// with. The simulator and its store are reached under the line's lock.
//
//   e2e::Zarn200PtyLine line(1, *zsim::FindProfile("Zarn110-733"));
//   line.Locked([&] { line.Store().Push(...); });
class Zarn200PtyLine {
 public:
  Zarn200PtyLine(uint8_t address, const zsim::Profile& profile);
  ~Zarn200PtyLine();
  Zarn200PtyLine(const Zarn200PtyLine&) = delete;
  Zarn200PtyLine& operator=(const Zarn200PtyLine&) = delete;

  bool Ok() const { return pty_.Ok(); }
  // The path the port opens, such as "/dev/pts/7".
  const std::string& PortPath() const { return pty_.SlavePath(); }
  template <class F>
  decltype(auto) Locked(F&& f) {
    std::lock_guard lock(mutex_);
    return f();
  }
  size_t StoredEvents() {
    return Locked([&] { return store_.StoredEvents(); });
  }
  // Reach these under Locked() while the thread runs, freely once Stop() has returned.
  zsim::Zarn200Sim& Device() { return device_; }
  zsim::DeviceStore& Store() { return store_; }
  DeviceLine& Devices() { return devices_; }
  // Ends the device's thread (the destructor does it too).
  void Stop() {
    if (peer_) peer_->Stop();
  }

 private:
  DeviceLine devices_;
  zsim::Zarn200Sim device_;
  zsim::DeviceStore store_;
  ptyfix::PtyPair pty_;
  std::mutex mutex_;
  std::unique_ptr<ptyfix::PtyPeer> peer_;
};

// The Qt application (made once) and the Qt platform, installed while it lives.
class QtEnvironment {
 public:
  QtEnvironment();
  ~QtEnvironment();
  QtEnvironment(const QtEnvironment&) = delete;
  QtEnvironment& operator=(const QtEnvironment&) = delete;

 private:
  std::unique_ptr<platform_qt::QtPlatform> platform_;
  comm::IPlatform* previous_ = nullptr;
};

// Runs the Qt loop until cond holds or the limit passes; returns cond().
bool RunUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit);
// Runs the Qt loop for a while (to let a connection close, for example).
void Spin(std::chrono::milliseconds d);

}  // namespace e2e
