// What the RFL200C dialog shows: texts, lists, selections and the caption.
#include <gtest/gtest.h>

#include "RFL200CSetup.h"
#include "RflLine.h"
#include "SetupDialogHelpers.h"
#include "WidgetDump.h"

namespace {

using D = dlgtest::Dialog<ui::TfRFL200CSetup>;

const std::string kText =
    "ControllerType=1\r\nHWID=1\r\nHWVersion=-1\r\nSWVersion=-1\r\nSerialNumber=-1\r\nCardCount=4\r\n"
    "ToggleMode=0\r\nRelayType=1\r\nRelayTime=5\r\nLedMode=0\r\nGenerated in=12.12.2026 16:51:28\r\n";

TEST(Rfl200cDialogDisplay, WhatTheUserSees) {
  D d(kText);
  // Radio buttons carry no names; their items are checked below.
  EXPECT_EQ(guitest::DumpWidgets(d.dlg.get()).toStdString(),
      "TfRFL200CSetup ui::TfRFL200CSetup visible=1 enabled=1 \"RFL200C Setup (12.12.2026 16:51:28)\"\n"
      "lID QLabel visible=1 enabled=1 \"Адрес:\"\n"
      "ID QComboBox visible=1 enabled=1 \"1\"\n"
      "rgToggle QGroupBox visible=1 enabled=1 \"Режим\"\n"
      "lToggleHint QLabel visible=0 enabled=1 \"not reported by the device\"\n"
      "rgLock QGroupBox visible=1 enabled=1 \"Заключване: \"\n"
      "lDoorTime QLabel visible=1 enabled=1 \"Време за отключване: \"\n"
      "cbRFL200CDoorTime QComboBox visible=1 enabled=1 \"5\"\n"
      "lLeds QLabel visible=1 enabled=1 \"Режим на диодите: \"\n"
      "cbRFL200CLeds QComboBox visible=1 enabled=1 \"Червен\"\n"
      "lLedsHint QLabel visible=0 enabled=1 \"not reported by the device\"\n"
      "gbSystemData QGroupBox visible=1 enabled=1 \"System Data\"\n"
      "lCtrlType QLabel visible=1 enabled=1 \"Тип: \"\n"
      "CtrlType QLabel visible=1 enabled=1 \"RFL200C\"\n"
      "lHWVersion QLabel visible=1 enabled=1 \"Хардуер: \"\n"
      "HWVersion QLabel visible=1 enabled=1 \"-1\"\n"
      "lSWVersion QLabel visible=1 enabled=1 \"Софтуер: \"\n"
      "SWVersion QLabel visible=1 enabled=1 \"-1\"\n"
      "lHWSN QLabel visible=1 enabled=1 \"Сериен No: \"\n"
      "HWSN QLabel visible=1 enabled=1 \"-1\"\n"
      "lCardCount QLabel visible=1 enabled=1 \"Карти :\"\n"
      "CardCount QLabel visible=1 enabled=1 \"4\"\n"
      "bOK QPushButton visible=1 enabled=1 \"OK\"\n"
      "bCancel QPushButton visible=1 enabled=1 \"Cancel\"\n");
}

TEST(Rfl200cDialogDisplay, ListsAndCaption) {
  D d(kText);
  QStringList addresses, times;
  for (int n = 0; n <= 254; ++n) {
    addresses << QString::number(n);
    if (n <= 99) times << QString::number(n);
  }
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("ID")), addresses);
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("cbRFL200CDoorTime")), times);
  EXPECT_EQ(dlgtest::Items(d.Find<QComboBox>("cbRFL200CLeds")), (QStringList{"Червен", "Зелен"}));
  EXPECT_EQ(dlgtest::RadioItems(d.Find("rgToggle")), (QStringList{"Нормален", "Тригерен"}));
  EXPECT_EQ(dlgtest::RadioItems(d.Find("rgLock")), (QStringList{"Fail Safe", "Fail Secure"}));
  for (const char* c : {"ID", "cbRFL200CDoorTime", "cbRFL200CLeds"}) {
    EXPECT_FALSE(d.Find<QComboBox>(c)->isEditable()) << c;
    EXPECT_TRUE(d.Find<QComboBox>(c)->isEnabled()) << c;
  }
  EXPECT_EQ(d.dlg->windowTitle(), "RFL200C Setup (12.12.2026 16:51:28)");
  for (const char* g : {"rgToggle", "rgLock"}) {
    auto buttons = ui::RadioButtons(d.Find(g))->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y()) << g;
    EXPECT_LT(buttons[0]->x(), buttons[1]->x()) << g;
  }
}

TEST(Rfl200cDialogDisplay, SelectionsFromTheText) {
  struct Row {
    const char* name;
    dlgtest::TKeys changes;
    int id, toggle, lock, time, led;
    const char* type;
  };
  const std::vector<Row> rows = {
      {"as read: relay time 5, red", {}, 1, 0, 1, 5, 0, "RFL200C"},
      {"address 254, toggle, green", {{"HWID", "254"}, {"ToggleMode", "1"}, {"LedMode", "1"}}, 254, 1, 1, 5, 1,
       "RFL200C"},
      {"relay time 100: no selection", {{"RelayTime", "100"}}, 1, 0, 1, -1, 0, "RFL200C"},
      {"values no item stands for",
       {{"HWID", "255"}, {"ToggleMode", "true"}, {"RelayType", "2"}, {"RelayTime", "255"}, {"LedMode", "2"}}, -1,
       -1, -1, -1, -1, "RFL200C"},
      {"missing", {{"HWID", "<none>"}, {"ToggleMode", "<none>"}, {"RelayType", ""}, {"LedMode", "x"}}, -1, -1, -1,
       5, -1, "RFL200C"},
      {"type 6", {{"ControllerType", "6"}}, 1, 0, 1, 5, 0, "Zarn100"},
      {"type -1", {{"ControllerType", "-1"}}, 1, 0, 1, 5, 0, "Unknown"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    D d(dlgtest::With(kText, r.changes));
    EXPECT_EQ(d.Find<QComboBox>("ID")->currentIndex(), r.id);
    EXPECT_EQ(dlgtest::RadioIndex(d.Find("rgToggle")), r.toggle);
    EXPECT_EQ(dlgtest::RadioIndex(d.Find("rgLock")), r.lock);
    EXPECT_EQ(d.Find<QComboBox>("cbRFL200CDoorTime")->currentIndex(), r.time);
    EXPECT_EQ(d.Find<QComboBox>("cbRFL200CLeds")->currentIndex(), r.led);
    EXPECT_EQ(d.Label("CtrlType").toStdString(), r.type);
  }
}

// The driver does not learn versions or the serial number: the labels show
// "-1" as it reports. Nor can it read the LED colour: the list shows none.
TEST(Rfl200cDialogDisplay, VersionsFromTheDriver) {
  dlgtest::RflLine l(3);
  l.sim.SetOpenTime(5);
  D d(l.Start());
  EXPECT_EQ(d.Label("HWVersion"), "-1");
  EXPECT_EQ(d.Label("SWVersion"), "-1");
  EXPECT_EQ(d.Label("HWSN"), "-1");
  EXPECT_EQ(d.Label("CtrlType"), "RFL200C");
  EXPECT_EQ(d.Combo("ID"), "3");
  EXPECT_EQ(d.Combo("cbRFL200CDoorTime"), "5");
  EXPECT_EQ(d.Combo("cbRFL200CLeds"), "");
}

}  // namespace
