#pragma once
// Configuration writes, MF reader cards and the loader of a simulated
// Zarn200-family device, written from the wire format (no driver code).
//
// SimSetup stores every configuration write in the device's configuration
// memory (SimConfig), in the model's own layout, so that a read after a write
// gives the written values:
//
//   D5 mode      relay panel: M + 8 f, three open-time digits; vending: M - 5;
//                MF reader: M - 8; door controllers: the mode byte of their
//                firmware band, then the Zarn180/Zarn115 line bytes from 714
//   D6 readers   12 bytes (m+1, s+1, t) from 732; Zarn130 from 715: 12 bytes
//                (m, s, t); Zarn170: two nibble bytes; Zarn180 and older
//                Zarn130: four bytes; the rest: two bytes
//   D8 duress    bits and four BCD PINs; Zarn170: e1+2e3, p1, e2+2e4, p2;
//                the rest: e1, p1, e2, p2
//   DE APB       DD masks (1, 2 or 4 bytes)    DF output schedules or gas levels
//   D3 schedule  code, 128 BCD, 00             D4 holidays: code, 64 BCD
//   D9 IO table  00 from 732, then 8 raw bytes per controller row (cell 7
//                first), or the 19 analog bytes of the temperature module
//
// MF reader: D4 kinds 2..5 (cards) are acknowledged and recorded; DD makes a
// vending code from the request and answers it as hexadecimal digit bytes;
// FD with 16 digit bytes records the balance string.
//
// A value a field cannot hold (a BCD byte above 99, a mode outside the
// model's set, a wrong length) is answered with E4 and changes nothing.
//
// Declare it after the device and its SimConfig.
//
//   zsim::LoaderSim dev(1, *zsim::FindProfile("Zarn110-720"));
//   zsim::SimConfig cfg(dev);
//   zsim::SimSetup setup(dev, cfg);
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Zarn200Sim.h"
#include "Zarn200SimConfig.h"

namespace zsim {

class SimSetup {
 public:
  SimSetup(Core& device, SimConfig& config);
  ~SimSetup();
  SimSetup(const SimSetup&) = delete;
  SimSetup& operator=(const SimSetup&) = delete;

  // Writes heard and stored, by request code.
  int Writes(uint8_t code) const;
  // Writes answered with E4 (nothing stored).
  int Refused() const { return refused_; }

  // MF reader cards (D4 kinds 2..5): the kind and the data after it.
  struct MfCard {
    int Kind = 0;
    std::string Data;  // digit bytes after the kind byte
  };
  const std::vector<MfCard>& MfCards() const { return mfCards_; }
  // The last balance string (16 hexadecimal digits as text), and the last code made.
  const std::string& BalanceString() const { return balance_; }
  const std::string& LastCode() const { return code_; }

 private:
  std::optional<Reply> Mode(const Request& r);
  std::optional<Reply> Readers(const Request& r);
  std::optional<Reply> Duress(const Request& r);
  std::optional<Reply> Apb(const Request& r);
  std::optional<Reply> Masks(const Request& r);
  std::optional<Reply> Outputs(const Request& r);
  std::optional<Reply> Schedule(const Request& r);
  std::optional<Reply> Holiday(const Request& r);
  std::optional<Reply> IoTable(const Request& r);
  std::optional<Reply> Status(const Request& r);
  Reply Stored(const Request& r);
  Reply Refuse(const Request& r);

  Core& dev_;
  SimConfig& cfg_;
  std::map<uint8_t, int> writes_;
  int refused_ = 0;
  std::vector<MfCard> mfCards_;
  std::string balance_;
  std::string code_;
};

// A device with a loader:
//   BF 55 to its own address  enters the loader silently
//   BF 55 to address 255      enters the loader and answers "K"
//   the raw byte C1           [processor letter, "K"]
//   an upload record          checked (count and checksum), "K"; its bytes go
//                             into the captured image
//   any frame in the loader   no answer, except the full initialisation
//                             (DC 01 01), which leaves the loader and is
//                             answered; versions then report NewFirmware
class LoaderSim : public Zarn200Sim {
 public:
  LoaderSim(uint8_t address, Profile profile, fake::Micros turnaround = std::chrono::milliseconds(3))
      : Zarn200Sim(address, std::move(profile), turnaround) {}

  void OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) override;
  std::optional<Reply> Answer(const Request& r) override;
  std::optional<std::string> AnswerRaw(const Request& r) override;

  // Settings and faults.
  char Processor = 'A';
  int NewFirmware = 0;                    // reported after the loader (0: unchanged)
  bool SilentStart = false;               // C1 gets no answer
  std::optional<size_t> BadReplyRecord;   // 0-based record answered with BadReplyByte ...
  int BadReplyTimes = 1;                  // ... this many times (-1: always)
  char BadReplyByte = 'E';
  bool SilentRecords = false;             // records get no answer

  bool InLoader() const { return inLoader_; }
  // The device restarts out of its loader (power cycled), firmware unchanged.
  void LeaveLoader() { inLoader_ = false; }
  int LoaderEntries() const { return entries_; }
  uint64_t EnteredUs() const { return enteredUs_; }
  uint64_t LeftUs() const { return leftUs_; }
  // Records accepted, in order (a record sent again counts again).
  const std::vector<std::string>& Records() const { return records_; }
  uint64_t LastRecordUs() const { return lastRecordUs_; }
  // The image written: address (upper * 65536 + high * 256 + low) to byte.
  const std::map<uint32_t, uint8_t>& Image() const { return image_; }
  // Frames and raw bytes heard while in the loader.
  int HeardInLoader() const { return heardInLoader_; }

 private:
  void Enter(uint64_t timeUs);
  bool inLoader_ = false;
  int entries_ = 0;
  uint64_t enteredUs_ = 0, leftUs_ = 0, lastRecordUs_ = 0;
  std::vector<std::string> records_;
  std::map<uint32_t, uint8_t> image_;
  int heardInLoader_ = 0;
  uint64_t nowUs_ = 0;
};

}  // namespace zsim
