/*
 * Builds the communication harness. Member initializers create the simulated lines and
 * controllers; the constructor body attaches each simulator to its line, writes the area, ports,
 * controllers, doors and cards through the second attachment, and only then creates the data
 * module, so it finds those rows committed. Controller and StartAndWait find drivers through the
 * module's port list, while Query and QueryText read through the second attachment.
 */
#include "CommHarness.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

namespace dmetest {

// Initializers run in the header's declaration order, so zarn exists before store, which takes it.
TCommHarness::TCommHarness()
    : serial(fake.AddSerialPort("ttyS0")),
      bridge(fake.AddTcpEndpoint("10.0.0.9", 5000)),
      zarn(1, *zsim::FindProfile("Zarn110-733")),
      store(zarn),
      rfl(3),
      z100(idtecksim::Variant::Zarn100, 1),
      itdc(idtecksim::Variant::iTDC, 2),
      copy(dbtest::tplSeeded12) {
  serial.Attach(zarn);
  serial.Attach(rfl);
  bridge.Line().Attach(z100);
  bridge.Line().Attach(itdc);
  other.Open(copy.File());
  area = dbtest::AddArea(other, "Area C");
  portSerial = dbtest::AddPort(other, area, "Serial", "ttyS0");
  portBridge = dbtest::AddPort(other, area, "Bridge", "10.0.0.9:5000");
  cZarn = dbtest::AddController(other, portSerial, "Zarn110", 1, comm::ztZarn1XX);
  // A row at address 5 on the serial line with no simulator behind it.
  cType5 = dbtest::AddController(other, portSerial, "Unknown", 5, 5);
  cRfl = dbtest::AddController(other, portSerial, "RFL200C", 3, comm::TRFL200C::kType);
  cZ100 = dbtest::AddController(other, portBridge, "Zarn100", 1, 6);
  cItdc = dbtest::AddController(other, portBridge, "iTDC", 2, 7);
  dRfl1 = dbtest::AddDoor(other, cRfl, "RFL door", 1);
  dZ100_1 = dbtest::AddDoor(other, cZ100, "Zarn100 door 1", 1);
  dZ100_2 = dbtest::AddDoor(other, cZ100, "Zarn100 door 2", 2);
  dItdc1 = dbtest::AddDoor(other, cItdc, "iTDC door", 1);
  cardAlice = dbtest::AddCard(other, area, "Alice", "0012345678", "1234", 1, true);
  cardBob = dbtest::AddCard(other, area, "Bob", "0087654321", "4321", 0, false);
  // The configuration path names a file in the temporary folder that the harness does not create.
  dme = std::make_unique<dme::TDME>(copy.File(), copy.Folder() / "none.conf");
  dme->Link().SetView(&view);
  dme->Link().SelectArea(area);
  dme->Link().SelectPort(portSerial);
  dme->Link().SelectController(cZarn);
}

// Freeing the module first lets RunPending run its deferred calls while the platform is still
// alive; fake, declared first, is destroyed last.
TCommHarness::~TCommHarness() {
  dme.reset();
  fake.RunPending();
}

// Scans every port entry, skipping empty ones, and returns the first driver that knows the key.
comm::TBaseController* TCommHarness::Controller(int32_t cid) const {
  for (const auto& [address, port] : dme->Session().PortList)
    if (port)
      if (comm::TBaseController* c = port->GetController(cid)) return c;
  return nullptr;
}

// Waits on the four simulated controllers only, not the type-5 row; the limit is counted in the
// fake platform's time.
bool TCommHarness::StartAndWait(std::chrono::seconds limit) {
  dme->Session().SetCommunication(true);
  return fake.AdvanceUntil(
      [&] {
        for (int32_t cid : {cZarn, cRfl, cZ100, cItdc}) {
          comm::TBaseController* c = Controller(cid);
          if (!c || !c->ConfigReady()) return false;
        }
        return true;
      },
      limit);
}

int64_t TCommHarness::Query(const std::string& sql, const db::TParams& params) {
  return dbtest::QueryInt(other, sql, params);
}

std::string TCommHarness::QueryText(const std::string& sql, const db::TParams& params) {
  return dbtest::QueryText(other, sql, params);
}

}  // namespace dmetest
