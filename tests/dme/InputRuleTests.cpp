// What the data module takes from the installer, field by field: card
// numbers (decimal, or hexadecimal as the MF readers give them), PINs, area
// names, controller addresses and types, the labels its refusals name, and
// what a settings file it cannot read leaves in the system log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "DmeFixture.h"
#include "RFL200C.h"
#include "Settings.h"
#include "StderrCapture.h"
#include "Trace.h"
#include "Zarn200Models.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;
using ::testing::ElementsAre;

namespace {

// The message of a post that must fail; "" when it did not fail.
std::string Refusal(const std::function<void()>& post) {
  try {
    post();
  } catch (const db::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t seen = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++seen;
  return seen;
}

}  // namespace

TEST(DmeCardNumbers, DecimalAndHexadecimalUpToTheColumn) {
  struct TCase {
    const char* typed;
    const char* stored;   // null: refused
    const char* refusal;  // the message of a refusal
  };
  const std::vector<TCase> cases = {
      {"123", "0000000123", nullptr},
      {"1234567890", "1234567890", nullptr},
      {"0A1B2C3D", "000A1B2C3D", nullptr},
      {"A1B2C3D4E5", "A1B2C3D4E5", nullptr},
      {"FFFFFFFF", "00FFFFFFFF", nullptr},
      {"a1b2c3d", "000A1B2C3D", nullptr},   // lower case is folded
      {"0a1B2c3D4e", "0A1B2C3D4E", nullptr},
      {"12G4", nullptr, "Card: digits 0-9 and A-F only"},
      {"0A1B2C3D4Z", nullptr, "Card: digits 0-9 and A-F only"},
      {"12-34", nullptr, "Card: digits 0-9 and A-F only"},
      {"00A1B2C3D4E", nullptr, "Card: at most 10 characters"},
      {"12345678901", nullptr, "Card: at most 10 characters"},
      {"", nullptr, "Card: a number is needed"},
  };
  TDmeOnCopy t;
  t.dme.Link().SelectArea(seed::Area1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.typed + "\"");
    dme::TCardRow card = t.dme.Data().NewCard();
    card.CD_NUMBER = c.typed;
    if (c.stored) {
      EXPECT_EQ(t.dme.Data().PostCard(card).CD_NUMBER, c.stored);
      EXPECT_EQ(QueryText(t.other, "SELECT CD_NUMBER FROM USERS WHERE CD_ID = ?", {card.CD_ID}), c.stored);
    } else {
      EXPECT_EQ(Refusal([&] { t.dme.Data().PostCard(card); }), c.refusal);
      EXPECT_EQ(QueryInt(t.other, "SELECT COUNT(*) FROM USERS WHERE CD_ID = ?", {card.CD_ID}), 0);
    }
    EXPECT_EQ(t.ModuleTransactions(), 0);
  }
  // A stored hexadecimal card is renamed like any other, and found by its number.
  const int32_t hex = AddCard(t.other, seed::Area1, "MF card", "00DEADBEEF", "1234", 0, true);
  dme::TCardRow renamed = *t.dme.Data().CardRow(hex);
  renamed.CD_NAME = "MF card, renamed";
  EXPECT_EQ(t.dme.Data().PostCard(renamed).CD_NUMBER, "00DEADBEEF");
  EXPECT_EQ(QueryText(t.other, "SELECT CD_NAME FROM USERS WHERE CD_ID = ?", {hex}), "MF card, renamed");
  EXPECT_EQ(t.dme.Data().FindCard(seed::Area1, "00DEADBEEF"), hex);
}

// What the window cannot give is not stored either; each refusal names the
// field as the window labels it.
TEST(DmeInputRules, WhatTheWindowCannotGiveIsRefused) {
  struct TCase {
    const char* name;
    std::function<void(dme::TDME&)> post;
    const char* refusal;  // "": stored
    const char* check;    // a count that is 1 after a post that stores, 0 after a refusal
  };
  auto area = [](std::function<void(dme::TAreaRow&)> fill) {
    return [fill](dme::TDME& d) {
      dme::TAreaRow a = d.Data().NewArea();
      a.A_NAME = "Area";
      fill(a);
      d.Data().PostArea(a);
    };
  };
  auto port = [](int page, const char* name, const char* address) {
    return [=](dme::TDME& d) {
      dme::DMEOptions o;
      o.PortsPage = page;
      o.IP = "192.168.100.200";
      o.IPPort = "50000";
      d.Link().SetOptions(o);
      dme::TPortRow p = d.Data().NewPort();
      p.P_NAME = name;
      p.P_ADDRESS = address;
      d.Data().PostPort(p);
    };
  };
  auto controller = [](std::optional<int32_t> address, int32_t type) {
    return [=](dme::TDME& d) {
      d.Link().SelectPort(seed::Port1);
      dme::TControllerRow c = d.Data().NewController();
      c.C_NAME = "New";
      c.C_ADDRESS = address;
      c.C_TYPE = type;
      d.Data().PostController(c);
    };
  };
  auto pin = [](const char* p) {
    return [p](dme::TDME& d) {
      dme::TCardRow c = d.Data().NewCard();
      c.CD_NUMBER = "4711";
      c.CD_PASS = p;
      d.Data().PostCard(c);
    };
  };
  const char* areas = "SELECT COUNT(*) FROM AREA WHERE A_ID > 2";  // beyond the two of the seed
  const char* ports = "SELECT COUNT(*) FROM PORTS WHERE P_ID > 2";  // likewise
  const char* controllers = "SELECT COUNT(*) FROM CONTROLLERS WHERE C_NAME = 'New'";
  const char* cards = "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0000004711'";
  const std::vector<TCase> cases = {
      {"empty card number",
       [](dme::TDME& d) {
         dme::TCardRow c = d.Data().NewCard();
         c.CD_NUMBER = "";
         d.Data().PostCard(c);
       },
       "Card: a number is needed", "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0000000000'"},
      {"area name of blanks", area([](dme::TAreaRow& a) { a.A_NAME = "   "; }), "Area: a name is needed", areas},
      {"area name of a tab", area([](dme::TAreaRow& a) { a.A_NAME = "\t"; }), "Area: a name is needed", areas},
      {"area name with blanks around", area([](dme::TAreaRow& a) { a.A_NAME = " Depot "; }), "",
       "SELECT COUNT(*) FROM AREA WHERE A_NAME = ' Depot '"},
      {"area password", area([](dme::TAreaRow& a) { a.A_PASS = "12345678901"; }),
       "Password for this proffile: at most 10 characters", areas},
      {"area contact", area([](dme::TAreaRow& a) { a.A_CPERSON = "Ivan Petrov"; }),
       "Customer Contact Name: at most 10 characters", areas},
      {"port name", port(0, "A port name too long!", "/dev/ttyS1"), "Port name: at most 20 characters", ports},
      {"serial port", port(0, "P", "/dev/serial/by-id/usb-0"), "Serial port: at most 20 characters", ports},
      {"IP address and port", port(1, "P", ""), "IP address: at most 20 characters", ports},
      {"address -1", controller(-1, comm::ztZarn1XX), "Address: 0 to 254", controllers},
      {"address 255", controller(255, comm::ztZarn1XX), "Address: 0 to 254", controllers},
      {"address 256", controller(256, comm::ztZarn1XX), "Address: 0 to 254", controllers},
      {"address 32767", controller(32767, comm::ztZarn1XX), "Address: 0 to 254", controllers},
      {"address 254", controller(254, comm::ztZarn1XX), "", controllers},
      {"no address (driven at 0)", controller(std::nullopt, comm::ztZarn1XX), "", controllers},
      {"type 999", controller(9, 999), "Controller type: 1, 6, 7 or 11", controllers},
      {"type 5", controller(9, 5), "Controller type: 1, 6, 7 or 11", controllers},
      {"type 0", controller(9, 0), "Controller type: 1, 6, 7 or 11", controllers},
      {"RFL200C", controller(9, comm::TRFL200C::kType), "", controllers},
      {"Zarn100", controller(9, 6), "", controllers},
      {"iTDC", controller(9, 7), "", controllers},
      {"PIN of 1 digit", pin("1"), "Password: at least 4 digits", cards},
      {"PIN of 3 digits", pin("123"), "Password: at least 4 digits", cards},
      {"PIN of 4 digits", pin("0123"), "", "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0000004711' AND CD_PASS = '0123'"},
      {"PIN of 6 digits", pin("123456"), "", "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0000004711' AND CD_PASS = '123456'"},
      {"no PIN: the default", pin(""), "", "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0000004711' AND CD_PASS = '7391'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDmeOnCopy t;
    t.dme.Link().SelectArea(seed::Area1);
    EXPECT_EQ(Refusal([&] { c.post(t.dme); }), c.refusal);
    EXPECT_EQ(QueryInt(t.other, c.check), *c.refusal ? 0 : 1);
    EXPECT_EQ(t.ModuleTransactions(), 0);
  }
}

// A settings file that cannot be read is said once on stderr (and once in
// the trace) when the program reads it at start, and in the system log by
// the data module, which reads it again for the database password.
TEST(DmeSettingsFile, ASettingsFileNotReadIsSaidOnceAndInTheSystemLog) {
  TDatabaseCopy copy;
  const std::filesystem::path settings = copy.Folder() / "VeltranaTool.conf";
  std::filesystem::create_directory(settings);
  const std::string said = settings.string() + ": not a regular file; default settings used";
  comm::trace::SetLevel(comm::trace::Level::Warning);
  testsupport::TStderrCapture capture(copy.Folder() / "stderr.txt");
  // The program reads the file at start, then the data module for the password.
  EXPECT_TRUE(db::ReadSettings(settings).empty());
  dmetest::TRecordingView view;
  {
    dme::TDME module(copy.File(), settings);
    EXPECT_TRUE(module.Data().Connected());
    module.Link().SetView(&view);
    module.Link().SetView(nullptr);
    module.Link().SetView(&view);
  }
  const std::string err = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);
  EXPECT_EQ(Count(err, said), 2u) << err;  // stderr and the trace, once each
  EXPECT_THAT(view.Logs(), ElementsAre(said));
}
