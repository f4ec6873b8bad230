// A card PIN is a secret: with the trace on, the notes of a card write or
// delete and the refusal texts show it as "****", never its digits.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Golden.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace ztest;

namespace {

// Each test gets a fake platform for its whole run. TearDown turns the trace off again, so a case
// that stops before TraceOf resets the level cannot leave notes switched on for later tests.
class Zarn200PinTrace : public ::testing::Test {
 protected:
  void TearDown() override { trace::SetLevel(trace::Level::Off); }

  // The trace written while call runs on a driver configured as m.
  std::string TraceOf(const Model& m, const std::function<void(TZarn200&)>& call) {
    // Each call gets a fresh driver with ID 1 and database ID 77, configured as m, so no card or
    // PIN from an earlier case can reach this trace.
    TZarn200 z(1, 77);
    Configure(z, m);
    // The capture file sits in the temp directory and carries the run's random seed in its name.
    // It is removed once its text has been read.
    const auto file = std::filesystem::temp_directory_path() /
                      ("zarn200_pin_trace_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                       ".txt");
    // The level goes to Note before the capture starts, so the card notes and refusal texts are
    // written into the captured stream. It is set back to Off before the file is removed.
    trace::SetLevel(trace::Level::Note);
    testsupport::TStderrCapture capture(file);
    call(z);
    std::string text = capture.Finish();
    trace::SetLevel(trace::Level::Off);
    std::filesystem::remove(file);
    return text;
  }

  fake::InstalledFakePlatform fake;
};

TEST_F(Zarn200PinTrace, PinsAreMaskedInNotesAndRefusals) {
  struct Case {
    const char* Name;
    Model M;
    std::string Pin;
    std::function<void(TZarn200&, const std::string&)> Call;
    const char* Shown;  // the text the trace shows in its place
  };
  const Case cases[] = {
      {"card write note", Z110(720), "918273",
       [](TZarn200& z, const std::string& pin) { z.cmdAddUser("1234", pin, "", "1234", 1, 2, 2, 5); },
       "APassword:****"},
      {"card delete note", Z110(720), "918273",
       [](TZarn200& z, const std::string& pin) { z.cmdDelUser("1234", pin, "", "1234", 1, 2, 2, 5); },
       "APassword:****"},
      {"PIN with a non-digit", Z110(720), "91827x",
       [](TZarn200& z, const std::string& pin) { z.cmdAddUser("1234", pin, "", "1234", 1, 2, 2, 5); },
       "PIN '****' (digits expected)"},
      {"PIN too large for the reader", Of(ztMFReader, 650, cmMFReader), "9182736455",
       [](TZarn200& z, const std::string& pin) { z.cmdAddUser("1234", pin, "", "1234", 1, 2, 2, 5); },
       "PIN '****' (above 4294967295)"},
      {"PIN too large for a direct write", Of(ztMFReader, 650, cmMFReader), "9182736455",
       [](TZarn200& z, const std::string& pin) { TZarn200Peer::cmdAddUserReal(z, "0000001234", pin, "", "", 1, 2, 2, 5); },
       "PIN '****' (above 4294967295)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The case passes if the masked text appears and the PIN's own digits appear nowhere. The last
    // two PINs, 9182736455, exceed 4294967295, so both the normal write and the direct write
    // refuse them.
    const std::string text = TraceOf(c.M, [&](TZarn200& z) { c.Call(z, c.Pin); });
    EXPECT_NE(text.find(c.Shown), std::string::npos) << text;
    EXPECT_EQ(text.find(c.Pin), std::string::npos) << text;
  }
}

}  // namespace
