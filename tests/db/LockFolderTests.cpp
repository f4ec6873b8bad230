// The folder of the engine's lock files: the shared one only when nobody but
// this user or root can put a file or a link into it, else a private one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Database.h"
#include "DbFixtures.h"

using namespace dbtest;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;

unsigned Mode(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void MakeFolder(const fs::path& folder, uid_t owner, unsigned mode) {
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod(folder.c_str(), mode), 0);
}

bool Empty(const fs::path& folder) { return fs::is_empty(folder); }

}  // namespace

TEST(DbLockFolder, TheSharedFolderOnlyWhenNobodyElseCanWriteIntoIt) {
  const uid_t me = geteuid();
  enum TChoice { cShared, cOwn, cNone };
  struct Case {
    const char* Name;
    std::function<void(const fs::path& shared, const fs::path& own)> Make;
    TChoice Choice;
    bool NeedsRoot = false;
  } const cases[] = {
      {"missing: made, private", [](const fs::path&, const fs::path&) {}, cShared},
      {"mine 0700", [&](const fs::path& s, const fs::path&) { MakeFolder(s, me, 0700); }, cShared},
      {"mine 0755", [&](const fs::path& s, const fs::path&) { MakeFolder(s, me, 0755); }, cShared},
      {"mine, group may write", [&](const fs::path& s, const fs::path&) { MakeFolder(s, me, 0770); }, cOwn},
      {"mine, others may write", [&](const fs::path& s, const fs::path&) { MakeFolder(s, me, 0757); }, cOwn},
      {"root's 0755", [](const fs::path& s, const fs::path&) { MakeFolder(s, 0, 0755); }, cShared, true},
      {"root's with the sticky bit", [](const fs::path& s, const fs::path&) { MakeFolder(s, 0, 01777); }, cShared,
       true},
      {"another user's 0777", [](const fs::path& s, const fs::path&) { MakeFolder(s, kOther, 0777); }, cOwn, true},
      {"another user's 0755", [](const fs::path& s, const fs::path&) { MakeFolder(s, kOther, 0755); }, cOwn, true},
      {"another user's with the sticky bit",
       [](const fs::path& s, const fs::path&) { MakeFolder(s, kOther, 01777); }, cOwn, true},
      {"a link to a folder of mine",
       [&](const fs::path& s, const fs::path&) {
         MakeFolder(s.string() + "-target", me, 0700);
         fs::create_directory_symlink(s.string() + "-target", s);
       },
       cOwn},
      {"a file",
       [](const fs::path& s, const fs::path&) {
         std::ofstream(s) << "x";
       },
       cOwn},
      {"others may write, and so may they into the private one",
       [&](const fs::path& s, const fs::path& o) {
         MakeFolder(s, me, 0777);
         MakeFolder(o, me, 0777);
       },
       cNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && me != 0) continue;  // only root can give a folder away
    TTempFolder folder;
    const fs::path shared = folder.Path() / "firebird";
    const fs::path own = folder.Path() / ("firebird-" + std::to_string(me));
    c.Make(shared, own);
    const fs::path chosen = db::ChooseLockFolder(shared, own);
    switch (c.Choice) {
      case cShared:
        EXPECT_EQ(chosen, shared);
        break;
      case cOwn:
        EXPECT_EQ(chosen, own);
        EXPECT_EQ(Mode(own), 0700u);
        break;
      case cNone:
        EXPECT_EQ(chosen, fs::path());
        break;
    }
    if (std::string(c.Name).rfind("missing", 0) == 0) {
      EXPECT_EQ(Mode(shared), 0700u);
    }
  }
}

// The engine itself, in a mount namespace whose /tmp is a folder of the
// test: with /tmp/firebird open to others it writes nothing there and uses
// the private folder instead.
TEST(DbLockFolder, TheEngineWritesNothingIntoASharedFolderOthersCanWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away and mount";
  if (RunProgram({"/bin/sh", "-c", "unshare -m --propagation private true"}).ExitCode != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  struct Case {
    const char* Name;
    uid_t Owner;
    unsigned Mode;
  } const cases[] = {{"another user's 0777", kOther, 0777}, {"root's, group may write", 0, 0770}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    const fs::path tmp = folder.Path() / "tmp";
    MakeFolder(tmp, 0, 01777);
    MakeFolder(tmp / "firebird", c.Owner, c.Mode);
    const TProgramResult result = RunProgram(
        {"/bin/sh", "-c",
         "unshare -m --propagation private sh -c 'mount --bind \"$1\" /tmp && "
         "exec env -u FIREBIRD_LOCK -u TMPDIR \"$2\" /tmp/new.fdb' sh \"$0\" \"$1\"",
         tmp.string(), VELTRANA_CREATEDB});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(fs::exists(tmp / "new.fdb"));
    EXPECT_TRUE(Empty(tmp / "firebird"));
    EXPECT_EQ(Mode(tmp / "firebird"), c.Mode);
    EXPECT_TRUE(fs::is_directory(tmp / "firebird-0"));
    EXPECT_EQ(Mode(tmp / "firebird-0"), 0700u);
  }
}
