// Sends everything written to stderr (where the diagnostic trace goes) to a
// file while it lives; Finish() restores stderr and returns what was written.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TStderrCapture {
 public:
  explicit TStderrCapture(std::filesystem::path file);
  ~TStderrCapture();
  TStderrCapture(const TStderrCapture&) = delete;
  TStderrCapture& operator=(const TStderrCapture&) = delete;

  // Restores stderr (once) and returns the bytes captured so far.
  std::string Finish();

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace testsupport
