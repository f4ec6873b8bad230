/*
 * The Qt window of the RFL200C setup: it turns the form's view state into widgets, lays them out
 * in two columns above OK and Cancel, and passes selections back to the form. The constructor
 * hands the text and the window name to TfSetupBase and calls Open; Build and Connect are the
 * overrides this class supplies.
 */
#include "RFL200CSetup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "Platform.h"
#include "ViewBinding.h"

namespace ui {

TfRFL200CSetup::TfRFL200CSetup(const std::string& text, QWidget* parent)
    : TfSetupBase(text, "TfRFL200CSetup", parent) {
  Open();
}

void TfRFL200CSetup::Build() {
  const setup::TViewState& V = form_.View();
  // The map is keyed by the control names the form's Create adds, so every name used below must
  // exist there.
  std::map<std::string, QWidget*> w = MakeControls(V, this);
  // The system-data values, the fields the device reports, are shown in bold.
  for (const char* n : {"CtrlType", "HWVersion", "SWVersion", "HWSN", "CardCount"}) {
    QFont f = w[n]->font();
    f.setBold(true);
    w[n]->setFont(f);
  }
  auto* top = new QGridLayout;
  top->addWidget(w["lID"], 0, 0);
  top->addWidget(w["ID"], 0, 1);
  // Radio groups and hints take both columns of the grid; each label and its list share one row.
  top->addWidget(w["rgToggle"], 1, 0, 1, 2);
  top->addWidget(w["lToggleHint"], 2, 0, 1, 2);
  top->addWidget(w["rgLock"], 3, 0, 1, 2);
  top->addWidget(w["lDoorTime"], 4, 0);
  top->addWidget(w["cbRFL200CDoorTime"], 4, 1);
  top->addWidget(w["lLeds"], 5, 0);
  top->addWidget(w["cbRFL200CLeds"], 5, 1);
  top->addWidget(w["lLedsHint"], 6, 1);

  auto* sd = new QGridLayout(w["gbSystemData"]);
  int row = 0;
  // One row per label/value pair inside the System Data group box; column 1 stretches so the
  // values take the spare width.
  for (auto [label, name] : {std::pair{"lCtrlType", "CtrlType"}, {"lHWVersion", "HWVersion"},
                             {"lSWVersion", "SWVersion"}, {"lHWSN", "HWSN"}, {"lCardCount", "CardCount"}}) {
    sd->addWidget(w[label], row, 0);
    sd->addWidget(w[name], row++, 1);
  }
  sd->setColumnStretch(1, 1);

  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(w["gbSystemData"]);
  right->addStretch();
  // The settings form the left column and System Data the right, with OK and Cancel placed by the
  // shared helper.
  QVBoxLayout* main = PlaceColumnsAndButtons(left, right, w["bOK"], w["bCancel"]);
  // A fixed dialog border: the window keeps the size of its contents.
  main->setSizeConstraint(QLayout::SetFixedSize);
}

void TfRFL200CSetup::Connect() {
  TUserActions actions;
  // Only Select is wired. Radio groups and lists reach form_.UserSelect, which marks the control
  // changed so that Save will write it.
  actions.Select = [this](const std::string& name, int index) { form_.UserSelect(name, index); };
  ConnectActions(actions);
  ConnectOKCancel("bOK", "bCancel");
}

std::optional<std::string> EditRFL200CConfiguration(QWidget* parent, const std::string& text) {
  return EditConfiguration<TfRFL200CSetup>(parent, text);
}

}  // namespace ui
