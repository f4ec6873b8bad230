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

namespace {

// The frame dumps of a card write and of a card read reply show the PIN's
// bytes as "$**", whatever the card number's length.
TEST(IdteckPinTrace, FrameDumpsMaskThePin) {
  const std::string pinAscii = "$35 $38 $32 $34 ";  // "5824"
  const std::string masked = "$** $** $** $** ";
  for (Variant v : {Variant::Zarn100, Variant::iTDC})
    for (const char* card : {"12345678", "1234567890"}) {
      SCOPED_TRACE(std::string(Name(v)) + " " + card);
      Driver d(v);
      d.StartClean();
      TIdteckPeer::FCardMemory(*d) = 10000;
      d->cmdAddUser(card, "5824", "", "", 1, 2, 0, -1);
      if (v == Variant::Zarn100 && std::string(card).size() > 8) {
        EXPECT_TRUE(d.Queued().empty());  // does not fit the Zarn100
        continue;
      }
      ASSERT_EQ(d.Queued().size(), 1u);
      const std::string dump = d.Queued()[0]->ErrorDescription;
      EXPECT_NE(dump.find(masked), std::string::npos) << dump;
      EXPECT_EQ(dump.find(pinAscii), std::string::npos) << dump;
      // The card and the schedule still show.
      EXPECT_NE(dump.find("$30 $32 $33 $30 "), std::string::npos) << dump;
    }
  for (Variant v : {Variant::Zarn100, Variant::iTDC}) {
    SCOPED_TRACE(Name(v));
    Driver d(v);
    d.StartClean();
    TIdteckPeer::cmdReadCard(*d, "77", -1);
    ASSERT_TRUE(d.Take());
    // Card reply: four bytes, the PIN in BCD, the schedule and the doors.
    d.Answer(d.ReplyFrame('D', std::string("\x00\x00\x00\x77\x05\x08\x02\x04\x01\x01", 10)));
    std::string dumps;
    for (const auto& r : d.log.RxTx) dumps += r.Trace + "\n";
    EXPECT_NE(dumps.find("Rx-"), std::string::npos) << dumps;
    EXPECT_NE(dumps.find(masked), std::string::npos) << dumps;
    EXPECT_EQ(dumps.find("$5 $8 $2 $4 "), std::string::npos) << dumps;
  }
}

}  // namespace
