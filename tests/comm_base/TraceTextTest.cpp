// Texts the trace and the refusals show: control characters escaped (a
// terminal showing the trace never interprets them), refused values cut at
// 40 characters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Fmt.h"
#include "StderrCapture.h"
#include "Trace.h"

using namespace comm;

namespace {

TEST(TraceText, ControlCharactersAreEscaped) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"plain name", "plain name"},
      {"Door \x1B[2J\x1B]0;title\x07", "Door \\x1B[2J\\x1B]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\r\nnext\ttab", "line\\x0D\\x0Anext\\x09tab"},
      {"del\x7F", "del\\x7F"},
      {"C1 \xC2\x9B" "31m", "C1 \\u009B31m"},          // CSI written in UTF-8
      {"\xC2\x85 next line", "\\u0085 next line"},
      {"Кирилица é €", "Кирилица é €"},                // other UTF-8 unchanged
      {"\xC2\xA0 no-break space", "\xC2\xA0 no-break space"},
      {"stray \x9B byte", "stray \x9B byte"},           // not UTF-8: no terminal reads it as C1 in a UTF-8 locale
  };
  for (const auto& c : cases) {
    // The label is the expected text, already escaped, so a failure message itself carries no raw
    // control bytes.
    SCOPED_TRACE(c.Out);
    EXPECT_EQ(trace::Escaped(c.In), c.Out);
  }
}

TEST(TraceText, TheTraceWritesEscapedText) {
  // The random seed and the process id in the name keep parallel runs from sharing one capture
  // file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("trace_text_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     std::to_string(::getpid()) + ".txt");
  // The test expects the EnterMethod line below in the capture, so this level must let it through.
  // The level goes back to Off and the file is removed before any check runs.
  trace::SetLevel(trace::Level::Method);
  testsupport::TStderrCapture capture(file);
  trace::Note("Cat\x1B", "name \x1B[31mred\x1B[0m");
  trace::Warning("Cat", "bell\x07");
  trace::Error("Cat", "nl\nin text");
  trace::EnterMethod("Cat", "m\x1B");
  const std::string text = capture.Finish();
  trace::SetLevel(trace::Level::Off);
  std::filesystem::remove(file);
  // Escaping covers the category too: it appears in brackets as Cat\x1B.
  EXPECT_NE(text.find("[Cat\\x1B] name \\x1B[31mred\\x1B[0m"), std::string::npos) << text;
  EXPECT_NE(text.find("bell\\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("nl\\x0Ain text"), std::string::npos) << text;
  EXPECT_NE(text.find("> m\\x1B"), std::string::npos) << text;
  // No raw ESC or BEL is left anywhere, whichever of the four calls wrote it.
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
}

// ShownValue counts UTF-8 characters, not bytes, so 40 two-byte letters (80 bytes) stay whole. An
// ellipsis is added only when something was cut. In the last case the ESC is the 40th character
// and keeps its full four-character escape, so the cut is made before escaping.
TEST(TraceText, RefusedValuesAreCutAt40Characters) {
  const std::string forty(40, 'x');
  const std::string cyr40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "Я";
    return s;
  }();
  const struct {
    std::string In, Out;
  } cases[] = {
      {"", ""},
      {"12a4", "12a4"},
      {forty, forty},
      {forty + "y", forty + "\u2026"},
      {std::string(5000, 'z'), std::string(40, 'z') + "\u2026"},
      {cyr40, cyr40},                       // 40 characters of two bytes each
      {cyr40 + "Я", cyr40 + "\u2026"},
      {"12\x01\x02", "12\\x01\\x02"},
      {std::string(39, 'x') + "\x1B" + "tail", std::string(39, 'x') + "\\x1B\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Out);
    EXPECT_EQ(ShownValue(c.In), c.Out);
  }
}

}  // namespace
