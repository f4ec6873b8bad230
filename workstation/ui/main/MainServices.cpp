#include "MainServices.h"

#include "AutoDetect.h"
#include "DoorList.h"
#include "RFL200CSetup.h"
#include "Zarn100Setup.h"
#include "Zarn200Setup.h"

namespace mainwin {

TSetupDialog SetupDialogFor(int t) {
  if (t == 1) return sdRFL200C;
  if (t == 6) return sdZarn100;
  if (t >= 11 && t <= 31) return sdZarn200;
  return sdNone;
}

TMainServices DefaultMainServices() {
  TMainServices s;
  s.EditConfiguration = [](QWidget* parent, TSetupDialog dialog,
                           const std::string& cfg) -> std::optional<std::string> {
    switch (dialog) {
      case sdRFL200C:
        return ui::EditRFL200CConfiguration(parent, cfg);
      case sdZarn100:
        return ui::EditZarn100Configuration(parent, cfg);
      case sdZarn200:
        return ui::EditZarn200Configuration(parent, cfg);
      default:
        return std::nullopt;
    }
  };
  s.RunWizard = [](QWidget* parent, const std::optional<std::string>& port) -> std::optional<ui::TAutoDetectOutcome> {
    ui::TfAutoDetect wizard(parent);
    wizard.OfferSelectedPort(port);
    if (wizard.exec() != ui::kAutoDetectEnd) return std::nullopt;
    return wizard.Outcome();
  };
  s.RunDoorList = [](QWidget* parent, dme::TDME& module, int32_t cardId) {
    ui::TfDoorList dialog(module, cardId, parent);
    dialog.exec();
  };
  return s;
}

}  // namespace mainwin
