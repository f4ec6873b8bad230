// The CSV export: the field rules, and whole files written through the
// prompt's file choice from a model that fetches in windows, each read back
// by Python's csv module in a child process.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "CsvExport.h"
#include "CsvWriter.h"
#include "GuiApp.h"
#include "ScriptedPrompt.h"

using namespace mainparts;

namespace {

// Each input is paired with the exact field written. A field is quoted when it holds ';', a quote,
// CR or LF, and inner quotes are doubled. A leading =, +, -, @, TAB or CR gets a "'" prefix. When
// quoting is also needed, the prefix sits inside the quotes, as "\r=1+1" shows. A comma alone is
// not quoted, and an inner "=" or TAB is left as it is.
TEST(CsvWriter, FieldRules) {
  struct {
    const char* In;
    const char* Out;
  } const cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a;b", "\"a;b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"lf\nonly", "\"lf\nonly\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"Кирилица, запетая", "Кирилица, запетая"},
      // Formula-like cells are shown as text by a spreadsheet.
      {"=SUM(A1:A2)", "'=SUM(A1:A2)"},
      {"+1", "'+1"},
      {"-5", "'-5"},
      {"@cmd", "'@cmd"},
      // A leading TAB or CR is dropped by some spreadsheets, which then run what follows.
      {"\t=1+1", "'\t=1+1"},
      {"\tplain", "'\tplain"},
      {"\r=1+1", "\"'\r=1+1\""},
      {"\r\n-2", "\"'\r\n-2\""},
      {"a\tb", "a\tb"},
      {"=a;b", "\"'=a;b\""},
      {"a=b", "a=b"},
      {"'quoted", "'quoted"},
      {" spaces kept ", " spaces kept "},
  };
  // The trace names the input, so a failure points at its row of the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.In);
    EXPECT_EQ(TCsvWriter::Field(c.In), c.Out);
  }
}

TEST(CsvWriter, RowsEndWithCrLf) {
  TCsvWriter w;
  w.AddRow({"A", "B;C"});
  w.AddRow({});
  w.AddRow({"", "", "x"});
  // An empty row still ends with CRLF, and empty fields leave only their separators, so ("", "",
  // "x") becomes ";;x".
  EXPECT_EQ(w.Text(), "A;\"B;C\"\r\n\r\n;;x\r\n");
}

// A grid's list: rows come in windows of 100 as the view asks for more.
class WindowedModel : public QAbstractTableModel {
 public:
  static constexpr int kWindow = 100;
  explicit WindowedModel(int total) : total_(total) {}
  // Only the rows fetched so far are reported. An export that read rowCount without calling
  // fetchMore would stop at the first window.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : fetched_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* titles[] = {"ID", "Име", "Note; remark", "Said \"so\"", "When"};
    return QString::fromUtf8(titles[section]);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return Text(index.row(), index.column());
  }
  // data() and Expected both read this one function. Notes repeat every 8 rows. Column 3 gives the
  // quoted sentence when row % 3 is 0 and "=1+2" otherwise, so row 0 gets the sentence and row 1
  // the formula.
  static QString Text(int row, int column) {
    static const char* notes[] = {"a;b", "line1\r\nline2", "cr\ronly", "lf\nonly", "=HYPERLINK(\"x\")",
                                  "", "Иван Петров", "\"quoted\""};
    switch (column) {
      case 0: return QString::number(row + 1);
      case 1: return QString::fromUtf8("Карта №%1").arg(row);
      case 2: return QString::fromUtf8(notes[row % 8]);
      case 3: return row % 3 ? QStringLiteral("=1+2") : QStringLiteral("he said \"yes\"; then left");
      // The minute is row % 60, padded to two digits: row 1 gives "00:01:00".
      default: return QStringLiteral("2026-12-14 00:%1:00").arg(row % 60, 2, 10, QLatin1Char('0'));
    }
  }
  bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && fetched_ < total_; }
  void fetchMore(const QModelIndex& parent) override {
    if (parent.isValid()) return;
    // n is clamped to what remains, so a total of 250 arrives as 100, 100 and 50. The insert
    // signals let a listener see the row count grow.
    const int n = std::min(kWindow, total_ - fetched_);
    beginInsertRows({}, fetched_, fetched_ + n - 1);
    fetched_ += n;
    endInsertRows();
  }

 private:
  int total_;
  int fetched_ = 0;
};

// The file as Python's csv module reads it (UTF-8, delimiter ';').
QJsonArray ReadWithPython(const QString& path) {
  // newline='' keeps CR and LF inside quoted fields as part of the cell. The rows are printed as
  // JSON on stdout for the parent to parse.
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    rows = list(csv.reader(f, delimiter=';'))\n"
                           "sys.stdout.write(json.dumps(rows))\n"),
            path});
  EXPECT_TRUE(py.waitForFinished(30000));
  EXPECT_EQ(py.exitStatus(), QProcess::NormalExit);
  // When the script fails, its stderr is attached to the exit-code failure.
  EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
}

// The same header-plus-rows array is built straight from the model, after the export has fetched
// it all. Comparing it with Python's reading checks both escaping and completeness.
QJsonArray Expected(QAbstractItemModel& m) {
  QJsonArray rows;
  QJsonArray header;
  for (int c = 0; c < m.columnCount(); ++c) header.append(m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  rows.append(header);
  for (int r = 0; r < m.rowCount(); ++r) {
    QJsonArray row;
    for (int c = 0; c < m.columnCount(); ++c) {
      const QString text = m.data(m.index(r, c), Qt::DisplayRole).toString();
      // A formula-like cell comes back with the leading "'" that keeps it text.
      const bool formula = !text.isEmpty() && QStringLiteral("=+-@").contains(text.front());
      row.append(formula ? "'" + text : text);
    }
    rows.append(row);
  }
  return rows;
}

class CsvExport : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    ASSERT_TRUE(dir.isValid());
  }
  QTemporaryDir dir;
  guitest::TScriptedPrompt prompt;
  // Members are built in declaration order, so the prompt exists before the scope that installs it
  // and outlives it on teardown.
  ui::TScopedPrompt scoped{prompt};
};

TEST_F(CsvExport, WholeListRoundTripsThroughPython) {
  // Zero, one and 250 rows cover an empty list, a single row and more than two windows.
  for (const int total : {0, 1, 250}) {
    SCOPED_TRACE(total);
    WindowedModel model(total);
    // Only the first window is present before the export. The row count check below shows that the
    // export fetched the rest.
    model.fetchMore({});  // the grid has fetched its first window
    const QString path = dir.filePath(QStringLiteral("cards-%1.csv").arg(total));
    prompt.ChooseFile(path);
    TItemModelRowSource source(model);
    const TCsvExportResult result = ExportCsv(nullptr, source, QStringLiteral("Export users"),
                                              QStringLiteral("cards.csv"));
    ASSERT_EQ(result.Status, TCsvExportResult::esWritten) << result.Error.toStdString();
    EXPECT_EQ(result.FileName, path);
    EXPECT_EQ(model.rowCount(), total);  // every row, not only the first window

    const QJsonArray rows = ReadWithPython(path);
    // One extra row for the header.
    ASSERT_EQ(rows.size(), total + 1);
    EXPECT_EQ(rows, Expected(model));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Header titles that hold ';' or quotes are quoted like any other field.
    EXPECT_TRUE(bytes.startsWith(QByteArray("ID;Име;\"Note; remark\";\"Said \"\"so\"\"\";When\r\n")));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
  }
  // There is one save-file record per loop pass. Only the first is inspected, since all three were
  // asked with the same caption and name.
  ASSERT_EQ(prompt.Records().size(), 3u);
  const guitest::TPromptRecord& r = prompt.Records()[0];
  EXPECT_EQ(r.Kind, guitest::TPromptRecord::pkSaveFile);
  EXPECT_EQ(r.Caption, "Export users");
  EXPECT_EQ(r.Text, "cards.csv");
  EXPECT_EQ(r.Filter, QString::fromUtf8("csv файл (*.csv)"));
  EXPECT_TRUE(prompt.ScriptUsed());
}

// WriteCsv takes the path directly, with no prompt. The model here was never fetched, yet both
// rows appear in the file.
TEST_F(CsvExport, ExactBytesOfASmallFile) {
  WindowedModel model(2);
  const QString path = dir.filePath(QStringLiteral("small.csv"));
  TItemModelRowSource source(model);
  ASSERT_EQ(WriteCsv(nullptr, source, path).Status, TCsvExportResult::esWritten);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Row 0's column 3 holds ';' and quotes, so it is quoted with the quotes doubled. Row 1 keeps a
  // raw CRLF inside quotes, and "=1+2" gets its prefix without quotes.
  EXPECT_EQ(f.readAll(), QByteArray("ID;Име;\"Note; remark\";\"Said \"\"so\"\"\";When\r\n"
                                    "1;Карта №0;\"a;b\";\"he said \"\"yes\"\"; then left\";2026-12-14 00:00:00\r\n"
                                    "2;Карта №1;\"line1\r\nline2\";'=1+2;2026-12-14 00:01:00\r\n"));
}

TEST_F(CsvExport, CancelledChoiceWritesNothing) {
  WindowedModel model(150);
  const QString existing = dir.filePath(QStringLiteral("events.csv"));
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old contents");
  }
  // An empty choice is how the scripted prompt closes the dialog.
  prompt.ChooseFile(QString());  // the user closes the file dialog
  TItemModelRowSource source(model);
  const TCsvExportResult result = ExportCsv(nullptr, source, QStringLiteral("Export"), existing);
  EXPECT_EQ(result.Status, TCsvExportResult::esCancelled);
  // Hidden files are listed too, so a leftover temporary file beside the existing one would fail
  // the check.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("events.csv")});
  QFile f(existing);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old contents"));
}

TEST_F(CsvExport, UnwritablePlaceFailsWithItsReason) {
  WindowedModel model(3);
  // The parent folder does not exist, so the open fails. A reason must be reported and no file may
  // appear.
  const QString path = dir.filePath(QStringLiteral("no-such-folder/x.csv"));
  prompt.ChooseFile(path);
  TItemModelRowSource source(model);
  const TCsvExportResult result = ExportCsv(nullptr, source, QStringLiteral("Export"), QString());
  EXPECT_EQ(result.Status, TCsvExportResult::esFailed);
  EXPECT_FALSE(result.Error.isEmpty());
  EXPECT_FALSE(QFile::exists(path));
}

// A name typed without an extension gets ".csv"; a name with one is kept.
TEST(CsvFileName, AddsTheExtensionOnlyWhenThereIsNone) {
  // Only a missing extension or a bare trailing dot gets ".csv". An existing extension of any case
  // is kept, and a dot in a folder name does not count as an extension.
  const std::vector<std::pair<QString, QString>> cases = {
      {"/tmp/cards", "/tmp/cards.csv"},        {"/tmp/cards.", "/tmp/cards.csv"},
      {"/tmp/cards.csv", "/tmp/cards.csv"},    {"/tmp/cards.CSV", "/tmp/cards.CSV"},
      {"/tmp/cards.txt", "/tmp/cards.txt"},    {"/tmp/v1.2/cards", "/tmp/v1.2/cards.csv"},
      {"", ""},
  };
  for (const auto& [chosen, written] : cases) EXPECT_EQ(CsvFileName(chosen), written) << chosen.toStdString();
}

// The exported names and card numbers are for the owner's eyes only, like the
// log; the user's choice without an extension writes the .csv file.
TEST_F(CsvExport, WrittenWithTheExtensionForItsOwnerOnly) {
  WindowedModel model(3);
  prompt.ChooseFile(dir.filePath(QStringLiteral("cards")));
  TItemModelRowSource source(model);
  const TCsvExportResult result = ExportCsv(nullptr, source, QStringLiteral("Export users"), QString());
  ASSERT_EQ(result.Status, TCsvExportResult::esWritten) << result.Error.toStdString();
  const QString path = dir.filePath(QStringLiteral("cards.csv"));
  EXPECT_EQ(result.FileName, path);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("cards.csv")});
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask keeps only the permission bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadWithPython(path), Expected(model));

  // A file of that name is there already: replaced only on Yes.
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("old contents");
    }
    // Records from earlier exports are dropped, so the question count below covers this pass only.
    prompt.Clear();
    prompt.ChooseFile(dir.filePath(QStringLiteral("cards")));
    if (yes) prompt.AnswerYes(); else prompt.AnswerNo();
    const TCsvExportResult again = ExportCsv(nullptr, source, QStringLiteral("Export users"), QString());
    EXPECT_EQ(again.Status, yes ? TCsvExportResult::esWritten : TCsvExportResult::esCancelled);
    ASSERT_EQ(prompt.Texts(guitest::TPromptRecord::pkQuestion).size(), 1u);
    // The one question names the full path of the file to be replaced.
    EXPECT_TRUE(prompt.Texts(guitest::TPromptRecord::pkQuestion)[0].startsWith(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // After No the old contents must remain; after Yes they must be gone.
    EXPECT_EQ(f.readAll() == "old contents", !yes);
    EXPECT_TRUE(prompt.ScriptUsed());
  }
}

// A model that claims more rows forever but adds none does not hold the export.
class StuckModel : public WindowedModel {
 public:
  // The total is 0, so no rows ever arrive while canFetchMore stays true. The source must stop
  // asking once a fetch adds nothing, or this test never ends.
  StuckModel() : WindowedModel(0) {}
  bool canFetchMore(const QModelIndex&) const override { return true; }
  void fetchMore(const QModelIndex&) override {}
};

TEST_F(CsvExport, ModelThatNeverFinishesFetching) {
  StuckModel model;
  TItemModelRowSource source(model);
  EXPECT_EQ(source.RowCount(), 0);
  // The header still has all five columns, because headerData does not depend on fetched rows.
  EXPECT_EQ(source.Header().size(), 5);
}

}  // namespace
