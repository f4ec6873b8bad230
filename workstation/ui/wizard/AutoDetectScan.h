// What a running address scan shows, shared by the auto-detect wizard and
// CorvaneAutoDetect: the state line and the progress bar, from the scan's
// start through the link opening and the port's progress reports to a
// failure. TScanProgress decides without a window; WatchLink tells a window
// when a port's link opens or closes.
//
//   ui::TScanProgress p;
//   p.Start("10.0.0.5:5000", comm::Platform().TickCount());
//   p.SetLinkOpen(port.IsConnected() == comm::prsConnect, now);
//   const ui::TScanView v = p.View(now);   // text, busy or figures
//   if (auto ms = p.NextChange(now)) timer->Start(*ms);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace comm {
class TBasePort;
}

namespace ui {

// Texts of a scan.
std::string ConnectingText(const std::string& AAddress);
std::string ScanningText(const std::string& AAddress);
std::string NoAnswerText(const std::string& AAddress);
// A port error that ended the scan: the address, the code and the link's
// reason ("" leaves the reason out).
std::string PortFailureText(const std::string& AAddress, uint32_t ACode, const std::string& AReason);

enum TScanPhase : uint8_t {
  spIdle,        // no scan started
  spConnecting,  // the link is not open (a TCP connection under way or lost)
  spScanning,    // the link is open
  spFailed,      // a port error ended the scan
};

// What the scan shows now.
struct TScanView {
  TScanPhase Phase = spIdle;
  std::string Text;  // the state line ("" for none)
  // The bar shows the busy indicator: the scan is under way and the port has
  // not reported a figure yet. Otherwise it shows Position of Maximum.
  bool Busy = false;
  int Maximum = 0;
  int Position = 0;
  bool operator==(const TScanView&) const = default;
};

class TScanProgress {
 public:
  // How long a link may stay unopened before the state line says so.
  static constexpr uint32_t kNoAnswerAfterMs = 10000;

  // A scan of the port at AAddress starts at tick ANow, its link not open
  // yet. AMaximum is the bar's maximum until the first report.
  void Start(const std::string& AAddress, uint32_t ANow, int AMaximum = 0);
  // The port's link is open (a serial line at once, a TCP connection once
  // made) or not (a TCP connection lost and being made again).
  void SetLinkOpen(bool AOpen, uint32_t ANow);
  // The port's progress report: addresses done so far of the highest.
  void Progress(int ACurrent, int AAll);
  // Addresses probed so far: asked at least once, whether they answered,
  // timed out or wait for their retry. The bar counts them, so it moves
  // while the first tries go out, long before the first final time-out.
  void Probed(int AProbed);
  // A port error ended the scan.
  void Failed(const std::string& AText);

  TScanView View(uint32_t ANow) const;
  // Milliseconds from ANow until the view changes without an event (the
  // no-answer line); nullopt when it does not.
  std::optional<uint32_t> NextChange(uint32_t ANow) const;

  TScanPhase Phase() const { return FPhase; }

 private:
  TScanPhase FPhase = spIdle;
  std::string FAddress;
  std::string FFailure;
  uint32_t FConnectingSince = 0;
  bool FReported = false;
  int FMaximum = 0;
  int FPosition = 0;
  int FProbed = 0;
};

// The addresses of a scan probed so far: those the port has reported and
// removed, and those still on it that have been asked.
int ProbedAddresses(comm::TBasePort& APort, const std::vector<uint8_t>& AAddresses);

// Calls AChanged after the port's link has opened or closed: for a TCP port
// after its client's connect and disconnect events (the port's own handling
// runs first); a serial line opens or fails while the port is switched on,
// so there is nothing to watch. AChanged runs inside the port's code: it
// must not release the port.
void WatchLink(comm::TBasePort& APort, std::function<void(comm::TBasePort*)> AChanged);

// Whether the port's link is open.
bool LinkOpen(comm::TBasePort& APort);

}  // namespace ui
