// The Zarn200 firmware transfer with arbitrary replies at each stage: the
// upgrade command, the start byte and every upload record get bytes from the
// input (or a time-out), with the controller's clock moved on between turns.
// Invariants: no sanitizer report and no exception; transfer commands exist
// only while the transfer runs, one at a time, each a well-formed record; a
// controller out of upgrade mode hands out no transfer command; a held
// controller hands out nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FuzzPlatform.h"
#include "Zarn200.h"
#include "../tests/support/Zarn200Peer.h"

namespace {

using fuzz::Check;

std::string Hex2(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

// The image file lives in a folder of this process's own, removed when the
// run ends, so runs side by side never share it and nothing stays behind.
class TPrivateFolder {
 public:
  TPrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrana-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TPrivateFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A small image for processor "A": 200 bytes in lines of 16, marker on line 2.
const std::string& ImagePath() {
  static const std::string path = [] {
    std::string text;
    for (int at = 0; at < 200; at += 16) {
      std::string bytes;
      bytes.push_back(16);
      bytes.push_back(0);
      bytes.push_back(static_cast<char>(at));
      bytes.push_back(0);
      for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(at + i));
      if (at == 16) {
        bytes[4] = static_cast<char>(0xA0);
        bytes[6] = 0x3F;
      }
      uint8_t sum = 0;
      for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
      bytes.push_back(static_cast<char>(static_cast<uint8_t>(0x100 - sum)));
      text += ":";
      for (char c : bytes) text += Hex2(static_cast<uint8_t>(c));
      text += "\r\n";
    }
    text += ":00000001FF\r\n";
    static const TPrivateFolder folder;
    const auto p = folder.Path() / "upgrade.hex";
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }();
  return path;
}

bool IsTransfer(int32_t n) { return n == comm::TZarn200::cmUpgaradeStart || n == comm::TZarn200::cmUpgradeData; }

void CheckState(comm::TZarn200& z) {
  size_t transfer = 0;
  for (size_t i = 0; i < z.CommandList.Count(); ++i) {
    const comm::TCmd* c = z.CommandList.At(i);
    if (!IsTransfer(c->CmdType)) continue;
    ++transfer;
    if (c->CmdType == comm::TZarn200::cmUpgradeData) {
      const std::string& r = c->Cmd;
      Check(r.size() >= 5 && r.size() == static_cast<size_t>(static_cast<uint8_t>(r[3])) + 5 &&
            static_cast<uint8_t>(r[3]) <= 64);
      uint8_t sum = 0;
      for (char ch : r) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
      Check(sum == 0);
    }
  }
  Check(transfer <= 1);
  if (!comm::TZarn200Peer::FFWUpgrade(z)) Check(transfer == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzPlatform& plat = fuzz::Plat();
  plat.Tick = 0xFFFF0000u;  // wraps during the run
  size_t pos = 0;
  auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
  {
    comm::TZarn200 z(1, 1);
    z.HWFirmwareVersion = 720;
    z.SetControllerType(13);
    z.SetControllerMode(comm::cm2Door);
    comm::TZarn200Peer::SetIOTypes(z);
    z.SetActive(true);
    z.ClearCmdList();
    z.SetConfigReady(true);
    const bool noFile = (next() & 0x0F) == 0x0F;
    Check(z.cmdFirmwareUpgrade(noFile ? std::string() : ImagePath()));
    for (int turn = 0; turn < 200 && pos < size; ++turn) {
      const uint8_t kind = next();
      plat.Tick += 10u * (kind & 0x1F) + ((kind & 0x20) ? 61000u : 0u);
      const bool held = z.Held();
      comm::TCmd* cmd = nullptr;
      const bool got = z.GenerateCommand(cmd);
      if (held) Check(!got);
      if (!got || !cmd) continue;
      if (IsTransfer(cmd->CmdType) || cmd->CmdType == comm::TZarn200::cmFirmwareUpgrade) Check(comm::TZarn200Peer::FFWUpgrade(z));
      if (!comm::TZarn200Peer::FFWUpgrade(z)) Check(!IsTransfer(cmd->CmdType));
      // The reply: a time-out with what arrived, the expected answer, or bytes.
      std::string reply;
      const size_t n = next() & 0x0F;
      for (size_t i = 0; i < n; ++i) reply.push_back(static_cast<char>(next()));
      if ((kind & 0xC0) == 0xC0) {
        if (cmd->CmdType == comm::TZarn200::cmUpgaradeStart) reply = "AK";
        if (cmd->CmdType == comm::TZarn200::cmUpgradeData) reply = "K";
        if (cmd->CmdType == comm::TZarn200::cmFirmwareUpgrade) reply = cmd->ExpectedCount == -1 ? "" : "K";
      }
      cmd->Result = reply;
      cmd->Timeout = (kind & 0xC0) == 0x40;
      z.ProccessResponse();
      CheckState(z);
      if (!z.Active()) Check(!comm::TZarn200Peer::FFWUpgrade(z));
    }
  }
  return 0;
}
