// The wizard on the Qt platform: the reason of a failed open and of a lost
// line comes from the serial adapter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QStackedWidget>
#include <functional>
#include <memory>

#include "AutoDetect.h"
#include "BasePort.h"
#include "CommProfile.h"
#include "FakePlatform.h"
#include "GuiApp.h"
#include "PtyPair.h"
#include "QtPlatform.h"

namespace {

bool RunUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  return cond();
}

class WizardRealTest : public testing::Test {
 protected:
  WizardRealTest() { guitest::App(); }
  void TearDown() override {
    w_.reset();
    // The released port is freed on a later loop turn.
    RunUntil([] { return false; }, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(exceptions_.Reports().empty());
  }
  void StartScan(const std::string& address) {
    w_ = std::make_unique<ui::TfAutoDetect>();
    w_->OfferSelectedPort(address);
    w_->show();
    w_->findChild<QPushButton*>("bNext")->click();
    w_->findChild<QPushButton*>("bNext")->click();
    ASSERT_EQ(w_->findChild<QStackedWidget*>("Wizard")->currentIndex(), ui::apDetecting);
  }
  QString PortState() const { return w_->findChild<QLabel*>("lPortState")->text(); }

  platform_qt::QtPlatform platform_;
  fake::ScopedPlatform installed_{platform_};
  fake::ExceptionRecorder exceptions_;
  comm::TScopedCommProfile profile_{comm::TCommProfile::ServiceTool()};
  std::unique_ptr<ui::TfAutoDetect> w_;
};

TEST_F(WizardRealTest, MissingDeviceShowsTheAdaptersReason) {
  // A name of this process's own: the serial port's lock file of a name
  // another test process tries at the same moment would fail the open with
  // a different reason.
  const QString path = "/dev/veltrana-no-such-device-" + QString::number(getpid());
  QSerialPort probe(path);
  ASSERT_FALSE(probe.open(QIODevice::ReadWrite));
  const QString reason = probe.errorString();
  ASSERT_FALSE(reason.isEmpty());
  StartScan(path.toStdString());
  ASSERT_TRUE(RunUntil([&] { return PortState().startsWith("Port error"); }, 5000)) << PortState().toStdString();
  EXPECT_EQ(PortState(), "Port error 200 on " + path + ": " + reason);
  w_->findChild<QPushButton*>("bCancel")->click();
  EXPECT_EQ(w_->result(), ui::kAutoDetectCancel);
  EXPECT_EQ(w_->Port(), nullptr);
}

TEST_F(WizardRealTest, PtyClosedUnderTheScanShows202WithItsReason) {
  ptyfix::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  StartScan(pty.SlavePath());
  ASSERT_NE(w_->Port(), nullptr);
  RunUntil([] { return false; }, 400);  // a few probes time out
  ASSERT_TRUE(w_->Port()->Active());
  pty.CloseMaster();
  ASSERT_TRUE(RunUntil([&] { return PortState().startsWith("Port error"); }, 5000)) << PortState().toStdString();
  const QString prefix = "Port error 202 on " + QString::fromStdString(pty.SlavePath()) + ": ";
  EXPECT_TRUE(PortState().startsWith(prefix)) << PortState().toStdString();
  EXPECT_GT(PortState().size(), prefix.size()) << "the adapter's reason follows";
  EXPECT_FALSE(w_->Port()->Active());
  w_->findChild<QPushButton*>("bCancel")->click();
  EXPECT_EQ(w_->Port(), nullptr);
}

}  // namespace
