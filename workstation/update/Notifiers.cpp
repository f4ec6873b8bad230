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

#include "Signature.h"
#include "Trace.h"

namespace notify {

const std::array<std::string_view, 12> NotifierParamNames = {
    "TYPE", "USERNAME", "USERPASSWORD", "DOMAIN", "SERVERIP", "SERVERPORT",
    "PROVIDER", "FROM", "URL", "FILEPATH", "FILENAME", "SYSTEMJOB"};

const std::array<std::string_view, 9> NotifierThreadNames = {"Base", "SMS", "SMTP", "SSLMail", "VOIP",
                                                             "Web", "Serial", "File", "System Job"};

std::string_view NotifierThreadName(int type) {
  if (type < 0 || type >= static_cast<int>(NotifierThreadNames.size())) return NotifierThreadNames[0];
  return NotifierThreadNames[static_cast<size_t>(type)];
}

namespace {

constexpr const char* kCategory = "Notifiers";

// ---- registry of running senders (heap-held: threads may outlive statics at exit)

struct TRegistry {
  std::mutex mutex;
  std::condition_variable changed;
  size_t running = 0;
  std::atomic<bool> abort{false};
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;
  return *registry;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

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

std::string StripLineBreaks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Splits UTF-8 text into pieces of at most `max` bytes without cutting a character.
std::vector<std::string> Utf8Chunks(std::string_view text, size_t max) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = std::min(text.size(), i + max);
    while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (end == i) end = std::min(text.size(), i + max);
    out.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string EncodedWords(std::string_view text) {
  std::string out;
  for (const auto& chunk : Utf8Chunks(text, 42)) {
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + update::EncodeBase64(chunk) + "?=";
  }
  return out;
}

std::string Base64Lines(std::string_view data) {
  const std::string b = update::EncodeBase64(data);
  std::string out;
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string RfcDate() {
  char buf[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tm);
  return buf;
}

std::string CleanAddress(std::string_view address) {
  std::string out;
  for (char c : address)
    if (c != '\r' && c != '\n' && c != '<' && c != '>' && c != ' ' && c != ',') out += c;
  return out;
}

}  // namespace

std::string HeaderText(std::string_view text) {
  const std::string clean = StripLineBreaks(text);
  return IsAscii(clean) ? clean : EncodedWords(clean);
}

std::string MailAddressHeader(std::string_view name, std::string_view address) {
  const std::string clean = StripLineBreaks(name);
  std::string shown;
  if (clean.empty()) {
    shown = "";
  } else if (IsAscii(clean)) {
    shown = "\"";
    for (char c : clean) {
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
    shown += "\" ";
  } else {
    shown = EncodedWords(clean) + " ";
  }
  return shown + "<" + CleanAddress(address) + ">";
}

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
  FParamList.SetText(aParams);
  Net.ConnectTimeoutMs = 10000;
  Net.LowSpeedLimit = 1;
  Net.LowSpeedTimeS = 30;
  Net.Abort = [] { return Registry().abort.load(); };
  TBaseNotifier::ApplyParams();
}

TBaseNotifier::~TBaseNotifier() = default;

void TBaseNotifier::ApplyParams() {
  fNData.SenderName = "Veltrana Notification SubSystem";
  auto value = [&](const char* key) { return FParamList.Values(key); };
  if (auto v = value("DOMAIN"); !v.empty()) fNData.Domain = v;
  if (auto v = value("USERNAME"); !v.empty()) {
    fNData.UserName = v;
    fNData.SenderName = v;
  }
  if (auto v = value("USERPASSWORD"); !v.empty()) fNData.Password = v;
  if (auto v = value("TYPE"); !v.empty()) fNData.NType = static_cast<TNotifierType>(ToInteger(v));
  if (auto v = value("URL"); !v.empty()) {
    fNData.URL = v;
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

void TBaseNotifier::Send() {
  auto& r = Registry();
  {
    std::lock_guard lock(r.mutex);
    ++r.running;
  }
  try {
    std::thread([this] {
      Run();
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

void TBaseNotifier::Execute() {}

void TBaseNotifier::Run() {
  const std::string name(NotifierThreadName(fNData.NType));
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
  if (!DoLog) return;
  try {
    DoLog(this, Redact(text));
  } catch (...) {
    comm::trace::Error(kCategory, "Log callback failed");
  }
}

void TBaseNotifier::Fail(const std::string& message) {
  ErrorCode = nrError;
  ErrorMessage = Redact(message);
  Log("Error: " + ErrorMessage);
}

std::string TBaseNotifier::Redact(std::string text) const {
  // Very short passwords would mangle ordinary words; they are never shown
  // anyway: this is a second line of defence behind the filtered debug output.
  const std::string& p = fNData.Password;
  if (p.size() < 4) return text;
  std::vector<std::string> secrets{p, update::EncodeBase64(p),
                                   update::EncodeBase64(std::string(1, '\0') + fNData.UserName + '\0' + p)};
  for (const auto& s : secrets) {
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3)) text.replace(at, s.size(), "***");
  }
  return text;
}

// ---- SMS

TSMSMessage::TSMSMessage(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntSMS;
  if (FParamList.Values("PROVIDER") == kSmsProvider) fNData.Domain = kSmsGatewayDomain;
}

std::string TSMSMessage::RequestUrl(bool forLog) const {
  update::EnsureCurlInitialised();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), &curl_easy_cleanup);
  auto escape = [&](const std::string& v) {
    char* e = curl_easy_escape(c.get(), v.data(), static_cast<int>(v.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
  };
  const std::string domain = StripLineBreaks(fNData.Domain);
  std::string url = "https://www." + domain + "/myaccount/sendsms.php?username=" +
                    (forLog ? "***" : escape(fNData.UserName)) + "&password=" +
                    (forLog ? "***" : escape(fNData.Password)) + "&from=" + escape(fNData.SenderAddress) +
                    "&to=" + escape(fNData.ReciptAddress) + "&text=" + escape(fNData.ReciptBody);
  return url;
}

void TSMSMessage::Execute() {
  const std::string url = RequestUrl(false);
  Log("Sending SMS: " + RequestUrl(true));
  const update::THttpResult r = update::HttpPost(url, "", Net);
  if (!r.Completed) {
    Fail(r.Error);
    return;
  }
  Log("Response SMS: " + r.StatusLine);
  ErrorCode = nrOK;
  if (r.Status != 200) {
    ErrorCode = nrError;
    ErrorMessage = r.StatusLine;
    Log(r.StatusLine);
  }
}

// ---- SMTP

TSMTPMail::TSMTPMail(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntSMTP;
  TSMTPMail::ApplyParams();
}

void TSMTPMail::ApplyParams() {
  TBaseNotifier::ApplyParams();
  if (auto v = FParamList.Values("SERVERIP"); !v.empty()) fNData.ServerIP = v;
  if (auto v = FParamList.Values("SERVERPORT"); !v.empty()) fNData.ServerPort = v;
}

std::string TSMTPMail::ServerHost() const { return fNData.ServerPort.empty() ? std::string() : fNData.ServerIP; }
std::string TSMTPMail::ServerPortText() const { return fNData.ServerIP.empty() ? std::string() : fNData.ServerPort; }

namespace {

struct TUpload {
  std::string data;
  size_t at = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<TUpload*>(user);
  const size_t n = std::min(size * count, u->data.size() - u->at);
  std::memcpy(buffer, u->data.data() + u->at, n);
  u->at += n;
  return n;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The debug output of a mail transfer, as log lines: status texts and the
// command and reply lines; the login never appears.
struct TMailDebug {
  std::function<void(const std::string&)> log;
  bool logsSsl = false;
  bool afterChallenge = false;  // the server's last reply was 334
};

void EachLine(const char* data, size_t size, const std::function<void(std::string)>& f) {
  std::string text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) f(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

int MailDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* d = static_cast<TMailDebug*>(user);
  switch (type) {
    case CURLINFO_TEXT:
      EachLine(data, size, [&](std::string line) {
        const bool ssl = line.find("SSL") != std::string::npos || line.find("TLS") != std::string::npos;
        if (ssl && d->logsSsl)
          d->log("SSL Status: " + line);
        else
          d->log("SMTP Status: " + line);
      });
      break;
    case CURLINFO_HEADER_IN:
      EachLine(data, size, [&](std::string line) {
        d->afterChallenge = line.rfind("334", 0) == 0;
        d->log("SMTP Status: " + line);
      });
      break;
    case CURLINFO_HEADER_OUT:
      EachLine(data, size, [&](std::string line) {
        std::string upper = line.substr(0, 4);
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (upper == "AUTH" || d->afterChallenge) {
          d->log("SMTP Status: AUTH ***");
        } else {
          d->log("SMTP Status: " + line);
        }
      });
      break;
    default:
      break;  // message data and TLS records are not logged
  }
  return 0;
}

}  // namespace

void TSMTPMail::Execute() {
  const std::string host = ServerHost();
  const std::string port = ServerPortText();
  if (host.empty() || port.empty()) {
    Fail("No SMTP server configured");
    return;
  }
  update::EnsureCurlInitialised();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    Fail("cannot create a transfer");
    return;
  }
  CURL* c = curl.get();
  auto lists = update::ApplyTransferOptions(c, Net);
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  const std::string url = "smtp://" + CleanAddress(host) + ":" + CleanAddress(port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (!fNData.UserName.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, fNData.UserName.c_str());
  if (!fNData.Password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, fNData.Password.c_str());
  const std::string from = "<" + CleanAddress(fNData.SenderAddress) + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + CleanAddress(fNData.ReciptAddress) + ">").c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptHolder(rcpt, &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);

  TMailDebug debug;
  debug.logsSsl = LogsSsl();
  debug.log = [this](const std::string& line) { Log(line); };
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &MailDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &debug);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

  std::vector<std::string> headers{
      "Date: " + RfcDate(),
      "From: " + MailAddressHeader(fNData.SenderName, fNData.SenderAddress),
      "To: " + MailAddressHeader(fNData.ReciptName, fNData.ReciptAddress),
      "Subject: " + HeaderText(fNData.ReciptSubject),
  };
  TUpload upload;
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(nullptr, &curl_slist_free_all);
  if (fNData.HasAttachment) {
    // multipart/mixed: the text part and the CSV attachment.
    mime.reset(curl_mime_init(c));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    curl_mime_data(text, fNData.ReciptBody.data(), fNData.ReciptBody.size());
    curl_mime_type(text, "text/html; charset=utf-8");
    curl_mime_encoder(text, "base64");
    curl_mimepart* file = curl_mime_addpart(mime.get());
    curl_mime_data(file, fNData.AttachmentStream.data(), fNData.AttachmentStream.size());
    curl_mime_type(file, "text/csv");
    std::string fileName = StripLineBreaks(fNData.AttachmentName);
    for (auto& ch : fileName)
      if (ch == '"' || ch == '\\') ch = '_';
    curl_mime_filename(file, fileName.c_str());
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    headerList.reset(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  } else {
    for (const auto& h : headers) upload.data += h + "\r\n";
    upload.data += "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n";
    upload.data += Base64Lines(fNData.ReciptBody);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE, static_cast<long>(upload.data.size()));
  }
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) Fail(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
}

TGoogleAppMail::TGoogleAppMail(const std::string& aParams, int aDBID) : TSMTPMail(aParams, aDBID) {
  fNData.NType = ntSSLMail;
  const std::string provider = FParamList.Values("PROVIDER");
  if (provider == kGoogleAppMailProvider) {
    preset_ = true;
  } else if (provider == kLiveMailProvider) {
    fNData.ServerPort = kLiveMailPort;  // stored only; this preset sets no server
  }
}

// The preset's host and port; SERVERIP and SERVERPORT override each.
std::string TGoogleAppMail::ServerHost() const {
  if (!fNData.ServerIP.empty()) return fNData.ServerIP;
  return preset_ ? kGoogleAppMailHost : "";
}
std::string TGoogleAppMail::ServerPortText() const {
  if (!fNData.ServerPort.empty()) return fNData.ServerPort;
  return preset_ ? kGoogleAppMailPort : "";
}

// ---- file export

TFileExport::TFileExport(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntFile;
}

void TFileExport::Execute() {
  if (!fNData.UserName.empty() || !fNData.Password.empty()) {
    // Network shares with credentials are not mapped on this system.
    Fail("Error code: " + std::to_string(ENOTSUP) + " (" + std::strerror(ENOTSUP) + ")");
    return;
  }
  const std::string name = std::filesystem::path(fNData.AttachmentName).filename().string();
  if (name.empty() || name == "." || name == "..") {
    Fail("Invalid attachment name: \"" + fNData.AttachmentName + "\"");
    return;
  }
  std::string path = fNData.FilePath;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    Fail("Cannot create " + path + ": " + std::strerror(errno));
    return;
  }
  out.write(fNData.AttachmentStream.data(), static_cast<std::streamsize>(fNData.AttachmentStream.size()));
  out.close();
  if (!out) Fail("Cannot write " + path);
}

// ---- job

TNSystemJob::TNSystemJob(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntSystemJob;
}

void TNSystemJob::Execute() {
  if (!fNSystemJob) return;
  ErrorMessage = fNSystemJob();
  ErrorCode = ErrorMessage.empty() ? nrOK : nrError;
}

// ---- factory and converters

TNotifier::TNotifier(const std::string& aParams, int aDBID) : fDBID(aDBID) {
  comm::TStringList params;
  params.SetText(aParams);
  const std::string type = params.Values("TYPE");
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
  for (const auto& r : aDataSet.Records) {
    out += "<tr>";
    for (const auto& v : r) out += "<td>" + HtmlEscape(v) + "</td>";
    out += "</tr>";
  }
  return out + "</table>";
}

// ---- registry

size_t RunningNotifiers() {
  auto& r = Registry();
  std::lock_guard lock(r.mutex);
  return r.running;
}

bool WaitForNotifiers(std::chrono::milliseconds limit, std::chrono::milliseconds abortLimit) {
  auto& r = Registry();
  std::unique_lock lock(r.mutex);
  if (r.changed.wait_for(lock, limit, [&] { return r.running == 0; })) return true;
  comm::trace::Warning(kCategory, "Senders still running at exit: their transfers are aborted");
  r.abort = true;
  const bool done = r.changed.wait_for(lock, abortLimit, [&] { return r.running == 0; });
  if (done) r.abort = false;
  return done;
}

}  // namespace notify
