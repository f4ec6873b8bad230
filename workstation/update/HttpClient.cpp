/*
 * Every request goes through Perform, which configures one easy handle and calls
 * ApplyTransferOptions for time-outs, TLS, overrides and abort. The body is collected by a TSink
 * into a string or a FILE while it enforces MaxBytes and reports progress. A header callback keeps
 * the last status line. Run drives the transfer through a private multi handle so that Abort is
 * polled between waits of at most 100 ms. Perform then maps libcurl's code and the sink's flags
 * onto one THttpResult, in the order aborted, completed, too large, write failure, other error.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace update {

void EnsureCurlInitialised() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once makes concurrent first requests initialise
  // it exactly once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct TSink {
  std::string* body = nullptr;
  FILE* file = nullptr;
  bool writeFailed = false;
  bool tooLarge = false;
  int64_t received = 0;
  CURL* curl = nullptr;
  const THttpOptions* options = nullptr;
};

// Returning 0 instead of n makes libcurl stop with a write error; tooLarge and writeFailed tell
// Perform why. Example: MaxBytes 1000, 900 received, a 200-byte piece: 1100 > 1000, so nothing of
// the piece is stored.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const size_t n = size * count;
  const int64_t limit = sink->options->MaxBytes;
  if (limit > 0 && sink->received + static_cast<int64_t>(n) > limit) {
    sink->tooLarge = true;
    return 0;
  }
  if (sink->file) {
    if (std::fwrite(data, 1, n, sink->file) != n) {
      sink->writeFailed = true;
      return 0;
    }
  } else {
    sink->body->append(data, n);
  }
  sink->received += static_cast<int64_t>(n);
  if (sink->options->Progress) {
    curl_off_t total = -1;
    // The total stays -1 when the server announced no length or the query fails.
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK) total = -1;
    sink->options->Progress(sink->received, static_cast<int64_t>(total));
  }
  return n;
}

size_t WriteHeader(char* data, size_t size, size_t count, void* user) {
  auto* statusLine = static_cast<std::string*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  // Each response (also after a redirect or a 100 Continue) starts with a
  // status line: keep the last one.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    *statusLine = line;
  }
  // Every header line is accepted, so headers never stop the transfer.
  return n;
}

struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Runs the transfer through a multi handle of its own, so that Abort is
// looked at every 100 ms however silent the server is.
CURLcode Run(CURL* c, const THttpOptions& options, bool& aborted) {
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  // A multi handle that cannot be created or joined is reported as out of memory.
  if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    // No transfer is running any more: its own result is taken from the finished messages.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == c) rc = m->data.result;
      break;
    }
    // An abort leaves rc at CURLE_OK; Perform looks at Aborted before rc, so this is still
    // reported as cancelled.
    if (options.Abort && options.Abort()) {
      aborted = true;
      break;
    }
    // Sleeps until socket activity or 100 ms at most, which bounds how late an abort is noticed.
    if (curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  // The easy handle leaves the multi handle here, before the multi handle is destroyed on return
  // and before Perform cleans up the easy handle.
  curl_multi_remove_handle(multi.get(), c);
  return rc;
}

THttpResult Perform(const std::string& url, const THttpOptions& options, TSink& sink,
                    const std::string* postForm) {
  EnsureCurlInitialised();
  THttpResult result;
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.Error = "cannot create a transfer";
    return result;
  }
  CURL* c = curl.get();
  // libcurl writes its detailed message here; the buffer lives until Run has returned.
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only http and https are allowed at first; redirects, at most 5, may go only to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Holds the lists and the abort callable that libcurl points at until this function returns.
  auto lists = ApplyTransferOptions(c, options);
  if (postForm) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, postForm->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postForm->size()));
  }
  // A larger announced Content-Length is refused before the body; bodies without one are stopped
  // by WriteBody.
  if (options.MaxBytes > 0) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{options.MaxBytes});
  sink.curl = c;
  sink.options = &options;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &result.StatusLine);

  const CURLcode rc = Run(c, options, result.Aborted);
  // Status stays 0 when no response arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.Status);
  // An abort through the progress callback ends with this code, the multi loop sets Aborted
  // itself, and both are reported alike.
  if (rc == CURLE_ABORTED_BY_CALLBACK) result.Aborted = true;
  if (result.Aborted) {
    result.Error = "the transfer was cancelled";
  } else if (rc == CURLE_OK) {
    result.Completed = true;
  } else if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
    result.TooLarge = true;
    result.Error = "larger than " + std::to_string(options.MaxBytes) + " bytes";
  } else if (sink.writeFailed) {
    result.Error = "writing the downloaded data failed";
  } else {
    // Prefers libcurl's detailed message and falls back to the generic text for the code.
    result.Error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
  }
  return result;
}

}  // namespace

// Owns the lists that libcurl keeps pointers to during the transfer and frees them when the last
// owner goes.
struct TCurlOptionLists {
  curl_slist* resolve = nullptr;
  curl_slist* connectTo = nullptr;
  std::function<bool()> abort;
  ~TCurlOptionLists() {
    curl_slist_free_all(resolve);
    curl_slist_free_all(connectTo);
  }
};

namespace {

// Stops at the first failed append and returns what was built; no entries give nullptr, so the
// option is not set.
curl_slist* MakeList(const std::vector<std::string>& entries) {
  curl_slist* list = nullptr;
  for (const auto& e : entries) {
    curl_slist* next = curl_slist_append(list, e.c_str());
    if (!next) break;
    list = next;
  }
  return list;
}

// A nonzero return makes libcurl abort the transfer.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* lists = static_cast<TCurlOptionLists*>(user);
  return lists->abort && lists->abort() ? 1 : 0;
}

}  // namespace

std::shared_ptr<TCurlOptionLists> ApplyTransferOptions(void* handle, const THttpOptions& options) {
  CURL* c = static_cast<CURL*>(handle);
  auto lists = std::make_shared<TCurlOptionLists>();
  // NOSIGNAL keeps libcurl's time-outs from using signals, which a multithreaded program needs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // Value 2 checks that the certificate names the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.CaFile.c_str());
  // A value of 0 leaves the matching option at libcurl's default.
  if (options.ConnectTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.ConnectTimeoutMs);
  if (options.TotalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.TotalTimeoutMs);
  if (options.LowSpeedTimeS > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.LowSpeedLimit);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.LowSpeedTimeS);
  }
  lists->resolve = MakeList(options.Resolve);
  if (lists->resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, lists->resolve);
  lists->connectTo = MakeList(options.ConnectTo);
  if (lists->connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, lists->connectTo);
  if (options.Abort) {
    lists->abort = options.Abort;
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progress);
    // The callback's data is this object, so it must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, lists.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  return lists;
}

THttpResult HttpGet(const std::string& url, const THttpOptions& options) {
  std::string body;
  TSink sink;
  sink.body = &body;
  THttpResult r = Perform(url, options, sink, nullptr);
  // The body is returned even for a failed or cancelled request, holding whatever arrived.
  r.Body = std::move(body);
  return r;
}

THttpResult HttpGetToFile(const std::string& url, const std::filesystem::path& file,
                          const THttpOptions& options) {
  THttpResult r;
  // An existing file is truncated, and it is left in place when the request fails.
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    r.Error = "cannot create " + file.string();
    return r;
  }
  TSink sink;
  sink.file = f;
  r = Perform(url, options, sink, nullptr);
  // A failed close turns a completed download into a failure; an earlier error is kept as it was.
  if (std::fclose(f) != 0 && r.Completed) {
    r.Completed = false;
    r.Error = "writing " + file.string() + " failed";
  }
  return r;
}

THttpResult HttpPost(const std::string& url, const std::string& form, const THttpOptions& options) {
  std::string body;
  TSink sink;
  sink.body = &body;
  // libcurl reads the form through a pointer, so form must stay alive for the whole request, which
  // the reference parameter ensures.
  THttpResult r = Perform(url, options, sink, &form);
  r.Body = std::move(body);
  return r;
}

}  // namespace update
