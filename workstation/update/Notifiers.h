// One-shot senders, each running once in a thread of its own and deleting
// itself when done: an SMS through an HTTPS gateway, a mail over SMTP (libcurl,
// TLS required), the export of an attachment into a folder, and a job
// callback. TNotifier creates the right sender from a parameter text; it also
// offers converters of a table to CSV or HTML. Plain C++, no Qt.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "HttpClient.h"
#include "StringList.h"

namespace notify {

enum TNotifierType : int {
  ntNone = 0,
  ntSMS = 1,
  ntSMTP = 2,
  ntSSLMail = 3,
  ntVOIP = 4,
  ntWeb = 5,
  ntSerial = 6,
  ntFile = 7,
  ntSystemJob = 8
};

enum TNotifyResult : uint8_t { nrNone = 0, nrOK = 1, nrError = 2 };

// The keys of the parameter text, in table order.
extern const std::array<std::string_view, 12> NotifierParamNames;
// Thread names by NType (for debuggers).
extern const std::array<std::string_view, 9> NotifierThreadNames;
// A name of the table above; "Base" for a type outside it.
std::string_view NotifierThreadName(int type);

// The presets of the TLS mail and the SMS gateway.
inline constexpr const char* kGoogleAppMailProvider = "Google Application Mail";
inline constexpr const char* kGoogleAppMailHost = "smtp.gmail.com";
inline constexpr const char* kGoogleAppMailPort = "587";
inline constexpr const char* kLiveMailProvider = "Live Mail";
inline constexpr const char* kLiveMailPort = "587";
inline constexpr const char* kSmsProvider = "Corvane SMS Service";
inline constexpr const char* kSmsGatewayDomain = "corvane-sms.com";

// The message of one sender (UTF-8 texts).
struct TNData {
  TNotifierType NType = ntNone;
  std::string UserName, Password, SenderName, SenderAddress, ReciptName, ReciptAddress, ReciptSubject,
      ReciptBody, Domain, URL, ServerIP, ServerPort, AttachmentName;
  bool HasAttachment = false;
  std::string AttachmentStream;  // bytes
  std::string FilePath, FileName;
};

class TBaseNotifier;
using TOnNotifyResult = std::function<void(TBaseNotifier* Sender, int aResult, const std::string& aError)>;
using TOnLog = std::function<void(TBaseNotifier* Sender, const std::string& AStr)>;
using TSystemJob = std::function<std::string()>;

class TBaseNotifier {
 public:
  TBaseNotifier(const std::string& aParams, int aDBID);
  virtual ~TBaseNotifier();
  TBaseNotifier(const TBaseNotifier&) = delete;
  TBaseNotifier& operator=(const TBaseNotifier&) = delete;

  virtual void ApplyParams();
  virtual void AddSender(const std::string& aName, const std::string& aAddress);
  virtual void AddRecipient(const std::string& aName, const std::string& aAddress);
  virtual void AddSubject(const std::string& aSubject);
  virtual void AddMessage(const comm::TStringList& aMessage);
  virtual void AddMessage(const std::string& aMessage);
  // Reads the file when it exists (its name becomes AttachmentName); else nothing.
  virtual void AddAttachmentFile(const std::string& aFile);
  virtual void AddAttachmentStream(const std::string& aName, const std::string& aData);
  virtual void AddURL(const std::string& aURL);
  // Starts the sender's thread. From then on the sender belongs to it and
  // deletes itself when done: the caller does not touch it again.
  virtual void Send();

  int DBID() const { return FDBID; }
  const TNData& NData() const { return fNData; }

  // Callbacks; both run in the sender's thread.
  TOnNotifyResult ResultFunction;
  TOnLog DoLog;
  TNotifyResult ErrorCode = nrNone;
  std::string ErrorMessage;
  // Transport of the network senders: time-outs, extra CA file, overrides for tests.
  update::THttpOptions Net;

  // Runs the sender in the calling thread (what the sender's thread does
  // before deleting it): Execute, then exactly one result report.
  void Run();

 protected:
  virtual void Execute();
  void Log(const std::string& text);
  void Fail(const std::string& message);
  // Replaces the password (and its base64 forms) in a text by "***".
  std::string Redact(std::string text) const;

  TNData fNData;
  int FDBID;
  comm::TStringList FParamList;
  TSystemJob fNSystemJob;
};

class TSMSMessage : public TBaseNotifier {
 public:
  TSMSMessage(const std::string& aParams, int aDBID);
  // The request address with every value URL-encoded; `forLog` shows "***"
  // for the user name and the password.
  std::string RequestUrl(bool forLog) const;

 protected:
  void Execute() override;
};

class TSMTPMail : public TBaseNotifier {
 public:
  TSMTPMail(const std::string& aParams, int aDBID);
  void ApplyParams() override;

 protected:
  void Execute() override;
  // Host and port to use; "" when none is configured.
  virtual std::string ServerHost() const;
  virtual std::string ServerPortText() const;
  virtual bool LogsSsl() const { return false; }
};

class TGoogleAppMail : public TSMTPMail {
 public:
  TGoogleAppMail(const std::string& aParams, int aDBID);

 protected:
  std::string ServerHost() const override;
  std::string ServerPortText() const override;
  bool LogsSsl() const override { return true; }

 private:
  bool preset_ = false;
};

class TFileExport : public TBaseNotifier {
 public:
  TFileExport(const std::string& aParams, int aDBID);

 protected:
  void Execute() override;
};

class TNSystemJob : public TBaseNotifier {
 public:
  TNSystemJob(const std::string& aParams, int aDBID);

 protected:
  void Execute() override;
};

// A table of display texts: the converters' input.
struct TDataSet {
  std::vector<std::string> FieldNames;
  std::vector<std::vector<std::string>> Records;
};

class TNotifier {
 public:
  // Creates the sender for the parameter text's TYPE (1, 2, 3, 7, 8), none
  // for any other; a TYPE that is not a number throws std::invalid_argument.
  // The factory does not own the sender: send it or delete it.
  TNotifier(const std::string& aParams, int aDBID);
  TBaseNotifier* Notifier() const { return FNotifier; }
  int DBID() const { return fDBID; }

  static std::string ConvertDataSetToCSV(const TDataSet& aDataSet, const std::string& CSVSeparator);
  static std::string ConvertDataSetToRecordHTML(const TDataSet& aDataSet, uint8_t BorderSize);
  static std::string ConvertDataSetToTableHTML(const TDataSet& aDataSet, uint8_t BorderSize);

 private:
  TBaseNotifier* FNotifier = nullptr;
  int fDBID;
};

// How long a program waits at exit for senders still running.
inline constexpr std::chrono::seconds kNotifierExitWait{15};

// Senders whose thread has not ended yet.
size_t RunningNotifiers();
// At exit: waits up to `limit` for the running senders, then aborts their
// transfers and waits up to `abortLimit` more. True when none is left.
bool WaitForNotifiers(std::chrono::milliseconds limit,
                      std::chrono::milliseconds abortLimit = std::chrono::milliseconds(2000));

// Mail helpers (exposed for tests): header values lose CR and LF; non-ASCII
// texts become RFC 2047 encoded words.
std::string HeaderText(std::string_view text);
std::string MailAddressHeader(std::string_view name, std::string_view address);
std::string HtmlEscape(std::string_view text);

}  // namespace notify
