// Alarm-zone events (event 34): zone and line changes of the Zarn180 and
// Zarn115 with their stored line states, the zone events of the other
// models, and zone numbers that do not exist.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200events;

namespace {

const zsim::DevTime kT{2024, 2, 29, 13, 45, 30, 4};

std::string InputLine(int32_t in, int32_t door, TEvents kind) {
  return testsupport::TEventRecorder::Line("input %d door=%d kind=%d value=2", in, door, static_cast<int>(kind));
}

// Raises one zone event and returns what it raised.
std::vector<std::string> Zone(TDetachedZarn200& b, uint8_t zone, uint8_t flags) {
  b.log.Clear();
  b.log.WithTime = false;
  b.Poll(b.store.Zone(zone, flags, kT).Bytes());
  return b.log.Events();
}

}  // namespace

TEST(Zarn200Zones, Zarn180LinesAndStoredStates) {
  TDetachedZarn200 b(ProfileOf("Zarn180-740"));  // mode 4: zone z on input z + 9, its lines on 2z + 12 and 2z + 13
  EXPECT_EQ(Zone(b, 1, 0x04), std::vector<std::string>{InputLine(14, 1, eDetectedSensor)});
  EXPECT_EQ(TZarn200Peer::GetLastZoneStatus(b.z, 1, 1), ieAlarm);
  EXPECT_EQ(TZarn200Peer::GetLastZoneStatus(b.z, 1, 2), 0);
  // The same alarm again raises nothing new.
  EXPECT_TRUE(Zone(b, 1, 0x04).empty());
  // Both lines in alarm: only line 2 is new.
  EXPECT_EQ(Zone(b, 1, 0x10), std::vector<std::string>{InputLine(15, 1, eDetectedSensor)});
  // Line 1 back to normal while line 2 stays in alarm.
  EXPECT_EQ(Zone(b, 1, 0x08), std::vector<std::string>{InputLine(14, 1, eSensorNormal)});
  EXPECT_EQ(TZarn200Peer::GetLastZoneStatus(b.z, 1, 1), ieNormal);
  EXPECT_EQ(TZarn200Peer::GetLastZoneStatus(b.z, 1, 2), ieAlarm);
  // Zone normal: the line still in alarm goes normal, then the zone.
  EXPECT_EQ(Zone(b, 1, 0x02), (std::vector<std::string>{InputLine(15, 1, eSensorNormal), InputLine(10, 1, eLineNormal)}));
  EXPECT_EQ(Zone(b, 1, 0x01), std::vector<std::string>{InputLine(10, 1, eLineShort)});
  EXPECT_EQ(Zone(b, 1, 0x20), std::vector<std::string>{InputLine(10, 1, eLineOpen)});
  EXPECT_TRUE(Zone(b, 1, 0x40).empty());  // no zone state
  EXPECT_TRUE(Zone(b, 1, 0x00).empty());  // disabled
  // Zone 4 of door 4.
  EXPECT_EQ(Zone(b, 4, 0x08), std::vector<std::string>{InputLine(21, 4, eDetectedSensor)});
  EXPECT_EQ(TZarn200Peer::GetLastZoneStatus(b.z, 4, 2), ieAlarm);
  // The siren.
  EXPECT_EQ(Zone(b, 5, 0x40), std::vector<std::string>{InputLine(22, 0, eSirenOn)});
  EXPECT_EQ(Zone(b, 5, 0x00), std::vector<std::string>{InputLine(22, 0, eSirenOff)});
}

TEST(Zarn200Zones, ZoneEventKeepsThePositionsBelow732) {
  // From 732 the event code lies at byte 10, inside the time that starts at 9.
  TDetachedZarn200 b(ProfileOf("Zarn180-740"));
  b.Poll(b.store.Zone(2, 0x04, kT).Bytes());
  EXPECT_EQ(b.log.Events(), std::vector<std::string>{"input 16 door=2 time=2024-02-29 13:22:30 kind=20 value=2"});
  TDetachedZarn200 c(ProfileOf("Zarn180-714"));
  c.Poll(c.store.Zone(2, 0x04, kT).Bytes());
  EXPECT_EQ(c.log.Events(), std::vector<std::string>{"input 16 door=1 time=2024-02-29 13:45:30 kind=20 value=2"});
}

TEST(Zarn200Zones, Zarn115HasOneZone) {
  TDetachedZarn200 b(ProfileOf("Zarn115-720"));  // zone on input 6, lines on 7 and 8, siren on 9
  EXPECT_EQ(Zone(b, 1, 0x04), std::vector<std::string>{InputLine(7, 1, eDetectedSensor)});
  EXPECT_EQ(Zone(b, 1, 0x08), (std::vector<std::string>{InputLine(7, 1, eSensorNormal), InputLine(8, 1, eDetectedSensor)}));
  EXPECT_EQ(Zone(b, 1, 0x02), (std::vector<std::string>{InputLine(8, 1, eSensorNormal), InputLine(6, 1, eLineNormal)}));
  EXPECT_EQ(Zone(b, 5, 0x40), std::vector<std::string>{InputLine(9, 0, eSirenOn)});
  // Zones 2..4 do not exist on the Zarn115.
  for (uint8_t z : {2, 3, 4}) EXPECT_TRUE(Zone(b, z, 0x04).empty()) << int(z);
  EXPECT_EQ(TZarn200Peer::fLastZoneStatus(b.z), (std::array<uint8_t, 8>{ieNormal, ieNormal, 0, 0, 0, 0, 0, 0}));
}

TEST(Zarn200Zones, OtherModels) {
  TDetachedZarn200 b(ProfileOf("Zarn160-650"));
  EXPECT_EQ(Zone(b, 5, 0x7F), (std::vector<std::string>{
                                  InputLine(8, 0, eDetectedSensor), InputLine(9, 0, eDetectedSensor), InputLine(10, 0, eDetectedSensor),
                                  InputLine(11, 0, eDetectedSensor), InputLine(6, 0, eTamperAlarm), InputLine(7, 0, eTamperAlarm),
                                  InputLine(2, 0, eForcedDoorOpened), InputLine(4, 0, eForcedDoorOpened), InputLine(12, 0, eSirenOn)}));
  EXPECT_EQ(Zone(b, 5, 0x00), std::vector<std::string>{InputLine(12, 0, eSirenOff)});
  EXPECT_EQ(Zone(b, 1, 0x3F),
            (std::vector<std::string>{InputLine(6, 0, eLineShort), InputLine(6, 0, eLineNormal), InputLine(8, 0, eDetectedSensor),
                                      InputLine(9, 0, eDetectedSensor), InputLine(8, 0, eDetectedSensor), InputLine(9, 0, eDetectedSensor),
                                      InputLine(6, 0, eLineOpen)}));
  EXPECT_EQ(Zone(b, 3, 0x05), (std::vector<std::string>{InputLine(7, 0, eLineShort), InputLine(12, 0, eDetectedSensor)}));
  EXPECT_EQ(Zone(b, 4, 0x08), std::vector<std::string>{InputLine(15, 0, eDetectedSensor)});
  // No siren input is defined for the other models.
  TDetachedZarn200 fire(ProfileOf("FirePanel-720"));
  EXPECT_EQ(Zone(fire, 5, 0x40), std::vector<std::string>{InputLine(0, 0, eSirenOn)});
}

TEST(Zarn200Zones, ZonesThatDoNotExistRaiseAndStoreNothing) {
  for (const char* name : {"Zarn180-740", "Zarn115-720", "Zarn160-650", "Zarn110-715"}) {
    for (uint8_t zone : {0, 6, 9, 255}) {
      SCOPED_TRACE(std::string(name) + " zone " + std::to_string(zone));
      TDetachedZarn200 b(ProfileOf(name));
      EXPECT_TRUE(Zone(b, zone, 0x3F).empty());
      EXPECT_EQ(TZarn200Peer::fLastZoneStatus(b.z), (std::array<uint8_t, 8>{}));
      EXPECT_EQ(b.Queue(), std::vector<int>{TZarn200::cmPoolConfirm});  // still confirmed
    }
  }
  // A zone record too short for its flags byte.
  TDetachedZarn200 b(ProfileOf("Zarn180-740"));
  b.Poll(b.store.Zone(1, 0x04, kT).Length(27).Bytes());
  EXPECT_TRUE(b.log.Events().empty());
  EXPECT_EQ(b.Queue(), std::vector<int>{TZarn200::cmPoolConfirm});
}
