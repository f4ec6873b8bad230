#pragma once
// UDP discovery of the network bridges on the local network: one query
// datagram, answers collected for a fixed window, one answer per sender
// address, then one callback.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform.h"
#include "StringList.h"

namespace comm {

// Lines of a bridge's answer.
enum TInfoField : uint8_t { ifHost, ifMAC, ifHWVersion, ifSWVersion, ifSerial, ifBridgePort };

class TUDPSearch;
// Called once when the collection window ends. The search may be destroyed
// inside the callback.
using TSearchNotyfy = std::function<void(TUDPSearch* Sender)>;

class TUDPSearch {
 public:
  static constexpr uint16_t kDefaultPort = 30303;
  static constexpr std::string_view kDefaultQuery = "Discovery: Who is out there?..";
  static constexpr uint32_t kDefaultWindowMs = 500;
  static constexpr std::string_view kBroadcastAddress = "255.255.255.255";
  // A search lists at most this many bridges; answers of further senders are
  // only counted (IgnoredCount).
  static constexpr size_t kMaxBridges = 256;
  // The longest answer a bridge gives: one datagram of its six short lines
  // that fits an Ethernet frame unfragmented (1500 - 20 IP - 8 UDP bytes). A
  // longer datagram is no bridge's answer and is dropped whole.
  static constexpr size_t kMaxAnswerLength = 1472;
  // At the end of the window the answers that have arrived but were not yet
  // handed over are read, up to this many datagrams.
  static constexpr size_t kMaxPendingAtClose = 1024;

  // Binds aPort (0: any free port) and sends the query to aTargetAddress at
  // aTargetPort (0: aPort) at once; the answers are collected for aTimeOut
  // ms. A failure to bind or send is kept in LastError() (see Search).
  TUDPSearch(uint16_t aPort = kDefaultPort, std::string aSearchString = std::string(kDefaultQuery),
             uint32_t aTimeOut = kDefaultWindowMs, std::string aTargetAddress = std::string(kBroadcastAddress),
             uint16_t aTargetPort = 0);
  ~TUDPSearch();
  TUDPSearch(const TUDPSearch&) = delete;
  TUDPSearch& operator=(const TUDPSearch&) = delete;

  // Starts a new search with an empty result. False when the endpoint cannot
  // bind or the query cannot be sent: LastError() then holds the platform's
  // text, no window runs and no callback comes. Never throws.
  bool Search();
  const std::string& LastError() const { return fLastError; }
  // The bound port (useful when created with port 0); 0 when not bound.
  uint16_t LocalPort() const;

  void SetOnSearchNotify(TSearchNotyfy value) { fSearchNotify = std::move(value); }
  const TSearchNotyfy& OnSearchNotify() const { return fSearchNotify; }

  // Number of answering addresses, blank answers included (at most kMaxBridges).
  int DetectedCount() const { return static_cast<int>(fDetected.size()); }
  // Answers that came from further senders once kMaxBridges were listed.
  size_t IgnoredCount() const { return fIgnored; }
  // The line both programs show when answers were ignored: "%d more answers
  // ignored"; "" for 0.
  static std::string IgnoredAnswersText(size_t aCount);
  // "address=answer" per non-blank answer, in the order of the program's
  // profile: sorted as text without regard to case, or in arrival order.
  TStringList DetectedAsStringList() const;
  // The lines of DetectedAsStringList, each followed by a line break.
  std::string DetectedAsString() const;

  // Line aIF (from 0) of an answer; "" when it has fewer lines.
  static std::string GetInfoField(const std::string& aModuleInfo, TInfoField aIF);

  // Handles one datagram as the endpoint delivers it (public for tests and fuzzing).
  void UDPRead(const std::string& payload, const std::string& senderIp);
  // Answer bytes as stored: bytes of 0x80 and above become "?", and every
  // character up to and including the space is trimmed at both ends.
  static std::string CleanAnswer(std::string_view payload);

 private:
  void TimerOutTimer();
  void Notify();

  std::string fSearchString;
  // Sender address and cleaned answer, in arrival order.
  std::vector<std::pair<std::string, std::string>> fDetected;
  std::set<std::string> fSenders;
  size_t fIgnored = 0;
  std::unique_ptr<IUdpEndpoint> idUDPServer;
  std::unique_ptr<ITimer> TimerOut;
  TSearchNotyfy fSearchNotify;
  uint16_t fPort;
  uint32_t fTimeOut;
  std::string fTargetAddress;
  uint16_t fTargetPort;
  bool fListening = false;
  std::string fLastError;
  // Turns false when the search is destroyed; a posted notification checks it.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
  uint64_t fGeneration = 0;
};

}  // namespace comm
