// Discovery result handling on arbitrary answers: payloads and senders from
// the input, fed to a search whose endpoint is a stand-in, then every reader
// of the result.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "CommProfile.h"
#include "FuzzPlatform.h"
#include "MCManagment.h"

namespace {

class Endpoint : public comm::IUdpEndpoint {
 public:
  comm::TPlatformResult Bind(uint16_t port) override {
    port_ = port == 0 ? 40000 : port;
    return {};
  }
  uint16_t LocalPort() const override { return port_; }
  comm::TPlatformResult SendTo(const std::string&, const std::string&, uint16_t) override { return {}; }
  void Close() override { port_ = 0; }

 private:
  uint16_t port_ = 0;
};

// Hands out the stand-in endpoint and keeps what the search posts.
class DiscoveryPlatform : public fuzz::FuzzPlatform {
 public:
  DiscoveryPlatform() {
    Tick = 1000;
    Now = comm::TDateTime(2025, 1, 1);
    KeepPosted = true;
  }
  std::unique_ptr<comm::IUdpEndpoint> CreateUdpEndpoint() override {
    auto e = std::make_unique<Endpoint>();
    endpoint = e.get();
    return e;
  }

  Endpoint* endpoint = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  fuzz::ScopedPlatform<DiscoveryPlatform> scope;
  DiscoveryPlatform& platform = scope.platform;
  {
    comm::TScopedCommProfile profile(fdp.ConsumeBool() ? comm::TCommProfile::ServiceTool()
                                                       : comm::TCommProfile::AutoDetectTool());
    comm::TUDPSearch search(0, "Discovery: Who is out there?..", 500, "127.0.0.1", 30303);
    std::set<std::string> senders;
    while (fdp.remaining_bytes() > 0) {
      std::string sender;
      if (fdp.ConsumeBool()) {
        sender = "10.0." + std::to_string(fdp.ConsumeIntegral<uint8_t>()) + "." +
                 std::to_string(fdp.ConsumeIntegral<uint8_t>());
      } else {
        // Any address text the platform may hand over (IPv4 or IPv6 characters).
        for (char c : fdp.ConsumeRandomLengthString(20))
          if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.' || c == ':') sender += c;
      }
      const std::string payload = fdp.ConsumeRandomLengthString(300);
      platform.endpoint->OnDatagram(payload, sender);
      senders.insert(sender);
    }
    if (search.DetectedCount() < 0 || static_cast<size_t>(search.DetectedCount()) > senders.size()) std::abort();
    const comm::TStringList list = search.DetectedAsStringList();
    if (list.Count() > static_cast<size_t>(search.DetectedCount())) std::abort();
    for (size_t i = 0; i < list.Count(); ++i) {
      const std::string& line = list.Strings(i);
      for (char c : line)
        if (static_cast<uint8_t>(c) >= 0x80) std::abort();
      const size_t eq = line.find('=');
      if (eq == std::string::npos) std::abort();
      const std::string answer = line.substr(line.find('=', eq) + 1);
      if (answer.empty() || static_cast<uint8_t>(answer.front()) <= 0x20 ||
          static_cast<uint8_t>(answer.back()) <= 0x20)
        std::abort();
      for (int f = comm::ifHost; f <= comm::ifBridgePort + 1; ++f)
        (void)comm::TUDPSearch::GetInfoField(answer, static_cast<comm::TInfoField>(f));
    }
    (void)search.DetectedAsString();
  }
  return 0;
}
