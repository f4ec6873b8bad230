// The firmware transfer against the simulated loader, in virtual time: the
// image that arrives, the holds (nothing to the controller, while a second
// one on the port keeps polling), the full initialisation at the end, and the
// failure paths. After every end the controller is out of upgrade mode and
// back to its usual time-outs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200setup;

namespace {

using testsupport::HexLine;

// A firmware binary of n bytes whose second line carries the marker of
// processor "A" (0xA0, 0x3F) or "X" (0xA0, 0x1F) at offset 16.
std::string Binary(size_t n, char processor) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  b[16] = static_cast<char>(0xA0);
  b[18] = static_cast<char>(processor == 'A' ? 0x3F : 0x1F);
  return b;
}

// The binary as Intel HEX lines of 16 bytes from address 0, and an end record.
std::string HexText(const std::string& binary) {
  std::string text;
  for (size_t at = 0; at < binary.size(); at += 16)
    text += HexLine(0, static_cast<uint16_t>(at), binary.substr(at, 16)) + "\r\n";
  return text + ":00000001FF\r\n";
}

class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    static int n = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("z07-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".hex");
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Two controllers on one line: the one to upgrade (address 1, with a loader)
// and a neighbour at address 2.
struct TwoOnALine {
  explicit TwoOnALine(const char* profile = "Zarn170-712")
      : rig(ProfileOf(profile)), other(2, ProfileOf("AlarmPanel-720")), otherCfg(other) {
    rig.line.Attach(other);
    rig.dev.NewFirmware = 733;
    z = &rig.Start();
    second = &rig.Add(2, 50);
    EXPECT_TRUE(rig.Ready(*z));
    EXPECT_TRUE(rig.Ready(*second));
    // Every command handed to the port: its number, time-out and the pacing then.
    rig.port->OnRxTxEvent = [this, recorded = rig.port->OnRxTxEvent](TBaseController* c, TRxTxStates s) {
      recorded(c, s);
      if (s == rtSend && c == z && z->Cmd) sent.push_back({z->Cmd->CmdType, z->Cmd->TimeOutTime});
    };
  }
  ~TwoOnALine() { rig.line.Detach(other); }
  TwoOnALine(const TwoOnALine&) = delete;
  TwoOnALine& operator=(const TwoOnALine&) = delete;
  uint64_t Now() const { return rig.fake.NowUs(); }
  // Requests the device at address 1 heard (framed or raw) between two times.
  size_t HeardBy1(uint64_t fromUs, uint64_t toUs) const {
    size_t n = 0;
    for (const auto& r : rig.dev.Log())
      if (r.TimeUs > fromUs && r.TimeUs < toUs && (!r.Framed || r.Address == 1)) ++n;
    return n;
  }
  size_t PollsTo2(uint64_t fromUs, uint64_t toUs) const {
    size_t n = 0;
    for (const auto& r : other.Log())
      if (r.TimeUs > fromUs && r.TimeUs < toUs && r.Framed && r.Address == 2 && r.Code == 0xFA) ++n;
    return n;
  }
  std::optional<uint64_t> FirstHeard(std::function<bool(const zsim::Request&)> pred, uint64_t fromUs = 0) const {
    for (const auto& r : rig.dev.Log())
      if (r.TimeUs >= fromUs && pred(r)) return r.TimeUs;
    return std::nullopt;
  }
  // The first command of the controller sent after a time: its number and time-out.
  struct Sent {
    int32_t Type;
    uint32_t TimeOut;
  };

  TSetupLineRig rig;
  zsim::Zarn200Sim other;
  zsim::SimConfig otherCfg;
  TZarn200* z = nullptr;
  TZarn200* second = nullptr;
  std::vector<Sent> sent;
};

bool IsInit(const zsim::Request& r) { return r.Framed && r.Code == 0xDC && !r.Data.empty() && r.Data[0] == 1; }
bool IsStart(const zsim::Request& r) { return r.Raw == std::string(1, '\xC1'); }

// After a transfer: out of upgrade mode, and the next ordinary command goes
// out with its usual time-out.
void ExpectNormalAgain(TwoOnALine& t) {
  EXPECT_FALSE(TZarn200Peer::FFWUpgrade(*t.z));
  const size_t from = t.sent.size();
  TZarn200Peer::cmdGetStatus(*t.z);
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.sent.size() > from; }, 120s));
  for (size_t i = from; i < t.sent.size(); ++i) {
    EXPECT_NE(t.sent[i].Type, TZarn200::cmUpgradeData);
    EXPECT_EQ(t.sent[i].TimeOut, 700u) << "command " << t.sent[i].Type;
  }
  EXPECT_NE(t.z->MaxTimeBetweenCmd, 50u);
}

}  // namespace

TEST(Zarn200Upgrade, TransferEndToEnd) {
  TwoOnALine t;
  const std::string binary = Binary(1000, 'A');
  TempFile file(HexText(binary));
  const auto started = std::chrono::steady_clock::now();
  const uint64_t t0 = t.Now();
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  EXPECT_TRUE(TZarn200Peer::FFWUpgrade(*t.z));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return !t.rig.dev.InLoader() && t.rig.dev.LoaderEntries() == 1; }, 120s));
  // A minute of line time in a fraction of it: nothing waits in real time.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ASSERT_TRUE(t.rig.Ready(*t.z));
  EXPECT_FALSE(TZarn200Peer::FFWUpgrade(*t.z));

  // The image arrived whole, in records of at most 64 bytes.
  std::map<uint32_t, uint8_t> expected;
  for (size_t i = 0; i < binary.size(); ++i) expected[static_cast<uint32_t>(i)] = static_cast<uint8_t>(binary[i]);
  EXPECT_EQ(t.rig.dev.Image(), expected);
  EXPECT_EQ(t.rig.dev.Records().size(), 16u);
  for (const std::string& r : t.rig.dev.Records()) EXPECT_LE(r.size(), 64u + 5);

  // The upgrade command a second after the call, the start byte after the
  // loader's start, the initialisation a minute after the start and three
  // seconds after the last record.
  const auto upgrade = t.FirstHeard([](const auto& r) { return r.Framed && r.Code == 0xBF && r.Address == 1; });
  const auto start = t.FirstHeard(IsStart);
  const auto init = t.FirstHeard(IsInit);
  ASSERT_TRUE(upgrade && start && init);
  EXPECT_GE(*upgrade - t0, 1000000u);
  EXPECT_GE(*start - *upgrade, 40000u);  // held 50 ms from the hand-over of the upgrade command
  EXPECT_GE(*init - *start, 60000000u);
  EXPECT_GE(*init - t.rig.dev.LastRecordUs(), 3000000u);
  EXPECT_LT(*init - *start, 62000000u);

  // While the controller is held nothing goes to it, not even a poll, and the
  // neighbour keeps polling.
  EXPECT_EQ(t.HeardBy1(*upgrade, *start), 0u);
  EXPECT_EQ(t.HeardBy1(t.rig.dev.LastRecordUs(), *init), 0u);
  EXPECT_GT(t.PollsTo2(t.rig.dev.LastRecordUs(), *init), 40u);
  // During the transfer only transfer bytes go to the device.
  for (const auto& r : t.rig.dev.Log())
    if (r.TimeUs > *start && r.TimeUs < *init) {
      EXPECT_TRUE(!r.Framed || r.Address != 1) << Hex(r.Raw);
    }

  // Start-up again: the new firmware is read, nothing went wrong.
  EXPECT_EQ(t.z->HWFirmwareVersion, 733);
  EXPECT_EQ(TZarn200Peer::fProccessorType(*t.z), 'A');
  EXPECT_TRUE(t.rig.log.Errors.empty());
  ExpectNormalAgain(t);
}

// A processor other than the image's: no record, the controller is held for
// three seconds, no event, and it is out of upgrade mode.
TEST(Zarn200Upgrade, ProcessorMismatch) {
  TwoOnALine t;
  t.rig.dev.Processor = 'X';
  TempFile file(HexText(Binary(300, 'A')));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return !TZarn200Peer::FFWUpgrade(*t.z); }, 10s));
  const uint64_t ended = t.Now();
  EXPECT_TRUE(t.z->Held());
  t.rig.fake.Advance(2900ms);
  EXPECT_EQ(t.HeardBy1(ended, t.Now()), 0u);
  EXPECT_GE(t.PollsTo2(ended, t.Now()), 2u);  // the neighbour polls once a second when idle
  EXPECT_TRUE(t.rig.dev.Records().empty());
  EXPECT_EQ(TZarn200Peer::fProccessorType(*t.z), 'X');
  EXPECT_TRUE(t.rig.log.Errors.empty());
  // The device restarts by itself; once the hold is over the controller goes on as usual.
  t.rig.dev.LeaveLoader();
  ExpectNormalAgain(t);
  EXPECT_TRUE(t.rig.log.Errors.empty());
}

// A reply other than "K" to record n once: the record goes again and the
// transfer completes.
TEST(Zarn200Upgrade, OneRecordRefusedOnce) {
  TwoOnALine t;
  t.rig.dev.BadReplyRecord = 3;
  t.rig.dev.BadReplyTimes = 1;
  const std::string binary = Binary(640, 'A');
  TempFile file(HexText(binary));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.dev.LoaderEntries() == 1 && !t.rig.dev.InLoader(); }, 120s));
  ASSERT_TRUE(t.rig.Ready(*t.z));
  EXPECT_EQ(t.rig.dev.Records().size(), 10u);
  size_t raw = 0;
  for (const auto& r : t.rig.dev.Log()) raw += (!r.Framed && r.Raw.size() > 1) ? 1 : 0;
  EXPECT_EQ(raw, 11u);  // record 3 twice
  EXPECT_EQ(t.rig.dev.Image().size(), binary.size());
  EXPECT_TRUE(t.rig.log.Errors.empty());
  ExpectNormalAgain(t);
}

// A record refused on every try: after the last try the final time-out gives
// error 10 and the transfer is over.
TEST(Zarn200Upgrade, OneRecordRefusedOnEveryTry) {
  TwoOnALine t;
  t.rig.dev.BadReplyRecord = 2;
  t.rig.dev.BadReplyTimes = -1;
  TempFile file(HexText(Binary(640, 'A')));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.log.ErrorsWith(10) > 0; }, 120s));
  EXPECT_FALSE(TZarn200Peer::FFWUpgrade(*t.z));
  EXPECT_FALSE(t.z->Active());
  EXPECT_EQ(t.rig.dev.Records().size(), 2u);
  size_t raw = 0;
  for (const auto& r : t.rig.dev.Log()) raw += (!r.Framed && r.Raw.size() > 1) ? 1 : 0;
  EXPECT_EQ(raw, 2u + 1u + static_cast<size_t>(t.z->MaxTriesCmd));
  EXPECT_EQ(t.z->MaxTriesCmd, 5);
  // Communication started again (the device restarted meanwhile), the
  // controller works with its usual time-outs.
  t.rig.dev.LeaveLoader();
  t.rig.port->SetActive(false);
  t.rig.port->SetActive(true);
  ASSERT_TRUE(t.rig.Ready(*t.z));
  ExpectNormalAgain(t);
}

// A silent loader: the start byte is tried five more times, then error 10.
TEST(Zarn200Upgrade, SilentLoader) {
  TwoOnALine t;
  t.rig.dev.SilentStart = true;
  TempFile file(HexText(Binary(300, 'A')));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.log.ErrorsWith(10) > 0; }, 120s));
  EXPECT_FALSE(TZarn200Peer::FFWUpgrade(*t.z));
  size_t starts = 0;
  for (const auto& r : t.rig.dev.Log()) starts += IsStart(r) ? 1 : 0;
  EXPECT_EQ(starts, 6u);
  // Each try waited the transfer's 500 ms.
  for (const auto& s : t.sent)
    if (s.Type == TZarn200::cmUpgaradeStart) {
      EXPECT_EQ(s.TimeOut, 500u);
    }
}

// The form without a file: the loader command to address 255, answered "K";
// the controller is held for a minute and leaves upgrade mode.
TEST(Zarn200Upgrade, WithoutAFileToAddress255) {
  TwoOnALine t;
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(""));
  EXPECT_TRUE(TZarn200Peer::FFWUpgrade(*t.z));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return !TZarn200Peer::FFWUpgrade(*t.z); }, 10s));
  const auto frame = t.FirstHeard([](const auto& r) { return r.Framed && r.Code == 0xBF; });
  ASSERT_TRUE(frame);
  const zsim::Request* bf = nullptr;
  for (const auto& r : t.rig.dev.Log())
    if (r.Framed && r.Code == 0xBF) bf = &r;
  ASSERT_NE(bf, nullptr);
  EXPECT_EQ(bf->Address, 255);
  EXPECT_EQ(Hex(bf->Data), "55");
  EXPECT_TRUE(bf->CrcOk);
  EXPECT_TRUE(t.rig.dev.InLoader());
  const uint64_t ended = t.Now();
  t.rig.fake.Advance(59s);
  EXPECT_EQ(t.HeardBy1(ended, t.Now()), 0u);
  EXPECT_GT(t.PollsTo2(ended, t.Now()), 40u);
  EXPECT_TRUE(t.rig.log.Errors.empty());
  t.rig.dev.LeaveLoader();
  ExpectNormalAgain(t);
}

// What does not start a transfer: nothing is queued and upgrade mode stays off.
TEST(Zarn200Upgrade, ImagesThatAreRefused) {
  TwoOnALine t;
  const size_t queued = t.z->CommandList.Count();
  // No such file; not a HEX file; a marker of no known processor.
  TempFile text(std::string("hello\r\nworld\r\n"));
  std::string unknown = Binary(100, 'A');
  unknown[18] = 0x12;
  TempFile badMarker(HexText(unknown));
  // Records without a data byte below the limit: data beyond it and a start address only.
  const std::string beyond = HexLine(4, 0, std::string("\x00\x01", 2)) + "\r\n" +
                             HexLine(0, 0x0010, std::string("\xA0\x00\x3F\x00", 4)) + "\r\n" +
                             HexLine(5, 0, std::string("\x00\x00\x12\x34", 4)) + "\r\n:00000001FF\r\n";
  TempFile empty(beyond);
  for (const std::string& path : {std::string("/nonexistent/z07.hex"), text.Path(), badMarker.Path(), empty.Path()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(t.z->cmdFirmwareUpgrade(path));
    EXPECT_FALSE(TZarn200Peer::FFWUpgrade(*t.z));
    EXPECT_EQ(t.z->CommandList.Count(), queued);
  }
  // A second start while a transfer runs is refused.
  TempFile good(HexText(Binary(200, 'A')));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(good.Path()));
  const size_t running = t.z->CommandList.Count();
  EXPECT_FALSE(t.z->cmdFirmwareUpgrade(good.Path()));
  EXPECT_FALSE(t.z->cmdFirmwareUpgrade(""));
  EXPECT_EQ(t.z->CommandList.Count(), running);
}

// Switching the controller off during a transfer ends it; switched on again
// it starts with no transfer and no hold.
TEST(Zarn200Upgrade, SwitchedOffDuringATransfer) {
  TwoOnALine t;
  TempFile file(HexText(Binary(2000, 'A')));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.dev.Records().size() >= 3; }, 20s));
  t.rig.port->SetActive(false);
  t.rig.fake.Advance(1s);
  t.rig.dev.LeaveLoader();
  t.rig.port->SetActive(true);
  EXPECT_FALSE(TZarn200Peer::FFWUpgrade(*t.z));
  EXPECT_FALSE(t.z->Held());
  ASSERT_TRUE(t.rig.Ready(*t.z));
  ExpectNormalAgain(t);
}

// A command queued during the transfer waits behind it: the device in its
// loader would not answer it.
TEST(Zarn200Upgrade, CommandsQueuedDuringTheTransferWait) {
  TwoOnALine t;
  const std::string binary = Binary(1000, 'A');
  TempFile file(HexText(binary));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.dev.Records().size() >= 2; }, 20s));
  TZarn200Peer::cmdGetStatus(*t.z);
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.dev.LoaderEntries() == 1 && !t.rig.dev.InLoader(); }, 120s));
  ASSERT_TRUE(t.rig.Ready(*t.z));
  EXPECT_EQ(t.rig.dev.Image().size(), binary.size());
  EXPECT_TRUE(t.rig.log.Errors.empty());
  const auto init = t.FirstHeard(IsInit);
  const auto status = t.FirstHeard([](const auto& r) { return r.Framed && r.Code == 0xFD && r.Address == 1; });
  ASSERT_TRUE(init && status);
  EXPECT_GT(*status, *init);
}

// An image that runs past the address limit: what arrives is the file's data
// below it (no byte at the limit - 1 or above), in records of at most 64 bytes.
TEST(Zarn200Upgrade, ImageCutAtTheLimit) {
  TwoOnALine t;
  t.rig.dev.Processor = 'X';
  const std::string binary = Binary(16100, 'X');
  TempFile file(HexText(binary));
  ASSERT_TRUE(t.z->cmdFirmwareUpgrade(file.Path()));
  ASSERT_TRUE(t.rig.fake.AdvanceUntil([&] { return t.rig.dev.LoaderEntries() == 1 && !t.rig.dev.InLoader(); }, 300s));
  ASSERT_TRUE(t.rig.Ready(*t.z));
  constexpr uint32_t kLimit = 16032;  // processor "X"
  std::map<uint32_t, uint8_t> expected;
  for (uint32_t a = 0; a + 1 < kLimit; ++a) expected[a] = static_cast<uint8_t>(binary[a]);
  EXPECT_EQ(t.rig.dev.Image(), expected);
  for (const std::string& r : t.rig.dev.Records()) EXPECT_LE(r.size(), 64u + 5);
  EXPECT_TRUE(t.rig.log.Errors.empty());
}
