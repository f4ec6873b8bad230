// The area page of the main window: a new area is shown its message, and
// posting it opens the lists below it.
#include <gtest/gtest.h>

#include <QApplication>

#include "Main.h"
#include "MainWindowFixture.h"
#include "ScriptedPrompt.h"

using namespace mainwin;

namespace {

using TFixture = mainwintest::TMainFixture;

}  // namespace

// --- a new area: the shown message and its lists once posted ---

TEST(MainWindowCreation, ShownMessageOnlyForANewArea) {
  {
    TFixture f;
    f.Open(-1, true);
    EXPECT_EQ(f.prompt.Texts(guitest::TPromptRecord::pkMessage),
              (std::vector<QString>{text::NewAreaMessage}));
    EXPECT_EQ(f.w->AreaState(), esInsert);
  }
  {
    TFixture f;
    f.Open();
    EXPECT_TRUE(f.prompt.Records().empty());
    EXPECT_EQ(f.w->AreaState(), esBrowse);
  }
}

TEST(MainWindowCreation, ANewAreaPostedOpensItsLists) {
  TFixture f;
  f.Open(-1, true);
  EXPECT_EQ(f.w->PortState(), esInactive);
  f.Type("eAName", "Site B");
  f.Click("dbnAreaPost");
  EXPECT_EQ(f.w->AreaState(), esBrowse);
  EXPECT_EQ(f.w->PortState(), esBrowse);
  EXPECT_EQ(f.h.QueryText("select A_NAME from AREA where A_ID = ?", {f.w->AreaBuffer().A_ID}), "Site B");
}
