// One QApplication for a GUI test binary, made on first use, so the binary
// keeps GoogleTest's own main. Tests run on the offscreen platform
// (veltrana_test sets QT_QPA_PLATFORM=offscreen; this sets it when unset).
// A binary that uses App() also gets LeakSanitizer's suppression of
// fontconfig's process-long caches.
#pragma once

class QApplication;

namespace guitest {

QApplication& App();

// Runs what is pending in the event loop: posted events, deferred deletes.
void ProcessEvents();

}  // namespace guitest
