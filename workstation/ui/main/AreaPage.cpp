/*
 * One page of the main window edits the selected area's row. Build creates the edits and a
 * navigator, and must run before Connect, which binds signals to them. Open, Reread and the
 * handlers move values between the FArea buffer and the widgets. FAreaState drives the browse,
 * edit and insert cycle through SetState: typing while browsing switches to edit, Post writes
 * FArea through the module and returns to browse, and Cancel rereads the row or blanks an insert.
 */
#include "AreaPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <utility>
#include <vector>

namespace mainwin {

QWidget* TAreaPage::Build() {
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  eAName = Edit(w, "eAName", "A_NAME");
  eAName->setToolTip("Customer Area Name - the short description for the customer");
  eACPerson = Edit(w, "eACPerson", "A_CPERSON");
  eACPerson->setToolTip("The contact person from the customer side, who is responsible for this system");
  eACPPhone = Edit(w, "eACPPhone", "A_CPPHONE");
  eACPPhone->setToolTip("The customer phone number ");
  eAPass = Edit(w, "eAPass", "A_PASS");
  eAPass->setEchoMode(QLineEdit::Password);
  eAPass->setToolTip(QString::fromUtf8("Ако това поле е празно, профила няма да изисква парола"));
  mADesc = Memo(w, "mADesc", "A_DESC");
  mADesc->setToolTip("Any aditional information related to this customer");
  int r = 0;
  // Rows are numbered in list order; afterwards r is one past the last field, which is where the
  // navigator goes.
  for (auto [caption, edit] : std::vector<std::pair<const char*, QWidget*>>{{"Customer Area Name", eAName},
                                                                            {"Customer Contact Name", eACPerson},
                                                                            {"Customer Contact Phone", eACPPhone},
                                                                            {"Password for this proffile", eAPass},
                                                                            {"Additional information", mADesc}}) {
    grid->addWidget(new QLabel(caption, w), r, 0, Qt::AlignTop);
    grid->addWidget(edit, r++, 1);
  }
  dbnArea = new TNavigator("dbnArea", {TNavigator::nbEdit, TNavigator::nbPost, TNavigator::nbCancel}, w);
  dbnArea->Button(TNavigator::nbEdit)->setToolTip("Edit Area");
  dbnArea->Button(TNavigator::nbPost)->setToolTip("Save Area data");
  dbnArea->Button(TNavigator::nbCancel)->setToolTip("Cancel Edit");
  grid->addWidget(dbnArea, r, 1);
  // Stretch below the navigator keeps the fields packed at the top.
  grid->setRowStretch(r + 1, 1);
  return w;
}

void TAreaPage::Connect() {
  // Every edit reacts to its value, however it changed (typing, the
  // keyboard, assistive technology); what the window writes itself is
  // written while FLoading is set or with the control's signals blocked.
  // Area: typing while browsing starts the edit.
  for (QLineEdit* e : {eAName, eACPerson, eACPPhone, eAPass})
    connect(e, &QLineEdit::textChanged, this, [this] {
      if (!FLoading) Guard([this] { AreaEdited(); });
    });
  connect(mADesc, &QPlainTextEdit::textChanged, this, [this] {
    if (!FLoading) Guard([this] { AreaEdited(); });
  });
  connect(dbnArea->Button(TNavigator::nbEdit), &QToolButton::clicked, this, [this] {
    Guard([this] {
      // The click only acts from browse; in edit or insert it does nothing.
      if (FAreaState == esBrowse) SetState(FAreaState, "dsArea", esEdit);
    });
  });
  connect(dbnArea->Button(TNavigator::nbPost), &QToolButton::clicked, this, [this] { Guard([this] { AreaPost(); }); });
  connect(dbnArea->Button(TNavigator::nbCancel), &QToolButton::clicked, this,
          [this] { Guard([this] { AreaCancel(); }); });
}

void TAreaPage::Open(const dme::TAreaRow& area, bool newArea) {
  FArea = area;
  Module()->Link().SelectArea(area.A_ID);
  // A new area opens in insert with nothing stored yet; an existing one opens in browse.
  SetState(FAreaState, "dsArea", newArea ? esInsert : esBrowse);
  ShowArea();
}

void TAreaPage::Reread() {
  // While editing, the buffer holds the user's changes and is not overwritten; without a module
  // nothing is reread.
  if (!Editing(FAreaState) && Module()) {
    // If the row is no longer found, the old buffer is shown again.
    if (auto row = Module()->Data().AreaRow(FArea.A_ID)) FArea = *row;
    ShowArea();
  }
}

void TAreaPage::Follow() {
  const bool areaOpen = FAreaState != esInactive;
  dbnArea->Follow(FAreaState, areaOpen);
  for (QWidget* w : std::initializer_list<QWidget*>{eAName, eACPerson, eACPPhone, eAPass, mADesc})
    w->setEnabled(areaOpen);
}

void TAreaPage::ShowArea() {
  // A counter, so loads nested inside one another stay guarded until the outermost one ends; the
  // textChanged handlers skip edits while it is nonzero.
  ++FLoading;
  eAName->setText(Q(FArea.A_NAME));
  eACPerson->setText(Q(FArea.A_CPERSON));
  eACPPhone->setText(Q(FArea.A_CPPHONE));
  eAPass->setText(Q(FArea.A_PASS));
  mADesc->setPlainText(Q(FArea.A_DESC));
  --FLoading;
}

void TAreaPage::AreaEdited() {
  // Changes with no area open are dropped.
  if (FAreaState == esInactive) return;
  if (FAreaState == esBrowse) SetState(FAreaState, "dsArea", esEdit);
  // The whole buffer is rebuilt from every field on each change, whichever field changed.
  FArea.A_NAME = S(eAName->text());
  FArea.A_CPERSON = S(eACPerson->text());
  FArea.A_CPPHONE = S(eACPPhone->text());
  FArea.A_PASS = S(eAPass->text());
  FArea.A_DESC = S(mADesc->toPlainText());
}

void TAreaPage::AreaPost() {
  if (!Module() || !Editing(FAreaState)) return;
  Module()->Data().PostArea(FArea);  // throws: buffer and state stay
  SetState(FAreaState, "dsArea", esBrowse);
}

void TAreaPage::AreaCancel() {
  if (!Module() || !Editing(FAreaState)) return;
  if (FAreaState == esEdit) {
    if (auto row = Module()->Data().AreaRow(FArea.A_ID)) FArea = *row;
    SetState(FAreaState, "dsArea", esBrowse);
  } else {
    dme::TAreaRow blank;
    blank.A_ID = FArea.A_ID;
    FArea = blank;
  }
  // Both branches write the widgets under FLoading, so clearing or restoring them does not count
  // as a new edit.
  ShowArea();
}

}  // namespace mainwin
