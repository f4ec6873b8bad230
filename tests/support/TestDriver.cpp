#include "TestDriver.h"

#include <stdexcept>

#include "CommProfile.h"

namespace testsupport {

using namespace comm;

TestDriver::TestDriver(uint32_t AID, uint32_t ADBID) : TBaseController(AID, ADBID) {}

TestDriver::~TestDriver() { *AliveFlag = false; }

std::string TestDriver::Frame(int32_t ACmdType, uint8_t AReplyPayload, size_t APad) const {
  std::string f;
  f.push_back(static_cast<char>(kStart));
  f.push_back(static_cast<char>(ID & 0xFF));
  f.push_back(static_cast<char>(ACmdType & 0xFF));
  f.push_back(static_cast<char>(AReplyPayload));
  f.append(APad, '\0');
  uint8_t x = 0;
  for (size_t i = 1; i < f.size(); ++i) x ^= static_cast<uint8_t>(f[i]);
  f.push_back(static_cast<char>(x));
  f.push_back(static_cast<char>(kEnd));
  return f;
}

TCmd* TestDriver::Queue(int32_t ACmdType, size_t ARequestLen, uint8_t AReplyPayload, int32_t ADBID) {
  const size_t pad = ARequestLen > 6 ? ARequestLen - 6 : 0;
  return AddCmd(Frame(ACmdType, AReplyPayload, pad), 6 + AReplyPayload, ACmdType, std::string(), ADBID);
}

bool TestDriver::GenerateCommand(TCmd*& ACmd) {
  ++Asked;
  if (ThrowInGenerate) throw std::runtime_error("generate failed");
  return TBaseController::GenerateCommand(ACmd);
}

void TestDriver::GenerateCommandSetupNewCommand() {
  TBaseController::GenerateCommandSetupNewCommand();
  if (!Cmd) return;
  Cmd->ExpectedStartChar = std::string(1, static_cast<char>(kStart));
  Cmd->ExpectedEndChar = Cmd->ExpectedCount == 0 ? std::string(1, static_cast<char>(kEnd)) : std::string();
  if (Cmd->TimeOutTime == 0) Cmd->TimeOutTime = CmdTimeOut;
  if (AutoDetectMode) {
    Cmd->TimeOutTime = CommProfile().ScanProbeTimeout;
    MaxTimeBetweenCmd = 1;
    MaxTriesCmd = 1;
  }
}

bool TestDriver::CheckResponseForError() {
  TBaseController::CheckResponseForError();
  LastVerdict = 1;
  if (!Cmd) return true;
  const std::string& r = Cmd->Result;
  if (r.size() < 6 || static_cast<uint8_t>(r.front()) != kStart || static_cast<uint8_t>(r.back()) != kEnd)
    return true;
  uint8_t x = 0;
  for (size_t i = 1; i + 2 < r.size(); ++i) x ^= static_cast<uint8_t>(r[i]);
  if (x != static_cast<uint8_t>(r[r.size() - 2])) return true;
  if (Cmd->Cmd.size() < 3 || r[1] != Cmd->Cmd[1] || r[2] != Cmd->Cmd[2]) return true;
  if (r[3] != 0) {
    LastVerdict = 2;
    return true;
  }
  LastVerdict = 0;
  return false;
}

bool TestDriver::ProccessResponse() {
  ++RepliesSeen;
  if (ThrowInResponse) throw std::runtime_error("decoder failed");
  TBaseController::ProccessResponse();
  if (!Cmd) return false;
  if (OnReply) return OnReply(*this);
  return DefaultReply();
}

bool TestDriver::DefaultReply() {
  if (!Cmd) return false;
  if (Cmd->Timeout) {
    RetryCommand();
    return false;
  }
  const bool result = !ConfigReady() || FCmdSeries;
  if (Cmd->ExpectedCount == -1) {
    Cmd->State = csFinish;
    AddCmdToHistory();
    return result;
  }
  if (CheckResponseForError()) {
    if (LastVerdict == 1) {
      RetryCommand();
      return result;
    }
    // A reply nobody understands.
    ControllerError(ceCtrlError, 301);
    if (!Cmd) return result;
    Cmd->ErrorDescription = "Decode Unknown Response from controller! |" + Cmd->ErrorDescription + " | ";
    Cmd->CmdResult = cmdrError;
    Cmd->State = csFinish;
    ++Undecodable;
    AddCmdToHistory();
    return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
  }
  if (Cmd->CmdType == cmdVersion && Cmd->Result.size() >= 7)
    SetControllerType(static_cast<TControllerType>(static_cast<uint8_t>(Cmd->Result[4])));
  Cmd->CmdResult = cmdrOK;
  Cmd->State = csFinish;
  RaiseRxTx(rtReceive);
  if (!Cmd) return false;
  if (OnClosed) OnClosed(*this, *Cmd);
  ++Decoded;
  AddCmdToHistory();
  if (AutoDetectMode) return false;
  return CommandList.Count() > 0 || !ConfigReady() || FCmdSeries;
}

void TestDriver::cmdPool() {
  TBaseController::cmdPool();
  if (!PollQueues) return;
  ++PollsQueued;
  Queue(cmdPoll, PollRequestLen, PollReplyPayload, -1);
}

void TestDriver::cmdSetCtrTime(const TDateTime& ADateTime, int32_t ADBID) {
  TimesSet.push_back(ADateTime);
  Queue(cmdSetTime, 6, 0, ADBID);
}

void TestDriver::GetStartupConfiguration() {
  if (QueueNothingAtStart) {
    SetConfigReady(false);
    return;
  }
  TBaseController::GetStartupConfiguration();
}

void TestDriver::cmdGetVersion(int32_t ADBID) { Queue(cmdVersion, 6, 1, ADBID); }

}  // namespace testsupport
