/*
 * Exports the rows of any ICsvRowSource. ExportCsv asks for a file name and settles its extension.
 * WriteCsv builds the whole text with TCsvWriter and writes it through QSaveFile under a progress
 * dialog. TItemModelRowSource adapts a QAbstractItemModel and fetches every row when constructed,
 * so RowCount and Row see the whole list.
 */
#include "CsvExport.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <algorithm>
#include <string>
#include <vector>

#include "CsvWriter.h"
#include "Prompt.h"

namespace mainparts {

namespace {

// toStdString gives UTF-8, the encoding the file is written in.
std::vector<std::string> Utf8(const QStringList& texts) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(texts.size()));
  for (const QString& t : texts) out.push_back(t.toStdString());
  return out;
}

}  // namespace

TItemModelRowSource::TItemModelRowSource(QAbstractItemModel& model) : model_(model) {
  // Stops when a fetch adds nothing, so a model that keeps offering more
  // cannot hold the export forever.
  while (model_.canFetchMore(QModelIndex())) {
    const int before = model_.rowCount();
    model_.fetchMore(QModelIndex());
    if (model_.rowCount() == before) break;
  }
}

QStringList TItemModelRowSource::Header() {
  QStringList titles;
  for (int c = 0; c < model_.columnCount(); ++c)
    titles << model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  return titles;
}

int TItemModelRowSource::RowCount() { return model_.rowCount(); }

QStringList TItemModelRowSource::Row(int row) {
  QStringList texts;
  // One display text per column, in column order; the column count is read again for each row.
  for (int c = 0; c < model_.columnCount(); ++c) texts << model_.data(model_.index(row, c), Qt::DisplayRole).toString();
  return texts;
}

QString CsvFileName(const QString& chosen) {
  // An empty name is returned unchanged. A name with a suffix is kept: "list.txt" stays as it is.
  // A name ending in "." has an empty suffix, so "list." gets only "csv" and becomes "list.csv".
  // Plain "list" becomes "list.csv".
  if (chosen.isEmpty() || !QFileInfo(chosen).suffix().isEmpty()) return chosen;
  return chosen.endsWith('.') ? chosen + "csv" : chosen + ".csv";
}

TCsvExportResult ExportCsv(QWidget* parent, ICsvRowSource& source, const QString& caption,
                           const QString& proposedName) {
  const QString chosen = ui::Prompt().SaveFileName(parent, caption, proposedName, QString::fromUtf8(kCsvFilter));
  // An empty choice returns the default result, esCancelled, and writes nothing.
  if (chosen.isEmpty()) return {};
  const QString fileName = CsvFileName(chosen);
  // The file dialog asked about the name chosen, not about this one.
  if (fileName != chosen && QFileInfo::exists(fileName) &&
      !ui::Prompt().AskYesNo(parent, caption, QString("%1 already exists.\nDo you want to replace it?").arg(fileName)))
    return {};
  return WriteCsv(parent, source, fileName);
}

TCsvExportResult WriteCsv(QWidget* parent, ICsvRowSource& source, const QString& fileName) {
  TCsvExportResult result;
  result.FileName = fileName;
  // The rows are read before the progress dialog runs, so nothing that runs
  // while it is shown changes what is written.
  TCsvWriter writer;
  writer.AddRow(Utf8(source.Header()));
  const int rows = source.RowCount();
  for (int r = 0; r < rows; ++r) writer.AddRow(Utf8(source.Row(r)));

  // QSaveFile writes to a temporary file and replaces fileName only on commit. A return without
  // commit leaves the target untouched.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    result.Status = TCsvExportResult::esFailed;
    result.Error = file.errorString();
    return result;
  }
  QProgressDialog progress(parent);
  progress.setWindowTitle(QString::fromUtf8(kCsvProgressTitle));
  // No cancel button and window-modal: once writing starts, it runs to the end or to a write
  // error.
  progress.setCancelButton(nullptr);
  progress.setWindowModality(Qt::WindowModal);
  const std::string& text = writer.Text();
  constexpr qint64 kChunk = 64 * 1024;
  const qint64 total = static_cast<qint64>(text.size());
  progress.setRange(0, 100);
  // The text goes out in 64 KiB chunks. For 150 KiB that is 64, 64 and 22 KiB, with progress at
  // 42, 85 and 100. An empty text skips the loop, so total is never a divisor of zero.
  for (qint64 done = 0; done < total;) {
    const qint64 n = std::min(kChunk, total - done);
    // A short write stops the loop. QSaveFile remembers the error, so commit fails and the result
    // is esFailed.
    if (file.write(text.data() + done, n) != n) break;
    done += n;
    progress.setValue(static_cast<int>(done * 100 / total));
  }
  if (!file.commit()) {
    result.Status = TCsvExportResult::esFailed;
    result.Error = file.errorString();
    return result;
  }
  result.Status = TCsvExportResult::esWritten;
  return result;
}

}  // namespace mainparts
