// The widget dump shows what a user sees: names, visibility, enabling, texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "GuiApp.h"
#include "WidgetDump.h"

TEST(WidgetDump, ListsNamedWidgetsAndActionsInTreeOrder) {
  guitest::App();
  QDialog dialog;
  dialog.setObjectName("fDemo");
  dialog.setWindowTitle("Demo");
  auto* layout = new QVBoxLayout(&dialog);
  auto* group = new QGroupBox("Group");  // unnamed: left out, its children kept
  auto* inner = new QVBoxLayout(group);
  auto* box = new QCheckBox("Alarm \"A\"");
  box->setObjectName("cbAlarm");
  box->setChecked(true);
  inner->addWidget(box);
  layout->addWidget(group);
  auto* edit = new QLineEdit("text");
  edit->setObjectName("eText");
  edit->setEnabled(false);
  layout->addWidget(edit);
  auto* combo = new QComboBox;
  combo->setObjectName("cbChoice");
  combo->addItems({"first", "second"});
  combo->setCurrentIndex(1);
  layout->addWidget(combo);
  auto* hidden = new QLabel("two\nlines");
  hidden->setObjectName("lHidden");
  hidden->setVisible(false);
  layout->addWidget(hidden);
  auto* ok = new QPushButton("OK");
  ok->setObjectName("bOK");
  layout->addWidget(ok);
  auto* action = new QAction("Send", &dialog);
  action->setObjectName("aSend");
  action->setEnabled(false);

  EXPECT_EQ(guitest::DumpWidgets(&dialog),
            "fDemo QDialog visible=1 enabled=1 \"Demo\"\n"
            "cbAlarm QCheckBox visible=1 enabled=1 \"[x] Alarm \\\"A\\\"\"\n"
            "eText QLineEdit visible=1 enabled=0 \"text\"\n"
            "cbChoice QComboBox visible=1 enabled=1 \"second\"\n"
            "lHidden QLabel visible=0 enabled=1 \"two\\nlines\"\n"
            "bOK QPushButton visible=1 enabled=1 \"OK\"\n"
            "aSend QAction visible=1 enabled=0 \"Send\"\n");
}
