// The program's settings that concern the update check and the exception
// mail. VeltranaTool reads its settings file and hands the name=value pairs
// here; every key has a default when absent, so an older settings file works.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace update {

// The maker's update server.
inline constexpr const char* kDefaultUpdateBaseUrl = "https://www.corvane.com";

inline constexpr const char* kUpdateBaseUrlKey = "update_base_url";
inline constexpr const char* kUpdatePublicKeyKey = "update_public_key";
inline constexpr const char* kReportMailAccountKey = "report_mail_account";
inline constexpr const char* kReportMailPasswordKey = "report_mail_password";
inline constexpr const char* kReportMailRecipientKey = "report_mail_recipient";
inline constexpr const char* kReportMailServerKey = "report_mail_server";
inline constexpr const char* kReportMailPortKey = "report_mail_port";
inline constexpr const char* kCaFileKey = "ca_file";

struct TUpdateConfig {
  std::string BaseUrl = kDefaultUpdateBaseUrl;
  // Base64 Ed25519 public key; "" refuses every self-update.
  std::string PublicKey;
  // Extra CA bundle for HTTPS; "" for the system's only.
  std::string CaFile;
  // curl resolve overrides ("host:port:address"), for tests.
  std::vector<std::string> Resolve;
  // The versions file: connect and silence limit (no byte for this long ends
  // the request), and the limit of the whole request.
  long VersionsTimeoutMs = 2000;
  long VersionsTotalMs = 10000;
  // Downloads: connect limit; slower than LowSpeedLimit bytes/s for
  // StallTimeoutS seconds ends them; the limit of each whole download; the
  // largest file accepted.
  long ConnectTimeoutMs = 10000;
  long LowSpeedLimit = 1024;
  long StallTimeoutS = 15;
  long DownloadTotalMs = 30L * 60 * 1000;
  int64_t MaxFileBytes = int64_t{256} * 1024 * 1024;
};

struct TReportMailConfig {
  std::string Account;    // USERNAME and the sender's address
  std::string Password;   // never traced or shown
  std::string Recipient;  // the support mailbox
  std::string Server;     // overrides the preset's host when set
  std::string Port;       // overrides 587 when set
  std::string CaFile;
  std::vector<std::string> Resolve;  // for tests
  // "Send e-Mail" needs all three.
  bool Complete() const { return !Account.empty() && !Password.empty() && !Recipient.empty(); }
};

TUpdateConfig UpdateConfigFromSettings(const std::map<std::string, std::string>& settings);
TReportMailConfig ReportMailConfigFromSettings(const std::map<std::string, std::string>& settings);

}  // namespace update
