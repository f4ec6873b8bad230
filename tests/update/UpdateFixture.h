// Shared set-up of the update tests: an online fake platform, a temporary
// folder and a loopback update server over a folder of files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakePlatform.h"
#include "NetTest.h"
#include "UpdateSettings.h"
#include "WebUpdate.h"

namespace updatetest {

class TUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.SetOnline(true);
    std::filesystem::create_directories(Root() / "files/Veltrana/Updates");
  }

  std::filesystem::path Root() const { return dir_ / "www"; }
  std::filesystem::path UpdateFolder() const { return Root() / "files/Veltrana"; }
  void WriteVersions(const std::string& text) { nettest::WriteFile(UpdateFolder() / "Updates/Versions.info", text); }

  nettest::THttpServer& StartServer(const nettest::TTestCertificate* cert = nullptr, bool silent = false) {
    nettest::THttpServerOptions o;
    o.Root = Root();
    o.Log = dir_ / "requests.log";
    o.Certificate = cert;
    o.Silent = silent;
    server_ = std::make_unique<nettest::THttpServer>(o);
    return *server_;
  }

  update::TUpdateConfig Config(const char* scheme = "http") const {
    update::TUpdateConfig c;
    c.BaseUrl = std::string(scheme) + "://localhost:" + std::to_string(server_->Port());
    return c;
  }

  // The test program's own name, the key prefix its check looks for.
  static std::string ProgramName() {
    return std::filesystem::path(update::TWebUpdate::RunningProgramFile()).stem().string();
  }

  fake::InstalledFakePlatform platform_;
  nettest::TTempDir dir_;
  std::unique_ptr<nettest::THttpServer> server_;
};

}  // namespace updatetest
