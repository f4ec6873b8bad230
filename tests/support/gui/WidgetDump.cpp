/*
 * Turns a widget tree into text for golden comparisons. DumpWidgets walks QObject::children()
 * depth first from the top widget, so actions owned by a widget show up among its children. Each
 * named widget goes through DumpWidget, which picks the shown text with TextOf and escapes it;
 * named actions are written the same way inline.
 */
#include "WidgetDump.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace guitest {

namespace {

// Backslashes are doubled first; done later, they would also double the backslash added for a line
// break, turning it into \\n.
QString Escaped(QString text) {
  text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\"", "\\\"");
  return text;
}

QString TextOf(const QWidget* w) {
  // A window shows its title whatever its class; the casts below then decide by type in order, and
  // a checkable button or group box gets "[x] " or "[ ] " first.
  if (w->isWindow()) return w->windowTitle();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    QString mark;
    if (b->isCheckable()) mark = b->isChecked() ? "[x] " : "[ ] ";
    return mark + b->text();
  }
  if (auto* g = qobject_cast<const QGroupBox*>(w)) {
    QString mark;
    if (g->isCheckable()) mark = g->isChecked() ? "[x] " : "[ ] ";
    return mark + g->title();
  }
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return s->text();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->toPlainText();
  if (auto* t = qobject_cast<const QTabWidget*>(w))
    return t->currentIndex() >= 0 ? t->tabText(t->currentIndex()) : QString();
  return {};
}

void Dump(const QObject* o, QString& out) {
  if (auto* w = qobject_cast<const QWidget*>(o)) {
    // An unnamed widget writes no line, but the loop below still visits its children.
    if (!w->objectName().isEmpty()) out += DumpWidget(w) + "\n";
  } else if (auto* a = qobject_cast<const QAction*>(o)) {
    if (!a->objectName().isEmpty()) {
      QString mark;
      if (a->isCheckable()) mark = a->isChecked() ? "[x] " : "[ ] ";
      out += QString("%1 QAction visible=%2 enabled=%3 \"%4\"\n")
                 .arg(a->objectName())
                 .arg(a->isVisible() ? 1 : 0)
                 .arg(a->isEnabled() ? 1 : 0)
                 .arg(Escaped(mark + a->text()));
    }
  }
  for (const QObject* child : o->children()) Dump(child, out);
}

}  // namespace

QString DumpWidget(const QWidget* w) {
  // isVisibleTo(window) answers for a window that is not shown on screen, too.
  const QWidget* win = w->window();
  // The window itself always counts as visible, even when it is not shown.
  bool visible = w == win ? true : w->isVisibleTo(win);
  // The two-string arg() fills %1 and %2 in one step.
  return QString("%1 %2 visible=%3 enabled=%4 \"%5\"")
      .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
      .arg(visible ? 1 : 0)
      .arg(w->isEnabled() ? 1 : 0)
      .arg(Escaped(TextOf(w)));
}

QString DumpWidgets(const QWidget* top) {
  QString out;
  Dump(top, out);
  return out;
}

}  // namespace guitest
