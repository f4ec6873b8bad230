// The services VeltranaTool hands its main window: every one is there, the
// update check and dialog reach the configured server, and the exception
// report becomes the application's handler with the window's caption.
#include <QApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "Exception.h"
#include "GuiApp.h"
#include "ReportAppEnvironment.h"
#include "Platform.h"
#include "ScriptedPrompt.h"
#include "ToolServices.h"
#include "Update.h"
#include "UpdateFixture.h"

namespace {

GUITEST_REPORT_APP_ENVIRONMENT();
using TAppEnvironment = guitest::TReportAppEnvironment;


// Closes the next modal dialog with this result once it is shown, and tells
// which dialog it was.
class TModalCloser {
 public:
  // Polls every 20 ms instead of waiting for a show event, so it also catches a dialog opened with
  // exec() inside the call under test: the timer fires from that dialog's own modal loop. It keeps
  // polling for as long as the object lives, so each dialog shown in that time is closed and
  // recorded.
  explicit TModalCloser(int result) : result_(result) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        closed_.push_back(d->objectName());
        // The text is read before done(result_), which ends the dialog's modal loop. A dialog with
        // no child named mLog adds nothing here, so Logs() can be shorter than Closed().
        if (auto* log = d->findChild<QPlainTextEdit*>("mLog")) logs_.push_back(log->toPlainText());
        d->done(result_);
      }
    });
    timer_.start();
  }
  const QStringList& Closed() const { return closed_; }
  const QStringList& Logs() const { return logs_; }

 private:
  int result_;
  QTimer timer_;
  QStringList closed_, logs_;
};

// Settings() points update_base_url at the fixture's server, so each check and dialog below asks
// that server.
class ToolServicesTest : public updatetest::TUpdateTest {
 protected:
  std::map<std::string, std::string> Settings() const { return {{"update_base_url", Config().BaseUrl}}; }
  guitest::TScriptedPrompt prompt_;
  // Members are built in declaration order, so prompt_ exists before scoped_ takes it and outlives
  // it. While scoped_ lives, questions and messages go to prompt_, where Texts() and Records()
  // read them back.
  ui::TScopedPrompt scoped_{prompt_};
};

TEST_F(ToolServicesTest, EveryServiceOfTheWindowIsThere) {
  StartServer();
  tool::TToolServices tool(TAppEnvironment::Application(), Settings());
  const mainwin::TMainServices s = tool.MainServices();
  // Converting each member to bool checks only that it is set, not what it does. Pairing it with
  // its name makes a failure say which one is missing.
  const std::vector<std::pair<const char*, bool>> present = {
      {"EditConfiguration", bool(s.EditConfiguration)},
      {"RunWizard", bool(s.RunWizard)},
      {"CheckForUpdate", bool(s.CheckForUpdate)},
      {"StartupUpdateCheck", bool(s.StartupUpdateCheck)},
      {"InstallExceptionReport", bool(s.InstallExceptionReport)},
      {"ReportError", bool(s.ReportError)},
      {"CreateAbout", bool(s.CreateAbout)},
      {"ShowAbout", bool(s.ShowAbout)},
      {"RunDoorList", bool(s.RunDoorList)},
      {"Export", bool(s.Export)}};
  for (const auto& [name, set] : present) EXPECT_TRUE(set) << name;
  EXPECT_EQ(tool.UpdateConfig().BaseUrl, Config().BaseUrl);
}

TEST_F(ToolServicesTest, TheStartUpCheckShowsTheOfferThenAsksTheQuestion) {
  auto& server = StartServer();
  WriteVersions(ProgramName() + ".Version=99.0.0.1\n" + ProgramName() + ".Date=13.12.2026\n");
  tool::TToolServices tool(TAppEnvironment::Application(), Settings());
  const mainwin::TMainServices s = tool.MainServices();

  // Without a signing key nothing could be installed: the offer says so
  // and asks nothing.
  {
    // The braces end the closer, and with it its timer, before the prompts are checked and before
    // the next closer starts. This first check makes exactly one request, so 1 is expected here
    // and 2 after the second check.
    TModalCloser closer(QDialog::Accepted);
    EXPECT_FALSE(s.StartupUpdateCheck(nullptr));
    EXPECT_EQ(closer.Closed(), QStringList{"UpdateDialog"});
  }
  EXPECT_TRUE(prompt_.Texts(guitest::TPromptRecord::pkQuestion).empty());
  EXPECT_EQ(prompt_.Texts(guitest::TPromptRecord::pkMessage),
            std::vector<QString>{"Version 99.0.0.1 cannot be installed here: no update key is set. The setting "
                                 "update_public_key in VeltranaTool.conf must hold the update key."});
  EXPECT_EQ(server.Requests().size(), 1u);

  // With a key: No starts nothing.
  prompt_.Clear();
  auto settings = Settings();
  settings["update_public_key"] = nettest::MakeSigningKey(dir_.Path(), "key").PublicKeyBase64;
  tool::TToolServices keyed(TAppEnvironment::Application(), settings);
  {
    TModalCloser closer(QDialog::Accepted);
    // The one question is answered No, so nothing is started and StartupUpdateCheck returns false,
    // though the dialog was still shown.
    prompt_.AnswerNo();
    EXPECT_FALSE(keyed.MainServices().StartupUpdateCheck(nullptr));
    EXPECT_EQ(closer.Closed(), QStringList{"UpdateDialog"});
  }
  ASSERT_EQ(prompt_.Texts(guitest::TPromptRecord::pkQuestion).size(), 1u);
  EXPECT_EQ(prompt_.Texts(guitest::TPromptRecord::pkQuestion)[0],
            "Would you like to make self update to last version of " + QCoreApplication::applicationName() +
                ". We strongly suggest to do it!");
  EXPECT_TRUE(prompt_.Texts(guitest::TPromptRecord::pkMessage).empty());
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(ToolServicesTest, NoNewerVersionAsksNothing) {
  StartServer();
  WriteVersions(ProgramName() + ".Version=0.0.0.1\n");
  tool::TToolServices tool(TAppEnvironment::Application(), Settings());
  TModalCloser closer(QDialog::Accepted);
  EXPECT_FALSE(tool.MainServices().StartupUpdateCheck(nullptr));
  EXPECT_TRUE(closer.Closed().isEmpty());
  EXPECT_TRUE(prompt_.Records().empty());
}

TEST_F(ToolServicesTest, CheckForUpdateGivesTheDialogsResult) {
  StartServer();
  tool::TToolServices tool(TAppEnvironment::Application(), Settings());
  // The closer ends the dialog with 1, and CheckForUpdate must hand back exactly that value.
  TModalCloser closer(1);
  EXPECT_EQ(tool.MainServices().CheckForUpdate(nullptr, "Veltrana Tool - ver 1.0.0.0", "/opt/v/VeltranaTool",
                                                "1.0.0.0"),
            1);
  ASSERT_EQ(closer.Logs().size(), 1);
  EXPECT_TRUE(closer.Logs()[0].contains("You are using Veltrana Tool - ver 1.0.0.0. Your version is 1.0.0.0. "))
      << closer.Logs()[0].toStdString();
}

TEST_F(ToolServicesTest, TheReportIsTheApplicationsHandlerWithTheCaption) {
  StartServer();
  auto& app = TAppEnvironment::Application();
  tool::TToolServices tool(app, Settings());
  const mainwin::TMainServices s = tool.MainServices();
  // An error before the report exists only reaches the trace.
  s.ReportError("too early");
  // Report() stays null until InstallExceptionReport, so a ReportError made before it must not
  // create one.
  EXPECT_EQ(tool.Report(), nullptr);

  std::vector<std::string> log;
  s.InstallExceptionReport("Veltrana Tool - ver 1.0.0.0", [&](const std::string& line) { log.push_back(line); });
  ASSERT_NE(tool.Report(), nullptr);
  tool.Report()->TrayAvailable = false;
  EXPECT_EQ(tool.Report()->Product, "Veltrana Tool - ver 1.0.0.0");
  EXPECT_FALSE(tool.Report()->Server);
  auto lines = [&] { return tool.Report()->mExceptionDetails->toPlainText().split('\n'); };

  // An exception escaping a handler.
  QPushButton button;
  button.setObjectName("bThrow");
  // A queued call makes the throw happen during event delivery, where the application's handler
  // catches it. sendPostedEvents delivers the call, and processEvents lets the report show.
  QMetaObject::invokeMethod(&button, [] { throw std::runtime_error("slot boom"); }, Qt::QueuedConnection);
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(lines()[0], "Error message: Application Exception.");
  EXPECT_EQ(lines()[1], "Error Details: slot boom");
  EXPECT_TRUE(lines().contains("Product: Veltrana Tool - ver 1.0.0.0"));

  // An error the window hands over (a failed post).
  s.ReportError("Field A_NAME is too long");
  EXPECT_EQ(lines()[1], "Error Details: Field A_NAME is too long");
  EXPECT_TRUE(lines().contains("Addtional information: Application.OnException"));

  // A failure inside the communication layer.
  comm::Guarded("TSerial.OnRead", [] { throw std::logic_error("hook boom"); });
  EXPECT_EQ(lines()[1], "Error Details: hook boom");
  // Each report is shown and adds one line to the system log.
  EXPECT_TRUE(tool.Report()->isVisible());
  // The callback receives one line per report, in order: "Application Exception." followed by the
  // error's text.
  EXPECT_EQ(log, (std::vector<std::string>{"Application Exception. slot boom",
                                           "Application Exception. Field A_NAME is too long",
                                           "Application Exception. hook boom"}));
  tool.Report()->close();

  // The application is shared by the tests, and tool is destroyed at the end of this one. Clearing
  // both handlers keeps later tests from reaching a report that no longer exists.
  app.ExceptionHandler = nullptr;
  comm::SetExceptionHook(nullptr);
}

}  // namespace
