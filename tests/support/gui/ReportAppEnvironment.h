// For test binaries whose application must be the programs' application
// class (report::TVeltranaApplication, which hands exceptions of event
// handlers to the exception report): made before any test, offscreen, with
// the per-user data folder in a temporary place. Header-only: the binary
// links veltrana_report, test_support_gui and test_support_net.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Exception.h"
#include "GuiApp.h"
#include "NetTest.h"

namespace guitest {

class TReportAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    data_ = std::make_unique<nettest::TTempDir>();
    setenv("XDG_DATA_HOME", data_->Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    app_ = new report::TVeltranaApplication(argc, argv);
    App();  // the shared GUI test support now finds this application
  }
  static report::TVeltranaApplication& Application() { return *app_; }
  static std::filesystem::path DataHome() { return data_->Path(); }

 private:
  static inline report::TVeltranaApplication* app_ = nullptr;
  static inline std::unique_ptr<nettest::TTempDir> data_;
};

// One per binary: `GUITEST_REPORT_APP_ENVIRONMENT();` at namespace scope.
#define GUITEST_REPORT_APP_ENVIRONMENT()                                  \
  [[maybe_unused]] ::testing::Environment* const kReportAppEnvironment = \
      ::testing::AddGlobalTestEnvironment(new ::guitest::TReportAppEnvironment)

}  // namespace guitest
