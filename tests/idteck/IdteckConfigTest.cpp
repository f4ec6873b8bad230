// The configuration text: what GenConfiguration writes, and what an apply of
// an edited text sends (only the groups that changed, bad groups held back,
// the address change last).
#include <map>

#include "IdteckTestUtil.h"
#include "TestTransport.h"

using namespace idtecktest;
using C = comm::TIdteckController;

namespace {

// A controller whose state was read: reader modes 1/2, anti-passback door
// 1, IO-table values row + column; and duress off/12 and on/34, as the driver
// wrote them earlier in this run (the device is never asked for them).
void Configure(Driver& d) {
  TIdteckPeer::fRMode(*d)[0] = 1;
  TIdteckPeer::fRMode(*d)[1] = 2;
  TIdteckPeer::FDurresMode(*d)[0] = 0, TIdteckPeer::FDurresMode(*d)[1] = 12, TIdteckPeer::FDurresMode(*d)[2] = 1, TIdteckPeer::FDurresMode(*d)[3] = 34;
  TIdteckPeer::FDurresKnown(*d) = true;
  TIdteckPeer::FAPB(*d) = comm::apbEnabledD1;
  const auto& v = d->Variant();
  for (int r = 1; r <= v.IORows; ++r)
    for (int c = v.IOFirstColumn; c <= v.IOLastColumn; ++c) {
      TIdteckPeer::FIOTable(*d)[static_cast<size_t>(r - 1)][static_cast<size_t>(c)] = static_cast<uint8_t>((r + c) % 100);
      d->Cfg.SetValue("IOTable" + std::to_string(r) + "." + std::to_string(c), std::to_string((r + c) % 100));
    }
}

// The generated text with some values replaced ("" removes the line).
std::string Edited(Driver& d, const std::map<std::string, std::string>& changes) {
  comm::TStringList t;
  t.SetText(d->GenConfiguration());
  for (const auto& [k, v] : changes) t.SetValue(k, v);
  return t.Text();
}

void Apply(Driver& d, const std::string& text) {
  d->SetConfiguration(text);
  d->ProccessNewConfiguration();
}

std::vector<std::string> Frames(Driver& d) {
  std::vector<std::string> out;
  for (auto* c : d.Queued()) out.push_back(Hex(c->Cmd));
  return out;
}

std::string Zarn100RequestHex(uint8_t code, const std::string& data) { return Hex(RequestFrame(Variant::Zarn100, 1, code, data)); }

TEST(IdteckConfigText, GeneratedKeys) {
  Driver d(Variant::Zarn100, 4);
  Configure(d);
  TIdteckPeer::HWMODEL(*d) = "Z100";
  TIdteckPeer::HWFirmwareVersion(*d) = "12";
  TIdteckPeer::HWSerialNumber(*d) = "0000123456";
  d->CardCount = 17;
  comm::TStringList t;
  t.SetText(d->GenConfiguration());
  const std::map<std::string, std::string> want = {
      {"ControllerType", "6"}, {"HWID", "4"},         {"HWVersion", "Z100"},   {"SWVersion", "12"},
      {"SerialNumber", "0000123456"}, {"CardCount", "17"}, {"ControllerMode", "1"}, {"R1Mode", "1"},
      {"R2Mode", "2"},         {"DurresModeR1", "0"}, {"DurresModeR2", "1"},   {"DurresPassR1", "12"},
      {"DurresPassR2", "34"},  {"APB", "1"},          {"IOTable7.5", "12"}};
  for (const auto& [k, v] : want) EXPECT_EQ(t.Values(k), v) << k;
  EXPECT_FALSE(t.Values("Generated in").empty());
  // The iTDC writes no anti-passback key and keys its IO table 1..45 x 0..8.
  Driver i(Variant::iTDC);
  Configure(i);
  t.SetText(i->GenConfiguration());
  EXPECT_EQ(t.IndexOfName("APB"), -1);
  EXPECT_EQ(t.Values("ControllerType"), "7");
  EXPECT_EQ(t.Values("IOTable45.0"), "45");
  EXPECT_EQ(t.Values("IOTable45.8"), "53");
}

// Duress values never written in this run are unknown: the text leaves
// their keys out, a text without them writes nothing, and one that carries a
// value writes all four (the others off and 0), after which they are known.
TEST(IdteckConfigText, UnknownDuressIsLeftOut) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    comm::TStringList t;
    t.SetText(d->GenConfiguration());
    for (const char* k : {"DurresModeR1", "DurresModeR2", "DurresPassR1", "DurresPassR2"})
      EXPECT_EQ(t.IndexOfName(k), -1) << k;
    t.SetValue("R1Mode", "2");
    t.SetValue("R2Mode", "1");
    Apply(d, t.Text());
    ASSERT_EQ(d.Queued().size(), 1u);
    EXPECT_EQ(d.Queued()[0]->CmdType, C::cmSetRMode);
    Apply(d, Edited(d, {{"DurresPassR1", "42"}}));
    ASSERT_EQ(d.Queued().size(), 2u);
    EXPECT_EQ(d.Queued()[1]->CmdType, C::cmSetDurresM);
    EXPECT_EQ(Hex(d.Queued()[1]->Cmd), Hex(RequestFrame(v, 1, 'L', std::string("\x00\x42\x00\x00", 4))));
    t.SetText(d->GenConfiguration());
    EXPECT_EQ(t.Values("DurresPassR1"), "42");
    EXPECT_EQ(t.Values("DurresModeR1"), "0");
    EXPECT_EQ(t.Values("DurresModeR2"), "0");
    EXPECT_EQ(t.Values("DurresPassR2"), "0");
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

TEST(IdteckApply, IdenticalTextQueuesNothing) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    Driver d(v);
    Configure(d);
    Apply(d, d->GenConfiguration());
    EXPECT_TRUE(d.Queued().empty()) << Name(v);
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

TEST(IdteckApply, EachGroupAlone) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> changes;
    std::vector<std::string> frames;
  };
  const std::vector<Row> rows = {
      {"address", {{"HWID", "7"}}, {Zarn100RequestHex(0xD0, "\x07")}},
      {"mode", {{"ControllerMode", "2"}}, {Zarn100RequestHex(0xD5, "\x02")}},
      {"reader 1 to card and PIN", {{"R1Mode", "2"}}, {Zarn100RequestHex('K', "400")}},
      {"reader 2 to card only", {{"R2Mode", "1"}}, {Zarn100RequestHex('K', "100")}},
      // Only the second password: one write with both readers' values.
      {"duress password of reader 2", {{"DurresPassR2", "56"}}, {Zarn100RequestHex('L', std::string("\x00\x12\x01\x56", 4))}},
      // Row 3, outputs 1 and 4: one write of frame row 02.
      {"io row 3", {{"IOTable3.1", "40"}, {"IOTable3.4", "41"}}, {Zarn100RequestHex('W', "02" "40" "05" "06" "41" "08")}},
      // The editor's "open" for the buzzer of "RF1 OK".
      {"io RF1 OK buzzer", {{"IOTable7.5", "99"}}, {Zarn100RequestHex('W', "06" "08" "09" "10" "11" "99")}},
      {"holiday group 2", {{"Holidays2.5.1", "12"}}, {Zarn100RequestHex(0xD4, "\x02")}},
      {"anti-passback", {{"APB", "3"}}, {Zarn100RequestHex('_', "3")}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Driver d(Variant::Zarn100);
    Configure(d);
    Apply(d, Edited(d, r.changes));
    EXPECT_EQ(Frames(d), r.frames);
    EXPECT_TRUE(d.log.Errors.empty());
    // The applied values are the current ones now: the same text again sends
    // nothing (address and mode change only when the device acknowledges).
    if (r.changes.count("HWID") || r.changes.count("ControllerMode")) continue;
    const std::string again = Edited(d, r.changes);
    const size_t before = d.Queued().size();
    Apply(d, again);
    EXPECT_EQ(d.Queued().size(), before);
  }
}

TEST(IdteckApply, BadValueHoldsBackOnlyItsGroup) {
  struct Row {
    const char* key;
    std::string bad;
  };
  const std::vector<Row> rows = {
      {"HWID", "255"},         {"HWID", "-1"},           {"HWID", "1x"},         {"ControllerMode", "11"},
      {"R1Mode", "3"},         {"R2Mode", "0"},          {"DurresModeR1", "2"},  {"DurresPassR2", "100"},
      {"IOTable3.2", "100"},   {"IOTable3.2", "ab"},     {"APB", "4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key) + "=" + r.bad);
    Driver d(Variant::Zarn100);
    Configure(d);
    comm::TStringList before;
    before.SetText(d->GenConfiguration());
    // The bad value, and a good change in another group.
    const bool apbRow = std::string(r.key) == "APB";
    std::map<std::string, std::string> changes = {{r.key, r.bad}};
    if (apbRow)
      changes["ControllerMode"] = "2";
    else
      changes["APB"] = "3";
    Apply(d, Edited(d, changes));
    EXPECT_EQ(Frames(d), std::vector<std::string>{apbRow ? Zarn100RequestHex(0xD5, "\x02") : Zarn100RequestHex('_', "3")});
    ASSERT_EQ(d.log.ErrorsWith(320), 1u);
    EXPECT_EQ(d.log.Errors.size(), 1u);
    EXPECT_EQ(d.log.Errors[0].Kind, comm::ceCtrlError);
    EXPECT_EQ(d->Cfg.Values(r.key), before.Values(r.key));
    if (std::string(r.key) == "IOTable3.2") {
      // The row keeps its stored values.
      EXPECT_EQ(TIdteckPeer::FIOTable(*d)[2][2], 5);
    }
  }
}

TEST(IdteckApply, SeveralBadValuesGiveOne320) {
  Driver d(Variant::Zarn100);
  Configure(d);
  Apply(d, Edited(d, {{"R1Mode", "9"}, {"DurresPassR1", "x"}, {"IOTable1.1", "300"}, {"HWID", "999"}}));
  EXPECT_TRUE(d.Queued().empty());
  EXPECT_EQ(d.log.ErrorsWith(320), 1u);
  EXPECT_EQ(TIdteckPeer::fRMode(*d)[0], 1);
  EXPECT_EQ(d->Cfg.Values("R1Mode"), "1");
  EXPECT_EQ(d->Cfg.Values("HWID"), "1");
}

TEST(IdteckApply, MissingKeysQueueNothing) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    Configure(d);
    const std::string full = d->GenConfiguration();
    Apply(d, "Generated in=now\r\n");
    EXPECT_TRUE(d.Queued().empty());
    EXPECT_TRUE(d.log.Errors.empty());
    // The current values stay in the text.
    comm::TStringList t;
    t.SetText(full);
    EXPECT_EQ(d->Cfg.Values("R2Mode"), t.Values("R2Mode"));
    EXPECT_EQ(d->Cfg.Values("IOTable3.1"), t.Values("IOTable3.1"));
    // Empty values count as missing.
    Apply(d, Edited(d, {{"HWID", ""}, {"ControllerMode", ""}, {"R1Mode", ""}}) + "HWID=\r\n");
    EXPECT_TRUE(d.Queued().empty());
    EXPECT_TRUE(d.log.Errors.empty());
  }
}

TEST(IdteckApply, AddressChangeGoesLastAndIsReported) {
  Driver d(Variant::Zarn100, 1);
  Configure(d);
  d.StartClean();
  Apply(d, Edited(d, {{"HWID", "9"}, {"R2Mode", "1"}, {"APB", "2"}, {"IOTable1.1", "0"}}));
  auto types = d.QueuedTypes();
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types.back(), C::cmChangeID);
  // Every write goes out before the address changes.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(d.Take(), nullptr);
    d.Answer(d.ReplyFrame(d->Cmd->Cmd[3], "Z"));
  }
  ASSERT_NE(d.Take(), nullptr);
  ASSERT_EQ(d->Cmd->CmdType, C::cmChangeID);
  d.Answer(d.ReplyFrame(0xD0, "Z"));
  EXPECT_EQ(d->ID, 9u);
  bool reported = false;
  for (auto& n : d.log.Notifies) reported = reported || (n.Job == comm::sjIDChange && n.Parameter == 1);
  EXPECT_TRUE(reported);
  EXPECT_EQ(d->Stat().CmdResults[comm::cmdrOK], 4u);
}

TEST(IdteckApply, AddressOfAnotherControllerOnThePortIsRefused) {
  fake::InstalledFakePlatform fake;
  fake.AddSerialPort("ttyS0");
  testsupport::TestTransport port("ttyS0");
  auto* a = static_cast<C*>(port.AddController(std::make_unique<comm::TZarn100>(1, 10)));
  port.AddController(std::make_unique<comm::TZarn100>(2, 20));
  testsupport::TEventRecorder log;
  log.Listen(port);
  comm::TStringList t;
  t.SetText(a->GenConfiguration());
  t.SetValue("HWID", "2");
  a->SetConfiguration(t.Text());
  a->ProccessNewConfiguration();
  EXPECT_EQ(a->CommandList.Count(), 0u);
  EXPECT_EQ(log.Codes(), std::vector<uint32_t>{320});
  // A free address is taken.
  t.SetValue("HWID", "3");
  a->SetConfiguration(t.Text());
  a->ProccessNewConfiguration();
  ASSERT_EQ(a->CommandList.Count(), 1u);
  EXPECT_EQ(a->CommandList.At(0)->CmdType, C::cmChangeID);
}

TEST(IdteckApply, SetupDialogRoundTrip) {
  // What the Zarn100 dialog writes back on OK: the address list position,
  // the reader lists + 1, the duress mode and password of door 1, the
  // anti-passback choice; every other line as it came.
  Driver d(Variant::Zarn100, 3);
  Configure(d);
  comm::TStringList dlg;
  dlg.SetText(d->GenConfiguration());
  dlg.SetValue("HWID", "3");
  dlg.SetValue("R1Mode", "1");
  dlg.SetValue("R2Mode", "2");
  dlg.SetValue("DurresModeR1", "0");
  dlg.SetValue("DurresPassR1", "12");
  dlg.SetValue("APB", "1");
  Apply(d, dlg.Text());
  EXPECT_TRUE(d.Queued().empty());
  // Reader 2 to card only and the duress of door 1 on with a new password.
  dlg.SetValue("R2Mode", "1");
  dlg.SetValue("DurresModeR1", "1");
  dlg.SetValue("DurresPassR1", "77");
  Apply(d, dlg.Text());
  EXPECT_EQ(Frames(d), (std::vector<std::string>{Hex(RequestFrame(Variant::Zarn100, 3, 'K', "100")),
                                                 Hex(RequestFrame(Variant::Zarn100, 3, 'L', std::string("\x01\x77\x01\x34", 4)))}));
  // A controller above the dialog's list gets "-1" back: refused, no address change.
  Driver h(Variant::Zarn100, 20);
  Configure(h);
  dlg.SetText(h->GenConfiguration());
  dlg.SetValue("HWID", "-1");
  Apply(h, dlg.Text());
  EXPECT_TRUE(h.Queued().empty());
  EXPECT_EQ(h.log.ErrorsWith(320), 1u);
  EXPECT_EQ(h->ID, 20u);
}

TEST(IdteckApply, ITDCDifferences) {
  Driver d(Variant::iTDC);
  Configure(d);
  // Row 45 of the nine-value table; the anti-passback is sent whenever given (mod 128).
  Apply(d, Edited(d, {{"IOTable45.8", "7"}, {"APB", "200"}, {"ControllerMode", "1"}}));
  EXPECT_EQ(Frames(d), (std::vector<std::string>{
                           Hex(RequestFrame(Variant::iTDC, 1, 'W', "45" "45" "46" "47" "48" "49" "50" "51" "52" "07")),
                           Hex(RequestFrame(Variant::iTDC, 1, '_', "72"))}));
  // 256 is out of range.
  Driver e(Variant::iTDC);
  Configure(e);
  Apply(e, Edited(e, {{"APB", "256"}}));
  EXPECT_TRUE(e.Queued().empty());
  EXPECT_EQ(e.log.ErrorsWith(320), 1u);
}

}  // namespace
