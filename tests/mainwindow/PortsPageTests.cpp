// The ports page of the main window: showing a port row starts no edit,
// picking a serial port fills the row, and the port boxes while communicating.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

#include "Main.h"
#include "MainWindowFixture.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

}  // namespace

// --- showing a port row edits nothing; a pick fills the row ---

TEST(MainWindowHandlers, ShowingAnEthernetRowStartsNoEdit) {
  TFixture f;
  const int32_t area = dbtest::AddArea(f.h.other, "LAN area");
  const int32_t port = dbtest::AddPort(f.h.other, area, "LAN", "10.0.0.5:5001");
  f.Open(area);
  EXPECT_EQ(f.Find<QLineEdit>("IP")->text(), "10.0.0.5");
  EXPECT_EQ(f.Find<QLineEdit>("eIPPort")->text(), "5001");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_TRUE(TabChangeAllowed(f.w->State()));
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "LAN");
  // Typing starts the edit and names the port.
  f.Type("IP", "10.0.0.7");
  EXPECT_EQ(f.w->PortState(), esEdit);
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "IP :10.0.0.7");
  f.Click("dbnPortsLANCancel");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "LAN");
  // Picking an address in cbIPs does, too.
  auto* ips = f.Find<QComboBox>("cbIPs");
  ips->addItem("10.0.0.8");
  f.Pick("cbIPs", 0);
  EXPECT_EQ(f.Find<QLineEdit>("IP")->text(), "10.0.0.8");
  EXPECT_EQ(f.w->PortState(), esEdit);
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "IP :10.0.0.8");
  f.Find<QTabWidget>("pcPorts")->setCurrentIndex(1);
  f.Click("dbnPortsLANPost");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {port}), "10.0.0.8:5001");
}

TEST(MainWindowHandlers, EditingWithoutAPortRowStartsOne) {
  TFixture f;
  const int32_t area = dbtest::AddArea(f.h.other, "Empty area");
  f.Open(area);
  EXPECT_EQ(f.w->PortState(), esBrowse);
  f.Find<QTabWidget>("pcPorts")->setCurrentIndex(1);
  f.Type("IP", "10.1.1.1");
  EXPECT_EQ(f.w->PortState(), esInsert);
  f.Click("dbnPortsLANPost");
  EXPECT_EQ(f.h.Query("select count(*) from PORTS where AREA_A_ID = ?", {area}), 1);
  EXPECT_EQ(f.h.QueryText("select P_NAME from PORTS where AREA_A_ID = ?", {area}), "IP :10.1.1.1");
}

TEST(MainWindowHandlers, SerialPortPickSetsAddressAndName) {
  TFixture f;
  f.Open();
  auto* box = f.Find<QComboBox>("dbcbPorts");
  box->addItem("ttyUSB7");
  f.Pick("dbcbPorts", box->count() - 1);
  EXPECT_EQ(f.w->PortState(), esEdit);
  EXPECT_EQ(f.w->PortBuffer().P_ADDRESS, "ttyUSB7");
  EXPECT_EQ(f.w->PortBuffer().P_NAME, "ttyUSB7");
}

// --- the port boxes while communicating, and the page that writes ---

// While communicating the port's boxes are read-only; a port edit started on
// one page is written only by that page's Post.
TEST(MainWindowHandlers, PortBoxesWhileCommunicatingAndThePageThatWrites) {
  {
    TFixture f;
    f.Open();
    ASSERT_TRUE(f.StartAndWait());
    f.w->UpdateActions();
    EXPECT_FALSE(f.Find<QComboBox>("dbcbPorts")->isEnabled());
    EXPECT_FALSE(f.Find<QComboBox>("cbIPs")->isEnabled());
    for (const char* name : {"ePortName", "eLanPortName", "IP", "eIPPort"})
      EXPECT_TRUE(f.Find<QLineEdit>(name)->isReadOnly()) << name;
    EXPECT_EQ(f.w->PortState(), esBrowse);
  }
  TFixture f;
  f.Open();
  f.w->UpdateActions();
  EXPECT_TRUE(f.Find<QComboBox>("dbcbPorts")->isEnabled());
  EXPECT_FALSE(f.Find<QLineEdit>("IP")->isReadOnly());
  auto* pages = f.Find<QTabWidget>("pcPorts");
  pages->setCurrentIndex(0);
  f.Find<QComboBox>("dbcbPorts")->lineEdit()->setText("ttyUSB9");
  ASSERT_EQ(f.w->PortState(), esEdit);
  pages->setCurrentIndex(1);
  f.w->UpdateActions();
  EXPECT_FALSE(f.Find<QToolButton>("dbnPortsLANPost")->isEnabled());
  EXPECT_TRUE(f.Find<QToolButton>("dbnPortsLANCancel")->isEnabled());
  f.Find<QToolButton>("dbnPortsLANPost")->setEnabled(true);  // even so it writes nothing
  f.Click("dbnPortsLANPost");
  EXPECT_EQ(f.w->PortState(), esEdit);
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {f.h.portSerial}), "ttyS0");
  pages->setCurrentIndex(0);
  f.w->UpdateActions();
  ASSERT_TRUE(f.Find<QToolButton>("dbnPortsPost")->isEnabled());
  f.Click("dbnPortsPost");
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.h.QueryText("select P_ADDRESS from PORTS where P_ID = ?", {f.h.portSerial}), "ttyUSB9");
  EXPECT_TRUE(f.reports.empty());
}
