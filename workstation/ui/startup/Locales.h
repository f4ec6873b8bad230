// The per-user language choice of the program: an INI file
// "<config home>/Veltrana/Locales.conf" ($XDG_CONFIG_HOME, else ~/.config),
// where the key is the program file's full path and the value "en-US" or
// "BGR". The program writes it from the area selection and reads it only for
// the trace.
#pragma once

#include <QString>
#include <optional>

namespace ui {

// The file's full path.
QString LocalesFile();
// The value stored for the program file ("" when it has none); none when
// the file is missing, holds no value at all, or is not read: like the
// program's settings file it is read only when it is a regular file of at
// most 1 MB.
std::optional<QString> ReadLanguage(const QString& programPath);
// Stores the value for the program file; false when the file could not be written.
bool WriteLanguage(const QString& programPath, const QString& value);

}  // namespace ui
