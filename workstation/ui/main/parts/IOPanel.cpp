#include "IOPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "IOTexts.h"
#include "Platform.h"

namespace mainparts {

namespace {

constexpr int kColumns = 4;
constexpr int kIconSize = 16;
constexpr int kButtonWidth = 130;

// Object names of the buttons (controls of our own naming): bInput<i> for
// input i, bOutput<k> for output k.
QString ButtonName(bool outputs, int index) {
  return outputs ? QStringLiteral("bOutput%1").arg(index + 1) : QStringLiteral("bInput%1").arg(index);
}

}  // namespace

QIcon TIOPanel::StateIcon(bool bitSet) { return LampIcon(bitSet ? ioiStateSet : ioiStateClear); }

QIcon TIOPanel::LampIcon(TIOImage image) {
  QPixmap pm(kIconSize, kIconSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(2.5, 2.5, kIconSize - 5, kIconSize - 5);
  // The even states (Active, Open, Ready, Disarm) light the lamp; the odd
  // ones (Inactive, Short, Normal, Alarm, Arm) leave it dark; a state not
  // known shows a grey lamp with a hollow middle.
  switch (image) {
    case ioiStateClear:
      p.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 1.5));
      p.setBrush(QColor(0x43, 0xa0, 0x47));
      break;
    case ioiStateUnknown:
      p.setPen(QPen(QColor(0x9e, 0x9e, 0x9e), 1.5, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      break;
    default:
      p.setPen(QPen(QColor(0x61, 0x61, 0x61), 1.5));
      p.setBrush(QColor(0xe0, 0xe0, 0xe0));
      break;
  }
  p.drawEllipse(r);
  p.end();
  return QIcon(pm);
}

TIOPanel::TIOPanel(QWidget* parent) : QGroupBox(QStringLiteral("Input and Output states and control"), parent) {
  setObjectName(QStringLiteral("gbIOs"));
  auto* box = new QVBoxLayout(this);

  auto makeGroup = [&](const QString& labelName, const QString& caption, const QString& name,
                       QWidget*& group, QGridLayout*& layout) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(labelName);
    box->addWidget(label);
    group = new QWidget(this);
    group->setObjectName(name);
    layout = new QGridLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(group);
  };
  makeGroup(QStringLiteral("lInputStates"), QStringLiteral("Input states"), QStringLiteral("bgInputs"), inputs_,
            inputsLayout_);
  makeGroup(QStringLiteral("lOutputStates"), QStringLiteral("Output states"), QStringLiteral("bgOutputs"), outputs_,
            outputsLayout_);
  box->addStretch(1);
}

void TIOPanel::UpdateIOs(comm::TBaseController* controller) {
  std::vector<TIOButtonText> inputs, outputs;
  if (controller) {
    inputs = InputTexts(*controller);
    outputs = OutputTexts(*controller);
  }
  Rebuild(inputs_, inputsLayout_, inputButtons_, inputs, false);
  Rebuild(outputs_, outputsLayout_, outputButtons_, outputs, true);
}

void TIOPanel::Rebuild(QWidget* group, QGridLayout* layout, std::vector<QToolButton*>& buttons,
                       const std::vector<TIOButtonText>& texts, bool outputs) {
  // Surplus buttons leave the layout and the screen now and are freed once
  // control is back in the event loop: one of them may be the button whose
  // click is being handled.
  while (buttons.size() > texts.size()) {
    QToolButton* b = buttons.back();
    buttons.pop_back();
    layout->removeWidget(b);
    b->hide();
    b->setObjectName(QString());
    b->disconnect(this);
    b->deleteLater();
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    const int index = static_cast<int>(i);
    if (i == buttons.size()) {
      auto* b = new QToolButton(group);
      b->setObjectName(ButtonName(outputs, index));
      b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      b->setIconSize(QSize(kIconSize, kIconSize));
      b->setMinimumWidth(kButtonWidth);
      b->setAutoRaise(false);
      if (outputs) connect(b, &QToolButton::clicked, this, [this, index] { OutputClicked(index); });
      layout->addWidget(b, index / kColumns, index % kColumns);
      buttons.push_back(b);
    }
    QToolButton* b = buttons[i];
    const TIOButtonText& t = texts[i];
    b->setText(QString::fromStdString(t.Caption));
    b->setToolTip(QString::fromStdString(t.Hint));
    b->setIcon(t.Image == ioiNone ? QIcon() : LampIcon(t.Image));
    b->setToolButtonStyle(t.Image == ioiNone ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    b->setEnabled(t.Enabled);
    b->setVisible(true);
  }
}

void TIOPanel::OutputClicked(int buttonIndex) {
  // Nothing of this panel is used after the send: the driver may report the
  // new state at once, and that rebuilds the panel.
  comm::Guarded("TIOPanel::OutputClicked", [this, buttonIndex] {
    comm::TBaseController* controller = lookup_ ? lookup_() : nullptr;
    SendOutputToggle(controller, buttonIndex);
  });
}

}  // namespace mainparts
