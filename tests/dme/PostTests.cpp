// Posting rows: each post commits before it returns; a failing post writes
// nothing, leaves no transaction open and says what went wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "DmeFixture.h"
#include "HexText.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Repeat concatenates s n times. With a multi-byte letter such as "ж", 51 repeats make 102 bytes
// but 51 characters, and the length checks count characters.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The error of a call that must fail.
db::EDatabaseError Failure(const std::function<void()>& call) {
  // Failure runs the call and returns the EDatabaseError it throws; any other exception type
  // propagates. If nothing is thrown, the test fails and an error with an empty message is
  // returned, so the caller's own checks on it also fail.
  try {
    call();
  } catch (const db::EDatabaseError& e) {
    return e;
  }
  ADD_FAILURE() << "the call did not fail";
  return db::EDatabaseError("");
}

}  // namespace

TEST(DmePost, APostedRowIsVisibleAtOnceAndReadsBackByItsId) {
  TDmeOnCopy t;
  auto& d = t.dme;

  // NewArea has already drawn the key, so area.A_ID is fixed before the first post.
  dme::TAreaRow area = d.Data().NewArea();
  area.A_NAME = "Депо";
  area.A_DESC = "North gate";
  area.A_PASS = "";  // an empty text is stored as the empty text
  d.Data().PostArea(area);
  EXPECT_EQ(QueryText(t.other, "SELECT A_NAME FROM AREA WHERE A_ID = ?", {area.A_ID}), "Депо");
  // The match on A_PASS = '' shows the empty text was stored as an empty string, not as NULL.
  EXPECT_EQ(QueryInt(t.other, "SELECT COUNT(*) FROM AREA WHERE A_ID = ? AND A_PASS = ''", {area.A_ID}), 1);
  // Reading the row back by its id gives exactly the posted row.
  EXPECT_EQ(d.Data().AreaRow(area.A_ID), area);
  area.A_NAME = "Depot";  // the same id again: an update
  d.Data().PostArea(area);
  EXPECT_EQ(QueryText(t.other, "SELECT A_NAME FROM AREA WHERE A_ID = ?", {area.A_ID}), "Depot");
  // The count is 3: the two seeded areas plus this one. So the second post updated the row and did
  // not insert another.
  EXPECT_EQ(QueryInt(t.other, "SELECT COUNT(*) FROM AREA"), 3);

  d.Link().SelectArea(area.A_ID);
  dme::TPortRow port = d.Data().NewPort();
  port.P_NAME = "COM";
  port.P_ADDRESS = "/dev/ttyUSB0";
  // PostPort returns the row as stored, which here equals the row that was handed over.
  EXPECT_EQ(d.Data().PostPort(port), port);
  EXPECT_EQ(QueryText(t.other, "SELECT P_ADDRESS FROM PORTS WHERE P_ID = ?", {port.P_ID}), "/dev/ttyUSB0");
  EXPECT_EQ(d.Data().PortRow(port.P_ID), port);

  d.Link().SelectPort(port.P_ID);
  dme::TControllerRow controller = d.Data().NewController();
  controller.C_NAME = "Gate";
  controller.C_ADDRESS = 17;
  d.Data().PostController(controller);
  EXPECT_EQ(QueryInt(t.other, "SELECT C_ADDRESS FROM CONTROLLERS WHERE C_ID = ?", {controller.C_ID}), 17);
  EXPECT_EQ(d.Data().ControllerRow(controller.C_ID), controller);
  EXPECT_THAT(d.Data().Controllers(port.P_ID), ElementsAre(controller));

  d.Link().SelectController(controller.C_ID);
  dme::TDoorRow door = d.Data().NewDoor();
  door.D_NAME = "Gate door";
  door.D_NUMB = 1;
  d.Data().PostDoor(door);
  EXPECT_EQ(QueryText(t.other, "SELECT D_NAME FROM DOORS WHERE D_ID = ?", {door.D_ID}), "Gate door");
  EXPECT_EQ(d.Data().DoorRow(door.D_ID), door);
  EXPECT_THAT(d.Data().Doors(controller.C_ID), ElementsAre(door));

  dme::TCardRow card = d.Data().NewCard();
  card.CD_NUMBER = "1234567890";
  EXPECT_EQ(d.Data().PostCard(card), card);
  EXPECT_EQ(QueryText(t.other, "SELECT CD_NAME FROM USERS WHERE CD_ID = ?", {card.CD_ID}),
            "User name #" + std::to_string(card.CD_ID));
  EXPECT_EQ(d.Data().CardRow(card.CD_ID), card);

  // true is stored in SOTACTIVE as 1.
  d.Data().InsertRight(card.CD_ID, door.D_ID, true);
  EXPECT_EQ(QueryInt(t.other, "SELECT SOTACTIVE FROM USERS_DOORS WHERE USERS_CD_ID = ?", {card.CD_ID}), 1);

  // Every post above committed before returning, so no transaction of the module remains.
  EXPECT_EQ(t.ModuleTransactions(), 0);
}

// Each case runs on a fresh copy. It checks the error kind, a part of the message, and that the
// table's row count did not change.
TEST(DmePost, AFailingPostWritesNothingAndSaysWhy) {
  struct TCase {
    const char* name;
    std::function<void(dme::TDME&)> post;
    db::TDbErrorKind kind;
    const char* message;
    const char* rowsLeft;  // a count that must stay as it was
  };
  const std::vector<TCase> cases = {
      {"over-long area name",
       [](dme::TDME& d) {
         dme::TAreaRow a = d.Data().NewArea();
         // 201 characters is one over the 200 allowed for A_NAME. The message uses the label
         // "Customer Area Name", not the column name.
         a.A_NAME = Repeat("x", 201);
         d.Data().PostArea(a);
       },
       db::dbeTooLong, "Customer Area Name: at most 200 characters", "SELECT COUNT(*) FROM AREA"},
      {"over-long area contact",
       [](dme::TDME& d) {
         dme::TAreaRow a = d.Data().NewArea();
         a.A_NAME = "A";
         // "+359 2 123 4567" is 15 characters against a limit of 10. A_CPPHONE has no label, so
         // the message names the column.
         a.A_CPPHONE = "+359 2 123 4567";
         d.Data().PostArea(a);
       },
       db::dbeTooLong, "A_CPPHONE: at most 10 characters", "SELECT COUNT(*) FROM AREA"},
      {"over-long controller name",
       [](dme::TDME& d) {
         dme::TControllerRow c = d.Data().NewController();
         // 51 two-byte letters give 51 characters, one over the controller limit of 50. This shows
         // the limit is counted in characters.
         c.C_NAME = Repeat("ж", 51);
         d.Data().PostController(c);
       },
       db::dbeTooLong, "Controller: at most 50 characters", "SELECT COUNT(*) FROM CONTROLLERS"},
      {"over-long door name",
       [](dme::TDME& d) {
         dme::TDoorRow r = d.Data().NewDoor();
         r.D_NAME = Repeat("d", 201);
         d.Data().PostDoor(r);
       },
       db::dbeTooLong, "Door: at most 200 characters", "SELECT COUNT(*) FROM DOORS"},
      {"port name",
       [](dme::TDME& d) {
         dme::TPortRow p = d.Data().NewPort();
         // A port name of 21 characters is one over 20, reported under the label "Port name".
         p.P_NAME = Repeat("p", 21);
         p.P_ADDRESS = "/dev/ttyS1";
         d.Data().PostPort(p);
       },
       db::dbeTooLong, "Port name: at most 20 characters", "SELECT COUNT(*) FROM PORTS"},
      {"controller on a port that does not exist",
       [](dme::TDME& d) {
         // Port 999 does not exist. NewController takes it from the selection, and the engine's
         // foreign key refuses the row; the message carries the constraint's name.
         d.Link().SelectPort(999);
         dme::TControllerRow c = d.Data().NewController();
         c.C_NAME = "Nowhere";
         d.Data().PostController(c);
       },
       db::dbeForeignKey, "FK_CONTROLLERS_PORTS", "SELECT COUNT(*) FROM CONTROLLERS"},
      {"right for a door that does not exist", [](dme::TDME& d) { d.Data().InsertRight(seed::Card123First, 999, false); },
       db::dbeForeignKey, "FK_USERS_DOORS_DOORS", "SELECT COUNT(*) FROM USERS_DOORS"},
      {"the same right twice",
       [](dme::TDME& d) {
         // The first insert succeeds and commits, so the row count does change. That is why this
         // case gives no count to compare. The second insert with the same card and door breaks
         // the primary key.
         d.Data().InsertRight(seed::Card123First, seed::Door1, false);
         d.Data().InsertRight(seed::Card123First, seed::Door1, true);
       },
       db::dbeUniqueKey, "PK_USERS_DOORS", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDmeOnCopy t;
    // These selections give NewPort, NewController and NewDoor their parents in every case.
    t.dme.Link().SelectArea(seed::Area1);
    t.dme.Link().SelectPort(seed::Port1);
    t.dme.Link().SelectController(seed::Controller1);
    // A case without a count query skips both the count before and the count after.
    const int64_t before = c.rowsLeft ? QueryInt(t.other, c.rowsLeft) : 0;
    db::EDatabaseError e = Failure([&] { c.post(t.dme); });
    // On a mismatch the full message is printed next to the kind.
    EXPECT_EQ(e.Kind(), c.kind) << e.what();
    EXPECT_THAT(e.what(), HasSubstr(c.message));
    if (c.rowsLeft) {
      EXPECT_EQ(QueryInt(t.other, c.rowsLeft), before);
    }
    // A failed post must also leave no transaction of the module open.
    EXPECT_EQ(t.ModuleTransactions(), 0);
  }
}

TEST(DmePost, AControllerLockedByAnotherTransactionFailsAtOnce) {
  TDmeOnCopy t;
  dme::TControllerRow row = *t.dme.Data().ControllerRow(seed::Controller1);
  // The holder transaction updates Controller 1 and stays open, so it keeps that row locked from
  // the "other" connection.
  db::TTransaction holder(t.other, db::tkReadCommitted);
  db::TStatement lock(t.other, "UPDATE CONTROLLERS SET C_NAME = 'Held' WHERE C_ID = ?");
  lock.Execute(holder, {seed::Controller1});

  row.C_NAME = "Mine";
  const auto start = std::chrono::steady_clock::now();
  db::EDatabaseError e = Failure([&] { t.dme.Data().PostController(row); });
  // Finishing well under five seconds shows the post fails on the lock instead of waiting for the
  // holder. The failure is reported as dbeConflict.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // no wait for the holder
  EXPECT_EQ(e.Kind(), db::dbeConflict) << e.what();
  EXPECT_EQ(t.ModuleTransactions(), 0);

  // Once the rollback releases the lock, the same row posts normally.
  holder.Rollback();
  t.dme.Data().PostController(row);
  EXPECT_EQ(QueryText(t.other, "SELECT C_NAME FROM CONTROLLERS WHERE C_ID = ?", {seed::Controller1}), "Mine");
}

// A posted text that is not UTF-8 is refused before the engine sees it, and
// the message names the field.
TEST(DmePost, MalformedTextNamesItsField) {
  // Each string is a byte sequence that is not well-formed UTF-8. They are placed in texts of
  // several fields.
  const std::vector<std::string> malformed = {
      "\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "x\x80y", "\xE2\x82",
  };
  struct TCase {
    const char* name;
    std::function<void(dme::TDME&, const std::string&)> post;
    const char* label;
  };
  const std::vector<TCase> cases = {
      {"card number",
       [](dme::TDME& d, const std::string& bad) {
         dme::TCardRow c = d.Data().NewCard();
         // The "1" keeps the number from being empty. An empty number has its own message ("a
         // number is needed"), which would come first; the area name has "A" in front for the same
         // reason.
         c.CD_NUMBER = "1" + bad;
         d.Data().PostCard(c);
       },
       "Card"},
      {"card name",
       [](dme::TDME& d, const std::string& bad) {
         dme::TCardRow c = d.Data().NewCard();
         c.CD_NAME = bad;
         d.Data().PostCard(c);
       },
       "Name"},
      {"controller name",
       [](dme::TDME& d, const std::string& bad) {
         dme::TControllerRow c = d.Data().NewController();
         c.C_NAME = bad;
         d.Data().PostController(c);
       },
       "Controller"},
      {"area name",
       [](dme::TDME& d, const std::string& bad) {
         dme::TAreaRow a = d.Data().NewArea();
         a.A_NAME = "A" + bad;
         d.Data().PostArea(a);
       },
       "Customer Area Name"},
  };
  // One copy serves every case, since no failing post writes anything.
  TDmeOnCopy t;
  t.dme.Link().SelectArea(seed::Area1);
  t.dme.Link().SelectPort(seed::Port1);
  for (const TCase& c : cases)
    for (const std::string& bad : malformed) {
      // The bad bytes are traced in hex, because they cannot be printed as text.
      SCOPED_TRACE(std::string(c.name) + " " + testsupport::Hex(bad));
      db::EDatabaseError e = Failure([&] { c.post(t.dme, bad); });
      // The whole message is compared: the field's label followed by ": not valid text".
      EXPECT_EQ(std::string(e.what()), std::string(c.label) + ": not valid text");
      EXPECT_EQ(t.ModuleTransactions(), 0);
    }
  // Well-formed texts of every length of character still go in.
  dme::TCardRow card = t.dme.Data().NewCard();
  // A number is set so the post reaches the name check and succeeds.
  card.CD_NUMBER = "1";
  card.CD_NAME = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91";
  // The name comes back exactly as it was posted.
  EXPECT_EQ(t.dme.Data().PostCard(card).CD_NAME, card.CD_NAME);
}

TEST(DmePost, CardNumbersArePaddedAndTextsChecked) {
  struct TCase {
    std::string number, pin, name;
    const char* stored;  // CD_NUMBER as stored; null: the post fails
    const char* message;
  };
  // 60 letters of two bytes each are 120 bytes but exactly 60 characters, the limit for CD_NAME.
  // One more letter fails.
  const std::string name60 = Repeat("Я", 60);
  const std::vector<TCase> cases = {
      {"123", "7391", "A", "0000000123", nullptr},
      {"1234567890", "7391", "A", "1234567890", nullptr},
      {"12345678", "7391", "A", "0012345678", nullptr},
      {"12345678901", "7391", "A", nullptr, "Card: at most 10 characters"},
      {"1", "123456", "A", "0000000001", nullptr},
      {"1", "1234567", "A", nullptr, "Password: at most 6 characters"},
      {"1", "7391", name60, "0000000001", nullptr},
      {"1", "7391", name60 + "Я", nullptr, "Name: at most 60 characters"},
  };
  TDmeOnCopy t;
  t.dme.Link().SelectArea(seed::Area1);
  for (const TCase& c : cases) {
    // The trace shows the name's length in characters, not in bytes.
    SCOPED_TRACE(c.number + " / " + c.pin + " / " + std::to_string(db::Utf8Length(c.name)));
    // Each NewCard draws a fresh key. A failed post is then checked by finding no row with that
    // key.
    dme::TCardRow card = t.dme.Data().NewCard();
    card.CD_NUMBER = c.number;
    card.CD_PASS = c.pin;
    card.CD_NAME = c.name;
    if (c.stored) {
      dme::TCardRow stored = t.dme.Data().PostCard(card);
      EXPECT_EQ(stored.CD_NUMBER, c.stored);
      EXPECT_EQ(QueryText(t.other, "SELECT CD_NUMBER FROM USERS WHERE CD_ID = ?", {card.CD_ID}), c.stored);
      // The PIN is stored as typed, with no padding. A 6-digit PIN is allowed and a 7-digit one is
      // not.
      EXPECT_EQ(QueryText(t.other, "SELECT CD_PASS FROM USERS WHERE CD_ID = ?", {card.CD_ID}), c.pin);
      EXPECT_EQ(QueryText(t.other, "SELECT CD_NAME FROM USERS WHERE CD_ID = ?", {card.CD_ID}), c.name);
    } else {
      db::EDatabaseError e = Failure([&] { t.dme.Data().PostCard(card); });
      EXPECT_EQ(e.Kind(), db::dbeTooLong);
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(QueryInt(t.other, "SELECT COUNT(*) FROM USERS WHERE CD_ID = ?", {card.CD_ID}), 0);
    }
  }
  // A stored number matches again: the event procedure finds the card.
  EXPECT_EQ(QueryInt(t.other, "SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0012345678'"), 1);
}

// On page 1 the stored address is built as IP ":" port from the options, and whatever the row held
// is ignored, even an empty text. On page 0 the row's own address is kept.
TEST(DmePost, PortAddressesOnTheEthernetAndSerialPages) {
  struct TCase {
    int page;
    const char* ip;
    const char* ipPort;
    const char* address;  // in the row the window hands over
    const char* stored;
  };
  const std::vector<TCase> cases = {
      {1, "10.0.0.5", "5000", "/dev/ttyS0", "10.0.0.5:5000"},
      {1, "192.168.100.200", "5000", "", "192.168.100.200:5000"},
      {0, "10.0.0.5", "5000", "/dev/ttyUSB0", "/dev/ttyUSB0"},
  };
  TDmeOnCopy t;
  t.dme.Link().SelectArea(seed::Area1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stored);
    dme::DMEOptions options;
    options.PortsPage = c.page;
    options.IP = c.ip;
    options.IPPort = c.ipPort;
    // The post reads the link's options, so they have to be set before it.
    t.dme.Link().SetOptions(options);
    dme::TPortRow port = t.dme.Data().NewPort();
    port.P_NAME = "P";
    port.P_ADDRESS = c.address;
    EXPECT_EQ(t.dme.Data().PostPort(port).P_ADDRESS, c.stored);
    EXPECT_EQ(QueryText(t.other, "SELECT P_ADDRESS FROM PORTS WHERE P_ID = ?", {port.P_ID}), c.stored);
  }
  // The Ethernet page's address is checked against the column too.
  dme::DMEOptions options;
  options.PortsPage = 1;
  options.IP = "192.168.100.200";
  options.IPPort = "50000";
  t.dme.Link().SetOptions(options);
  dme::TPortRow port = t.dme.Data().NewPort();
  // The built address is checked under the label "IP address".
  EXPECT_STREQ(Failure([&] { t.dme.Data().PostPort(port); }).what(), "IP address: at most 20 characters");
}

// ShowPort splits an address at ':' into IP and port for the view. The port text is cut to 5
// characters, so "123456" gives "12345". An empty port stays empty, and an address without ':'
// makes no call.
TEST(DmePost, AShownPortRowFillsTheIPEdits) {
  struct TCase {
    const char* address;
    const char* call;  // null: no call
  };
  TDmeOnCopy t;
  for (const TCase& c :
       {TCase{"10.0.0.5:5000", "SetIPFields(10.0.0.5, 5000)"}, TCase{"10.0.0.5:10001", "SetIPFields(10.0.0.5, 10001)"},
        TCase{"1.2.3.4:123456", "SetIPFields(1.2.3.4, 12345)"},
        TCase{"1.2.3.4:", "SetIPFields(1.2.3.4, )"}, TCase{"ttyUSB0", nullptr}, TCase{"/dev/ttyS0", nullptr}}) {
    SCOPED_TRACE(c.address);
    // ShowPort only needs the row: id 7 is never stored.
    dme::TPortRow row{7, "P", c.address, seed::Area1};
    t.dme.Data().ShowPort(row);
    if (c.call) {
      EXPECT_THAT(t.view.Take(), ElementsAre(c.call));
    } else {
      EXPECT_TRUE(t.view.Take().empty());
    }
  }
}

// Edits belong to the caller: refreshes, other posts and other lists never
// touch a row being edited, and no call leaves a transaction open.
TEST(DmePost, AnEditSurvivesRefreshesAndOtherPosts) {
  TDmeOnCopy t;
  t.dme.Link().SelectArea(seed::Area1);
  // Rows taken from the data are the caller's copies. Changing them touches neither the database
  // nor the module.
  dme::TCardRow edited = *t.dme.Data().CardRow(seed::Card123First);
  edited.CD_NAME = "Edited, not yet posted";
  dme::TControllerRow controller = *t.dme.Data().ControllerRow(seed::Controller1);
  controller.C_NAME = "Edited controller";

  t.dme.Link().RefreshCards();
  t.dme.Link().RefreshEvents();
  dme::TCardRow other = *t.dme.Data().CardRow(seed::Card123Second);
  other.CD_TS = 3;
  t.dme.Data().PostCard(other);
  dme::TControllerRow second = *t.dme.Data().ControllerRow(seed::Controller2);
  second.C_CFG = "HWID=1";
  t.dme.Data().PostController(second);
  auto cards = t.dme.Data().OpenCards();
  cards->Next(1);
  EXPECT_EQ(t.ModuleTransactions(true), 0);  // the open list only reads
  // Resetting the list ends its read, and after that nothing of the module stays open.
  cards.reset();
  EXPECT_EQ(t.ModuleTransactions(), 0);
  EXPECT_THAT(t.view.Take(), ElementsAre("ListChanged(cards, -1)", "ListChanged(events, -1)"));

  // Posting the held edits later writes them unchanged. The refreshes and the other rows' posts in
  // between had no effect on them.
  t.dme.Data().PostCard(edited);
  t.dme.Data().PostController(controller);
  EXPECT_EQ(QueryText(t.other, "SELECT CD_NAME FROM USERS WHERE CD_ID = ?", {seed::Card123First}),
            "Edited, not yet posted");
  EXPECT_EQ(QueryText(t.other, "SELECT C_NAME FROM CONTROLLERS WHERE C_ID = ?", {seed::Controller1}),
            "Edited controller");
  // The earlier post of Controller 2 is still there, so posting Controller 1 did not overwrite it.
  EXPECT_EQ(QueryText(t.other, "SELECT C_CFG FROM CONTROLLERS WHERE C_ID = ?", {seed::Controller2}), "HWID=1");
  EXPECT_EQ(t.ModuleTransactions(), 0);
}

// What cannot be right is refused before anything is written: letters
// beyond A-F in a card number or any in a PIN (the drivers would send
// another card), a card without a number, an area without a name, and a
// second controller at a port's bus address.
TEST(DmePost, InputThatCannotBeRightIsRefused) {
  struct TCase {
    const char* name;
    std::function<void(dme::TDME&)> post;
    const char* message;  // null: the post succeeds
    const char* count;    // rows the post adds (one) or leaves as they are
  };
  // card builds a case that posts a new card with the given number and PIN into the selected area.
  auto card = [](const char* number, const char* pin) {
    return [number, pin](dme::TDME& d) {
      dme::TCardRow c = d.Data().NewCard();
      c.CD_NUMBER = number;
      c.CD_PASS = pin;
      d.Data().PostCard(c);
    };
  };
  // controller selects the port first, so the new row is placed on it, and then posts it at the
  // given bus address.
  auto controller = [](int32_t port, int32_t address) {
    return [port, address](dme::TDME& d) {
      d.Link().SelectPort(port);
      dme::TControllerRow c = d.Data().NewController();
      c.C_NAME = "Second";
      c.C_ADDRESS = address;
      d.Data().PostController(c);
    };
  };
  const char* cards = "SELECT COUNT(*) FROM USERS";
  const char* controllers = "SELECT COUNT(*) FROM CONTROLLERS";
  const std::vector<TCase> cases = {
      {"card 123", card("123", "1234"), nullptr, cards},
      {"card 12AB-34", card("12AB-34", "1234"), "Card: digits 0-9 and A-F only", cards},
      {"empty card", card("", "1234"), "Card: a number is needed", cards},
      {"card of 10 digits", card("9876543210", "1234"), nullptr, cards},
      {"card of 11 digits", card("98765432101", "1234"), "Card: at most 10 characters", cards},
      {"card with a leading blank", card(" 123", "1234"), "Card: digits 0-9 and A-F only", cards},
      {"PIN 12a4", card("123", "12a4"), "Password: digits only", cards},
      {"empty area name",
       [](dme::TDME& d) {
         dme::TAreaRow a = d.Data().NewArea();
         a.A_DESC = "no name";
         d.Data().PostArea(a);
       },
       "Area: a name is needed", "SELECT COUNT(*) FROM AREA"},
      {"address used on the same port", controller(seed::Port1, 1),
       "Address 1 is already used by \"Controller 1\" on this port", controllers},
      {"address used on another port", controller(seed::Port2, 1), nullptr, controllers},
      {"a new row's address 0 is free", controller(seed::Port1, 0), nullptr, controllers},
  };
  // Each case starts from a fresh copy, so the seeded Controller 1 at address 1 on Port1 is the
  // only clash.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDmeOnCopy t;
    t.dme.Link().SelectArea(seed::Area1);
    const int64_t before = QueryInt(t.other, c.count);
    if (c.message) {
      // A refusal must give this exact message and leave the count unchanged. A success must add
      // exactly one row.
      EXPECT_STREQ(Failure([&] { c.post(t.dme); }).what(), c.message);
      EXPECT_EQ(QueryInt(t.other, c.count), before);
    } else {
      c.post(t.dme);
      EXPECT_EQ(QueryInt(t.other, c.count), before + 1);
    }
    EXPECT_EQ(t.ModuleTransactions(), 0);
  }
}

// A controller row carries the address the window shows for it: 0 for a new
// row, and 0 for a row stored without one, as communication drives it.
TEST(DmePost, AControllerWithoutAnAddressIsAtAddress0) {
  TDmeOnCopy t;
  t.dme.Link().SelectPort(seed::Port1);
  dme::TControllerRow row = t.dme.Data().NewController();
  // A new controller starts at address 0, not NULL.
  EXPECT_EQ(row.C_ADDRESS, 0);
  row.C_NAME = "Left at 0";
  t.dme.Data().PostController(row);
  EXPECT_EQ(QueryInt(t.other, "SELECT COUNT(*) FROM CONTROLLERS WHERE C_ID = ? AND C_ADDRESS = 0", {row.C_ID}), 1);

  // NULL is written through the "other" connection, so the row is stored without passing through
  // the module's checks.
  db::TTransaction w(t.other, db::tkReadCommitted);
  w.Start();
  t.other.ExecuteImmediate(w, "UPDATE CONTROLLERS SET C_ADDRESS = NULL WHERE C_ID = " + std::to_string(row.C_ID));
  w.Commit();
  EXPECT_EQ(t.dme.Data().ControllerRow(row.C_ID)->C_ADDRESS, 0);
  EXPECT_EQ(t.dme.Data().Controllers(seed::Port1).back().C_ADDRESS, 0);
  t.dme.Link().SelectController(row.C_ID);
  dme::TDoorRow door = t.dme.Data().NewDoor();
  door.D_NAME = "Door at 0";
  door.D_NUMB = 1;
  t.dme.Data().PostDoor(door);
  bool found = false;
  // found is set only for the posted door's row, and it holds true only if that row carries
  // address 0.
  for (const dme::TDoorListRow& d : t.dme.Data().DoorList(seed::Area1))
    if (d.D_ID == door.D_ID) found = d.C_ADDRESS == 0;
  EXPECT_TRUE(found);
  // A NULL address counts as 0 for the address check too.
  dme::TControllerRow second = t.dme.Data().NewController();
  second.C_NAME = "Also at 0";
  // The second controller is also at address 0 on Port1. The row stored with NULL counts as
  // address 0, so the post is refused and the message names it.
  EXPECT_STREQ(Failure([&] { t.dme.Data().PostController(second); }).what(),
               "Address 0 is already used by \"Left at 0\" on this port");
}
