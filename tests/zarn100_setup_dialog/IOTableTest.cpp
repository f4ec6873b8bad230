// The Zarn100 IO-table editor: 15 events, five outputs, one event at a time;
// a choice writes IOTable<event position + 1>.<tag + 1> at once.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include "SetupDialogHelpers.h"
#include "Texts.h"
#include "Zarn100IOTableDialog.h"
#include "Zarn100Setup.h"

namespace {

using D = dlgtest::Dialog<ui::TfZarn100Setup>;

const QStringList kEvents = {"No Evenet",     "Input 1(Exit)", "Input 2(Door Contact)", "Input 3(AUX)",
                             "Input 4(AUX)",  "Input 5(AUX)",  "RF1 OK",                "RF1 Error",
                             "RF1 Error TS",  "RF1 Error APB", "RF2 OK",                "RF2 Error",
                             "RF2 Error TS",  "RF2 Error APB", "Duress Door 1"};

// The editor opened from the dialog on its text, as Button1 opens it.
struct Editor {
  // Builds the editor on the dialog's form context, with the dialog as parent, so its choices land
  // in the dialog's own text; it stays shown until the destructor hides it.
  explicit Editor(D& d) : dlg(d.dlg->Form().Context(), d.dlg.get()) { dlg.show(); }
  ~Editor() { dlg.hide(); }
  QListWidget* Input() { return dlg.findChild<QListWidget*>("Input"); }
  QComboBox* R(int k) { return dlg.findChild<QComboBox*>(QString("R%1").arg(k)); }
  // Gives the current index of R1 to R5 in order; -1 means the combo shows no item.
  std::vector<int> Shown() {
    std::vector<int> out;
    for (int k = 1; k <= 5; ++k) out.push_back(R(k)->currentIndex());
    return out;
  }
  void SelectEvent(int row) { Input()->setCurrentRow(row); }
  // Calling setCurrentIndex alone does not emit activated, which Qt sends only for user choices;
  // emitting it here makes the editor react as it would to a user.
  void Choose(int k, int index) {
    R(k)->setCurrentIndex(index);
    emit R(k)->activated(index);
  }
  ui::TfZarn100IOTable dlg;
};

TEST(Zarn100DialogIOTableEditor, CaptionsListsAndLabels) {
  D d(dlgtest::Zarn100Text());
  Editor e(d);
  EXPECT_EQ(e.dlg.objectName(), "TfZarn100IOTable");
  EXPECT_EQ(e.dlg.windowTitle(), "Zarn100 IO Table");
  QStringList rows;
  for (int i = 0; i < e.Input()->count(); ++i) rows << e.Input()->item(i)->text();
  EXPECT_EQ(rows, kEvents);
  EXPECT_EQ(e.Input()->currentRow(), 0);
  QStringList values;
  // Each output offers 100 items: "0" to "98" at the index equal to their value, then "Отвори" at
  // index 99.
  for (int v = 0; v <= 98; ++v) values << QString::number(v);
  values << "Отвори";
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(dlgtest::Items(e.R(k)), values) << k;
    EXPECT_FALSE(e.R(k)->isEditable());
    EXPECT_EQ(e.R(k)->parentWidget()->objectName(), "GroupBox1");
  }
  auto* group = e.dlg.findChild<QGroupBox*>("GroupBox1");
  EXPECT_EQ(group->title(), "GroupBox1");
  QStringList labels;
  for (auto* l : group->findChildren<QLabel*>()) labels << l->text();
  EXPECT_EQ(labels, (QStringList{"Изход 1 (реле)", "Изход 2 (реле)", "Изход 3 (реле)", "Изход 4 (реле)", "Зумер"}));
  QStringList outside;
  // Only the dialog's direct children are searched, so the five labels inside GroupBox1 are left
  // out.
  for (auto* l : e.dlg.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) outside << l->text();
  EXPECT_EQ(outside, QStringList{"Вход"});
}

TEST(Zarn100DialogIOTableEditor, SwitchingRowsShowsTheirValues) {
  // Row 4 (Input 3): output 2 missing, output 3 not a number, output 4 above 99.
  const std::string text = dlgtest::With(dlgtest::Zarn100Text(),
                                         {{"IOTable4.2", "<none>"}, {"IOTable4.3", "x"}, {"IOTable4.4", "150"}});
  D d(text);
  Editor e(d);
  for (int row = 0; row < 15; ++row) {
    SCOPED_TRACE(row);
    e.SelectEvent(row);
    std::vector<int> want;
    // Expected index is (row + 1) * k mod 100. For example, row 14 (key 15) with output 5 gives
    // 75.
    for (int k = 1; k <= 5; ++k) want.push_back(((row + 1) * k) % 100);
    // Row 6 is key IOTable7, and its buzzer holds "99", which shows the "Отвори" item.
    if (row == 6) want[4] = 99;
    // A missing key, "x" and "150" match no item, so outputs 2 to 4 of row 3 show -1.
    if (row == 3) want[1] = want[2] = want[3] = -1;
    EXPECT_EQ(e.Shown(), want);
  }
  EXPECT_EQ(e.R(5)->itemText(99), "Отвори");
  // Looking writes nothing, nor do the missing values.
  e.dlg.close();
  // Row selection and values that could not be shown leave the text byte for byte the same.
  EXPECT_EQ(d.PressOK(), text);
}

TEST(Zarn100DialogIOTableEditor, ChoicesWriteTheirKeys) {
  struct Row {
    const char* name;
    int event, output, index;
    std::vector<std::string> written;
  };
  const std::vector<Row> rows = {
      // "Отвори" for the buzzer of "RF1 OK".
      {"RF1 OK buzzer open", 6, 5, 99, {"IOTable7.5=99"}},
      {"No Evenet relay 1", 0, 1, 0, {"IOTable1.1=0"}},
      {"Input 2 relay 4 to 10", 2, 4, 10, {"IOTable3.4=10"}},
      {"Duress Door 1 relay 2 to 98", 14, 2, 98, {"IOTable15.2=98"}},
      {"a missing value chosen", 3, 2, 7, {"IOTable4.2=7"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // IOTable7.5 starts at 1 so that choosing 99 is a real change, and IOTable4.2 is absent so
    // that choosing it appends the key.
    const std::string text = dlgtest::With(dlgtest::Zarn100Text(), {{"IOTable7.5", "1"}, {"IOTable4.2", "<none>"}});
    D d(text);
    {
      Editor e(d);
      e.SelectEvent(r.event);
      e.Choose(r.output, r.index);
      // In the dialog's text at once.
      EXPECT_EQ(dlgtest::Diff(text, d.dlg->Text()), r.written);
    }
    // After the editor is gone, OK hands back the same single change, with nothing added.
    EXPECT_EQ(dlgtest::Diff(text, d.PressOK()), r.written);
  }
}

TEST(Zarn100DialogIOTableEditor, WithoutAWindow) {
  comm::TStringList cfg;
  cfg.SetText(dlgtest::Zarn100Text());
  setup::TSetupContext ctx(cfg);
  // The editor logic runs without widgets, on a context that wraps cfg directly.
  setup::TZarn100IOTableEditor e(ctx);
  // Row and output are zero-based and each gets +1 in the key: (6, 4) gives IOTable7.5.
  EXPECT_EQ(setup::TZarn100IOTableEditor::Key(6, 4), "IOTable7.5");
  e.SelectRow(6);
  EXPECT_EQ(e.Value(4), 99);
  e.SelectRow(15);  // outside: the row stays
  EXPECT_EQ(e.Row(), 6);
  // Index 100 lies past items 0 to 99, and output 5 lies past the zero-based outputs 0 to 4, so
  // the text must stay as it was.
  e.Choose(0, 100);  // no such item: nothing written
  e.Choose(5, 1);    // no such output
  EXPECT_EQ(cfg.Text(), dlgtest::Zarn100Text());
}

}  // namespace
