#pragma once
// A log pane that follows its new lines: while its scroll bar is at the end
// it stays there after every append and every re-wrap (a narrower or wider
// pane); once the user scrolls up it stays where the user put it, until the
// user scrolls back to the end.
class QPlainTextEdit;

namespace mainwin {

// The pane starts at its end. The follower lives as a child of the pane.
void FollowEnd(QPlainTextEdit* pane);

}  // namespace mainwin
