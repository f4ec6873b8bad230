// TfAreaSelect: the installer chooses the customer area to open, starts a new
// one, or leaves; it also changes the program's language for the next start.
// Created with the program's splash screen, which shows until the dialog
// appears.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "DMERows.h"

class QComboBox;
class QPushButton;
class QSplashScreen;
class QTableWidget;

namespace ui {

class TfAreaSelect : public QDialog {
  Q_OBJECT

 public:
  // Results of the dialog.
  enum TResult { arOk = 1, arExit = 2, arNew = 8 };

  // programPath: the program file; its version is shown on the splash screen
  // and is the key of the language choice.
  explicit TfAreaSelect(const QString& programPath, QWidget* parent = nullptr);
  ~TfAreaSelect() override;

  // The program file's version ("a.b.c.d"; "" when it carries none), as the
  // splash screen shows it.
  const QString& VersionText() const { return FVersion; }

  // Fills the grid with the areas' names (first row selected).
  void SetAreas(std::vector<dme::TAreaRow> areas);
  // The area of the selected row; none when the grid is empty.
  std::optional<dme::TAreaRow> ChosenArea() const;

  // The splash screen while it is still held by the dialog.
  QSplashScreen* Splash() const { return FSplash.get(); }
  // Hands the splash screen over to the caller (when no dialog follows).
  std::unique_ptr<QSplashScreen> TakeSplash();

  // Esc and the window manager's close count as "Exit".
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ChangeLanguage();

  QString FProgramPath;
  QString FVersion;
  std::vector<dme::TAreaRow> FAreas;
  std::unique_ptr<QSplashScreen> FSplash;
  QTableWidget* dbgAreas;
  QComboBox* cbLanguage;
};

// The splash screen: a picture of our own with the product name and the version.
std::unique_ptr<QSplashScreen> MakeSplashScreen(const QString& version);

}  // namespace ui
