// What the auto-detect tool decides without a window: the channels it lists
// and their texts and links, the port a channel is scanned through, which
// anchors do what, and which port errors end a scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AutoDetectScan.h"
#include "StringList.h"

namespace autodetect {

inline constexpr const char* kApplicationTitle = "Corvane Search Tool";
inline constexpr const char* kWindowCaption = "Corvane Autodetect Tool V1.0";
inline constexpr int kClientWidth = 382;
inline constexpr int kClientHeight = 583;
inline constexpr const char* kListHeader = "Detected communication channels";
inline constexpr const char* kItemCaption = "AutoDetect Controllers";
inline constexpr const char* kDetectLinkText = "Detect controllers on this line.";
inline constexpr const char* kSerialInfo = "Computer Serial Port";

// The discovery: UDP port, query and collection window.
inline constexpr uint16_t kDiscoveryPort = 30303;
inline constexpr const char* kDiscoveryQuery = "Discovery: Who is out there?..";
inline constexpr uint32_t kDiscoveryWindowMs = 500;
// The TCP port of every network bridge.
inline constexpr uint16_t kBridgeTcpPort = 5000;
// The Zarn200 family's controller type: the family every scan looks for.
inline constexpr int kScanControllerType = 11;

enum TChannelKind : uint8_t { ckSerial, ckBridge };

// One channel the installer can scan.
struct TChannel {
  TChannelKind Kind = ckSerial;
  std::string Name;          // the port name, or the bridge's IP address
  std::string Header;        // the category text
  std::string Lookup;        // the category's lookup text
  std::string Info;          // the item's info text
  std::string DetectTarget;  // the detect link's target
  std::string WebTarget;     // the WEB link's target ("" for a serial channel)
  bool operator==(const TChannel&) const = default;
};

TChannel SerialChannel(const std::string& APortName);
// A bridge from one line "IP=answer" of the discovery result.
TChannel BridgeChannel(const std::string& ALine);
// One bridge channel per line, in the list's order.
std::vector<TChannel> BridgeChannels(const comm::TStringList& ALines);

// The item's notes: the detect link and, for a bridge, "Check unit via " and
// the WEB link. Every inserted text is escaped.
std::string NotesHtml(const TChannel& AChannel);

// The port address a scan of the channel opens: the port name, or the
// bridge's IP address and the bridge port joined by ":".
std::string ScanAddress(const TChannel& AChannel, uint16_t ABridgePort = kBridgeTcpPort);

// What an anchor of a channel's notes does: only the channel's own links do
// anything.
enum TAnchorAction : uint8_t { aaNone, aaOpenWeb, aaDetect };
TAnchorAction AnchorAction(const TChannel& AChannel, const std::string& AAnchor);

// Port errors after which the port is off and the scan has ended: a failed
// open (200), a failed line (202) and a bad address (204).
bool ErrorEndsScan(uint32_t ACode);

// Texts of the tool's own.
std::string BridgeSearchFailedText(const std::string& AError);
// The scan's own texts, shared with the service tool's wizard.
using ui::ConnectingText;
using ui::NoAnswerText;
using ui::PortFailureText;
using ui::ScanningText;
// The reason shown for a bad bridge address (the port gives no text of its own).
inline constexpr const char* kBadAddressReason = "not an IPv4 address with a TCP port";

// Escapes text for a rich-text label.
std::string HtmlEscape(const std::string& AText);

}  // namespace autodetect
