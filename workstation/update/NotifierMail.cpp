// The mail senders: TSMTPMail sends over SMTP with libcurl (TLS required)
// and logs the exchange without the login; TGoogleAppMail adds the presets
// of the TLS mail providers. With them the mail header helpers: header
// values without line breaks, non-ASCII texts as RFC 2047 encoded words.
#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "NotifierText.h"
#include "Notifiers.h"
#include "Signature.h"
#include "Trace.h"

namespace notify {

using detail::StripLineBreaks;

namespace {

// True only when every byte is printable ASCII or a space. Control bytes below 0x20, such as a
// tab, count as non-ASCII too, so HeaderText sends such text as encoded words.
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
    // The cut first lands max bytes ahead, then steps back while the byte at the cut is a UTF-8
    // continuation byte (10xxxxxx), so each piece ends just before a lead byte. For example, with
    // max 42 and a two-byte character in bytes 41–42, the piece stops at 41 bytes.
    size_t end = std::min(text.size(), i + max);
    while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // A run of continuation bytes longer than max would walk the cut back to the start; the hard
    // cut then keeps the loop moving forward.
    if (end == i) end = std::min(text.size(), i + max);
    out.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// Each piece of at most 42 bytes becomes 56 base64 characters, so an encoded word with its 12
// framing characters is 68 long, under the 75 that RFC 2047 allows. Words after the first go on
// folded continuation lines (CRLF plus a space).
std::string EncodedWords(std::string_view text) {
  std::string out;
  for (const auto& chunk : Utf8Chunks(text, 42)) {
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + update::EncodeBase64(chunk) + "?=";
  }
  return out;
}

// Breaks the base64 text into CRLF-ended lines of 76 characters, the MIME line limit; empty data
// gives an empty string.
std::string Base64Lines(std::string_view data) {
  const std::string b = update::EncodeBase64(data);
  std::string out;
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

// Local time as weekday, day, month, year and time, followed by the numeric UTC offset from %z,
// the form a mail Date header takes.
std::string RfcDate() {
  char buf[64];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &tm);
  return buf;
}

// Drops CR, LF, angle brackets, spaces and commas. This way an address can sit between < and > in
// a header or SMTP command without closing the bracket, starting a new line or adding a second
// address.
std::string CleanAddress(std::string_view address) {
  std::string out;
  for (char c : address)
    if (c != '\r' && c != '\n' && c != '<' && c != '>' && c != ' ' && c != ',') out += c;
  return out;
}

}  // namespace

// Line breaks go first so a value cannot start a header of its own; only text that still holds a
// non-ASCII or control byte is then encoded.
std::string HeaderText(std::string_view text) {
  const std::string clean = StripLineBreaks(text);
  return IsAscii(clean) ? clean : EncodedWords(clean);
}

// Example: the name Ann "A" with address a@b gives "Ann \"A\"" <a@b>. An empty name gives just
// <a@b>, and a non-ASCII name becomes encoded words, which need no quoting.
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

// ---- SMTP

TSMTPMail::TSMTPMail(const std::string& aParams, int aDBID) : TBaseNotifier(aParams, aDBID) {
  fNData.NType = ntSMTP;
  TSMTPMail::ApplyParams();
}

void TSMTPMail::ApplyParams() {
  TBaseNotifier::ApplyParams();
  // Runs after the base parameters; a key that is missing or empty leaves the field unchanged.
  if (auto v = FParamList.Values("SERVERIP"); !v.empty()) fNData.ServerIP = v;
  if (auto v = FParamList.Values("SERVERPORT"); !v.empty()) fNData.ServerPort = v;
}

// A host counts only with a port, and a port only with a host. If either is empty, both come back
// empty and Execute fails with no server.
std::string TSMTPMail::ServerHost() const { return fNData.ServerPort.empty() ? std::string() : fNData.ServerIP; }
std::string TSMTPMail::ServerPortText() const { return fNData.ServerIP.empty() ? std::string() : fNData.ServerPort; }

namespace {

// Holds the whole message for the plain upload; at is how many bytes libcurl has already taken.
struct TUpload {
  std::string data;
  size_t at = 0;
};

// libcurl's read callback: it copies as much of the rest of data as fits into the buffer.
// Returning 0 once at reaches the end tells libcurl the message is complete.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<TUpload*>(user);
  const size_t n = std::min(size * count, u->data.size() - u->at);
  std::memcpy(buffer, u->data.data() + u->at, n);
  u->at += n;
  return n;
}

// Swallows any reply data libcurl hands over, so none of it goes to standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The debug output of a mail transfer, as log lines: status texts and the
// command and reply lines; the login never appears.
struct TMailDebug {
  std::function<void(const std::string&)> log;
  // When true, status lines mentioning SSL or TLS get the prefix "SSL Status:" instead of "SMTP
  // Status:".
  bool logsSsl = false;
  bool afterChallenge = false;  // the server's last reply was 334
};

// Calls f once per line of the chunk, split at LF with trailing CR removed. Empty lines are
// skipped, and a last line without LF is still passed.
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

// libcurl's debug callback, which must return 0. Incoming header lines are server replies;
// outgoing ones are client commands.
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
        // Every incoming line resets the flag, so only a reply whose last line starts with 334, a
        // server challenge, marks the next outgoing line as an answer to it.
        d->afterChallenge = line.rfind("334", 0) == 0;
        d->log("SMTP Status: " + line);
      });
      break;
    case CURLINFO_HEADER_OUT:
      EachLine(data, size, [&](std::string line) {
        std::string upper = line.substr(0, 4);
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The AUTH command and any line sent right after a 334 challenge may carry credentials,
        // such as a base64 user name and password, so they are logged only as "AUTH ***".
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
  // Nothing is contacted unless both a host and a port are known.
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
  // The shared transfer options of Net, such as time-outs and the abort hook, come first. What the
  // call returns is held in lists until Execute returns.
  auto lists = update::ApplyTransferOptions(c, Net);
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  // libcurl writes its detailed failure text here; the buffer must stay alive until
  // curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  const std::string url = "smtp://" + CleanAddress(host) + ":" + CleanAddress(port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  // CURLUSESSL_ALL makes the transfer fail unless the server switches to TLS before anything else,
  // the login included, is sent.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // Credentials are set only when given.
  if (!fNData.UserName.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, fNData.UserName.c_str());
  if (!fNData.Password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, fNData.Password.c_str());
  const std::string from = "<" + CleanAddress(fNData.SenderAddress) + ">";
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  // One recipient only; the holder frees the list when Execute returns, after the transfer.
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + CleanAddress(fNData.ReciptAddress) + ">").c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> rcptHolder(rcpt, &curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);

  TMailDebug debug;
  debug.logsSsl = LogsSsl();
  // Every debug line goes through Log, so Redact applies to it as well.
  debug.log = [this](const std::string& line) { Log(line); };
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &MailDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &debug);
  // Verbose mode is what makes libcurl call MailDebug at all.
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
  // With an attachment, libcurl builds and encodes the MIME message. Without one, the whole
  // message text is built here.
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
    // Quotes and backslashes in the name became underscores, so the name cannot end the quoted
    // filename parameter early.
    curl_mime_filename(file, fileName.c_str());
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    headerList.reset(list);
    // For a MIME mail over SMTP, this list carries the top-level mail headers.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  } else {
    for (const auto& h : headers) upload.data += h + "\r\n";
    // The blank line after the headers starts the body, which is base64 so any UTF-8 HTML fits in
    // 76-character lines.
    upload.data += "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n";
    upload.data += Base64Lines(fNData.ReciptBody);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Tells libcurl the exact size ReadUpload will hand over.
    curl_easy_setopt(c, CURLOPT_INFILESIZE, static_cast<long>(upload.data.size()));
  }
  const CURLcode rc = curl_easy_perform(c);
  // The error buffer is preferred as it is usually more specific than the generic text for rc;
  // Fail also redacts the password.
  if (rc != CURLE_OK) Fail(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
}

TGoogleAppMail::TGoogleAppMail(const std::string& aParams, int aDBID) : TSMTPMail(aParams, aDBID) {
  fNData.NType = ntSSLMail;
  // Runs after TSMTPMail's constructor has read SERVERIP and SERVERPORT, so the Live Mail port
  // assigned below replaces any SERVERPORT given.
  const std::string provider = FParamList.Values("PROVIDER");
  if (provider == kGoogleAppMailProvider) {
    preset_ = true;
  } else if (provider == kLiveMailProvider) {
    fNData.ServerPort = kLiveMailPort;  // stored only; this preset sets no server
  }
}

// The preset's host and port; SERVERIP and SERVERPORT override each.
std::string TGoogleAppMail::ServerHost() const {
  // Unlike TSMTPMail, host and port stand alone. With the Google preset and no parameters, the
  // mail goes to smtp.gmail.com on 587; SERVERIP alone keeps the preset port.
  if (!fNData.ServerIP.empty()) return fNData.ServerIP;
  return preset_ ? kGoogleAppMailHost : "";
}
std::string TGoogleAppMail::ServerPortText() const {
  if (!fNData.ServerPort.empty()) return fNData.ServerPort;
  return preset_ ? kGoogleAppMailPort : "";
}

}  // namespace notify
