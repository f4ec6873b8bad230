#pragma once
// Where the data module meets the main window: the options it reads from the
// window's controls (DMEOptions) and the calls it makes on the window
// (DMEView). Texts are UTF-8. The window keeps the selection; the module only
// asks it to read a list again and, where it matters, which row to make current.
#include <cstdint>
#include <string>

namespace comm {
class TBaseController;
}

namespace dme {

struct TCardRow;

// What the module reads from the main window.
struct DMEOptions {
  bool GetCardFromReader = false;  // cbGetCardFromReader
  bool AutoAdd = false;            // cbAutoAdd
  int TSForAuto = 0;               // item index of cbTSfoAuto
  int EventCountIndex = 0;         // item index of cbLastEventCount
  std::string EventSearch;         // eSearch
  std::string CardSearch;          // eSearchCardName
  int PortsPage = 0;               // active page of pcPorts: 0 serial, 1 Ethernet
  std::string IP;                  // IP
  std::string IPPort = "5000";     // eIPPort
};

// Page of pcPorts on which a port's address is made of IP and eIPPort.
inline constexpr int EthernetPage = 1;

// The lists the window shows.
enum TDMEList : uint8_t { dlAreas, dlPorts, dlControllers, dlDoors, dlCards, dlRights, dlEvents, dlDoorList };
// "areas", "ports", ... for traces and test records.
const char* ListName(TDMEList list);

// What the module (and its controller handlers) call on the main window.
class DMEView {
 public:
  virtual ~DMEView() = default;

  // One line of the system log; "." appended to its last line.
  virtual void DoLog(const std::string& text) = 0;
  virtual void AppendToLastLogLine(const std::string& text) = 0;
  // The controller log mCtrlLog.
  virtual void CtrlLog(const std::string& text) = 0;
  virtual void ClearCtrlLog() = 0;
  // Status panel 1, the lamps ledTx / ledRx, the label lControllerDetails.
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetLamps(bool tx, bool rx) = 0;
  virtual void SetControllerDetails(const std::string& text) = 0;
  // Redraw the I/O panel for this controller now; the window keeps no pointer.
  virtual void UpdateIOs(const comm::TBaseController& controller) = 0;
  // The two edits IP and eIPPort of a shown Ethernet port row.
  virtual void SetIPFields(const std::string& ip, const std::string& port) = 0;
  // Whether the card editor is editing or inserting a card, and filling it.
  virtual bool CardEditorOpen() = 0;
  virtual void FillEditedCard(const TCardRow& values) = 0;
  // Whether the Setup action aCtrlSetup is visible.
  virtual bool SetupOffered() = 0;
  // A question; closing it answers No.
  virtual bool AskYesNo(const std::string& text) = 0;
  // A list must be read again; selectId >= 0 asks the window to make that row current.
  virtual void ListChanged(TDMEList list, int32_t selectId) = 0;
};

}  // namespace dme
