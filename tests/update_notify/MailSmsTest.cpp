// The mail and SMS senders against loopback servers (SMTP with STARTTLS,
// HTTPS), with certificates made at test time.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <map>

#include "NetTest.h"
#include "NotifyTestSupport.h"
#include "Signature.h"
#include "StderrCapture.h"
#include "Trace.h"

namespace {

using notify::TNotifier;
using notifytest::Json;

constexpr const char* kUser = "reports@veltrana.test";
// These are the only credentials the loopback SMTP server accepts, and ExpectNoSecret searches
// every captured text for this password in its plain and encoded forms.
constexpr const char* kPassword = "S3cret%pw";

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate names the preset mail host, so a sender that checks that host name against
    // CaFile still verifies while its connection is redirected to loopback.
    cert_ = nettest::MakeCertificate(dir_.Path(), {notify::kGoogleAppMailHost});
    std::filesystem::create_directories(dir_ / "mail");
  }
  nettest::TSmtpServer& StartSmtp(bool tls = true) {
    nettest::TSmtpServerOptions o;
    o.MailDir = dir_ / "mail";
    o.Log = dir_ / "smtp.log";
    o.User = kUser;
    o.Password = kPassword;
    // A null certificate gives a server without TLS, which ServerWithoutStartTlsGetsNoLogin relies
    // on; each call replaces the server held in smtp_.
    o.Certificate = tls ? &cert_ : nullptr;
    smtp_ = std::make_unique<nettest::TSmtpServer>(o);
    return *smtp_;
  }
  // A TLS mail sender to the loopback server.
  notify::TBaseNotifier* Mail(const std::string& password = kPassword, bool presetHost = false) {
    // Parameter lines are split by a bare \r here; the factory accepts \r, \n or \r\n alike.
    std::string params = std::string("TYPE=3\rPROVIDER=Google Application Mail\rUSERNAME=") + kUser +
                         "\rUSERPASSWORD=" + password;
    // With presetHost the SERVERIP and SERVERPORT lines are left out, so the provider preset
    // supplies host and port and ConnectTo does the redirect instead.
    if (!presetHost) params += "\rSERVERIP=localhost\rSERVERPORT=" + std::to_string(smtp_->Port());
    // The sender outlives the factory f; after Send its thread reports and then deletes it, so the
    // tests reach it only through the collector once Send is called.
    TNotifier f(params, 0);
    auto* n = f.Notifier();
    n->Net.CaFile = cert_.Cert.string();
    // ConnectTo maps the preset host on port 587 to the loopback server's port, keeping the host
    // name the certificate was made for.
    if (presetHost)
      n->Net.ConnectTo = {std::string(notify::kGoogleAppMailHost) + ":587:127.0.0.1:" + std::to_string(smtp_->Port())};
    n->AddSender("Veltrana Exception System", kUser);
    n->AddRecipient("Veltrana Support", "support@veltrana.test");
    return n;
  }

  // dir_ is declared first, so cert_ and smtp_, which use files in it, are destroyed before it.
  nettest::TTempDir dir_;
  nettest::TTestCertificate cert_;
  std::unique_ptr<nettest::TSmtpServer> smtp_;
  // Receives results and log lines from the sender thread; Attach gives the sender lambdas holding
  // its address, so it must outlive that thread.
  notifytest::TCollector c_;
};

// Fails if text holds the password as such, its Base64 form, or the Base64 of the SASL PLAIN login
// string NUL user NUL password that AUTH PLAIN sends.
void ExpectNoSecret(const std::string& text, const std::string& password) {
  EXPECT_EQ(text.find(password), std::string::npos) << text;
  EXPECT_EQ(text.find(update::EncodeBase64(password)), std::string::npos) << text;
  EXPECT_EQ(text.find(update::EncodeBase64(std::string(1, '\0') + kUser + '\0' + password)), std::string::npos)
      << text;
}

TEST_F(MailTest, PresetHostOnPort587OverStartTlsWithAttachment) {
  auto& smtp = StartSmtp();
  auto* n = Mail(kPassword, true);
  // The CR LF in the subject tries to add a Bcc header; the parsed subject shows the break removed
  // and the text kept on one line.
  n->AddSubject("Cards export\r\nBcc: evil@x.test");
  n->AddMessage("<p>Report < 5 – Привет</p>");
  n->AddAttachmentStream("cards.csv", "\"Card\",\"Name\"\r\"1\",\"Ann\"\r");
  c_.Attach(*n);
  // Method-level trace goes to stderr, captured to a file so the trace can be searched for the
  // password too.
  comm::trace::SetLevel(comm::trace::Level::Method);
  testsupport::TStderrCapture capture(dir_ / "stderr.txt");
  n->Send();
  ASSERT_TRUE(c_.WaitDone());
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);
  // Code 2 with an empty text is success; the failing cases report 3 with an error text.
  EXPECT_EQ(c_.results.at(0), (std::pair<int, std::string>{2, ""})) << c_.AllLogs();
  ASSERT_TRUE(smtp.WaitForMessages(1, 5000));
  const auto parsed = Json(smtp.Parsed().at(0));
  EXPECT_EQ(parsed["subject"].toString(), "Cards exportBcc: evil@x.test");
  EXPECT_EQ(parsed["type"].toString(), "multipart/mixed");
  const auto parts = parsed["parts"].toArray();
  // The attachment makes the message multipart/mixed: the HTML body first, then the CSV with its
  // bare \r line ends kept byte for byte.
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts[0].toObject()["type"].toString(), "text/html");
  EXPECT_EQ(parts[0].toObject()["charset"].toString(), "utf-8");
  EXPECT_EQ(parts[0].toObject()["text"].toString(), QString::fromUtf8("<p>Report < 5 – Привет</p>"));
  EXPECT_EQ(parts[1].toObject()["type"].toString(), "text/csv");
  EXPECT_EQ(parts[1].toObject()["filename"].toString(), "cards.csv");
  EXPECT_EQ(parts[1].toObject()["text"].toString(), "\"Card\",\"Name\"\r\"1\",\"Ann\"\r");
  const auto envelope = Json(smtp.Envelopes().at(0));
  EXPECT_EQ(envelope["from"].toString(), kUser);
  EXPECT_EQ(envelope["to"].toArray().at(0).toString(), "support@veltrana.test");
  EXPECT_EQ(envelope["user"].toString(), kUser);
  const std::string logs = c_.AllLogs();
  EXPECT_NE(logs.find("SSL Status: "), std::string::npos) << logs;
  EXPECT_NE(logs.find("SMTP Status: STARTTLS"), std::string::npos) << logs;
  // The AUTH command is logged with its argument masked as ***.
  EXPECT_NE(logs.find("SMTP Status: AUTH ***"), std::string::npos) << logs;
  ExpectNoSecret(logs, kPassword);
  ExpectNoSecret(trace, kPassword);
  // The server stores messages under MailDir; 1.eml is read as the first one.
  ExpectNoSecret(nettest::ReadFile(dir_ / "mail/1.eml"), kPassword);
  // STARTTLS came before AUTH.
  const std::string serverLog = smtp.Log();
  EXPECT_LT(serverLog.find("STARTTLS"), serverLog.find("AUTH")) << serverLog;
}

TEST_F(MailTest, SinglePartUtf8Body) {
  auto& smtp = StartSmtp();
  auto* n = Mail();
  n->AddSubject("Ошибка: <x>");
  n->AddMessage("<pre>a &lt; b\nПривет</pre>");
  c_.Attach(*n);
  n->Send();
  ASSERT_TRUE(c_.WaitDone());
  EXPECT_EQ(c_.results.at(0).first, 2) << c_.AllLogs();
  ASSERT_TRUE(smtp.WaitForMessages(1, 5000));
  const auto parsed = Json(smtp.Parsed().at(0));
  EXPECT_EQ(parsed["subject"].toString(), QString::fromUtf8("Ошибка: <x>"));
  EXPECT_EQ(parsed["type"].toString(), "text/html");
  // Sender and recipient headers take the form name <address> from AddSender and AddRecipient.
  EXPECT_EQ(parsed["from"].toString(), QString("Veltrana Exception System <") + kUser + ">");
  EXPECT_EQ(parsed["to"].toString(), "Veltrana Support <support@veltrana.test>");
  EXPECT_EQ(parsed["parts"].toArray()[0].toObject()["text"].toString(), QString::fromUtf8("<pre>a &lt; b\nПривет</pre>"));
}

TEST_F(MailTest, ServerWithoutStartTlsGetsNoLogin) {
  auto& smtp = StartSmtp(false);
  auto* n = Mail();
  n->AddSubject("s");
  c_.Attach(*n);
  n->Send();
  ASSERT_TRUE(c_.WaitDone());
  // Without STARTTLS on offer the sender ends with code 3 and a reason before any AUTH, so the
  // password never goes over an unencrypted link.
  EXPECT_EQ(c_.results.at(0).first, 3);
  EXPECT_FALSE(c_.results.at(0).second.empty());
  EXPECT_EQ(smtp.Log().find("AUTH"), std::string::npos) << smtp.Log();
  EXPECT_TRUE(smtp.Messages().empty());
}

TEST_F(MailTest, WrongPasswordIsAnError) {
  auto& smtp = StartSmtp();
  auto* n = Mail("wrong-pass");
  n->AddSubject("s");
  c_.Attach(*n);
  n->Send();
  ASSERT_TRUE(c_.WaitDone());
  EXPECT_EQ(c_.results.at(0).first, 3);
  EXPECT_NE(smtp.Log().find("AUTH-RESULT failed"), std::string::npos);
  // The error text and logs of a failed login must not echo the rejected password either.
  ExpectNoSecret(c_.AllLogs() + c_.results.at(0).second, "wrong-pass");
  EXPECT_TRUE(smtp.Messages().empty());
}

TEST_F(MailTest, PlainSenderWithoutServer) {
  // TYPE=2 is the plain SMTP sender; without SERVERIP it fails with the fixed text checked below.
  TNotifier f("TYPE=2\nUSERNAME=a\nUSERPASSWORD=b", 0);
  c_.Attach(*f.Notifier());
  f.Notifier()->Send();
  ASSERT_TRUE(c_.WaitDone());
  EXPECT_EQ(c_.results.at(0), (std::pair<int, std::string>{3, "No SMTP server configured"}));
}

TEST_F(MailTest, ExitWhileASenderWaitsOnASilentServer) {
  nettest::THttpServerOptions o;
  o.Root = dir_.Path();
  o.Log = dir_ / "silent.log";
  // Silent keeps the server from answering, so the sender stays waiting for a reply.
  o.Silent = true;
  nettest::THttpServer silent(o);
  TNotifier f("TYPE=2\nSERVERIP=127.0.0.1\nSERVERPORT=" + std::to_string(silent.Port()), 0);
  c_.Attach(*f.Notifier());
  f.Notifier()->Send();
  // The sender's thread is still running right after Send, which is the state this test needs.
  EXPECT_EQ(notify::RunningNotifiers(), 1u);
  const auto start = std::chrono::steady_clock::now();
  // WaitForNotifiers must bring that thread to an end within its 3000 ms bound; the elapsed-time
  // check allows 500 ms beyond it.
  EXPECT_TRUE(notify::WaitForNotifiers(std::chrono::milliseconds(500), std::chrono::milliseconds(3000)));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 3500);
  EXPECT_EQ(notify::RunningNotifiers(), 0u);
  // The ended sender still reported once, with error code 3; the lock matches how the sender
  // thread writes results.
  std::lock_guard lock(c_.mutex);
  ASSERT_EQ(c_.results.size(), 1u);
  EXPECT_EQ(c_.results[0].first, 3);
}

// ---- SMS

class SmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::string("www.") + notify::kSmsGatewayDomain;
    cert_ = nettest::MakeCertificate(dir_.Path(), {host_});
    std::filesystem::create_directories(dir_ / "www/myaccount");
    // sendsms.php is served as a file whose body is OK; OnlyStatus200IsSuccess writes a sibling
    // .status file to change the answer's status.
    nettest::WriteFile(dir_ / "www/myaccount/sendsms.php", "OK");
    nettest::THttpServerOptions o;
    o.Root = dir_ / "www";
    o.Log = dir_ / "requests.log";
    o.Certificate = &cert_;
    server_ = std::make_unique<nettest::THttpServer>(o);
  }
  notify::TBaseNotifier* Sms(const std::string& params) {
    // Parameter lines use \n; each call makes a new sender with the collector attached.
    TNotifier f("TYPE=1\nPROVIDER=Corvane SMS Service\n" + params, 0);
    auto* n = f.Notifier();
    n->Net.CaFile = cert_.Cert.string();
    n->Net.ConnectTo = {host_ + ":443:127.0.0.1:" + std::to_string(server_->Port())};
    c_.Attach(*n);
    return n;
  }

  nettest::TTempDir dir_;
  nettest::TTestCertificate cert_;
  std::string host_;
  std::unique_ptr<nettest::THttpServer> server_;
  notifytest::TCollector c_;
};

TEST_F(SmsTest, ValuesArriveExactlyAndCredentialsAreNotLogged) {
  // User, password, sender number, recipient and text hold &, =, %, + and spaces, so they arrive
  // unchanged only if each query value is percent-encoded.
  const std::string user = "us&er=1";
  const std::string password = "p%w d&to=x";
  auto* n = Sms("USERNAME=" + user + "\nUSERPASSWORD=" + password + "\nURL=+100 200");
  n->AddRecipient("", "+7 (900) & 1");
  n->AddMessage("Тревога: door=3 & 50% open");
  n->Send();
  ASSERT_TRUE(c_.WaitDone());
  EXPECT_EQ(c_.results.at(0), (std::pair<int, std::string>{2, ""})) << c_.AllLogs();
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto request = Json(requests[0]);
  EXPECT_EQ(request["method"].toString(), "POST");
  // The query is read back from the request path and fully decoded; URL in the parameters becomes
  // the from value.
  const QUrl url("https://x" + request["path"].toString());
  EXPECT_EQ(url.path(), "/myaccount/sendsms.php");
  const QUrlQuery query(url);
  std::map<std::string, std::string> got;
  for (const auto& item : query.queryItems(QUrl::FullyDecoded)) got[item.first.toStdString()] = item.second.toStdString();
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"username", user},
                                                     {"password", password},
                                                     {"from", "+100 200"},
                                                     {"to", "+7 (900) & 1"},
                                                     {"text", "Тревога: door=3 & 50% open"}}));
  const std::string logs = c_.AllLogs();
  // The log shows the request URL with username and password replaced by ***.
  EXPECT_NE(logs.find("Sending SMS: https://www.corvane-sms.com/myaccount/sendsms.php?username=***&password=***&from="),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("Response SMS: HTTP/1.1 200 OK"), std::string::npos) << logs;
  // Neither credential appears in the logs in its percent-encoded form either.
  EXPECT_EQ(logs.find("us%26er"), std::string::npos);
  EXPECT_EQ(logs.find("p%25w"), std::string::npos);
}

TEST_F(SmsTest, OnlyStatus200IsSuccess) {
  // 201 is rejected as well as 500; the error text is the response's status line.
  for (const char* status : {"201 Created", "500 Internal Server Error"}) {
    nettest::WriteFile(dir_ / "www/myaccount/sendsms.php.status", status);
    // results is cleared between rounds so WaitDone waits for this round's report.
    c_.results.clear();
    auto* n = Sms("USERNAME=u\nUSERPASSWORD=p");
    n->Send();
    ASSERT_TRUE(c_.WaitDone());
    ASSERT_EQ(c_.results.size(), 1u);
    EXPECT_EQ(c_.results[0], (std::pair<int, std::string>{3, std::string("HTTP/1.1 ") + status}));
  }
}

TEST_F(SmsTest, RefusedConnectionGivesOneErrorReport) {
  auto* n = Sms("USERNAME=u\nUSERPASSWORD=p");
  // Port 1 on loopback has no listener, so the connection is refused; the sender still reports
  // exactly once.
  n->Net.ConnectTo = {host_ + ":443:127.0.0.1:1"};
  n->Send();
  ASSERT_TRUE(c_.WaitDone());
  std::lock_guard lock(c_.mutex);
  ASSERT_EQ(c_.results.size(), 1u);
  EXPECT_EQ(c_.results[0].first, 3);
  EXPECT_FALSE(c_.results[0].second.empty());
}

}  // namespace
