/*
 * Holds the wizard's window-free decisions: looking up a family by tag, listing a scan's probe
 * addresses, deciding whether two port addresses are the same line and whether "Add All" is
 * allowed, the Next button's state per page, and building the CONTROLLERS rows. ProbeAddresses and
 * NextButtonState read the family table through AutoDetectFamily. AddAllAllowed relies on
 * SamePortLine. Every function is pure apart from the serial binding call.
 */
#include "AutoDetectPlan.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "Factory.h"
#include "Serial.h"
#include "Zarn200.h"

namespace ui {

namespace {

// Returns a view into the same characters with spaces, tabs, CR and LF cut from both ends, so the
// string passed in must outlive the result.
std::string_view Trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* const kNoScanText = "No automatic search for this controller type.";

const TAutoDetectFamily* AutoDetectFamily(comm::TControllerType ATag) {
  for (const TAutoDetectFamily& f : kAutoDetectFamilies)
    if (f.Tag == ATag) return &f;
  return nullptr;
}

std::vector<uint8_t> ProbeAddresses(comm::TControllerType ATag, uint8_t AHighest) {
  std::vector<uint8_t> out;
  const TAutoDetectFamily* family = AutoDetectFamily(ATag);
  if (family == nullptr || !family->Scans) return out;
  // The counter is unsigned rather than uint8_t, so AHighest 255 still ends the loop instead of
  // wrapping to 0.
  for (unsigned a = 0; a <= AHighest; ++a) {
    const auto address = static_cast<uint8_t>(a);
    if (ATag == 11 && !comm::TZarn200::ValidID(address)) continue;
    out.push_back(address);
  }
  return out;
}

bool SamePortLine(const std::string& A, const std::string& B) {
  // A blank address names no line, so two blank addresses never match.
  if (Trimmed(A).empty() || Trimmed(B).empty()) return false;
  const bool tcpA = comm::IsTcpAddress(A), tcpB = comm::IsTcpAddress(B);
  if (tcpA != tcpB) return false;
  if (tcpA) return Trimmed(A) == Trimmed(B);
  // The serial rule binds an address to a listed port: list B alone and see
  // whether A binds to it.
  comm::TComPortInformation port;
  port.cpiName = B;
  port.cpiFileName = B;
  port.cpiPnPName = B;
  return A == B || comm::BindSerialDevice(A, comm::TComPortList{port}) == B;
}

bool AddAllAllowed(const std::string& AScannedAddress, const std::optional<std::string>& ASelectedPort) {
  return ASelectedPort.has_value() && SamePortLine(AScannedAddress, *ASelectedPort);
}

TNextButtonState NextButtonState(int APage, bool APortSelected, const TAutoDetectFamily* AFamily) {
  TNextButtonState s;
  switch (APage) {
    case apChoosePort:
      s.Enabled = APortSelected;
      break;
    case apChooseController:
      s.Enabled = AFamily != nullptr && AFamily->Scans;
      break;
    case apDetecting:
      s.Visible = false;
      s.Enabled = false;
      break;
    case apResults:
      s.Enabled = true;
      s.Caption = "End";
      break;
    // Any other page gets the defaults: visible, disabled, "Next".
    default:
      break;
  }
  return s;
}

std::string OtherPortText(const std::string& AScannedAddress) {
  return "Found on " + AScannedAddress + ". Select that port in the main window to add these controllers.";
}

std::vector<TNewControllerRow> AddAllRows(const std::vector<uint8_t>& AFound, comm::TControllerType AFamilyTag,
                                          const std::vector<int32_t>& AExisting, bool AAddAll) {
  std::vector<TNewControllerRow> rows;
  if (!AAddAll) return rows;
  // Each planned address joins taken, so a repeated found address yields one row. For example,
  // Found {3,5,3} with Existing {5} gives the single row "Autodetect add (ID:3)".
  std::vector<int32_t> taken = AExisting;
  for (uint8_t address : AFound) {
    const int32_t a = address;
    if (std::find(taken.begin(), taken.end(), a) != taken.end()) continue;
    taken.push_back(a);
    char name[48];
    std::snprintf(name, sizeof name, "Autodetect add (ID:%d)", static_cast<int>(a));
    rows.push_back({name, a, static_cast<int32_t>(AFamilyTag)});
  }
  return rows;
}

}  // namespace ui
