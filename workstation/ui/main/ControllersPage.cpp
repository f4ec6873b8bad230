/*
 * Builds and runs the controllers tab for the port chosen on the ports page: a grid of that port's
 * controllers, a navigator, an editor group writing into the buffer FController, a read-only
 * communication log, setup and initialisation buttons and an I/O panel. A change of grid row goes
 * through ControllerCurrentChanged, which selects the controller in the data module's link and,
 * outside an edit, shows the row via ShowController. Insert or a double-click starts an edit; Post
 * stores the buffer and reloads the grid on it. The actions find the running controller in the
 * module's session by the selected row's bus address or id.
 */
#include "ControllersPage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <optional>
#include <utility>
#include <vector>

#include "BaseController.h"
#include "IOPanel.h"
#include "LogFollow.h"
#include "PortsPage.h"
#include "Prompt.h"

namespace mainwin {

namespace {

// The bus address box. A key that would leave the range is refused, as by
// every spin box, and the range is shown at the box so the refusal is seen.
constexpr const char* kAddressHint = "Bus address of the controller: 0-254";

// A spin box whose refused keystrokes raise the address hint just below it.
class TAddressBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& input, int& pos) const override {
    // The base check decides the result; the tip is only added, and only while the box has focus,
    // so values set from code show nothing. const_cast is needed because showText takes a
    // non-const widget while validate is const.
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && hasFocus())
      QToolTip::showText(mapToGlobal(QPoint(0, height())), kAddressHint, const_cast<TAddressBox*>(this));
    return state;
  }
};

}  // namespace

// Only a full and a cards initialisation have a question; for any other kind the null makes
// aSysInitExecute send without asking and write no log line.
const char* SysInitQuestion(comm::TSystemInits kind) {
  switch (kind) {
    case comm::siFull:
      return text::SysInitFullQuestion;
    case comm::siUsers:
      return text::SysInitCardsQuestion;
    default:
      return nullptr;
  }
}

TControllersPage::TControllersPage(TMainFrame& frame, const TPortsPage& ports)
    : TMainPage(frame), FPortsPage(ports), FControllers(MakeControllerModel(frame.Window())) {}

QWidget* TControllersPage::Build(const TMainActions& actions) {
  auto* w = new QWidget;
  auto* row = new QHBoxLayout(w);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Controllers list", w));
  dbgControllers = new QTableView(w);
  dbgControllers->setObjectName("dbgControllers");
  dbgControllers->setModel(FControllers.get());
  dbgControllers->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgControllers->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgControllers->setEditTriggers(QAbstractItemView::NoEditTriggers);
  left->addWidget(dbgControllers, 1);
  dbnControllers = new TNavigator(
      "dbnControllers", {TNavigator::nbInsert, TNavigator::nbDelete, TNavigator::nbPost, TNavigator::nbCancel}, w);
  left->addWidget(dbnControllers);
  row->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  gbCtrlControls = new QGroupBox(w);
  gbCtrlControls->setObjectName("gbCtrlControls");
  auto* cg = new QGridLayout(gbCtrlControls);
  eCName = Edit(gbCtrlControls, "eCName", "C_NAME");
  cg->addWidget(new QLabel("Name", gbCtrlControls), 0, 0);
  cg->addWidget(eCName, 0, 1);
  auto* types = new QGroupBox("Controller type", gbCtrlControls);
  types->setObjectName("gbCType");
  auto* tl = new QVBoxLayout(types);
  rgCType = new QButtonGroup(types);
  rgCType->setObjectName("rgCType");
  // Each radio button's group id is the value stored in C_TYPE, and its object name carries that
  // value, as in rbCType11.
  for (auto [caption, value] : std::vector<std::pair<const char*, int>>{
           {"Zarn 100 - Beta", 6}, {"Zarn 1XX, Zarn 200, Relays", 11}, {"iTDC - Beta", 7}, {"RFL 200C - Beta", 1}}) {
    auto* rb = new QRadioButton(caption, types);
    rb->setObjectName(QString("rbCType%1").arg(value));
    rgCType->addButton(rb, value);
    tl->addWidget(rb);
  }
  cg->addWidget(types, 1, 0, 1, 2);
  seCAddress = new TAddressBox(gbCtrlControls);
  seCAddress->setObjectName("seCAddress");
  // The range matches the hint text, so the tooltip and the refused keys agree.
  seCAddress->setRange(0, 254);
  seCAddress->setToolTip(kAddressHint);
  cg->addWidget(new QLabel("Address", gbCtrlControls), 2, 0);
  cg->addWidget(seCAddress, 2, 1);
  right->addWidget(gbCtrlControls);

  auto* lCtrlLog = new QLabel("Communication with controller", w);
  lCtrlLog->setObjectName("lCtrlLog");
  right->addWidget(lCtrlLog);
  mCtrlLog = new QPlainTextEdit(w);
  mCtrlLog->setObjectName("mCtrlLog");
  mCtrlLog->setReadOnly(true);
  FollowEnd(mCtrlLog);
  right->addWidget(mCtrlLog, 1);

  auto* buttons = new QHBoxLayout;
  bControllerSetup = new QToolButton(w);
  bControllerSetup->setObjectName("bControllerSetup");
  bControllerSetup->setPopupMode(QToolButton::MenuButtonPopup);
  bControllerSetup->setDefaultAction(actions.aCtrlSetup);
  auto* initMenu = new QMenu(bControllerSetup);
  initMenu->setObjectName("pmInit");
  initMenu->addAction(actions.aSysInitFull);
  initMenu->addAction(actions.aSysInitCards);
  initMenu->addAction(actions.aSysInitEvents);
  bControllerSetup->setMenu(initMenu);
  // b is taken by reference so the new button lands in the member passed in.
  auto button = [w](QToolButton*& b, const char* name, QAction* a) {
    b = new QToolButton(w);
    b->setObjectName(name);
    b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  };
  button(bAddAllUsers, "bAddAllUsers", actions.aAddAllUsers);
  button(bControllerSearch, "bControllerSearch", actions.aControllerSearch);
  button(bReadAllCards, "bReadAllCards", actions.aReadAllRegisteredCards);
  buttons->addWidget(bControllerSetup);
  buttons->addWidget(bAddAllUsers);
  buttons->addWidget(bControllerSearch);
  buttons->addWidget(bReadAllCards);
  buttons->addStretch();
  right->addLayout(buttons);

  // The I/O panel (inputs and outputs of the selected controller). A click on
  // an output acts on the controller found at click time: the selected port's
  // controller at the selected row's bus address.
  gbIOs = new mainparts::TIOPanel(w);
  // The lookup is a callback rather than a stored pointer, so each click sees the current
  // selection and the session as it is then.
  gbIOs->SetControllerLookup([this] { return SelectedControllerByAddress(); });
  right->addWidget(gbIOs, 1);
  row->addLayout(right, 2);
  return w;
}

void TControllersPage::Connect() {
  connect(dbgControllers->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { Guard([this] { ControllerCurrentChanged(); }); });
  connect(dbgControllers, &QTableView::doubleClicked, this, [this] { Guard([this] { ControllerEdit(); }); });
  connect(dbnControllers->Button(TNavigator::nbInsert), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerInsert(); }); });
  connect(dbnControllers->Button(TNavigator::nbDelete), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerDelete(); }); });
  connect(dbnControllers->Button(TNavigator::nbPost), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerPost(); }); });
  connect(dbnControllers->Button(TNavigator::nbCancel), &QToolButton::clicked, this,
          [this] { Guard([this] { ControllerCancel(); }); });
  connect(eCName, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (!FLoading) FController.C_NAME = S(t);
  });
  // The type takes the id of the button turned on and ignores the one turned off; like the other
  // fields it is skipped while FLoading is set.
  connect(rgCType, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
    if (checked && !FLoading) FController.C_TYPE = id;
  });
  connect(seCAddress, &QSpinBox::valueChanged, this, [this](int v) {
    if (!FLoading) FController.C_ADDRESS = v;
  });
}

void TControllersPage::FitColumns() {
  // Names stretch; the other columns fit their titles and the values the
  // program makes itself (made doors).
  SizeColumns(dbgControllers, 0, {"Reader RFL200C", "254"}, 2);
}

void TControllersPage::Follow(const TMainFlags& f) {
  bControllerSetup->setVisible(f.SetupVisible);
  gbCtrlControls->setVisible(f.CtrlControlsVisible);
  gbIOs->setVisible(f.IOsVisible);
  dbnControllers->setEnabled(f.ControllersNavEnabled);
  // The navigator learns whether a row is current; the flags can also disable it as a whole, which
  // ControllerEdit checks as well.
  dbnControllers->Follow(FControllerState, SelectedControllerRow() != nullptr);
}

void TControllersPage::UpdateIOs(const comm::TBaseController& controller) {
  // The panel only reads the controller while it redraws and keeps no pointer to it.
  gbIOs->UpdateIOs(const_cast<comm::TBaseController*>(&controller));
}

void TControllersPage::LoadControllers(int32_t selectId) {
  if (!Module()) return;
  const dme::TControllerRow* current = SelectedControllerRow();
  const int32_t keep = selectId >= 0 ? selectId : (current ? current->C_ID : -1);
  // With no ports the grid empties without reading the port buffer; otherwise it lists the
  // controllers of the buffered port's P_ID.
  FControllers->Reset(FPortsPage.Rows().empty() ? std::vector<dme::TControllerRow>{}
                                                : Module()->Data().Controllers(FPortsPage.Buffer().P_ID));
  int row = -1;
  // The scan keeps the last row whose C_ID matches; worked: keep 7 among rows with ids 3, 7 and 9
  // selects row 1.
  for (int i = 0; i < FControllers->rowCount(); ++i)
    if (FControllers->At(i)->C_ID == keep) row = i;
  if (row < 0 && FControllers->rowCount() > 0) row = 0;
  {
    // As for cards, signals are blocked and ControllerCurrentChanged is called once below, so it
    // runs even when the row index did not move.
    QSignalBlocker block(dbgControllers->selectionModel());
    dbgControllers->setCurrentIndex(row < 0 ? QModelIndex() : FControllers->index(row, 0));
  }
  ControllerCurrentChanged();
}

void TControllersPage::ControllerCurrentChanged() {
  if (!Module()) return;
  const dme::TControllerRow* row = SelectedControllerRow();
  const int32_t id = row ? row->C_ID : -1;
  // changed is taken before the link is updated, so the session hears of a selection only when the
  // id really moves: with the link on 5 and the row still 5, a reload stays quiet.
  const bool changed = id != Module()->Link().SelectedController();
  Module()->Link().SelectController(id);
  if (!Editing(FControllerState)) {
    FController = row ? *row : dme::TControllerRow{};
    ShowController();
  }
  if (changed) Module()->Session().ControllerSelected();
}

void TControllersPage::ShowController() {
  ++FLoading;
  // The group and spin box signals are blocked so showing a row sets no buffer field.
  const QSignalBlocker types(rgCType), address(seCAddress);
  eCName->setText(Q(FController.C_NAME));
  if (QAbstractButton* b = rgCType->button(FController.C_TYPE)) {
    b->setChecked(true);
  } else if (QAbstractButton* c = rgCType->checkedButton()) {
    rgCType->setExclusive(false);
    c->setChecked(false);
    rgCType->setExclusive(true);
  }
  // A missing address shows as 0, while the buffer keeps no address until the user changes the
  // box.
  seCAddress->setValue(FController.C_ADDRESS.value_or(0));
  --FLoading;
}

void TControllersPage::ControllerEdit() {
  // Editing starts only from a double-click, so a disabled navigator also blocks it.
  if (FControllerState != esBrowse || !SelectedControllerRow() || !dbnControllers->isEnabled()) return;
  FController = *SelectedControllerRow();
  ShowController();
  SetState(FControllerState, "dsControllers", esEdit);
}

void TControllersPage::ControllerInsert() {
  if (!Module() || FControllerState != esBrowse) return;
  // The new row comes from the data module and is shown with no grid row behind it.
  FController = Module()->Data().NewController();
  ShowController();
  SetState(FControllerState, "dsControllers", esInsert);
}

void TControllersPage::ControllerDelete() {
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!Module() || FControllerState != esBrowse || !row) return;
  // The delete takes the controller's doors and every card right on them.
  const int32_t id = row->C_ID;
  if (!ui::Prompt().AskYesNo(Window(), Window()->windowTitle(), text::DeleteRecord)) return;
  Module()->Data().DeleteController(id);
  LoadControllers(-1);
}

void TControllersPage::ControllerPost() {
  if (!Module() || !Editing(FControllerState)) return;
  Module()->Data().PostController(FController);  // throws: buffer and state stay
  // The id is read after the post, which fills it for a new controller, so the reload selects it.
  const int32_t id = FController.C_ID;
  SetState(FControllerState, "dsControllers", esBrowse);
  LoadControllers(id);
  // The session is told even when the id is unchanged, since ControllerCurrentChanged stays quiet
  // then while the address or type may have changed.
  Module()->Session().ControllerSelected();
}

void TControllersPage::ControllerCancel() {
  if (!Editing(FControllerState)) return;
  SetState(FControllerState, "dsControllers", esBrowse);
  // Back in browse, the grid row is copied into the buffer again, dropping unsaved changes.
  ControllerCurrentChanged();
}

const dme::TControllerRow* TControllersPage::SelectedControllerRow() const {
  return FControllers->At(dbgControllers->currentIndex().row());
}

comm::TBaseController* TControllersPage::SelectedControllerByAddress() const {
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!Module() || !row || !row->C_ADDRESS) return nullptr;
  // Null when there is no module, no current row or no address on it.
  return Module()->Session().ControllerAt(*row->C_ADDRESS);
}

comm::TBaseController* TControllersPage::SelectedControllerById() const {
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!Module() || !row) return nullptr;
  // Looked up by record id rather than bus address; null without a module or a current row.
  return Module()->Session().Controller(row->C_ID);
}

void TControllersPage::CtrlLog(const std::string& text) { mCtrlLog->appendPlainText(Q(text)); }
void TControllersPage::ClearCtrlLog() { mCtrlLog->clear(); }

void TControllersPage::aCtrlSetupExecute() {
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!Module() || !row || !FFrame.Services().EditConfiguration) return;
  // Only the id is used after the modal dialog; a session with no setup for it, or a dialog that
  // returns nothing, applies nothing.
  const int32_t id = row->C_ID;
  const std::optional<dme::TControllerSetup> setup = Module()->Session().Setup(id);
  if (!setup) return;
  std::optional<std::string> cfg = FFrame.Services().EditConfiguration(Window(), setup->Dialog, setup->Cfg);
  // The dialog ran modally: the session looks the controller up again.
  if (!cfg || !Module()) return;
  Module()->Session().ApplySetup(id, *cfg);
}

void TControllersPage::aSysInitExecute(QAction* action) {
  // The action's data holds the initialisation kind.
  const auto kind = static_cast<comm::TSystemInits>(action->data().toInt());
  const dme::TControllerRow* row = SelectedControllerRow();
  // The command goes only to a controller the session holds under this id.
  if (!row || !SelectedControllerById()) return;
  // Wiping a controller's cards or its whole setup cannot be undone: the
  // installer confirms it for the controller named, and the log keeps it.
  const QString name = QString("%1 (ID:%2)").arg(Q(row->C_NAME)).arg(row->C_ADDRESS.value_or(0));
  const char* question = SysInitQuestion(kind);
  const int32_t id = row->C_ID;
  // Kinds without a question go ahead unasked.
  if (question && !ui::Prompt().AskYesNo(Window(), Window()->windowTitle(), QString(question).arg(name))) return;
  // The question ran modally: the session looks the controller up again.
  if (!Module() || !Module()->Session().SystemInit(id, kind)) return;
  // The log line is written only for confirmed kinds and only when the session accepted the
  // command.
  if (question) FFrame.DoLog(S(QString("%1 sent to %2").arg(action->text(), name)));
}

void TControllersPage::aReadAllRegisteredCardsExecute() {
  const dme::TControllerRow* row = SelectedControllerRow();
  // Cards are read by bus address; a row without one sends nothing.
  if (Module() && row && row->C_ADDRESS) Module()->Session().ReadRegisteredCards(*row->C_ADDRESS);
}

void TControllersPage::aAddAllUsersExecute() {
  if (!Module()) return;
  const dme::TControllerRow* row = SelectedControllerRow();
  if (!row) return;
  const int32_t id = row->C_ID;
  if (!ui::Prompt().AskYesNo(Window(), Window()->windowTitle(), text::AddAllQuestion)) return;
  // Options are synced after the confirmation and before the cards are added, so the module works
  // with the page's current card options.
  SyncOptions();
  Module()->Cards().AddAllUsersToController(id);
}

void TControllersPage::aControllerSearchExecute() {
  if (!Module() || !FFrame.Services().RunWizard) return;
  std::optional<std::string> port;
  // The wizard is offered the buffered port's address when a port exists, none otherwise.
  if (!FPortsPage.Rows().empty()) port = FPortsPage.Buffer().P_ADDRESS;
  const std::optional<ui::TAutoDetectOutcome> outcome = FFrame.Services().RunWizard(Window(), port);
  // Nothing is added unless the outcome asks to add all and a port still exists after the modal
  // wizard.
  if (!outcome || !outcome->AddAll || FPortsPage.Rows().empty()) return;
  std::vector<int32_t> existing;
  // Addresses already used on the port are gathered and handed to AddAllRows along with what the
  // wizard found.
  for (const dme::TControllerRow& r : Module()->Data().Controllers(FPortsPage.Buffer().P_ID))
    if (r.C_ADDRESS) existing.push_back(*r.C_ADDRESS);
  const int32_t portId = FPortsPage.Buffer().P_ID;
  // The link is set to the port before the new rows are posted under it.
  Module()->Link().SelectPort(portId);
  int32_t last = -1;
  for (const ui::TNewControllerRow& n : ui::AddAllRows(outcome->Found, outcome->FamilyTag, existing, true)) {
    dme::TControllerRow row = Module()->Data().NewController();
    row.C_NAME = n.Name;
    row.C_ADDRESS = n.Address;
    row.C_TYPE = n.Type;
    row.PORTS_P_ID = portId;
    Module()->Data().PostController(row);
    // last keeps the id the post gave the newest row; when nothing is added it stays -1 and the
    // reload keeps the current selection.
    last = row.C_ID;
  }
  LoadControllers(last);
}

}  // namespace mainwin
