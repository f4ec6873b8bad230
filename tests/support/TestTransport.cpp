#include "TestTransport.h"

namespace testsupport {

using namespace comm;

TestTransport::TestTransport(const std::string& AAddress, int32_t ADBID)
    : TBasePort(AAddress, ADBID), link_(Platform().CreateSerialLink()) {
  link_->OnReadyRead = [this](size_t) {
    TCallScope scope(*this);
    Guarded("TestTransport receive", [this] { OnBytes(); });
  };
}

TestTransport::~TestTransport() {
  Guarded("TestTransport destroy", [this] {
    if (Active()) SetActive(false);
  });
  if (link_) link_->OnReadyRead = nullptr;
}

void TestTransport::Connect() {
  ++Connects;
  if (link_->IsOpen() || DeferConnect) return;
  if (!link_->Open(Address, TSerialSettings{})) {
    PortError(this, peErrorOpenPort, 200);
    if (Active()) SetActive(false);
  }
}

void TestTransport::FinishConnect() {
  TCallScope scope(*this);
  DeferConnect = false;
  Connect();
  if (Active() && !CycleRunning()) ProccessStart();
}

void TestTransport::Disconnect() {
  ++Disconnects;
  receiving_ = false;
  if (link_->IsOpen()) link_->Close();
}

TPortState TestTransport::IsConnected() { return link_->IsOpen() ? prsConnect : prsDisconnect; }

void TestTransport::SendData() {
  TBasePort::SendData();
  receiving_ = false;
  if (!Active() || Cmd == nullptr) return;
  link_->ClearInput();
  ++Writes;
  if (!link_->Write(Cmd->Cmd)) {
    if (Active()) SetActive(false);
    return;
  }
  if (Cmd->ExpectedCount == -1) {
    ReceiveData();
    return;
  }
  receiving_ = true;
}

void TestTransport::ReceiveData() {
  receiving_ = false;
  TBasePort::ReceiveData();
}

void TestTransport::OnBytes() {
  std::string bytes = link_->ReadAll();
  if (!receiving_ || Cmd == nullptr) {
    ++Unexpected;
    return;
  }
  RXBuff += bytes;
  bool complete = false;
  if (Cmd->ExpectedCount > 0)
    complete = RXBuff.size() == static_cast<size_t>(Cmd->ExpectedCount);
  else
    complete = !RXBuff.empty() && !Cmd->ExpectedEndChar.empty() && RXBuff.back() == Cmd->ExpectedEndChar[0];
  if (!complete) return;
  Cmd->Result = RXBuff;
  ReceiveData();
}

}  // namespace testsupport
