#pragma once
// A controller driver with made-up frames for tests of the controller and
// port base. Wire format (all lengths in bytes):
//
//   request  A5 addr cmd n pad... xor 5A        n = payload length wanted in the reply
//   reply    A5 addr cmd status payload... xor 5A
//
// xor covers every byte from addr to the byte before it. Status 00 is good;
// any other status is a reply no decoder accepts. The version command (16)
// answers one payload byte, the controller type.
//
// Its reply handling follows the shape of the real drivers: a time-out is
// retried, a good reply closes the command with rtReceive, a bad one is
// retried, an unknown one ends with controller error 301; it answers true
// while its queue is not empty (false during a scan). Tests may script the
// reply handling through OnReply.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BaseController.h"

namespace testsupport {

class TestDriver : public comm::TBaseController {
 public:
  static constexpr uint8_t kStart = 0xA5;
  static constexpr uint8_t kEnd = 0x5A;
  enum TCmdNo : int32_t { cmdPoll = 4, cmdSetTime = 11, cmdVersion = 16, cmdCustom = 20 };

  TestDriver(uint32_t AID, uint32_t ADBID);
  ~TestDriver() override;

  using comm::TBaseController::AddCmd;

  // Builds a request frame for this controller's address.
  std::string Frame(int32_t ACmdType, uint8_t AReplyPayload, size_t APad = 0) const;
  // Queues a command of ACmdType whose request is ARequestLen bytes long and
  // whose reply carries AReplyPayload payload bytes.
  comm::TCmd* Queue(int32_t ACmdType, size_t ARequestLen = 6, uint8_t AReplyPayload = 0, int32_t ADBID = -1);

  // ---- overrides
  void GenerateCommandSetupNewCommand() override;
  bool ProccessResponse() override;
  bool CheckResponseForError() override;
  void cmdPool() override;
  void cmdSetCtrTime(const comm::TDateTime& ADateTime, int32_t ADBID) override;
  void cmdGetVersion(int32_t ADBID) override;
  void cmdPoolConfirm() override {}
  // Start-up as in the base, or nothing at all when QueueNothingAtStart.
  void GetStartupConfiguration() override;
  bool QueueNothingAtStart = false;

  // ---- knobs
  bool PollQueues = true;        // cmdPool queues a poll (command 4)
  size_t PollRequestLen = 6;     // request length of the poll
  uint8_t PollReplyPayload = 0;  // reply payload of the poll
  uint32_t CmdTimeOut = 0;       // TimeOutTime given to every command (0 = the port's default)
  // Replaces the reply handling after the base step when set: returns the
  // result handed to the port.
  std::function<bool(TestDriver&)> OnReply;
  // The reply handling used when OnReply is not set (after the base step).
  bool DefaultReply();
  // Called when a command is closed through AddCmdToHistory with a good reply.
  std::function<void(TestDriver&, const comm::TCmd&)> OnClosed;
  // Throws from GenerateCommand / ProccessResponse while set.
  bool ThrowInGenerate = false;
  bool ThrowInResponse = false;
  bool GenerateCommand(comm::TCmd*& ACmd) override;

  // ---- records
  std::vector<comm::TDateTime> TimesSet;  // dates carried by queued set-time commands
  int PollsQueued = 0;
  int Asked = 0;          // GenerateCommand calls
  int RepliesSeen = 0;
  int Decoded = 0;        // good replies closed
  int Undecodable = 0;    // replies ended with 301
  int Destroyed = 0;

  // ---- access for tests
  comm::TCtrlStat& MutableStat() { return FStat; }
  bool& SetConfigFlag() { return FSetConfig; }
  bool& CmdSeriesFlag() { return FCmdSeries; }
  void Notify(comm::TSystemJobs AJob, comm::TSystemNotifications APhase, int32_t AParam) {
    RaiseSystemNotify(AJob, APhase, AParam);
  }
  void RaiseUser(uint32_t ADoor) {
    if (OnUserEvent) OnUserEvent(this, ADoor, 1, "123", "", comm::TDateTime(2025, 1, 1), comm::eAccessGranted);
  }
  void RaiseInput(int32_t AInput) {
    if (OnInputEvent) OnInputEvent(this, AInput, 1, comm::TDateTime(2025, 1, 1), comm::eDoorOpen, 0);
  }
  void SetTypeDirect(comm::TControllerType t) { FControllerType = t; }

  // Verdict of the last reply check: 0 good, 1 damaged, 2 unknown.
  int LastVerdict = 0;
  // A flag that lives on the heap and goes false when the driver is destroyed.
  std::shared_ptr<bool> AliveFlag = std::make_shared<bool>(true);
};

}  // namespace testsupport
