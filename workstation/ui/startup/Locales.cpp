#include "Locales.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "Settings.h"

namespace ui {

QString LocalesFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Veltrana/Locales.conf";
}

std::optional<QString> ReadLanguage(const QString& programPath) {
  const QString file = LocalesFile();
  // The settings file's guard first: only a regular file of at most 1 MB is
  // read (a FIFO would hold the start for good, a huge file take it long).
  if (db::ReadSettings(file.toStdString()).empty()) return std::nullopt;
  QSettings settings(file, QSettings::IniFormat);
  return settings.value(programPath).toString();
}

bool WriteLanguage(const QString& programPath, const QString& value) {
  const QString file = LocalesFile();
  QDir().mkpath(QFileInfo(file).absolutePath());
  QSettings settings(file, QSettings::IniFormat);
  settings.setValue(programPath, value);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace ui
