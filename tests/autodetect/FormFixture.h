// The tool's window on the virtual-time platform with the tool's profile:
// the fake is installed before the window is made and outlives it; every
// released port is freed before the fake goes. Discovery and update check
// stay on loopback.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTextDocument>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Channels.h"
#include "CommProfile.h"
#include "FakePlatform.h"
#include "GuiApp.h"
#include "Main.h"

namespace adtest {

using namespace std::chrono_literals;

// Options that keep everything on loopback; the update check keys on the
// built program's file.
inline autodetect::TForm1Options LoopbackOptions() {
  autodetect::TForm1Options o;
  o.DiscoveryTarget = "127.0.0.1";
  o.UpdateBaseUrl = "http://127.0.0.1:9";
  o.ProgramFile = AUTODETECT_PROGRAM;
  return o;
}

class FormTest : public testing::Test {
 protected:
  FormTest() {
    guitest::App();
    fake_.SetOnline(false);
  }
  void TearDown() override {
    w_.reset();
    fake_.RunPending();
    guitest::ProcessEvents();
    fake_.RunPending();
    EXPECT_TRUE(exceptions_.Reports().empty()) << exceptions_.Reports().front().Where << ": "
                                               << exceptions_.Reports().front().What;
  }

  autodetect::TForm1& Open(const autodetect::TForm1Options& o = LoopbackOptions()) {
    w_ = std::make_unique<autodetect::TForm1>(o);
    w_->show();
    return *w_;
  }

  // A bridge at ip that answers the discovery query after `delay`.
  void AddBridge(const std::string& ip, const std::string& answer, fake::Micros delay = 5ms) {
    fake_.AddUdpPeer([this, ip, answer, delay](const fake::UdpDatagram& d) {
      if (d.Port == autodetect::kDiscoveryPort && d.Bytes == autodetect::kDiscoveryQuery)
        fake_.InjectDatagram(d.FromPort, answer, ip, delay);
    });
  }
  // Runs past the discovery's collection window.
  void FinishDiscovery() {
    fake_.Advance(600ms);
    fake_.RunPending();
  }

  autodetect::TChannelWidget* Channel(const char* header) const {
    auto* c = w_->FindChannel(header);
    EXPECT_NE(c, nullptr) << header;
    return c;
  }
  std::vector<std::string> Headers() const {
    std::vector<std::string> out;
    for (auto* c : w_->Channels()) out.push_back(c->Channel().Header);
    return out;
  }
  // A click on an anchor of the channel's notes.
  static void Click(autodetect::TChannelWidget* c, const QString& anchor) {
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Notes(), nullptr);
    emit c->Notes()->linkActivated(anchor);
  }
  static void ClickDetect(autodetect::TChannelWidget* c) {
    ASSERT_NE(c, nullptr);
    Click(c, QString::fromStdString(c->Channel().DetectTarget));
  }
  bool RunUntilFinished(autodetect::TChannelWidget* c, fake::Micros limit = 120s) {
    return fake_.AdvanceUntil([c] { return c->Item() == nullptr; }, limit);
  }

  fake::InstalledFakePlatform fake_;
  fake::ExceptionRecorder exceptions_;
  comm::TScopedCommProfile profile_{comm::TCommProfile::AutoDetectTool()};
  std::unique_ptr<autodetect::TForm1> w_;
};

// What a label or a tooltip shows: a text that looks like markup is shown
// as rich text unless the label is set to plain text.
inline QString Shown(const QString& text, Qt::TextFormat format = Qt::AutoText) {
  if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
  QTextDocument doc;
  doc.setHtml(text);
  return doc.toPlainText().replace(QChar::LineSeparator, '\n');
}
inline QString ShownToolTip(const QWidget* w) { return Shown(w->toolTip()); }

// A channel item as the user sees it: the state line, and the bar hidden,
// busy or with its figures.
struct ItemState {
  std::string Text;  // "" while the line is hidden
  bool Bar = false;
  bool Busy = false;
  int Maximum = 0;
  int Value = 0;
  bool operator==(const ItemState&) const = default;
  friend void PrintTo(const ItemState& s, std::ostream* os) {
    *os << "{\"" << s.Text << "\", ";
    if (!s.Bar)
      *os << "no bar";
    else if (s.Busy)
      *os << "busy";
    else
      *os << s.Value << "/" << s.Maximum;
    *os << "}";
  }
};
inline ItemState StateOf(const autodetect::TChannelWidget* c) {
  EXPECT_NE(c->Item(), nullptr);
  if (c->Item() == nullptr) return {};
  const QProgressBar* bar = c->Progress();
  ItemState s;
  s.Text = c->State()->isVisibleTo(c) ? c->State()->text().toStdString() : std::string();
  s.Bar = bar->isVisibleTo(c);
  if (s.Bar) {
    s.Busy = bar->minimum() == 0 && bar->maximum() == 0;
    s.Maximum = bar->maximum();
    s.Value = s.Busy ? 0 : bar->value();
  }
  return s;
}

// Every value a progress bar takes, with its maximum at that moment.
struct BarRecord {
  std::vector<int> Values;
  std::vector<int> Maxima;
  void Watch(QProgressBar* bar) {
    QObject::connect(bar, &QProgressBar::valueChanged, [this, bar](int v) {
      Values.push_back(v);
      Maxima.push_back(bar->maximum());
    });
  }
};

}  // namespace adtest
