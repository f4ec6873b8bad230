#pragma once
// The Cards managment tab of the main window: the cards of the area with
// their search, the card editor with its door rights and schedule, and the
// buttons that send cards to the controllers.
//
// Controls: pdbnCards bSendCard lTSAuto cbTSfoAuto cbAutoAdd dbnCards
// eSearchCardName dbgCards gbUserControls eCDName eCDNumber eCDPass gRights
// bDoorSetup lTSCard cbTS cbActive cbGetCardFromReader dbnCardEdit.
#include <memory>

#include "MainModels.h"
#include "MainPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTableView;
class QTableWidget;
class QToolButton;

namespace mainwin {

class TCardsPage : public TMainPage {
 public:
  explicit TCardsPage(TMainFrame& frame);

  QWidget* Build(const TMainActions& actions);
  void Connect();
  void FitColumns();
  // Reads the cards of the search and selects selectId (the current row
  // when -1; the first row when it is gone).
  void LoadCards(int32_t selectId);
  // The cards list was read again.
  void ListChanged(int32_t selectId) { LoadCards(Editing(FCardState) ? -1 : selectId); }
  // The rights or the doors changed: an open editor shows the rights anew.
  void RightsChanged() {
    if (Editing(FCardState)) ShowRights();
  }
  void StartBrowse() { SetState(FCardState, "dsCards", esBrowse); }
  void Clear() { FCards->Clear(); }
  void Follow(const TMainFlags& f);
  void FillOptions(dme::DMEOptions& o) const;

  // The data module's questions about the editor.
  bool CardEditorOpen() const { return Editing(FCardState); }
  // Set when the user changes the edited card's time schedule or its active
  // flag: the card's post then sends it to its controllers.
  bool TSFlag = false;
  void FillEditedCard(const dme::TCardRow& values);

  void aSendCardExecute();
  void aSendAllExecute();

  TEditorState State() const { return FCardState; }
  const dme::TCardRow& Buffer() const { return FCard; }
  TCardModel& Model() { return *FCards; }

 private:
  void CardCurrentChanged();
  void ShowCard();
  void ShowRights();
  void CardInsert();
  void CardEdit();
  void CardDelete();
  void CardPost();
  void CardCancel();
  void DoorSetupClick();

  TEditorState FCardState = esInactive;
  dme::TCardRow FCard;
  std::unique_ptr<TCardModel> FCards;

  QTableView* dbgCards = nullptr;
  QWidget* pdbnCards = nullptr;
  QToolButton* bSendCard = nullptr;
  QComboBox* cbTSfoAuto = nullptr;
  QCheckBox* cbAutoAdd = nullptr;
  TNavigator* dbnCards = nullptr;
  QLineEdit* eSearchCardName = nullptr;
  QGroupBox* gbUserControls = nullptr;
  QLineEdit *eCDName = nullptr, *eCDNumber = nullptr, *eCDPass = nullptr;
  QTableWidget* gRights = nullptr;
  QToolButton* bDoorSetup = nullptr;
  QComboBox* cbTS = nullptr;
  QCheckBox *cbActive = nullptr, *cbGetCardFromReader = nullptr;
  TNavigator* dbnCardEdit = nullptr;
};

}  // namespace mainwin
