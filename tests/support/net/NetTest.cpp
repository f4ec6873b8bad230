/*
 * Helpers for network tests against real local processes. They cover a temporary folder removed
 * with its contents, shell commands run with their output thrown away, whole-file reads and
 * writes, and certificates and signing keys made with openssl. TServerProcess spawns a Python
 * script with its stdout on a pipe, waits for a first line "PORT <n>" and kills the child when
 * destroyed. THttpServer and TSmtpServer turn their options into script arguments and read back
 * what the server wrote to its log and mail folder.
 */
#include "NetTest.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// The child processes get the test's own environment through this.
extern char** environ;

namespace nettest {

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  std::string pattern = (fs::temp_directory_path() / "veltrana-net-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer and creates the folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Restore write access first, so tests may make parts read-only.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // Errors are ignored, so the destructor never throws.
  fs::remove_all(path_, ec);
}

// Wraps s in single quotes for the shell; each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The braces make the redirection cover the whole command line, pipes included; only exit status 0
// gives true.
bool Run(const std::string& commandLine) { return std::system(("{ " + commandLine + "; } >/dev/null 2>&1").c_str()) == 0; }

void WriteFile(const fs::path& file, const std::string& data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << data;
  // Failing either to open or to write throws.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

TServerProcess::TServerProcess(const std::string& script, const std::vector<std::string>& arguments) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child closes the read end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args{"/usr/bin/python3", std::string(VELTRANA_NET_SCRIPTS) + "/" + script};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read return 0 if the child exits without writing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + script);
  }
  pid_ = pid;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads until a line break or 20 s; the 200 ms poll keeps checking the deadline.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Starts-with test; on failure the child is killed and reaped before throwing.
  if (line.rfind("PORT ", 0) != 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error(script + " did not start");
  }
  // "PORT 8123\n" gives 8123.
  port_ = std::atoi(line.c_str() + 5);
}

TServerProcess::~TServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

TTestCertificate MakeCertificate(const fs::path& dir, const std::vector<std::string>& dnsNames) {
  TTestCertificate c{dir / "cert.pem", dir / "key.pem"};
  std::string san = "subjectAltName=DNS:localhost,IP:127.0.0.1";
  for (const auto& n : dnsNames) san += ",DNS:" + n;
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=localhost -addext " + Quote(san) + " -addext " +
                          Quote("basicConstraints=critical,CA:TRUE") + " -keyout " + Quote(c.Key.string()) +
                          " -out " + Quote(c.Cert.string());
  if (!Run(cmd)) throw std::runtime_error("openssl req failed");
  return c;
}

TSigningKey MakeSigningKey(const fs::path& dir, const std::string& name) {
  TSigningKey k{dir / (name + ".pem"), ""};
  if (!Run("openssl genpkey -algorithm ed25519 -out " + Quote(k.PrivateKey.string())))
    throw std::runtime_error("openssl genpkey failed");
  const fs::path pub = dir / (name + ".pub.b64");
  // The last 32 bytes of the DER public key are the raw Ed25519 key; base64 -w0 writes it on one
  // line.
  if (!Run("openssl pkey -in " + Quote(k.PrivateKey.string()) + " -pubout -outform DER | tail -c 32 | base64 -w0 > " +
           Quote(pub.string())))
    throw std::runtime_error("openssl pkey failed");
  k.PublicKeyBase64 = ReadFile(pub);
  return k;
}

void Sign(const TSigningKey& key, const fs::path& file) {
  // The signature is written next to the file, with ".sig" appended to its name.
  if (!Run("openssl pkeyutl -sign -rawin -inkey " + Quote(key.PrivateKey.string()) + " -in " +
           Quote(file.string()) + " -out " + Quote(file.string() + ".sig")))
    throw std::runtime_error("openssl pkeyutl failed");
}

namespace {

std::vector<std::string> Args(const THttpServerOptions& o) {
  std::vector<std::string> a{"--root", o.Root.string(), "--log", o.Log.string()};
  if (o.Certificate) {
    a.insert(a.end(), {"--cert", o.Certificate->Cert.string(), "--key", o.Certificate->Key.string()});
  }
  if (o.Silent) a.push_back("--silent");
  return a;
}

std::vector<std::string> Args(const TSmtpServerOptions& o) {
  // User and password are always passed, even when empty.
  std::vector<std::string> a{"--maildir", o.MailDir.string(), "--log", o.Log.string(),
                             "--user", o.User, "--password", o.Password};
  if (o.Certificate) {
    a.insert(a.end(), {"--cert", o.Certificate->Cert.string(), "--key", o.Certificate->Key.string()});
  }
  return a;
}

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

THttpServer::THttpServer(const THttpServerOptions& options) : log_(options.Log), process_("http_server.py", Args(options)) {}

std::vector<std::string> THttpServer::Requests() const { return Lines(log_); }

TSmtpServer::TSmtpServer(const TSmtpServerOptions& options)
    : maildir_(options.MailDir), log_(options.Log), process_("smtp_server.py", Args(options)) {}

std::string TSmtpServer::Log() const { return ReadFile(log_); }

std::vector<std::string> TSmtpServer::Messages() const {
  std::vector<std::string> out;
  // Messages are numbered from 1 and counted by their .json file; the first missing number ends
  // the list.
  for (int n = 1; fs::exists(maildir_ / (std::to_string(n) + ".json")); ++n)
    out.push_back(ReadFile(maildir_ / (std::to_string(n) + ".eml")));
  return out;
}

std::vector<std::string> TSmtpServer::Envelopes() const {
  std::vector<std::string> out;
  for (int n = 1; fs::exists(maildir_ / (std::to_string(n) + ".json")); ++n)
    out.push_back(ReadFile(maildir_ / (std::to_string(n) + ".json")));
  return out;
}

std::vector<std::string> TSmtpServer::Parsed() const {
  std::vector<std::string> out;
  for (int n = 1; fs::exists(maildir_ / (std::to_string(n) + ".json")); ++n)
    out.push_back(ReadFile(maildir_ / (std::to_string(n) + ".parsed")));
  return out;
}

// Re-reads the mail folder every 20 ms; true once count messages exist, false once the timeout has
// passed.
bool TSmtpServer::WaitForMessages(size_t count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Messages().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace nettest
