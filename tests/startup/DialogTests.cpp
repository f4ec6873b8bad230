// The area selection and the password dialog as the user sees them, and
// the result of every way out of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QTableWidget>
#include <QTimer>

#include "AreaSelect.h"
#include "GuiApp.h"
#include "Locales.h"
#include "Password.h"
#include "StartupFixture.h"
#include "WidgetDump.h"

using namespace startuptest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The dump without the inner parts Qt names itself (scroll area viewports).
std::string OwnWidgets(const QWidget& w) {
  // The dump is split into lines, lines starting with "qt_" are dropped and the rest are joined
  // again, each ending in a newline, so the fixed strings below stay independent of Qt's inner
  // widgets.
  std::string out;
  for (const QString& line : guitest::DumpWidgets(&w).split('\n', Qt::SkipEmptyParts))
    if (!line.startsWith("qt_")) out += line.toStdString() + "\n";
  return out;
}

// Two areas with IDs 1 and 7 that are not consecutive, so a chosen row cannot be confused with its
// A_ID. The second has a Cyrillic name and a password, so tests can check that the name is shown
// unchanged and the password never is.
std::vector<dme::TAreaRow> TwoAreas() {
  dme::TAreaRow a;
  a.A_ID = 1;
  a.A_NAME = "Head office";
  dme::TAreaRow b;
  b.A_ID = 7;
  b.A_NAME = "Склад";
  b.A_PASS = "Geheim7";
  return {a, b};
}

using DialogTest = StartupTest;

TEST_F(DialogTest, AreaSelectionShowsItsControls) {
  ui::TfAreaSelect dialog("/proc/self/exe");
  dialog.SetAreas(TwoAreas());
  // The dump lists the widgets in a fixed order, with visibility, enabled state and text; any new,
  // renamed or reordered control changes this string.
  EXPECT_EQ(OwnWidgets(dialog),
            "fAreaSelect ui::TfAreaSelect visible=1 enabled=1 \"Please select a customer area\"\n"
            "lAreaList QLabel visible=1 enabled=1 \"Area list\"\n"
            "dbgAreas QTableWidget visible=1 enabled=1 \"\"\n"
            "bOk QPushButton visible=1 enabled=1 \"Ok\"\n"
            "bNew QPushButton visible=1 enabled=1 \"New\"\n"
            "bExit QPushButton visible=1 enabled=1 \"Exit\"\n"
            "lLanguage QLabel visible=1 enabled=1 \"Language:\"\n"
            "cbLanguage QComboBox visible=1 enabled=1 \"English\"\n"
            "bChange QPushButton visible=1 enabled=1 \"Change\"\n");
  auto* grid = dialog.findChild<QTableWidget*>("dbgAreas");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->rowCount(), 2);
  ASSERT_EQ(grid->columnCount(), 1);
  EXPECT_EQ(grid->item(0, 0)->text(), "Head office");
  EXPECT_EQ(grid->item(1, 0)->text(), "Склад");
  // SetAreas selects row 0, which is why an Ok with no row chosen returns area 1.
  EXPECT_EQ(grid->currentRow(), 0);
  auto* languages = dialog.findChild<QComboBox*>("cbLanguage");
  ASSERT_NE(languages, nullptr);
  ASSERT_EQ(languages->count(), 3);
  EXPECT_EQ(languages->itemText(1), "Български");
  EXPECT_EQ(languages->itemText(2), "Italiano");
  // No border buttons: title only.
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
  // The password of an area is never shown in the list.
  for (QWidget* w : dialog.findChildren<QWidget*>())
    EXPECT_THAT(guitest::DumpWidget(w).toStdString(), Not(HasSubstr("Geheim7")));
}

// The constructor shows the splash and the version text; showing the dialog hides the splash. The
// one-pixel tolerance allows for rounding when the frame or the screen has an odd size.
TEST_F(DialogTest, TheSplashShowsUntilTheDialogAppearsCentred) {
  ui::TfAreaSelect dialog("/proc/self/exe");
  EXPECT_EQ(dialog.VersionText(), ProjectVersion());
  EXPECT_FALSE(dialog.VersionText().isEmpty());
  ASSERT_NE(dialog.Splash(), nullptr);
  EXPECT_TRUE(dialog.Splash()->isVisible());
  dialog.SetAreas(TwoAreas());
  dialog.show();
  guitest::ProcessEvents();
  EXPECT_FALSE(dialog.Splash()->isVisible());
  const QRect screen = dialog.screen()->availableGeometry();
  EXPECT_LE(std::abs(dialog.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(dialog.frameGeometry().center().y() - screen.center().y()), 1);
  dialog.hide();
}

// Each way out gives its own result: 1 for accepting, 8 for New, 2 for Exit, Esc or closing the
// window. ChosenArea is set in every case and holds the current row's area, even when the dialog
// was not accepted.
TEST_F(DialogTest, AreaSelectionResults) {
  struct TCase {
    const char* name;
    TDialogScript::TStep step;
    int result;
    int32_t chosen;
  } cases[] = {
      {"Ok on the first row", Click("bOk"), 1, 1},
      {"Ok on the second row", ChooseRow(1), 1, 7},
      {"Enter takes the default Ok", PressKey(Qt::Key_Return), 1, 1},
      {"New", Click("bNew"), 8, 1},
      {"Exit", Click("bExit"), 2, 1},
      {"Esc", PressKey(Qt::Key_Escape), 2, 1},
      {"closed by the window manager", CloseWindow(), 2, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::TfAreaSelect dialog("/proc/self/exe");
    dialog.SetAreas(TwoAreas());
    TDialogScript script;
    script.Then(c.step);
    EXPECT_EQ(script.Run(dialog), c.result);
    ASSERT_TRUE(dialog.ChosenArea());
    EXPECT_EQ(dialog.ChosenArea()->A_ID, c.chosen);
  }
}

// Change writes the chosen language for the program path and ends the dialog like Exit. Index 0
// stores "en-US", index 1 stores "BGR", and index 2 writes nothing.
TEST_F(DialogTest, ChangeWritesTheLanguageAndActsAsExit) {
  const QString program = "/opt/v/VeltranaTool";
  struct TCase {
    int index;
    std::optional<QString> stored;
  } cases[] = {{0, "en-US"}, {1, "BGR"}, {2, std::nullopt}};
  // Each case gets a new configuration folder, so for index 2 std::nullopt shows that no file was
  // written at all, not just an empty value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    dbtest::TTempFolder config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    ui::TfAreaSelect dialog(program);
    dialog.SetAreas(TwoAreas());
    TDialogScript script;
    script.Then(ChooseLanguage(c.index));
    EXPECT_EQ(script.Run(dialog), 2);
    EXPECT_EQ(ui::ReadLanguage(program), c.stored);
  }
  // Italiano leaves an earlier choice as it was.
  ASSERT_TRUE(ui::WriteLanguage(program, "BGR"));
  ui::TfAreaSelect dialog(program);
  TDialogScript script;
  script.Then(ChooseLanguage(2));
  EXPECT_EQ(script.Run(dialog), 2);
  EXPECT_EQ(ui::ReadLanguage(program), "BGR");
}

// The edit masks its input, one asterisk for each of the seven characters typed, and OK is the
// default button, so Enter in the edit accepts.
TEST_F(DialogTest, PasswordDialogShowsItsControlsMasked) {
  ui::TfPassword dialog;
  EXPECT_EQ(OwnWidgets(dialog),
            "fPassword ui::TfPassword visible=1 enabled=1 \"Password protected area\"\n"
            "lPassword QLabel visible=1 enabled=1 \"Enter password:\"\n"
            "Password QLineEdit visible=1 enabled=1 \"\"\n"
            "bOk QPushButton visible=1 enabled=1 \"OK\"\n"
            "bCancel QPushButton visible=1 enabled=1 \"Cancel\"\n");
  auto* edit = dialog.findChild<QLineEdit*>("Password");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  edit->setText("Geheim7");
  EXPECT_EQ(edit->displayText(), "*******");
  auto* ok = dialog.findChild<QPushButton*>("bOk");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
}

TEST_F(DialogTest, PasswordDialogResults) {
  struct TCase {
    const char* name;
    TDialogScript::TStep step;
    int result;
  } cases[] = {
      {"OK", TypePassword("Geheim7"), 1},
      {"Enter in the edit",
       [](QDialog& d) {
         // The focus goes to the edit because PressKey sends the key to the focused widget; Return
         // there reaches the default OK button.
         d.findChild<QLineEdit*>("Password")->setText("Geheim7");
         d.findChild<QLineEdit*>("Password")->setFocus();
         PressKey(Qt::Key_Return)(d);
       },
       1},
      {"Cancel", TypePassword("Geheim7", "bCancel"), 2},
      {"Esc", PressKey(Qt::Key_Escape), 2},
      {"closed by the window manager", CloseWindow(), 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::TfPassword dialog;
    TDialogScript script;
    script.Then(c.step);
    EXPECT_EQ(script.Run(dialog), c.result);
    // The typed password is checked only when the dialog was accepted.
    if (c.result == 1) {
      EXPECT_EQ(dialog.Typed(), "Geheim7");
    }
  }
}

// Here the dialog runs through exec() and not the script: the zero timer fires inside the modal
// loop and sends Esc to the active modal widget, which must also give 2.
TEST_F(DialogTest, EscInARealModalRunIsExit) {
  // The same through exec(), as the program runs it.
  ui::TfAreaSelect dialog("/proc/self/exe");
  dialog.SetAreas(TwoAreas());
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(modal, &press);
  });
  EXPECT_EQ(dialog.exec(), 2);
}

}  // namespace
