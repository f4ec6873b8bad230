// The exception report: its text, the catching application, the window and
// the mail over STARTTLS to a loopback server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Exception.h"
#include "FakePlatform.h"
#include "GuiApp.h"
#include "ReportAppEnvironment.h"
#include "NetTest.h"
#include "Notifiers.h"
#include "Platform.h"
#include "ReportFacts.h"
#include "ScriptedPrompt.h"
#include "Settings.h"
#include "Signature.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "UpdateSettings.h"
#include "WebUpdate.h"
#include "WidgetDump.h"

namespace {

GUITEST_REPORT_APP_ENVIRONMENT();
using TAppEnvironment = guitest::TReportAppEnvironment;


// Dispatches posted events, such as queued calls, then runs one pass of the event loop.
void ProcessEvents() {
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents();
}

// Splits the report's details box into lines, which the tests check by index.
QStringList Lines(const report::TfException& r) { return r.mExceptionDetails->toPlainText().split('\n'); }

// Two processor blocks; only the first one's values are expected in the processor line.
constexpr const char* kCpuInfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n"
    "cpu MHz\t\t: 1799.501\n"
    "fdiv_bug\t: no\n"
    "flags\t\t: fpu mmx sse sse2 pni ssse3 lm nx\n"
    "\n"
    "processor\t: 1\n"
    "vendor_id\t: OtherVendor\n"
    "flags\t\t: 3dnow\n";

class ReportTest : public ::testing::Test {
 protected:
  // The fake platform reports online, and fixed cpuinfo and meminfo files make the processor and
  // memory lines predictable.
  void SetUp() override {
    platform_.SetOnline(true);
    nettest::WriteFile(dir_ / "cpuinfo", kCpuInfo);
    nettest::WriteFile(dir_ / "meminfo", "MemTotal:       16252928 kB\nMemFree:  100 kB\nMemAvailable:    8126464 kB\n");
  }
  // A report reading the test's machine files; an empty mail config leaves mail off.
  std::unique_ptr<report::TfException> MakeReport(update::TReportMailConfig mail = {}) {
    auto r = std::make_unique<report::TfException>(mail);
    r->CpuInfoFile = (dir_ / "cpuinfo").string();
    r->MemInfoFile = (dir_ / "meminfo").string();
    // Without a tray a non-server report opens its window without blocking, as WindowAndVisibility
    // shows.
    r->TrayAvailable = false;
    return r;
  }

  fake::InstalledFakePlatform platform_;
  nettest::TTempDir dir_;
};

TEST(ReportFacts, MachineLines) {
  // pni maps to SSE3, lm to 64 bits and nx to DEP, and 1799.501 MHz rounds to 1800.
  EXPECT_EQ(report::ProcessorLine(kCpuInfo),
            "Processor: GenuineIntel, Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz, 1800 MHz MMX SSE SSE2 SSE3 SSSE3 64 bits DEP");
  // fdiv_bug yes adds [FDIV Bug], mmxext and 3dnowext become MMXex and 3DNow!ex, and 300.4 MHz
  // rounds to 300.
  EXPECT_EQ(report::ProcessorLine("vendor_id: AuthenticAMD\nmodel name: K6\ncpu MHz: 300.4\nfdiv_bug: yes\n"
                                  "flags: mmxext mmx 3dnowext 3dnow sse4a\n"),
            "Processor: AuthenticAMD, K6, 300 MHz [FDIV Bug] MMXex MMX SSE4A 3DNow!ex 3DNow!");
  // Empty input still gives every field, with empty names and 0 MHz.
  EXPECT_EQ(report::ProcessorLine(""), "Processor: , , 0 MHz");
  // Sizes are MemTotal and MemAvailable divided by 1024: 2048 kB gives 2 and 1024 kB gives 1.
  EXPECT_EQ(report::MemoryLine("MemTotal: 2048 kB\nMemAvailable: 1024 kB\n"), "Memory: 2; free 1");
  EXPECT_EQ(report::MemoryLine(""), "Memory: 0; free 0");
  // The version is the kernel release's first two parts and the build its third part in lowercase
  // hex: 0 gives 0, and 218 gives da.
  EXPECT_EQ(report::SystemLine("Debian GNU/Linux 12 (bookworm)", "linux", "6.1.0-18-amd64"),
            "System   : Debian GNU/Linux 12 (bookworm) linux, Version: 6.1, Build: 0, \"6.1.0-18-amd64\"");
  EXPECT_EQ(report::SystemLine("X", "linux", "5.10.218"), "System   : X linux, Version: 5.10, Build: da, \"5.10.218\"");
}

TEST(ReportWhere, OwnersAndSenders) {
  QDialog dialog;
  dialog.setObjectName("dialog");
  auto* group = new QGroupBox(&dialog);
  group->setObjectName("group");
  auto* button = new QPushButton(group);
  button->setObjectName("button");
  // A widget's name is joined to its window's name, skipping the group between them.
  EXPECT_EQ(report::TfException::WhereLine(button), "Where: dialog.button");
  EXPECT_EQ(report::TfException::WhereLine(&dialog), "Where: dialog");  // a window has no owner
  dialog.setObjectName("");
  // An unnamed window leaves the widget's name alone.
  EXPECT_EQ(report::TfException::WhereLine(button), "Where: button");  // an unnamed owner
  QObject parent;
  parent.setObjectName("module");
  QObject child(&parent);
  child.setObjectName("timer");
  // A plain object is joined to its parent's name instead.
  EXPECT_EQ(report::TfException::WhereLine(&child), "Where: module.timer");
  qApp->setObjectName("VeltranaTool");
  EXPECT_EQ(report::TfException::WhereLine(qApp), "Where: VeltranaTool");
  // Without an object there is no Where line at all.
  EXPECT_EQ(report::TfException::WhereLine(nullptr), "");
}

TEST_F(ReportTest, ReportTextInOrder) {
  auto r = MakeReport();
  r->Product = "Veltrana Tool";
  QDialog dialog;
  dialog.setObjectName("dialog");
  auto* group = new QGroupBox(&dialog);
  auto* button = new QPushButton("Go", group);
  button->setObjectName("button");
  (new QVBoxLayout(group))->addWidget(button);
  dialog.show();
  // The dialog is made active with the button focused, so the active-controls section has a chain
  // to list.
  QApplication::setActiveWindow(&dialog);
  button->setFocus();
  ProcessEvents();
  r->ShowExeptionDialog("Application Exception.", std::string("boom"), button, "Application.OnException");
  const QStringList lines = Lines(*r);
  EXPECT_EQ(r->windowTitle(), "Application Exception.");
  ASSERT_GE(lines.size(), 12);
  EXPECT_EQ(lines[0], "Error message: Application Exception.");
  EXPECT_EQ(lines[1], "Error Details: boom");
  EXPECT_EQ(lines[2], "Where: dialog.button");
  EXPECT_EQ(lines[3], "Addtional information: Application.OnException");
  EXPECT_TRUE(lines[4].startsWith("Station IP: "));
  // The station IP must not be the loopback address.
  EXPECT_FALSE(lines[4].contains("127.0.0.1"));
  EXPECT_EQ(lines[5], "Product: Veltrana Tool");
  EXPECT_EQ(lines[6], "------ Main thread -------");
  EXPECT_EQ(lines[7], "Call stack for main thread");
  EXPECT_TRUE(lines[8].startsWith("Stack list, generated ")) << lines[8].toStdString();
  // Frames name functions, never raw addresses.
  const QString all = lines.join("\n");
  EXPECT_TRUE(all.contains("ShowExeptionDialog")) << all.toStdString();
  EXPECT_FALSE(all.contains(QRegularExpression("0x[0-9a-f]{6,}")));
  // The controls section runs from the focused widget up through its parents to the window; the
  // unnamed group shows as empty quotes.
  const int controls = lines.indexOf("------ Active controls -------");
  const int system = lines.indexOf("------ System and OS information -------");
  ASSERT_GT(controls, 8);
  EXPECT_EQ(lines[controls + 1], "Active Controls hierarchy:");
  EXPECT_EQ(lines[controls + 2], "QPushButton \"button\"");
  EXPECT_EQ(lines[controls + 3], "QGroupBox \"\"");
  EXPECT_EQ(lines[controls + 4], "QDialog \"dialog\"");
  // The system section follows the four control lines directly and ends the report with exactly
  // four lines.
  ASSERT_EQ(system, controls + 5);
  ASSERT_EQ(lines.size(), system + 5);
  EXPECT_TRUE(lines[system + 1].startsWith("System   : ")) << lines[system + 1].toStdString();
  EXPECT_EQ(lines[system + 2],
            "Processor: GenuineIntel, Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz, 1800 MHz MMX SSE SSE2 SSE3 SSSE3 64 bits DEP");
  // 16252928 kB total and 8126464 kB available divide by 1024 to 15872 and 7936; MemFree is not
  // used.
  EXPECT_EQ(lines[system + 3], "Memory: 15872; free 7936");
  EXPECT_TRUE(lines[system + 4].contains(QRegularExpression("^Display  : \\d+x\\d+ pixels, \\d+ bpp$")))
      << lines[system + 4].toStdString();
}

TEST_F(ReportTest, OptionalLines) {
  auto r = MakeReport();
  r->ShowExeptionDialog("Plain", std::nullopt, nullptr, "info");
  QStringList lines = Lines(*r);
  EXPECT_EQ(lines[0], "Error message: Plain");
  EXPECT_EQ(lines[1], "Addtional information: info");  // no details, no place
  EXPECT_TRUE(lines[2].startsWith("Station IP: "));
  EXPECT_EQ(lines[3], "------ Main thread -------");
  // Each call rebuilds the text, so Product and Customer appear only while set, in that order.
  r->Product = "P";
  r->Customer = "ACME";
  r->ShowExeptionDialog("Plain", std::nullopt, nullptr, "info");
  lines = Lines(*r);
  EXPECT_EQ(lines[3], "Product: P");
  EXPECT_EQ(lines[4], "Customer: ACME");
  r->Product = "";
  r->ShowExeptionDialog("Plain", std::nullopt, nullptr, "info");
  // With Product emptied its line goes and Customer moves up to index 3.
  EXPECT_EQ(Lines(*r)[3], "Customer: ACME");
}

TEST_F(ReportTest, WindowAndVisibility) {
  auto r = MakeReport();
  // A new report has a fixed size and title, a read-only details box, and mail off because the
  // config is empty.
  EXPECT_EQ(r->size(), QSize(394, 297));
  EXPECT_EQ(r->windowTitle(), "Exception");
  EXPECT_TRUE(r->mExceptionDetails->isReadOnly());
  EXPECT_FALSE(r->aSendMail->isEnabled());  // no mail settings
  // Log and ini names lie in the vendor folder under the data home; making a report creates that
  // folder but writes nothing in it.
  EXPECT_TRUE(r->AppLogName().startsWith(QString::fromStdString(TAppEnvironment::DataHome().string()) + "/Corvane/"));
  EXPECT_TRUE(r->AppLogName().endsWith(".log"));
  EXPECT_TRUE(r->AppIniName().endsWith(".ini"));
  EXPECT_TRUE(std::filesystem::is_directory(TAppEnvironment::DataHome() / "Corvane"));
  EXPECT_TRUE(std::filesystem::is_empty(TAppEnvironment::DataHome() / "Corvane"));
  // Server: the report is built, nothing is shown.
  r->ShowExeptionDialog("First", std::string("one"), nullptr, "i");
  EXPECT_FALSE(r->isVisible());
  EXPECT_EQ(Lines(*r)[0], "Error message: First");
  // Without a tray the window opens without blocking; the second report replaces the first.
  r->Server = false;
  r->mComments->setPlainText("old comment");
  r->ShowExeptionDialog("Second", std::string("two"), nullptr, "i");
  EXPECT_TRUE(r->isVisible());
  EXPECT_EQ(r->windowTitle(), "Second");
  EXPECT_EQ(Lines(*r)[1], "Error Details: two");
  // The second report also clears the comments box and drops the first report's details.
  EXPECT_EQ(r->mComments->toPlainText(), "");
  EXPECT_FALSE(r->mExceptionDetails->toPlainText().contains("one"));
  const QString dump = guitest::DumpWidgets(r.get());
  // The dump lists both buttons by object name; Send e-Mail is shown but stays disabled.
  EXPECT_TRUE(dump.contains("bSendMail QPushButton visible=1 enabled=0 \"Send e-Mail\"")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("bOk QPushButton visible=1 enabled=1 \"OK\"")) << dump.toStdString();
  r->close();
}

TEST_F(ReportTest, ThrowingBuilderGivesAMinimalReport) {
  auto r = MakeReport();
  // OnErrorEvent is called while the report is built; its throw is caught, traced at Error level,
  // and the details fall back to the message line alone.
  r->OnErrorEvent = [](QObject*, const QString&, int) { throw std::runtime_error("log receiver failed"); };
  comm::trace::SetLevel(comm::trace::Level::Error);
  testsupport::TStderrCapture capture(dir_ / "stderr.txt");
  r->ShowExeptionDialog("Broken", std::string("x"), nullptr, "i");
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);
  EXPECT_EQ(r->mExceptionDetails->toPlainText(), "Error message: Broken");
  EXPECT_NE(trace.find("Building the report failed: log receiver failed"), std::string::npos) << trace;
}

TEST_F(ReportTest, ExceptionsFromSlotsAndTheCommHookReachTheReport) {
  auto r = MakeReport();
  auto& app = TAppEnvironment::Application();
  // InstallHandlers routes exceptions from the event loop and from the comm hook into this report.
  r->InstallHandlers(app);
  QDialog dialog;
  dialog.setObjectName("dlg");
  auto* button = new QPushButton(&dialog);
  button->setObjectName("bThrow");
  // A queued call into the button that throws (Qt's own frames are built
  // without exception cleanups, so the throw comes straight from the call).
  QMetaObject::invokeMethod(button, [] { throw std::runtime_error("slot boom"); }, Qt::QueuedConnection);
  bool later = false;
  // A zero timer queued after the throw shows that the loop keeps running past the exception.
  QTimer::singleShot(0, [&] { later = true; });
  ProcessEvents();
  ProcessEvents();
  EXPECT_TRUE(later);  // the loop went on
  QStringList lines = Lines(*r);
  EXPECT_EQ(lines[0], "Error message: Application Exception.");
  EXPECT_EQ(lines[1], "Error Details: slot boom");
  // Where comes from the object the call was queued to, button bThrow in dialog dlg.
  EXPECT_EQ(lines[2], "Where: dlg.bThrow");
  EXPECT_EQ(lines[3], "Addtional information: Application.OnException");

  // Guarded runs the code and hands its exception to the hook under the given name, which becomes
  // the additional information; no Where line is given.
  comm::Guarded("TSerial.OnRead", [] { throw std::logic_error("hook boom"); });
  lines = Lines(*r);
  EXPECT_EQ(lines[1], "Error Details: hook boom");
  EXPECT_EQ(lines[2], "Addtional information: TSerial.OnRead");

  // An exception of unknown type.
  QMetaObject::invokeMethod(button, [] { throw 42; }, Qt::QueuedConnection);
  ProcessEvents();
  // An exception that is not a std::exception is reported as unknown exception.
  EXPECT_EQ(Lines(*r)[1], "Error Details: unknown exception");
  // Both handlers are removed so later tests do not report into this test's report after it is
  // deleted.
  app.ExceptionHandler = nullptr;
  comm::SetExceptionHook(nullptr);
}

// ---- mail, end to end

constexpr const char* kAccount = "reports@veltrana.test";
// The only password the loopback SMTP server accepts; the send test searches trace, stored mail
// and report text for it.
constexpr const char* kPassword = "Mail-Pass-77";

class ReportMailTest : public ReportTest {
 protected:
  void SetUp() override {
    // Keeps the base fixture's online state and machine files, then adds an SMTP server with
    // STARTTLS on loopback.
    ReportTest::SetUp();
    cert_ = nettest::MakeCertificate(dir_.Path());
    std::filesystem::create_directories(dir_ / "mail");
    nettest::TSmtpServerOptions o;
    o.MailDir = dir_ / "mail";
    o.Log = dir_ / "smtp.log";
    o.User = kAccount;
    o.Password = kPassword;
    o.Certificate = &cert_;
    smtp_ = std::make_unique<nettest::TSmtpServer>(o);
  }
  update::TReportMailConfig Mail(const std::string& password = kPassword) const {
    // The config comes from the same settings keys the program reads; ca_file lets the sender
    // verify the test certificate.
    return update::ReportMailConfigFromSettings({{"report_mail_account", kAccount},
                                                 {"report_mail_password", password},
                                                 {"report_mail_recipient", "support@veltrana.test"},
                                                 {"report_mail_server", "localhost"},
                                                 {"report_mail_port", std::to_string(smtp_->Port())},
                                                 {"ca_file", cert_.Cert.string()}});
  }
  // Runs the loop until the prompt shows a message (the mail's outcome).
  bool WaitForOutcome(const guitest::TScriptedPrompt& prompt, int ms = 20000) {
    // The loop is pumped every 10 ms until a message shows or the time runs out, then sender
    // threads get 5000 ms to end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (prompt.Texts(guitest::TPromptRecord::pkMessage).empty()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return notify::WaitForNotifiers(std::chrono::milliseconds(5000));
  }

  nettest::TTestCertificate cert_;
  std::unique_ptr<nettest::TSmtpServer> smtp_;
};

TEST_F(ReportMailTest, SendEMailDeliversTheReport) {
  guitest::TScriptedPrompt prompt;
  // While scoped lives, prompts go to the scripted prompt, whose recorded texts the test reads.
  ui::TScopedPrompt scoped(prompt);
  auto r = MakeReport(Mail());
  ASSERT_TRUE(r->aSendMail->isEnabled());
  r->ShowExeptionDialog("Application Exception.", std::string("x < y"), nullptr, "i");
  r->mComments->setPlainText(QString::fromUtf8("Привет <b>"));
  comm::trace::SetLevel(comm::trace::Level::Method);
  testsupport::TStderrCapture capture(dir_ / "stderr.txt");
  int result = -1;
  QObject::connect(r.get(), &QDialog::finished, [&](int code) { result = code; });
  r->open();
  // Triggering Send e-Mail closes the dialog right away with result 4, before the mail is done;
  // its outcome comes later as a prompt message.
  r->aSendMail->trigger();
  EXPECT_EQ(result, 4);
  ASSERT_TRUE(WaitForOutcome(prompt));
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);
  EXPECT_EQ(prompt.Texts(guitest::TPromptRecord::pkMessage), std::vector<QString>{"Report sent."});
  ASSERT_TRUE(smtp_->WaitForMessages(1, 5000));
  const auto parsed = QJsonDocument::fromJson(QByteArray::fromStdString(smtp_->Parsed().at(0))).object();
  EXPECT_EQ(parsed["subject"].toString(), "Application Exception.");
  EXPECT_EQ(parsed["from"].toString(), QString("Veltrana Exception System <") + kAccount + ">");
  EXPECT_EQ(parsed["to"].toString(), "Veltrana Support <support@veltrana.test>");
  const QString body = parsed["parts"].toArray()[0].toObject()["text"].toString();
  // The body is the report text, a blank line and the comments, HTML-escaped as a whole inside
  // pre.
  const QString expected =
      "<pre>" + (r->mExceptionDetails->toPlainText() + "\n\n" + QString::fromUtf8("Привет <b>")).toHtmlEscaped() + "</pre>";
  EXPECT_EQ(body, expected);
  EXPECT_TRUE(body.contains("Error Details: x &lt; y"));
  // The password is nowhere but in the login.
  for (const std::string& text : {trace, nettest::ReadFile(dir_ / "mail/1.eml"),
                                  r->mExceptionDetails->toPlainText().toStdString()}) {
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    EXPECT_EQ(text.find(update::EncodeBase64(kPassword)), std::string::npos);
  }
}

TEST_F(ReportMailTest, WrongPasswordShowsReportNotSent) {
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  auto r = MakeReport(Mail("not-the-password"));
  r->ShowExeptionDialog("Application Exception.", std::string("e"), nullptr, "i");
  r->aSendMail->trigger();
  ASSERT_TRUE(WaitForOutcome(prompt));
  const auto texts = prompt.Texts(guitest::TPromptRecord::pkMessage);
  ASSERT_EQ(texts.size(), 1u);
  // The failure message starts with Report not sent: and gives a reason that does not contain the
  // rejected password.
  EXPECT_TRUE(texts[0].startsWith("Report not sent: ")) << texts[0].toStdString();
  EXPECT_FALSE(texts[0].contains("not-the-password"));
  EXPECT_TRUE(smtp_->Messages().empty());
}

// ---- settings

TEST_F(ReportTest, SettingsWithoutTheNewKeysGiveTheDefaults) {
  // A settings file without the report and update keys, so every value read from it is a default.
  nettest::WriteFile(dir_ / "old.conf", "# an older settings file\ndb_password=x\n");
  const auto settings = db::ReadSettings(dir_ / "old.conf");
  const auto mail = update::ReportMailConfigFromSettings(settings);
  EXPECT_FALSE(mail.Complete());
  auto r = MakeReport(mail);
  EXPECT_FALSE(r->aSendMail->isEnabled());
  const auto config = update::UpdateConfigFromSettings(settings);
  EXPECT_EQ(config.BaseUrl, update::kDefaultUpdateBaseUrl);
  update::TWebUpdate check(config, std::string("/nonexistent/VeltranaTool"));
  // Self update fails without a public key and says why in LastError.
  EXPECT_FALSE(check.SelfUpdate("", "/nonexistent/VeltranaTool"));
  EXPECT_EQ(check.LastError(), "no update key is set");

  // The template lists every key; its mail account is empty, so the mail stays off.
  const auto tmpl = db::ReadSettings(VELTRANA_SETTINGS_TEMPLATE);
  for (const char* key : {update::kUpdateBaseUrlKey, update::kUpdatePublicKeyKey, update::kCaFileKey,
                          update::kReportMailAccountKey, update::kReportMailPasswordKey,
                          update::kReportMailRecipientKey, update::kReportMailServerKey, update::kReportMailPortKey}) {
    // Each key appears exactly once in the template.
    EXPECT_EQ(tmpl.count(key), 1u) << key;
  }
  // No mail password ships with the program: it is set in the settings beside it.
  EXPECT_TRUE(tmpl.at(update::kReportMailPasswordKey).empty());
  EXPECT_FALSE(update::ReportMailConfigFromSettings(tmpl).Complete());
}

TEST_F(ReportTest, MailNeedsOnlineAndAllThreeSettings) {
  // Account, password and recipient are the three values set; server, port and the rest stay
  // empty, yet mail is on.
  update::TReportMailConfig mail{"a@b.test", "pw", "s@b.test", "", "", "", {}};
  EXPECT_TRUE(MakeReport(mail)->aSendMail->isEnabled());
  // Going offline turns mail off, as does clearing the recipient.
  platform_.SetOnline(false);
  EXPECT_FALSE(MakeReport(mail)->aSendMail->isEnabled());
  platform_.SetOnline(true);
  mail.Recipient.clear();
  EXPECT_FALSE(MakeReport(mail)->aSendMail->isEnabled());
}

}  // namespace
