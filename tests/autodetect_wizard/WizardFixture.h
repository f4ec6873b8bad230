// The wizard on the virtual-time platform: the fake is installed before the
// wizard is made and outlives it; every released port is freed before the
// fake goes.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AutoDetect.h"
#include "BasePort.h"
#include "CommProfile.h"
#include "FakePlatform.h"
#include "GuiApp.h"

namespace wiztest {

using namespace std::chrono_literals;

class WizardTest : public testing::Test {
 protected:
  WizardTest() { guitest::App(); }
  void TearDown() override {
    w_.reset();
    fake_.RunPending();
    guitest::ProcessEvents();
    EXPECT_TRUE(exceptions_.Reports().empty()) << exceptions_.Reports().front().Where << ": "
                                               << exceptions_.Reports().front().What;
  }

  // A new wizard, shown, with the main window's selected port address offered.
  ui::TfAutoDetect& Open(const std::optional<std::string>& selected = std::nullopt) {
    w_ = std::make_unique<ui::TfAutoDetect>();
    w_->OfferSelectedPort(selected);
    w_->show();
    return *w_;
  }

  template <class T>
  T* W(const char* name) const {
    auto* p = w_->findChild<T*>(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
  }
  int Page() const { return W<QStackedWidget>("Wizard")->currentIndex(); }
  QString PortState() const { return W<QLabel>("lPortState")->text(); }
  // Page 2 as the user sees it: the state line, the busy bar or its figures.
  struct Page2State {
    std::string Text;
    bool Busy = false;
    int Maximum = 0;
    int Value = 0;
    bool operator==(const Page2State&) const = default;
    friend void PrintTo(const Page2State& s, std::ostream* os) {
      *os << "{\"" << s.Text << "\", " << (s.Busy ? "busy" : "figures") << ", " << s.Value << "/" << s.Maximum
          << "}";
    }
  };
  Page2State Page2() const {
    auto* bar = W<QProgressBar>("pbDetecting");
    EXPECT_TRUE(bar->isVisibleTo(w_.get()));
    const bool busy = bar->minimum() == 0 && bar->maximum() == 0;
    return {PortState().toStdString(), busy, bar->maximum(), bar->value()};
  }
  void Next() { W<QPushButton>("bNext")->click(); }

  // Chooses the port by caption and the family by index, and starts the scan.
  void StartScan(const QString& port, int family) {
    auto* cb = W<QComboBox>("cbPort");
    const int i = cb->findText(port);
    ASSERT_GE(i, 0) << port.toStdString();
    cb->setCurrentIndex(i);
    ASSERT_EQ(Page(), ui::apChoosePort);
    Next();
    ASSERT_EQ(Page(), ui::apChooseController);
    W<QComboBox>("cbControllerType")->setCurrentIndex(family);
    Next();
    ASSERT_EQ(Page(), ui::apDetecting);
  }
  bool RunUntilResults(fake::Micros limit = 200s) {
    return fake_.AdvanceUntil([&] { return Page() == ui::apResults; }, limit);
  }
  std::vector<int> FoundAddresses() const {
    std::vector<int> out;
    auto* lb = W<QListWidget>("lbResult");
    for (int i = 0; i < lb->count(); ++i) out.push_back(lb->item(i)->data(Qt::UserRole).toInt());
    return out;
  }
  std::vector<std::string> FoundCaptions() const {
    std::vector<std::string> out;
    auto* lb = W<QListWidget>("lbResult");
    for (int i = 0; i < lb->count(); ++i) out.push_back(lb->item(i)->text().toStdString());
    return out;
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
  comm::TScopedCommProfile profile_{comm::TCommProfile::ServiceTool()};
  std::unique_ptr<ui::TfAutoDetect> w_;
};

}  // namespace wiztest
