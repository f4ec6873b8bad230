#pragma once
// What the main window opens outside itself: the setup dialogs, the wizard,
// the update dialog and check, the exception report, the about box and the
// CSV export. The program fills it with the real windows (DefaultMainServices);
// tests put fakes in. A member left empty makes its action do nothing (the
// window disables the actions whose member is empty).
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "AutoDetectPlan.h"
#include "DMESession.h"

namespace dme {
class TDME;
}

class QAbstractItemModel;
class QWidget;

namespace mainwin {

// The setup dialog that belongs to a controller type (the data module knows the types).
using dme::SetupDialogFor;
using dme::TSetupDialog;
using enum dme::TSetupDialog;

// Which grid an export writes.
enum TExportGrid : uint8_t { egEvents, egCards };

struct TMainServices {
  // Runs the setup dialog for the type on the controller's configuration text;
  // the edited text when it closed with OK, else nothing.
  std::function<std::optional<std::string>(QWidget* parent, TSetupDialog dialog, const std::string& cfg)>
      EditConfiguration;
  // Runs the auto-detect wizard offering the selected port's address; the
  // outcome when it closed with "End", else nothing.
  std::function<std::optional<ui::TAutoDetectOutcome>(QWidget* parent, const std::optional<std::string>& port)>
      RunWizard;
  // The update dialog's CheckForUpdate (caption, program file, version); its result.
  std::function<int(QWidget* parent, const QString& caption, const QString& file, const QString& version)>
      CheckForUpdate;
  // The update check of the window's creation with its self-update question;
  // true when a self-update has started.
  std::function<bool(QWidget* parent)> StartupUpdateCheck;
  // Creates the exception report for this product caption and makes it the
  // application's handler; each report adds one line through systemLog.
  std::function<void(const QString& caption, std::function<void(const std::string& line)> systemLog)>
      InstallExceptionReport;
  // Hands an error of an action or a post to the exception report.
  std::function<void(const std::string& text)> ReportError;
  // The about box: CreateAbout takes the product name and version at the
  // window's creation, ShowAbout shows the box modally.
  std::function<void(const QString& product, const QString& version)> CreateAbout;
  std::function<void(QWidget* parent)> ShowAbout;
  // Runs the door dialog of a card modally.
  std::function<void(QWidget* parent, dme::TDME& module, int32_t cardId)> RunDoorList;
  // Exports the whole list of a grid's model to a CSV file the user chooses;
  // what went wrong, or an empty text when the file was written or the
  // choice cancelled. The window hands an error to ReportError.
  std::function<std::string(QWidget* parent, TExportGrid grid, QAbstractItemModel& model)> Export;
};

// The setup dialogs, the wizard, the door dialog, the about box (TfAbout) and
// the CSV export of this program; the other members empty.
TMainServices DefaultMainServices();

}  // namespace mainwin
