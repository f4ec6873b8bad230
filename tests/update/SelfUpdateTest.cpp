// Self-update against a loopback server with keys and signatures made at
// test time: only files whose signatures verify are put in place and started.
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include "GuiApp.h"
#include "Signature.h"
#include "ScriptedPrompt.h"
#include "UpdateFixture.h"

namespace {

namespace fs = std::filesystem;

class SelfUpdateTest : public updatetest::TUpdateTest {
 protected:
  void SetUp() override {
    TUpdateTest::SetUp();
    key_ = nettest::MakeSigningKey(dir_.Path(), "good");
    fs::create_directories(Install());
    // The installed program, and the new one on the server.
    nettest::WriteFile(Program(), "old program");
    chmod(Program().c_str(), 0755);
    nettest::WriteFile(UpdateFolder() / "VeltranaTool", "new program");
    // The updater writes its arguments, one a line, to a file.
    nettest::WriteFile(UpdateFolder() / "Patch.exe",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + nettest::Quote(Ran().string()) + ".tmp\nmv " +
                           nettest::Quote(Ran().string()) + ".tmp " + nettest::Quote(Ran().string()) + "\n");
    nettest::Sign(key_, UpdateFolder() / "Patch.exe");
    nettest::Sign(key_, UpdateFolder() / "VeltranaTool");
    StartServer();
  }

  fs::path Install() const { return dir_ / "install"; }
  fs::path Program() const { return Install() / "VeltranaTool"; }
  fs::path Ran() const { return dir_ / "updater-ran.txt"; }

  update::TUpdateConfig KeyedConfig() const {
    auto c = Config();
    c.PublicKey = key_.PublicKeyBase64;
    return c;
  }

  // Name -> (content, mode) of the install folder.
  std::map<std::string, std::pair<std::string, unsigned>> Snapshot() const {
    std::map<std::string, std::pair<std::string, unsigned>> s;
    for (const auto& e : fs::directory_iterator(Install())) {
      struct stat st {};
      stat(e.path().c_str(), &st);
      s[e.path().filename().string()] = {e.is_regular_file() ? nettest::ReadFile(e.path()) : "<dir>",
                                         st.st_mode & 07777u};
    }
    return s;
  }

  bool WaitForUpdater(int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!fs::exists(Ran())) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A failing self-update leaves the folder as it was, starts nothing and says why.
  void ExpectRefused(const update::TUpdateConfig& config, const std::string& error) {
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    EXPECT_EQ(check.LastError(), error);
    EXPECT_EQ(Snapshot(), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(Ran()));
  }

  nettest::TSigningKey key_;
};

TEST_F(SelfUpdateTest, VerifiedFilesArePutInPlaceAndTheUpdaterStarted) {
  nettest::WriteFile(Install() / "VeltranaTool_new", "leftover");
  update::TWebUpdate check(KeyedConfig(), Program().string());
  ASSERT_TRUE(check.SelfUpdate("", Program().string())) << check.LastError();
  const auto s = Snapshot();
  EXPECT_EQ(s.at("VeltranaTool"), std::make_pair(std::string("old program"), 0755u));
  EXPECT_EQ(s.at("VeltranaTool_new"), std::make_pair(std::string("new program"), 0755u));
  EXPECT_EQ(s.at("Patch.exe").first, nettest::ReadFile(UpdateFolder() / "Patch.exe"));
  EXPECT_EQ(s.at("Patch.exe").second, 0755u);
  EXPECT_EQ(s.size(), 3u);  // no temporary file is left
  ASSERT_TRUE(WaitForUpdater(5000));
  const std::string base = Install().string() + "/";
  EXPECT_EQ(nettest::ReadFile(Ran()), base + "VeltranaTool\n" + base + "VeltranaTool_new\nrun\n");
}

TEST_F(SelfUpdateTest, RefusalsLeaveTheFolderAsItWas) {
  const auto other = nettest::MakeSigningKey(dir_.Path(), "other");
  auto config = KeyedConfig();

  config.PublicKey = "";
  ExpectRefused(config, "no update key is set");
  config.PublicKey = "not base64!";
  ExpectRefused(config, "the update key is not valid");
  config.PublicKey = "AAAA";  // valid base64, wrong length
  ExpectRefused(config, "the update key is not valid");
  config.PublicKey = other.PublicKeyBase64;  // another pair's key
  ExpectRefused(config, "the signature of Patch.exe is not valid");

  config = KeyedConfig();
  // A bad signature on either file.
  const std::string goodPatch = nettest::ReadFile(UpdateFolder() / "Patch.exe");
  nettest::WriteFile(UpdateFolder() / "Patch.exe", goodPatch + "#tampered\n");
  ExpectRefused(config, "the signature of Patch.exe is not valid");
  nettest::WriteFile(UpdateFolder() / "Patch.exe", goodPatch);
  nettest::WriteFile(UpdateFolder() / "VeltranaTool", "evil program");
  ExpectRefused(config, "the signature of VeltranaTool is not valid");
  nettest::WriteFile(UpdateFolder() / "VeltranaTool", "new program");

  // A missing signature.
  fs::rename(UpdateFolder() / "VeltranaTool.sig", dir_ / "saved.sig");
  ExpectRefused(config, "download of VeltranaTool.sig failed: HTTP status 404");
  fs::rename(dir_ / "saved.sig", UpdateFolder() / "VeltranaTool.sig");
  fs::rename(UpdateFolder() / "Patch.exe.sig", dir_ / "saved.sig");
  ExpectRefused(config, "download of Patch.exe.sig failed: HTTP status 404");
  fs::rename(dir_ / "saved.sig", UpdateFolder() / "Patch.exe.sig");

  // A signature file holding a signature of the other file.
  fs::copy_file(UpdateFolder() / "Patch.exe.sig", UpdateFolder() / "VeltranaTool.sig",
                fs::copy_options::overwrite_existing);
  ExpectRefused(config, "the signature of VeltranaTool is not valid");
  nettest::Sign(key_, UpdateFolder() / "VeltranaTool");

  // An unwritable target: the new program's name is taken by a folder.
  fs::create_directories(Install() / "VeltranaTool_new" / "keep");
  {
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    EXPECT_EQ(check.LastError().rfind(Program().string() + "_new is not writable: ", 0), 0u) << check.LastError();
    EXPECT_EQ(Snapshot(), before);
  }
  fs::remove_all(Install() / "VeltranaTool_new");
  // The same for the updater: the new program written first is taken back.
  fs::create_directories(Install() / "Patch.exe" / "keep");
  {
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    EXPECT_EQ(check.LastError().rfind(Install().string() + "/Patch.exe is not writable: ", 0), 0u)
        << check.LastError();
    EXPECT_EQ(Snapshot(), before);
  }
  fs::remove_all(Install() / "Patch.exe");

  // A missing program file.
  {
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", (Install() / "Missing").string()));
    EXPECT_EQ(check.LastError(), "the program file " + (Install() / "Missing").string() + " does not exist");
  }
  fs::rename(UpdateFolder() / "VeltranaTool", dir_ / "saved");
  ExpectRefused(config, "download of VeltranaTool failed: HTTP status 404");
  fs::rename(dir_ / "saved", UpdateFolder() / "VeltranaTool");

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Ran()));
}

TEST_F(SelfUpdateTest, StalledDownloadIsAbandoned) {
  nettest::THttpServerOptions o;
  o.Root = Root();
  o.Log = dir_ / "silent.log";
  o.Silent = true;
  nettest::THttpServer silent(o);
  auto config = KeyedConfig();
  config.BaseUrl = "http://127.0.0.1:" + std::to_string(silent.Port());
  config.StallTimeoutS = 1;  // 30 s in the program
  const auto before = Snapshot();
  const auto start = std::chrono::steady_clock::now();
  update::TWebUpdate check(config, Program().string());
  EXPECT_FALSE(check.SelfUpdate("", Program().string()));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 8000);
  EXPECT_EQ(check.LastError().rfind("download of Patch.exe failed: ", 0), 0u) << check.LastError();
  EXPECT_EQ(Snapshot(), before);
  // The program's limits.
  const update::TUpdateConfig defaults;
  EXPECT_EQ(defaults.ConnectTimeoutMs, 10000);
  EXPECT_EQ(defaults.StallTimeoutS, 30);
}

TEST_F(SelfUpdateTest, StartupQuestion) {
  guitest::App();
  WriteVersions(ProgramName() + ".Version=99.0.0.0\n");
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);
  update::TWebUpdate check(Config(), update::TWebUpdate::RunningProgramFile());  // no key
  ASSERT_TRUE(check.AvailableUpdate());

  prompt.AnswerNo();
  EXPECT_FALSE(update::AskForSelfUpdate(check, nullptr, "VeltranaTool", Program().string()));
  ASSERT_EQ(prompt.Records().size(), 1u);
  EXPECT_EQ(prompt.Records()[0].Text,
            "Would you like to make self update to last version of VeltranaTool. We strongly suggest to do it!");

  prompt.Clear();
  prompt.AnswerYes();
  EXPECT_FALSE(update::AskForSelfUpdate(check, nullptr, "VeltranaTool", Program().string()));
  EXPECT_EQ(prompt.Texts(guitest::TPromptRecord::pkMessage),
            std::vector<QString>{"Self update failed: no update key is set"});

  prompt.Clear();
  prompt.AnswerYes();
  update::TWebUpdate keyed(KeyedConfig(), update::TWebUpdate::RunningProgramFile());
  EXPECT_TRUE(update::AskForSelfUpdate(keyed, nullptr, "VeltranaTool", Program().string()));
  EXPECT_TRUE(prompt.Texts(guitest::TPromptRecord::pkMessage).empty());
  EXPECT_TRUE(WaitForUpdater(5000));
}

TEST(Signature, Base64AndKeys) {
  EXPECT_EQ(update::EncodeBase64("Man"), "TWFu");
  EXPECT_EQ(update::EncodeBase64("Ma"), "TWE=");
  EXPECT_EQ(update::EncodeBase64("M"), "TQ==");
  auto d = update::DecodeBase64("TWE=");
  ASSERT_TRUE(d);
  EXPECT_EQ(std::string(d->begin(), d->end()), "Ma");
  EXPECT_FALSE(update::DecodeBase64("TW E=x"));
  EXPECT_FALSE(update::DecodeBase64("T*=="));
  EXPECT_FALSE(update::ParsePublicKey(update::EncodeBase64(std::string(31, 'a'))));
  EXPECT_TRUE(update::ParsePublicKey(update::EncodeBase64(std::string(32, 'a'))));
  EXPECT_FALSE(update::VerifyEd25519(std::vector<unsigned char>(32, 1), "data", std::string(63, 'x')));
}

}  // namespace
