// Firmware transfer of the Zarn200 driver: an Intel HEX image goes to a
// controller in its loader one upload record at a time.
//
//   upgrade command  CB addr BF 55 crc CE   no reply; the device enters its loader
//   start byte       C1                     reply: processor letter, "K"
//   each record      U hi lo N data sum     reply: "K"
//   then             the full initialisation (the device leaves its loader)
//
// Nothing here waits: every pause is a hold on this controller, during which
// it yields no command at all (not even a poll) while the other controllers
// on the port carry on. Every end of a transfer clears FFWUpgrade, so the
// controller's time-outs, pacing and reply handling return to normal.
#include <cstdio>
#include <filesystem>
#include <string>

#include "FirmwareRoutines.h"
#include "Platform.h"
#include "Trace.h"
#include "Zarn200.h"
#include "Zarn200Timing.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TZarn200";

constexpr uint32_t kUpgradeDelayMs = 1000;      // the upgrade command goes out this long after it is queued
constexpr uint32_t kAfterUpgradeMs = 50;        // the loader's start-up
constexpr uint32_t kAfterMismatchMs = 3000;     // the device leaving its loader
constexpr uint32_t kAfterLastRecordMs = 3000;   // the device writing the last record
constexpr uint32_t kSinceStartMs = 60000;       // a whole transfer, from the start byte's reply
constexpr uint32_t kAfterNoFileMs = 60000;      // the loader started by address 255

bool IsTransferCommand(int32_t n) {
  return n == TZarn200::cmFirmwareUpgrade || n == TZarn200::cmUpgaradeStart || n == TZarn200::cmUpgradeData;
}

// Whether tick a comes later than tick b (wrap-safe).
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

TByteSpan Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

// ---------------------------------------------------------------------------
// The device's replies.

namespace zarn200 {

TDecodeResult<TTransferReply> DecodeTransferReply(TTransferStage AStage, TByteSpan AReply) {
  using R = TDecodeResult<TTransferReply>;
  switch (AStage) {
    case TTransferStage::LoaderAt255:
      if (AReply.empty() || AReply.back() != 'K') return R::Bad("no loader reply to the upgrade command");
      return R::Ok({});
    case TTransferStage::StartByte:
      if (AReply.size() != 2 || AReply[1] != 'K') {
        return R::Bad("the start byte's reply is not a processor letter and \"K\"");
      }
      return R::Ok({AReply[0]});
    case TTransferStage::Record:
      if (AReply.size() != 1 || AReply[0] != 'K') return R::Bad("the record was not accepted");
      return R::Ok({});
  }
  return R::Bad("no stage of a transfer");
}

}  // namespace zarn200

// ---------------------------------------------------------------------------
// Hold and end of a transfer.

void TZarn200::HoldUntil(uint32_t AUntil) {
  if (fHeld && Later(fHoldUntil, AUntil)) return;
  fHeld = true;
  fHoldUntil = AUntil;
}

bool TZarn200::Held() const {
  return fHeld && HasPlatform() && Later(fHoldUntil, Platform().TickCount());
}

bool TZarn200::GenerateCommandCheckTimeOuts() {
  if (fHeld) {
    if (Held()) return true;
    fHeld = false;
  }
  return TBaseController::GenerateCommandCheckTimeOuts();
}

void TZarn200::EndTransfer(std::string_view AWhy) {
  if (!FFWUpgrade) return;
  FFWUpgrade = false;
  MaxTimeBetweenCmd = zarn200::kTransferEndPacingMs;
  trace::Note(kCategory, "Firmware transfer ended: " + std::string(AWhy));
}

void TZarn200::TimeOutCommand() {
  if (FFWUpgrade && Cmd && IsTransferCommand(Cmd->CmdType)) EndTransfer("no reply after the last try");
  TBaseController::TimeOutCommand();
  if (FFWUpgrade && !Active()) EndTransfer("controller switched off");
}

void TZarn200::GetStartupConfiguration() {
  EndTransfer("controller switched on again");
  fHeld = false;
  TBaseController::GetStartupConfiguration();
}

void TZarn200::QueueTransfer(const std::string& ABytes, int32_t ACmdType) {
  // At the head: nothing else may reach a device that sits in its loader.
  AddCmdType = actInsertFirst;
  AddCmd(ABytes, CommandExpectedCount(ACmdType), ACmdType, "", -1);
  AddCmdType = actInsertLast;
}

// ---------------------------------------------------------------------------
// Start.

bool TZarn200::cmdFirmwareUpgrade(const std::string& AHexFile) {
  if (FFWUpgrade) {
    trace::Error(kCategory, "cmdFirmwareUpgrade refused: a transfer is running");
    return false;
  }
  if (AHexFile.empty()) {
    const std::string frame = BuildFrame(255, CommandCode(cmFirmwareUpgrade), std::string(1, '\x55'));
    AddCmd(frame, 0, cmFirmwareUpgrade, "", -1);
    FFWUpgrade = true;
    return true;
  }
  fFirmware.reset();
  auto image = std::make_shared<TFirmware>(std::filesystem::path(AHexFile), this);
  if (!image->IsValid()) {
    trace::Error(kCategory, "cmdFirmwareUpgrade: '" + AHexFile + "' is not a firmware image for this controller");
    return false;
  }
  // An image whose records carry no data byte below the address limit would
  // upload nothing and still end as a finished transfer.
  bool data = false;
  for (size_t i = 0; i < image->Count() && !data; ++i) data = image->Lines(i).DataLength() > 0;
  if (!data) {
    trace::Error(kCategory, "cmdFirmwareUpgrade: '" + AHexFile + "' holds no data below the address limit");
    return false;
  }
  fFirmware = std::move(image);
  FFWUpgrade = true;
  const std::string frame = BuildFrame(static_cast<uint8_t>(ID), CommandCode(cmFirmwareUpgrade), std::string(1, '\x55'));
  TCmd* cmd = AddCmd(frame, -1, cmFirmwareUpgrade, "", -1);
  uint32_t due = Platform().TickCount() + kUpgradeDelayMs;
  if (due == 0) due = 1;  // 0 would mean "due now"
  if (cmd) cmd->FExactExecutionTime = due;
  return true;
}

// ---------------------------------------------------------------------------
// Step.

TReplyVerdict TZarn200::FirmwareUpgradeStep(std::string_view AReply, bool& ANext) {
  ANext = false;
  const int32_t n = Cmd->CmdType;
  const std::string_view reply = AReply;
  const uint32_t now = Platform().TickCount();
  // Closed without a result unless the step finds the reply answers its command.
  TReplyVerdict end{TDecodeEnd::Closed, {}};
  auto finish = [&] { end.End = TDecodeEnd::Done; };

  if (n == cmFirmwareUpgrade) {
    if (Cmd->ExpectedCount != -1) {
      // The form without a file, sent to address 255: its reply ends with "K".
      const auto loader = zarn200::DecodeTransferReply(zarn200::TTransferStage::LoaderAt255,
                                                       Cmd->Timeout ? TByteSpan() : Bytes(reply));
      if (!loader.Value) return Damaged(loader.Damaged);
      finish();
      EndTransfer("loader started at address 255");
      HoldUntil(now + kAfterNoFileMs);
      return end;
    }
    if (!fFirmware || !fFirmware->IsValid()) {
      finish();
      EndTransfer("no firmware image");
      return end;
    }
    QueueTransfer(std::string(1, static_cast<char>(CommandCode(cmUpgaradeStart))), cmUpgaradeStart);
    finish();
    HoldUntil(now + kAfterUpgradeMs);
    ANext = true;
    return end;
  }

  if (n == cmUpgaradeStart) {
    const auto start = zarn200::DecodeTransferReply(zarn200::TTransferStage::StartByte, Bytes(reply));
    if (!start.Value) return Damaged(start.Damaged);
    fProccessorType = start.Value->Processor;
    finish();
    if (!fFirmware || fProccessorType != fFirmware->ProccessorType()) {
      trace::Error(kCategory, std::string("Firmware transfer: the controller reports processor ") +
                                  static_cast<char>(fProccessorType) + ", the image is for another one");
      EndTransfer("processor mismatch");
      HoldUntil(now + kAfterMismatchMs);
      return end;
    }
    fUpgradeTime = now;
  } else if (n == cmUpgradeData) {
    const auto accepted = zarn200::DecodeTransferReply(zarn200::TTransferStage::Record, Bytes(reply));
    if (!accepted.Value) return Damaged(accepted.Damaged);
    finish();
  } else {
    return end;
  }

  const std::string record = fFirmware ? fFirmware->NextLine() : std::string();
  if (!record.empty()) {
    QueueTransfer(record, cmUpgradeData);
    ANext = true;
    return end;
  }
  // Done: once the device has written the last record and the transfer has
  // had its minute, the full initialisation takes it out of its loader.
  EndTransfer("done");
  AddCmdType = actInsertFirst;
  cmdSystemInit(siFull, 0);
  AddCmdType = actInsertLast;
  const uint32_t afterLast = now + kAfterLastRecordMs;
  const uint32_t afterStart = fUpgradeTime + kSinceStartMs;
  HoldUntil(Later(afterStart, afterLast) ? afterStart : afterLast);
  return end;
}

}  // namespace comm
