/*
 * Builds and runs the cards tab: a grid of the area's cards backed by a card model, a navigator to
 * insert, delete, edit or cancel, and an editor group whose controls write into the row buffer
 * FCard. A change of the grid's current row goes through CardCurrentChanged, which tells the data
 * module's link which card is selected and, outside an edit, copies that row into the buffer for
 * ShowCard to display. Insert and Edit fill the buffer and leave browse; Post hands the buffer to
 * the module's card service and reloads the list on the saved card, and Cancel shows the grid row
 * again. Build must run before Connect, which uses the controls Build creates.
 */
#include "CardsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "Prompt.h"

namespace mainwin {

// The card model is made at construction, before Build, so the grid can be given it at once and
// Clear and Model work even before the widgets exist.
TCardsPage::TCardsPage(TMainFrame& frame) : TMainPage(frame), FCards(MakeCardModel(frame.Window())) {}

QWidget* TCardsPage::Build(const TMainActions& actions) {
  auto* w = new QWidget;
  auto* column = new QVBoxLayout(w);
  pdbnCards = new QWidget(w);
  pdbnCards->setObjectName("pdbnCards");
  auto* tools = new QHBoxLayout(pdbnCards);
  tools->setContentsMargins(0, 0, 0, 0);
  bSendCard = new QToolButton(pdbnCards);
  bSendCard->setObjectName("bSendCard");
  bSendCard->setPopupMode(QToolButton::MenuButtonPopup);
  bSendCard->setDefaultAction(actions.aSendCard);
  auto* sendMenu = new QMenu(bSendCard);
  sendMenu->setObjectName("pmSend");
  sendMenu->addAction(actions.aSendAll);
  sendMenu->addSeparator();
  sendMenu->addAction(actions.aUsersExport);
  bSendCard->setMenu(sendMenu);
  tools->addWidget(bSendCard);
  auto* lTSAuto = new QLabel("TS", pdbnCards);
  lTSAuto->setObjectName("lTSAuto");
  tools->addWidget(lTSAuto);
  cbTSfoAuto = new QComboBox(pdbnCards);
  cbTSfoAuto->setObjectName("cbTSfoAuto");
  // Items 00 to 15 sit at indexes 0 to 15, so FillOptions can take the current index itself as the
  // schedule number.
  for (int i = 0; i <= 15; ++i) cbTSfoAuto->addItem(QString::asprintf("%02d", i));
  cbTSfoAuto->setCurrentIndex(0);
  tools->addWidget(cbTSfoAuto);
  cbAutoAdd = new QCheckBox("Automatic add", pdbnCards);
  cbAutoAdd->setObjectName("cbAutoAdd");
  tools->addWidget(cbAutoAdd);
  dbnCards = new TNavigator(
      "dbnCards", {TNavigator::nbInsert, TNavigator::nbDelete, TNavigator::nbEdit, TNavigator::nbCancel}, pdbnCards);
  tools->addWidget(dbnCards);
  eSearchCardName = Edit(pdbnCards, "eSearchCardName", nullptr);
  eSearchCardName->setMaxLength(248);
  eSearchCardName->setPlaceholderText("Search cards here");
  tools->addWidget(eSearchCardName, 1);
  column->addWidget(pdbnCards);

  auto* row = new QHBoxLayout;
  dbgCards = new QTableView(w);
  dbgCards->setObjectName("dbgCards");
  // The grid shows the model owned by FCards; selection is a single whole row, so the current
  // index's row names the current card.
  dbgCards->setModel(FCards.get());
  dbgCards->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgCards->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgCards->setEditTriggers(QAbstractItemView::NoEditTriggers);
  row->addWidget(dbgCards, 1);

  gbUserControls = new QGroupBox(w);
  gbUserControls->setObjectName("gbUserControls");
  auto* ug = new QGridLayout(gbUserControls);
  eCDName = Edit(gbUserControls, "eCDName", "CD_NAME");
  eCDNumber = Edit(gbUserControls, "eCDNumber", "CD_NUMBER");
  eCDPass = Edit(gbUserControls, "eCDPass", "CD_PASS");
  eCDPass->setEchoMode(QLineEdit::Password);
  // Card numbers are decimal, or hexadecimal as the MF readers give them
  // (a-f are stored as A-F). A PIN is digits, as many as the door
  // controllers keep: the column would hold more than they take.
  eCDNumber->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]*"), eCDNumber));
  // The tip reads the edit's maximum length at this point, so it shows whatever limit the edit
  // already has; it must come after that limit is set.
  eCDNumber->setToolTip(QString("Card number: digits 0-9 and A-F, at most %1").arg(eCDNumber->maxLength()));
  constexpr int kPinDigits = 4;
  eCDPass->setMaxLength(kPinDigits);
  eCDPass->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), eCDPass));
  eCDPass->setToolTip(QString("PIN: %1 digits, as the door controllers keep them; empty for 7391").arg(kPinDigits));
  ug->addWidget(new QLabel("Card holder name", gbUserControls), 0, 0);
  ug->addWidget(eCDName, 0, 1);
  ug->addWidget(new QLabel("Card", gbUserControls), 1, 0);
  ug->addWidget(eCDNumber, 1, 1);
  ug->addWidget(new QLabel("Password", gbUserControls), 2, 0);
  ug->addWidget(eCDPass, 2, 1);
  // The rights stand under their title across the editor: with the card
  // grid beside it the editor fits the page as it is, so opening it neither
  // widens the tabs nor moves the System log.
  ug->addWidget(new QLabel("Access rights", gbUserControls), 3, 0, 1, 2);
  gRights = new QTableWidget(4, 4, gbUserControls);
  gRights->setObjectName("gRights");
  gRights->horizontalHeader()->hide();
  gRights->verticalHeader()->hide();
  gRights->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gRights->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  gRights->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  gRights->setWordWrap(false);
  {
    // Four cells of a door name the program makes over its "Alarm: ..." line.
    const QFontMetrics fm(gRights->font());
    // Worked: if the wider sample measures 110 pixels, a cell is 122 and the grid asks for at
    // least 488 pixels plus both frame borders across; each row asks for two text lines plus 8
    // pixels, since a cell holds a door name above its rights line.
    const int cell = std::max(fm.horizontalAdvance("Ctrl:254 Door:1/2"), fm.horizontalAdvance("Alarm: Yes")) + 12;
    const int frame = 2 * gRights->frameWidth();
    gRights->setMinimumSize(4 * cell + frame, 4 * (2 * fm.lineSpacing() + 8) + frame);
  }
  ug->addWidget(gRights, 4, 0, 1, 2);
  bDoorSetup = new QToolButton(gbUserControls);
  bDoorSetup->setObjectName("bDoorSetup");
  bDoorSetup->setText("Door setup");
  ug->addWidget(bDoorSetup, 5, 1);
  auto* lTSCard = new QLabel("Time Schedule (TS)", gbUserControls);
  lTSCard->setObjectName("lTSCard");
  ug->addWidget(lTSCard, 6, 0);
  cbTS = new QComboBox(gbUserControls);
  cbTS->setObjectName("cbTS");
  cbTS->addItem("00 - Not Use", 0);
  // Each item carries its schedule number as data and ShowCard finds items by that data; the first
  // item's data is 0 whatever its longer title says.
  for (int i = 1; i <= 15; ++i) cbTS->addItem(QString::asprintf("%02d", i), i);
  ug->addWidget(cbTS, 6, 1);
  cbActive = new QCheckBox("Active", gbUserControls);
  cbActive->setObjectName("cbActive");
  ug->addWidget(cbActive, 7, 1);
  cbGetCardFromReader = new QCheckBox("Get card number from readers", gbUserControls);
  cbGetCardFromReader->setObjectName("cbGetCardFromReader");
  ug->addWidget(cbGetCardFromReader, 8, 1);
  dbnCardEdit = new TNavigator("dbnCardEdit", {TNavigator::nbPost, TNavigator::nbCancel}, gbUserControls);
  ug->addWidget(dbnCardEdit, 9, 1);
  row->addWidget(gbUserControls, 1);
  column->addLayout(row, 1);
  return w;
}

void TCardsPage::Connect() {
  connect(dbgCards->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { Guard([this] { CardCurrentChanged(); }); });
  connect(dbnCards->Button(TNavigator::nbInsert), &QToolButton::clicked, this, [this] { Guard([this] { CardInsert(); }); });
  connect(dbnCards->Button(TNavigator::nbDelete), &QToolButton::clicked, this, [this] { Guard([this] { CardDelete(); }); });
  connect(dbnCards->Button(TNavigator::nbEdit), &QToolButton::clicked, this, [this] { Guard([this] { CardEdit(); }); });
  connect(dbnCards->Button(TNavigator::nbCancel), &QToolButton::clicked, this, [this] { Guard([this] { CardCancel(); }); });
  connect(dbnCardEdit->Button(TNavigator::nbPost), &QToolButton::clicked, this, [this] { Guard([this] { CardPost(); }); });
  connect(dbnCardEdit->Button(TNavigator::nbCancel), &QToolButton::clicked, this,
          [this] { Guard([this] { CardCancel(); }); });
  // The line edits copy each change into FCard only while FLoading is zero, so ShowCard filling
  // them is not taken as an edit.
  connect(eCDName, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FCard.CD_NAME = S(t);
  });
  connect(eCDNumber, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FCard.CD_NUMBER = S(t);
  });
  connect(eCDPass, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FCard.CD_PASS = S(t);
  });
  // The time schedule and Active set TSFlag when the user changes them;
  // ShowCard writes them with their signals blocked.
  connect(cbTS, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (FLoading || i < 0) return;
    FCard.CD_TS = cbTS->itemData(i).toInt();
    TSFlag = true;
  });
  connect(cbActive, &QCheckBox::toggled, this, [this](bool on) {
    if (FLoading) return;
    FCard.CD_ACTIVE = on ? 1 : 0;
    TSFlag = true;
  });
  connect(bDoorSetup, &QToolButton::clicked, this, [this] { Guard([this] { DoorSetupClick(); }); });
  connect(eSearchCardName, &QLineEdit::textChanged, this, [this] {
    Guard([this] {
      // The options are synced before the refresh so the module has the current search text when
      // it reads the cards again.
      SyncOptions();
      if (Module()) Module()->Link().RefreshCards();
    });
  });
  // These three only hand their values on to the module's options; they change nothing shown on
  // the page.
  connect(cbGetCardFromReader, &QCheckBox::toggled, this, [this] { SyncOptions(); });
  connect(cbAutoAdd, &QCheckBox::toggled, this, [this] { SyncOptions(); });
  connect(cbTSfoAuto, &QComboBox::currentIndexChanged, this, [this] { SyncOptions(); });
}

void TCardsPage::FitColumns() {
  // Names stretch; the other columns fit their titles and their values.
  SizeColumns(dbgCards, 0, {"Card holder name", "0000000000", "255", "Yes"}, 5);
}

void TCardsPage::Follow(const TMainFlags& f) {
  gbUserControls->setVisible(f.UserControlsVisible);
  dbgCards->setEnabled(f.CardsGridEnabled);
  pdbnCards->setEnabled(f.CardsGridEnabled);
  // The card navigator is told whether the grid has a current card; the editor's navigator is
  // passed true, as it works on the buffer rather than a grid row.
  dbnCards->Follow(FCardState, FCards->At(dbgCards->currentIndex().row()) != nullptr);
  dbnCardEdit->Follow(FCardState, true);
}

void TCardsPage::FillOptions(dme::DMEOptions& o) const {
  o.GetCardFromReader = cbGetCardFromReader->isChecked();
  o.AutoAdd = cbAutoAdd->isChecked();
  // With no current item the index is -1, which is stored as schedule 0.
  o.TSForAuto = std::max(0, cbTSfoAuto->currentIndex());
  o.CardSearch = S(eSearchCardName->text());
}

void TCardsPage::FillEditedCard(const dme::TCardRow& values) {
  // Values from outside replace the buffer only during an edit; its id and area are kept, so the
  // post still targets the same record in the same area.
  if (!Editing(FCardState)) return;
  const int32_t id = FCard.CD_ID, area = FCard.AREA_A_ID;
  FCard = values;
  FCard.CD_ID = id;
  FCard.AREA_A_ID = area;
  ShowCard();
}

void TCardsPage::LoadCards(int32_t selectId) {
  if (!Module()) return;
  const dme::TCardRow* current = FCards->At(dbgCards->currentIndex().row());
  // Worked: with selectId -1 and card 42 current, keep is 42; after the reload the row holding
  // card 42 is chosen, row 0 when 42 is gone, and no row when the list is empty.
  const int32_t keep = selectId >= 0 ? selectId : (current ? current->CD_ID : -1);
  FCards->Open(Module()->Data().OpenCards());
  int row = keep >= 0 ? FCards->Find([](const dme::TCardRow& r) { return r.CD_ID; }, keep) : -1;
  if (row < 0 && FCards->rowCount() > 0) row = 0;
  {
    // Selection signals are blocked and CardCurrentChanged is called once below, so it runs
    // exactly once, even when the row index stays the same while the card at that row changed.
    QSignalBlocker block(dbgCards->selectionModel());
    dbgCards->setCurrentIndex(row < 0 ? QModelIndex() : FCards->index(row, 0));
  }
  CardCurrentChanged();
}

void TCardsPage::CardCurrentChanged() {
  if (!Module()) return;
  const dme::TCardRow* row = FCards->At(dbgCards->currentIndex().row());
  // The link is given -1 when no card is current.
  Module()->Link().SelectCard(row ? row->CD_ID : -1);
  // During an edit the buffer is left alone, so a list read again keeps the user's unsaved
  // changes.
  if (!Editing(FCardState)) {
    FCard = row ? *row : dme::TCardRow{};
    ShowCard();
  }
}

void TCardsPage::ShowCard() {
  ++FLoading;
  // FLoading quiets the line edits' handlers; the combo and checkbox are blocked outright so
  // showing a card never sets TSFlag.
  const QSignalBlocker schedule(cbTS), active(cbActive);
  eCDName->setText(Q(FCard.CD_NAME));
  eCDNumber->setText(Q(FCard.CD_NUMBER));
  eCDPass->setText(Q(FCard.CD_PASS));
  // A schedule outside 0-15 (an imported card) shows as an extra item of
  // its own number, so that posting other changes keeps it.
  while (cbTS->count() > 16) cbTS->removeItem(16);
  int index = cbTS->findData(FCard.CD_TS);
  if (index < 0) {
    cbTS->addItem(QString::number(FCard.CD_TS), FCard.CD_TS);
    index = cbTS->count() - 1;
  }
  cbTS->setCurrentIndex(index);
  // Any active value other than 1 shows unchecked.
  cbActive->setChecked(FCard.CD_ACTIVE == 1);
  --FLoading;
}

void TCardsPage::ShowRights() {
  gRights->clearContents();
  // Rights are read only for a stored card; a new card, or one with a negative id, leaves the grid
  // empty.
  if (!Module() || FCard.CD_ID < 0 || FCardState == esInsert) return;
  int i = 0;
  for (const dme::TRightRow& r : Module()->Data().Rights(FCard.CD_ID)) {
    // The grid has sixteen cells, so rights past the sixteenth are not shown; right i goes to row
    // i/4, column i%4.
    if (i >= 16) break;
    auto* item = new QTableWidgetItem(Q(r.door_name + "\n" + r.sot()));
    gRights->setItem(i / 4, i % 4, item);
    ++i;
  }
}

void TCardsPage::CardInsert() {
  if (!Module() || FCardState != esBrowse) return;
  FCard = Module()->Data().NewCard();
  // TSFlag starts clear so only changes the user makes in this edit mark the schedule for sending.
  TSFlag = false;
  ShowCard();
  // ShowRights runs after the state change, so a new card shows an empty rights grid.
  SetState(FCardState, "dsCards", esInsert);
  ShowRights();
}

void TCardsPage::CardEdit() {
  const dme::TCardRow* row = FCards->At(dbgCards->currentIndex().row());
  if (!Module() || FCardState != esBrowse || !row) return;
  // The row is copied, so the editor never writes into the model.
  FCard = *row;
  TSFlag = false;
  ShowCard();
  SetState(FCardState, "dsCards", esEdit);
  ShowRights();
}

void TCardsPage::CardDelete() {
  const dme::TCardRow* row = FCards->At(dbgCards->currentIndex().row());
  if (!Module() || FCardState != esBrowse || !row) return;
  // The id is copied before the modal question, so the delete does not read the row pointer
  // afterwards.
  const int32_t id = row->CD_ID;
  if (!ui::Prompt().AskYesNo(Window(), Window()->windowTitle(), text::DeleteRecord)) return;
  // The list is read again only when the delete succeeded, keeping the current row by id.
  if (Module()->Cards().DeleteCardAndSend(id)) LoadCards(-1);
}

void TCardsPage::CardPost() {
  if (!Module() || !Editing(FCardState)) return;
  FCard = Module()->Cards().PostCardAndSend(FCard, TSFlag);  // throws: buffer, flag and state stay
  TSFlag = false;
  // Browse is set before LoadCards so CardCurrentChanged refills the buffer from the saved row,
  // which LoadCards selects by the id the post returned.
  SetState(FCardState, "dsCards", esBrowse);
  LoadCards(FCard.CD_ID);
}

void TCardsPage::CardCancel() {
  if (!Editing(FCardState)) return;
  TSFlag = false;
  SetState(FCardState, "dsCards", esBrowse);
  // Back in browse, CardCurrentChanged copies the grid row into the buffer, dropping the unsaved
  // changes.
  CardCurrentChanged();
}

void TCardsPage::DoorSetupClick() {
  if (!Module() || !Editing(FCardState)) return;
  if (FCardState == esInsert) {
    // A new card is posted first and stays in edit.
    FCard = Module()->Cards().PostCardAndSend(FCard, TSFlag);
    TSFlag = false;
    SetState(FCardState, "dsCards", esEdit);
    ShowCard();
  }
  const int32_t id = FCard.CD_ID;
  // The door setup gets the card id; the door list dialog runs only when the frame provides one.
  Module()->Cards().DoorSetup(id, [this, id] {
    if (FFrame.Services().RunDoorList) FFrame.Services().RunDoorList(Window(), *Module(), id);
  });
  // The rights are read again after the setup, so changes made there show at once.
  ShowRights();
}

void TCardsPage::aSendCardExecute() {
  if (!Module()) return;
  // Without communication nothing is sent and the log asks for it to be started again.
  if (!Module()->Session().Communication()) {
    FFrame.DoLog(text::StartCommAgain);
    return;
  }
  // The card sent is the one selected in the link, which CardCurrentChanged keeps in step with the
  // grid; nothing is sent when that id is -1.
  if (Module()->Link().SelectedCard() >= 0) Module()->Cards().SendCards(Module()->Link().SelectedCard(), -1);
}

void TCardsPage::aSendAllExecute() {
  if (!Module()) return;
  if (!Module()->Session().Communication()) {
    FFrame.DoLog(text::StartCommAgain);
    return;
  }
  // Every card of the current search, without moving the grid's selection.
  SyncOptions();
  // The ids are gathered first, then each card is sent on its own with -1 as the second argument,
  // as for a single card.
  std::vector<int32_t> ids;
  for (const dme::TCardRow& r : Module()->Data().OpenCards()->All()) ids.push_back(r.CD_ID);
  for (int32_t id : ids) Module()->Cards().SendCards(id, -1);
}

}  // namespace mainwin
