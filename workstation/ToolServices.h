// What VeltranaTool's main window opens outside itself, as the program has
// it: the windows of mainwin::DefaultMainServices, plus the update dialog,
// the start-up update check with its self-update question and the exception
// report, configured from the program's settings file.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "MainServices.h"
#include "UpdateSettings.h"

namespace report {
class TVeltranaApplication;
class TfException;
}  // namespace report

namespace tool {

class TToolServices {
 public:
  TToolServices(report::TVeltranaApplication& app, const std::map<std::string, std::string>& settings);
  ~TToolServices();
  TToolServices(const TToolServices&) = delete;
  TToolServices& operator=(const TToolServices&) = delete;

  // The services for the main window; they refer to this object, which
  // must outlive the window.
  mainwin::TMainServices MainServices();

  // The main window has closed: reports and mail outcomes no longer open
  // windows (see report::TfException::MainWindowClosed).
  void MainWindowClosed();

  // The exception report once the window's creation installed it.
  report::TfException* Report() const { return FReport.get(); }
  const update::TUpdateConfig& UpdateConfig() const { return FUpdate; }

 private:
  report::TVeltranaApplication& FApp;
  update::TUpdateConfig FUpdate;
  update::TReportMailConfig FMail;
  std::unique_ptr<report::TfException> FReport;
};

}  // namespace tool
