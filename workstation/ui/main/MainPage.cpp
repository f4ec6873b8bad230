/*
 * Implements the page base's state setter, which traces only real changes.
 */
#include "MainPage.h"

#include <cstdio>

#include "Trace.h"

namespace mainwin {

void TMainPage::SetState(TEditorState& state, const char* dataSource, TEditorState value) {
  if (state == value) return;
  state = value;
  char line[96];
  // The trace shows the state as its number.
  std::snprintf(line, sizeof line, "StateChanget for %s to %d", dataSource, static_cast<int>(value));
  comm::trace::Note("TfMain", line);
}

}  // namespace mainwin
