// The I/O panel on the offscreen platform: buttons, captions and hints from a
// controller, clicks on output buttons, and a driver that reports the new
// output state while the click is still being handled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "BaseController.h"
#include "GuiApp.h"
#include "IOPanel.h"
#include "WidgetDump.h"

using namespace mainparts;

namespace {

// A driver whose output command takes effect at once: it stores the new state
// (which raises OnIONotify, as a driver does on the reply) and, when told to,
// also drops outputs, so the rebuild that follows has fewer buttons.
class InstantController : public comm::TBaseController {
 public:
  explicit InstantController(uint32_t id = 1) : comm::TBaseController(id, id) {}
  struct TSent {
    uint8_t Output;
    int32_t TimeMS;
    comm::TIOStates Value;
    bool operator==(const TSent&) const = default;
  };
  std::vector<TSent> Sent;
  int32_t OutputsAfterSend = -1;

  void SetHWOutputControl(uint8_t OutputIndex, int32_t TimeMS, comm::TIOStates Value) override {
    Sent.push_back({OutputIndex, TimeMS, Value});
    SetHWOutputs(OutputIndex, Value);
    if (OutputsAfterSend >= 0) {
      SetHWOutputsCount(OutputsAfterSend);
      if (OnIONotify) OnIONotify(this, comm::iotOutput, OutputIndex, Value, 0);
    }
  }
};

void Configure(InstantController& c, int outputs) {
  c.SetHWInputsCount(4);
  c.SetHWInputsFunctions(0, comm::iofSystemVoltage);
  c.SetHWInputsFunctions(1, comm::iofExit);
  c.SetHWInputsFunctions(2, comm::iofTemperature);
  c.SetHWInputsFunctions(3, comm::iofDoorContact);
  c.SetHWInputs(0, 0, 1225);
  c.SetHWInputs(1, 0, comm::ieLow);
  c.SetHWInputs(2, 0, 235);
  c.SetHWInputs(3, 0, comm::ieHigh);
  c.SetHWOutputsCount(outputs);
  for (int k = 0; k < outputs; ++k) {
    c.SetHWOutputsFunctions(static_cast<uint8_t>(k), k == 2 ? comm::iofSiren : comm::iofDoorRelay);
    c.SetHWOutputs(static_cast<uint8_t>(k), comm::ieLow);
  }
  c.SetConfigReady(true);
}

// Press and release over the button, as the user's click arrives.
void UserClick(QToolButton* b) {
  ASSERT_TRUE(b->isVisible());
  const QPointF pos = QRectF(b->rect()).center();
  QMouseEvent press(QEvent::MouseButtonPress, pos, b->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(b, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, b->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(b, &release);
}

class IOPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    guitest::App();
    // The panel sits in a window, as on the Controllers tab.
    host = std::make_unique<QWidget>();
    panel = new TIOPanel(host.get());
    panel->resize(640, 300);
    host->resize(640, 300);
    host->show();
  }
  void TearDown() override {
    host.reset();
    guitest::ProcessEvents();
  }
  std::unique_ptr<QWidget> host;
  TIOPanel* panel = nullptr;
};

TEST_F(IOPanel, NamesCaptionsAndHints) {
  InstantController c;
  Configure(c, 4);
  panel->UpdateIOs(&c);
  guitest::ProcessEvents();
  EXPECT_EQ(guitest::DumpWidgets(panel).toStdString(),
            "gbIOs mainparts::TIOPanel visible=1 enabled=1 \"Input and Output states and control\"\n"
            "lInputStates QLabel visible=1 enabled=1 \"Input states\"\n"
            "bgInputs QWidget visible=1 enabled=1 \"\"\n"
            "bInput0 QToolButton visible=1 enabled=1 \"12.25 V\"\n"
            "bInput1 QToolButton visible=1 enabled=1 \"Exit button\"\n"
            "bInput2 QToolButton visible=1 enabled=1 \"23.50 °C\"\n"
            "bInput3 QToolButton visible=1 enabled=1 \"Door contact\"\n"
            "lOutputStates QLabel visible=1 enabled=1 \"Output states\"\n"
            "bgOutputs QWidget visible=1 enabled=1 \"\"\n"
            "bOutput1 QToolButton visible=1 enabled=1 \"Door relay\"\n"
            "bOutput2 QToolButton visible=1 enabled=1 \"Siren\"\n"
            "bOutput3 QToolButton visible=1 enabled=1 \"Door relay\"\n");
  const auto& in = panel->InputButtons();
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0]->toolTip(), "12.25 V");
  EXPECT_EQ(in[1]->toolTip(), "Exit button: Inactive");
  EXPECT_EQ(in[2]->toolTip(), "23.50 °C");
  EXPECT_EQ(in[3]->toolTip(), "Door contact: Active");
  EXPECT_EQ(panel->OutputButtons()[1]->toolTip(), "Siren: Inactive");
  // Measured values have no picture; states have one of two by the low bit.
  EXPECT_TRUE(in[0]->icon().isNull());
  EXPECT_TRUE(in[2]->icon().isNull());
  const QImage set = in[1]->icon().pixmap(16, 16).toImage();
  const QImage clear = in[3]->icon().pixmap(16, 16).toImage();
  EXPECT_FALSE(set.isNull());
  EXPECT_FALSE(clear.isNull());
  EXPECT_NE(set, clear);
  EXPECT_EQ(set, TIOPanel::StateIcon(true).pixmap(16, 16).toImage());
  EXPECT_EQ(clear, TIOPanel::StateIcon(false).pixmap(16, 16).toImage());
  // "Active" reads as a lit (green) lamp, "Inactive" as a dark (grey) one.
  const QColor active = clear.pixelColor(8, 8), inactive = set.pixelColor(8, 8);
  EXPECT_GT(active.green(), active.red() + 60) << active.name().toStdString();
  EXPECT_LT(std::abs(inactive.green() - inactive.red()), 20) << inactive.name().toStdString();
}

TEST_F(IOPanel, NoControllerEmptiesBothGroups) {
  InstantController c;
  Configure(c, 3);
  panel->UpdateIOs(&c);
  panel->UpdateIOs(nullptr);
  EXPECT_TRUE(panel->InputButtons().empty());
  EXPECT_TRUE(panel->OutputButtons().empty());
  guitest::ProcessEvents();
  EXPECT_TRUE(panel->Inputs()->findChildren<QToolButton*>().isEmpty());
  EXPECT_TRUE(panel->Outputs()->findChildren<QToolButton*>().isEmpty());
}

TEST_F(IOPanel, ClickTogglesThroughTheControllerLookedUpAtClickTime) {
  auto shown = std::make_unique<InstantController>(1);
  Configure(*shown, 5);
  panel->UpdateIOs(shown.get());
  // The controller shown is gone before the click; the lookup answers with
  // the one now on the port at that address.
  shown.reset();
  InstantController now(1);
  Configure(now, 5);
  now.SetHWOutputs(2, comm::ieArm);
  comm::TBaseController* answer = &now;
  int lookups = 0;
  panel->SetControllerLookup([&] {
    ++lookups;
    return answer;
  });

  UserClick(panel->OutputButtons()[0]);  // output 1: Low -> High for 5
  UserClick(panel->OutputButtons()[1]);  // output 2: Arm -> Disarm
  EXPECT_EQ(lookups, 2);
  const std::vector<InstantController::TSent> expected = {{1, 5, comm::ieHigh}, {2, 0, comm::ieDisarm}};
  EXPECT_EQ(now.Sent, expected);

  // No controller at the address, or one whose configuration is not read: nothing is sent.
  answer = nullptr;
  UserClick(panel->OutputButtons()[0]);
  answer = &now;
  now.SetConfigReady(false);
  UserClick(panel->OutputButtons()[0]);
  EXPECT_EQ(now.Sent, expected);
  // Without a lookup a click does nothing.
  panel->SetControllerLookup(nullptr);
  now.SetConfigReady(true);
  UserClick(panel->OutputButtons()[0]);
  EXPECT_EQ(now.Sent, expected);
}

// The driver reports the new output state from inside SetHWOutputControl, so
// the panel is rebuilt inside the clicked button's own signal.
TEST_F(IOPanel, RebuildInsideTheClickReusesTheButtons) {
  InstantController c;
  Configure(c, 4);
  int rebuilds = 0;
  c.OnIONotify = [&](comm::TBaseController* sender, comm::TIOTypes, uint8_t, comm::TIOStates, int32_t) {
    ++rebuilds;
    panel->UpdateIOs(sender);
  };
  panel->UpdateIOs(&c);
  panel->SetControllerLookup([&] { return &c; });
  const std::vector<QToolButton*> before = panel->OutputButtons();
  QPointer<QToolButton> clicked = before[1];

  UserClick(clicked);
  EXPECT_EQ(rebuilds, 1);
  ASSERT_FALSE(clicked.isNull());
  EXPECT_EQ(panel->OutputButtons(), before);
  EXPECT_EQ(clicked->toolTip(), "Siren: Active");
  EXPECT_EQ(clicked->icon().pixmap(16, 16).toImage(), TIOPanel::StateIcon(false).pixmap(16, 16).toImage());
  guitest::ProcessEvents();
  ASSERT_FALSE(clicked.isNull());

  UserClick(clicked);  // High -> Low
  const std::vector<InstantController::TSent> expected = {{2, 5, comm::ieHigh}, {2, 5, comm::ieLow}};
  EXPECT_EQ(c.Sent, expected);
  EXPECT_EQ(clicked->toolTip(), "Siren: Inactive");
}

TEST_F(IOPanel, RebuildInsideTheClickFreesSurplusButtonsLater) {
  InstantController c;
  Configure(c, 5);
  c.OnIONotify = [&](comm::TBaseController* sender, comm::TIOTypes, uint8_t, comm::TIOStates, int32_t) {
    panel->UpdateIOs(sender);
  };
  panel->UpdateIOs(&c);
  panel->SetControllerLookup([&] { return &c; });
  ASSERT_EQ(panel->OutputButtons().size(), 4u);
  QPointer<QToolButton> kept = panel->OutputButtons()[0];
  QPointer<QToolButton> clicked = panel->OutputButtons()[3];

  // Output 4 is clicked; the driver then has two outputs left, so the panel
  // keeps one button and the clicked one is surplus.
  c.OutputsAfterSend = 2;
  UserClick(clicked);
  ASSERT_EQ(c.Sent.size(), 1u);
  EXPECT_EQ(panel->OutputButtons().size(), 1u);
  // Still alive while its click is handled, but out of sight and nameless.
  ASSERT_FALSE(clicked.isNull());
  EXPECT_FALSE(clicked->isVisible());
  EXPECT_TRUE(clicked->objectName().isEmpty());
  guitest::ProcessEvents();
  EXPECT_TRUE(clicked.isNull());
  EXPECT_FALSE(kept.isNull());
  EXPECT_EQ(panel->Outputs()->findChildren<QToolButton*>().size(), 1);

  // More outputs again: new buttons after the kept one, named by output.
  c.OutputsAfterSend = -1;
  c.SetHWOutputsCount(4);
  panel->UpdateIOs(&c);
  ASSERT_EQ(panel->OutputButtons().size(), 3u);
  EXPECT_EQ(panel->OutputButtons()[0], kept.data());
  EXPECT_EQ(panel->OutputButtons()[2]->objectName(), "bOutput3");
  EXPECT_TRUE(panel->OutputButtons()[2]->isVisible());
}

}  // namespace
