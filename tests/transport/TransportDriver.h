#pragma once
// A minimal controller driver for transport tests: it sends the frames queued
// on it, records every reply or time-out the port hands back, retries a timed
// out command MaxTriesCmd times, and can queue a follow-up from inside its
// reply handling. It has no start-up commands.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BaseController.h"
#include "BasePort.h"
#include "Platform.h"
#include "Serial.h"

namespace transport_test {

struct Reply {
  std::string Frame;   // the command's frame
  std::string Result;  // the reply handed on
  bool Timeout = false;
  uint32_t TimeOutTime = 0;
  uint32_t Tick = 0;
  std::string Text;    // the command's trace text when it was handed on
};

class TestDriver : public comm::TBaseController {
 public:
  using TBaseController::AddCmd;

  TestDriver(uint32_t AID, uint32_t ADBID) : TBaseController(AID, ADBID) { MaxTriesCmd = 0; }

  // Queues a frame: ExpectedCount -1 no reply, 0 end byte, above 0 length.
  // Before the controller is switched on the frame waits for the switch-on
  // (which empties the queue) and is queued then, as start-up commands are.
  void Queue(const std::string& frame, int32_t expected, const std::string& endChar = "", uint32_t timeout = 0) {
    if (!Active()) {
      Startup.push_back({frame, expected, endChar, timeout});
      return;
    }
    comm::TCmd* c = AddCmd(frame, expected, 1, "", -1);
    c->ExpectedEndChar = endChar;
    c->TimeOutTime = timeout;
  }

  void GetStartupConfiguration() override {
    std::vector<Frame> frames;
    frames.swap(Startup);
    for (const Frame& f : frames) {
      comm::TCmd* c = AddCmd(f.Bytes, f.Expected, 1, "", -1);
      c->ExpectedEndChar = f.EndChar;
      c->TimeOutTime = f.TimeOut;
    }
  }
  void cmdPool() override {
    TBaseController::cmdPool();
    if (PollFrame.empty()) return;
    comm::TCmd* c = AddCmd(PollFrame, PollExpected, 4, "", -1);
    c->ExpectedEndChar = PollEndChar;
    ++Polls;
  }

  bool ProccessResponse() override {
    TBaseController::ProccessResponse();
    if (!Cmd) return false;
    Replies.push_back(
        {Cmd->Cmd, Cmd->Result, Cmd->Timeout, Cmd->TimeOutTime, comm::Platform().TickCount(), Cmd->ErrorDescription});
    if (Cmd->Timeout && Cmd->Result.empty() && Cmd->ExpectedCount != -1) {
      RetryCommand();
      return false;
    }
    Cmd->CmdResult = comm::cmdrOK;
    Cmd->State = comm::csFinish;
    RaiseRxTx(comm::rtReceive);
    const std::string frame = Cmd->Cmd;
    AddCmdToHistory();
    bool again = false;
    if (OnReply) again = OnReply(*this, frame);
    return again;
  }

  struct Frame {
    std::string Bytes;
    int32_t Expected;
    std::string EndChar;
    uint32_t TimeOut;
  };
  std::vector<Frame> Startup;
  std::string PollFrame;
  int32_t PollExpected = 1;
  std::string PollEndChar;
  int Polls = 0;
  std::vector<Reply> Replies;
  // Called after a reply was closed; true asks the driver again at once.
  std::function<bool(TestDriver&, const std::string& frame)> OnReply;
};

// Records the port's errors with whether the port was still active when each came.
struct PortErrors {
  struct Entry {
    comm::TPortErrors Kind;
    uint32_t Code;
    bool ActiveAtError;
    uint32_t Tick;
    std::string Reason;  // a serial port's LastLineError as the handler reads it
  };
  void Hook(comm::TBasePort& port) {
    port.OnPortError = [this](comm::TBasePort* p, comm::TPortErrors kind, uint32_t code) {
      const auto* serial = dynamic_cast<const comm::TSerial*>(p);
      List.push_back({kind, code, p->Active(), comm::Platform().TickCount(),
                      serial != nullptr ? serial->LastLineError() : std::string()});
    };
  }
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> out;
    for (const auto& e : List) out.push_back(e.Code);
    return out;
  }
  std::vector<Entry> List;
};

}  // namespace transport_test
