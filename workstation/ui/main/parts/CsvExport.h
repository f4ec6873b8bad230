// Export of a grid's list to a CSV file (see TCsvWriter for the format): the
// user chooses the file through the prompt interface, the rows are written
// through QSaveFile under a progress dialog, so a failed or cancelled export
// leaves no file and never half of one.
#pragma once

#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QWidget;

namespace mainparts {

// The rows to export: every row of the list, not only what a grid has
// fetched so far.
class ICsvRowSource {
 public:
  virtual ~ICsvRowSource() = default;
  virtual QStringList Header() = 0;
  virtual int RowCount() = 0;
  virtual QStringList Row(int row) = 0;
};

// A table model as a row source: the display texts of its columns and the
// horizontal header's titles. The constructor makes the model fetch all its
// rows first (canFetchMore/fetchMore), so a model that fetches in windows
// exports its whole list.
class TItemModelRowSource final : public ICsvRowSource {
 public:
  explicit TItemModelRowSource(QAbstractItemModel& model);
  QStringList Header() override;
  int RowCount() override;
  QStringList Row(int row) override;

 private:
  QAbstractItemModel& model_;
};

constexpr const char* kCsvFilter = "csv файл (*.csv)";
constexpr const char* kCsvProgressTitle = "Exporting to CSV/Text…";

struct TCsvExportResult {
  enum TStatus { esWritten, esCancelled, esFailed } Status = esCancelled;
  QString FileName;
  QString Error;  // what went wrong, for esFailed
};

// The file an export writes for the name the user chose: a name without an
// extension gets ".csv"; a name with one is kept.
QString CsvFileName(const QString& chosen);

// Asks for the file (Prompt().SaveFileName with `caption`, `proposedName` and
// the CSV filter) and writes the rows to CsvFileName of it. A cancelled
// choice writes nothing; when the extension was added and that file exists,
// the user is asked before it is replaced.
TCsvExportResult ExportCsv(QWidget* parent, ICsvRowSource& source, const QString& caption,
                           const QString& proposedName);
// Writes the rows to `fileName` (no question). The rows name card holders
// and card numbers: the file is readable and writable by its owner only.
TCsvExportResult WriteCsv(QWidget* parent, ICsvRowSource& source, const QString& fileName);

}  // namespace mainparts
