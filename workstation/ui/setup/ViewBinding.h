#pragma once
// Copies a window-free control state (setup::TViewState) onto the widgets of
// the same objectNames, with their signals blocked: a window's handlers run
// on user actions only, never while it shows what it loaded.
#include <QWidget>
#include <functional>
#include <map>
#include <string>

class QButtonGroup;
class QLineEdit;

#include "StringList.h"
#include "ViewState.h"

namespace ui {

// A controller's configuration text as a list, for a setup window to edit.
comm::TStringList ConfigList(const std::string& text);

// Makes the widget of a control, named after it.
QWidget* MakeControl(const std::string& name, const setup::TControl& c, QWidget* parent);
// Makes the widget of every control of the state, each in its group (or
// under `window` when it has none), by name.
std::map<std::string, QWidget*> MakeControls(const setup::TViewState& state, QWidget* window);

// What a window's form does with the user's action on one of its controls.
// An unset entry leaves that kind of control unconnected.
struct TUserActions {
  std::function<void(const std::string& name, int index)> Select;  // lists and radio groups
  std::function<void(const std::string& name, bool checked)> Check;
  std::function<void(const std::string& name, int value)> Spin;
  std::function<void(const std::string& name, const std::string& text)> Edit;
};
// Connects the user signals of every control of the state under `window`
// (activated, a radio button clicked, clicked, a finished spin-box edit or
// step, textEdited) to `actions`; each runs guarded under `where` and is
// followed by `refresh`.
void ConnectUserActions(QWidget* window, const setup::TViewState& state, const char* where,
                        const TUserActions& actions, const std::function<void()>& refresh);
// Lets a digits-only field take at most `digits` digits when edited; a
// longer value set as text still shows whole.
void LimitDigits(QLineEdit* edit, int digits);
// Hands the value still being typed into any spin box under `window` on, as
// leaving the box would: OK calls it before it saves.
void FinishTyping(QWidget* window);
// The buttons of a radio group made by MakeControl (ids = item indexes).
QButtonGroup* RadioButtons(QWidget* radioGroup);
// Checks the button of `index` in a radio group; -1 checks none.
void ShowRadioIndex(QWidget* radioGroup, int index);
// Brings every named widget under `top` in line with the state.
void ApplyState(const setup::TViewState& state, QWidget* top);

}  // namespace ui

namespace ui {

// Deletes the child widgets of a window now, before the members they refer
// to (models over editor state, handlers over the text) are destroyed.
void DeleteChildWidgets(QWidget* window);

}  // namespace ui
