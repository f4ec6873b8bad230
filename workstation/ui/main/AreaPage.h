#pragma once
// The Area Setup tab of the main window: the open area's fields and their
// editor. Typing while browsing starts the edit; the editor keeps its own
// row buffer, so a list read again never touches an open edit and a failed
// post keeps the buffer and the state.
//
// Controls: eAName eACPerson eACPPhone eAPass mADesc dbnArea.
#include "MainPage.h"

class QLineEdit;
class QPlainTextEdit;

namespace mainwin {

class TAreaPage : public TMainPage {
 public:
  explicit TAreaPage(TMainFrame& frame) : TMainPage(frame) {}

  // The tab's widget with its controls; Connect wires them once all tabs are built.
  QWidget* Build();
  void Connect();
  // Selects the area in the data module and shows it: inserted when new, browsed otherwise.
  void Open(const dme::TAreaRow& area, bool newArea);
  // The areas list was read again: a browsed area shows its row anew.
  void Reread();
  // The navigator and the edits follow the editor.
  void Follow();

  TEditorState State() const { return FAreaState; }
  const dme::TAreaRow& Buffer() const { return FArea; }

 private:
  void ShowArea();
  void AreaEdited();
  void AreaPost();
  void AreaCancel();

  TEditorState FAreaState = esInactive;
  dme::TAreaRow FArea;
  QLineEdit *eAName = nullptr, *eACPerson = nullptr, *eACPPhone = nullptr, *eAPass = nullptr;
  QPlainTextEdit* mADesc = nullptr;
  TNavigator* dbnArea = nullptr;
};

}  // namespace mainwin
