#pragma once
// Texts between the window-free layers and the windows: names, keys and
// messages are UTF-8 std::string there and QString here.
#include <QString>
#include <string>

namespace ui {

// A UTF-8 text as the windows show it.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace ui
