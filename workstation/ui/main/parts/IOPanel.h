// The I/O panel of the Controllers tab (`gbIOs`): one button per input of the
// selected controller under "Input states" (`bgInputs`) and one per output
// from output 1 under "Output states" (`bgOutputs`). A click on an output
// button toggles that output.
//
// The panel keeps no controller: the rebuild reads the controller it is
// given, and a click asks the lookup for the controller anew (the window
// answers with the selected port's controller at the selected bus address),
// because the controller can be gone by the time the user clicks.
//
// A driver may report the new output state while the click is still being
// handled, so UpdateIOs runs inside the button's own clicked signal: the
// rebuild therefore never deletes a button at once. It reuses the buttons it
// has and hands surplus ones to deleteLater.
#pragma once

#include <QGroupBox>
#include <QIcon>
#include <functional>
#include <vector>

#include "IOTexts.h"

class QToolButton;
class QWidget;
class QGridLayout;

namespace comm {
class TBaseController;
}

namespace mainparts {

class TIOPanel : public QGroupBox {
  Q_OBJECT

 public:
  // The controller a click acts on, looked up when the click comes; nullptr
  // when there is none.
  using TControllerLookup = std::function<comm::TBaseController*()>;

  explicit TIOPanel(QWidget* parent = nullptr);

  void SetControllerLookup(TControllerLookup lookup) { lookup_ = std::move(lookup); }
  // Redraws both groups from `controller`; nullptr empties them.
  void UpdateIOs(comm::TBaseController* controller);

  QWidget* Inputs() const { return inputs_; }
  QWidget* Outputs() const { return outputs_; }
  // The buttons of the last rebuild, in order.
  const std::vector<QToolButton*>& InputButtons() const { return inputButtons_; }
  const std::vector<QToolButton*>& OutputButtons() const { return outputButtons_; }

  // The two pictures of a button: a lit lamp for a clear state bit (Active),
  // a dark one for a set bit (Inactive).
  static QIcon StateIcon(bool bitSet);
  // The picture of a button's lamp, the grey one of a state not known included.
  static QIcon LampIcon(TIOImage image);

 private:
  void Rebuild(QWidget* group, QGridLayout* layout, std::vector<QToolButton*>& buttons,
               const std::vector<TIOButtonText>& texts, bool outputs);
  void OutputClicked(int buttonIndex);

  TControllerLookup lookup_;
  QWidget* inputs_ = nullptr;
  QWidget* outputs_ = nullptr;
  QGridLayout* inputsLayout_ = nullptr;
  QGridLayout* outputsLayout_ = nullptr;
  std::vector<QToolButton*> inputButtons_;
  std::vector<QToolButton*> outputButtons_;
};

}  // namespace mainparts
