/*
 * Builds the start-up's area selection dialog and the splash screen that comes before it. The
 * constructor reads the program file's version, then creates and shows the splash at once. The
 * splash stays up while the caller fills the grid through SetAreas, and showEvent closes it when
 * the dialog itself appears. A caller that runs no dialog takes the splash through TakeSplash
 * instead. After the dialog runs, the caller reads the done() code (arOk, arNew or arExit) and,
 * for arOk, ChosenArea.
 */
#include "AreaSelect.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DME.h"
#include "Locales.h"
#include "StartupTexts.h"
#include "Trace.h"
#include "VeltranaBase.h"

namespace ui {

namespace {

// Uses the pointer and an explicit length because a string_view need not end in a null. Decoding
// as UTF-8 keeps names such as "Български" intact.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A door with its reader, the product name and the version.
QPixmap SplashPicture(const QString& version) {
  // The canvas is a fixed 440×240 pixels, and every coordinate below is an absolute pixel in it,
  // so a new size means moving the shapes as well.
  const QSize size(440, 240);
  QPixmap picture(size);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, size.height());
  background.setColorAt(0, QColor(0x1d, 0x3b, 0x5c));
  background.setColorAt(1, QColor(0x0c, 0x1a, 0x2b));
  p.fillRect(picture.rect(), background);

  // A door with a reader beside it.
  p.setPen(QPen(QColor(0xe8, 0xb3, 0x3c), 4));
  p.setBrush(Qt::NoBrush);
  // The door spans x 34 to 118 and y 40 to 190. The knob at (104, 118) therefore sits inside it,
  // 14 pixels from its right edge.
  p.drawRoundedRect(QRectF(34, 40, 84, 150), 6, 6);
  p.setBrush(QColor(0xe8, 0xb3, 0x3c));
  p.drawEllipse(QPointF(104, 118), 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x4f, 0xc3, 0xa1));
  // The reader spans x 132 to 154, right of the door. Its dark dot at x 143 is centred on it,
  // since 132 + 22/2 = 143.
  p.drawRoundedRect(QRectF(132, 96, 22, 40), 4, 4);
  p.setBrush(QColor(0x0c, 0x1a, 0x2b));
  p.drawEllipse(QPointF(143, 108), 4, 4);

  p.setPen(Qt::white);
  QFont title = p.font();
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  // The title starts at x 176, past the reader, and is centred vertically in the band from 76 to
  // 126.
  p.drawText(QRect(176, 76, 250, 50), Qt::AlignLeft | Qt::AlignVCenter, Q(startup::ApplicationTitle));
  QFont small = p.font();
  small.setPixelSize(15);
  small.setBold(false);
  p.setFont(small);
  p.setPen(QColor(0xc8, 0xd6, 0xe5));
  // With an empty version the line is left out, so no bare "Version " is drawn.
  if (!version.isEmpty()) p.drawText(QRect(178, 126, 250, 24), Qt::AlignLeft | Qt::AlignVCenter, "Version " + version);
  return picture;
}

}  // namespace

std::unique_ptr<QSplashScreen> MakeSplashScreen(const QString& version) {
  auto splash = std::make_unique<QSplashScreen>(SplashPicture(version));
  splash->setObjectName("Splash");
  return splash;
}

// CustomizeWindowHint with only WindowTitleHint asks for a title bar without the default buttons.
// The version is read in the initializer because the body needs it for the splash.
TfAreaSelect::TfAreaSelect(const QString& programPath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FProgramPath(programPath),
      FVersion(QString::fromStdString(comm::GetExeVersion(programPath.toStdString()))) {
  // The splash is shown before any widget is built, so it covers the time the caller spends
  // filling the dialog.
  FSplash = MakeSplashScreen(FVersion);
  FSplash->show();

  setObjectName("fAreaSelect");
  setWindowTitle("Please select a customer area");
  setModal(true);

  auto* lAreaList = new QLabel("Area list", this);
  lAreaList->setObjectName("lAreaList");

  dbgAreas = new QTableWidget(0, 1, this);
  dbgAreas->setObjectName("dbgAreas");
  dbgAreas->setHorizontalHeaderLabels({Q(dme::TDMEData::DisplayLabel("A_NAME"))});
  dbgAreas->horizontalHeader()->setStretchLastSection(true);
  dbgAreas->verticalHeader()->setVisible(false);
  // Whole-row, single, read-only selection means currentRow names exactly one area.
  dbgAreas->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbgAreas->setSelectionMode(QAbstractItemView::SingleSelection);
  dbgAreas->setEditTriggers(QAbstractItemView::NoEditTriggers);

  auto* bOk = new QPushButton("Ok", this);
  bOk->setObjectName("bOk");
  bOk->setDefault(true);
  auto* bNew = new QPushButton("New", this);
  bNew->setObjectName("bNew");
  auto* bExit = new QPushButton("Exit", this);
  bExit->setObjectName("bExit");

  auto* lLanguage = new QLabel("Language:", this);
  lLanguage->setObjectName("lLanguage");
  cbLanguage = new QComboBox(this);
  cbLanguage->setObjectName("cbLanguage");
  // The entries go in LanguageNames order, so a box index is also LanguageValue's index.
  for (std::string_view name : startup::LanguageNames) cbLanguage->addItem(Q(name));
  cbLanguage->setCurrentIndex(0);
  auto* bChange = new QPushButton("Change", this);
  bChange->setObjectName("bChange");

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(bOk);
  buttons->addWidget(bNew);
  buttons->addWidget(bExit);
  buttons->addStretch(1);

  auto* grid = new QGridLayout(this);
  grid->addWidget(lAreaList, 0, 0, 1, 3);
  grid->addWidget(dbgAreas, 1, 0, 1, 3);
  grid->addLayout(buttons, 1, 3);
  grid->addWidget(lLanguage, 2, 0);
  grid->addWidget(cbLanguage, 2, 1);
  grid->addWidget(bChange, 2, 2);
  grid->setColumnStretch(1, 1);
  resize(440, 300);

  // These codes become exec()'s result, and the start-up compares against them.
  connect(bOk, &QPushButton::clicked, this, [this] { done(arOk); });
  connect(bNew, &QPushButton::clicked, this, [this] { done(arNew); });
  connect(bExit, &QPushButton::clicked, this, [this] { done(arExit); });
  connect(bChange, &QPushButton::clicked, this, [this] { ChangeLanguage(); });
}

TfAreaSelect::~TfAreaSelect() = default;

// Table row i shows FAreas[i], and ChosenArea relies on that match.
void TfAreaSelect::SetAreas(std::vector<dme::TAreaRow> areas) {
  FAreas = std::move(areas);
  dbgAreas->setRowCount(static_cast<int>(FAreas.size()));
  for (int i = 0; i < static_cast<int>(FAreas.size()); ++i)
    dbgAreas->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(FAreas[i].A_NAME)));
  // With row 0 preselected, pressing Ok without a click picks the first area.
  if (!FAreas.empty()) dbgAreas->selectRow(0);
}

// If there is no current row (currentRow is -1), the first area is used. For example, with 3 areas
// and row -1 the result is FAreas[0].
std::optional<dme::TAreaRow> TfAreaSelect::ChosenArea() const {
  if (FAreas.empty()) return std::nullopt;
  int row = dbgAreas->currentRow();
  if (row < 0 || row >= static_cast<int>(FAreas.size())) row = 0;
  return FAreas[static_cast<size_t>(row)];
}

// Afterwards FSplash is empty, so showEvent closes nothing and Splash() returns null.
std::unique_ptr<QSplashScreen> TfAreaSelect::TakeSplash() { return std::move(FSplash); }

void TfAreaSelect::reject() { done(arExit); }

void TfAreaSelect::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The splash closes only once the dialog is actually shown. The dialog is then centred using its
  // frame geometry, title bar included.
  if (FSplash) FSplash->close();
  if (QScreen* s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TfAreaSelect::ChangeLanguage() {
  // Only indexes 0 and 1 have a value, so choosing "Italiano" writes nothing. A failed write is
  // only traced.
  if (std::optional<std::string> value = startup::LanguageValue(cbLanguage->currentIndex())) {
    if (!WriteLanguage(FProgramPath, QString::fromStdString(*value)))
      comm::trace::Error(startup::TraceCategory,
                         "The language choice could not be written to " + LocalesFile().toStdString());
  }
  // The dialog ends as Exit whether or not the write succeeded, so the new language applies from
  // the next start.
  done(arExit);
}

}  // namespace ui
