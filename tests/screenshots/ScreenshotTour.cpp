// The screenshot tour: the main window on a real X server (Xvfb), over the
// fixture data of the window's tests, written as PNG files: each tab, the I/O
// panel of a ready simulated Zarn200, the card editor and the about box.
// Run through xvfb-run by the check in ScreenshotTests.cpp, not by itself.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <string>

#include "About.h"
#include "DbSeed.h"
#include "IOPanel.h"
#include "MainWindowFixture.h"
#include "TourPictures.h"

using mainwintest::TMainFixture;

namespace {

// Lets the window system lay out and paint what changed.
void Settle() {
  for (int i = 0; i < 5; ++i) guitest::ProcessEvents();
}

std::filesystem::path PictureFile(const char* file) {
  const std::filesystem::path dir = SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  return dir / file;
}

void Save(QWidget& widget, const char* file) {
  Settle();
  const QString path = QString::fromStdString(PictureFile(file).string());
  EXPECT_TRUE(widget.grab().save(path)) << file;
}

// The window at its own size, shown on the X server.
void ShowWindow(TMainFixture& f) {
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb") << "run the tour through xvfb-run";
  f.w->show();
  Settle();
}

}  // namespace

// Every tab with the harness's area, its two ports, five controllers (the
// Zarn200 selected, communicating and ready), two cards and 30 events; then
// the I/O panel of that Zarn200 and the card editor on the first card with
// its access rights.
TEST(ScreenshotTour, TabsIOPanelAndCardEditor) {
  TMainFixture f;
  f.Open();
  ShowWindow(f);
  dbtest::AddEvents(f.h.other, f.h.area, 30, comm::TDateTime(2026, 3, 1, 8));
  f.SelectController(f.h.cZarn);
  ASSERT_TRUE(f.StartAndWait());
  ASSERT_TRUE(f.h.RunUntil([&] { return !f.h.dme->Session().InQueue(); }));
  // Alice may use both doors of the Zarn200 and the RFL200C's, so the card
  // editor shows access rights.
  ASSERT_TRUE(f.h.RunUntil([&] { return f.h.dme->Data().Doors(f.h.cZarn).size() == 2; }));
  for (const auto& door : f.h.dme->Data().Doors(f.h.cZarn)) dbtest::AddRight(f.h.other, f.h.cardAlice, door.D_ID, false);
  dbtest::AddRight(f.h.other, f.h.cardAlice, f.h.dRfl1, true);
  f.w->ListChanged(dme::dlCards, -1);
  f.SelectController(f.h.cZarn);  // the data module moves it to the controllers it reports on
  f.Click("bRefreshEvents");
  auto* tabs = f.Find<QTabWidget>("Tabs");
  const char* files[] = {"tab0_area.png", "tab1_ports.png", "tab2_controllers.png", "tab3_cards.png",
                         "tab4_events.png"};
  for (int tab = 0; tab < 5; ++tab) {
    tabs->setCurrentIndex(tab);
    ASSERT_EQ(tabs->currentIndex(), tab);
    f.w->UpdateActions();
    Save(*f.w, files[tab]);
  }

  tabs->setCurrentIndex(2);
  Settle();
  auto* panel = f.Find<mainparts::TIOPanel>("gbIOs");
  ASSERT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->OutputButtons().empty());
  Save(*panel, "io_panel_zarn200.png");

  tabs->setCurrentIndex(3);
  f.SelectCard(f.h.cardAlice);
  f.Click("dbnCardsEdit");
  ASSERT_EQ(f.w->CardState(), mainwin::esEdit);
  f.w->UpdateActions();
  Save(*f.w, "card_editor.png");
}

// The about box as the About action shows it (the program's own box).
TEST(ScreenshotTour, AboutBox) {
  TMainFixture f;
  f.MakeWithDefaultAboutAndExport();
  f.Open();
  ShowWindow(f);
  bool shot = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<mainparts::TfAbout*>(top);
      if (!box || !box->isVisible()) continue;
      Save(*box, "about.png");
      shot = true;
      box->findChild<QAbstractButton*>("OKButton")->click();
    }
  });
  f.Action("aAbout")->trigger();  // returns once the box is closed
  EXPECT_TRUE(shot);
}
