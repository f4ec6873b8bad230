#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <stdexcept>

#include "PtyPair.h"
#include "QtPlatform.h"

using platform_qt::QtPlatform;

namespace {

class QtPlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "platform_qt_tests";
      static char* argv[] = {name, nullptr};
      static QCoreApplication* app = new QCoreApplication(argc, argv);
      (void)app;
    }
    previousHook_ = comm::SetExceptionHook([this](const std::string& where, const std::string& what) {
      reported_.push_back(where + ":" + what);
    });
  }
  void TearDown() override { comm::SetExceptionHook(previousHook_); }

  // Runs the loop until cond holds or ms pass.
  static bool RunUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return cond();
  }

  QtPlatform platform_;
  std::vector<std::string> reported_;
  comm::TExceptionHook previousHook_;
};

TEST_F(QtPlatformTest, TimerFiresOnceNotBeforeItsInterval) {
  int fired = 0;
  auto timer = platform_.CreateTimer([&] { ++fired; });
  QElapsedTimer elapsed;
  elapsed.start();
  timer->Start(30);
  EXPECT_TRUE(timer->IsActive());
  ASSERT_TRUE(RunUntil([&] { return fired > 0; }, 2000));
  EXPECT_GE(elapsed.elapsed(), 29);
  EXPECT_FALSE(timer->IsActive());
  RunUntil([] { return false; }, 80);
  EXPECT_EQ(fired, 1);
}

TEST_F(QtPlatformTest, RestartPostponesAndStopCancels) {
  int fired = 0;
  auto timer = platform_.CreateTimer([&] { ++fired; });
  QElapsedTimer elapsed;
  elapsed.start();
  timer->Start(300);
  RunUntil([] { return false; }, 30);
  if (fired > 0 || elapsed.elapsed() >= 250) GTEST_SKIP() << "machine too loaded to test the restart";
  QElapsedTimer sinceRestart;
  sinceRestart.start();
  timer->Start(300);  // restart: now due 300 ms from here
  ASSERT_TRUE(RunUntil([&] { return fired > 0; }, 5000));
  EXPECT_GE(sinceRestart.elapsed(), 299);
  EXPECT_EQ(fired, 1);

  auto stopped = platform_.CreateTimer([&] { fired += 100; });
  stopped->Start(10);
  stopped->Stop();
  EXPECT_FALSE(stopped->IsActive());
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(fired, 1);
}

TEST_F(QtPlatformTest, PostsRunInOrderAfterCurrentCallback) {
  std::vector<int> order;
  platform_.Post([&] {
    order.push_back(1);
    platform_.Post([&] { order.push_back(3); });
    order.push_back(2);
  });
  platform_.Post([&] { order.push_back(4); });
  ASSERT_TRUE(RunUntil([&] { return order.size() == 4; }, 2000));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
}

TEST_F(QtPlatformTest, ExceptionsReachTheHookAndTheLoopGoesOn) {
  bool after = false;
  auto timer = platform_.CreateTimer([] { throw std::runtime_error("timer boom"); });
  timer->Start(1);
  platform_.Post([] { throw 42; });
  platform_.Post([&] { after = true; });
  ASSERT_TRUE(RunUntil([&] { return after && reported_.size() == 2; }, 2000));
  EXPECT_NE(std::find(reported_.begin(), reported_.end(), "timer:timer boom"), reported_.end());
  EXPECT_NE(std::find(reported_.begin(), reported_.end(), "post:unknown exception"), reported_.end());
}

TEST_F(QtPlatformTest, ClockAndLocalTime) {
  const uint32_t a = platform_.TickCount();
  RunUntil([] { return false; }, 20);
  const uint32_t b = platform_.TickCount();
  EXPECT_GE(static_cast<uint32_t>(b - a), 15u);
  const comm::TDateTime now = platform_.NowLocal();
  EXPECT_GE(now.Year(), 2020);
}

// The serial link on a pty whose output is held: written bytes wait in the
// link without an error, ClearOutput drops them, and once the line moves the
// rest goes out and the link reports it.
TEST_F(QtPlatformTest, SerialLinkKeepsHeldBytesUntilTheLineMoves) {
  ptyfix::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << "openpty failed";
  ptyfix::PtyPeer peer(pty.MasterFd(), '\n', [](const std::string&) { return std::vector<std::string>{}; });
  auto link = platform_.CreateSerialLink();
  std::vector<comm::TLinkError> errors;
  int written = 0;
  link->OnError = [&](comm::TLinkError e, const std::string&) { errors.push_back(e); };
  link->OnBytesWritten = [&] { ++written; };
  ASSERT_TRUE(link->Open(pty.SlavePath(), comm::TSerialSettings{}));
  EXPECT_EQ(link->BytesToWrite(), 0u);

  pty.HoldOutput(true);
  ASSERT_TRUE(link->Write("DROPPED\n"));
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(link->BytesToWrite(), 8u);
  EXPECT_TRUE(link->ClearOutput());
  EXPECT_EQ(link->BytesToWrite(), 0u);
  ASSERT_TRUE(link->Write("SENT\n"));
  RunUntil([] { return false; }, 100);
  EXPECT_EQ(link->BytesToWrite(), 5u);
  EXPECT_TRUE(errors.empty()) << "a held line is no failure";

  pty.HoldOutput(false);
  ASSERT_TRUE(RunUntil([&] { return written > 0 && link->BytesToWrite() == 0; }, 3000));
  ASSERT_TRUE(RunUntil([&] { return !peer.Frames().empty(); }, 3000));
  EXPECT_EQ(peer.Frames(), std::vector<std::string>{"SENT\n"});
  EXPECT_TRUE(errors.empty());
  link->Close();
  EXPECT_FALSE(link->ClearOutput()) << "a closed link";
}

// A read notification that finds no bytes: the line was seen readable, then
// its input was cleared (a port clears it before each request) before the
// notification ran. Qt then reports an error with whatever errno an earlier
// call left, and stops reading when that errno reads as "try again". Nothing
// has failed: the link stays open, reports no error, and hears the bytes that
// come next.
struct TStaleErrno {
  const char* Name;
  int Value;
};
void PrintTo(const TStaleErrno& e, std::ostream* os) { *os << e.Name; }

class SerialLinkEmptyRead : public QtPlatformTest, public testing::WithParamInterface<TStaleErrno> {};

TEST_P(SerialLinkEmptyRead, IsNoFailureAndTheLinkHearsWhatComesNext) {
  ptyfix::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << "openpty failed";
  auto link = platform_.CreateSerialLink();
  std::string heard;
  std::vector<std::string> errors;
  link->OnReadyRead = [&](size_t) { heard += link->ReadAll(); };
  link->OnError = [&](comm::TLinkError, const std::string& text) { errors.push_back(text); };
  ASSERT_TRUE(link->Open(pty.SlavePath(), comm::TSerialSettings{}));

  // Bytes arrive while the loop is busy; the first call of the next turn (a
  // posted one runs before the line's notification) clears the input.
  const int stale = GetParam().Value;
  platform_.Post([&link, stale] {
    link->ClearInput();
    errno = stale;
  });
  ASSERT_TRUE(ptyfix::WriteAll(pty.MasterFd(), "late reply"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pty.SlaveInput() < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(pty.SlaveInput(), 10u) << "the bytes did not reach the line";
  RunUntil([] { return false; }, 50);
  EXPECT_EQ(heard, "");

  ASSERT_TRUE(ptyfix::WriteAll(pty.MasterFd(), "next reply"));
  EXPECT_TRUE(RunUntil([&] { return heard == "next reply"; }, 2000)) << "heard: " << heard;
  EXPECT_TRUE(link->IsOpen());
  EXPECT_EQ(errors, std::vector<std::string>{});
  link->Close();
}

INSTANTIATE_TEST_SUITE_P(StaleErrno, SerialLinkEmptyRead,
                         testing::Values(TStaleErrno{"EAGAIN", EAGAIN}, TStaleErrno{"ENOTTY", ENOTTY},
                                         TStaleErrno{"EINTR", EINTR}),
                         [](const testing::TestParamInfo<TStaleErrno>& i) { return std::string(i.param.Name); });

// A device that goes away is still reported as lost.
TEST_F(QtPlatformTest, SerialLinkReportsAHangUpAsALostDevice) {
  ptyfix::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << "openpty failed";
  auto link = platform_.CreateSerialLink();
  std::vector<comm::TLinkError> errors;
  link->OnReadyRead = [&](size_t) { link->ReadAll(); };
  link->OnError = [&](comm::TLinkError e, const std::string&) { errors.push_back(e); };
  ASSERT_TRUE(link->Open(pty.SlavePath(), comm::TSerialSettings{}));
  pty.CloseMaster();
  EXPECT_TRUE(RunUntil([&] { return !errors.empty(); }, 2000));
  EXPECT_EQ(errors, std::vector<comm::TLinkError>{comm::leDeviceLost});
  EXPECT_FALSE(link->IsOpen());
}

// A serial device opens once, whatever name leads to it: a second link on it
// would write on the first one's line and read its replies.
enum class TSecondName { Same, Short, Link };
void PrintTo(TSecondName n, std::ostream* os) {
  *os << (n == TSecondName::Same ? "Same" : n == TSecondName::Short ? "Short" : "Link");
}

class SerialLinkSecondName : public QtPlatformTest, public testing::WithParamInterface<TSecondName> {
 protected:
  void TearDown() override {
    if (!link_.empty()) std::filesystem::remove(link_);
    QtPlatformTest::TearDown();
  }
  std::string Name(const std::string& path) {
    switch (GetParam()) {
      case TSecondName::Same: return path;
      case TSecondName::Short: return path.substr(std::string("/dev/").size());
      case TSecondName::Link: break;
    }
    link_ = (std::filesystem::temp_directory_path() / ("vtl-link-" + std::to_string(::getpid()))).string();
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(path, link_);
    return link_;
  }

 private:
  std::string link_;
};

TEST_P(SerialLinkSecondName, IsRefusedWhileTheFirstIsOpenAndOpensAfterIt) {
  ptyfix::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << "openpty failed";
  auto first = platform_.CreateSerialLink();
  auto second = platform_.CreateSerialLink();
  const std::string name = Name(pty.SlavePath());
  ASSERT_TRUE(first->Open(pty.SlavePath(), comm::TSerialSettings{}));
  EXPECT_FALSE(second->Open(name, comm::TSerialSettings{}));
  EXPECT_FALSE(second->IsOpen());
  EXPECT_EQ(second->ErrorText(), "The device is already in use by another port or program");
  EXPECT_TRUE(first->IsOpen());

  ASSERT_TRUE(first->Close());
  EXPECT_TRUE(second->Open(name, comm::TSerialSettings{})) << second->ErrorText();
  // A link freed while open frees its device too.
  second.reset();
  EXPECT_TRUE(first->Open(pty.SlavePath(), comm::TSerialSettings{})) << first->ErrorText();
  first->Close();
}

INSTANTIATE_TEST_SUITE_P(Names, SerialLinkSecondName,
                         testing::Values(TSecondName::Same, TSecondName::Short, TSecondName::Link),
                         [](const testing::TestParamInfo<TSecondName>& i) {
                           return std::string(i.param == TSecondName::Same    ? "Same"
                                              : i.param == TSecondName::Short ? "Short"
                                                                              : "Link");
                         });

// Another program that holds the device under another name holds a lock on
// it; the link does not open the device beside it.
TEST_F(QtPlatformTest, SerialLinkDoesNotOpenADeviceAnotherProgramHolds) {
  ptyfix::PtyPair pty;
  ASSERT_TRUE(pty.Ok()) << "openpty failed";
  const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  auto link = platform_.CreateSerialLink();
  EXPECT_FALSE(link->Open(pty.SlavePath(), comm::TSerialSettings{}));
  EXPECT_FALSE(link->IsOpen());
  EXPECT_EQ(link->ErrorText(), "The device is already in use by another port or program");
  ::close(other);
  EXPECT_TRUE(link->Open(pty.SlavePath(), comm::TSerialSettings{})) << link->ErrorText();
  link->Close();
}

}  // namespace
