// The update check against loopback HTTP and HTTPS servers.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <optional>

#include "GuiApp.h"
#include "ScriptedPrompt.h"
#include "Update.h"
#include "UpdateFixture.h"
#include "VeltranaBase.h"
#include "WidgetDump.h"

namespace {

using updatetest::TUpdateTest;

class CheckTest : public TUpdateTest {};

TEST_F(CheckTest, OfflineSendsNoRequest) {
  auto& server = StartServer();
  WriteVersions(ProgramName() + ".Version=99.0.0.0\n");
  platform_.SetOnline(false);
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
  EXPECT_FALSE(check.AvailableUpdate());
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(update::IsInternetOffline());
}

TEST_F(CheckTest, EntryForTheProgramOffersTheUpdate) {
  auto& server = StartServer();
  WriteVersions("Other.Version=98.0.0.0\n" + ProgramName() + ".Version=99.0.0.1\n" + ProgramName() +
                ".Date=13.12.2026\n" + ProgramName() + ".HTML=https://example.test/update\n");
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
  EXPECT_EQ(check.AppName(), ProgramName());
  EXPECT_EQ(check.AppVersion(), comm::GetExeVersion(update::TWebUpdate::RunningProgramFile()));
  EXPECT_FALSE(check.AppVersion().empty());
  EXPECT_TRUE(check.AvailableUpdate());
  EXPECT_EQ(check.AppServerVersion(), "99.0.0.1");
  EXPECT_EQ(check.AppServerDate(), "13.12.2026");
  EXPECT_EQ(check.AppServerHTML(), "https://example.test/update");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("/files/Veltrana/Updates/Versions.info"), std::string::npos);
}

TEST_F(CheckTest, OlderOrZeroServerVersionAndNoEntryGiveNoUpdate) {
  StartServer();
  for (const std::string& text : {ProgramName() + ".Version=0.0.0.0\n", ProgramName() + ".Version=0.9.0.0\n",
                                 ProgramName() + ".Date=1.1.2026\n"}) {
    WriteVersions(text);
    update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
    EXPECT_FALSE(check.AvailableUpdate()) << text;
  }
}

TEST_F(CheckTest, NotFoundGivesNoUpdate) {
  auto& server = StartServer();  // no versions file
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
  EXPECT_FALSE(check.AvailableUpdate());
  EXPECT_EQ(check.AppServerVersion(), "0.0.0.0");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(CheckTest, NonOkStatusIsNotRead) {
  StartServer();
  WriteVersions(ProgramName() + ".Version=99.0.0.0\n");
  nettest::WriteFile(UpdateFolder() / "Updates/Versions.info.status", "203 Non-Authoritative\n");
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
  EXPECT_FALSE(check.AvailableUpdate());
}

TEST_F(CheckTest, RedirectsOnlyToHttps) {
  auto& server = StartServer();
  WriteVersions("ignored\n");
  nettest::WriteFile(UpdateFolder() / "Updates/Versions.info.status", "302 Found\n");
  nettest::WriteFile(Root() / "plain.info", ProgramName() + ".Version=99.0.0.0\n");
  nettest::WriteFile(UpdateFolder() / "Updates/Versions.info.location",
                     "http://localhost:" + std::to_string(server.Port()) + "/plain.info\n");
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
  EXPECT_FALSE(check.AvailableUpdate());
  EXPECT_EQ(server.Requests().size(), 1u);  // the http target was not fetched
}

TEST_F(CheckTest, SilentServerIsLeftAfterAboutTwoSeconds) {
  StartServer(nullptr, true);
  const auto start = std::chrono::steady_clock::now();
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(check.AvailableUpdate());
  EXPECT_GE(ms, 1800);
  // Well before the whole limit of 10 s, which would end it otherwise.
  EXPECT_LT(ms, 8000);
}

// While the check waits, the window's loop keeps running: timers fire, and
// past 300 ms a small dialog says what the program waits for and offers
// Cancel, which ends the check at once.
TEST_F(CheckTest, TheLoopRunsWhileTheCheckWaitsAndCancelEndsIt) {
  using Clock = std::chrono::steady_clock;
  StartServer(nullptr, true);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "Cancel" : "wait");
    auto config = Config();
    // Cancelled, the check ends long before the silent server's limit would.
    if (cancel) config.VersionsTimeoutMs = config.VersionsTotalMs = 30000;
    int ticksInDialog = 0;
    QString waitText;
    std::optional<Clock::time_point> clicked;
    QTimer timer;
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* wait = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!wait || wait->objectName() != "UpdateWait") return;
      ++ticksInDialog;
      waitText = guitest::DumpWidgets(wait);
      if (cancel && ticksInDialog >= 3 && !clicked) {
        clicked = Clock::now();
        wait->findChild<QPushButton*>("bCancel")->click();
      }
    });
    timer.start();
    const auto start = Clock::now();
    update::TWebUpdate check(config, update::TWebUpdate::RunningProgramFile());
    const auto end = Clock::now();
    EXPECT_FALSE(check.AvailableUpdate());
    EXPECT_GE(ticksInDialog, 3);
    EXPECT_TRUE(waitText.contains("lWait QLabel visible=1 enabled=1 \"Checking for a new version...\""))
        << waitText.toStdString();
    EXPECT_TRUE(waitText.contains("bCancel QPushButton visible=1 enabled=1 \"Cancel\"")) << waitText.toStdString();
    if (cancel) {
      ASSERT_TRUE(clicked.has_value());
      EXPECT_LT(end - *clicked, std::chrono::seconds(10));
    } else {
      EXPECT_GE(end - start, std::chrono::milliseconds(1800));
    }
  }
}

// A versions file that trickles ends at the check's whole limit; one that
// never ends is refused at 1 MB without filling the memory.
TEST_F(CheckTest, TricklingOrEndlessVersionsFileIsLeft) {
  StartServer();
  auto config = Config();
  config.VersionsTotalMs = 3000;  // 10 s in the program
  struct {
    const char* what;
    std::string control;
    long maxMs;
  } cases[] = {{"1 byte per 500 ms", "bytes=1000 chunk=1 delay_ms=500", 8000},
               {"endless", "bytes=" + std::to_string(256 * 1024 * 1024) + " length=no", 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stream(UpdateFolder() / "Updates/Versions.info", c.control);
    const auto start = std::chrono::steady_clock::now();
    update::TWebUpdate check(config, update::TWebUpdate::RunningProgramFile());
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(check.AvailableUpdate());
    EXPECT_LT(ms, c.maxMs);
  }
  const update::TUpdateConfig defaults;
  EXPECT_EQ(defaults.VersionsTimeoutMs, 2000);
  EXPECT_EQ(defaults.VersionsTotalMs, 10000);
}

TEST_F(CheckTest, HttpsWorksOnlyWithTheCaFile) {
  const auto cert = nettest::MakeCertificate(dir_.Path());
  StartServer(&cert);
  WriteVersions(ProgramName() + ".Version=99.0.0.0\n");
  auto config = Config("https");
  {
    update::TWebUpdate check(config, update::TWebUpdate::RunningProgramFile());
    EXPECT_FALSE(check.AvailableUpdate());
  }
  config.CaFile = cert.Cert.string();
  update::TWebUpdate check(config, update::TWebUpdate::RunningProgramFile());
  EXPECT_TRUE(check.AvailableUpdate());
}

TEST_F(CheckTest, SettingsReachTheCheckAndAbsentKeysGiveDefaults) {
  StartServer();
  WriteVersions(ProgramName() + ".Version=99.0.0.0\n");
  const auto defaults = update::UpdateConfigFromSettings({{"db_password", "x"}});
  EXPECT_EQ(defaults.BaseUrl, update::kDefaultUpdateBaseUrl);
  EXPECT_EQ(defaults.BaseUrl.rfind("https://", 0), 0u);
  EXPECT_EQ(defaults.PublicKey, "");
  EXPECT_EQ(defaults.CaFile, "");
  EXPECT_EQ(defaults.VersionsTimeoutMs, 2000);
  const auto fromFile = update::UpdateConfigFromSettings(
      {{"update_base_url", Config().BaseUrl}, {"update_public_key", "abc"}, {"ca_file", "/x.pem"}});
  EXPECT_EQ(fromFile.PublicKey, "abc");
  EXPECT_EQ(fromFile.CaFile, "/x.pem");
  update::TWebUpdate check(fromFile, update::TWebUpdate::RunningProgramFile());
  EXPECT_TRUE(check.AvailableUpdate());
}

// ---- the dialog and its link

class TLinkSpy : public QObject {
  Q_OBJECT
 public:
  QStringList opened;
 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

TEST(UpdateDialog, ServerTextsShowLiterally) {
  guitest::App();
  update::TUpdateDialog dialog("<b>1</b>", "2026 & <i>x</i>", "https://a.test/?q=\"><script>", nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Corvane Online Update");
  const QString text = dialog.Message()->text();
  EXPECT_TRUE(text.contains("Version: &lt;b&gt;1&lt;/b&gt; from 2026 &amp; &lt;i&gt;x&lt;/i&gt;.")) << text.toStdString();
  EXPECT_TRUE(text.contains("href=\"https://a.test/?q=&quot;&gt;&lt;script&gt;\"")) << text.toStdString();
  EXPECT_TRUE(text.contains("> contact us</a> for update instructions."));
  EXPECT_EQ(guitest::DumpWidgets(&dialog).count("bOk QPushButton"), 1);
  EXPECT_TRUE(guitest::DumpWidgets(&dialog).contains("bOk QPushButton visible=1 enabled=1 \"Ok\""))
      << guitest::DumpWidgets(&dialog).toStdString();
}

TEST(UpdateDialog, OnlyHttpAndHttpsLinksWithAHostOpen) {
  guitest::App();
  TLinkSpy spy;
  const char* schemes[] = {"http", "https", "file", "javascript", "mailto", "ftp"};
  for (const char* s : schemes) QDesktopServices::setUrlHandler(s, &spy, "open");
  struct {
    const char* target;
    bool opens;
  } cases[] = {
      {"http://www.example.test/update", true},
      {"https://www.example.test/update?x=1", true},
      {"HTTPS://www.example.test/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:support@example.test", false},
      {"ftp://www.example.test/x", false},
      {"http://", false},
      {"https:///path", false},
      {"www.example.test/update", false},
      {"", false},
  };
  for (const auto& c : cases) {
    spy.opened.clear();
    update::TUpdateDialog dialog("1", "d", c.target, nullptr);
    emit dialog.Message()->linkActivated(c.target);
    EXPECT_EQ(spy.opened.size(), c.opens ? 1 : 0) << c.target;
  }
  for (const char* s : schemes) QDesktopServices::unsetUrlHandler(s);
}

TEST_F(CheckTest, RunningProgramFormShowsTheDialog) {
  guitest::App();
  StartServer();
  WriteVersions(ProgramName() + ".Version=99.0.0.0\n" + ProgramName() + ".Date=today\n");
  QString caption;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      caption = w->windowTitle();
      w->close();
    }
  });
  closer.start(20);
  update::TWebUpdate check(Config(), static_cast<QWidget*>(nullptr));
  closer.stop();
  EXPECT_TRUE(check.AvailableUpdate());
  EXPECT_EQ(caption, "Corvane Online Update");
}

// ---- TfUpdate

TEST_F(CheckTest, UpdateWindowLogsTheCheck) {
  guitest::App();
  StartServer();
  update::TfUpdate window(Config());
  EXPECT_EQ(guitest::DumpWidgets(&window).toStdString(),
            "fUpdate update::TfUpdate visible=1 enabled=1 \"Update module for Corvane products\"\n"
            "lCorvaneUpdate QLabel visible=1 enabled=1 \"Corvane update\"\n"
            "mLog QPlainTextEdit visible=1 enabled=1 \"\"\n"
            "qt_scrollarea_viewport QWidget visible=1 enabled=1 \"\"\n"
            "qt_scrollarea_hcontainer QWidget visible=0 enabled=1 \"\"\n"
            "qt_scrollarea_vcontainer QWidget visible=0 enabled=1 \"\"\n"
            "pbProgress QProgressBar visible=1 enabled=1 \"\"\n"
            "bCheckForUpdate QPushButton visible=1 enabled=1 \"Check for update\"\n"
            "bUpdate QPushButton visible=1 enabled=0 \"Update\"\n"
            "bUpdateFromFile QPushButton visible=1 enabled=0 \"Update  from  file\"\n"
            "bCancel QPushButton visible=1 enabled=1 \"Cancel\"\n");
  window.bCheckForUpdateClick();
  EXPECT_EQ(window.mLog->toPlainText(), "No available updates.");

  WriteVersions(ProgramName() + ".Version=99.0.0.0\n" + ProgramName() + ".Date=13.12.2026\n");
  // The window's check opens the update dialog: close that, then the window.
  QTimer closer;
  bool clicked = false;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    if (w != &window) {
      w->close();
    } else if (!clicked) {
      clicked = true;
      QMetaObject::invokeMethod(window.bCheckForUpdate, &QPushButton::click, Qt::QueuedConnection);
    } else {
      window.reject();
    }
  });
  closer.start(20);
  window.mLog->clear();
  const int result = window.CheckForUpdate("Veltrana Tool", "/x/VeltranaTool", "1.0.0.0");
  closer.stop();
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(window.mLog->toPlainText(),
            "You are using Veltrana Tool. Your version is 1.0.0.0. \n"
            "The last available version is 99.0.0.0 from 13.12.2026");
}

TEST_F(CheckTest, UpdateWindowOfflineDisablesTheCheck) {
  guitest::App();
  platform_.SetOnline(false);
  update::TfUpdate window(update::TUpdateConfig{});
  EXPECT_FALSE(window.bCheckForUpdate->isEnabled());
}

}  // namespace

#include "CheckTest.moc"
