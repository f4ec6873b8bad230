#pragma once
// Configuration memory of a simulated Zarn200-family device, written from the
// wire format (no driver code). Every configuration read answers from the
// memory in the model's own layout:
//
//   F5 mode      relay panel: M + 8 f, three open-time digits; vending: M - 5;
//                MF reader: DevMode and 16 nibble bytes; door controllers: the
//                mode byte of their firmware band, Zarn180/Zarn115 line bytes
//   F6 readers   12 bytes (m+1, s+1, t per reader), packed nibbles or plain bytes
//   F8 duress    the five forms
//   FC APB, FB masks (1, 2 or 4 bytes, 7-bit halves)
//   FF output schedules: 8 bytes, nibble pairs, or the Vapreo's 6 gas digits
//   F3 time schedule: code, 128 BCD, 00      F4 holidays: code, 64 BCD
//                                            (MF reader: 1 + 44 nibble bytes)
//   F9 IO table: 8 raw bytes per controller row, or 19 analog bytes (type 23)
//   F7 clock: 7 BCD bytes (the PC's local time plus an offset; D7 sets it)
//   FD status: relay panel boards, first and last relay
//   F2 with five zero bytes: the card count, 4 digits (5 from firmware 732)
//   FA poll: an all-zero status block of the model's length
//   D0 address change: answers from the old address, then only at the new one
//   DC initialisation: siFull restores the memory's defaults and empties the
//                card count, siUsers the card count, 05 05 the schedules
//   DB relays: open (with its time), close, the relay panel's mask form
// Configuration writes are acknowledged only.
//
// Every Zarn200Sim carries one (Zarn200Sim::Config()); handlers set on the
// device later replace its answers code by code. A SimConfig of its own on a
// plain Core must go before the Core: it removes its handlers when it goes.
//
//   zsim::Zarn200Sim dev(1, *zsim::FindProfile("Zarn110-720"));
//   dev.Config().Memory().Apb = 2;
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "DateTime.h"
#include "Zarn200SimCore.h"

namespace zsim {

// IO-table rows a model keeps (0: none).
int IoTableRows(int type, int firmware);
// Data bytes of a model's status block.
int StatusBlockLength(int type, int firmware);
// Schedules a model reads at start-up (codes 1..n).
int TimeScheduleCodes(int type, int firmware);

struct ConfigMemory {
  // Controller mode in the host's numbering: 0..5 doors, 6-7 vending, 8-10 MF reader.
  int Mode = 0;
  int TimeFactor = 0;   // relay time in tenths of a second
  int MasterCard = 0;
  int Event64 = 0;      // Zarn130/Zarn180 from firmware 737
  int DualPerson = 0;   // Zarn130/Zarn180 from firmware 737
  int RelayOpenTime = 5;  // relay panel, 0..255
  std::array<bool, 4> SotLines{}, SotDC{}, SotEnable{};
  uint16_t ObjCode = 0;        // MF reader
  uint32_t GlobalBalance = 0;  // MF reader
  uint16_t GlobalCounter = 0;  // MF reader
  // Readers 1..4: mode, mode inside the schedule (0..3), schedule code.
  std::array<int, 4> ReaderMode{}, ReaderModeTS{}, ReaderTS{};
  std::array<bool, 4> DuressOn{};
  std::array<int, 4> DuressPin{};  // 0..99
  int Apb = 0;
  uint16_t InputMask = 0, OutputMask = 0;
  std::array<int, 8> OutputTS{};  // outputs 1..8, 0..15
  int LpgLevel = 0, CoLevel = 0;  // Vapreo, 0..999
  // [code - 1][16 row + 4 interval + byte], 0..99.
  std::array<std::array<int, 128>, 16> TimeSchedules{};
  // [code - 1][2 entry + part], 0..99.
  std::array<std::array<int, 64>, 8> Holidays{};
  std::array<uint8_t, 22> MfSettingCard{};
  // Controller rows 1..R as they go on the wire (cell 7 first).
  std::vector<std::array<uint8_t, 8>> IoRows;
  // Temperature & Rh limits (the temperatures -104..150, the rest 0..255).
  int Tmax = 0, Tmin = 0, RhMax = 0, RhMin = 0, RhCorrection = 0, TempCorrection = 0, TReset = 0;
  // Relay panel status.
  int RelayBoards = 0, FirstRelay = 0, LastRelay = 0;
  uint32_t CardCount = 0;
  int64_t ClockOffsetMs = 0;  // device clock minus the PC's local time
};

// Distinct non-zero defaults that a model can hold, so that a read shows
// whether every field arrived where it belongs.
ConfigMemory DefaultMemory(const Profile& p);

class SimConfig {
 public:
  explicit SimConfig(Core& device);
  ~SimConfig();
  SimConfig(const SimConfig&) = delete;
  SimConfig& operator=(const SimConfig&) = delete;

  ConfigMemory& Memory() { return mem_; }
  const ConfigMemory& Memory() const { return mem_; }
  // Back to DefaultMemory of the device's profile.
  void Reset() { mem_ = DefaultMemory(dev_.GetProfile()); }

  // The device clock now.
  comm::TDateTime Clock() const;
  // Whether relay r (1..32) is open now; an open time runs out in virtual time.
  bool RelayOpen(int relay) const;
  // Initialisation kinds (the first data byte of DC) in the order received.
  const std::vector<int>& Inits() const { return inits_; }
  // Address changes (old, new) in the order received.
  const std::vector<std::pair<int, int>>& AddressChanges() const { return addressChanges_; }

  // Data of each read as the device sends it now (for tests and corpora).
  std::string ModeData() const;
  std::string ReaderData() const;
  std::string DuressData() const;
  std::string MaskData() const;
  std::string OutputData() const;
  std::string ScheduleData(int code) const;
  std::string HolidayData(int code) const;
  std::string IoTableData() const;
  std::string ClockData() const;
  std::string StatusData() const;
  std::string CountData() const;

 private:
  struct TRelay {
    bool Open = false;
    uint32_t UntilMs = 0;  // 0: open until closed
  };
  std::optional<Reply> Relay(const Request& r);
  std::optional<Reply> Init(const Request& r);
  std::optional<Reply> ChangeAddress(const Request& r);
  void OpenRelay(int relay, int time);

  Core& dev_;
  ConfigMemory mem_;
  std::array<TRelay, 33> relays_{};
  std::vector<int> inits_;
  std::vector<std::pair<int, int>> addressChanges_;
  std::vector<uint8_t> codes_;
};

}  // namespace zsim
