// The auto-detect tool's window: the list of the machine's serial ports and
// of the network bridges that answer the discovery, each with a link that
// scans it for Zarn200-family controllers and lists those that answered.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "AutoDetectScan.h"
#include "BaseTypes.h"
#include "Channels.h"
#include "UpdateSettings.h"
#include "WebUpdate.h"

class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace comm {
class ITimer;
class TBasePort;
class TUDPSearch;
}  // namespace comm

namespace autodetect {

class TForm1;

// A plain-text label that fits the width it is given: each line of its text
// that is wider ends in an ellipsis; text() stays the full text. It asks for
// no width of its own, so no text can widen the list.
class TLineLabel : public QLabel {
 public:
  TLineLabel(const QString& AText, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  // The lines as they are drawn at the label's width.
  QStringList ShownLines() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QStringList Lines() const;
};

// One channel of the list: its header (the category), its item (caption,
// info, the notes with the links, a progress bar and a state line) until its
// scan has ended, then one line per controller found. It owns its port and
// handles that port's events itself, so nothing is found by list position.
class TChannelWidget : public QFrame {
  Q_OBJECT
 public:
  TChannelWidget(TForm1& AForm, TChannel AChannel, QWidget* parent = nullptr);
  // Releases the port (deferred).
  ~TChannelWidget() override;

  const TChannel& Channel() const { return FChannel; }
  comm::TBasePort* Port() const { return FPort.get(); }
  // The channel item; nullptr once the scan has ended and it is gone.
  QWidget* Item() const { return FItem; }
  QLabel* Notes() const { return FNotes; }
  QProgressBar* Progress() const { return FProgress; }
  QLabel* State() const { return FState; }
  // The controller lines, in order.
  QStringList ControllerLines() const;

 private:
  friend class TForm1;
  void ShowLinks(bool AShown);
  void SetState(const QString& AText);
  // Shows the scan's state line and bar, and times the next change.
  void ShowScanState();
  void AddControllerLine(const std::string& AText);
  void RemoveItem();
  void ReleasePort();

  TForm1& FForm;
  TChannel FChannel;
  QVBoxLayout* FLayout = nullptr;
  QLabel* FHeader = nullptr;
  QPointer<QWidget> FItem;
  QLabel* FNotes = nullptr;
  QProgressBar* FProgress = nullptr;
  QLabel* FState = nullptr;
  std::unique_ptr<comm::TBasePort> FPort;
  ui::TScanProgress FScanState;
  std::unique_ptr<comm::ITimer> FStateTimer;  // the state line's own change (the no-answer line)
  std::string FPendingFailure;
  uint64_t FScan = 0;  // counts scans; a deferred check of an earlier one does nothing
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Where the window looks: the Part's values by default; tests run on loopback.
struct TForm1Options {
  uint16_t DiscoveryBindPort = kDiscoveryPort;
  std::string DiscoveryTarget = "255.255.255.255";
  uint16_t DiscoveryTargetPort = kDiscoveryPort;
  uint16_t BridgePort = kBridgeTcpPort;
  // The update server (the tool reads no setting: the built-in default).
  std::string UpdateBaseUrl = update::kDefaultUpdateBaseUrl;
  // The program file whose name keys the versions file and whose version is compared.
  std::string ProgramFile = update::TWebUpdate::RunningProgramFile();
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // The start: lists the serial channels and starts the discovery. The
  // update check (which may show the update dialog) runs on a later turn,
  // once the discovery has ended or could not start.
  explicit TForm1(TForm1Options AOptions = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // The channels in list order.
  QList<TChannelWidget*> Channels() const;
  TChannelWidget* FindChannel(const QString& AHeader) const;
  // The line that replaces the bridges when the discovery could not start (nullptr otherwise).
  QLabel* BridgeSearchFailure() const { return FBridgeSearchFailed; }
  // The line after the bridges that counts the answers beyond the listed
  // bridges (nullptr when there were none).
  QLabel* IgnoredAnswers() const { return FIgnoredAnswers; }
  const TForm1Options& Options() const { return FOptions; }

  // A click on an anchor of a channel's notes.
  void AdvSmoothListBox1ItemAnchorClick(TChannelWidget* AItem, const QString& AAnchor);
  // Opens the channel's port and starts its scan (nothing when it holds a port).
  void StartLineDetection(TChannelWidget* AItem, const std::string& AAnchor);
  // The discovery's result: one bridge channel per answer.
  void ShowSearchResults(comm::TUDPSearch* Sender);
  // The scan's progress and end, for the channel that owns the port.
  void LineAutoDetect(TChannelWidget* AItem, comm::TBasePort* Sender, comm::TAutoDetectStatus AState,
                      uint8_t ACurrentPosition, uint8_t AAllPositions);

 private:
  void FormCreate();
  TChannelWidget* AddChannel(const TChannel& AChannel);
  void PortErrorEvent(TChannelWidget* AItem, comm::TBasePort* Sender, uint32_t ACode);
  void CheckPortFailure(TChannelWidget* AItem, uint64_t AScan);
  // Lists the next few bridges of the discovery's result; after the last,
  // the line of ignored answers and the update check.
  void AddPendingBridges();
  void StartUpdateCheck();
  void RunUpdateCheck();

  TForm1Options FOptions;
  QScrollArea* AdvSmoothListBox1 = nullptr;
  QWidget* FContent = nullptr;
  QVBoxLayout* FList = nullptr;
  QLabel* FBridgeSearchFailed = nullptr;
  QLabel* FIgnoredAnswers = nullptr;
  static constexpr size_t kBridgesPerTurn = 16;
  std::vector<TChannel> FPendingBridges;
  size_t FNextBridge = 0;
  std::string FIgnoredText;
  std::unique_ptr<comm::TUDPSearch> FSearch;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

}  // namespace autodetect
