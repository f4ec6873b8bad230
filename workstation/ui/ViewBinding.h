#pragma once
// Copies a window-free control state (setup::TViewState) onto the widgets of
// the same objectNames, with their signals blocked: a window's handlers run
// on user actions only, never while it shows what it loaded.
#include <QWidget>

class QButtonGroup;

#include "ViewState.h"

namespace ui {

// Makes the widget of a control, named after it.
QWidget* MakeControl(const std::string& name, const setup::TControl& c, QWidget* parent);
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
