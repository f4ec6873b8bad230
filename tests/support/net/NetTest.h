// Loopback servers and key material for network tests. Servers are Python
// scripts run with /usr/bin/python3 (Debian's, which sees python3-aiosmtpd),
// bound to 127.0.0.1 on a free port; certificates and Ed25519 keys are made
// with the openssl command in a temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nettest {

// A fresh folder below the system's temporary folder, removed with the object.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a shell command line (test-made arguments only); true on exit code 0.
bool Run(const std::string& commandLine);
std::string Quote(const std::string& s);
void WriteFile(const std::filesystem::path& file, const std::string& data);
std::string ReadFile(const std::filesystem::path& file);

// A script server process; killed and reaped with the object.
class TServerProcess {
 public:
  TServerProcess(const std::string& script, const std::vector<std::string>& arguments);
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;
  int Port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

// A self-signed certificate (its own CA file) naming localhost, 127.0.0.1
// and the extra DNS names.
struct TTestCertificate {
  std::filesystem::path Cert, Key;
};
TTestCertificate MakeCertificate(const std::filesystem::path& dir, const std::vector<std::string>& dnsNames = {});

// An Ed25519 key pair: the private key file and the raw public key in base64.
struct TSigningKey {
  std::filesystem::path PrivateKey;
  std::string PublicKeyBase64;
};
TSigningKey MakeSigningKey(const std::filesystem::path& dir, const std::string& name);
// Writes file + ".sig", the detached signature of file.
void Sign(const TSigningKey& key, const std::filesystem::path& file);

// HTTP(S) server over `root` (see http_server.py); requests logged to `log`.
struct THttpServerOptions {
  std::filesystem::path Root, Log;
  const TTestCertificate* Certificate = nullptr;
  bool Silent = false;
};
class THttpServer {
 public:
  explicit THttpServer(const THttpServerOptions& options);
  int Port() const { return process_.Port(); }
  // The logged requests, one JSON line each.
  std::vector<std::string> Requests() const;

 private:
  std::filesystem::path log_;
  TServerProcess process_;
};

// SMTP server (see smtp_server.py).
struct TSmtpServerOptions {
  std::filesystem::path MailDir, Log;
  std::string User, Password;
  const TTestCertificate* Certificate = nullptr;  // none: no STARTTLS offered
};
class TSmtpServer {
 public:
  explicit TSmtpServer(const TSmtpServerOptions& options);
  int Port() const { return process_.Port(); }
  std::string Log() const;
  // Raw messages received, in order, and their envelopes (JSON).
  std::vector<std::string> Messages() const;
  std::vector<std::string> Envelopes() const;
  // Each message's headers and parts as the Python mail parser decodes them (JSON).
  std::vector<std::string> Parsed() const;
  // Waits up to timeoutMs for `count` messages.
  bool WaitForMessages(size_t count, int timeoutMs) const;

 private:
  std::filesystem::path maildir_, log_;
  TServerProcess process_;
};

}  // namespace nettest
