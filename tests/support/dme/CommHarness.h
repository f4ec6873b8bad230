#pragma once
// The data module with its ports on the virtual-time platform, over a real
// database file, with the recording view, and the simulators of all four
// controller families:
//
//   serial line "ttyS0"        Zarn200 (Zarn110, firmware 733, two doors) at 1,
//                               RFL200C at 3
//   bridge "10.0.0.9:5000"     Zarn100 at 1, iTDC at 2 (on the bridge's serial side)
//
// The database holds an area of its own with both ports ("Serial" first),
// the five controllers of the simulators plus one row of C_TYPE 5 (address 5)
// between the Zarn200 and the RFL200C, doors for the RFL200C (1), the Zarn100
// (1, 2) and the iTDC (1), and two cards. The area, the serial port and the
// Zarn200 row are selected. The destructor frees the module and runs the
// deferred calls before the platform goes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DME.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "FakePlatform.h"
#include "IdteckSim.h"
#include "RecordingView.h"
#include "Rfl200cSim.h"
#include "Zarn200Sim.h"
#include "Zarn200SimEvents.h"

namespace dmetest {

struct TCommHarness {
  TCommHarness();
  ~TCommHarness();
  TCommHarness(const TCommHarness&) = delete;
  TCommHarness& operator=(const TCommHarness&) = delete;

  // The driver of a CONTROLLERS row on its open port; nullptr when none.
  comm::TBaseController* Controller(int32_t cid) const;
  // Starts communication and runs until every driver is ConfigReady (false on time-out).
  bool StartAndWait(std::chrono::seconds limit = std::chrono::seconds(60));
  // Runs the platform for a while.
  void Run(std::chrono::milliseconds d) { fake.Advance(d); }
  bool RunUntil(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return fake.AdvanceUntil(cond, limit);
  }
  // Count of a query's first column on another attachment (sees committed rows).
  int64_t Query(const std::string& sql, const db::TParams& params = {});
  std::string QueryText(const std::string& sql, const db::TParams& params = {});
  // System-log lines so far.
  std::vector<std::string> Logs() const { return view.Logs(); }

  fake::InstalledFakePlatform fake;
  fake::SimLine& serial;
  fake::SimTcpEndpoint& bridge;
  zsim::Zarn200Sim zarn;
  zsim::DeviceStore store;
  Rfl200cSim rfl;
  IdteckSim z100;
  IdteckSim itdc;

  dbtest::TDatabaseCopy copy;
  db::TDatabase other;
  TRecordingView view;
  std::unique_ptr<dme::TDME> dme;

  int32_t area = -1;
  int32_t portSerial = -1, portBridge = -1;
  int32_t cZarn = -1, cType5 = -1, cRfl = -1, cZ100 = -1, cItdc = -1;
  int32_t dRfl1 = -1, dZ100_1 = -1, dZ100_2 = -1, dItdc1 = -1;
  int32_t cardAlice = -1;  // "0012345678", PIN 1234, TS 1, active
  int32_t cardBob = -1;    // "0087654321", PIN 4321, TS 0, inactive
};

}  // namespace dmetest
