#include "HttpClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace update {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct TSink {
  std::string* body = nullptr;
  FILE* file = nullptr;
  bool writeFailed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  const size_t n = size * count;
  if (sink->file) {
    if (std::fwrite(data, 1, n, sink->file) != n) {
      sink->writeFailed = true;
      return 0;
    }
    return n;
  }
  sink->body->append(data, n);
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
  return n;
}

struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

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
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  auto lists = ApplyTransferOptions(c, options);
  if (postForm) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, postForm->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(postForm->size()));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &result.StatusLine);

  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.Status);
  if (rc == CURLE_OK) {
    result.Completed = true;
  } else if (sink.writeFailed) {
    result.Error = "writing the downloaded data failed";
  } else {
    result.Error = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
  }
  return result;
}

}  // namespace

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

curl_slist* MakeList(const std::vector<std::string>& entries) {
  curl_slist* list = nullptr;
  for (const auto& e : entries) {
    curl_slist* next = curl_slist_append(list, e.c_str());
    if (!next) break;
    list = next;
  }
  return list;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* lists = static_cast<TCurlOptionLists*>(user);
  return lists->abort && lists->abort() ? 1 : 0;
}

}  // namespace

std::shared_ptr<TCurlOptionLists> ApplyTransferOptions(void* handle, const THttpOptions& options) {
  CURL* c = static_cast<CURL*>(handle);
  auto lists = std::make_shared<TCurlOptionLists>();
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.CaFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.CaFile.c_str());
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
  r.Body = std::move(body);
  return r;
}

THttpResult HttpGetToFile(const std::string& url, const std::filesystem::path& file,
                          const THttpOptions& options) {
  THttpResult r;
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    r.Error = "cannot create " + file.string();
    return r;
  }
  TSink sink;
  sink.file = f;
  r = Perform(url, options, sink, nullptr);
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
  THttpResult r = Perform(url, options, sink, &form);
  r.Body = std::move(body);
  return r;
}

}  // namespace update
