// Shared set-up of the update tests: the application (the transfers wait in
// its loop), an online fake platform, a temporary folder and a loopback
// update server over a folder of files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakePlatform.h"
#include "GuiApp.h"
#include "NetTest.h"
#include "UpdateSettings.h"
#include "WebUpdate.h"

namespace updatetest {

class TUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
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

  // Signs file for name and version with scripts/sign-update (file + ".sig").
  static void SignUpdate(const nettest::TSigningKey& key, const std::filesystem::path& file, const std::string& name,
                         const std::string& version) {
    const std::string command = nettest::Quote(SIGN_UPDATE_SCRIPT) + " " + nettest::Quote(key.PrivateKey.string()) +
                                " " + nettest::Quote(file.string()) + " " + nettest::Quote(name) + " " +
                                nettest::Quote(version) + " >/dev/null";
    ASSERT_TRUE(nettest::Run(command)) << command;
  }

  // A body the server makes on the fly for this path (see http_server.py).
  void Stream(const std::filesystem::path& file, const std::string& control) {
    nettest::WriteFile(file.string() + ".stream", control);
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
