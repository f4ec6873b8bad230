// The per-user language choice: an INI file under the user's configuration
// folder, keyed by the program's full path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <QSettings>

#include "DbFixtures.h"
#include "GuiApp.h"
#include "Locales.h"

namespace {

class Locales : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  dbtest::TTempFolder config_;
};

TEST_F(Locales, TheFileLiesInTheUsersConfigurationFolder) {
  EXPECT_EQ(ui::LocalesFile(), QString::fromStdString((config_.Path() / "Veltrana/Locales.conf").string()));
}

TEST_F(Locales, ValuesRoundTripUnderTheProgramPath) {
  EXPECT_EQ(ui::ReadLanguage("/opt/v/VeltranaTool"), std::nullopt);  // no file yet

  const QString paths[] = {"/opt/v/VeltranaTool", "/home/ana/my tools/Veltrana Tool", "/srv/Склад/VeltranaTool",
                           "/opt/a=b;c/VeltranaTool"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(paths[i].toStdString());
    ASSERT_TRUE(ui::WriteLanguage(paths[i], i % 2 ? "BGR" : "en-US"));
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(paths[i].toStdString());
    EXPECT_EQ(ui::ReadLanguage(paths[i]), i % 2 ? "BGR" : "en-US");
  }
  // Another program in the same folder has no value; the file exists.
  EXPECT_EQ(ui::ReadLanguage("/opt/v/Other"), QString());
  // A second write replaces the value.
  ASSERT_TRUE(ui::WriteLanguage(paths[0], "BGR"));
  EXPECT_EQ(ui::ReadLanguage(paths[0]), "BGR");
}

TEST_F(Locales, AnUnwritableFolderIsReported) {
  // The configuration home is a file: nothing can be created below it.
  const auto file = config_.Path() / "plain";
  QFile f(QString::fromStdString(file.string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  setenv("XDG_CONFIG_HOME", file.c_str(), 1);
  EXPECT_FALSE(ui::WriteLanguage("/opt/v/VeltranaTool", "BGR"));
}

}  // namespace
