// The decoders of the version, configuration read and configuration write
// replies: what a good reply stores, and that a damaged reply stores nothing,
// names its reason in the trace text and is retried.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;

namespace {

// Everything the decoders may change, as one text.
std::string Snapshot(TZarn200& z) {
  // Every value a decoder may write is collected into one string. Comparing the string before and
  // after a reply shows whether anything at all was stored.
  std::ostringstream s;
  s << "id " << z.ID << " hw " << z.HWVersion << " sn " << z.HWSerialNumber << " fw " << z.HWFirmwareVersion
    << " type " << int(z.ControllerType()) << " mode " << int(z.ControllerMode()) << " apb "
    << int(z.ControllerAPB()) << " readers " << int(z.ReadersCount()) << " in " << z.HWInputsCount() << " out "
    << z.HWOutputsCount() << " cards " << z.CardCount << "\n";
  // Readers are numbered 1 to 4 in the getters, while the duress array is indexed from 0, hence r
  // - 1.
  for (uint8_t r = 1; r <= 4; ++r)
    s << "r" << int(r) << " " << int(z.GetReadersMode(r)) << "/" << int(z.GetReadersModeTS(r)) << "/"
      << int(z.GetReadersTS(r)) << " d" << int(TZarn200Peer::FDurresMode(z)[r - 1u].Enabled) << "/" << int(TZarn200Peer::FDurresMode(z)[r - 1u].Pin)
      << "\n";
  s << "relays " << int(TZarn200Peer::fRelayCount(z)) << "/" << int(TZarn200Peer::fRelayBoardCount(z)) << "/" << int(TZarn200Peer::fRelayTimeFactor(z)) << "/"
    << int(TZarn200Peer::fRelayDefaultOpenTime(z)) << " mc " << int(TZarn200Peer::MasterCardMode(z)) << " e64 " << int(TZarn200Peer::fEvent64(z)) << " dual "
    << int(TZarn200Peer::fDualPersonMode(z)) << "\n";
  for (size_t i = 0; i < 4; ++i) s << TZarn200Peer::fSotLineFlags(z)[i] << TZarn200Peer::fSotLineEnable(z)[i] << TZarn200Peer::fSotDCFlags(z)[i];
  s << " mf " << int(TZarn200Peer::fMFReaderConfig(z).DevMode) << "/" << TZarn200Peer::fMFReaderConfig(z).ObjCode << "/"
    << TZarn200Peer::fMFReaderConfig(z).globalBalance << "/" << TZarn200Peer::fMFReaderConfig(z).GlobalCounter << " card "
    << Hex(TZarn200Peer::MFSettingCard(z).ToBytes()) << "\n";
  s << "t " << TZarn200Peer::FTemperatureMax(z) << "/" << TZarn200Peer::FTemperatureMin(z) << "/" << int(TZarn200Peer::FRhMax(z)) << "/" << int(TZarn200Peer::FRhMin(z)) << "/"
    << int(TZarn200Peer::FRhCorrection(z)) << "/" << TZarn200Peer::FTempCorrection(z) << "/" << int(TZarn200Peer::FTReset(z)) << " masks " << TZarn200Peer::FInputMask(z) << "/"
    << TZarn200Peer::FOutpuMask(z) << " gas " << TZarn200Peer::FLPGLevel(z) << "/" << TZarn200Peer::FCOLevel(z) << " delta " << TZarn200Peer::HWDeltaTime(z) << " code "
    << TZarn200Peer::fCode(z) << "\nots";
  for (uint8_t v : TZarn200Peer::fOutputTS(z)) s << " " << int(v);
  s << "\n";
  // The nested loops flatten every schedule, every holiday entry and both I/O tables byte by byte,
  // so a single changed cell changes the text.
  for (const auto& c : TZarn200Peer::FTS(z))
    for (const auto& r : c)
      for (const auto& i : r)
        for (uint8_t b : i) s << int(b) << ",";
  s << "\n";
  for (const auto& c : TZarn200Peer::FHolidays(z))
    for (const auto& e : c)
      for (uint8_t b : e) s << int(b) << ",";
  s << "\n";
  for (const auto& row : TZarn200Peer::FIOTable(z))
    for (uint8_t b : row) s << int(b) << ",";
  s << "\n";
  for (const auto& row : TZarn200Peer::FIOTableShadow(z))
    for (uint8_t b : row) s << int(b) << ",";
  // The configuration text is appended last, so values stored only in Cfg are compared too.
  s << "\n" << z.Cfg.Text();
  return s.str();
}

// The controller shape a test needs: type, firmware, mode, reader count and address. The defaults
// describe a two-door Zarn110 at firmware 720 on address 1.
struct Shape {
  comm::TControllerType Type = comm::ztZarn110;
  int Firmware = 720;
  comm::TControllerMode Mode = cm2Door;
  uint8_t Readers = 2;
  uint32_t Id = 1;
};

// A command of the shape in flight; `queue` builds it.
struct Flight {
  // Mode and reader count are set before SetIOTypes, so the derived I/O functions match the shape
  // before any reply is decoded.
  explicit Flight(const Shape& s) : b(s.Firmware, s.Type, s.Id) {
    b.z.SetControllerMode(s.Mode);
    b.z.SetReadersCount(s.Readers);
    TZarn200Peer::SetIOTypes(b.z);
  }
  TDispatchDriver b;
};

// One damaged reply: the shape, the call that queues the command, the reply code and data, and the
// text that must appear in the error description.
struct Damaged {
  std::string Name;
  Shape S;
  std::function<void(TZarn200&)> Queue;
  uint8_t Code;
  std::string Data;
  std::string Reason;
};

// Same bytes as Bytes; the name marks data meant as decimal digits.
std::string Digits(std::initializer_list<int> v) { return Bytes(v); }

std::string Repeat(size_t n, int v) { return std::string(n, static_cast<char>(v)); }

}  // namespace

// Each row sends one reply that must be refused. The checks are that nothing stored changes, the
// command stays in flight with one try and one retry, no error is logged, and the description
// starts with "Damaged reply | " and names the reason.
TEST(Zarn200Decoders, DamagedRepliesStoreNothingAndAreRetried) {
  const Shape z110{ztZarn110, 720, cm2Door, 2};
  const Shape z170{ztZarn170, 712, cm2Door, 4};
  const Shape z50{ztZarn50, 720, cm1Door, 1};
  const Shape z115{ztZarn115, 720, cm1Door, 2};
  const Shape relay{ztRelayPanel, 710, cm1Door, 2};
  const Shape vending{ztVending, 720, cmVendingNormal, 1};
  const Shape mf{ztMFReader, 720, cmMFReader, 1};
  const Shape temp{ztTempRh, 720, cmNoDoor, 0};
  const Shape vapreo{ztVapreo, 720, cmNoDoor, 0};
  const Shape old{ztZarn110, 600, cm1Door, 2};
  const Shape new732{ztZarn110, 733, cm2Door, 2};
  auto version = [](TZarn200& z) { z.cmdGetVersion(-1); };
  auto mode = [](TZarn200& z) { TZarn200Peer::cmdGetControllerMode(z); };
  auto readers = [](TZarn200& z) { TZarn200Peer::cmdGetReaderMode(z); };
  auto ts3 = [](TZarn200& z) { TZarn200Peer::cmdReadTS(z, 3); };
  auto hol2 = [](TZarn200& z) { TZarn200Peer::cmdReadHoliday(z, 2, -1); };
  auto status = [](TZarn200& z) { TZarn200Peer::cmdGetStatus(z); };
  auto clock = [](TZarn200& z) { z.cmdGetCtrTime(); };
  auto duress = [](TZarn200& z) { TZarn200Peer::cmdGetDurresMode(z); };
  auto io = [](TZarn200& z) { TZarn200Peer::cmdReadIOTable(z); };
  auto outs = [](TZarn200& z) { TZarn200Peer::cmdGetOutTS(z); };
  auto apb = [](TZarn200& z) { TZarn200Peer::cmdGetAPBMode(z); };
  const std::string v9 = Digits({0, 6, 1, 2, 3, 4, 7, 1, 5});
  // Takes the simulator's long version data for a relay panel at firmware 710 and overwrites one
  // byte, so every other field stays valid.
  auto longVersion = [](int at, int value) {
    std::string d = zsim::VersionData(*zsim::FindProfile("RelayPanel-710"));
    d[static_cast<size_t>(at)] = static_cast<char>(value);
    return d;
  };
  // Bytes 9 to 11 hold the input count as three digits; setting them to 2, 5, 7 gives 257.
  const std::string longInputs257 = [&] {
    std::string d = longVersion(9, 2);
    d[10] = 5;
    d[11] = 7;
    return d;
  }();

  // Several reasons carry an offset. For vending, a mode byte of 3 is reported as mode 8 and 0 as
  // mode 5. For the MF reader, 3 is reported as 11.
  const std::vector<Damaged> rows = {
      // version (item 5)
      {"version of 8 bytes", z110, version, 0xF0, v9.substr(0, 8), "version reply of 8 data bytes"},
      {"version digit above 9", z110, version, 0xF0, Digits({0, 6, 1, 2, 3, 4, 7, 1, 10}), "not all digits"},
      {"version of 0 bytes", z110, version, 0xF0, "", "version reply of 0 data bytes"},
      {"long version, 257 inputs", z110, version, 0xF0, longInputs257, "input count 257"},
      {"long version, 9 readers", z110, version, 0xF0, longVersion(15, 9), "reader count 9"},
      {"long version, mode 11", z110, version, 0xF0, longVersion(21, 11), "controller mode 11"},
      // mode (item 6)
      {"mode without data", z110, mode, 0xF5, "", "mode reply of 0 data bytes"},
      {"Zarn170 mode 14", z170, mode, 0xF5, Bytes({0x0E}), "controller mode 14 for type 18"},
      {"below 602 a whole byte of 9", old, mode, 0xF5, Bytes({9}), "controller mode 9"},
      {"vending mode 8", vending, mode, 0xF5, Bytes({3}), "controller mode 8 for type 24"},
      {"vending mode 5", vending, mode, 0xF5, Bytes({0}), "controller mode 5 for type 24"},
      {"MF reader mode 11", mf, mode, 0xF5, Bytes({3}) + Repeat(16, 1), "controller mode 11 for type 25"},
      {"MF reader short", mf, mode, 0xF5, Bytes({0}) + Repeat(15, 1), "16 data bytes (17 needed)"},
      {"relay panel short", relay, mode, 0xF5, Bytes({1, 0, 0}), "3 data bytes (4 needed)"},
      {"relay panel open time not digits", relay, mode, 0xF5, Bytes({1, 0, 12, 0}), "not three digits"},
      // reader modes (item 7)
      {"732 form of 11 bytes", new732, readers, 0xF6, Repeat(11, 1), "11 data bytes (12 expected)"},
      {"long form byte 0", new732, readers, 0xF6, Bytes({1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}), "reader 2 mode -1"},
      {"long form mode 5", new732, readers, 0xF6, Bytes({5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), "reader 1 mode 4"},
      {"long form schedule mode 0", new732, readers, 0xF6, Bytes({1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
       "reader 1 mode in schedule -1"},
      {"packed nibble 5", z170, readers, 0xF6, Bytes({0x15, 0x00}), "reader 1 mode 5"},
      {"packed, 4 readers, 1 byte", z170, readers, 0xF6, Bytes({0x11}), "1 data bytes (2 needed)"},
      {"packed, no data", z50, readers, 0xF6, "", "0 data bytes (1 needed)"},
      {"plain mode 4", z110, readers, 0xF6, Bytes({1, 4}), "reader 2 mode 4"},
      {"plain one byte", z110, readers, 0xF6, Bytes({1}), "1 data bytes (2 needed)"},
      // time schedules (item 8)
      {"schedule of 128 bytes", z110, ts3, 0xF3, Bytes({3}) + Repeat(127, 0x12), "128 data bytes (129 needed)"},
      {"schedule code 0", z110, ts3, 0xF3, Bytes({0}) + Repeat(129, 0x12), "code 0 (3 asked)"},
      {"schedule code 17", z110, ts3, 0xF3, Bytes({17}) + Repeat(129, 0x12), "code 17 (3 asked)"},
      {"schedule of another code", z110, ts3, 0xF3, Bytes({4}) + Repeat(129, 0x12), "code 4 (3 asked)"},
      // holidays and the MF setting card (item 9)
      {"holidays of 64 bytes", z110, hol2, 0xF4, Bytes({2}) + Repeat(63, 0x11), "64 data bytes (65 needed)"},
      {"holiday code 9", z110, hol2, 0xF4, Bytes({9}) + Repeat(64, 0x11), "holiday code 9 (2 asked)"},
      {"holiday of another code", z110, hol2, 0xF4, Bytes({1}) + Repeat(64, 0x11), "holiday code 1 (2 asked)"},
      // relay count (item 10)
      {"last relay below the first", relay, status, 0xFD, Bytes({2, 9, 4}), "last relay 4 below first relay 9"},
      // fixed positions (item 11)
      {"time of 6 bytes", z110, clock, 0xF7, Bytes({0x10, 0x20, 0x08, 1, 0x03, 0x03}), "7 needed"},
      {"time not BCD", z110, clock, 0xF7, Bytes({0x1A, 0x20, 0x08, 1, 0x03, 0x03, 0x25}), "not BCD"},
      {"time 30 February", z110, clock, 0xF7, Bytes({0x10, 0x20, 0x08, 1, 0x30, 0x02, 0x25}), "not valid"},
      {"time hour 24", z110, clock, 0xF7, Bytes({0x10, 0x20, 0x24, 1, 0x03, 0x03, 0x25}), "not valid"},
      {"duress, 732 form of 4", new732, duress, 0xF8, Bytes({1, 0x12, 0x34, 0x56}), "4 data bytes (5 needed)"},
      {"duress, Zarn170 form of 3", z170, duress, 0xF8, Bytes({1, 0x12, 1}), "3 data bytes (4 needed)"},
      {"duress, Zarn115 form of 2", z115, duress, 0xF8, Bytes({1, 0x12}), "2 data bytes (3 needed)"},
      {"duress, Zarn50 form of 1", z50, duress, 0xF8, Bytes({1}), "1 data bytes (2 needed)"},
      {"duress, plain form of 3", z110, duress, 0xF8, Bytes({1, 0x12, 1}), "3 data bytes (4 needed)"},
      {"duress flag 2", z110, duress, 0xF8, Bytes({2, 0x12, 0, 0x34}), "duress flag 2 of reader 1"},
      {"duress PIN not BCD", z110, duress, 0xF8, Bytes({1, 0x1F, 0, 0x34}), "duress PIN $1F of reader 1"},
      {"analog limits of 18 bytes", temp, io, 0xF9, Repeat(18, 1), "18 data bytes (19 needed)"},
      {"analog limit digit 10", temp, io, 0xF9, Repeat(5, 0) + Bytes({10}) + Repeat(13, 0), "not digit bytes"},
      {"analog limit 256", temp, io, 0xF9, Repeat(3, 0) + Bytes({2, 5, 6}) + Repeat(13, 0), "analog value 256 at byte 3"},
      {"gas levels of 5 bytes", vapreo, outs, 0xFF, Bytes({1, 2, 0, 0, 4}), "not six digits"},
      {"gas digit 12", vapreo, outs, 0xFF, Bytes({1, 2, 0, 0, 12, 5}), "not six digits"},
      {"732 output schedules of 7", new732, outs, 0xFF, Repeat(7, 1), "7 data bytes (8 needed)"},
      // anti-passback value outside the modes
      {"anti-passback 4", z110, apb, 0xFC, Bytes({4}), "anti-passback mode 4"},
      {"anti-passback without data", z110, apb, 0xFC, "", "anti-passback reply without data"},
  };

  // Each row gets a fresh Flight, so a retry or stored value from one row cannot leak into the
  // next.
  for (const Damaged& row : rows) {
    SCOPED_TRACE(row.Name);
    Flight f(row.S);
    TDispatchDriver& b = f.b;
    row.Queue(b.z);
    // The command must be in flight before the reply is answered, and the snapshot must be taken
    // after this. Otherwise state set while sending would count as a change made by the decoder.
    ASSERT_TRUE(b.TakeIntoFlight());
    const std::string before = Snapshot(b.z);
    // Answer returns false because the reply is refused.
    EXPECT_FALSE(b.Answer(b.ReplyFrame(row.Code, row.Data)));
    EXPECT_EQ(Snapshot(b.z), before);
    ASSERT_TRUE(b.z.Cmd);
    EXPECT_NE(b.z.Cmd->State, csFinish);
    EXPECT_EQ(b.z.Cmd->Tries, 1);
    EXPECT_EQ(b.log.RxTxStates(), std::vector<TRxTxStates>{rtRetry});
    EXPECT_TRUE(b.log.Errors.empty());
    const std::string& text = b.z.Cmd->ErrorDescription;
    // rfind with position 0 checks for a prefix: it returns 0 only when the text starts with the
    // marker.
    EXPECT_EQ(text.rfind("Damaged reply | ", 0), 0u) << text;
    EXPECT_NE(text.find(row.Reason), std::string::npos) << text;
  }
}

// ---------------------------------------------------------------------------
// Good replies.

TEST(Zarn200Decoders, Version) {
  {
    SCOPED_TRACE("short form");
    TDispatchDriver b(0, -1);
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    // The short form is nine digits: hardware 0 6 gives 6, serial 1 2 3 4 gives 1234, and firmware
    // 7 1 5 gives 715.
    b.Answer(b.ReplyFrame(0xF0, Bytes({0, 6, 1, 2, 3, 4, 7, 1, 5})));
    EXPECT_EQ(b.z.HWVersion, 6);
    EXPECT_EQ(b.z.HWSerialNumber, 1234);
    EXPECT_EQ(b.z.HWFirmwareVersion, 715);
    EXPECT_EQ(b.z.ControllerType(), ztZarn110);
    EXPECT_EQ(b.z.ReadersCount(), 2);
    EXPECT_EQ(b.Closed(cmdrOK), 1u);
  }
  {
    SCOPED_TRACE("long form: relays 0 1 6, readers 4");
    TDispatchDriver b(0, -1);
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    // The long form is 32 bytes. It holds hardware, serial, firmware, input count and relay count
    // as digit fields, the reader count at byte 15 and the mode at byte 21. The other bytes stay
    // zero.
    std::string d(32, '\0');
    d.replace(0, 2, Bytes({3, 0}));
    d.replace(2, 4, Bytes({0, 1, 12, 3}));
    d.replace(6, 3, Bytes({7, 3, 6}));
    d.replace(9, 3, Bytes({0, 0, 3}));
    d.replace(12, 3, Bytes({0, 1, 6}));
    d[15] = 4;
    d[21] = 1;
    b.Answer(b.ReplyFrame(0xF0, d));
    EXPECT_EQ(b.z.HWVersion, 30);
    // The serial digits are joined as text, "0" "1" "12" "3" becoming "01123", and then read as
    // 1123, not summed by place value.
    EXPECT_EQ(b.z.HWSerialNumber, 1123) << "digit text: 0, 1, 12, 3";
    EXPECT_EQ(b.z.HWFirmwareVersion, 736);
    EXPECT_EQ(TZarn200Peer::fRelayCount(b.z), 16);
    EXPECT_EQ(b.z.ReadersCount(), 4);
    EXPECT_EQ(b.z.ControllerType(), ztRelayPanel);
    EXPECT_EQ(b.z.ControllerMode(), cm1Door);
    EXPECT_EQ(b.z.HWOutputsCount(), 18) << "the type's I/O functions are derived at once";
  }
  {
    SCOPED_TRACE("address 255 takes the reply's address; a second reply keeps the type");
    // The third argument is the driver's starting address. From 255 the controller takes the
    // address the reply came from.
    TDispatchDriver b(0, -1, 255);
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    b.Answer(zsim::BuildReply(17, 0xF0, Bytes({0, 6, 1, 2, 3, 4, 7, 1, 5}), 0xE0));
    EXPECT_EQ(b.z.ID, 17u);
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    // The second version reply changes hardware and firmware but leaves the type set by the first.
    b.Answer(zsim::BuildReply(17, 0xF0, Bytes({0, 8, 1, 2, 3, 4, 7, 2, 0}), 0xE0));
    EXPECT_EQ(b.z.HWVersion, 8);
    EXPECT_EQ(b.z.HWFirmwareVersion, 720);
    EXPECT_EQ(b.z.ControllerType(), ztZarn110);
  }
  // A reply from 255 itself, or from 203 (an address ValidID refuses), leaves the controller at
  // 255.
  for (int a : {255, 203}) {
    SCOPED_TRACE("address 255 keeps 255 for a reply from " + std::to_string(a));
    TDispatchDriver b(0, -1, 255);
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    b.Answer(zsim::BuildReply(static_cast<uint8_t>(a), 0xF0, Bytes({0, 6, 1, 2, 3, 4, 7, 1, 5}), 0xE0));
    EXPECT_EQ(b.z.ID, 255u);
    EXPECT_EQ(b.z.ControllerType(), ztZarn110);
  }
  // With the configuration marked not ready, these hardware numbers leave the type at -1 and put
  // nothing in the command list.
  for (int hw : {0, 13, 14, 33, 39, 50}) {
    SCOPED_TRACE("hardware without a model: " + std::to_string(hw));
    TDispatchDriver b(0, -1);
    b.z.SetConfigReady(false);
    b.z.cmdGetVersion(-1);
    ASSERT_TRUE(b.TakeIntoFlight());
    b.Answer(b.ReplyFrame(0xF0, Bytes({hw / 10, hw % 10, 0, 0, 0, 1, 7, 2, 0})));
    EXPECT_EQ(b.z.ControllerType(), -1);
    EXPECT_EQ(b.z.CommandList.Count(), 0u) << "no configuration read";
  }
}

// Each case sends one mode reply to a controller of the given shape and runs its own checks on
// what was stored.
TEST(Zarn200Decoders, ControllerMode) {
  struct Case {
    std::string Name;
    Shape S;
    std::string Data;
    std::function<void(TZarn200&)> Check;
  };
  const std::vector<Case> cases = {
      {"Zarn170 low nibble", {ztZarn170, 712, cm2Door, 4}, Bytes({0x54}),
       [](TZarn200& z) { EXPECT_EQ(z.ControllerMode(), cm4Door); }},
      {"relay panel", {ztRelayPanel, 710, cm1Door, 2}, Bytes({0x0B, 0, 1, 5}),
       [](TZarn200& z) {
         // Besides the mode, the relay panel reply carries the time factor and a default open
         // time; the digits 0 1 5 give 15.
         EXPECT_EQ(z.ControllerMode(), cm3Door);
         EXPECT_EQ(TZarn200Peer::fRelayTimeFactor(z), 1);
         EXPECT_EQ(TZarn200Peer::fRelayDefaultOpenTime(z), 15);
       }},
      {"vending", {ztVending, 720, cmNoDoor, 1}, Bytes({2}),
       [](TZarn200& z) { EXPECT_EQ(z.ControllerMode(), cmVendingPriceHolding); }},
      {"MF reader", {ztMFReader, 720, cmNoDoor, 1}, Bytes({1, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1, 15, 0, 0, 2, 1}),
       [](TZarn200& z) {
         // For the MF reader, the object code, balance and counter are assembled from several data
         // bytes; the check shows the values expected from this reply.
         EXPECT_EQ(z.ControllerMode(), cmMFController);
         EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).DevMode, 1);
         EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).ObjCode, 0x1234);
         EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).globalBalance, 0x1Fu);
         EXPECT_EQ(TZarn200Peer::fMFReaderConfig(z).GlobalCounter, 0x21);
       }},
      {"Zarn180 740 with lines", {ztZarn180, 740, cm2Door, 4}, Bytes({0x6B, 0x05, 0x0A, 0x0F}),
       [](TZarn200& z) {
         EXPECT_EQ(z.ControllerMode(), cm3Door);
         EXPECT_EQ(TZarn200Peer::fRelayTimeFactor(z), 1);
         EXPECT_EQ(TZarn200Peer::fEvent64(z), 1);
         EXPECT_EQ(TZarn200Peer::fDualPersonMode(z), 1);
         // The Zarn180 at 740 carries per-line flags. Below that, the 713 case shows the same
         // bytes leaving the flags all false.
         EXPECT_EQ(TZarn200Peer::fSotLineFlags(z), (std::array<bool, 4>{true, false, true, false}));
         EXPECT_EQ(TZarn200Peer::fSotDCFlags(z), (std::array<bool, 4>{false, true, false, true}));
         EXPECT_EQ(TZarn200Peer::fSotLineEnable(z), (std::array<bool, 4>{true, true, true, true}));
         EXPECT_EQ(z.HWOutputsCount(), 15);
       }},
      {"Zarn180 713: no lines", {ztZarn180, 713, cm2Door, 4}, Bytes({0x02, 0x0F, 0x0F, 0x0F}),
       [](TZarn200& z) { EXPECT_EQ(TZarn200Peer::fSotLineFlags(z), (std::array<bool, 4>{})); }},
      {"Zarn110 710", {ztZarn110, 710, cm1Door, 2}, Bytes({0x72}),
       [](TZarn200& z) {
         EXPECT_EQ(z.ControllerMode(), cm2Door);
         EXPECT_EQ(TZarn200Peer::fEvent64(z), 1);
         EXPECT_EQ(TZarn200Peer::MasterCardMode(z), 1);
         EXPECT_EQ(TZarn200Peer::fRelayTimeFactor(z), 1);
       }},
      {"Zarn115 713 line 1", {ztZarn115, 713, cm2Door, 2}, Bytes({0x01, 1, 0, 1}),
       [](TZarn200& z) {
         EXPECT_EQ(z.ControllerMode(), cm1Door);
         EXPECT_TRUE(TZarn200Peer::fSotLineFlags(z)[0]);
         EXPECT_FALSE(TZarn200Peer::fSotDCFlags(z)[0]);
         EXPECT_TRUE(TZarn200Peer::fSotLineEnable(z)[0]);
       }},
      {"below 602: a whole byte", {ztZarn110, 600, cm2Door, 2}, Bytes({1}),
       [](TZarn200& z) { EXPECT_EQ(z.ControllerMode(), cm1Door); }},
  };
  // The mode read is closed with cmdrNone, not cmdrOK, and only one receive state is logged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Flight f(c.S);
    TZarn200Peer::cmdGetControllerMode(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xF5, c.Data));
    c.Check(f.b.z);
    EXPECT_FALSE(f.b.z.Cmd);
    EXPECT_EQ(f.b.Closed(cmdrNone), 1u) << "the mode read closes without a result";
    EXPECT_EQ(f.b.log.RxTxStates(), std::vector<TRxTxStates>{rtReceive});
  }
}

// Each expected triple is the reader's mode, its mode in schedule and its schedule. The first two
// are one less than the byte received.
TEST(Zarn200Decoders, ReaderModes) {
  struct Case {
    std::string Name;
    Shape S;
    std::string Data;
    std::vector<std::array<int, 3>> Expected;  // per reader: mode, in schedule, schedule
  };
  // At firmware 715 each reader takes three bytes: 2 1 3 gives mode 1, in-schedule 0, schedule 3.
  // At 714 the same length is read as nibbles, low nibble first, so 0x21 0x03 gives readers 1 to 4
  // the modes 1, 2, 3 and 0. Firmware chooses the form, not length.
  const std::vector<Case> cases = {
      {"Zarn130 715, 12 bytes: long form", {ztZarn130, 715, cm2Door, 4}, Bytes({2, 1, 3, 4, 2, 1, 1, 4, 0, 3, 3, 2}),
       {{1, 0, 3}, {3, 1, 1}, {0, 3, 0}, {2, 2, 2}}},
      {"Zarn130 714, 12 bytes: nibble form", {ztZarn130, 714, cm2Door, 4},
       Bytes({0x21, 0x03, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
       {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 0, 0}}},
      {"Zarn50, one reader", {ztZarn50, 720, cm1Door, 1}, Bytes({0x73}), {{3, 0, 0}}},
      {"Zarn110 plain", {ztZarn110, 720, cm2Door, 2}, Bytes({1, 3}), {{1, 0, 0}, {3, 0, 0}}},
  };
  // Only the readers listed in Expected are checked, so one-reader and two-reader shapes need no
  // padding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Flight f(c.S);
    TZarn200Peer::cmdGetReaderMode(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xF6, c.Data));
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
    for (size_t r = 0; r < c.Expected.size(); ++r) {
      const uint8_t n = static_cast<uint8_t>(r + 1);
      EXPECT_EQ(f.b.z.GetReadersMode(n), c.Expected[r][0]) << "reader " << r + 1;
      EXPECT_EQ(f.b.z.GetReadersModeTS(n), c.Expected[r][1]) << "reader " << r + 1;
      EXPECT_EQ(f.b.z.GetReadersTS(n), c.Expected[r][2]) << "reader " << r + 1;
    }
  }
}

// The schedule reply is the schedule code, then 128 BCD bytes, then one trailing byte.
TEST(Zarn200Decoders, SchedulesHolidaysAndSettingCard) {
  {
    SCOPED_TRACE("time schedule 3");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdReadTS(f.b.z, 3);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    std::string d = Bytes({3});
    // Byte i holds i mod 60 in BCD, so each checked cell shows which position it came from.
    for (int i = 0; i < 128; ++i) d += static_cast<char>(zsim::ToBcd(i % 60));
    d += '\0';
    f.b.Answer(f.b.ReplyFrame(0xF3, d));
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
    // Both checks fit the index 16a + 4b + c. Cell 0.1.2 is byte 6 and holds 6. Cell 7.3.3 is byte
    // 127 and holds 127 mod 60, which is 7.
    EXPECT_EQ(TZarn200Peer::GetTSByte(f.b.z, 3, 0, 1, 2), 6);
    EXPECT_EQ(TZarn200Peer::GetTSByte(f.b.z, 3, 7, 3, 3), 127 % 60);
    EXPECT_EQ(f.b.z.Cfg.Values("TSs3.0.1.2"), "6");
    EXPECT_EQ(f.b.z.Cfg.Values("TSs3.7.3.3"), "7");
  }
  // Bytes near the end of the frame are bumped to break its check digits. From the expected
  // address the reply is still taken and code 304 is logged. From address 4 the reply is refused
  // and the schedule stays zero.
  for (const bool sameAddress : {true, false}) {
    SCOPED_TRACE(sameAddress ? "130 bytes with wrong check digits: taken" : "130 bytes from another address: retried");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdReadTS(f.b.z, 2);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    std::string d = Bytes({2}) + Repeat(128, 0x21) + Bytes({0});
    std::string r = zsim::BuildReply(sameAddress ? 1 : 4, 0xF3, d, 0xE0);
    r[r.size() - 2] = static_cast<char>((r[r.size() - 2] + 1) % 10);
    f.b.Answer(r);
    if (sameAddress) {
      EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
      EXPECT_EQ(TZarn200Peer::GetTSByte(f.b.z, 2, 4, 2, 1), 21);
      EXPECT_EQ(f.b.log.Codes(), std::vector<uint32_t>{304});
    } else {
      ASSERT_TRUE(f.b.z.Cmd);
      EXPECT_EQ(TZarn200Peer::GetTSByte(f.b.z, 2, 4, 2, 1), 0);
    }
  }
  {
    SCOPED_TRACE("130 bytes with status E5: retried");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdReadTS(f.b.z, 2);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    // The same data with status E5 instead of E0 is refused and leaves the cell at 0.
    f.b.Answer(f.b.ReplyFrame(0xF3, Bytes({2}) + Repeat(128, 0x21) + Bytes({0}), 0xE5));
    ASSERT_TRUE(f.b.z.Cmd);
    EXPECT_EQ(TZarn200Peer::GetTSByte(f.b.z, 2, 4, 2, 1), 0);
  }
  {
    SCOPED_TRACE("holidays 8");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdReadHoliday(f.b.z, 8, -1);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    std::string d = Bytes({8});
    // Entry i holds the pair day i mod 28 + 1 and month i mod 12 + 1, so entry 31 is day 4 and
    // month 8.
    for (int i = 0; i < 32; ++i) d += Bytes({zsim::ToBcd(i % 28 + 1), zsim::ToBcd(i % 12 + 1)});
    f.b.Answer(f.b.ReplyFrame(0xF4, d));
    EXPECT_EQ(TZarn200Peer::GetHolidayByte(f.b.z, 8, 31, 0), 4);
    EXPECT_EQ(TZarn200Peer::GetHolidayByte(f.b.z, 8, 31, 1), 8);
    EXPECT_EQ(f.b.z.Cfg.Values("Holidays8.31.0"), "4");
  }
  // The MF reader's setting card: whole pairs of nibble bytes, at most 22.
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{8}, size_t{45}, size_t{46}, size_t{80}}) {
    SCOPED_TRACE("setting card of " + std::to_string(len) + " data bytes");
    Flight f({ztMFReader, 720, cmMFReader, 1});
    // The card is filled with 0x77 first, so the test can see that bytes past the reply are
    // cleared to zero rather than kept.
    TZarn200Peer::MFSettingCard(f.b.z) = *comm::TMFSettingCard::FromBytes(std::string(22, '\x77'));
    TZarn200Peer::cmdReadHoliday(f.b.z, 1, -1);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    std::string d;
    for (size_t i = 0; i < len; ++i) d += static_cast<char>(i % 16);
    f.b.Answer(f.b.ReplyFrame(0xF4, d));
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
    const std::string card = TZarn200Peer::MFSettingCard(f.b.z).ToBytes();
    // n is the number of whole pairs after the first byte, capped at 22. With 8 bytes n is 3 and
    // the card starts 0x12 0x34 0x56. With 46 bytes n is 22, and 80 bytes are capped at 22.
    const size_t n = std::min<size_t>(len >= 1 ? (len - 1) / 2 : 0, 22);
    for (size_t i = 0; i < 22; ++i) {
      const uint8_t want = i < n ? static_cast<uint8_t>(((1 + 2 * i) % 16) << 4 | ((2 + 2 * i) % 16)) : 0;
      EXPECT_EQ(static_cast<uint8_t>(card[i]), want) << i;
    }
  }
}

TEST(Zarn200Decoders, ClockStatusAndMasks) {
  {
    SCOPED_TRACE("clock");
    Flight f({ztZarn110, 720, cm2Door, 2});
    // The local clock is set to 08:00:00 on 3 March 2025, and the controller reports 07:59:30 on
    // the same day. The 30 seconds behind are stored as 30000.
    f.b.fake.SetNowLocal(*TDateTime::TryCreate(2025, 3, 3, 8, 0, 0));
    f.b.z.cmdGetCtrTime();
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xF7, Bytes({0x30, 0x59, 0x07, 1, 0x03, 0x03, 0x25})));
    EXPECT_EQ(TZarn200Peer::HWDeltaTime(f.b.z), 30000);
  }
  {
    SCOPED_TRACE("relay panel status");
    Flight f({ztRelayPanel, 710, cm1Door, 2});
    TZarn200Peer::cmdGetStatus(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    // The bytes are board count, first relay and last relay. The count is last minus first, so 25
    // - 1 gives 24. The damaged case with the last below the first is refused.
    f.b.Answer(f.b.ReplyFrame(0xFD, Bytes({3, 1, 25})));
    EXPECT_EQ(TZarn200Peer::fRelayBoardCount(f.b.z), 3);
    EXPECT_EQ(TZarn200Peer::fRelayCount(f.b.z), 24);
    EXPECT_EQ(f.b.z.HWOutputsCount(), 26);
    EXPECT_EQ(f.b.z.GetHWOutputsFunctions(25), iofAlarmRelay);
  }
  struct Mask {
    std::string Data;
    uint16_t In, Out;
  };
  // Each byte adds seven bits, low part first. 0x25 with 0x05 gives 0x05 << 7 | 0x25 = 0x2A5, and
  // 0x43 with 0x03 gives 0x1C3. One byte sets only the input mask, and three bytes store nothing
  // yet still close as good.
  for (const Mask& m : {Mask{Bytes({0x25}), 0x25, 0}, Mask{Bytes({0x25, 0x07}), 0x25, 0x07},
                        Mask{Bytes({0x25, 0x05, 0x43, 0x03}), 0x2A5, 0x1C3}, Mask{Bytes({1, 2, 3}), 0, 0}}) {
    SCOPED_TRACE("mask reply " + Hex(m.Data));
    Flight f({ztZarn130, 720, cm2Door, 2});
    TZarn200Peer::cmdGetInputMask(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xFB, m.Data));
    EXPECT_EQ(TZarn200Peer::FInputMask(f.b.z), m.In);
    EXPECT_EQ(TZarn200Peer::FOutpuMask(f.b.z), m.Out);
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
  }
}

TEST(Zarn200Decoders, OutputSchedulesAndDuress) {
  {
    SCOPED_TRACE("below 732: nibbles of the real outputs");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdGetOutTS(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    // Below 732 each output takes a nibble, low nibble first. 0x53 gives output 1 the value 3 and
    // output 2 the value 5, and 0x72 gives output 3 the value 2.
    f.b.Answer(f.b.ReplyFrame(0xFF, Bytes({0x53, 0x72})));
    ASSERT_EQ(TZarn200Peer::fOutputTS(f.b.z).size(), 4u);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(f.b.z, 1), 3);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(f.b.z, 2), 5);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(f.b.z, 3), 2);
    EXPECT_EQ(f.b.log.RxTxStates(), std::vector<TRxTxStates>{rtReceive}) << "nothing is written back during start-up";
  }
  {
    SCOPED_TRACE("from 732: one byte per output");
    Flight f({ztZarn110, 733, cm2Door, 2});
    // With the configuration not ready, the reply queues no further command, as the empty list
    // shows.
    f.b.z.SetConfigReady(false);
    TZarn200Peer::cmdGetOutTS(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xFF, Bytes({4, 5, 6, 7, 8, 9, 10, 11})));
    EXPECT_EQ(TZarn200Peer::GetOutputTS(f.b.z, 1), 4);
    EXPECT_EQ(TZarn200Peer::GetOutputTS(f.b.z, 3), 6);
    EXPECT_EQ(f.b.z.CommandList.Count(), 0u);
  }
  {
    SCOPED_TRACE("Vapreo gas levels");
    Flight f({ztVapreo, 720, cmNoDoor, 0});
    TZarn200Peer::cmdGetOutTS(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    // Each gas level is three digits: 1 2 0 gives 120 and 0 4 5 gives 45.
    f.b.Answer(f.b.ReplyFrame(0xFF, Bytes({1, 2, 0, 0, 4, 5})));
    EXPECT_EQ(TZarn200Peer::FLPGLevel(f.b.z), 120);
    EXPECT_EQ(TZarn200Peer::FCOLevel(f.b.z), 45);
  }
  struct D {
    Shape S;
    std::string Data;
    std::array<int, 4> On, Pin;
  };
  // In the 733 form, 0x0D sets bits 0, 2 and 3, switching on readers 1, 3 and 4, and each reader
  // has its own BCD PIN. The plain Zarn110 form is a flag and a PIN for each of the two readers.
  for (const D& d : {D{{ztZarn110, 733, cm2Door, 2}, Bytes({0x0D, 0x12, 0x34, 0x56, 0x78}), {1, 0, 1, 1},
                       {12, 34, 56, 78}},
                     D{{ztZarn170, 712, cm2Door, 4}, Bytes({0x03, 0x12, 0x02, 0x34}), {1, 0, 1, 1}, {12, 34, 12, 34}},
                     D{{ztZarn115, 720, cm2Door, 2}, Bytes({0x02, 0x12, 0x34}), {0, 1, 0, 0}, {12, 34, 0, 0}},
                     D{{ztZarn50, 720, cm1Door, 1}, Bytes({0x01, 0x99}), {1, 0, 0, 0}, {99, 0, 0, 0}},
                     D{{ztZarn110, 720, cm2Door, 2}, Bytes({1, 0x12, 0, 0x34}), {1, 0, 0, 0}, {12, 34, 0, 0}}}) {
    SCOPED_TRACE("duress of type " + std::to_string(d.S.Type));
    Flight f(d.S);
    TZarn200Peer::cmdGetDurresMode(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xF8, d.Data));
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(TZarn200Peer::FDurresMode(f.b.z)[k].Enabled, d.On[k]) << k;
      EXPECT_EQ(TZarn200Peer::FDurresMode(f.b.z)[k].Pin, d.Pin[k]) << k;
    }
  }
}

TEST(Zarn200Decoders, IOTable) {
  {
    // The limits use the same three-digit rule as the temperature routine: 1 6 0 is 160 and gives
    // -95, 2 4 5 gives -10, and 2 5 0 gives -5.
    SCOPED_TRACE("temperature module: signed limits, 1 6 0 gives -95");
    Flight f({ztTempRh, 720, cmNoDoor, 0});
    TZarn200Peer::cmdReadIOTable(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xF9, Bytes({1, 6, 0, 2, 4, 5, 0, 8, 0, 0, 2, 0, 0, 0, 3, 2, 5, 0, 6})));
    EXPECT_EQ(TZarn200Peer::FTemperatureMax(f.b.z), -95);
    EXPECT_EQ(TZarn200Peer::FTemperatureMin(f.b.z), -10);
    EXPECT_EQ(TZarn200Peer::FRhMax(f.b.z), 80);
    EXPECT_EQ(TZarn200Peer::FRhMin(f.b.z), 20);
    EXPECT_EQ(TZarn200Peer::FRhCorrection(f.b.z), 3);
    EXPECT_EQ(TZarn200Peer::FTempCorrection(f.b.z), -5);
    EXPECT_EQ(TZarn200Peer::FTReset(f.b.z), 6);
    EXPECT_EQ(f.b.z.Cfg.Values("Tmax"), "-95");
    EXPECT_EQ(f.b.z.Cfg.Values("TempCorrection"), "-5") << "kept signed";
    EXPECT_EQ(f.b.z.Cfg.Values("TReset"), "6");
  }
  {
    SCOPED_TRACE("door controller rows: reversed, capped at 99, raw rows kept");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdReadIOTable(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    std::string d;
    // The table has 28 rows of 8 bytes, and cell r.j holds (r + j) mod 100. Row 1 byte 0 holds 120
    // instead, to show the cap.
    for (int r = 1; r <= 28; ++r)
      for (int j = 0; j < 8; ++j) d += static_cast<char>(r == 1 && j == 0 ? 120 : (r + j) % 100);
    f.b.Answer(f.b.ReplyFrame(0xF9, d));
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
    EXPECT_EQ(TZarn200Peer::GetIOTableShadow(f.b.z, 1, 0), 120) << "the raw byte as received";
    for (int r = 1; r <= 28; ++r)
      for (int j = 1; j < 8; ++j) EXPECT_EQ(TZarn200Peer::GetIOTableShadow(f.b.z, r, j), (r + j) % 100) << r << "." << j;
    // Rows whose stored row no other controller row shares hold their bytes reversed.
    std::map<int, int> uses;
    // Rows are mapped to events through TranslateEventCode, masked to seven bits. Counting the
    // uses shows which events only one row reaches.
    for (int r = 1; r <= 28; ++r) ++uses[TranslateEventCode(ztZarn110, static_cast<uint8_t>(r), 720) & 0x7F];
    int checked = 0;
    for (int r = 1; r <= 28; ++r) {
      const int e = TranslateEventCode(ztZarn110, static_cast<uint8_t>(r), 720) & 0x7F;
      // Events reached by more than one row are skipped, because their stored cell depends on
      // which row was written last.
      if (uses[e] != 1 || e >= kZarn200EventCount) continue;
      ++checked;
      for (int j = 0; j < 8; ++j) {
        const int want = r == 1 && j == 0 ? 99 : (r + j) % 100;
        // Stored rows are reversed, so byte j lands in column 7 - j. The 120 becomes 99 there,
        // while the shadow keeps the raw 120.
        EXPECT_EQ(TZarn200Peer::GetIOTableCell(f.b.z, e, 7 - j), want) << r << "." << j;
        EXPECT_EQ(f.b.z.Cfg.Values("IOTable" + std::to_string(r) + "." + std::to_string(7 - j)),
                  std::to_string(want));
      }
    }
    // Requiring more than ten checked rows stops the loop from passing after skipping every row.
    EXPECT_GT(checked, 10);
  }
  {
    SCOPED_TRACE("another length: nothing stored, still closed as good");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdReadIOTable(f.b.z);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    // 160 bytes is not 28 rows of 8, so nothing is stored and Cfg stays empty, yet the command
    // closes as good.
    f.b.Answer(f.b.ReplyFrame(0xF9, Repeat(8 * 20, 5)));
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
    EXPECT_EQ(TZarn200Peer::GetIOTableShadow(f.b.z, 1, 0), 0);
    EXPECT_EQ(f.b.z.Cfg.Count(), 0u);
  }
}

TEST(Zarn200Decoders, WritesTakeWhatWasWritten) {
  {
    SCOPED_TRACE("mode write");
    Flight f({ztZarn110, 720, cm1Door, 2});
    // A good reply to a write stores the value the command carried. The output functions are
    // re-derived for two doors, and one door-count change is notified.
    TZarn200Peer::cmdSetControllerMode(f.b.z, cm2Door);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xD5, ""));
    EXPECT_EQ(f.b.z.ControllerMode(), cm2Door);
    EXPECT_EQ(f.b.z.GetHWOutputsFunctions(2), iofDoorRelay);
    EXPECT_EQ(f.b.log.Count(sjDoorCountChange, snUpdate), 1u);
  }
  {
    SCOPED_TRACE("mode write with a carried value that is not a mode");
    Flight f({ztZarn110, 720, cm1Door, 2});
    // The command is queued by hand, carrying the text "7". That text is not a mode, so the mode
    // stays one-door while the command still closes as good.
    f.b.z.AddCmd(TZarn200::BuildFrame(1, 0xD5, Bytes({7})), 0, TZarn200::cmWriteControllerMode, "7", -1);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xD5, ""));
    EXPECT_EQ(f.b.z.ControllerMode(), cm1Door);
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
  }
  {
    SCOPED_TRACE("APB write");
    Flight f({ztZarn110, 720, cm2Door, 2});
    TZarn200Peer::cmdSetAPBMode(f.b.z, apbEnabledD2);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xDE, ""));
    EXPECT_EQ(f.b.z.ControllerAPB(), apbEnabledD2);
    EXPECT_EQ(f.b.log.Count(sjAPBChange, snUpdate), 1u);
  }
  {
    SCOPED_TRACE("mask write, Zarn180");
    Flight f({ztZarn180, 740, cm2Door, 4});
    TZarn200Peer::cmdSetInputMask(f.b.z, 0x1234, 0x0321);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xDD, ""));
    EXPECT_EQ(TZarn200Peer::FInputMask(f.b.z), 0x1234);
    EXPECT_EQ(TZarn200Peer::FOutpuMask(f.b.z), 0x0321);
  }
  {
    SCOPED_TRACE("mask write, MF reader code");
    Flight f({ztMFReader, 720, cmMFReader, 1});
    TZarn200Peer::cmdSetInputMask(f.b.z, 1, 0);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    // Each reply byte becomes one hex digit of the code: 0x0A, 0x03, 0x0F give "A3F".
    f.b.Answer(f.b.ReplyFrame(0xDD, Bytes({0x0A, 0x03, 0x0F})));
    EXPECT_EQ(TZarn200Peer::fCode(f.b.z), "A3F");
  }
  for (const char* carried : {"x", "", "9"}) {
    SCOPED_TRACE(std::string("system initialisation carrying '") + carried + "'");
    Flight f({ztZarn110, 720, cm2Door, 2});
    f.b.z.CardCount = 12;
    // When the carried kind does not parse, the initialisation reply leaves the card count alone,
    // queues nothing, and still marks the configuration ready.
    f.b.z.AddCmd(TZarn200::BuildFrame(1, 0xDC, Bytes({1, 1})), 0, TZarn200::cmSysInit, carried, -1);
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xDC, ""));
    EXPECT_EQ(f.b.z.CardCount, 12u) << "nothing follows a kind that does not parse";
    EXPECT_EQ(f.b.z.CommandList.Count(), 0u);
    EXPECT_TRUE(f.b.z.ConfigReady());
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
  }
  for (const char* carried : {"x", "", "300", "203", "-1"}) {
    SCOPED_TRACE(std::string("address change carrying '") + carried + "'");
    Flight f({ztZarn110, 720, cm2Door, 2});
    // The APB read is queued first, and the address change is then inserted ahead of it so that it
    // flies first. AddCmdType is restored afterwards so later additions go last.
    TZarn200Peer::cmdGetAPBMode(f.b.z);
    f.b.z.AddCmdType = actInsertFirst;
    f.b.z.AddCmd(TZarn200::BuildFrame(1, 0xD0, Bytes({5})), 0, TZarn200::cmChangeID, carried, -1);
    f.b.z.AddCmdType = actInsertLast;
    ASSERT_TRUE(f.b.TakeIntoFlight());
    f.b.Answer(f.b.ReplyFrame(0xD0, ""));
    // None of these carried values is taken as a new address. The ID stays 1, the APB read stays
    // queued unchanged, and nothing is notified.
    EXPECT_EQ(f.b.z.ID, 1u);
    EXPECT_EQ(f.b.z.CommandList.Count(), 1u);
    EXPECT_TRUE(f.b.log.Notifies.empty());
    EXPECT_EQ(f.b.Closed(cmdrOK), 1u);
  }
}
