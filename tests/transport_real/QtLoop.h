#pragma once
// The Qt event loop for tests: one application, the Qt platform installed
// for the test, and bounded waits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "FakePlatform.h"
#include "QtPlatform.h"

namespace qtloop {

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "transport_real_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Runs the loop until cond holds or ms pass.
inline bool RunUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  return cond();
}
inline void Spin(int ms) { RunUntil([] { return false; }, ms); }

class QtLoopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApp(); }
  void SetUp() override {
    platform_ = std::make_unique<platform_qt::QtPlatform>();
    installed_ = std::make_unique<fake::ScopedPlatform>(*platform_);
  }
  void TearDown() override {
    Spin(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    installed_.reset();
    platform_.reset();
  }

  std::unique_ptr<platform_qt::QtPlatform> platform_;
  std::unique_ptr<fake::ScopedPlatform> installed_;
  fake::ExceptionRecorder exceptions_;
};

}  // namespace qtloop
