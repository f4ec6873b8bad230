// The simulated serial line: wire timing, devices, chunked replies and fault knobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"

using namespace std::chrono_literals;
using fake::Chunking;
using fake::FakePlatform;
using fake::FunctionDevice;
using fake::SimLine;

namespace {

// Ten bytes, so at 9600 baud with 10 bits a byte a frame of it takes 10 × 3125/3 = 10416.67 us on
// the wire.
const std::string kTen = "0123456789";

// One ready-read as the host saw it: the simulated time of the callback, the count it was handed,
// and the bytes read then (empty when the host leaves them buffered).
struct ReadEvent {
  uint64_t us;
  size_t count;
  std::string bytes;
};

// A host that opens a port and records every ready-read (reading the bytes
// unless told to leave them) and every error.
struct Host {
  FakePlatform& p;
  std::unique_ptr<comm::ISerialLink> link;
  // When false the callback records an empty string and leaves the bytes in the link, so the next
  // ready-read's count includes them.
  bool readBytes = true;
  std::vector<ReadEvent> reads;
  std::vector<comm::TLinkError> errors;

  explicit Host(FakePlatform& platform) : p(platform), link(platform.CreateSerialLink()) {
    // The callbacks capture this, so a Host must keep its address while its link can fire; the
    // tests never copy or move one.
    link->OnReadyRead = [this](size_t count) {
      // ReadAll runs inside the callback, so with readBytes set the recorded bytes are exactly the
      // chunk just delivered and the input is empty again afterwards.
      reads.push_back({p.NowUs(), count, readBytes ? link->ReadAll() : std::string()});
    };
    link->OnError = [this](comm::TLinkError e, const std::string&) { errors.push_back(e); };
  }
  // Only the baud rate is set; the other fields keep their TSerialSettings defaults, and the
  // timings in these tests work out to 10 bits a byte with them.
  bool Open(const std::string& name, int32_t baud = 9600) {
    comm::TSerialSettings s;
    s.BaudRate = baud;
    return link->Open(name, s);
  }
  // Joins the recorded chunks in order, so it yields the whole reply whatever chunking the line
  // used.
  std::string Received() const {
    std::string all;
    for (const auto& r : reads) all += r.bytes;
    return all;
  }
};

// A device that answers every frame with `reply` after `turnaround`.
FunctionDevice Answering(std::string reply, std::chrono::microseconds turnaround,
                         std::vector<uint64_t>* seen = nullptr) {
  // Everything is captured by value, the seen pointer included, and the frame is ignored, so every
  // frame gets the same reply. The device is called at the frame's end, and the turnaround counts
  // from there.
  return FunctionDevice([=](SimLine& line, const std::string&, uint64_t us) {
    if (seen) seen->push_back(us);
    line.SendToHost(reply, turnaround);
  });
}

TEST(SimSerial, PortsAreListedAndOpenedByName) {
  FakePlatform p;
  p.AddSerialPort("ttyUSB0", "USB adapter");
  p.AddSerialPort("ttyS1");
  auto ports = p.ListSerialPorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].PortName, "ttyUSB0");
  EXPECT_EQ(ports[0].SystemPath, "/dev/ttyUSB0");
  EXPECT_EQ(ports[0].Description, "USB adapter");
  EXPECT_EQ(ports[1].PortName, "ttyS1");
  // A name may be added only once; a duplicate throws.
  EXPECT_THROW(p.AddSerialPort("ttyS1"), std::logic_error);

  Host a(p), b(p), c(p);
  EXPECT_TRUE(a.Open("ttyUSB0"));
  EXPECT_TRUE(a.link->IsOpen());
  // A link that is already open refuses a second Open, even on the same port.
  EXPECT_FALSE(a.Open("ttyUSB0")) << "already open";
  EXPECT_FALSE(b.Open("ttyUSB0")) << "the port is busy";
  // A port can also be opened by its system path, which is "/dev/" plus its name.
  EXPECT_TRUE(b.Open("/dev/ttyS1")) << "by system path";
  EXPECT_FALSE(c.Open("ttyUSB9")) << "no such port";
  EXPECT_TRUE(a.link->Close());
  EXPECT_FALSE(a.link->IsOpen());
  EXPECT_TRUE(c.Open("ttyUSB0")) << "free again after close";
}

TEST(SimSerial, FrameReachesTheDevicesWhenItsLastByteIsSent) {
  struct Case {
    const char* name;
    int32_t baud;
    uint8_t dataBits;
    comm::TParity parity;
    comm::TStopBits stop;
    size_t bytes;
    uint64_t expectedUs;
  };
  // Each byte costs 1 start bit + data bits + parity bit + stop bits, and the frame's end is
  // rounded up to a whole microsecond. For example, 8E1 gives 11 bits × 10 / 9600 = 11458.33 →
  // 11459, and 115200 gives 10 / 115200 s = 86.8 → 87 us.
  const Case cases[] = {
      {"8N1 9600, 10 bytes: 10.417 ms", 9600, 8, comm::parNone, comm::sbOne, 10, 10417},
      {"8N1 9600, 1 byte", 9600, 8, comm::parNone, comm::sbOne, 1, 1042},
      {"8N1 9600, 96 bytes: exactly 100 ms", 9600, 8, comm::parNone, comm::sbOne, 96, 100000},
      {"8N1 19200", 19200, 8, comm::parNone, comm::sbOne, 10, 5209},
      {"8N1 115200, 1 byte", 115200, 8, comm::parNone, comm::sbOne, 1, 87},
      {"8E1: 11 bits", 9600, 8, comm::parEven, comm::sbOne, 10, 11459},
      {"8N1.5: 10.5 bits", 9600, 8, comm::parNone, comm::sbOneAndHalf, 10, 10938},
      {"7N2: 10 bits", 9600, 7, comm::parNone, comm::sbTwo, 10, 10417},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    SimLine& line = p.AddSerialPort("ttyS0");
    std::vector<uint64_t> seen;
    std::string frame;
    FunctionDevice dev([&](SimLine&, const std::string& f, uint64_t us) {
      seen.push_back(us);
      frame = f;
      EXPECT_EQ(us, p.NowUs());
    });
    line.Attach(dev);
    auto link = p.CreateSerialLink();
    comm::TSerialSettings s;
    s.BaudRate = c.baud;
    s.DataBits = c.dataBits;
    s.Parity = c.parity;
    s.StopBits = c.stop;
    ASSERT_TRUE(link->Open("ttyS0", s));
    p.Advance(3ms);  // the write begins at an arbitrary time
    const std::string bytes(c.bytes, '\x55');
    ASSERT_TRUE(link->Write(bytes));
    p.Advance(1s);
    ASSERT_EQ(seen.size(), 1u);
    // The 3 ms offset is subtracted so that each case checks only the wire time.
    EXPECT_EQ(seen[0] - 3000, c.expectedUs);
    EXPECT_EQ(frame, bytes);
    ASSERT_EQ(line.Written().size(), 1u);
    EXPECT_EQ(line.Written()[0].Bytes, bytes);
    EXPECT_EQ(line.Written()[0].CalledUs, 3000u);
    // The recorded end of the write is the same instant the devices were called.
    EXPECT_EQ(line.Written()[0].EndUs, seen[0]);
  }
}

TEST(SimSerial, WritesGoOutBackToBack) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  std::vector<std::pair<std::string, uint64_t>> frames;
  FunctionDevice dev([&](SimLine&, const std::string& f, uint64_t us) { frames.push_back({f, us}); });
  line.Attach(dev);
  Host h(p);
  ASSERT_TRUE(h.Open("ttyS0"));
  ASSERT_TRUE(h.link->Write(kTen));  // 0 .. 10416.67 us
  p.Advance(2ms);
  ASSERT_TRUE(h.link->Write("abcde"));  // queues: 10416.67 .. 15625 us
  p.Advance(20ms);
  ASSERT_TRUE(h.link->Write("Z"));  // idle line again: 22000 .. 23041.67 us
  p.Advance(20ms);
  // Frame ends are rounded up: 10416.67 → 10417, 10416.67 + 5 × 1041.67 = 15625 exactly, and 22000
  // + 1041.67 → 23042.
  const std::vector<std::pair<std::string, uint64_t>> expected = {{kTen, 10417}, {"abcde", 15625}, {"Z", 23042}};
  EXPECT_EQ(frames, expected);
  ASSERT_EQ(line.Written().size(), 3u);
  EXPECT_EQ(line.Written()[1].CalledUs, 2000u);
  // The queued write starts when the previous frame ends, at 10417, not when Write was called at
  // 2000.
  EXPECT_EQ(line.Written()[1].StartUs, 10417u);
  EXPECT_EQ(line.WrittenBytes(), kTen + "abcde" + "Z");
}

// Time at which byte k (1-based) of a 10-byte reply has arrived, when a
// 10-byte frame written at 0 is answered after a 5 ms turnaround at 9600 8N1:
// the frame ends at 31250/3 us, the reply starts 5000 us later, and a byte
// takes 3125/3 us. The ready-read fires at the first whole microsecond after.
uint64_t ReplyByteUs(uint64_t k) { return (46250 + 3125 * k + 2) / 3; }

TEST(SimSerial, ReplyAfterTurnaroundArrivesInTheChosenChunks) {
  struct Case {
    const char* name;
    Chunking chunking;
    std::vector<uint64_t> lastByteOfChunk;  // k of each ready-read
  };
  // Of({3, 1}) takes 3 bytes first and then the last size for the rest; Fixed(4) leaves a 2-byte
  // tail; a size larger than the reply delivers it whole.
  const Case cases[] = {
      {"whole reply", Chunking::Whole(), {10}},
      {"per byte", Chunking::PerByte(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"fixed 4", Chunking::Fixed(4), {4, 8, 10}},
      {"3 then singles", Chunking::Of({3, 1}), {3, 4, 5, 6, 7, 8, 9, 10}},
      {"larger than the reply", Chunking::Fixed(64), {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    SimLine& line = p.AddSerialPort("ttyS0");
    line.SetChunking(c.chunking);
    std::vector<uint64_t> seen;
    auto dev = Answering("ABCDEFGHIJ", 5ms, &seen);
    line.Attach(dev);
    Host h(p);
    ASSERT_TRUE(h.Open("ttyS0"));
    ASSERT_TRUE(h.link->Write(kTen));
    p.Advance(100ms);
    // Chunking affects only the reply: the device is called once, at the frame's end.
    EXPECT_EQ(seen, std::vector<uint64_t>{10417});
    ASSERT_EQ(h.reads.size(), c.lastByteOfChunk.size());
    size_t previous = 0;
    for (size_t i = 0; i < h.reads.size(); ++i) {
      const uint64_t k = c.lastByteOfChunk[i];
      EXPECT_EQ(h.reads[i].us, ReplyByteUs(k)) << "chunk " << i;
      // The count equals the chunk size only because the Host read every earlier chunk inside its
      // callback.
      EXPECT_EQ(h.reads[i].count, k - previous) << "chunk " << i;
      EXPECT_EQ(h.reads[i].bytes, std::string("ABCDEFGHIJ").substr(previous, k - previous));
      previous = k;
    }
    // ReplyByteUs(10) = (46250 + 31250 + 2) / 3 = 25834.
    EXPECT_EQ(h.reads.back().us, 25834u) << "25.83 ms after the write began";
    EXPECT_EQ(h.Received(), "ABCDEFGHIJ");
    ASSERT_EQ(line.Delivered().size(), c.lastByteOfChunk.size());
    EXPECT_EQ(line.Delivered().back().TimeUs, 25834u);
  }
}

TEST(SimSerial, ReadyReadCountIsWhatIsBufferedAndReadAllEmptiesIt) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  line.SetChunking(Chunking::PerByte());
  auto dev = Answering("xyz", 0us);
  line.Attach(dev);
  Host h(p);
  h.readBytes = false;
  ASSERT_TRUE(h.Open("ttyS0"));
  ASSERT_TRUE(h.link->Write("q"));
  p.Advance(50ms);
  ASSERT_EQ(h.reads.size(), 3u);
  EXPECT_EQ(h.reads[0].count, 1u);
  // With nothing read, the count is the total buffered so far (1, 2, 3), not the size of the
  // chunk.
  EXPECT_EQ(h.reads[2].count, 3u);
  EXPECT_EQ(h.link->BytesAvailable(), 3u);
  EXPECT_EQ(h.link->ReadAll(), "xyz");
  EXPECT_EQ(h.link->BytesAvailable(), 0u);
  EXPECT_EQ(h.link->ReadAll(), "");
}

TEST(SimSerial, ClearInputDropsBufferedBytesButNotBytesStillOnTheWire) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  line.SetChunking(Chunking::Fixed(5));
  auto dev = Answering(kTen, 0us);
  line.Attach(dev);
  Host h(p);
  h.readBytes = false;
  ASSERT_TRUE(h.Open("ttyS0"));
  ASSERT_TRUE(h.link->Write("q"));
  // Time stops as soon as the first chunk "01234" arrives, so the second chunk is still on the
  // wire.
  ASSERT_TRUE(p.AdvanceUntil([&] { return h.reads.size() == 1; }, 1s));
  EXPECT_TRUE(h.link->ClearInput());
  EXPECT_EQ(h.link->BytesAvailable(), 0u);
  p.Advance(1s);
  // Only the buffered chunk was dropped; the second chunk arrived after the clear.
  EXPECT_EQ(h.link->ReadAll(), "56789");
}

TEST(SimSerial, TwoDevicesOnOneLineEachSeeEveryFrame) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  std::vector<std::string> seenA, seenB;
  // Each answers only frames that carry its address in the first byte.
  auto device = [](char address, std::vector<std::string>& seen) {
    return FunctionDevice([address, &seen](SimLine& l, const std::string& f, uint64_t) {
      seen.push_back(f);
      if (!f.empty() && f[0] == address) l.SendToHost(std::string("ok-") + address, 2ms);
    });
  };
  auto a = device('A', seenA);
  auto b = device('B', seenB);
  line.Attach(a);
  line.Attach(b);
  // A device object counts once, however often it is attached.
  line.Attach(b);  // attaching twice changes nothing
  EXPECT_EQ(line.DeviceCount(), 2u);
  Host h(p);
  ASSERT_TRUE(h.Open("ttyS0"));
  for (const char* frame : {"A1", "B2", "C3"}) {
    ASSERT_TRUE(h.link->Write(frame));
    p.Advance(50ms);
  }
  EXPECT_EQ(seenA, (std::vector<std::string>{"A1", "B2", "C3"}));
  EXPECT_EQ(seenB, seenA);
  // No device answers "C3", and the replies arrive in the order of the frames.
  EXPECT_EQ(h.Received(), "ok-Aok-B");

  // After Detach the device is called for no further frames, while the rest are still called.
  line.Detach(a);
  ASSERT_TRUE(h.link->Write("A4"));
  p.Advance(50ms);
  EXPECT_EQ(seenA.size(), 3u);
  EXPECT_EQ(seenB.size(), 4u);
}

TEST(SimSerial, RepliesOfSeveralDevicesGoOutBackToBack) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  line.SetChunking(Chunking::Whole());
  auto a = Answering("aaaaa", 0us);
  auto b = Answering("bbbbb", 0us);
  line.Attach(a);
  line.Attach(b);
  Host h(p);
  ASSERT_TRUE(h.Open("ttyS0"));
  ASSERT_TRUE(h.link->Write("x"));  // ends at 3125/3 us
  p.Advance(100ms);
  ASSERT_EQ(h.reads.size(), 2u);
  EXPECT_EQ(h.reads[0].bytes, "aaaaa");
  // Reply a starts the moment the frame ends (0 turnaround) and lasts 5 × 3125/3 us, so it ends at
  // 6 × 3125/3 = 6250 us.
  EXPECT_EQ(h.reads[0].us, (3125u * 6 + 2) / 3);
  EXPECT_EQ(h.reads[1].bytes, "bbbbb");
  // Reply b waits until a is off the wire: 11 × 3125/3 = 11458.33 → 11459.
  EXPECT_EQ(h.reads[1].us, (3125u * 11 + 2) / 3);
}

TEST(SimSerial, UnsolicitedBytesAndNoise) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  Host h(p);
  ASSERT_TRUE(h.Open("ttyS0"));
  p.Advance(1ms);
  line.SendToHost("ab", 3ms);  // from the device side, timed by the wire: 1000 + 3000 + 2083.33
  // Noise is not timed by the wire: all three bytes, NUL included, arrive together exactly at 1000
  // + 2000 = 3000, before the "ab" reply.
  line.InjectNoise(std::string("\xff\x00\x13", 3), 2ms);  // one piece at 3000
  p.Advance(100ms);
  ASSERT_EQ(h.reads.size(), 2u);
  EXPECT_EQ(h.reads[0].us, 3000u);
  EXPECT_EQ(h.reads[0].bytes, std::string("\xff\x00\x13", 3));
  // 1000 + 3000 + 2 × 1041.67 = 6083.33, rounded up to 6084.
  EXPECT_EQ(h.reads[1].us, 6084u);
  EXPECT_EQ(h.reads[1].bytes, "ab");
}

TEST(SimSerial, FaultKnobs) {
  enum Knob { OpenFails, CloseFails, WriteFails, WriteErrorAsync, ClearFails, Silent };
  struct Case {
    const char* name;
    Knob knob;
    bool open, close, write, clear;  // results of the calls
    bool stillOpen;                  // after Close
    bool deviceHears, hostGetsReply;
    std::vector<comm::TLinkError> errors;
  };
  // On a link that never opened, Write fails and Close still returns true. Only a failing Close
  // leaves the link open. A write error that comes later still accepts the bytes, but the device
  // never hears them, and the error arrives through OnError while time advances.
  const Case cases[] = {
      {"open fails", OpenFails, false, true, false, false, false, false, false, {}},
      {"close fails", CloseFails, true, false, true, true, true, true, true, {}},
      {"write fails", WriteFails, true, true, false, true, false, false, false, {}},
      {"write error later", WriteErrorAsync, true, true, true, true, false, false, false, {comm::leWriteFailed}},
      {"clear fails", ClearFails, true, true, true, false, false, true, true, {}},
      {"silence", Silent, true, true, true, true, false, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    SimLine& line = p.AddSerialPort("ttyS0");
    int heard = 0;
    FunctionDevice dev([&](SimLine& l, const std::string&, uint64_t) {
      ++heard;
      l.SendToHost("R", 1ms);
    });
    line.Attach(dev);
    switch (c.knob) {
      case OpenFails:
        line.SetOpenFails(true);
        break;
      case CloseFails:
        line.SetCloseFails(true);
        break;
      case WriteFails:
        line.SetWriteFails(true);
        break;
      case WriteErrorAsync:
        line.SetWriteErrorAsync(true);
        break;
      case ClearFails:
        line.SetClearFails(true);
        break;
      case Silent:
        line.SetSilent(true);
        break;
    }
    Host h(p);
    h.readBytes = false;
    EXPECT_EQ(h.Open("ttyS0"), c.open);
    EXPECT_EQ(h.link->IsOpen(), c.open);
    EXPECT_EQ(h.link->Write("Q"), c.write);
    p.Advance(50ms);
    EXPECT_EQ(heard > 0, c.deviceHears);
    // The device answers with the single byte "R" 1 ms after the frame, well inside the 50 ms.
    EXPECT_EQ(h.link->BytesAvailable() > 0, c.hostGetsReply);
    EXPECT_EQ(h.errors, c.errors);
    EXPECT_EQ(h.link->ClearInput(), c.clear);
    if (c.knob == ClearFails) {
      // This is the one-byte "R" reply that the failed clear left in place.
      EXPECT_EQ(h.link->BytesAvailable(), 1u) << "a failed clear keeps the input";
    }
    EXPECT_EQ(h.link->Close(), c.close);
    EXPECT_EQ(h.link->IsOpen(), c.stillOpen);
    if (c.knob == Silent) {
      line.InjectNoise("n");
      // A silent line keeps no device from reading the record of the write: Written still shows
      // the one write.
      EXPECT_EQ(line.Written().size(), 1u) << "a silent line still records the write";
    }
  }
}

TEST(SimSerial, StalledWriterKeepsWritesUntilTheStallEnds) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  std::vector<std::string> heard;
  FunctionDevice dev([&](SimLine&, const std::string& frame, uint64_t) { heard.push_back(frame); });
  line.Attach(dev);
  Host h(p);
  int written = 0;
  // Set before Open, so any report of bytes written is counted.
  h.link->OnBytesWritten = [&] { ++written; };
  ASSERT_TRUE(h.Open("ttyS0"));

  // A line that takes the bytes passes them on within Write: nothing waits, nothing is reported.
  EXPECT_TRUE(h.link->Write("A"));
  // The line took the bytes at once, so nothing is left in the link and no OnBytesWritten follows.
  EXPECT_EQ(h.link->BytesToWrite(), 0u);
  p.Advance(10ms);
  EXPECT_EQ(heard, std::vector<std::string>{"A"});
  EXPECT_EQ(written, 0);

  line.SetWriteStalled(true);
  EXPECT_TRUE(h.link->Write("BB"));
  EXPECT_TRUE(h.link->Write("CCC"));
  // 2 + 3 bytes are held in the link while the line is stalled.
  EXPECT_EQ(h.link->BytesToWrite(), 5u);
  p.Advance(1s);
  EXPECT_EQ(heard.size(), 1u);
  // Held writes do not show in Written until they are actually sent.
  EXPECT_EQ(line.Written().size(), 1u);

  // When the stall ends the writes go out in order, one frame each, and the link reports them once.
  line.SetWriteStalled(false);
  EXPECT_TRUE(h.link->Write("D"));  // behind the held writes
  // The five held bytes plus "D", which is queued behind them rather than sent first.
  EXPECT_EQ(h.link->BytesToWrite(), 6u);
  p.Advance(20ms);
  EXPECT_EQ(h.link->BytesToWrite(), 0u);
  // Draining the held writes produces a single OnBytesWritten for the whole batch.
  EXPECT_EQ(written, 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"A", "BB", "CCC", "D"}));

  // Held writes dropped by ClearOutput or Close never go out.
  for (bool close : {false, true}) {
    line.SetWriteStalled(true);
    EXPECT_TRUE(h.link->Write("X"));
    EXPECT_EQ(h.link->BytesToWrite(), 1u);
    if (close) {
      EXPECT_TRUE(h.link->Close());
      // Close has already emptied the output, so ClearOutput on the closed link fails with nothing
      // left to drop.
      EXPECT_FALSE(h.link->ClearOutput()) << "a closed link";
    } else {
      EXPECT_TRUE(h.link->ClearOutput());
    }
    EXPECT_EQ(h.link->BytesToWrite(), 0u);
    line.SetWriteStalled(false);
    p.Advance(20ms);
  }
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(written, 1);
}

TEST(SimSerial, DeviceLostClosesTheLinkAndRemovesThePort) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyUSB0");
  line.SetChunking(Chunking::PerByte());
  auto dev = Answering(kTen, 0us);
  line.Attach(dev);
  Host h(p);
  ASSERT_TRUE(h.Open("ttyUSB0"));
  ASSERT_TRUE(h.link->Write("q"));
  // "q" ends at 1041.67; the first reply byte arrives at 2083.33 → 2084 and the second at 3125,
  // after the loss at 3000, so exactly one byte reaches the host.
  line.LoseDevice(3ms);  // in the middle of the reply
  p.Advance(100ms);
  EXPECT_EQ(h.errors, std::vector<comm::TLinkError>{comm::leDeviceLost});
  EXPECT_FALSE(h.link->IsOpen());
  EXPECT_EQ(h.reads.size(), 1u) << "bytes after the loss go nowhere";
  EXPECT_FALSE(h.link->Write("q"));
  EXPECT_FALSE(h.link->ClearInput());
  // The lost port is gone from the list until Restore, so opening it fails.
  EXPECT_TRUE(p.ListSerialPorts().empty());
  EXPECT_FALSE(h.Open("ttyUSB0"));

  line.Restore();
  EXPECT_EQ(p.ListSerialPorts().size(), 1u);
  // After Restore the same link object opens the port again.
  EXPECT_TRUE(h.Open("ttyUSB0"));
}

TEST(SimSerial, ClosedOrDestroyedLinksReceiveNothing) {
  FakePlatform p;
  SimLine& line = p.AddSerialPort("ttyS0");
  auto dev = Answering("late", 10ms);
  line.Attach(dev);
  {
    Host h(p);
    ASSERT_TRUE(h.Open("ttyS0"));
    ASSERT_TRUE(h.link->Write("q"));
    p.Advance(5ms);
    ASSERT_TRUE(h.link->Close());
    // The reply begins only after the 10 ms turnaround from the frame's end at about 1042, well
    // after the Close at 5000.
    p.Advance(50ms);
    EXPECT_TRUE(h.reads.empty());
    EXPECT_EQ(h.link->BytesAvailable(), 0u);
  }
  {
    auto link = p.CreateSerialLink();
    ASSERT_TRUE(link->Open("ttyS0", {}));
    // The replaced callback fails the test if the link is used after it is destroyed.
    link->OnReadyRead = [](size_t) { FAIL() << "destroyed link was called"; };
    ASSERT_TRUE(link->Write("q"));
    p.Advance(5ms);
  }
  // The link was destroyed at 5 ms; its reply lands on the wire later and finds no host.
  p.Advance(50ms);  // the reply finds no host
  Host again(p);
  // Destroying a link that is still open frees its port.
  EXPECT_TRUE(again.Open("ttyS0")) << "destroying an open link frees the port";
}

TEST(SimSerial, LinkDestroyedFromItsOwnCallbackAndLinkOutlivingThePlatform) {
  std::unique_ptr<comm::ISerialLink> survivor;
  {
    FakePlatform p;
    SimLine& line = p.AddSerialPort("ttyS0");
    line.SetChunking(Chunking::PerByte());
    auto dev = Answering("abc", 0us);
    line.Attach(dev);
    auto link = p.CreateSerialLink();
    ASSERT_TRUE(link->Open("ttyS0", {}));
    int calls = 0;
    link->OnReadyRead = [&](size_t) {
      ++calls;
      // Destroying the link inside its own ready-read must not crash, and bytes "b" and "c", which
      // arrive later, are not delivered, so calls stays at 1.
      link.reset();
    };
    ASSERT_TRUE(link->Write("q"));
    p.Advance(50ms);
    EXPECT_EQ(calls, 1);

    survivor = p.CreateSerialLink();
    ASSERT_TRUE(survivor->Open("ttyS0", {}));
  }
  // Once the platform is gone, the surviving link reports itself closed, refuses writes, and still
  // accepts Close and its own destruction.
  EXPECT_FALSE(survivor->IsOpen());
  EXPECT_FALSE(survivor->Write("x"));
  EXPECT_TRUE(survivor->Close());
  survivor.reset();
}

TEST(SimSerial, DeviceExceptionReachesTheHookAndOtherDevicesStillHear) {
  FakePlatform p;
  // The recorder collects exceptions thrown by device callbacks, along with their what() text.
  fake::ExceptionRecorder recorder;
  SimLine& line = p.AddSerialPort("ttyS0");
  FunctionDevice bad([](SimLine&, const std::string&, uint64_t) { throw std::runtime_error("bad device"); });
  int heard = 0;
  FunctionDevice good([&](SimLine&, const std::string&, uint64_t) { ++heard; });
  line.Attach(bad);
  line.Attach(good);
  Host h(p);
  ASSERT_TRUE(h.Open("ttyS0"));
  ASSERT_TRUE(h.link->Write("q"));
  p.Advance(10ms);
  // The device attached after the throwing one is still called for the frame.
  EXPECT_EQ(heard, 1);
  ASSERT_EQ(recorder.Reports().size(), 1u);
  EXPECT_EQ(recorder.Reports()[0].What, "bad device");
}

}  // namespace
