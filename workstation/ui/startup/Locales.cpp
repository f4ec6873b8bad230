#include "Locales.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ui {

QString LocalesFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Veltrana/Locales.conf";
}

std::optional<QString> ReadLanguage(const QString& programPath) {
  const QString file = LocalesFile();
  if (!QFileInfo::exists(file)) return std::nullopt;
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
