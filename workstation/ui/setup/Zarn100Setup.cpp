/*
 * Lays out the Zarn100 setup window around the controls the form describes and routes user actions
 * back into the form. The three editor buttons each open a modal dialog over the form's own setup
 * context, so whatever they change is already in the text that OK returns.
 */
#include "Zarn100Setup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "Platform.h"
#include "ScheduleDialogs.h"
#include "ViewBinding.h"
#include "Zarn100IOTableDialog.h"

namespace ui {

TfZarn100Setup::TfZarn100Setup(const std::string& text, QWidget* parent)
    : TfSetupBase(text, "TfZarn100Setup", parent) {
  Open();
}

void TfZarn100Setup::Build() {
  const setup::TViewState& V = form_.View();
  // MakeControls keys the widgets by control name; w[...] with a name the form never added inserts
  // a null pointer, so every name used below must match one from TZarn100SetupForm::Create.
  std::map<std::string, QWidget*> w = MakeControls(V, this);
  // The password takes at most two digits when edited; a longer received
  // value is set as text and still shows whole.
  auto* pass = static_cast<QLineEdit*>(w["DPassR1"]);
  LimitDigits(pass, 2);
  pass->setMaximumWidth(60);
  // These five are the value labels that Load fills in; making them bold sets them apart from
  // their caption labels.
  for (const char* n : {"CtrlType", "Model", "SWVersion", "HWSN", "CardCount"}) {
    QFont f = w[n]->font();
    f.setBold(true);
    w[n]->setFont(f);
  }

  auto* top = new QGridLayout;
  top->addWidget(w["lID"], 0, 0);
  top->addWidget(w["ID"], 0, 1);
  top->addWidget(w["lCtrlMode"], 1, 0);
  top->addWidget(w["CtrlMode"], 1, 1);
  top->setColumnStretch(2, 1);

  auto* readers = new QGridLayout(w["gbReadersMode"]);
  readers->addWidget(w["lR1"], 0, 0);
  readers->addWidget(w["R1Mode"], 0, 1);
  readers->addWidget(w["lR2"], 1, 0);
  readers->addWidget(w["R2Mode"], 1, 1);

  auto* duress = new QGridLayout(w["gbDurres"]);
  duress->addWidget(w["DModeR1"], 0, 0, 1, 2);
  duress->addWidget(w["lPassR1"], 1, 0);
  duress->addWidget(w["DPassR1"], 1, 1, Qt::AlignLeft);
  duress->addWidget(w["lDurresHint"], 2, 0, 1, 2);

  auto* sd = new QGridLayout(w["gbSystemData"]);
  int row = 0;
  for (auto [label, name] : {std::pair{"lCtrlType", "CtrlType"}, {"lModel", "Model"}, {"lSWVersion", "SWVersion"},
                             {"lHWSN", "HWSN"}, {"lCardCount", "CardCount"}}) {
    sd->addWidget(w[label], row, 0);
    sd->addWidget(w[name], row++, 1);
  }
  sd->setColumnStretch(1, 1);

  auto* left = new QVBoxLayout;
  left->addLayout(top);
  left->addWidget(w["gbReadersMode"]);
  left->addWidget(w["gbDurres"]);
  left->addWidget(w["APB"]);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(w["gbSystemData"]);
  for (const char* b : {"Button1", "Button2", "Button3"}) right->addWidget(w[b]);
  right->addStretch();
  PlaceColumnsAndButtons(left, right, w["bOK"], w["bCancel"]);
}

void TfZarn100Setup::Connect() {
  // Only Select and Edit are set, because the form has lists, radio groups and one line edit but
  // no check or spin controls.
  TUserActions actions;
  actions.Select = [this](const std::string& name, int index) { form_.UserSelect(name, index); };
  actions.Edit = [this](const std::string& name, const std::string& text) { form_.UserEdit(name, text); };
  ConnectActions(actions);
  ConnectOKCancel("bOK", "bCancel");
  OnClick("Button1", [this] { OpenIOTable(); });
  OnClick("Button2", [this] { OpenTimeSchedules(); });
  OnClick("Button3", [this] { OpenHolidays(); });
}

void TfZarn100Setup::OpenIOTable() {
  // The dialog lives on the stack: exec returns when the user closes it, and the choices it made
  // are already in the context at that point.
  TfZarn100IOTable dlg(form_.Context(), this);
  dlg.exec();
}

void TfZarn100Setup::OpenTimeSchedules() {
  TfTimeSchedule dlg(form_.Context(), setup::TFamily::fZarn100, this);
  dlg.exec();
}

void TfZarn100Setup::OpenHolidays() {
  TfHolidays dlg(form_.Context(), setup::TFamily::fZarn100, this);
  dlg.exec();
}

std::optional<std::string> EditZarn100Configuration(QWidget* parent, const std::string& text) {
  return EditConfiguration<TfZarn100Setup>(parent, text);
}

}  // namespace ui
