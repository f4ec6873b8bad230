/*
 * Turns the name=value pairs of the settings file into the update and report-mail configurations.
 * Absent keys give empty strings, and fields no key sets keep their defaults.
 */
#include "UpdateSettings.h"

namespace update {

namespace {

std::string Value(const std::map<std::string, std::string>& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

}  // namespace

TUpdateConfig UpdateConfigFromSettings(const std::map<std::string, std::string>& settings) {
  TUpdateConfig c;
  // An empty or absent base URL keeps the default server.
  if (auto base = Value(settings, kUpdateBaseUrlKey); !base.empty()) c.BaseUrl = base;
  c.PublicKey = Value(settings, kUpdatePublicKeyKey);
  // The same ca_file key serves both configurations.
  c.CaFile = Value(settings, kCaFileKey);
  return c;
}

TReportMailConfig ReportMailConfigFromSettings(const std::map<std::string, std::string>& settings) {
  TReportMailConfig c;
  c.Account = Value(settings, kReportMailAccountKey);
  c.Password = Value(settings, kReportMailPasswordKey);
  c.Recipient = Value(settings, kReportMailRecipientKey);
  c.Server = Value(settings, kReportMailServerKey);
  c.Port = Value(settings, kReportMailPortKey);
  c.CaFile = Value(settings, kCaFileKey);
  return c;
}

}  // namespace update
