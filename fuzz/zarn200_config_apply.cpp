// The Zarn200 configuration apply on arbitrary Name=Value texts, and on the
// generated text of a model with arbitrary lines laid over it. Invariants:
// no sanitizer report, no exception, at most one 320 per apply; every queued
// frame re-parses in the simulator's codec, addressed to the controller, with
// a valid new address in an address change and only values its fields carry;
// no enumeration leaves its range; the address stays within 0..254; and the
// text generated after the apply, applied again, queues nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/support/EventRecorder.h"
#include "../tests/support/Zarn200SimCore.h"
#include "ConfigOverlay.h"
#include "FuzzPlatform.h"
#include "HoldingPort.h"
#include "Zarn200.h"
#include "../tests/support/Zarn200Peer.h"

namespace {

using fuzz::Check;

struct Model {
  comm::TControllerType Type;
  int32_t Firmware;
  comm::TControllerMode Mode;
  uint8_t Readers;
  uint8_t Relays;
};

constexpr Model kModels[] = {
    {13, 720, comm::cm2Door, 2, 0},        {13, 650, comm::cm1Door, 2, 0},      {17, 710, comm::cm2Door, 2, 0},
    {18, 712, comm::cm4Door, 4, 0},        {26, 715, comm::cm1Door, 2, 0},      {26, 737, comm::cm4Door, 4, 0},
    {27, 714, comm::cm2Door, 4, 0},        {27, 740, comm::cm4Door, 4, 0},      {28, 720, comm::cm1Door, 2, 0},
    {31, 733, comm::cm1Door, 1, 0},        {21, 736, comm::cm3Door, 2, 16},     {21, 710, comm::cm1Door, 2, 4},
    {23, 720, comm::cmNoDoor, 0, 0},       {24, 720, comm::cmVendingNormal, 1, 0}, {25, 720, comm::cmMFReader, 1, 0},
    {30, 720, comm::cmNoDoor, 0, 0},       {29, 720, comm::cmNoDoor, 0, 0},     {19, 720, comm::cm1Door, 0, 0},
    {-1, 700, comm::cmNoDoor, 0, 0},
};

std::string Fmt(const char* fmt, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Model, mode, readers and functions as the start-up sets them.
void SetModel(comm::TZarn200& z, const Model& m) {
  z.HWFirmwareVersion = m.Firmware;
  z.SetControllerType(m.Type);
  z.SetControllerMode(m.Mode);
  z.SetReadersCount(m.Readers);
  comm::TZarn200Peer::fRelayCount(z) = m.Relays;
  comm::TZarn200Peer::SetIOTypes(z);
  z.SetConfigReady(true);
  if (m.Type == 23) {
    comm::TZarn200Peer::FTemperatureMax(z) = 35;
    comm::TZarn200Peer::FTemperatureMin(z) = -10;
    comm::TZarn200Peer::FRhMax(z) = 80;
    comm::TZarn200Peer::FRhMin(z) = 20;
    comm::TZarn200Peer::FRhCorrection(z) = 3;
    comm::TZarn200Peer::FTempCorrection(z) = -5;
    comm::TZarn200Peer::FTReset(z) = 6;
  }
}

// The list keys the start-up decoders write for a model.
comm::TStringList DecodedKeys(const Model& m) {
  comm::TStringList cfg;
  if (m.Type == 23) {
    for (const char* k : {"Tmax=35", "Tmin=-10", "RhMax=80", "RhMin=20", "RhCorrection=3", "TempCorrection=-5", "TReset=6"})
      cfg.Add(k);
    return cfg;
  }
  const int rows = comm::TBaseController::GetIOTableRows(m.Type, m.Firmware);
  for (int r = 1; r <= rows; ++r)
    for (int j = 0; j < 8; ++j) cfg.Add(Fmt("IOTable%d.%d=0", r, j));
  // One time schedule and one holiday table: the inputs name further codes.
  for (int i = 0; i < 128; ++i) cfg.Add(Fmt("TSs1.%d.%d.%d=0", i / 16, i / 4 % 4, i % 4));
  for (int i = 0; i < 64; ++i) cfg.Add(Fmt("Holidays1.%d.%d=0", i / 2, i % 2));
  return cfg;
}

constexpr size_t kModelCount = sizeof kModels / sizeof kModels[0];

// Per model, made on first use and the same on every run: the decoded keys,
// and the generated text of a driver so prepared, split into lines.
struct ModelLists {
  comm::TStringList Cfg;
  comm::TStringList Generated;
};

const ModelLists& Lists(size_t model) {
  static std::unique_ptr<ModelLists> lists[kModelCount];
  if (!lists[model]) {
    auto l = std::make_unique<ModelLists>();
    l->Cfg = DecodedKeys(kModels[model]);
    fuzz::HoldingPort port;
    auto* z = static_cast<comm::TZarn200*>(port.AddController(std::make_unique<comm::TZarn200>(1, 1)));
    SetModel(*z, kModels[model]);
    z->Cfg = l->Cfg;
    l->Generated.SetText(z->GenConfiguration());
    // Both indexed once here: every copy carries the name index along.
    l->Cfg.IndexOfName("");
    l->Generated.IndexOfName("");
    lists[model] = std::move(l);
  }
  return *lists[model];
}

// The driver as its start-up leaves it: model, mode, readers, functions, and
// the list keys the decoders write.
void Prepare(comm::TZarn200& z, size_t model) {
  SetModel(z, kModels[model]);
  z.Cfg = Lists(model).Cfg;
}

// Every queued frame re-parses, goes to the controller and carries only what its fields hold.
void CheckQueue(const comm::TZarn200& z, uint32_t id) {
  for (size_t i = 0; i < z.CommandList.Count(); ++i) {
    const zsim::Request r = zsim::ParseRequest(z.CommandList.At(i)->Cmd);
    Check(r.Framed && r.CrcOk);
    Check(r.Address == id);
    const std::string& d = r.Data;
    switch (r.Code) {
      case 0xD0:  // address change
        Check(d.size() == 1);
        Check(static_cast<uint8_t>(d[0]) <= 254 && static_cast<uint8_t>(d[0]) != 203 &&
              static_cast<uint8_t>(d[0]) != 206 && static_cast<uint8_t>(d[0]) != 5);
        break;
      case 0xD3:  // time schedule: code, 128 BCD, 00
        Check(d.size() == 130);
        for (size_t k = 1; k <= 128; ++k) Check(zsim::FromBcd(static_cast<uint8_t>(d[k])) >= 0);
        break;
      case 0xD4:  // holidays: code, 64 BCD
        Check(d.size() == 65);
        for (size_t k = 1; k <= 64; ++k) Check(zsim::FromBcd(static_cast<uint8_t>(d[k])) >= 0);
        break;
      case 0xD8:  // duress: the PINs are BCD
        for (size_t k = 1; k < d.size(); k += (d.size() == 5 ? 1 : 2))
          Check(zsim::FromBcd(static_cast<uint8_t>(d[k])) >= 0);
        break;
      case 0xDE:
        Check(d.size() == 1 && static_cast<uint8_t>(d[0]) <= 3);
        break;
      case 0xD5: case 0xD6: case 0xD9: case 0xDD: case 0xDF:
        break;
      default:
        Check(false);
    }
  }
}

void CheckRanges(comm::TZarn200& z) {
  Check(z.ID <= 254);
  Check(comm::TZarn200Peer::ModeAllowed(z.ControllerType(), z.ControllerMode()));
  Check(z.ControllerAPB() <= comm::apbEnabledD12);
  for (uint8_t r = 1; r <= 4; ++r) {
    Check(z.GetReadersMode(r) <= comm::rmCardOrPin);
    Check(z.GetReadersModeTS(r) <= comm::rmCardOrPin);
  }
  for (const auto& d : comm::TZarn200Peer::FDurresMode(z)) Check(d.Enabled <= 1 && d.Pin <= 99);
  Check(comm::TZarn200Peer::MasterCardMode(z) <= 1 && comm::TZarn200Peer::fEvent64(z) <= 1 && comm::TZarn200Peer::fDualPersonMode(z) <= 1 && comm::TZarn200Peer::fRelayTimeFactor(z) <= 1);
  Check(comm::TZarn200Peer::FTReset(z) <= 23 || z.ControllerType() != 23);
  Check(comm::TZarn200Peer::FTemperatureMax(z) >= -104 && comm::TZarn200Peer::FTemperatureMax(z) <= 150);
  Check(comm::TZarn200Peer::FTemperatureMin(z) >= -104 && comm::TZarn200Peer::FTemperatureMin(z) <= 150);
  Check(comm::TZarn200Peer::FTempCorrection(z) >= -104 && comm::TZarn200Peer::FTempCorrection(z) <= 150);
  Check(comm::TZarn200Peer::FCOLevel(z) >= 0 && comm::TZarn200Peer::FCOLevel(z) <= 999 && comm::TZarn200Peer::FLPGLevel(z) >= 0 && comm::TZarn200Peer::FLPGLevel(z) <= 999);
  for (int e = 0; e < comm::kZarn200EventCount; ++e)
    for (int k = 0; k < 8; ++k) Check(comm::TZarn200Peer::GetIOTableCell(z, e, k) <= 99);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Plat();
  if (size < 2) return 0;
  const size_t model = data[0] % kModelCount;
  const bool overlay = (data[1] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  testsupport::TEventRecorder log;
  {
    fuzz::HoldingPort port;
    auto* z = static_cast<comm::TZarn200*>(port.AddController(std::make_unique<comm::TZarn200>(1, 1)));
    port.AddController(std::make_unique<comm::TZarn200>(5, 2));
    log.Listen(port);
    // Configuration errors of the controller under test (its neighbour raises none).
    auto errors320 = [&] {
      size_t n = 0;
      for (const auto& e : log.Errors) n += e.Sender == z && e.Kind == comm::ceCtrlError && e.Code == 320;
      return n;
    };
    Prepare(*z, model);
    // Laid over the generated text: the same as over z->GenConfiguration(),
    // which only sets the keys the apply sets again first.
    const std::string text = overlay ? fuzz::OverlayConfiguration(Lists(model).Generated, input) : input;
    z->ClearCmdList();
    z->SetConfiguration(text);
    z->ProccessNewConfiguration();
    Check(errors320() <= 1);
    Check((errors320() == 0) == z->LastApplyTrace().empty());
    CheckQueue(*z, 1);
    CheckRanges(*z);

    // What the driver holds now, handed back, changes nothing.
    const size_t before = errors320();
    z->ClearCmdList();
    z->SetConfiguration(z->GenConfiguration() + "Fuzz=1\r\n");
    z->ProccessNewConfiguration();
    Check(z->CommandList.Count() == 0);
    Check(errors320() == before && z->LastApplyTrace().empty());
  }
  return 0;
}
