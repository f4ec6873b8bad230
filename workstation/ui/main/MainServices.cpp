/*
 * Builds the program's TMainServices by filling members with lambdas that open modal dialogs and
 * run the CSV export. CheckForUpdate, StartupUpdateCheck, InstallExceptionReport and ReportError
 * stay empty.
 */
#include "MainServices.h"

#include <memory>

#include "About.h"
#include "AutoDetect.h"
#include "CsvExport.h"
#include "DoorList.h"
#include "RFL200CSetup.h"
#include "Zarn100Setup.h"
#include "Zarn200Setup.h"

namespace mainwin {

TMainServices DefaultMainServices() {
  TMainServices s;
  s.EditConfiguration = [](QWidget* parent, TSetupDialog dialog,
                           const std::string& cfg) -> std::optional<std::string> {
    // A dialog kind without a case yields nothing, as a cancel would.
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
    // Any result other than the End result counts as a cancel.
    if (wizard.exec() != ui::kAutoDetectEnd) return std::nullopt;
    return wizard.Outcome();
  };
  s.RunDoorList = [](QWidget* parent, dme::TDME& module, int32_t cardId) {
    ui::TfDoorList dialog(module, cardId, parent);
    dialog.exec();
  };
  // The about box shows the product name and version the window found at
  // its creation; it is built each time it is shown, over the window.
  auto about = std::make_shared<std::pair<QString, QString>>();
  // Both lambdas share the pair, so ShowAbout sees what CreateAbout stored; before that, it shows
  // empty strings.
  s.CreateAbout = [about](const QString& product, const QString& version) { *about = {product, version}; };
  s.ShowAbout = [about](QWidget* parent) {
    mainparts::TfAbout box(about->first, about->second, parent);
    box.exec();
  };
  s.Export = [](QWidget* parent, TExportGrid grid, QAbstractItemModel& model) -> std::string {
    mainparts::TItemModelRowSource rows(model);
    const QString caption = grid == egEvents ? "Export to CSV file" : "Export users";
    const mainparts::TCsvExportResult r = mainparts::ExportCsv(parent, rows, caption, QString());
    // Success and cancellation both return empty; only a failure yields a message naming the file
    // and the error.
    if (r.Status != mainparts::TCsvExportResult::esFailed) return {};
    return QString("Export to %1 failed: %2").arg(r.FileName, r.Error).toStdString();
  };
  return s;
}

}  // namespace mainwin
