// Bit masks, the per-user data folder and the online test as comm sees it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "FakePlatform.h"
#include "VeltranaBase.h"

namespace fs = std::filesystem;

namespace {

// Sets or unsets an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "veltrana-util-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(BitTest, MasksTheShiftToFiveBits) {
  struct Case {
    uint8_t n;
    uint32_t mask;
  };
  for (const Case c : {Case{0, 1u}, Case{1, 2u}, Case{31, 0x80000000u}, Case{32, 1u}, Case{255, 0x80000000u}}) {
    EXPECT_EQ(comm::Bit(c.n), c.mask) << "n=" << int(c.n);
  }
}

TEST(ProductFileNamesTest, OnlyTheUpdaterIsNamed) {
  EXPECT_EQ(comm::ProductFileNames[0], "Patch.exe");
  for (size_t i = 1; i < comm::ProductFileNames.size(); ++i) EXPECT_TRUE(comm::ProductFileNames[i].empty());
}

TEST(AppDataFolderTest, XdgDataHomeWithParentsCreatedAndSamePathTwice) {
  TempDir tmp;
  const fs::path dataHome = tmp.Path() / "fresh" / "share";  // does not exist yet
  ScopedEnv xdg("XDG_DATA_HOME", dataHome.string());
  const std::string first = comm::GetAppDataFolder("Veltrana");
  EXPECT_EQ(first, (dataHome / "Veltrana").string());
  EXPECT_TRUE(fs::is_directory(first));
  const std::string second = comm::GetAppDataFolder("Veltrana");
  EXPECT_EQ(second, first);
  EXPECT_NE(first.back(), '/');
}

TEST(AppDataFolderTest, UnsetOrRelativeXdgFallsBackToHomeLocalShare) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.Path().string());
  for (const std::optional<std::string>& xdg : {std::optional<std::string>{}, std::optional<std::string>{"rel/share"},
                                                std::optional<std::string>{""}}) {
    ScopedEnv env("XDG_DATA_HOME", xdg);
    const std::string folder = comm::GetAppDataFolder("Sub");
    EXPECT_EQ(folder, (tmp.Path() / ".local" / "share" / "Sub").string()) << (xdg ? *xdg : "(unset)");
    EXPECT_TRUE(fs::is_directory(folder));
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "rel"));
}

TEST(AppDataFolderTest, NoTrailingSeparatorForAnEmptySubfolder) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", (tmp.Path() / "d").string() + "/");
  EXPECT_EQ(comm::GetAppDataFolder(""), (tmp.Path() / "d").string());
}

TEST(AppDataFolderTest, FolderThatCannotBeCreatedStillGivesThePath) {
  TempDir tmp;
  const fs::path blocker = tmp.Path() / "file";
  { std::FILE* f = std::fopen(blocker.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  ScopedEnv xdg("XDG_DATA_HOME", blocker.string());
  EXPECT_EQ(comm::GetAppDataFolder("X"), (blocker / "X").string());
}

TEST(SpecialFolderTest, OnlyLocalAppDataMaps) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", tmp.Path().string());
  EXPECT_EQ(comm::GetSpecialFolder(comm::kCsidlLocalAppData), tmp.Path().string());
  for (int other : {0, 5, 26, 35, -1, 1000}) EXPECT_EQ(comm::GetSpecialFolder(other), "") << other;
}

TEST(SpecialFolderTest, HomeFromThePasswordDatabaseWhenHomeIsUnset) {
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(comm::GetSpecialFolder(comm::kCsidlLocalAppData), std::string(pw->pw_dir) + "/.local/share");
}

TEST(IsOnlineTest, AsksThePlatformAndIsFalseWithoutOne) {
  {
    fake::InstalledFakePlatform fake;
    fake.SetOnline(true);
    EXPECT_TRUE(comm::IsOnline());
    fake.SetOnline(false);
    EXPECT_FALSE(comm::IsOnline());
  }
  comm::IPlatform* previous = comm::SetPlatform(nullptr);
  EXPECT_FALSE(comm::IsOnline());
  comm::SetPlatform(previous);
}
