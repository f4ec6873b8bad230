// comm::OpenPort and comm::MakeController: which transport an address gives
// and which driver a controller family gives.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "Factory.h"
#include "FakePlatform.h"
#include "RFL200C.h"
#include "STCP.h"
#include "Serial.h"
#include "Zarn100.h"
#include "Zarn200.h"
#include "Zarn200Models.h"
#include "iTDC.h"

namespace {

// The transport class a case expects OpenPort to build.
enum class TKind { Serial, Tcp };

struct TPortCase {
  const char* Name;  // of the test case
  const char* Address;
  TKind Kind;
  uint32_t ErrorCode;  // LastErrorMessageCode after construction
};

// Test names show the case, not its bytes.
void PrintTo(const TPortCase& c, std::ostream* os) { *os << c.Name; }

// Each test owns an installed fake platform for its whole run.
class OpenPortTest : public testing::TestWithParam<TPortCase> {
 protected:
  fake::InstalledFakePlatform fake_;
};

// Both casts are checked so the port is exactly one transport. An empty address counts as serial.
TEST_P(OpenPortTest, AddressGivesTransport) {
  const TPortCase& c = GetParam();
  // 42 goes in as the port's DBID, which is read back below.
  std::unique_ptr<comm::TBasePort> port = comm::OpenPort(c.Address, 42);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(comm::IsTcpAddress(c.Address), c.Kind == TKind::Tcp);
  if (c.Kind == TKind::Tcp) {
    EXPECT_NE(dynamic_cast<comm::TSTCP*>(port.get()), nullptr);
    EXPECT_EQ(dynamic_cast<comm::TSerial*>(port.get()), nullptr);
  } else {
    EXPECT_NE(dynamic_cast<comm::TSerial*>(port.get()), nullptr);
    EXPECT_EQ(dynamic_cast<comm::TSTCP*>(port.get()), nullptr);
  }
  EXPECT_EQ(port->Address, c.Address);
  EXPECT_EQ(port->DBID, 42);
  // host:70000 still counts as a TCP address, so a TSTCP is built. Its constructor leaves
  // kErrorBadAddress in LastErrorMessageCode. The other cases expect 0.
  EXPECT_EQ(port->LastErrorMessageCode, c.ErrorCode);
  // Made switched off and empty: the caller adds the controllers.
  EXPECT_FALSE(port->Active());
  EXPECT_EQ(port->ControllerCount(), 0u);
}

// The name generator uses each case's Name, so suite names read SerialName, Tcp and so on.
INSTANTIATE_TEST_SUITE_P(Addresses, OpenPortTest,
                         testing::Values(TPortCase{"SerialName", "ttyUSB0", TKind::Serial, 0},
                                         TPortCase{"SerialPath", "/dev/pts/3", TKind::Serial, 0},
                                         TPortCase{"Tcp", "10.0.0.5:5000", TKind::Tcp, 0},
                                         // A TCP address that does not parse keeps the bad-address error.
                                         TPortCase{"TcpBadAddress", "host:70000", TKind::Tcp,
                                                   comm::TSTCP::kErrorBadAddress},
                                         TPortCase{"Empty", "", TKind::Serial, 0}),
                         [](const testing::TestParamInfo<TPortCase>& info) { return std::string(info.param.Name); });

struct TFamilyCase {
  int32_t Family;
  const char* Driver;  // "" for none
};

void PrintTo(const TFamilyCase& c, std::ostream* os) { *os << "family " << c.Family; }

// Names the concrete class of a driver by trying each known one in turn. It returns "" for no
// driver and "other" for any class outside the four, so a wrong class cannot pass as "no driver".
std::string DriverOf(const comm::TBaseController* c) {
  if (c == nullptr) return "";
  if (dynamic_cast<const comm::TRFL200C*>(c)) return "RFL200C";
  if (dynamic_cast<const comm::TZarn100*>(c)) return "Zarn100";
  if (dynamic_cast<const comm::TiTDC*>(c)) return "iTDC";
  if (dynamic_cast<const comm::TZarn200*>(c)) return "Zarn200";
  return "other";
}

class MakeControllerTest : public testing::TestWithParam<TFamilyCase> {
 protected:
  fake::InstalledFakePlatform fake_;
};

// MakeController gets the family, 17 as ID and 905 as DBID. An unknown family gives a null
// pointer, which DriverOf turns into "".
TEST_P(MakeControllerTest, FamilyGivesDriver) {
  const TFamilyCase& c = GetParam();
  std::unique_ptr<comm::TBaseController> driver = comm::MakeController(c.Family, 17, 905);
  EXPECT_EQ(DriverOf(driver.get()), c.Driver);
  if (driver) {
    EXPECT_EQ(driver->ID, 17u);
    EXPECT_EQ(driver->DBID, 905u);
  }
}

// 267 is 256 + 11. Cut to 8 bits it would read as ztZarn1XX's family 11, yet it must give no
// driver. -1 must give no driver as well.
INSTANTIATE_TEST_SUITE_P(Families, MakeControllerTest,
                         testing::Values(TFamilyCase{comm::TRFL200C::kType, "RFL200C"}, TFamilyCase{6, "Zarn100"},
                                         TFamilyCase{7, "iTDC"}, TFamilyCase{comm::ztZarn1XX, "Zarn200"},
                                         // Types of no family, including one that an 8-bit type would read as 11.
                                         TFamilyCase{0, ""}, TFamilyCase{2, ""}, TFamilyCase{12, ""},
                                         TFamilyCase{comm::ztTempRh, ""}, TFamilyCase{267, ""}, TFamilyCase{-1, ""}),
                         [](const testing::TestParamInfo<TFamilyCase>& info) {
                           const int32_t f = info.param.Family;
                           // Test names may hold only letters, digits and underscores, so family
                           // -1 is named FamilyMinus1.
                           return "Family" + (f < 0 ? "Minus" + std::to_string(-f) : std::to_string(f));
                         });

}  // namespace
