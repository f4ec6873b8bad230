// The tool's window-free rules: channel texts and links, the scan address,
// what an anchor does, and which port errors end a scan.
#include <gtest/gtest.h>

#include "Channels.h"

namespace {

using namespace autodetect;

// A serial channel uses the bare port name as its lookup, detect target and scan address. The
// header adds "Serial ". With no web target, its notes hold only the detect link.
TEST(Channels, SerialChannel) {
  const TChannel c = SerialChannel("ttyUSB0");
  EXPECT_EQ(c.Kind, ckSerial);
  EXPECT_EQ(c.Header, "Serial ttyUSB0");
  EXPECT_EQ(c.Lookup, "ttyUSB0");
  EXPECT_EQ(c.Info, "Computer Serial Port");
  EXPECT_EQ(c.DetectTarget, "ttyUSB0");
  EXPECT_EQ(c.WebTarget, "");
  EXPECT_EQ(NotesHtml(c), "<a href=\"ttyUSB0\">Detect controllers on this line.</a>");
  EXPECT_EQ(ScanAddress(c), "ttyUSB0");
}

TEST(Channels, BridgeChannel) {
  // A bridge line reads "name=rest". Name, header and detect target take the text before the first
  // '='. Lookup and Info keep the whole line, CRLF included.
  const TChannel c = BridgeChannel("192.168.1.50=Bridge-1\r\n00-04-A3-11-22-33");
  EXPECT_EQ(c.Kind, ckBridge);
  EXPECT_EQ(c.Name, "192.168.1.50");
  EXPECT_EQ(c.Header, "192.168.1.50");
  EXPECT_EQ(c.Lookup, "192.168.1.50=Bridge-1\r\n00-04-A3-11-22-33");
  EXPECT_EQ(c.Info, c.Lookup);
  EXPECT_EQ(c.DetectTarget, "192.168.1.50");
  EXPECT_EQ(c.WebTarget, "http://192.168.1.50");
  EXPECT_EQ(NotesHtml(c),
            "<a href=\"192.168.1.50\">Detect controllers on this line.</a>Check unit via "
            "<a href=\"http://192.168.1.50\">WEB</a>");
  // With no port given, the scan address appends 5000; an explicit port such as 41234 replaces it.
  EXPECT_EQ(ScanAddress(c), "192.168.1.50:5000");
  EXPECT_EQ(ScanAddress(c, 41234), "192.168.1.50:41234");
}

TEST(Channels, BridgeChannelsKeepTheListsOrder) {
  comm::TStringList lines;
  lines.Add("10.0.0.9=b");
  lines.Add("10.0.0.2=a");
  const auto channels = BridgeChannels(lines);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].Header, "10.0.0.9");
  EXPECT_EQ(channels[1].Header, "10.0.0.2");
}

TEST(Channels, LinkTargetsAreEscaped) {
  TChannel c = BridgeChannel("1.2.3.4\"><b>x=y");
  EXPECT_EQ(NotesHtml(c),
            "<a href=\"1.2.3.4&quot;&gt;&lt;b&gt;x\">Detect controllers on this line.</a>Check unit via "
            "<a href=\"http://1.2.3.4&quot;&gt;&lt;b&gt;x\">WEB</a>");
}

// Only the channel's own links do anything; a serial channel has no web link.
TEST(Channels, AnchorActions) {
  // An anchor acts only when it equals the channel's detect or web target exactly. One that merely
  // contains the web target, another address or an empty anchor gives aaNone.
  const TChannel bridge = BridgeChannel("192.168.1.50=x");
  const TChannel serial = SerialChannel("ttyS0");
  struct {
    const TChannel* channel;
    const char* anchor;
    TAnchorAction action;
  } cases[] = {
      {&bridge, "http://192.168.1.50", aaOpenWeb},
      {&bridge, "192.168.1.50", aaDetect},
      {&bridge, "http://192.168.1.51", aaNone},
      {&bridge, "file:///etc/passwd?http://192.168.1.50", aaNone},
      {&bridge, "javascript:alert('http://')", aaNone},
      {&bridge, "", aaNone},
      {&serial, "ttyS0", aaDetect},
      {&serial, "http://ttyS0", aaNone},
      {&serial, "ttyS1", aaNone},
      {&serial, "", aaNone},
  };
  // Streaming the anchor names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(AnchorAction(*c.channel, c.anchor), c.action) << c.anchor;
}

TEST(Channels, ErrorsThatEndAScan) {
  // Only 200, 202 and 204 end a scan; the neighbouring 201 and 203 and the low codes do not.
  for (uint32_t code : {200u, 202u, 204u}) EXPECT_TRUE(ErrorEndsScan(code)) << code;
  for (uint32_t code : {0u, 1u, 2u, 3u, 201u, 203u, 10u}) EXPECT_FALSE(ErrorEndsScan(code)) << code;
}

TEST(Channels, Texts) {
  EXPECT_EQ(BridgeSearchFailedText("Address already in use"), "Bridge search failed: Address already in use");
  EXPECT_EQ(ConnectingText("10.0.0.1:5000"), "Connecting to 10.0.0.1:5000 ...");
  EXPECT_EQ(PortFailureText("ttyUSB0", 200, "Permission denied"), "Port error 200 on ttyUSB0: Permission denied");
  // An empty reason drops the colon and the text after the code.
  EXPECT_EQ(PortFailureText("ttyUSB0", 202, ""), "Port error 202 on ttyUSB0");
  // Five characters are escaped; the apostrophe becomes the numeric &#39;.
  EXPECT_EQ(HtmlEscape("<b>&'\""), "&lt;b&gt;&amp;&#39;&quot;");
}

}  // namespace
