// Controller events: stored with the sender's own port and the open area,
// card texts padded, the PIN kept out of the trace, and the rules of a user
// event (card from reader, automatic add) that always store the event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "CommHarness.h"
#include "StderrCapture.h"
#include "TableLock.h"
#include "Trace.h"

using namespace std::chrono_literals;
using dmetest::TCommHarness;

namespace {

const comm::TDateTime kWhen = comm::TDateTime(2025, 3, 3, 9, 15, 0, 0);

int64_t Events(TCommHarness& h) { return h.Query("SELECT COUNT(*) FROM EVENTS WHERE AREA_A_ID = ?", {h.area}); }
int64_t Cards(TCommHarness& h) { return h.Query("SELECT COUNT(*) FROM USERS WHERE AREA_A_ID = ?", {h.area}); }
int64_t DoorId(TCommHarness& h, int32_t cid, int number) {
  return h.Query("SELECT D_ID FROM DOORS WHERE CONTROLLERS_C_ID = ? AND D_NUMB = ?", {cid, number});
}
size_t CountOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

}  // namespace

// A granted swipe of Alice's card at each family's reader 1: the event is
// stored with her card and door 1 of the controller that saw it, whichever
// port it is on (only the serial port is selected).
TEST(DmeEvents, EventsOfEveryPortAreStoredWithTheirCardAndDoor) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  ASSERT_TRUE(h.RunUntil([&] { return DoorId(h, h.cZarn, 1) > 0; }));
  struct Case {
    const char* name;
    int32_t cid;
    std::function<void()> swipe;
  };
  const comm::TDateTime now = h.fake.NowLocal();
  const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
  const std::vector<Case> cases = {
      {"Zarn200", h.cZarn,
       [&] { h.store.Push(h.store.CardRead(1, "0012345678", "1234", zsim::ReadKind::Granted, at)); }},
      {"RFL200C", h.cRfl, [&] { h.rfl.PushGranted(123, 178, 110); }},
      {"Zarn100", h.cZ100, [&] { h.z100.Swipe(1, "12345678", 0, h.fake.NowLocal()); }},
      // The iTDC reports eight characters: padded, they find the card.
      {"iTDC", h.cItdc, [&] { h.itdc.Swipe(1, "12345678", 0, h.fake.NowLocal()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = h.Query("SELECT COUNT(*) FROM EVENTS WHERE E_USER = ?", {h.cardAlice});
    c.swipe();
    ASSERT_TRUE(
        h.RunUntil([&] { return h.Query("SELECT COUNT(*) FROM EVENTS WHERE E_USER = ?", {h.cardAlice}) > before; }));
    EXPECT_EQ(h.Query("SELECT FIRST 1 E_DOOR FROM EVENTS WHERE E_USER = ? ORDER BY E_ID DESC", {h.cardAlice}),
              DoorId(h, c.cid, 1));
    EXPECT_EQ(h.QueryText("SELECT FIRST 1 E_MORE FROM EVENTS WHERE E_USER = ? ORDER BY E_ID DESC", {h.cardAlice}),
              "0012345678");
  }
  for (const std::string& line : h.Logs()) EXPECT_EQ(line.find("Fail to add event"), std::string::npos) << line;
}

// A store that fails (another attachment holds the EVENTS table, so every
// write of the module fails at once) is not confirmed: the controller keeps
// the event and reports it again after its idle pause, until the database
// takes it; then it is stored once and confirmed. The system log says once
// that events wait in the controllers, and once that storing works again.
TEST(DmeEvents, AnEventTheDatabaseCouldNotTakeStaysInTheControllerUntilItIsStored) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  // Every confirmation the Zarn100 hears deletes its oldest event.
  h.z100.ConfirmDeletesOldest = true;
  struct Case {
    const char* name;
    std::function<void()> push;
    std::function<size_t()> held;  // events still in the device
  };
  const comm::TDateTime now = h.fake.NowLocal();
  const zsim::DevTime at{now.Year(), now.Month(), now.Day(), now.Hour(), now.Minute(), now.Second(), 1};
  const std::vector<Case> cases = {
      {"Zarn200", [&] { h.store.Push(h.store.CardRead(1, "0012345678", "1234", zsim::ReadKind::Granted, at)); },
       [&] { return h.store.StoredEvents(); }},
      {"Zarn100", [&] { h.z100.Swipe(1, "12345678", 0, h.fake.NowLocal()); }, [&] { return h.z100.Events.size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = Events(h);
    const size_t confirmations = h.store.Confirmations();
    {
      dbtest::TTableLock lock(h.copy.File(), "EVENTS");
      h.view.Take();
      comm::trace::SetLevel(comm::trace::Level::Note);
      testsupport::TStderrCapture capture(h.copy.Folder() / "trace.txt");
      c.push();
      h.Run(5s);
      const std::string trace = capture.Finish();
      comm::trace::SetLevel(comm::trace::Level::Off);
      EXPECT_EQ(c.held(), 1u);
      EXPECT_EQ(h.store.Confirmations(), confirmations);
      EXPECT_EQ(Events(h), before);
      // Tried again about once a second, not as fast as the line allows.
      size_t tries = 0;
      for (size_t at = trace.find("OnUserEvent: "); at != std::string::npos; at = trace.find("OnUserEvent: ", at + 1))
        ++tries;
      EXPECT_GE(tries, 2u);
      EXPECT_LE(tries, 6u);
      // The system log says it once, and not as a lost event.
      const std::vector<std::string> logs = h.Logs();
      ASSERT_EQ(logs.size(), 1u) << testing::PrintToString(logs);
      EXPECT_EQ(logs[0].rfind("Events are kept in the controllers until the database can store them: ", 0), 0u)
          << logs[0];
    }
    ASSERT_TRUE(h.RunUntil([&] { return c.held() == 0; }));
    h.Run(2s);
    EXPECT_EQ(h.Logs().back(), "The database stores events again") << testing::PrintToString(h.Logs());
    EXPECT_EQ(Events(h), before + 1);
    EXPECT_EQ(h.Query("SELECT FIRST 1 E_USER FROM EVENTS WHERE AREA_A_ID = ? ORDER BY E_ID DESC", {h.area}),
              h.cardAlice);
  }
}

// A Zarn100 reader that sends a card field of raw bytes (no UTF-8, no
// digits): the event is stored with the field as marked hex, confirmed, and
// the events after it arrive as usual.
TEST(DmeEvents, AZarn100CardFieldOfRawBytesIsStoredAndTheNextEventFollows) {
  TCommHarness h;
  ASSERT_TRUE(h.StartAndWait());
  h.z100.ConfirmDeletesOldest = true;
  h.view.Take();
  const int64_t before = Events(h);
  h.z100.Swipe(1, std::string("\xFF\xFE\x1B]0;\xC3(", 8), 0, h.fake.NowLocal());
  h.z100.Swipe(1, "12345678", 0, h.fake.NowLocal());
  ASSERT_TRUE(h.RunUntil([&] { return h.z100.Events.empty(); }));
  h.Run(2s);
  EXPECT_EQ(Events(h), before + 2);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM EVENTS WHERE E_MORE = '?FFFE1B5D303BC328' AND E_USER = -1"), 1);
  EXPECT_EQ(h.Query("SELECT FIRST 1 E_USER FROM EVENTS WHERE AREA_A_ID = ? ORDER BY E_ID DESC", {h.area}),
            h.cardAlice);
  for (const std::string& line : h.Logs()) EXPECT_EQ(line.find("Fail to add event"), std::string::npos) << line;
}

// Whatever text a driver hands over is stored: a text the database would
// refuse as it is (no UTF-8, too long) is stored in a form it takes, and the
// event counts as stored (the controller may clear it). Texts that are no
// UTF-8 become their bytes in hex after a "?"; a text too long is cut, and
// the log says so once.
TEST(DmeEvents, ATextTheDatabaseCannotTakeIsStoredInAFormItTakes) {
  struct Case {
    const char* name;
    std::string card, pin;
    std::string stored;  // E_MORE
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"card text no UTF-8", std::string("\xC3(12\xFF", 5), "1234", "?C3283132FF", {}},
      {"PIN no UTF-8", "0012345678", std::string("\xFF\xFF", 2), "0012345678", {}},
      {"card text beyond four-byte characters", "\xF0\x9F\x98\x80", "1234", "\xF0\x9F\x98\x80", {}},
      {"card text beyond the column", std::string(60, '7'), "1234", std::string(50, '7'),
       {"Fail to add event 3 for user " + std::string(60, '7') +
        " Parameter 6 is 60 characters long; the limit is 50; stored as " + std::string(50, '7')}},
      {"PIN beyond its parameter", "0012345678", "123456789012", "0012345678",
       {"Fail to add event 3 for user 0012345678 Parameter 7 is 12 characters long; the limit is 10; stored as "
        "0012345678"}},
      // 40 bytes make 80 hex digits: the first 24 bytes are kept.
      {"long card text no UTF-8", std::string(40, '\xEE'), "1234", "?" + std::string(48, 'E'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommHarness h;
    h.dme->Session().SetCommunication(true);
    h.view.Take();
    EXPECT_TRUE(h.dme->Session().OnUserEvent(h.Controller(h.cZ100), 1, 1, c.card, c.pin, kWhen, comm::eAccessGranted));
    EXPECT_EQ(Events(h), 1);
    EXPECT_EQ(h.QueryText("SELECT E_MORE FROM EVENTS WHERE AREA_A_ID = ?", {h.area}), c.stored);
    EXPECT_EQ(h.Logs(), c.lines);
  }
}

TEST(DmeEvents, AnInputEventStoresItsTextWithTheFixedPin) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  comm::TBaseController* c = h.Controller(h.cRfl);
  ASSERT_NE(c, nullptr);
  c->SetHWInputsCount(2);
  c->SetHWInputsFunctions(1, comm::iofExit);
  h.dme->Session().OnInputEvent(c, 1, 0, kWhen, comm::eExitButton, 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, "1/%d -Exit button", h.cRfl);
  EXPECT_EQ(h.QueryText("SELECT FIRST 1 E_MORE FROM EVENTS WHERE AREA_A_ID = ? ORDER BY E_ID DESC", {h.area}),
            expected);
  EXPECT_EQ(h.Query("SELECT FIRST 1 E_TYPE FROM EVENTS WHERE AREA_A_ID = ? ORDER BY E_ID DESC", {h.area}),
            comm::eExitButton);
}

TEST(DmeEvents, AControllerWhoseRowIsGoneGivesTheFailureLine) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  comm::TBaseController* c = h.Controller(h.cRfl);
  h.dme->Data().DeleteController(h.cRfl);
  h.view.Take();
  h.dme->Session().OnUserEvent(c, 1, 1, "0012345678", "1234", kWhen, comm::eAccessGranted);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"Fail to add event 3 for user 0012345678"});
  EXPECT_EQ(Events(h), 0);
}

// Stored events refresh the list at once, then at most every 200 ms while
// they keep coming; the last event is always shown.
TEST(DmeEvents, TheEventsListIsReadAgainAtMostEvery200Ms) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  h.view.Take();
  auto store = [&] {
    h.dme->Session().OnUserEvent(h.Controller(h.cZ100), 1, 1, "0012345678", "1234", kWhen, comm::eAccessGranted);
  };
  auto refreshes = [&] { return h.view.Count("ListChanged(events, -1)"); };
  for (int i = 0; i < 3; ++i) store();
  EXPECT_EQ(refreshes(), 1u);
  h.Run(std::chrono::milliseconds(199));
  EXPECT_EQ(refreshes(), 1u);
  h.Run(std::chrono::milliseconds(1));
  EXPECT_EQ(refreshes(), 2u);  // the two that came during the pause
  h.Run(std::chrono::milliseconds(1000));
  EXPECT_EQ(refreshes(), 2u);  // nothing new: nothing read
  EXPECT_EQ(Events(h), 3);

  // An event every 10 ms for a second: one refresh per 200 ms, the last one after the last event.
  h.view.Take();
  for (int i = 0; i < 100; ++i) {
    if (i > 0) h.Run(std::chrono::milliseconds(10));
    store();
  }
  EXPECT_EQ(refreshes(), 5u);  // at 0, 200, 400, 600 and 800 ms
  h.Run(std::chrono::milliseconds(200));
  EXPECT_EQ(refreshes(), 6u);
  EXPECT_EQ(Events(h), 103);

  // After a quiet time the next event is shown at once.
  h.Run(std::chrono::milliseconds(1000));
  h.view.Take();
  store();
  EXPECT_EQ(refreshes(), 1u);
}

// The trace of a stored event and of a failing one lists every parameter but the PIN.
TEST(DmeEvents, TheTraceNeverHoldsThePin) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  h.view.Take();
  comm::trace::SetLevel(comm::trace::Level::Note);
  testsupport::TStderrCapture capture(h.copy.Folder() / "trace.txt");
  h.dme->Session().OnUserEvent(h.Controller(h.cZ100), 1, 1, "0012345678", "918273", kWhen, comm::eAccessGranted);
  // Too long for the procedure's card parameter: the store fails with an error.
  h.dme->Session().OnUserEvent(h.Controller(h.cZ100), 1, 1, std::string(60, '7'), "918273", kWhen, comm::eAccessGranted);
  const std::string trace = capture.Finish();
  comm::trace::SetLevel(comm::trace::Level::Off);
  EXPECT_NE(trace.find("Added User Event ID:"), std::string::npos) << trace;
  EXPECT_NE(trace.find("OnUserEvent: "), std::string::npos) << trace;
  EXPECT_EQ(trace.find("918273"), std::string::npos) << trace;
  const std::vector<std::string> logs = h.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("Fail to add event 3 for user " + std::string(60, '7') + " ", 0), 0u) << logs[0];
  // What the column takes of it is stored all the same.
  EXPECT_EQ(Events(h), 2);
}

TEST(DmeEvents, ShortCardTextsArePadded) {
  EXPECT_EQ(dme::TCommSession::PadCardText("12345678"), "0012345678");
  EXPECT_EQ(dme::TCommSession::PadCardText("0A1B2C3D"), "000A1B2C3D");
  EXPECT_EQ(dme::TCommSession::PadCardText("1"), "0000000001");
  EXPECT_EQ(dme::TCommSession::PadCardText("0012345678"), "0012345678");
  EXPECT_EQ(dme::TCommSession::PadCardText(""), "");
  EXPECT_EQ(dme::TCommSession::PadCardText("12ab"), "12ab");
  EXPECT_EQ(dme::TCommSession::PadCardText("1/7 -Exit"), "1/7 -Exit");
  EXPECT_EQ(dme::TCommSession::PadCardText("123456789012"), "123456789012");
}

// --- The rules of a user event ---

struct TRuleCase {
  const char* name;
  bool editorOpen, fromReader, autoAdd;
  comm::TEvents kind;
  std::string card;  // as the controller reports it
  std::string search;
  bool aliceHasRight;
  // Expected:
  size_t filled;        // cards handed to the editor
  int64_t newCards;     // cards added to the area
  bool rightForCard;    // the stored card (padded) has a right on the RFL door afterwards
  const char* addLine;  // "Addind ..." line, or nullptr
};

TEST(DmeUserEventRules, EveryRuleStoresTheEvent) {
  const std::vector<TRuleCase> cases = {
      {"card from reader into the open editor", true, true, false, comm::eAccessGranted, "12300042", "", false, 1, 0,
       false, nullptr},
      {"card from reader whatever the event type", true, true, true, comm::eAccessDenied, "12300042", "", false, 1, 0,
       false, nullptr},
      {"editor closed: stored only", false, true, false, comm::eAccessDenied, "12300042", "", false, 0, 0, false,
       nullptr},
      {"automatic add of an unknown denied card", false, false, true, comm::eAccessDenied, "12300042", "", false, 0, 1,
       true, "Addind 0012300042 to RFL door"},
      {"automatic add ignores a granted read", false, false, true, comm::eAccessGranted, "12300042", "", false, 0, 0,
       false, nullptr},
      {"automatic add of a known card gives it the right", false, false, true, comm::eAccessDenied, "0012345678", "",
       false, 0, 0, true, "Addind 0012345678 to RFL door"},
      {"a known card outside the search filter is not added again", false, false, true, comm::eAccessDenied,
       "0012345678", "Bob", false, 0, 0, true, "Addind 0012345678 to RFL door"},
      {"a card that has the right already: nothing", false, false, true, comm::eAccessDenied, "0012345678", "", true, 0,
       0, true, nullptr},
  };
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCommHarness h;
    if (c.aliceHasRight) dbtest::AddRight(h.other, h.cardAlice, h.dRfl1, true);
    h.dme->Session().SetCommunication(true);
    dme::DMEOptions o;
    o.GetCardFromReader = c.fromReader;
    o.AutoAdd = c.autoAdd;
    o.TSForAuto = 3;
    o.CardSearch = c.search;
    h.dme->Link().SetOptions(o);
    h.view.EditorOpen = c.editorOpen;
    const int64_t cardsBefore = Cards(h);
    h.view.Take();
    h.dme->Session().OnUserEvent(h.Controller(h.cRfl), 1, 1, c.card, "5678", kWhen, c.kind);
    const std::string padded = dme::TCommSession::PadCardText(c.card);
    ASSERT_EQ(h.view.FilledCards.size(), c.filled);
    if (c.filled) {
      const dme::TCardRow& f = h.view.FilledCards[0];
      EXPECT_EQ(f.CD_NAME, "Auto added " + padded);
      EXPECT_EQ(f.CD_NUMBER, padded);
      EXPECT_EQ(f.CD_PASS, "5678");
      EXPECT_EQ(f.CD_TS, 3);
      EXPECT_EQ(f.CD_ACTIVE, 1);
      EXPECT_EQ(f.AREA_A_ID, h.area);
    }
    EXPECT_EQ(Cards(h) - cardsBefore, c.newCards);
    EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE AREA_A_ID = ? AND CD_NUMBER = ?", {h.area, padded}) > 0 &&
                  h.Query("SELECT COUNT(*) FROM USERS_DOORS r JOIN USERS u ON u.CD_ID = r.USERS_CD_ID "
                          "WHERE u.CD_NUMBER = ? AND r.DOORS_D_ID = ?",
                          {padded, h.dRfl1}) == 1,
              c.rightForCard);
    const std::vector<std::string> logs = h.Logs();
    for (const std::string& l : logs) {
      if (l.rfind("Addind", 0) == 0) {
        EXPECT_EQ(c.addLine ? c.addLine : "", l);
      }
    }
    if (c.addLine) {
      EXPECT_EQ(CountOf(logs, c.addLine), 1u);
      EXPECT_EQ(CountOf(logs, "Adding " + padded + " to ID:3"), 1u);
    }
    // The event is stored in every rule, with the padded text.
    EXPECT_EQ(Events(h), 1);
    EXPECT_EQ(h.QueryText("SELECT E_MORE FROM EVENTS WHERE AREA_A_ID = ?", {h.area}), padded);
    if (c.newCards) {
      const int64_t id = h.Query("SELECT CD_ID FROM USERS WHERE CD_NUMBER = ?", {padded});
      EXPECT_EQ(h.QueryText("SELECT CD_NAME FROM USERS WHERE CD_ID = ?", {id}), "Auto added " + padded);
      EXPECT_EQ(h.Query("SELECT CD_TS FROM USERS WHERE CD_ID = ?", {id}), 3);
      EXPECT_EQ(h.view.Count("ListChanged(cards, " + std::to_string(id) + ")"), 1u);
      // The card reaches the reader.
      EXPECT_TRUE(h.RunUntil([&] { return h.rfl.HasCard(123, 0, 42); }));
    }
  }
}

TEST(DmeUserEventRules, AnEightCharacterCardReadTwiceGivesOneCard) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  dme::DMEOptions o;
  o.AutoAdd = true;
  h.dme->Link().SetOptions(o);
  for (int i = 0; i < 2; ++i)
    h.dme->Session().OnUserEvent(h.Controller(h.cItdc), 1, 1, "87650001", "", kWhen, comm::eAccessDenied);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS WHERE CD_NUMBER = '0087650001'"), 1);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS_DOORS WHERE DOORS_D_ID = ?", {h.dItdc1}), 1);
  EXPECT_EQ(Events(h), 2);
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM EVENTS WHERE E_USER > 0"), 2);
}

TEST(DmeUserEventRules, AMissingDoorRowAbortsTheAdd) {
  TCommHarness h;
  h.dme->Session().SetCommunication(true);
  dme::DMEOptions o;
  o.AutoAdd = true;
  h.dme->Link().SetOptions(o);
  h.view.Take();
  h.dme->Session().OnUserEvent(h.Controller(h.cZ100), 3, 1, "0012345678", "", kWhen, comm::eAccessDenied);
  EXPECT_EQ(h.Logs(), std::vector<std::string>{"Corrupted DB!!!. Operation aborted."});
  EXPECT_EQ(h.Query("SELECT COUNT(*) FROM USERS_DOORS WHERE USERS_CD_ID = ?", {h.cardAlice}), 0);
  EXPECT_EQ(Events(h), 1);
}
