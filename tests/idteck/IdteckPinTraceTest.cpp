// A card PIN is a secret: the refusal of a card write with a bad PIN shows it
// as "****" in the trace, for both variants.
#include <filesystem>
#include <string>

#include "IdteckTestUtil.h"
#include "StderrCapture.h"
#include "Trace.h"

using namespace idtecktest;

namespace {

TEST(IdteckPinTrace, RefusedPinIsMasked) {
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    const auto file = std::filesystem::temp_directory_path() / "idteck_pin_trace.txt";
    comm::trace::SetLevel(comm::trace::Level::Note);
    testsupport::TStderrCapture capture(file);
    d->cmdAddUser("12345", "91x7", "", "", 1, 1, 0, 5);
    const std::string text = capture.Finish();
    comm::trace::SetLevel(comm::trace::Level::Off);
    std::filesystem::remove(file);
    EXPECT_NE(text.find("cmdAddUser refused: PIN \"****\""), std::string::npos) << text;
    EXPECT_EQ(text.find("91x7"), std::string::npos) << text;
    EXPECT_EQ(d->LastRefusal, "cmdAddUser: PIN not accepted");
  }
}

}  // namespace
