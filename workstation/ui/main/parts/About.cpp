/*
 * Draws the about box's picture in code and lays out the dialog. The picture sits to the left of
 * the name, version and comments labels, with OK below all of them.
 */
#include "About.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace mainparts {

QPixmap TfAbout::Picture() {
  // A controller's key pad: a rounded case with a lamp and a key slot.
  constexpr int kSize = 64;
  // The pixmap is cleared to transparent, so only the painted shapes show. Shapes are drawn in
  // order, case, lamp, key pad, slot, each over the ones before it.
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x1a, 0x3c, 0x6e), 2));
  p.setBrush(QColor(0x2e, 0x6d, 0xb4));
  p.drawRoundedRect(QRectF(10, 4, 44, 56), 8, 8);
  p.setBrush(QColor(0x66, 0xbb, 0x6a));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(27, 10, 10, 10));
  p.setBrush(QColor(0xe3, 0xf2, 0xfd));
  p.drawRoundedRect(QRectF(18, 28, 28, 24), 4, 4);
  p.setBrush(QColor(0x1a, 0x3c, 0x6e));
  p.drawRect(QRectF(30, 33, 4, 14));
  // The painter is ended before the pixmap is returned, so no painter still holds it.
  p.end();
  return pm;
}

TfAbout::TfAbout(const QString& productName, const QString& version, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fAbout"));
  setWindowTitle(QStringLiteral("Относно"));

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("ProgramIcon"));
  picture->setPixmap(Picture());
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  productName_ = new QLabel(productName, this);
  productName_->setObjectName(QStringLiteral("ProductName"));
  QFont bold = productName_->font();
  bold.setBold(true);
  // The product name is bold and 1.3 times the label's point size.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  productName_->setFont(bold);

  version_ = new QLabel(version, this);
  version_->setObjectName(QStringLiteral("Version"));

  // The comments label has no text of its own.
  auto* comments = new QLabel(this);
  comments->setObjectName(QStringLiteral("Comments"));
  comments->setWordWrap(true);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  // The picture spans the three label rows, and OK spans both columns, centered.
  grid->addWidget(picture, 0, 0, 3, 1);
  grid->addWidget(productName_, 0, 1);
  grid->addWidget(version_, 1, 1);
  grid->addWidget(comments, 2, 1);
  grid->addWidget(ok, 3, 0, 1, 2, Qt::AlignHCenter);
  grid->setColumnMinimumWidth(1, 220);
  // The dialog takes the layout's size and cannot be resized. The text column is at least 220
  // pixels wide.
  grid->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace mainparts
