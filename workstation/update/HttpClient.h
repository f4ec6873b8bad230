// A small HTTP client over libcurl for the update check, the downloads and
// the SMS gateway: GET into memory or into a file, POST of a form, with
// connect and transfer time-outs, a size limit, TLS verification (system CAs
// plus an optional extra CA file), redirects only to https, and host
// overrides ("host:port:address") so tests can point a name at a loopback
// server. A request blocks its calling thread; the update runs it on a worker
// (see Background.h) so the window's loop keeps running.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace update {

struct THttpOptions {
  // Time to establish the connection, in ms (0: libcurl's default).
  long ConnectTimeoutMs = 10000;
  // Limit of the whole request including the connect, in ms (0: none).
  long TotalTimeoutMs = 0;
  // Abort when fewer than LowSpeedLimit bytes/s arrive for LowSpeedTimeS
  // seconds (0: no such limit).
  long LowSpeedLimit = 1;
  long LowSpeedTimeS = 30;
  // Extra CA bundle (PEM) trusted besides the system's; "" for none.
  std::string CaFile;
  // curl resolve overrides, "host:port:address".
  std::vector<std::string> Resolve;
  // curl connect-to overrides, "host:port:connect-host:connect-port".
  std::vector<std::string> ConnectTo;
  // Polled at least every 100 ms during the transfer; true aborts it.
  std::function<bool()> Abort;
  // Largest body accepted, in bytes (0: no limit). A larger Content-Length
  // is refused before any byte of the body; without one the transfer stops
  // as soon as the limit is passed.
  int64_t MaxBytes = 0;
  // Called on the transferring thread after each piece of the body: bytes
  // received so far and the announced total (-1 when unknown).
  std::function<void(int64_t received, int64_t total)> Progress;
};

struct THttpResult {
  // True when a response arrived completely (whatever its status).
  bool Completed = false;
  long Status = 0;
  // The response's status line without its line break ("HTTP/1.1 200 OK").
  std::string StatusLine;
  std::string Body;
  // libcurl's reason when the request did not complete.
  std::string Error;
  // The body was larger than MaxBytes (Completed is false).
  bool TooLarge = false;
  // Abort returned true (Completed is false).
  bool Aborted = false;
};

THttpResult HttpGet(const std::string& url, const THttpOptions& options);
// GET whose body goes to `file` (created or truncated); Body stays empty.
THttpResult HttpGetToFile(const std::string& url, const std::filesystem::path& file,
                          const THttpOptions& options);
// POST of an urlencoded form (may be empty).
THttpResult HttpPost(const std::string& url, const std::string& form, const THttpOptions& options);

// Sets the options above (time-outs, TLS, overrides, abort) on a libcurl easy
// handle; the returned object must outlive the transfer.
struct TCurlOptionLists;
std::shared_ptr<TCurlOptionLists> ApplyTransferOptions(void* curl, const THttpOptions& options);

// Initialises libcurl once for the process (thread-safe; called by the above).
void EnsureCurlInitialised();

}  // namespace update
