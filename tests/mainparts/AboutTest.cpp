// The about box: its caption, labels and OK.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "About.h"
#include "GuiApp.h"
#include "WidgetDump.h"

using namespace mainparts;

namespace {

// The dialog is built with a product name and a version string; the dump below shows both as label
// texts, beside fixed labels that come from the dialog itself.
TEST(About, CaptionLabelsAndOk) {
  guitest::App();
  TfAbout about(QStringLiteral("Veltrana Tool"), QStringLiteral("3.2.0.41"));
  about.show();
  guitest::ProcessEvents();
  // Each dump line gives the object name, class, visibility, enabled state and text. The icon
  // label's text is empty because it holds a pixmap, which is checked on its own below.
  EXPECT_EQ(guitest::DumpWidgets(&about).toStdString(),
            "fAbout mainparts::TfAbout visible=1 enabled=1 \"Относно\"\n"
            "ProgramIcon QLabel visible=1 enabled=1 \"\"\n"
            "ProductName QLabel visible=1 enabled=1 \"Veltrana Tool\"\n"
            "Version QLabel visible=1 enabled=1 \"3.2.0.41\"\n"
            "Comments QLabel visible=1 enabled=1 \"\"\n"
            "OKButton QPushButton visible=1 enabled=1 \"OK\"\n");
  auto* picture = about.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());

  // OK must both accept and close the dialog: the result reads Accepted and the window is no
  // longer visible.
  about.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  EXPECT_EQ(about.result(), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
