// SIGTERM and SIGINT end a program's event loop the way closing its window
// does, so the program takes its ports and its platform down in order
// instead of dying in the middle of a command. The handler only writes a byte
// to a socket pair; the loop reads it and quits.
#pragma once

#include <memory>

class QSocketNotifier;

namespace ui {

class TTerminationSignals {
 public:
  // Installs the handlers; needs a QCoreApplication.
  TTerminationSignals();
  // Puts the default handlers back.
  ~TTerminationSignals();
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

  // Whether a signal came. One that came while a modal dialog ran before
  // the main loop ended that dialog only: the program checks this before it
  // enters its loop.
  static bool Requested();

 private:
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace ui
