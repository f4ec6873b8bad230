/*
 * Shows the Zarn200 setup window over a setup::TZarn200SetupForm. Build arranges the widgets that
 * MakeControls creates from the form's view state. Connect routes every user action to the form's
 * User* handlers and opens the sub-editors. Refresh pushes the form's state back onto the widgets
 * and gates OK. The sub-editors get form_.Context(), so they edit the same configuration text that
 * OnOK saves.
 */
#include "Zarn200Setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "Platform.h"
#include "Prompt.h"
#include "ScheduleDialogs.h"
#include "ViewBinding.h"
#include "Zarn200IOTableDialog.h"
#include "Zarn200PricesDialog.h"

namespace ui {

namespace {

// Builds control names from a number: N("R", 2, "Mode") gives "R2Mode".
std::string N(const char* prefix, int n, const char* suffix = "") {
  return std::string(prefix) + std::to_string(n) + suffix;
}

}  // namespace

TfZarn200Setup::TfZarn200Setup(const std::string& text, QWidget* parent)
    : TfSetupBase(text, "TfZarn200Setup", parent) {
  Open();
}

// For example, SubCaption("Prices Setup") in a window titled "X" gives "Prices Setup X".
QString TfZarn200Setup::SubCaption(const char* text) const { return QString(text) + " " + windowTitle(); }

void TfZarn200Setup::Build() {
  const setup::TViewState& V = form_.View();
  // Widgets are keyed by the control names the form's view state defines. The layout below places
  // them by those names.
  std::map<std::string, QWidget*> w = MakeControls(V, this);
  auto grid = [&](const char* group) {
    // Each group's grid is installed on the group widget itself, so its children sit inside the
    // group box.
    auto* g = new QGridLayout(w.at(group));
    g->setContentsMargins(6, 4, 6, 4);
    return g;
  };
  auto caption = [&](const char* text, QWidget* parent) { return new QLabel(text, parent); };

  // Top: address, mode, factor, HASSP, gas levels, the check boxes.
  auto* top = new QGridLayout;
  top->addWidget(caption("Address:", this), 0, 0);
  top->addWidget(w["ID"], 0, 1);
  top->addWidget(w["lMode"], 0, 2);
  top->addWidget(w["CtrlMode"], 0, 3);
  top->addWidget(w["lFactor"], 0, 4);
  top->addWidget(w["cbTimeFactor"], 0, 5);
  top->addWidget(w["lHASSP"], 1, 4);
  top->addWidget(w["HASSP"], 1, 5);
  top->addWidget(w["lCO"], 1, 0);
  top->addWidget(w["eCO"], 1, 1);
  top->addWidget(w["lLPG"], 1, 2);
  top->addWidget(w["eLPG"], 1, 3);
  auto* checks = new QHBoxLayout;
  // Hidden check boxes are still placed; whether they show comes from the view state, not the
  // layout.
  for (const char* n : {"cbMasterCard", "APB", "APB2", "Event64", "DualPersonMode"}) checks->addWidget(w[n]);
  checks->addStretch();

  // System data.
  auto* sd = grid("gbSystemData");
  sd->addWidget(w["CtrlType"], 0, 0, 1, 2);
  int row = 1;
  for (auto [text, name] : {std::pair{"Hardware:", "HWVersion"}, {"Firmware:", "SWVersion"},
                            {"Serial No:", "HWSN"}, {"Cards count:", "CardCount"}}) {
    sd->addWidget(caption(text, w["gbSystemData"]), row, 0);
    sd->addWidget(w[name], row++, 1);
  }

  // Readers: label, mode, mode in schedule, schedule. The lists are as
  // wide as their longest item and stand from the left, each under its
  // heading in the group's caption; what the group has to spare stays right
  // of them.
  auto* rg = grid("gbReadersMode");
  // The "TS" heading goes over column 3, above the schedule lists.
  rg->addWidget(w["lTS"], 0, 3);
  for (int r = 1; r <= 4; ++r) {
    rg->addWidget(w[N("lR", r)], r, 0);
    for (auto [suffix, column] : {std::pair{"Mode", 1}, {"ModeTS", 2}, {"TS", 3}}) {
      auto* list = static_cast<QComboBox*>(w[N("R", r, suffix)]);
      // Never narrower than the longest item with the list's arrow.
      list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
      // A Minimum horizontal policy lets the list grow but never shrink below its content-sized
      // hint.
      list->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
      rg->addWidget(list, r, column);
    }
  }
  rg->setColumnStretch(4, 1);
  auto* dg = grid("gbDurres2");
  for (int r = 1; r <= 4; ++r) {
    dg->addWidget(w[N("DModeR", r)], r - 1, 0);
    dg->addWidget(w[N("lPassR", r)], r - 1, 1);
    dg->addWidget(w[N("DPassR", r)], r - 1, 2);
    // The driver takes duress passwords 0 to 99.
    auto* pass = static_cast<QLineEdit*>(w[N("DPassR", r)]);
    LimitDigits(pass, 2);
    pass->setMaximumWidth(60);
  }
  auto* og = grid("gbOutTS");
  og->addWidget(w["l14"], 0, 0);
  og->addWidget(w["l58"], 1, 0);
  // Two rows of four: OTS6 goes to row (5 / 4) = 1, column 1 + (5 % 4) = 2.
  for (int n = 1; n <= 8; ++n) og->addWidget(w[N("OTS", n)], (n - 1) / 4, 1 + (n - 1) % 4);
  auto masks = [&](const char* group, const char* prefix) {
    auto* g = grid(group);
    // Fourteen boxes in two rows of seven: box 9 lands in row 1, column 1.
    for (int n = 1; n <= 14; ++n) g->addWidget(w[N(prefix, n)], (n - 1) / 7, (n - 1) % 7);
  };
  masks("gbInputMask", "I");
  masks("gbOutputMasks", "O");
  auto* relays = grid("gbRelaysSetup");
  relays->addWidget(caption("Open:", w["gbRelaysSetup"]), 0, 0);
  relays->addWidget(w["eRelaysTime"], 0, 1);
  auto* an = grid("gbAnalog");
  row = 0;
  for (const char* n : {"TMin", "TMax", "RhMin", "RhMax", "RhCorrection", "TempCorrection"}) {
    // Two pairs of caption and spin box per row: TMin fills columns 0 to 1 of row 0, TMax columns
    // 2 to 3, and RhMin starts row 1.
    an->addWidget(caption(n, w["gbAnalog"]), row / 2, 2 * (row % 2));
    an->addWidget(w[n], row / 2, 2 * (row % 2) + 1);
    ++row;
  }
  auto* aa = grid("gbAA");
  for (int n = 1; n <= 4; ++n) {
    aa->addWidget(w[N("ALL", n)], n - 1, 0);
    aa->addWidget(w[N("ADC", n)], n - 1, 1);
  }
  auto* al = grid("gbAlarmLinedEnable");
  for (int n = 1; n <= 4; ++n) al->addWidget(w[N("L", n, "Enable")], n - 1, 0);

  // Two columns of groups, the buttons below.
  auto* left = new QVBoxLayout;
  for (const char* g : {"gbSystemData", "gbReadersMode", "gbDurres2", "gbRelaysSetup", "gbAnalog"}) left->addWidget(w[g]);
  left->addStretch();
  auto* right = new QVBoxLayout;
  for (const char* g : {"gbOutTS", "gbInputMask", "gbOutputMasks", "gbAA", "gbAlarmLinedEnable"}) right->addWidget(w[g]);
  right->addStretch();
  auto* columns = new QHBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);
  auto* buttons = new QHBoxLayout;
  for (const char* b : {"bIOs", "bTS", "bHolidays"}) buttons->addWidget(w[b]);
  buttons->addStretch();
  buttons->addWidget(w["bOK"]);
  buttons->addWidget(w["BitBtn2"]);
  // Cancel is the default button: Enter cancels, as does Escape.
  static_cast<QPushButton*>(w["BitBtn2"])->setDefault(true);

  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(checks);
  main->addLayout(columns);
  main->addLayout(buttons);
}

void TfZarn200Setup::Connect() {
  TUserActions actions;
  // The confirmation callback is passed in, not shown here; the form decides whether the selection
  // needs the question at all.
  actions.Select = [this](const std::string& name, int index) {
    form_.UserSelect(name, index, [this] {
      return Prompt().AskYesNo(this, "Confirm", setup::TZarn200SetupForm::kDefaultIOQuestion);
    });
  };
  actions.Check = [this](const std::string& name, bool checked) { form_.UserCheck(name, checked); };
  actions.Spin = [this](const std::string& name, int value) { form_.UserSpin(name, value); };
  actions.Edit = [this](const std::string& name, const std::string& text) { form_.UserEdit(name, text); };
  ConnectActions(actions);
  ConnectOKCancel("bOK", "BitBtn2");
  OnClick("bTS", [this] { OpenTimeSchedules(); });
  OnClick("bHolidays", [this] { OpenHolidays(); });
  OnClick("bIOs", [this] { OpenIOTables(); });
}

void TfZarn200Setup::Refresh() {
  ApplyState(form_.View(), this);
  // ApplyState alone would not cover this; OK also follows the form's own validity rule.
  findChild<QPushButton*>("bOK")->setEnabled(form_.OKEnabled());
}

void TfZarn200Setup::OnOK() {
  FinishTyping(this);
  if (!form_.OKEnabled()) return;
  // Save writes the changed values into the text before accept() ends the dialog.
  form_.Save();
  accept();
}

void TfZarn200Setup::OpenTimeSchedules() {
  // The sub-dialog is modal and lives on the stack, so it is gone before the user can touch this
  // window again.
  TfTimeSchedule dlg(form_.Context(), setup::TFamily::fZarn200, this);
  dlg.setWindowTitle(SubCaption("Timeschedules Setup"));
  dlg.exec();
}

void TfZarn200Setup::OpenHolidays() {
  TfHolidays dlg(form_.Context(), setup::TFamily::fZarn200, this);
  dlg.setWindowTitle(SubCaption("Holiday Setup"));
  dlg.exec();
}

void TfZarn200Setup::OpenIOTables() {
  // Vending models get the prices editor on the same button, which the form captions "Prices".
  if (form_.PricesAction()) {
    TfZarn200Prices dlg(form_.Context(), this);
    dlg.setWindowTitle(SubCaption("Prices Setup"));
    dlg.exec();
  } else {
    TfZarn200IOTable dlg(form_.Context(), this);
    dlg.setWindowTitle(SubCaption("Input/Output Setup"));
    dlg.exec();
  }
}

std::optional<std::string> EditZarn200Configuration(QWidget* parent, const std::string& text) {
  return EditConfiguration<TfZarn200Setup>(parent, text);
}

}  // namespace ui
