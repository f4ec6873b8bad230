// Runs the screenshot tour on a virtual X server (xvfb-run) and checks that
// each of its pictures is a PNG of a sensible size with something drawn on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <filesystem>

#include "TourPictures.h"

namespace {

// Distinct colours in the picture, counted up to `enough`.
int Colours(const QImage& image, int enough) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= enough) return enough;
    }
  return seen.size();
}

}  // namespace

TEST(ScreenshotTour, WritesEveryPictureUnderXvfb) {
  int argc = 1;
  char name[] = "screenshots_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  const std::filesystem::path dir = SCREENSHOT_DIR;
  for (const tour::TPicture& p : tour::kPictures) std::filesystem::remove(dir / p.File);

  QProcess tour;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");  // the real X platform, not the offscreen one of the tests
  // No session bus on the virtual server: with no address libdbus tries to
  // start one through X11 for Qt's accessibility bridge and menu bar, and
  // leaks on that failed start.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus");
  // The sanitizer options of the run, plus the X keyboard library's strndup (xserver.supp).
  const QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "suppressions=" + ASAN_XSERVER_SUPPRESSIONS);
  tour.setProcessEnvironment(env);
  tour.setProcessChannelMode(QProcess::MergedChannels);
  tour.start("xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", SCREENSHOT_TOUR});
  ASSERT_TRUE(tour.waitForStarted(10000)) << tour.errorString().toStdString();
  const bool finished = tour.waitForFinished(240000);
  if (!finished) {
    tour.terminate();  // xvfb-run stops its server on the way out
    tour.waitForFinished(10000);
  }
  const std::string output = tour.readAll().toStdString();
  ASSERT_TRUE(finished) << output;
  ASSERT_EQ(tour.exitStatus(), QProcess::NormalExit) << output;
  ASSERT_EQ(tour.exitCode(), 0) << output;

  for (const tour::TPicture& p : tour::kPictures) {
    SCOPED_TRACE(p.File);
    const QString file = QString::fromStdString((dir / p.File).string());
    QImage image;
    ASSERT_TRUE(image.load(file, "PNG")) << file.toStdString();
    EXPECT_GE(image.width(), p.MinWidth);
    EXPECT_GE(image.height(), p.MinHeight);
    EXPECT_LE(image.width(), 1280);
    EXPECT_LE(image.height(), 1024);
    // Text, frames and controls give many colours; an empty or black grab few.
    EXPECT_GE(Colours(image, 16), 16);
  }
}
