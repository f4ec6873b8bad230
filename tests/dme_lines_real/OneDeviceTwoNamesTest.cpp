// Two ports of an area that name the same serial device - one by the pty's
// own path, the other by a link to it (as /dev/ttyUSB0 and a udev name for
// it) or by its short name (pts/7 for /dev/pts/7, as ttyUSB0). Were both opened, the second port's controllers (addresses 2 and 3)
// would write their start-up frames on the first port's line and read the
// replies meant for it, and the first port's controller, answered every time,
// would be switched off for want of replies. The device opens once: the
// second port is refused with its reason, and the first port's line carries
// only frames to address 1 and gives up every event.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "DME.h"
#include "DbFixtures.h"
#include "DbSeed.h"
#include "EndToEnd.h"
#include "RecordingView.h"
#include "Zarn200Models.h"

using namespace std::chrono_literals;

namespace {

enum class TOtherName { Link, Short };
void PrintTo(TOtherName n, std::ostream* os) { *os << (n == TOtherName::Link ? "Link" : "Short"); }

class OneDeviceTwoNames : public testing::TestWithParam<TOtherName> {
 protected:
  void TearDown() override {
    if (!link_.empty()) std::filesystem::remove(link_);
  }
  // The second name of the device at APath. A port address holds at most 20
  // characters, so the link lives in /tmp under a short name.
  std::string OtherName(const std::string& APath) {
    if (GetParam() == TOtherName::Short) return APath.substr(std::string("/dev/").size());
    link_ = "/tmp/vtl" + std::to_string(::getpid());
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(APath, link_);
    return link_;
  }

 private:
  std::string link_;
};

TEST_P(OneDeviceTwoNames, TheSecondPortIsRefusedAndTheFirstKeepsItsLine) {
  e2e::QtEnvironment env;
  e2e::Zarn200PtyLine line(1, *zsim::FindProfile("Zarn110-733"));
  ASSERT_TRUE(line.Ok());
  dbtest::TDatabaseCopy copy(dbtest::tplSeeded12);
  const std::string link = OtherName(line.PortPath());

  db::TDatabase other;
  other.Open(copy.File());
  const int32_t area = dbtest::AddArea(other, "One device");
  const int32_t first = dbtest::AddPort(other, area, "Line 1", line.PortPath());
  dbtest::AddController(other, first, "Door 1", 1, comm::ztZarn1XX);
  const int32_t second = dbtest::AddPort(other, area, "Line 1 again", link);
  dbtest::AddController(other, second, "Door 2", 2, comm::ztZarn1XX);
  dbtest::AddController(other, second, "Door 3", 3, comm::ztZarn1XX);

  constexpr int kEvents = 300;
  const zsim::DevTime t{2026, 12, 14, 8, 0, 0, 1};
  line.Locked([&] {
    for (int k = 0; k < kEvents; ++k)
      line.Store().Push(line.Store().CardRead(1, std::to_string(1000000000 + k), "1234", zsim::ReadKind::Granted, t));
  });

  dmetest::TRecordingView view;
  {
    dme::TDME dme(copy.File(), copy.Folder() / "none.conf");
    dme.Link().SetView(&view);
    dme.Link().SelectArea(area);
    dme.Session().SetCommunication(true);
    e2e::RunUntil([&] { return line.StoredEvents() == 0; }, 60s);
    // Long enough for a controller that hears nothing to be given up.
    e2e::Spin(4s);
    dme.Session().SetCommunication(false);
    e2e::Spin(50ms);
  }
  line.Stop();

  EXPECT_EQ(zsim::ForeignFrames(line.Devices().Line(), 1), std::vector<std::string>{});
  EXPECT_EQ(line.Store().StoredEvents(), 0u);
  EXPECT_EQ(dbtest::QueryInt(other, "SELECT COUNT(*) FROM EVENTS WHERE AREA_A_ID = ?", {area}), kEvents);
  // One error, the refused port's, with the reason a user can act on.
  std::vector<std::string> errors;
  for (const std::string& l : view.Logs())
    if (l.find("Error") != std::string::npos || l.find("No Data") != std::string::npos) errors.push_back(l);
  ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
  EXPECT_NE(errors[0].find("(ID:" + std::to_string(second) + ")"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("The device is already in use by another port or program"), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(SecondName, OneDeviceTwoNames, testing::Values(TOtherName::Link, TOtherName::Short),
                         [](const testing::TestParamInfo<TOtherName>& i) {
                           return std::string(i.param == TOtherName::Link ? "Link" : "Short");
                         });

}  // namespace
