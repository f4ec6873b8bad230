#include "Channels.h"

namespace autodetect {

std::string HtmlEscape(const std::string& AText) {
  std::string out;
  out.reserve(AText.size());
  for (char c : AText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

TChannel SerialChannel(const std::string& APortName) {
  TChannel c;
  c.Kind = ckSerial;
  c.Name = APortName;
  c.Header = "Serial " + APortName;
  c.Lookup = APortName;
  c.Info = kSerialInfo;
  c.DetectTarget = APortName;
  return c;
}

TChannel BridgeChannel(const std::string& ALine) {
  TChannel c;
  c.Kind = ckBridge;
  const size_t eq = ALine.find('=');
  c.Name = eq == std::string::npos ? ALine : ALine.substr(0, eq);
  c.Header = c.Name;
  c.Lookup = ALine;
  c.Info = ALine;
  c.DetectTarget = c.Name;
  c.WebTarget = "http://" + c.Name;
  return c;
}

std::vector<TChannel> BridgeChannels(const comm::TStringList& ALines) {
  std::vector<TChannel> out;
  for (size_t i = 0; i < ALines.Count(); ++i) out.push_back(BridgeChannel(ALines.Strings(i)));
  return out;
}

namespace {
std::string Anchor(const std::string& ATarget, const std::string& AText) {
  return "<a href=\"" + HtmlEscape(ATarget) + "\">" + HtmlEscape(AText) + "</a>";
}
}  // namespace

std::string NotesHtml(const TChannel& AChannel) {
  std::string html = Anchor(AChannel.DetectTarget, kDetectLinkText);
  if (AChannel.Kind == ckBridge) html += HtmlEscape("Check unit via ") + Anchor(AChannel.WebTarget, "WEB");
  return html;
}

std::string ScanAddress(const TChannel& AChannel, uint16_t ABridgePort) {
  if (AChannel.Kind == ckBridge) return AChannel.Name + ":" + std::to_string(ABridgePort);
  return AChannel.Name;
}

TAnchorAction AnchorAction(const TChannel& AChannel, const std::string& AAnchor) {
  if (AChannel.Kind == ckBridge && AAnchor == AChannel.WebTarget) return aaOpenWeb;
  if (!AAnchor.empty() && AAnchor == AChannel.DetectTarget) return aaDetect;
  return aaNone;
}

bool ErrorEndsScan(uint32_t ACode) { return ACode == 200 || ACode == 202 || ACode == 204; }

std::string BridgeSearchFailedText(const std::string& AError) { return "Bridge search failed: " + AError; }

}  // namespace autodetect
