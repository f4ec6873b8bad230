// What the auto-detect wizard decides without a window: the controller
// families it offers, the probes of a scan, the state of its buttons, its
// texts, and the CONTROLLERS rows that "Add All" inserts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AutoDetectScan.h"
#include "BaseTypes.h"

namespace ui {

// One item of the controller type list: its caption, the family code that
// CONTROLLERS.C_TYPE stores (the item's tag), and whether a scan exists for it.
struct TAutoDetectFamily {
  const char* Caption;
  comm::TControllerType Tag;
  bool Scans;
};

// The items in list order. The Zarn100 and iTDC drivers have no short scan
// time-out (every reply waits 1500 ms, 5000 ms over TCP), so a scan of their
// addresses would take many minutes: they are listed but start none.
inline constexpr std::array<TAutoDetectFamily, 4> kAutoDetectFamilies = {{
    {"IDteck Zarn100", 6, false},
    {"Corvane Zarn 120/150/150R/2000/Fire panel/Alarm panel", 11, true},
    {"IDteck iTDC", 7, false},
    {"IDteck RFL200C", 1, true},
}};
// The item selected when the wizard opens.
inline constexpr int kAutoDetectDefaultFamily = 1;

// The family with this tag; nullptr for none.
const TAutoDetectFamily* AutoDetectFamily(comm::TControllerType ATag);

// The bus addresses probed by a scan of a family up to its highest probe
// address: every address 0..AHighest, for the Zarn200 family only those its
// frame can carry (TZarn200::ValidID). Empty for a family without a scan.
std::vector<uint8_t> ProbeAddresses(comm::TControllerType ATag, uint8_t AHighest);

// Whether two port addresses name the same line: serial names by the serial
// port matching rule (the same name without regard to case, a "/dev/" prefix
// ignored), TCP addresses as the same text after trimming blanks. Empty
// addresses name no line.
bool SamePortLine(const std::string& A, const std::string& B);

// Whether "Add All" may be used: the main window has a selected port row
// (ASelectedPort holds its P_ADDRESS) and the scan ran on that port's line.
bool AddAllAllowed(const std::string& AScannedAddress, const std::optional<std::string>& ASelectedPort);

// The wizard's pages.
enum TAutoDetectPage : int { apChoosePort = 0, apChooseController = 1, apDetecting = 2, apResults = 3 };

// The "Next" button on a page: visible, enabled, caption.
struct TNextButtonState {
  bool Visible = true;
  bool Enabled = false;
  const char* Caption = "Next";
  bool operator==(const TNextButtonState&) const = default;
};
// APortSelected: an item of the port list is selected; AFamily: the selected
// family item (nullptr when none is selected).
TNextButtonState NextButtonState(int APage, bool APortSelected, const TAutoDetectFamily* AFamily);

// Modal results of the wizard.
inline constexpr int kAutoDetectEnd = 5;     // closed with "End"
inline constexpr int kAutoDetectCancel = 2;  // "Cancel", Esc or the window closed

// Texts of the wizard (those of the scan itself are in AutoDetectScan.h).
// Page 3 when the scan ran on another line than the selected port's.
std::string OtherPortText(const std::string& AScannedAddress);
extern const char* const kNoScanText;

// What the wizard hands its caller after the modal run.
struct TAutoDetectOutcome {
  std::string ScannedAddress;  // "" when no scan ran
  comm::TControllerType FamilyTag = 0;
  std::vector<uint8_t> Found;  // bus addresses in list order
  bool AddAll = false;         // "Add All" checked (it can be checked only while allowed)
};

// One CONTROLLERS row to insert.
struct TNewControllerRow {
  std::string Name;  // C_NAME
  int32_t Address = 0;  // C_ADDRESS
  int32_t Type = 0;     // C_TYPE
  bool operator==(const TNewControllerRow&) const = default;
};

// The rows "Add All" inserts: one per found address, in list order, that is
// not among AExisting (the C_ADDRESS values already on the selected port) nor
// already planned; none unless AAddAll ("Add All" checked and allowed).
std::vector<TNewControllerRow> AddAllRows(const std::vector<uint8_t>& AFound, comm::TControllerType AFamilyTag,
                                          const std::vector<int32_t>& AExisting, bool AAddAll);

}  // namespace ui
