#include "StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace testsupport {

TStderrCapture::TStderrCapture(std::filesystem::path file) : file_(std::move(file)) {
  std::fflush(stderr);
  saved_ = dup(2);
  int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    dup2(fd, 2);
    close(fd);
  }
}

TStderrCapture::~TStderrCapture() { Finish(); }

std::string TStderrCapture::Finish() {
  if (saved_ >= 0) {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::ifstream in(file_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
