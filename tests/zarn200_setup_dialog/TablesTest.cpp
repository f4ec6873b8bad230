// The Zarn200 IO-table editor and the vending price editor: their models are
// the test surface, with a look at the cell editors the views open.
#include <QAbstractItemView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <functional>

#include "DialogHelpers.h"
#include "Zarn200IOTableDialog.h"
#include "Zarn200PricesDialog.h"

using namespace dlgtest;

namespace {

std::string CellKey(int r, int k) { return "IOTable" + std::to_string(r) + "." + std::to_string(k); }

// A text of a type with every cell of rows 1 .. rows set to (r + k) mod 100.
TKeys Table(int type, int fw, int rows) {
  TKeys k = {{"ControllerType", std::to_string(type)}, {"SWVersion", std::to_string(fw)},
             {"ControllerEventsCount", std::to_string(rows)}};
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < 8; ++c) k.emplace_back(CellKey(r, c), std::to_string((r + c) % 100));
  return k;
}

struct IOEditor {
  explicit IOEditor(const TKeys& keys) : ctx(cfg) {
    guitest::App();
    cfg.SetText(TextOf(keys));
    before = cfg.Text();
    ctx.ReadHeader();
    scoped = std::make_unique<ui::TScopedPrompt>(prompt);
    dlg = std::make_unique<ui::TfZarn200IOTable>(ctx);
    dlg->show();
  }
  ui::TIOTableModel& M() { return dlg->Model(); }
  QStringList Headers(Qt::Orientation o) {
    QStringList out;
    const int n = o == Qt::Horizontal ? M().columnCount() : M().rowCount();
    for (int i = 0; i < n; ++i) out << M().headerData(i, o, Qt::DisplayRole).toString();
    return out;
  }
  comm::TStringList cfg;
  setup::TSetupContext ctx;
  std::string before;
  guitest::TScriptedPrompt prompt;
  std::unique_ptr<ui::TScopedPrompt> scoped;
  std::unique_ptr<ui::TfZarn200IOTable> dlg;
};

TEST(IOTableEditor, OutputColumnsByType) {
  for (const auto& [type, columns] : {std::pair{ztZarn50, 2}, {ztZarn130, 8}, {ztZarn120, 4}, {ztZarn160, 8},
                                      {ztZarn180, 8}, {ztZarn110, 4}}) {
    SCOPED_TRACE(type);
    IOEditor e(Table(type, 720, 20));
    QStringList want;
    for (int c = 1; c <= columns; ++c) want << QString("Output %1").arg(c);
    EXPECT_EQ(e.Headers(Qt::Horizontal), want);
    EXPECT_EQ(e.dlg->objectName(), "TfZarn200IOTable");
  }
}

// Rows only where the row shows an event; captions are the event texts.
TEST(IOTableEditor, RowsAndCaptions) {
  IOEditor e(Table(ztZarn110, 720, 28));
  EXPECT_EQ(e.Headers(Qt::Vertical),
            (QStringList{"Duress", "Duress Error", "Reader#1 Card OK", "Reader#1 Card Error",
                         "Reader#1 Time Schedule Error", "Reader#1 Antipass back Error", "Reader#2 Card OK",
                         "Reader#2 Card Error", "Reader#2 Time Schedule Error", "Reader#2 Antipass back Error",
                         "Emergency Input", "Exit Button Door#1", "Exit Button Door#2", "Door#1 Overtime",
                         "Door#1 Forced Open"}));
  std::vector<int> rows;
  for (const auto& r : e.dlg->Table().Rows()) rows.push_back(r.ControllerRow);
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 21, 22, 25, 26}));
  // Below 713 every row shows its own number.
  IOEditor old(Table(ztZarn110, 712, 20));
  EXPECT_EQ(old.M().rowCount(), 20);
  EXPECT_EQ(old.Headers(Qt::Vertical)[2], "Reader#2 Duress OK");
}

// Building the table lets no event run: a window close or a port event
// cannot change the text under it.
TEST(IOTableEditor, BuildingPumpsNoEvents) {
  guitest::App();
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  IOEditor e(With(Table(ztZarn180, 740, 28), {{"IOTable3.0", ""}}));
  EXPECT_EQ(e.M().rowCount(), 28);
  EXPECT_FALSE(ran);
  Dialog d(TextOf(Table(ztZarn180, 740, 28)));
  EXPECT_FALSE(ran);
  guitest::ProcessEvents();
  EXPECT_TRUE(ran);
}

// Event numbers without a text (39, 40, 68 and above) give empty captions.
TEST(IOTableEditor, CaptionsWithoutText) {
  IOEditor e(Table(ztZarn120, 720, 70));
  const QStringList h = e.Headers(Qt::Vertical);
  ASSERT_EQ(h.size(), 70);
  EXPECT_EQ(h[0], "Reader#1 Duress OK");
  EXPECT_EQ(h[38], "");
  EXPECT_EQ(h[39], "");
  EXPECT_EQ(h[66], "Arm/Disarm Denied");
  EXPECT_EQ(h[67], "");
  EXPECT_EQ(h[69], "");
}

TEST(IOTableEditor, ChoicesWriteTheItemIndex) {
  IOEditor e(Table(ztZarn120, 720, 20));
  const QModelIndex cell = e.M().index(4, 2);  // row 5, output 3
  EXPECT_TRUE(e.M().setData(cell, 99, Qt::EditRole));
  EXPECT_EQ(e.M().data(cell, Qt::DisplayRole).toString(), "Open Forever");
  EXPECT_EQ(Diff(e.before, e.cfg.Text()), std::vector<std::string>{"IOTable5.2=99"});
  e.M().setData(cell, 10, Qt::EditRole);
  EXPECT_EQ(e.cfg.Values("IOTable5.2"), "10");
  e.M().setData(e.M().index(0, 0), 98, Qt::EditRole);
  EXPECT_EQ(e.M().data(e.M().index(0, 0), Qt::DisplayRole).toString(), "Trigger");
  EXPECT_EQ(e.cfg.Values("IOTable1.0"), "98");
  EXPECT_FALSE(e.M().setData(cell, 100, Qt::EditRole));
  EXPECT_TRUE(e.prompt.Records().empty());
}

// The view's cell editor: a drop-down of "0" .. "97", "Trigger", "Open Forever".
TEST(IOTableEditor, CellEditorIsTheItemList) {
  IOEditor e(Table(ztZarn120, 720, 20));
  auto* view = e.dlg->findChild<QTableView*>("IOTable");
  const QModelIndex cell = e.M().index(2, 1);
  view->setCurrentIndex(cell);
  view->edit(cell);
  auto* combo = view->viewport()->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable());
  ASSERT_EQ(combo->count(), 100);
  EXPECT_EQ(combo->itemText(97), "97");
  EXPECT_EQ(combo->itemText(98), "Trigger");
  EXPECT_EQ(combo->itemText(99), "Open Forever");
  EXPECT_EQ(combo->currentIndex(), 4);  // (3 + 1) mod 100
  combo->setCurrentIndex(42);
  emit combo->activated(42);
  EXPECT_EQ(e.cfg.Values("IOTable3.1"), "42");
}

// Missing, non-numeric and out-of-range cells: one message listing them all;
// they show no selection and keep their text until the user picks.
TEST(IOTableEditor, OneMessageForEveryBadCell) {
  IOEditor e(With(Table(ztZarn120, 720, 20), {{"IOTable3.0", ""}, {"IOTable4.1", "x"}, {"IOTable5.2", "150"}}));
  ASSERT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage).size(), 1u);
  EXPECT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage)[0], "3.0\n4.1\n5.2");
  EXPECT_EQ(e.M().data(e.M().index(2, 0), Qt::DisplayRole).toString(), "");
  EXPECT_EQ(e.M().data(e.M().index(3, 1), Qt::EditRole).toInt(), -1);
  e.dlg->close();
  EXPECT_EQ(e.cfg.Text(), e.before);
  // Only one message, also when the window shows again.
  e.dlg->show();
  EXPECT_EQ(e.prompt.Records().size(), 1u);
}

TEST(IOTableEditor, SingleMissingCell) {
  IOEditor e(With(Table(ztZarn160, 720, 20), {{"IOTable3.0", ""}}));
  EXPECT_EQ(e.prompt.Texts(guitest::TPromptRecord::pkMessage), std::vector<QString>{"3.0"});
}

// ---------------------------------------------------------------------------
// Prices.

struct PriceEditor {
  explicit PriceEditor(const TKeys& keys) : ctx(cfg) {
    guitest::App();
    cfg.SetText(TextOf(keys));
    before = cfg.Text();
    ctx.ReadHeader();
    dlg = std::make_unique<ui::TfZarn200Prices>(ctx);
    dlg->show();
  }
  ui::TPricesModel& M() { return dlg->Model(); }
  QString Shown(int row) { return M().data(M().index(row, 1), Qt::DisplayRole).toString(); }
  void Enter(int row, int value) { ASSERT_TRUE(M().setData(M().index(row, 1), value, Qt::EditRole)); }
  comm::TStringList cfg;
  setup::TSetupContext ctx;
  std::string before;
  std::unique_ptr<ui::TfZarn200Prices> dlg;
};

// A vending text with the cells `cell` gives.
TKeys VendingCells(const std::function<std::string(int, int)>& cell) {
  TKeys k = {{"ControllerType", "24"}, {"SWVersion", "720"}, {"ControllerEventsCount", "20"}};
  for (int r = 1; r <= 20; ++r)
    for (int c = 0; c < 8; ++c) k.emplace_back(CellKey(r, c), cell(r, c));
  return k;
}

TEST(PriceEditor, Grid) {
  PriceEditor e(VendingCells([](int, int) { return "0"; }));
  EXPECT_EQ(e.dlg->objectName(), "TfZarn200Prices");
  ASSERT_EQ(e.M().rowCount(), 74);
  EXPECT_EQ(e.M().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Product Number");
  EXPECT_EQ(e.M().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Price (in units)");
  EXPECT_EQ(e.M().data(e.M().index(0, 0), Qt::DisplayRole).toString(), "1");
  EXPECT_EQ(e.M().data(e.M().index(71, 0), Qt::DisplayRole).toString(), "72");
  EXPECT_EQ(e.M().data(e.M().index(72, 0), Qt::DisplayRole).toString(), "Vending Timeout");
  EXPECT_EQ(e.M().data(e.M().index(73, 0), Qt::DisplayRole).toString(), "Scale Factor");
  EXPECT_EQ(e.dlg->findChild<QLabel*>("lNote")->text(), "* The product price is calculated like ScaleFactor*Units");
  // The price editor is a 0..255 spin box: nothing else can be entered.
  auto* view = e.dlg->findChild<QTableView*>("Prices");
  view->edit(e.M().index(3, 1));
  auto* spin = view->viewport()->findChild<QSpinBox*>();
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->minimum(), 0);
  EXPECT_EQ(spin->maximum(), 255);
  EXPECT_FALSE(e.M().setData(e.M().index(3, 1), 256, Qt::EditRole));
  EXPECT_FALSE(e.M().setData(e.M().index(3, 1), -1, Qt::EditRole));
  EXPECT_FALSE(e.M().setData(e.M().index(3, 1), "abc", Qt::EditRole));
}

TEST(PriceEditor, PricesLiveInTwoCells) {
  PriceEditor e(VendingCells([](int, int) { return "0"; }));
  e.Enter(4, 200);  // product 5
  e.Enter(72, 30);  // vending time-out
  e.Enter(73, 1);   // scale factor
  e.dlg->close();
  EXPECT_EQ(Diff(e.before, e.cfg.Text()),
            (std::vector<std::string>{"IOTable2.6=8", "IOTable2.7=12", "IOTable19.0=14", "IOTable19.1=1", "IOTable20.0=1"}));
  PriceEditor again(TKeys{});
  again.cfg.SetText(e.cfg.Text());
  again.ctx.ReadHeader();
  ui::TfZarn200Prices reread(again.ctx);
  EXPECT_EQ(reread.Model().data(reread.Model().index(4, 1), Qt::DisplayRole).toString(), "200");
  EXPECT_EQ(reread.Model().data(reread.Model().index(72, 1), Qt::DisplayRole).toString(), "30");
  EXPECT_EQ(reread.Model().data(reread.Model().index(73, 1), Qt::DisplayRole).toString(), "1");
}

TEST(PriceEditor, ReadingCells) {
  // Product a: row (a - 1) / 4 + 1, high cell 7 - 2 ((a - 1) mod 4), low the one below.
  PriceEditor e(VendingCells([](int r, int c) { return std::to_string((r + c) % 16); }));
  EXPECT_EQ(e.Shown(0), QString::number(((1 + 7) % 16) * 16 + (1 + 6) % 16));   // product 1: 1.7, 1.6
  EXPECT_EQ(e.Shown(3), QString::number(((1 + 1) % 16) * 16 + (1 + 0) % 16));   // product 4: 1.1, 1.0
  EXPECT_EQ(e.Shown(9), QString::number(((3 + 5) % 16) * 16 + (3 + 4) % 16));   // product 10: 3.5, 3.4
  EXPECT_EQ(e.Shown(72), QString::number(((19 + 1) % 16) * 16 + (19 + 0) % 16));  // 19.1, 19.0
}

// Closing without a change leaves the text as it was, missing and unusable cells included.
TEST(PriceEditor, ClosingWithoutAChange) {
  PriceEditor e(With(VendingCells([](int r, int c) { return std::to_string((r * 3 + c) % 16); }),
                     {{"IOTable1.7", ""}, {"IOTable2.6", "x"}, {"IOTable3.5", "16"}, {"IOTable4.0", "200"}}));
  EXPECT_EQ(e.Shown(0), "");   // product 1: high cell missing
  EXPECT_EQ(e.Shown(4), "");   // product 5: low cell not a number
  EXPECT_EQ(e.Shown(9), "");   // product 10: 3.5 holds 16
  EXPECT_EQ(e.Shown(15), "");  // product 16: 4.0 holds 200
  EXPECT_TRUE(e.M().data(e.M().index(9, 1), Qt::BackgroundRole).isValid());
  EXPECT_FALSE(e.M().data(e.M().index(8, 1), Qt::BackgroundRole).isValid());
  e.dlg->reject();  // Escape or the close button
  EXPECT_EQ(e.cfg.Text(), e.before);
}

TEST(PriceEditor, OnlyAChangedPriceWritesItsCells) {
  PriceEditor e(With(VendingCells([](int r, int c) { return std::to_string((r * 3 + c) % 16); }),
                     {{"IOTable3.5", "16"}, {"IOTable3.4", "20"}}));
  e.Enter(0, 0x5A);
  e.Enter(9, 0x21);  // a price shown invalid, entered by the user
  e.dlg->close();
  EXPECT_EQ(Diff(e.before, e.cfg.Text()),
            (std::vector<std::string>{"IOTable1.6=10", "IOTable1.7=5", "IOTable3.4=1", "IOTable3.5=2"}));
}

}  // namespace
