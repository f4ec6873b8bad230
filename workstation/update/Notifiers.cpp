/*
 * Implements the one-shot senders and their factory. A TNotifier reads TYPE from the parameter
 * text and creates the matching sender, whose constructor reads the other keys into fNData.
 * Callers then fill in sender, recipient, message and attachment and call Send. Send counts the
 * sender in a process-wide registry and starts a detached thread that runs Execute, reports one
 * result and deletes the sender. At exit, WaitForNotifiers waits on that count and can raise the
 * registry's abort flag, which each transfer polls through Net.Abort.
 */
#include "Notifiers.h"

#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "NotifierText.h"
#include "Signature.h"
#include "Trace.h"

namespace notify {

const std::array<std::string_view, 12> NotifierParamNames = {
    "TYPE", "USERNAME", "USERPASSWORD", "DOMAIN", "SERVERIP", "SERVERPORT",
    "PROVIDER", "FROM", "URL", "FILEPATH", "FILENAME", "SYSTEMJOB"};

// Indexed by NType: the order follows the TNotifierType values 0 to 8.
const std::array<std::string_view, 9> NotifierThreadNames = {"Base", "SMS", "SMTP", "SSLMail", "VOIP",
                                                             "Web", "Serial", "File", "System Job"};

// Any type outside 0–8 falls back to "Base" instead of indexing out of range.
std::string_view NotifierThreadName(int type) {
  if (type < 0 || type >= static_cast<int>(NotifierThreadNames.size())) return NotifierThreadNames[0];
  return NotifierThreadNames[static_cast<size_t>(type)];
}

namespace {

constexpr const char* kCategory = "Notifiers";

// ---- registry of running senders (heap-held: threads may outlive statics at exit)

struct TRegistry {
  // Guards running and is the lock the changed waits use.
  std::mutex mutex;
  // Notified each time a sender's thread finishes.
  std::condition_variable changed;
  size_t running = 0;
  // Read without the lock by each transfer's abort hook, and set by WaitForNotifiers.
  std::atomic<bool> abort{false};
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;
  return *registry;
}

// Only spaces and tabs are trimmed, at both ends.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Accepts one leading +, which from_chars alone rejects, as well as a leading -; the whole trimmed
// text must be the number. Examples: " 12 " gives 12 and "+7" gives 7, while "12a", "+", "" and a
// value beyond int throw.
int ToInteger(const std::string& text) {
  const std::string t = Trim(text);
  int value = 0;
  const char* begin = t.data();
  if (!t.empty() && t[0] == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size())
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace

namespace detail {

// Every CR and LF is removed, not only those at the ends: "a\r\nb" becomes "ab".
std::string StripLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace detail

using detail::StripLineBreaks;

// Escapes the five characters that are special in HTML text and attribute values. & is escaped per
// character, so an existing entity is escaped again.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---- TBaseNotifier

TBaseNotifier::TBaseNotifier(const std::string& aParams, int aDBID) : FDBID(aDBID) {
  // Parsed first because the ApplyParams call at the end reads from it.
  FParamList.SetText(aParams);
  // A transfer gets 10 s to connect and is given up once it stays below 1 byte per second for 30
  // s.
  Net.ConnectTimeoutMs = 10000;
  Net.LowSpeedLimit = 1;
  Net.LowSpeedTimeS = 30;
  // Each transfer polls this; it turns true once WaitForNotifiers stops waiting.
  Net.Abort = [] { return Registry().abort.load(); };
  // Calls made in a constructor never reach an override, so each derived constructor that needs
  // its own keys calls its ApplyParams itself.
  TBaseNotifier::ApplyParams();
}

TBaseNotifier::~TBaseNotifier() = default;

void TBaseNotifier::ApplyParams() {
  // The default sender name, replaced below when USERNAME is set.
  fNData.SenderName = "Veltrana Notification SubSystem";
  auto value = [&](const char* key) { return FParamList.Values(key); };
  if (auto v = value("DOMAIN"); !v.empty()) fNData.Domain = v;
  if (auto v = value("USERNAME"); !v.empty()) {
    fNData.UserName = v;
    fNData.SenderName = v;
  }
  if (auto v = value("USERPASSWORD"); !v.empty()) fNData.Password = v;
  // A TYPE that is not a number throws from here, out of the constructor.
  if (auto v = value("TYPE"); !v.empty()) fNData.NType = static_cast<TNotifierType>(ToInteger(v));
  if (auto v = value("URL"); !v.empty()) {
    fNData.URL = v;
    // URL doubles as the sender address, for example the mail sender's MAIL FROM, until AddSender
    // replaces it.
    fNData.SenderAddress = v;
  }
  if (auto v = value("FILEPATH"); !v.empty()) fNData.FilePath = v;
  if (auto v = value("FILENAME"); !v.empty()) fNData.FileName = v;
}

void TBaseNotifier::AddSender(const std::string& aName, const std::string& aAddress) {
  fNData.SenderName = aName;
  fNData.SenderAddress = aAddress;
}
void TBaseNotifier::AddRecipient(const std::string& aName, const std::string& aAddress) {
  fNData.ReciptName = aName;
  fNData.ReciptAddress = aAddress;
}
void TBaseNotifier::AddSubject(const std::string& aSubject) { fNData.ReciptSubject = aSubject; }
void TBaseNotifier::AddMessage(const comm::TStringList& aMessage) { fNData.ReciptBody = aMessage.Text(); }
void TBaseNotifier::AddMessage(const std::string& aMessage) { fNData.ReciptBody = aMessage; }
void TBaseNotifier::AddURL(const std::string& aURL) { fNData.URL = aURL; }

void TBaseNotifier::AddAttachmentFile(const std::string& aFile) {
  std::error_code ec;
  // A path that is missing or not a regular file leaves any earlier attachment in place. The
  // error_code overload keeps the check from throwing.
  if (!std::filesystem::is_regular_file(aFile, ec)) return;
  std::ifstream in(aFile, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  fNData.AttachmentName = std::filesystem::path(aFile).filename().string();
  fNData.AttachmentStream = data.str();
  fNData.HasAttachment = true;
}

void TBaseNotifier::AddAttachmentStream(const std::string& aName, const std::string& aData) {
  fNData.AttachmentName = aName;
  fNData.AttachmentStream = aData;
  fNData.HasAttachment = true;
}

// The count is raised before the thread starts, so WaitForNotifiers never sees zero while a sender
// is about to run.
void TBaseNotifier::Send() {
  auto& r = Registry();
  {
    std::lock_guard lock(r.mutex);
    ++r.running;
  }
  try {
    std::thread([this] {
      Run();
      // The sender is deleted before the count drops, so once WaitForNotifiers sees zero no sender
      // object is left.
      delete this;
      auto& reg = Registry();
      std::lock_guard lock(reg.mutex);
      --reg.running;
      reg.changed.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(r.mutex);
    --r.running;
    throw;
  }
}

// A plain TBaseNotifier does nothing, so Run reports success.
void TBaseNotifier::Execute() {}

void TBaseNotifier::Run() {
  const std::string name(NotifierThreadName(fNData.NType));
  // Names the thread for debuggers only.
  pthread_setname_np(pthread_self(), name.c_str());
  try {
    Execute();
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("unknown exception");
  }
  // Result report: exactly one per send.
  if (ErrorCode == nrNone) ErrorCode = nrOK;
  if (ResultFunction) {
    try {
      // The callback gets 2 and an empty text on success, or 3 and the error text on failure.
      if (ErrorCode == nrOK)
        ResultFunction(this, 2, std::string());
      else
        ResultFunction(this, 3, ErrorMessage);
    } catch (const std::exception& e) {
      comm::trace::Error(kCategory, std::string("Result callback failed: ") + e.what());
    } catch (...) {
      comm::trace::Error(kCategory, "Result callback failed");
    }
  }
}

void TBaseNotifier::Log(const std::string& text) {
  // Every line passes through Redact before the callback; a failing callback is only traced.
  if (!DoLog) return;
  try {
    DoLog(this, Redact(text));
  } catch (...) {
    comm::trace::Error(kCategory, "Log callback failed");
  }
}

// Sets the error code, keeps the redacted message and logs it.
void TBaseNotifier::Fail(const std::string& message) {
  ErrorCode = nrError;
  ErrorMessage = Redact(message);
  Log("Error: " + ErrorMessage);
}

std::string TBaseNotifier::Redact(std::string text) const {
  // Very short passwords would mangle ordinary words; they are never shown
  // anyway: this is a second line of defence behind the filtered debug output.
  const std::string& p = fNData.Password;
  // Passwords under 4 characters are not redacted at all.
  if (p.size() < 4) return text;
  std::vector<std::string> secrets{p, update::EncodeBase64(p),
                                   update::EncodeBase64(std::string(1, '\0') + fNData.UserName + '\0' + p)};
  for (const auto& s : secrets) {
    // The search resumes 3 characters after each hit, just past the inserted ***. For example,
    // password abcd in "abcdabcd" gives "******".
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3)) text.replace(at, s.size(), "***");
  }
  return text;
}

// ---- SMS

TSMSMessage::TSMSMessage(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntSMS;
  // Only the preset provider sets the gateway domain; otherwise any DOMAIN from the parameters
  // stays.
  if (FParamList.Values("PROVIDER") == kSmsProvider) fNData.Domain = kSmsGatewayDomain;
}

std::string TSMSMessage::RequestUrl(bool forLog) const {
  // The handle is created only for curl_easy_escape.
  update::EnsureCurlInitialised();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), &curl_easy_cleanup);
  auto escape = [&](const std::string& v) {
    char* e = curl_easy_escape(c.get(), v.data(), static_cast<int>(v.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
  };
  const std::string domain = StripLineBreaks(fNData.Domain);
  // Every value is URL-encoded, so &, = or spaces in it cannot split the query. forLog hides only
  // the user name and password.
  std::string url = "https://www." + domain + "/myaccount/sendsms.php?username=" +
                    (forLog ? "***" : escape(fNData.UserName)) + "&password=" +
                    (forLog ? "***" : escape(fNData.Password)) + "&from=" + escape(fNData.SenderAddress) +
                    "&to=" + escape(fNData.ReciptAddress) + "&text=" + escape(fNData.ReciptBody);
  return url;
}

void TSMSMessage::Execute() {
  // The URL is built twice: the real one for the request and a masked one for the log.
  const std::string url = RequestUrl(false);
  Log("Sending SMS: " + RequestUrl(true));
  // All values travel in the query string; the body is empty.
  const update::THttpResult r = update::HttpPost(url, "", Net);
  if (!r.Completed) {
    Fail(r.Error);
    return;
  }
  Log("Response SMS: " + r.StatusLine);
  ErrorCode = nrOK;
  // Completed only means a reply arrived. Any status other than 200 is still an error, reported
  // with the status line.
  if (r.Status != 200) {
    ErrorCode = nrError;
    ErrorMessage = r.StatusLine;
    Log(r.StatusLine);
  }
}

// ---- file export

TFileExport::TFileExport(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntFile;
}

void TFileExport::Execute() {
  // Any credential makes the export fail with ENOTSUP instead of writing locally.
  if (!fNData.UserName.empty() || !fNData.Password.empty()) {
    // Network shares with credentials are not mapped on this system.
    Fail("Error code: " + std::to_string(ENOTSUP) + " (" + std::strerror(ENOTSUP) + ")");
    return;
  }
  // Only the last path component is kept, so an AttachmentName such as "../x.csv" still writes
  // x.csv into the folder. A name with nothing left, or . or .., is refused.
  const std::string name = std::filesystem::path(fNData.AttachmentName).filename().string();
  if (name.empty() || name == "." || name == "..") {
    Fail("Invalid attachment name: \"" + fNData.AttachmentName + "\"");
    return;
  }
  std::string path = fNData.FilePath;
  // A slash is added when missing: /tmp/out gives /tmp/out/x.csv, and an empty FilePath gives
  // /x.csv.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  // An existing file of that name is overwritten.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    Fail("Cannot create " + path + ": " + std::strerror(errno));
    return;
  }
  out.write(fNData.AttachmentStream.data(), static_cast<std::streamsize>(fNData.AttachmentStream.size()));
  out.close();
  // Closing flushes the data, so a failed write may only show after close.
  if (!out) Fail("Cannot write " + path);
}

// ---- job

TNSystemJob::TNSystemJob(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntSystemJob;
}

void TNSystemJob::Execute() {
  // Without a job, Execute does nothing and Run reports success.
  if (!fNSystemJob) return;
  ErrorMessage = fNSystemJob();
  // An empty text from the job means success; any other text is the error message.
  ErrorCode = ErrorMessage.empty() ? nrOK : nrError;
}

// ---- factory and converters

TNotifier::TNotifier(const std::string& aParams, int aDBID) : fDBID(aDBID) {
  comm::TStringList params;
  params.SetText(aParams);
  const std::string type = params.Values("TYPE");
  // An empty TYPE counts as 0. Types 4, 5 and 6 fall to default like any unknown one and leave
  // Notifier() null.
  const int t = type.empty() ? 0 : ToInteger(type);
  switch (t) {
    case ntSMS: FNotifier = new TSMSMessage(aParams, aDBID); break;
    case ntSMTP: FNotifier = new TSMTPMail(aParams, aDBID); break;
    case ntSSLMail: FNotifier = new TGoogleAppMail(aParams, aDBID); break;
    case ntFile: FNotifier = new TFileExport(aParams, aDBID); break;
    case ntSystemJob: FNotifier = new TNSystemJob(aParams, aDBID); break;
    default: break;
  }
}

namespace {

// Always quotes the field and doubles inner quotes: a"b becomes "a""b".
std::string CsvField(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string TableStart(uint8_t border) { return "<table border=\"" + std::to_string(border) + "\">"; }

}  // namespace

// The first line holds the field names. Every line, records included, ends with a bare CR, not
// CRLF.
std::string TNotifier::ConvertDataSetToCSV(const TDataSet& aDataSet, const std::string& CSVSeparator) {
  auto line = [&](const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += CSVSeparator;
      out += CsvField(values[i]);
    }
    return out + "\r";
  };
  std::string out = line(aDataSet.FieldNames);
  for (const auto& r : aDataSet.Records) out += line(r);
  return out;
}

std::string TNotifier::ConvertDataSetToRecordHTML(const TDataSet& aDataSet, uint8_t BorderSize) {
  std::string out = TableStart(BorderSize);
  // Only the first record is shown, one row per field name. No record, or a record shorter than
  // the field list, gives empty value cells; extra values are ignored.
  const std::vector<std::string>* first = aDataSet.Records.empty() ? nullptr : &aDataSet.Records.front();
  for (size_t i = 0; i < aDataSet.FieldNames.size(); ++i) {
    const std::string value = first && i < first->size() ? (*first)[i] : std::string();
    out += "<tr><td>" + HtmlEscape(aDataSet.FieldNames[i]) + "</td><td>" + HtmlEscape(value) + "</td></tr>";
  }
  return out + "</table>";
}

std::string TNotifier::ConvertDataSetToTableHTML(const TDataSet& aDataSet, uint8_t BorderSize) {
  std::string out = TableStart(BorderSize) + "<tr>";
  for (const auto& n : aDataSet.FieldNames) out += "<th>" + HtmlEscape(n) + "</th>";
  out += "</tr>";
  // Rows are written as they are, so a record with more or fewer values than field names gives a
  // row of that many cells.
  for (const auto& r : aDataSet.Records) {
    out += "<tr>";
    for (const auto& v : r) out += "<td>" + HtmlEscape(v) + "</td>";
    out += "</tr>";
  }
  return out + "</table>";
}

// ---- registry

size_t RunningNotifiers() {
  // A snapshot: the count can change as soon as the lock is released.
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  return r.running;
}

bool WaitForNotifiers(std::chrono::milliseconds limit, std::chrono::milliseconds abortLimit) {
  auto& r = Registry();
  std::unique_lock lock(r.mutex);
  // The predicate guards against spurious wakeups; the wait returns true as soon as the count
  // reaches zero within limit.
  if (r.changed.wait_for(lock, limit, [&] { return r.running == 0; })) return true;
  comm::trace::Warning(kCategory, "Senders still running at exit: their transfers are aborted");
  // Transfers still running see this through Net.Abort and stop.
  r.abort = true;
  const bool done = r.changed.wait_for(lock, abortLimit, [&] { return r.running == 0; });
  // The flag is reset only when all senders ended, so later senders run normally. If some remain,
  // it stays set and their transfers keep aborting.
  if (done) r.abort = false;
  return done;
}

}  // namespace notify
