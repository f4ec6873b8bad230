#pragma once
// Intel HEX firmware images read into the upload records of the Zarn200
// bootloader.
//
// An upload record is sent as raw bytes, without the Zarn200 frame:
//
//   U  high  low  N  data[N]  checksum
//
// U is the upper address byte in force when the line was read (set only by
// type 04 records), N is 0..64, and the checksum is the two's complement of
// the 8-bit sum of every byte before it. Consecutive data lines at contiguous
// addresses are merged into records of up to 64 bytes.
//
// The image's second line carries the processor marker: its first and third
// data bytes give (third * 256 + first) * 2, which must be 0x3F40 (processor
// "X") or 0x7F40 (processor "A"); the marker also decides the highest address
// that may be written. Files are hostile input: no character past the end of
// a line is read and nothing here throws.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "BaseTypes.h"
#include "StringList.h"

namespace comm {

class TBaseController;

// Record kinds, from the line's type byte; every value from 6 up is rtUnknown.
enum TRecordTypes : uint8_t {
  rtData,                 // data below the address limit is taken
  rtEndOfFile,            // dropped
  rtExtendedSegment,      // dropped; does not change the upper address byte
  rtStartSegmentAddress,  // kept, without data bytes
  rtStartLinearAddress,   // sets the upper address byte of the following lines; dropped
  rtCorvane,              // kept, without data bytes
  rtUnknown               // dropped
};

// Most data bytes in one upload record.
constexpr size_t kFirmwareRecordMax = 64;

// Processor letters of the marker.
constexpr uint8_t kProccessorX = 88;  // "X", marker 0x3F40
constexpr uint8_t kProccessorA = 65;  // "A", marker 0x7F40

// One line of the file, or several consecutive lines merged into one record.
class tFirmwareLine {
 public:
  // Parses one line. U is the upper address byte in force; a valid type 04
  // record sets it for the following lines. Data bytes at or above
  // aLimitAddress - 1 are left out.
  tFirmwareLine(uint8_t& U, std::string aHexLine, int32_t aLimitAddress);

  // True when the line becomes (part of) an upload record.
  bool IsValid() const { return fIsValid; }
  // True when the line had a character that is not a hexadecimal digit where
  // a byte was read; such a line makes the whole file invalid.
  bool BadDigit() const { return fBadDigit; }
  // The line's form: ":" first, exactly 2N + 11 characters, checksum holds.
  bool LineCRCCheck() const { return fCRCOK; }

  TRecordTypes RecordType() const { return fRecordType; }
  uint8_t HighAddress() const { return fHigh; }
  uint8_t LowAddress() const { return fLow; }
  uint8_t UAddress() const { return fUAddress; }
  // fUAddress * 65536 + high * 256 + low.
  int32_t Address() const;
  uint8_t DataLength() const { return fDataLength; }
  const std::string& Data() const { return fHex; }
  const std::string& HexLine() const { return fHexLine; }
  // The upload record: U, high, low, N, data, checksum.
  std::string AsAnsiString() const;

  // Appends aLine's data when this record ends where aLine starts and the
  // two together hold at most 64 data bytes.
  bool TryAddLine(const tFirmwareLine& aLine);

  // Splits off the first aCount data bytes as a record of their own; this
  // record keeps the rest and starts after them.
  tFirmwareLine SplitFront(size_t aCount);

 private:
  friend class TFirmware;
  tFirmwareLine() = default;

  std::string fHexLine;
  std::string fHex;  // the data bytes taken
  bool fIsValid = false;
  uint8_t fDataLength = 0;
  uint8_t fUAddress = 0;
  bool fBadDigit = false;
  bool fCRCOK = false;
  TRecordTypes fRecordType = rtData;
  uint8_t fHigh = 0;
  uint8_t fLow = 0;
};

// A whole firmware file: its lines, its upload records, the address limit
// and the processor it is built for.
class TFirmware {
 public:
  // An empty image (not valid). The controller, when given, is only borrowed:
  // its type and firmware version are read when a file is loaded.
  explicit TFirmware(const TBaseController* aController = nullptr);
  // An empty image for a controller of this type and firmware version.
  TFirmware(TControllerType aType, int32_t aFirmwareVersion);
  // Reads the file at once; IsValid tells whether it loaded.
  TFirmware(const std::filesystem::path& aFileName, const TBaseController* aController);

  // Both replace whatever was loaded before and return IsValid. A missing or
  // unreadable file, a bad digit, fewer than two lines, an unknown marker or
  // no record at all leave the image invalid, with no records.
  bool LoadFromFile(const std::filesystem::path& aFileName);
  bool LoadFromText(std::string_view aText);

  bool IsValid() const { return fIsValid; }
  // The next upload record, or "" once all have been handed out.
  std::string NextLine();
  // 88 ("X"), 65 ("A") or 0, from the marker.
  uint8_t ProccessorType() const { return fProccessorType; }
  int32_t LimitAddress() const { return fLimitAddress; }
  // Number of the record last handed out; -1 before the first.
  int32_t CurrentLine() const { return fCurrentLine; }
  size_t Count() const { return fLines.size(); }
  // Record i (0-based); an empty, invalid line when i is not below Count().
  const tFirmwareLine& Lines(size_t i) const;
  const TStringList& HexFile() const { return fHexFile; }

  // The limit for a marker value and a controller: 16032, 32383 or 32255, or
  // 0 for an unknown marker.
  static int32_t LimitFor(uint16_t aMarker, TControllerType aType, int32_t aFirmwareVersion);

 private:
  void Clear();
  void Parse();

  TStringList fHexFile;
  bool fIsValid = false;
  std::vector<tFirmwareLine> fLines;
  int32_t fCurrentLine = -1;
  int32_t fLimitAddress = 0;
  const TBaseController* fCtrl = nullptr;
  TControllerType fType = -1;
  int32_t fFirmwareVersion = 0;
  uint8_t fProccessorType = 0;
};

}  // namespace comm
