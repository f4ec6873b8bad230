// What a user sees of a window, as text for golden comparisons: one line per
// named widget or action, in tree order,
//   <objectName> <class> visible=<0|1> enabled=<0|1> "<text>"
// where the text is the window title, button or label text, line edit text,
// current combo-box text, check state ("[x]"/"[ ]" before the text) and so on.
// Unnamed widgets are left out; their named children are not.
#pragma once

#include <QString>

class QWidget;

namespace guitest {

QString DumpWidgets(const QWidget* top);
// One widget's line without the trailing line break.
QString DumpWidget(const QWidget* w);

}  // namespace guitest
