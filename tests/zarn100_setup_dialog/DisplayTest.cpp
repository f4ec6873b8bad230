// What the Zarn100 dialog shows: texts, selections, the caption, the
// controls that are never enabled.
#include <gtest/gtest.h>

#include "SetupDialogHelpers.h"
#include "Texts.h"
#include "WidgetDump.h"
#include "Zarn100Setup.h"

namespace {

using D = dlgtest::Dialog<ui::TfZarn100Setup>;

TEST(Zarn100DialogDisplay, WhatTheUserSees) {
  D d(dlgtest::Zarn100Text());
  // Radio buttons carry no names; their items are checked below.
  EXPECT_EQ(guitest::DumpWidgets(d.dlg.get()).toStdString(),
      "TfZarn100Setup ui::TfZarn100Setup visible=1 enabled=1 \"Zarn100 Setup (14.12.2026 10:00:00)\"\n"
      "lID QLabel visible=1 enabled=1 \"Адрес:\"\n"
      "ID QComboBox visible=1 enabled=0 \"3\"\n"
      "lCtrlMode QLabel visible=1 enabled=1 \"Режим:\"\n"
      "CtrlMode QComboBox visible=1 enabled=0 \"1 врата\"\n"
      "gbReadersMode QGroupBox visible=1 enabled=1 \"Режими на работа на четците\"\n"
      "lR1 QLabel visible=1 enabled=1 \"Четец 1\"\n"
      "R1Mode QComboBox visible=1 enabled=1 \"Само карта\"\n"
      "lR2 QLabel visible=1 enabled=1 \"Четец 2\"\n"
      "R2Mode QComboBox visible=1 enabled=1 \"Карта и ПИН код\"\n"
      "gbDurres QGroupBox visible=1 enabled=1 \"Durres режим Врата 1\"\n"
      "DModeR1 QGroupBox visible=1 enabled=1 \"\"\n"
      "lPassR1 QLabel visible=1 enabled=1 \"Парола:\"\n"
      "DPassR1 QLineEdit visible=1 enabled=1 \"12\"\n"
      "lDurresHint QLabel visible=0 enabled=1 \"not reported by the device\"\n"
      "APB QGroupBox visible=1 enabled=1 \"Anti Pass Back\"\n"
      "Button1 QPushButton visible=1 enabled=1 \"Таблица за входове и изходи\"\n"
      "Button2 QPushButton visible=1 enabled=0 \"Времеви графици\"\n"
      "Button3 QPushButton visible=1 enabled=0 \"Празници\"\n"
      "gbSystemData QGroupBox visible=1 enabled=1 \"System Data\"\n"
      "lCtrlType QLabel visible=1 enabled=1 \"Тип: \"\n"
      "CtrlType QLabel visible=1 enabled=1 \"Zarn100\"\n"
      "lModel QLabel visible=1 enabled=1 \"Модел: \"\n"
      "Model QLabel visible=1 enabled=1 \"Z100\"\n"
      "lSWVersion QLabel visible=1 enabled=1 \"Софтуер: \"\n"
      "SWVersion QLabel visible=1 enabled=1 \"12\"\n"
      "lHWSN QLabel visible=1 enabled=1 \"Сериен No: \"\n"
      "HWSN QLabel visible=1 enabled=1 \"0000123456\"\n"
      "lCardCount QLabel visible=1 enabled=1 \"Карти :\"\n"
      "CardCount QLabel visible=1 enabled=1 \"3\"\n"
      "bOK QPushButton visible=1 enabled=1 \"OK\"\n"
      "bCancel QPushButton visible=1 enabled=1 \"Cancel\"\n");
}

TEST(Zarn100DialogDisplay, SelectionsFromTheText) {
  struct Row {
    const char* name;
    dlgtest::TKeys changes;
    int id, r1, r2, duress, apb;
    const char* password;
    const char* type;
  };
  const std::vector<Row> rows = {
      {"address 3", {}, 3, 0, 1, 0, 0, "12", "Zarn100"},
      {"address 10, modes on", {{"HWID", "10"}, {"R1Mode", "2"}, {"DurresModeR1", "1"}, {"APB", "1"}},
       10, 1, 1, 1, 1, "12", "Zarn100"},
      {"address 11: no selection", {{"HWID", "11"}}, -1, 0, 1, 0, 0, "12", "Zarn100"},
      {"values no item stands for",
       {{"R1Mode", "0"}, {"R2Mode", "3"}, {"DurresModeR1", "5"}, {"APB", "3"}, {"DurresPassR1", "150"}},
       3, -1, -1, -1, -1, "150", "Zarn100"},
      {"missing or not numbers",
       {{"HWID", "<none>"}, {"R1Mode", "x"}, {"R2Mode", "<none>"}, {"DurresModeR1", ""}, {"APB", "<none>"},
        {"DurresPassR1", "<none>"}},
       -1, -1, -1, -1, -1, "", "Zarn100"},
      {"type 1", {{"ControllerType", "1"}}, 3, 0, 1, 0, 0, "12", "RFL200C"},
      {"type -1", {{"ControllerType", "-1"}}, 3, 0, 1, 0, 0, "12", "Unknown"},
      {"type 255 is -1 as a signed byte", {{"ControllerType", "255"}}, 3, 0, 1, 0, 0, "12", "Unknown"},
      {"type 40", {{"ControllerType", "40"}}, 3, 0, 1, 0, 0, "12", "Unknown"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    D d(dlgtest::With(dlgtest::Zarn100Text(), r.changes));
    EXPECT_EQ(d.Find<QComboBox>("ID")->currentIndex(), r.id);
    EXPECT_EQ(d.Find<QComboBox>("R1Mode")->currentIndex(), r.r1);
    EXPECT_EQ(d.Find<QComboBox>("R2Mode")->currentIndex(), r.r2);
    EXPECT_EQ(dlgtest::RadioIndex(d.Find("DModeR1")), r.duress);
    EXPECT_EQ(dlgtest::RadioIndex(d.Find("APB")), r.apb);
    EXPECT_EQ(d.Find<QLineEdit>("DPassR1")->text().toStdString(), r.password);
    EXPECT_EQ(d.Label("CtrlType").toStdString(), r.type);
  }
}

TEST(Zarn100DialogDisplay, ListsAndCaption) {
  D d(dlgtest::Zarn100Text());
  QStringList addresses;
  for (int a = 0; a <= 10; ++a) addresses << QString::number(a);
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("ID")), addresses);
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("CtrlMode")), QStringList{"1 врата"});
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("R1Mode")), (QStringList{"Само карта", "Карта и ПИН код"}));
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("R2Mode")), (QStringList{"Само карта", "Карта и ПИН код"}));
  EXPECT_EQ(dlgtest::RadioItems(d.Find("DModeR1")), (QStringList{"Изключен", "Включен"}));
  EXPECT_EQ(dlgtest::RadioItems(d.Find("APB")), (QStringList{"Изключен", "Включен"}));
  for (const char* c : {"ID", "CtrlMode", "R1Mode", "R2Mode"})
    EXPECT_FALSE(d.Find<QComboBox>(c)->isEditable()) << c;
  EXPECT_EQ(d.dlg->windowTitle(), "Zarn100 Setup (14.12.2026 10:00:00)");
  // Radio groups: two columns (both buttons on one row).
  for (const char* g : {"DModeR1", "APB"}) {
    auto buttons = ui::RadioButtons(d.Find(g))->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y()) << g;
    EXPECT_LT(buttons[0]->x(), buttons[1]->x()) << g;
  }
}

TEST(Zarn100DialogDisplay, NeverEnabled) {
  D d(dlgtest::Zarn100Text());
  auto disabled = [&] {
    for (const char* n : {"ID", "CtrlMode", "Button2", "Button3"}) EXPECT_FALSE(d.Find(n)->isEnabled()) << n;
    EXPECT_TRUE(d.Find("Button1")->isEnabled());
  };
  disabled();
  // User actions refresh the window from its state: still disabled.
  d.ChooseText("R1Mode", "Карта и ПИН код");
  d.Pick("APB", "Включен");
  d.Type("DPassR1", "5");
  disabled();
  // Nor can the window-free form be made to select in them.
  d.dlg->Form().UserSelect("ID", 5);
  d.dlg->Form().UserSelect("CtrlMode", 0);
  EXPECT_FALSE(d.dlg->Form().View()["ID"].Changed);
  EXPECT_EQ(d.dlg->Form().View()["ID"].Index, 3);
}

}  // namespace
