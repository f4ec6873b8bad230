#include "LogFollow.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace mainwin {

namespace {

class TLogFollower : public QObject {
 public:
  explicit TLogFollower(QPlainTextEdit* pane) : QObject(pane), bar_(pane->verticalScrollBar()) {
    // Only the user's own scrolling (wheel, keys, the bar) decides whether
    // the pane follows; the layout moves the bar too when lines re-wrap.
    connect(bar_, &QAbstractSlider::actionTriggered, this,
            [this](int) { following_ = bar_->sliderPosition() >= bar_->maximum(); });
    connect(bar_, &QAbstractSlider::rangeChanged, this, [this](int, int) { KeepAtEnd(); });
    connect(bar_, &QAbstractSlider::valueChanged, this, [this](int) { KeepAtEnd(); });
  }

 private:
  void KeepAtEnd() {
    if (following_ && !bar_->isSliderDown() && bar_->value() != bar_->maximum()) bar_->setValue(bar_->maximum());
  }

  QScrollBar* bar_;
  bool following_ = true;
};

}  // namespace

void FollowEnd(QPlainTextEdit* pane) { new TLogFollower(pane); }

}  // namespace mainwin
