// Self-update against a loopback server with keys and signatures made at
// test time by scripts/sign-update: only files signed for their names and the
// offered version are put in place and started; every transfer is bounded in
// size and time, can be cancelled, and no failure leaves a file behind.
#include <sys/stat.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "GuiApp.h"
#include "Signature.h"
#include "ScriptedPrompt.h"
#include "Update.h"
#include "UpdateFixture.h"

namespace {

namespace fs = std::filesystem;

// The release the server offers; newer than the test program's own version.
constexpr const char* kRelease = "2.0.0.0";

long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // Lines look like "VmRSS:     12345 kB". The stol call skips the blanks after the colon and
  // stops at " kB", so this returns 12345.
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  // The field was not found, or the file could not be opened, in which case getline fails at once.
  return -1;
}

// Adds to the shared update set-up a signing key, an installed old program and a signed release on
// the loopback server. Each test then drives TWebUpdate against this state and compares the
// install folder before and after.
class SelfUpdateTest : public updatetest::TUpdateTest {
 protected:
  // The base SetUp must run first: it creates the update folder that the served files below are
  // written into.
  void SetUp() override {
    TUpdateTest::SetUp();
    // The key pair is made under the temporary folder. "good" keeps it apart from the "other" pair
    // made in RefusalsLeaveTheFolderAsItWas.
    key_ = nettest::MakeSigningKey(dir_.Path(), "good");
    fs::create_directories(Install());
    // The installed program, and the new one on the server.
    nettest::WriteFile(Program(), "old program");
    // The tests expect installed files with mode 0755, the same as this one.
    chmod(Program().c_str(), 0755);
    // The content served as the new release. Its sha256 is pinned in
    // TheSignatureFileIsTheStatementAndItsSignature.
    nettest::WriteFile(UpdateFolder() / "VeltranaTool", "new program");
    // The updater writes its arguments, one a line, to a file.
    nettest::WriteFile(UpdateFolder() / "Patch.exe",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + nettest::Quote(Ran().string()) + ".tmp\nmv " +
                           nettest::Quote(Ran().string()) + ".tmp " + nettest::Quote(Ran().string()) + "\n");
    // Both served files are signed for the offered release, so the unmodified set-up installs
    // cleanly.
    SignRelease(kRelease);
    // The release is offered both under the product name and under the test program's own name.
    // ProgramName() is the key the running program's check looks for.
    WriteVersions("VeltranaTool.Version=" + std::string(kRelease) + "\n" + ProgramName() + ".Version=" + kRelease +
                  "\n");
    // Started last. Config() reads the server's port, so KeyedConfig() and Config() are usable
    // only after this.
    StartServer();
  }

  // Overwrites the .sig of both served files with signatures for version. Tests use it to offer
  // files signed for another version, and to restore good signatures after corrupting one.
  void SignRelease(const std::string& version) {
    SignUpdate(key_, UpdateFolder() / "Patch.exe", "Patch.exe", version);
    SignUpdate(key_, UpdateFolder() / "VeltranaTool", "VeltranaTool", version);
  }

  fs::path Install() const { return dir_ / "install"; }
  fs::path Program() const { return Install() / "VeltranaTool"; }
  // The fake updater writes this file, so its existence means the updater was started.
  fs::path Ran() const { return dir_ / "updater-ran.txt"; }

  // The loopback server's config plus the matching public key. Tests needing a bad key start from
  // here and replace PublicKey.
  update::TUpdateConfig KeyedConfig() const {
    auto c = Config();
    c.PublicKey = key_.PublicKeyBase64;
    return c;
  }

  // Name -> (content, mode) of the install folder.
  std::map<std::string, std::pair<std::string, unsigned>> Snapshot() const {
    // Keyed by file name, so comparisons ignore directory order. Any added, removed or changed
    // entry makes two snapshots differ.
    std::map<std::string, std::pair<std::string, unsigned>> s;
    for (const auto& e : fs::directory_iterator(Install())) {
      struct stat st {};
      stat(e.path().c_str(), &st);
      // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
      // file-type bits, so 0100755 becomes 0755. Subfolders record "<dir>" as content.
      s[e.path().filename().string()] = {e.is_regular_file() ? nettest::ReadFile(e.path()) : "<dir>",
                                         st.st_mode & 07777u};
    }
    return s;
  }

  // Polls every 20 ms until Ran() exists, and returns false once ms have passed. The updater
  // script writes to a .tmp file and renames it, so once Ran() exists it is complete.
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
    // Taken before the call, so any leftover temporary file or changed file in the install folder
    // fails the comparison.
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    EXPECT_EQ(check.LastError(), error);
    EXPECT_EQ(Snapshot(), before);
    // Gives a wrongly started updater time to write Ran(), so a refusal that still launched it is
    // caught.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(Ran()));
  }

  // PrivateKey is the path handed to the sign script; PublicKeyBase64 goes into the config.
  nettest::TSigningKey key_;
};

TEST_F(SelfUpdateTest, VerifiedFilesArePutInPlaceAndTheUpdaterStarted) {
  // A stale file under the new program's name must be replaced: the check below expects "new
  // program" in it.
  nettest::WriteFile(Install() / "VeltranaTool_new", "leftover");
  update::TWebUpdate check(KeyedConfig(), Program().string());
  // The streamed LastError makes a failure readable.
  ASSERT_TRUE(check.SelfUpdate("", Program().string())) << check.LastError();
  const auto s = Snapshot();
  // The old program is left as it was. The new one sits beside it under the _new suffix, and the
  // updater is handed both paths.
  EXPECT_EQ(s.at("VeltranaTool"), std::make_pair(std::string("old program"), 0755u));
  EXPECT_EQ(s.at("VeltranaTool_new"), std::make_pair(std::string("new program"), 0755u));
  EXPECT_EQ(s.at("Patch.exe").first, nettest::ReadFile(UpdateFolder() / "Patch.exe"));
  EXPECT_EQ(s.at("Patch.exe").second, 0755u);
  // Exactly three entries: the old program, the new program and the updater.
  EXPECT_EQ(s.size(), 3u);  // no temporary file is left
  // The updater runs as its own process, so its output is awaited for up to 5 s.
  ASSERT_TRUE(WaitForUpdater(5000));
  const std::string base = Install().string() + "/";
  // The arguments, one per line: the old program's path, the new program's path, then "run".
  EXPECT_EQ(nettest::ReadFile(Ran()), base + "VeltranaTool\n" + base + "VeltranaTool_new\nrun\n");
}

// Checks that the sign script's output matches what the program's verifier expects, and that the
// script refuses inputs the verifier could never accept.
TEST_F(SelfUpdateTest, TheSignatureFileIsTheStatementAndItsSignature) {
  const std::string sig = nettest::ReadFile(UpdateFolder() / "VeltranaTool.sig");
  const auto hash = update::Sha256OfFile(UpdateFolder() / "VeltranaTool");
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash, "bed48b44066883c10714d14715a668ac482884f8aaf10d84bce58c6b88ffa8a9");  // sha256sum of "new program"
  // The statement is a fixed header line followed by name, version and sha256 lines. The .sig file
  // must begin with it, followed by "signature: ".
  const std::string statement = update::UpdateStatement("VeltranaTool", kRelease, *hash);
  EXPECT_EQ(statement, "Veltrana update\nname: VeltranaTool\nversion: 2.0.0.0\nsha256: " + *hash + "\n");
  // rfind with position 0 is a prefix test: it returns 0 only when the prefix matches.
  ASSERT_EQ(sig.rfind(statement + "signature: ", 0), 0u) << sig;
  const auto key = update::ParsePublicKey(key_.PublicKeyBase64);
  ASSERT_TRUE(key);
  // The script's output verifies in the program's verifier, for this name
  // and version only.
  EXPECT_EQ(update::CheckUpdateSignature(*key, sig, "VeltranaTool", kRelease, *hash), "");
  // The same valid signature is refused for another name or another version, each with its own
  // message. A wrong hash shows only as an invalid signature.
  EXPECT_EQ(update::CheckUpdateSignature(*key, sig, "Patch.exe", kRelease, *hash),
            "the signature of Patch.exe is for VeltranaTool");
  EXPECT_EQ(update::CheckUpdateSignature(*key, sig, "VeltranaTool", "9.9.9.9", *hash),
            "the signature of VeltranaTool is for version 2.0.0.0, not 9.9.9.9");
  EXPECT_EQ(update::CheckUpdateSignature(*key, sig, "VeltranaTool", kRelease, std::string(64, '0')),
            "the signature of VeltranaTool is not valid");
  // A statement changed after signing, a cut file, a raw signature of the bytes.
  std::string changed = sig;
  // The text now claims the requested version, but the signature no longer covers the changed
  // statement.
  changed.replace(changed.find("2.0.0.0"), 7, "9.9.9.9");
  EXPECT_EQ(update::CheckUpdateSignature(*key, changed, "VeltranaTool", "9.9.9.9", *hash),
            "the signature of VeltranaTool is not valid");
  // Half of the file, which cuts the signature line.
  EXPECT_EQ(update::CheckUpdateSignature(*key, sig.substr(0, sig.size() / 2), "VeltranaTool", kRelease, *hash),
            "the signature of VeltranaTool is not valid");
  // Overwrites the .sig with nettest::Sign's output.
  nettest::Sign(key_, UpdateFolder() / "VeltranaTool");
  EXPECT_EQ(update::CheckUpdateSignature(*key, nettest::ReadFile(UpdateFolder() / "VeltranaTool.sig"),
                                         "VeltranaTool", kRelease, *hash),
            "the signature of VeltranaTool is not valid");
  // The script refuses what the program could never match.
  for (const auto& [name, version] : std::vector<std::pair<std::string, std::string>>{
           {"VeltranaTool", "2.0"}, {"VeltranaTool", "2.0.0.x"}, {"a/VeltranaTool", kRelease}, {"", kRelease}}) {
    // Calls the script directly with stderr discarded. Run returns false when the script fails.
    // The cases are a short version, a non-numeric part, a name with a slash and an empty name.
    const std::string command = nettest::Quote(SIGN_UPDATE_SCRIPT) + " " + nettest::Quote(key_.PrivateKey.string()) +
                                " " + nettest::Quote((UpdateFolder() / "Patch.exe").string()) + " " +
                                nettest::Quote(name) + " " + nettest::Quote(version) + " 2>/dev/null";
    EXPECT_FALSE(nettest::Run(command)) << name << " " << version;
  }
}

TEST_F(SelfUpdateTest, OnlyFilesSignedForTheirNameAndTheOfferedVersionAreInstalled) {
  const auto config = KeyedConfig();
  // The updater served as the program file, with its own signature.
  const std::string program = nettest::ReadFile(UpdateFolder() / "VeltranaTool");
  const std::string programSig = nettest::ReadFile(UpdateFolder() / "VeltranaTool.sig");
  // The updater and its .sig are served under the program's name: a valid signature, but for the
  // wrong name.
  nettest::WriteFile(UpdateFolder() / "VeltranaTool", nettest::ReadFile(UpdateFolder() / "Patch.exe"));
  nettest::WriteFile(UpdateFolder() / "VeltranaTool.sig", nettest::ReadFile(UpdateFolder() / "Patch.exe.sig"));
  ExpectRefused(config, "the signature of VeltranaTool is for Patch.exe");
  // Restores the real program and signature for the cases below.
  nettest::WriteFile(UpdateFolder() / "VeltranaTool", program);
  nettest::WriteFile(UpdateFolder() / "VeltranaTool.sig", programSig);

  // An older signed release offered as 9.9.9.9.
  SignRelease("1.5.0.0");
  WriteVersions("VeltranaTool.Version=9.9.9.9\n");
  ExpectRefused(config, "the signature of Patch.exe is for version 1.5.0.0, not 9.9.9.9");

  // A release not newer than the running program: refused before any download.
  SignRelease("1.0.0.0");
  WriteVersions(ProgramName() + ".Version=1.0.0.0\n");
  // Counted before the call, so exactly one request, the versions file, is allowed to follow.
  const size_t requests = server_->Requests().size();
  update::TWebUpdate check(config, update::TWebUpdate::RunningProgramFile());
  const auto before = Snapshot();
  EXPECT_FALSE(check.SelfUpdate("", Program().string()));
  EXPECT_EQ(check.LastError(), "version 1.0.0.0 is not newer than the running version " + check.AppVersion());
  EXPECT_EQ(check.AppVersion(), "1.0.0.0");
  EXPECT_EQ(server_->Requests().size(), requests + 1);  // the versions file only
  EXPECT_EQ(Snapshot(), before);
  // Nothing offered at all.
  WriteVersions("");
  // An empty versions file names no release, so the check reports that nothing is offered.
  update::TWebUpdate none(config, Program().string());
  EXPECT_FALSE(none.SelfUpdate("", Program().string()));
  EXPECT_EQ(none.LastError(), "the server offers no version of VeltranaTool");
}

TEST_F(SelfUpdateTest, RefusalsLeaveTheFolderAsItWas) {
  const auto other = nettest::MakeSigningKey(dir_.Path(), "other");
  auto config = KeyedConfig();

  // Four key faults in turn: empty, not base64, a wrong decoded length, and a valid key of another
  // pair. Only the last reaches signature checking, where it fails on Patch.exe first.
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
  // Appending changes the file's hash, so its stored signature no longer matches.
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
  ExpectRefused(config, "the signature of VeltranaTool is for Patch.exe");
  // Restores the program's .sig, which was overwritten just above.
  SignRelease(kRelease);

  // An unwritable target: the new program's name is taken by a folder.
  fs::create_directories(Install() / "VeltranaTool_new" / "keep");
  {
    // A folder with a child holds the new program's name, so writing there fails. Only the message
    // prefix is compared, since the system's reason follows it.
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    EXPECT_EQ(check.LastError().rfind(Program().string() + "_new is not writable: ", 0), 0u) << check.LastError();
    EXPECT_EQ(Snapshot(), before);
  }
  // The folder is removed again before the next case.
  fs::remove_all(Install() / "VeltranaTool_new");
  // The same for the updater.
  fs::create_directories(Install() / "Patch.exe" / "keep");
  {
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    // For the updater, the message joins Install() and "/Patch.exe" with a slash.
    EXPECT_EQ(check.LastError().rfind(Install().string() + "/Patch.exe is not writable: ", 0), 0u)
        << check.LastError();
    EXPECT_EQ(Snapshot(), before);
  }
  fs::remove_all(Install() / "Patch.exe");

  // A missing program file.
  {
    update::TWebUpdate check(config, Program().string());
    // The program path does not exist, so the call fails with this message.
    EXPECT_FALSE(check.SelfUpdate("", (Install() / "Missing").string()));
    EXPECT_EQ(check.LastError(), "the program file " + (Install() / "Missing").string() + " does not exist");
  }
  // The program file is gone from the server, so its download returns 404.
  fs::rename(UpdateFolder() / "VeltranaTool", dir_ / "saved");
  ExpectRefused(config, "download of VeltranaTool failed: HTTP status 404");
  fs::rename(dir_ / "saved", UpdateFolder() / "VeltranaTool");

  // One more wait, covering every refusal above: none may have launched the updater.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(Ran()));
}

struct TBoundCase {
  // The label shown by SCOPED_TRACE when a case fails.
  const char* what;
  const char* file;     // served through a .stream control
  std::string control;  // see http_server.py
  std::string error;    // the whole text, or its start when it ends in "*"
  bool bigBody;         // the memory is watched
};

// Every download is bounded in size and time and leaves no file behind; a
// body larger than the limit never sits in memory.
TEST_F(SelfUpdateTest, EveryDownloadIsBoundedAndLeavesNothing) {
  // A 32 MB limit. big is 3 × 33554432 = 100663296 bytes, so each large body is 96 MB.
  constexpr int64_t kLimit = 32 * 1024 * 1024;
  const std::string big = std::to_string(3 * kLimit);
  const TBoundCase cases[] = {
      {"a server that never answers", "Patch.exe", "answer=no", "download of Patch.exe failed: *", false},
      {"1 byte per 500 ms", "Patch.exe", "bytes=100000 chunk=1 delay_ms=500", "download of Patch.exe failed: *",
       false},
      {"too large by its Content-Length", "VeltranaTool", "bytes=" + big + " length=yes",
       "download of VeltranaTool failed: it is larger than the limit of 32 MB", true},
      {"too large while streaming", "VeltranaTool", "bytes=" + big + " length=no chunk=262144",
       "download of VeltranaTool failed: it is larger than the limit of 32 MB", true},
      {"a signature file that never ends", "VeltranaTool.sig", "bytes=" + big + " length=no",
       "download of VeltranaTool.sig failed: it is larger than the limit of 4096 bytes", true},
  };
  auto config = KeyedConfig();
  // Case two sends 1 byte per 500 ms, which is 2 bytes/s, far below the default LowSpeedLimit of
  // 1024 checked at the end. A 2 s stall limit ends it quickly.
  config.StallTimeoutS = 2;  // 15 s in the program
  // The .sig case fails at its own 4096-byte limit, which does not depend on MaxFileBytes.
  config.MaxFileBytes = kLimit;
  for (const TBoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes the .stream control for this case's file. It is removed at the end of the loop so the
    // next case is served normally.
    Stream(UpdateFolder() / c.file, c.control);
    const auto before = Snapshot();
    update::TWebUpdate check(config, Program().string());
    // The versions check must succeed, so the failure below comes from a download.
    ASSERT_TRUE(check.AvailableUpdate());
    // The baseline for memory growth. The growth is VmHWM after the call minus this value.
    const long rssBefore = StatusKb("VmRSS");
    // Writing "5" to clear_refs resets VmHWM to the current RSS, so the later reading covers only
    // the SelfUpdate call.
    nettest::WriteFile("/proc/self/clear_refs", "5");  // the peak starts anew
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(check.SelfUpdate("", Program().string()));
    const long ms = ElapsedMs(start);
    const std::string& e = c.error;
    // A trailing "*" means a prefix match: only the start of the message is compared.
    if (e.back() == '*')
      EXPECT_EQ(check.LastError().rfind(e.substr(0, e.size() - 1), 0), 0u) << check.LastError();
    else
      EXPECT_EQ(check.LastError(), e);
    // Well before the program's own stall limit of 15 s.
    EXPECT_LT(ms, 12000);
    if (c.bigBody) {
      // The 24 MB ceiling lies below both the 32 MB limit and the 96 MB body, so holding the body
      // in memory would fail this check.
      const long grewKb = StatusKb("VmHWM") - rssBefore;
      // Records the growth as a property in the test's report.
      RecordProperty(std::string("peak_rss_growth_kb_") + c.file, std::to_string(grewKb));
      EXPECT_LT(grewKb, 24 * 1024) << "the body of " << 3 * kLimit / 1024 / 1024 << " MB went to memory";
    }
    EXPECT_EQ(Snapshot(), before);  // no temporary file is left
    // Removes the control so the next case is served normally.
    fs::remove(UpdateFolder() / (std::string(c.file) + ".stream"));
  }
  EXPECT_FALSE(fs::exists(Ran()));
  // The program's limits.
  const update::TUpdateConfig defaults;
  EXPECT_EQ(defaults.ConnectTimeoutMs, 10000);
  EXPECT_EQ(defaults.LowSpeedLimit, 1024);
  EXPECT_EQ(defaults.StallTimeoutS, 15);
  EXPECT_EQ(defaults.DownloadTotalMs, 30L * 60 * 1000);
  EXPECT_EQ(defaults.MaxFileBytes, int64_t{256} * 1024 * 1024);
}

// The update window shows the downloads' progress; its Cancel ends them at
// once and leaves nothing behind.
TEST_F(SelfUpdateTest, CancelInTheProgressWindow) {
  // 10000000 bytes in 1000-byte chunks every 50 ms makes 10000 chunks, or 500 s.
  Stream(UpdateFolder() / "VeltranaTool", "bytes=10000000 chunk=1000 delay_ms=50");
  update::TWebUpdate check(KeyedConfig(), Program().string());
  const auto before = Snapshot();
  QStringList seen;
  int progressSeen = -1;
  bool checkButtonEnabled = true;
  std::optional<std::chrono::steady_clock::time_point> clicked;
  // SelfUpdate waits in the application's event loop, so this timer fires during the download.
  // Every 20 ms it reads the modal update window.
  QTimer watcher;
  watcher.setInterval(20);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // Nothing is done while no update window is modal.
    auto* w = qobject_cast<update::TfUpdate*>(QApplication::activeModalWidget());
    if (!w) return;
    seen = w->mLog->toPlainText().split('\n');
    checkButtonEnabled = w->bCheckForUpdate->isEnabled();
    // Clicks Cancel once, after the program's download is under way and shows progress. Setting
    // clicked prevents a second click.
    if (seen.contains("Downloading VeltranaTool") && w->pbProgress->value() > 0 && !clicked) {
      progressSeen = w->pbProgress->value();
      clicked = std::chrono::steady_clock::now();
      w->bCancel->click();
    }
  });
  watcher.start();
  // Returns only after the cancel ends the download.
  EXPECT_FALSE(check.SelfUpdate("", Program().string()));
  ASSERT_TRUE(clicked.has_value());
  // The whole download would take more than eight minutes.
  const long ms = ElapsedMs(*clicked);
  EXPECT_TRUE(check.Cancelled());
  EXPECT_EQ(check.LastError(), "the update was cancelled");
  // The updater was downloaded first, then the program, and nothing was logged after the cancel.
  EXPECT_EQ(seen, (QStringList{"Downloading Patch.exe", "Downloading VeltranaTool"}));
  EXPECT_GT(progressSeen, 0);
  EXPECT_LT(progressSeen, 100);
  EXPECT_FALSE(checkButtonEnabled);
  // Counted from the click, not from the start of the download.
  EXPECT_LT(ms, 10000);
  EXPECT_EQ(Snapshot(), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(Ran()));
}

TEST_F(SelfUpdateTest, AnUpdaterThatCannotStartLeavesNoFile) {
  // The interpreter does not exist. The script is signed, so it passes verification and fails only
  // when started.
  nettest::WriteFile(UpdateFolder() / "Patch.exe", "#!/nonexistent/interpreter\n");
  SignRelease(kRelease);
  const auto before = Snapshot();
  update::TWebUpdate check(KeyedConfig(), Program().string());
  EXPECT_FALSE(check.SelfUpdate("", Program().string()));
  // The message is this prefix followed by a non-empty reason.
  EXPECT_EQ(check.LastError().rfind("the updater could not be started: ", 0), 0u) << check.LastError();
  EXPECT_GT(check.LastError().size(), std::string("the updater could not be started: ").size());
  // The files downloaded before the failed start must be gone again.
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SelfUpdateTest, StartupQuestion) {
  // Only the test program's own name is offered, so AvailableUpdate on the running program finds
  // 2.0.0.0.
  WriteVersions(ProgramName() + ".Version=" + kRelease + "\n");
  guitest::TScriptedPrompt prompt;
  ui::TScopedPrompt scoped(prompt);

  // Without a usable key the offer says why nothing can be installed, and
  // asks nothing.
  for (const auto& [key, why] : std::vector<std::pair<std::string, std::string>>{
           {"", "no update key is set"}, {"AAAA", "the update key is not valid"}}) {
    // Drops the previous pass's records, so each pass's checks see only its own prompts.
    prompt.Clear();
    auto config = Config();
    config.PublicKey = key;
    update::TWebUpdate check(config, update::TWebUpdate::RunningProgramFile());
    ASSERT_TRUE(check.AvailableUpdate());
    // With a missing or bad key, no question is asked and the result is false. The single message
    // names the offered version, the reason and the setting to fill.
    EXPECT_FALSE(update::AskForSelfUpdate(check, nullptr, "VeltranaTool", Program().string()));
    EXPECT_TRUE(prompt.Texts(guitest::TPromptRecord::pkQuestion).empty());
    EXPECT_EQ(prompt.Texts(guitest::TPromptRecord::pkMessage),
              std::vector<QString>{QString::fromStdString("Version 2.0.0.0 cannot be installed here: " + why +
                                                          ". The setting update_public_key in VeltranaTool.conf "
                                                          "must hold the update key.")});
  }

  update::TWebUpdate keyed(KeyedConfig(), update::TWebUpdate::RunningProgramFile());
  prompt.Clear();
  // Scripts the answer to the next question.
  prompt.AnswerNo();
  EXPECT_FALSE(update::AskForSelfUpdate(keyed, nullptr, "VeltranaTool", Program().string()));
  // Only one record, the question, with no message after the refusal.
  ASSERT_EQ(prompt.Records().size(), 1u);
  EXPECT_EQ(prompt.Records()[0].Text,
            "Would you like to make self update to last version of VeltranaTool. We strongly suggest to do it!");

  prompt.Clear();
  prompt.AnswerYes();
  // Answering yes runs the self-update, which starts the updater.
  EXPECT_TRUE(update::AskForSelfUpdate(keyed, nullptr, "VeltranaTool", Program().string()));
  EXPECT_TRUE(prompt.Texts(guitest::TPromptRecord::pkMessage).empty());
  EXPECT_TRUE(WaitForUpdater(5000));
}

TEST(Signature, Base64AndKeys) {
  // Three bytes give four characters; two bytes give one "=" of padding, and one byte gives two.
  EXPECT_EQ(update::EncodeBase64("Man"), "TWFu");
  EXPECT_EQ(update::EncodeBase64("Ma"), "TWE=");
  EXPECT_EQ(update::EncodeBase64("M"), "TQ==");
  auto d = update::DecodeBase64("TWE=");
  ASSERT_TRUE(d);
  EXPECT_EQ(std::string(d->begin(), d->end()), "Ma");
  // A space inside the text and a character after the padding are both refused, as is "*", which
  // is outside the alphabet.
  EXPECT_FALSE(update::DecodeBase64("TW E=x"));
  EXPECT_FALSE(update::DecodeBase64("T*=="));
  // A key must decode to exactly 32 bytes, so 31 is refused and 32 is accepted.
  EXPECT_FALSE(update::ParsePublicKey(update::EncodeBase64(std::string(31, 'a'))));
  EXPECT_TRUE(update::ParsePublicKey(update::EncodeBase64(std::string(32, 'a'))));
  // A 63-byte signature is refused.
  EXPECT_FALSE(update::VerifyEd25519(std::vector<unsigned char>(32, 1), "data", std::string(63, 'x')));
}

}  // namespace
