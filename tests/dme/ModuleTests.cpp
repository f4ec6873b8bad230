// Display labels, program registration, refresh requests, and the module's
// independence from Qt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "DmeFixture.h"

using namespace dbtest;
using dmetest::TDmeOnCopy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Labels are looked up by the exact column name. D_NAME maps to "Door", but d_name in lower case
// comes back unchanged, and so do A_DESC, lD_NUMB and Active, which have no label. A column
// without a label is its own label, so a message can always name the field.
TEST(DmeLabels, TheFieldsItsMessagesNameAndAnUnlistedColumn) {
  struct TCase {
    const char* column;
    const char* label;
  };
  for (const TCase& c :
       {TCase{"A_NAME", "Customer Area Name"}, TCase{"C_NAME", "Controller"}, TCase{"D_NAME", "Door"},
        TCase{"CD_NAME", "Name"}, TCase{"CD_NUMBER", "Card"}, TCase{"CD_PASS", "Password"}, TCase{"A_DESC", "A_DESC"},
        TCase{"lD_NUMB", "lD_NUMB"}, TCase{"Active", "Active"}, TCase{"d_name", "d_name"}}) {
    // The streamed column name says which case failed, since the loop itself gives no trace.
    EXPECT_EQ(dme::TDMEData::DisplayLabel(c.column), c.label) << c.column;
  }
}

// The module's parts stand on their own over one view link: the rows side
// takes the window's selection, card sending asks the session whether it
// communicates and logs through it.
TEST(DmeParts, RowsSessionAndCardSendingWithoutTheModule) {
  dbtest::TDatabaseCopy copy(dbtest::tplSeeded12);
  dmetest::TRecordingView view;
  dme::TViewLink link;
  link.SetView(&view);
  link.SelectArea(seed::Area1);
  dme::TDMEData data(copy.File(), copy.Folder() / "none.conf", link);
  ASSERT_TRUE(data.Connected());
  std::vector<int32_t> sent;
  // The callback records each card ID the session would hand on. Communication stays off here, so
  // the list must stay empty.
  dme::TCommSession session(data, link, [&](int32_t cardId) { sent.push_back(cardId); });
  dme::TCardSending cards(data, session, link);

  dme::TCardRow row = data.NewCard();
  EXPECT_EQ(row.AREA_A_ID, seed::Area1);
  row.CD_NUMBER = "4711";
  // Passing true sends the card as well as posting it. "4711" is stored as "0000004711",
  // left-padded with zeros to 10 characters, and the returned row carries the stored form.
  const dme::TCardRow stored = cards.PostCardAndSend(row, true);
  EXPECT_EQ(stored.CD_NUMBER, "0000004711");
  // FindCard matches the padded number, so a lookup has to use the stored form and not the typed
  // "4711".
  EXPECT_EQ(data.FindCard(seed::Area1, "0000004711"), stored.CD_ID);
  // Sending logs "Start communication" through the view, but the session ends up neither
  // communicating nor queuing anything.
  EXPECT_EQ(view.Logs(), std::vector<std::string>{"Start communication"});
  EXPECT_FALSE(session.Communication());
  EXPECT_FALSE(session.InQueue());
  EXPECT_TRUE(sent.empty());
}

TEST(DmeRegistration, OnceAtTheNextFreeKey) {
  // AppFile is this test binary's own name, and it becomes V_NAME in VERSIONS.
  EXPECT_EQ(dme::TDMEData::AppFile(), "dme_tests");
  // The query flattens all of VERSIONS into one text, ordered by V_ID. Each row becomes
  // "id,name,major.minor" and rows are joined by ';', so one string comparison checks the whole
  // table.
  const std::string list =
      "SELECT LIST(V_ID || ',' || V_NAME || ',' || V_HVERSION || '.' || V_LVERSION, ';') "
      "FROM (SELECT * FROM VERSIONS ORDER BY V_ID)";
  {
    TDmeOnCopy t;
    t.dme.Data().SetAppVersion("2.0.1.7");
    EXPECT_EQ(t.dme.Data().AppVersion(), "2.0.1.7");
    EXPECT_EQ(QueryText(t.other, list), "0,DB,1.2;1,dme_tests,2.0");
    // Setting the same version a second time must not add a duplicate row.
    t.dme.Data().SetAppVersion("2.0.1.7");
    EXPECT_EQ(QueryText(t.other, list), "0,DB,1.2;1,dme_tests,2.0");
    // Registering commits before it returns, so no transaction of the module stays open.
    EXPECT_EQ(t.ModuleTransactions(), 0);

    // A second start of the same program adds no row.
    t.other.Detach();
    {
      // This is a second module on the same file. The "other" connection is detached while it runs
      // and reopened afterwards.
      dme::TDME again(t.copy.File(), t.copy.Folder() / "none.conf");
      again.Data().SetAppVersion("2.0.1.8");
      EXPECT_EQ(again.Data().AppVersion(), "2.0.1.8");
    }
    t.other.Open(t.copy.File());
    // The row for dme_tests already exists, so the row count stays the same and the stored version
    // stays 2.0.
    EXPECT_EQ(QueryText(t.other, list), "0,DB,1.2;1,dme_tests,2.0");
  }
  {
    TDmeOnCopy t;
    // Key 1 is already held by another program. The module does not take it over but registers at
    // 2, the next free key.
    RunSql(t.other, "INSERT INTO VERSIONS (V_ID, V_NAME, V_HVERSION, V_LVERSION) VALUES (1, 'OldTool', 1, 0)^");
    t.dme.Data().SetAppVersion("2.0");
    EXPECT_EQ(QueryText(t.other, list), "0,DB,1.2;1,OldTool,1.0;2,dme_tests,2.0");
  }
}

TEST(DmeModule, RefreshRequestsGoToTheView) {
  TDmeOnCopy t;
  t.dme.Link().RefreshEvents();
  t.dme.Link().RefreshCards();
  // Each refresh reaches the view as ListChanged with the list's name and -1, in the order the
  // calls were made.
  EXPECT_THAT(t.view.Take(), ElementsAre("ListChanged(events, -1)", "ListChanged(cards, -1)"));
  // With no view set, a refresh has nothing to notify and must not fail.
  t.dme.Link().SetView(nullptr);
  t.dme.Link().RefreshCards();  // no view: nothing to tell
  EXPECT_TRUE(t.view.Calls.empty());
}

TEST(DmeModule, SelectionsAndLists) {
  TDmeOnCopy t;
  // Every selection starts at -1 until something is selected.
  EXPECT_EQ(t.dme.Link().SelectedArea(), -1);
  EXPECT_EQ(t.dme.Link().SelectedPort(), -1);
  EXPECT_EQ(t.dme.Link().SelectedController(), -1);
  EXPECT_EQ(t.dme.Link().SelectedCard(), -1);
  t.dme.Link().SelectCard(seed::Card456);
  EXPECT_EQ(t.dme.Link().SelectedCard(), seed::Card456);

  std::vector<dme::TAreaRow> areas = t.dme.Data().Areas();
  // The seeded copy holds two areas, and they come back in order with Area 1 first.
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].A_NAME, "Area 1");
  EXPECT_EQ(areas[1].A_ID, seed::Area2);
  EXPECT_THAT(t.dme.Data().Ports(seed::Area2),
              ElementsAre(dme::TPortRow{seed::Port2, "Port 2", "10.0.0.2:5000", seed::Area2}));
  EXPECT_EQ(t.dme.Data().Controllers(seed::Port1).size(), 1u);
  EXPECT_EQ(t.dme.Data().Doors(seed::Controller1).size(), 2u);
  // An unknown id gives an empty optional, not an exception.
  EXPECT_EQ(t.dme.Data().AreaRow(99), std::nullopt);
  EXPECT_EQ(t.dme.Data().CardRow(99), std::nullopt);
  // Reading lists and rows leaves no transaction of the module open.
  EXPECT_EQ(t.ModuleTransactions(), 0);
}

// The data module's library and everything it links come without Qt: this
// test binary links no Qt library, and none is loaded.
TEST(DmeModule, NoQtLibraryIsLoaded) {
  // This reads the memory map of the running process. Finding libfbclient proves the map lists
  // shared libraries, so the absence of libQt means something.
  std::ifstream maps("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  ASSERT_THAT(all, HasSubstr("libfbclient"));
  EXPECT_THAT(all, Not(HasSubstr("libQt")));
}
