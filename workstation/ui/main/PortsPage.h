#pragma once
// The Communications tab of the main window: the area's port on a serial
// line (tsSerial) or behind a TCP bridge (tsEthernet), its editor and the
// search for bridges on the local network. An edit starts from one page of
// pcPorts and only that page's Post writes it.
//
// Controls: pcPorts tsSerial tsEthernet dbcbPorts ePortName dbnPorts IP eIPPort
// eLanPortName cbIPs bAutodetect dbnPortsLAN.
#include <functional>
#include <memory>
#include <vector>

#include "MainPage.h"

class QComboBox;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace comm {
class TUDPSearch;
}

namespace mainwin {

class TAreaPage;

class TPortsPage : public TMainPage {
 public:
  TPortsPage(TMainFrame& frame, const TAreaPage& area);
  ~TPortsPage() override;

  QWidget* Build();
  void Connect();
  // Offers the serial ports of the machine.
  void ListSerialPorts();
  // Reads the area's ports and shows the first one (not while editing).
  void LoadPorts();
  // Browsing: the lists of the area are open.
  void StartBrowse() { SetState(FPortState, "dsPorts", esBrowse); }
  // Written by the data module when it shows a port.
  void SetIPFields(const std::string& ip, const std::string& port);
  // Ends a search for bridges that still runs.
  void StopAutodetect();
  void Follow(const TMainFlags& f);
  void FillOptions(dme::DMEOptions& o) const;

  TEditorState State() const { return FPortState; }
  const dme::TPortRow& Buffer() const { return FPort; }
  const std::vector<dme::TPortRow>& Rows() const { return FPorts; }

  // Runs when LoadPorts has shown the area's port: the controllers follow it.
  std::function<void()> OnPortShown;

 private:
  static constexpr int kSerialPage = 0;
  static constexpr int kLowestIPPort = 1;
  static constexpr int kHighestIPPort = 65535;

  void ShowPort();
  // Starts the port edit from a page of pcPorts (kSerialPage or
  // dme::EthernetPage); only that page's Post writes it.
  void PortEditStart(int page);
  void PortPost(int page);
  void PortCancel();
  void IPEdited(const QString& text);
  void cbIPsPicked(int index);
  void dbcbPortsPicked(const QString& text);
  void AutodetectClick();

  const TAreaPage& FAreaPage;
  TEditorState FPortState = esInactive;
  int FPortEditPage = kSerialPage;  // the page of pcPorts the port edit started on
  std::vector<dme::TPortRow> FPorts;
  dme::TPortRow FPort;
  std::unique_ptr<comm::TUDPSearch> FSearch;
  std::shared_ptr<char> FLife = std::make_shared<char>();

  QTabWidget* pcPorts = nullptr;
  QComboBox* dbcbPorts = nullptr;
  QLineEdit *ePortName = nullptr, *eLanPortName = nullptr, *IP = nullptr, *eIPPort = nullptr;
  QComboBox* cbIPs = nullptr;
  QToolButton* bAutodetect = nullptr;
  TNavigator *dbnPorts = nullptr, *dbnPortsLAN = nullptr;
};

}  // namespace mainwin
