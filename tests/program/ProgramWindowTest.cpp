// The program's main window with VeltranaTool's own services over the data
// module (virtual time, a real database file, the simulators): every error the
// window reports opens the exception report and adds one system-log line, and
// after the window has closed a mail outcome opens nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DME.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "Exception.h"
#include "FakePlatform.h"
#include "MainWindowFixture.h"
#include "NetTest.h"
#include "Notifiers.h"
#include "QtPlatform.h"
#include "RecordingView.h"
#include "ReportAppEnvironment.h"
#include "ScriptedPrompt.h"
#include "Startup.h"
#include "StderrCapture.h"
#include "ToolServices.h"
#include "Zarn200Models.h"

namespace {

GUITEST_REPORT_APP_ENVIRONMENT();
using TAppEnvironment = guitest::TReportAppEnvironment;
using dmetest::TRecordingView;

// The window with the program's services; nothing of them reaches a network.
struct TProgramWindow {
  // The services outlive the window.
  tool::TToolServices tool{TAppEnvironment::Application(), {}};
  mainwintest::TMainFixture f;

  TProgramWindow() {
    mainwin::TMainServices s = tool.MainServices();
    s.StartupUpdateCheck = nullptr;
    s.CheckForUpdate = nullptr;
    f.w = std::make_unique<mainwin::TfMain>(s);
    f.Open();
  }
  ~TProgramWindow() {
    f.w.reset();
    if (tool.Report()) tool.Report()->close();
    auto& app = TAppEnvironment::Application();
    app.ExceptionHandler = nullptr;
    comm::SetExceptionHook(nullptr);
  }
  report::TfException& Report() { return *tool.Report(); }
  std::vector<std::string> LogFile() {
    std::ifstream in(f.logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(ProgramWindow, TheReportIsReadyWithTheProgramsIcon) {
  TProgramWindow p;
  ASSERT_NE(p.tool.Report(), nullptr);
  EXPECT_FALSE(p.Report().Server);
  EXPECT_FALSE(p.Report().isVisible());
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  EXPECT_FALSE(p.f.w->windowIcon().isNull());
  EXPECT_FALSE(p.Report().windowIcon().isNull());
}

// Each failure shows the report window (no tray offscreen) and adds exactly
// one line to the system log, which the log file holds after the close. A
// post the data module refuses is no failure of the program: a warning box
// and one log line, the report stays closed.
TEST(ProgramWindow, AFailedExportShowsTheReportARefusedPostAWarningEachLogOneLine) {
  TProgramWindow p;
  ASSERT_FALSE(p.Report().TrayAvailable);
  struct TCase {
    const char* name;
    std::function<void()> fail;
    const char* holds;
  };
  std::vector<std::string> reported;
  {
    SCOPED_TRACE("refused post");
    const size_t before = p.f.w->LogLines().size();
    p.f.SelectCard(p.f.h.cardAlice);
    p.f.Click("dbnCardsEdit");
    p.f.Find<QLineEdit>("eCDName")->setMaxLength(100);
    p.f.Type("eCDName", QString(61, QChar('x')));
    p.f.Click("dbnCardEditPost");
    p.f.Click("dbnCardEditCancel");
    EXPECT_FALSE(p.Report().isVisible());
    EXPECT_EQ(p.f.prompt.Texts(guitest::TPromptRecord::pkMessage),
              (std::vector<QString>{"Name: at most 60 characters"}));
    const std::vector<std::string> lines = p.f.w->LogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "Name: at most 60 characters");
    reported.push_back(lines.back());
  }
  const std::vector<TCase> cases = {
      {"export",
       [&] {
         p.f.prompt.ChooseFile("/proc/x.csv");
         p.f.Action("aUsersExport")->trigger();
       },
       "/proc/x.csv"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    p.Report().close();
    const size_t before = p.f.w->LogLines().size();
    c.fail();
    EXPECT_TRUE(p.Report().isVisible());
    EXPECT_TRUE(p.Report().mExceptionDetails->toPlainText().contains(c.holds))
        << p.Report().mExceptionDetails->toPlainText().toStdString();
    const std::vector<std::string> lines = p.f.w->LogLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back().rfind("Application Exception. ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(c.holds), std::string::npos) << lines.back();
    reported.push_back(lines.back());
  }
  EXPECT_TRUE(p.f.w->close());
  const std::vector<std::string> file = p.LogFile();
  for (const std::string& line : reported) EXPECT_NE(std::find(file.begin(), file.end(), line), file.end()) << line;
}

// A loopback socket that takes connections and never says a word.
class TSilentServer {
 public:
  TSilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
    socklen_t n = sizeof a;
    if (ok_ && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0) port_ = ntohs(a.sin_port);
  }
  ~TSilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_ && port_ != 0; }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

// A report mail held by a server that never answers when the window closes:
// the shutdown waits for it, aborts it, and its failure goes to stderr and the
// trace; no dialog opens.
TEST(ProgramShutdown, NoDialogAfterTheMainWindowHasClosed) {
  fake::InstalledFakePlatform platform;
  platform.SetOnline(true);
  TSilentServer smtp;
  ASSERT_TRUE(smtp.Ok());
  nettest::TTempDir dir;
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  tool::TToolServices tool(TAppEnvironment::Application(), {{"report_mail_account", "reports@veltrana.test"},
                                                             {"report_mail_password", "pass"},
                                                             {"report_mail_recipient", "support@veltrana.test"},
                                                             {"report_mail_server", "127.0.0.1"},
                                                             {"report_mail_port", std::to_string(smtp.Port())}});
  std::vector<std::string> log;
  tool.MainServices().InstallExceptionReport("Veltrana Tool - ver 1.0.0.0",
                                             [&](const std::string& line) { log.push_back(line); });
  report::TfException& r = *tool.Report();
  r.TrayAvailable = false;
  r.ShowExeptionDialog("Application Exception.", std::string("boom"), nullptr, "i");
  ASSERT_TRUE(r.isVisible());
  ASSERT_TRUE(r.aSendMail->isEnabled());
  r.aSendMail->trigger();
  EXPECT_FALSE(r.isVisible());
  EXPECT_EQ(log, std::vector<std::string>{"Application Exception. boom"});

  testsupport::TStderrCapture capture(dir / "stderr.txt");
  tool.MainWindowClosed();
  // A report after the close opens nothing either.
  r.ShowExeptionDialog("Application Exception.", std::string("late"), nullptr, "i");
  startup::TStartup s;
  const auto start = std::chrono::steady_clock::now();
  startup::Shutdown(s, [] { notify::WaitForNotifiers(std::chrono::milliseconds(300)); });
  QCoreApplication::processEvents();
  const std::string err = capture.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(prompt.Records().empty());
  EXPECT_FALSE(r.isVisible());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  EXPECT_NE(err.find("Report not sent: "), std::string::npos) << err;
  EXPECT_NE(err.find("Application Exception. late"), std::string::npos) << err;
  TAppEnvironment::Application().ExceptionHandler = nullptr;
  comm::SetExceptionHook(nullptr);
}

// The data module over the Qt platform: a serial port on a pty path that
// does not exist, and a bridge on loopback that refuses, then accepts and drops the
// connection without a reply (so it is not back).
TEST(ProgramPorts, APortErrorAndTheBridgesConnectionAreLoggedWithTheirReasons) {
  platform_qt::QtPlatform qt;
  fake::ScopedPlatform installed(qt);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const quint16 port = server.serverPort();
  server.close();  // refused until it listens again
  const std::string bridge = "127.0.0.1:" + std::to_string(port);

  dbtest::TDatabaseCopy copy;
  db::TDatabase other;
  other.Open(copy.File());
  const int32_t area = dbtest::AddArea(other, "Area Q");
  const int32_t serialId = dbtest::AddPort(other, area, "Serial", "/dev/pts/vt-none");
  dbtest::AddController(other, serialId, "Zarn110", 1, comm::ztZarn1XX);
  const int32_t bridgeId = dbtest::AddPort(other, area, "Bridge", bridge);
  dbtest::AddController(other, bridgeId, "Zarn100", 1, 6);
  TRecordingView view;
  auto dm = std::make_unique<dme::TDME>(copy.File(), copy.Folder() / "none.conf");
  dm->Link().SetView(&view);
  dm->Link().SelectArea(area);
  auto count = [&](const std::string& line) {
    const std::vector<std::string> logs = view.Logs();
    return std::count(logs.begin(), logs.end(), line);
  };
  auto runUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
  };
  const std::string serialLine =
      "(ID:" + std::to_string(serialId) + ") Port Error Code 200. Status 0: No such file or directory";
  const std::string head = "(ID:" + std::to_string(bridgeId) + ") Connection to " + bridge + " ";

  dm->Session().SetCommunication(true);
  EXPECT_EQ(count(serialLine), 1) << testing::PrintToString(view.Logs());
  ASSERT_TRUE(runUntil([&] { return count(head + "cannot be made: Connection refused") == 1; }))
      << testing::PrintToString(view.Logs());

  // A bridge that accepts is back only with its first reply: this one says
  // nothing and closes again, so the line stays as it was reported.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
  ASSERT_TRUE(runUntil([&] { return server.hasPendingConnections(); }));
  QTcpSocket* accepted = server.nextPendingConnection();
  ASSERT_NE(accepted, nullptr);
  server.close();
  accepted->close();
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < settle)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  EXPECT_EQ(count(head + "is back"), 0) << testing::PrintToString(view.Logs());
  EXPECT_EQ(count(head + "lost: The remote host closed the connection"), 0) << testing::PrintToString(view.Logs());
  delete accepted;

  dm->Session().SetCommunication(false);
  dm.reset();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(count(head + "cannot be made: Connection refused"), 1);
}

}  // namespace
