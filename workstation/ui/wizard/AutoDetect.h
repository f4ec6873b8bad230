// The auto-detect wizard: a four-page modal dialog that scans one
// communication port for controllers of one family with its own port and
// probes, shows the scan's progress and lists the controllers that answered.
//
//   ui::TfAutoDetect wizard(mainWindow);
//   wizard.OfferSelectedPort(selectedPortAddress);   // P_ADDRESS, or nullopt
//   if (wizard.exec() == ui::kAutoDetectEnd)
//     rows = ui::AddAllRows(o.Found, o.FamilyTag, existing, o.AddAll);  // o = wizard.Outcome()
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <memory>
#include <optional>
#include <string>

#include "AutoDetectPlan.h"
#include "AutoDetectScan.h"
#include "BaseTypes.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace comm {
class ITimer;
class TBasePort;
}

namespace ui {

// A progress bar whose text is the share done with two decimals; the busy
// indicator (no range) shows no text.
class TPercentBar : public QProgressBar {
  Q_OBJECT
 public:
  using QProgressBar::QProgressBar;
  QString text() const override;
};

class TfAutoDetect : public QDialog {
  Q_OBJECT
 public:
  // Fills the port list with the machine's serial ports and shows page 0.
  explicit TfAutoDetect(QWidget* parent = nullptr);
  // Releases the scanning port.
  ~TfAutoDetect() override;

  // The address of the port row selected in the main window (nullopt when
  // there is none). A non-empty address is added to the port list when no
  // item has that caption, and selected; "Add All" is allowed only for a scan
  // on that port's line.
  void OfferSelectedPort(const std::optional<std::string>& AAddress);

  // The scanned address, the family tag, the addresses found and "Add All".
  TAutoDetectOutcome Outcome() const;

  // The scanning port (nullptr before the first scan and once released).
  comm::TBasePort* Port() const { return Port_.get(); }

  // "End" closes with kAutoDetectEnd; Esc and closing the window cancel.
  void done(int r) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void NextExecute();
  void CancelExecute();
  void StartScan();
  void ReleasePort();
  void UpdateButtons();
  void PortAutoDetect(comm::TBasePort* Sender, comm::TAutoDetectStatus AState, uint8_t ACurrentPosition,
                      uint8_t AAllPositions);
  void PortErrorEvent(comm::TBasePort* Sender, comm::TPortErrors AStatus, uint32_t ACode);
  void CheckPortFailure(uint64_t AScan);
  void LinkChanged(comm::TBasePort* Sender);
  // Shows the scan's state line and bar, and times the next change.
  void ShowScanState();
  // Counts the addresses probed so far into the bar; again after kProbeSampleMs while the scan runs.
  void SampleProbes();
  void ShowResults(comm::TBasePort& APort);
  const TAutoDetectFamily* SelectedFamily() const;

  QStackedWidget* Wizard = nullptr;
  QWidget* tChoosePort = nullptr;
  QWidget* tChooseController = nullptr;
  QWidget* tDetecting = nullptr;
  QWidget* tResults = nullptr;
  QComboBox* cbPort = nullptr;
  QComboBox* cbControllerType = nullptr;
  QLabel* lNoScan = nullptr;
  TPercentBar* pbDetecting = nullptr;
  QLabel* lPortState = nullptr;
  QLabel* lResult = nullptr;
  QListWidget* lbResult = nullptr;
  QCheckBox* cbAddAll = nullptr;
  QLabel* lAddAllNote = nullptr;
  QPushButton* bCancel = nullptr;
  QPushButton* bNext = nullptr;
  QAction* aCancel = nullptr;
  QAction* aNext = nullptr;

  std::unique_ptr<comm::TBasePort> Port_;
  std::optional<std::string> FSelectedPort;
  std::string FScannedAddress;
  comm::TControllerType FScannedTag = 0;
  std::vector<uint8_t> FFound;
  uint64_t FScan = 0;           // counts scans; a deferred check of an earlier one does nothing
  TScanProgress FProgress;
  std::unique_ptr<comm::ITimer> FStateTimer;  // the state line's own change (the no-answer line)
  // Counts the probed addresses while the scan runs: the port reports only
  // the addresses that are done.
  std::unique_ptr<comm::ITimer> FProbeTimer;
  std::vector<uint8_t> FProbeAddresses;
  std::optional<std::string> FPendingFailure;  // text of the last port error of this scan
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace ui
