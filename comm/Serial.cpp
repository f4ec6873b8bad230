#include "Serial.h"

#include <algorithm>

#include "StringList.h"
#include "Trace.h"

namespace comm {

namespace {

constexpr std::string_view kCategory = "TSerial";

std::string_view WithoutDevPrefix(std::string_view name) {
  constexpr std::string_view kDev = "/dev/";
  if (name.size() > kDev.size() && name.substr(0, kDev.size()) == kDev) name.remove_prefix(kDev.size());
  return name;
}

}  // namespace

int32_t GetComPortList(TComPortList& AList) {
  AList.clear();
  Guarded("GetComPortList", [&] {
    if (!HasPlatform()) return;
    for (const TSerialPortInfo& info : Platform().ListSerialPorts()) {
      if (info.PortName.empty()) continue;
      TComPortInformation item;
      item.cpiFileName = info.PortName;
      item.cpiPnPName = info.PortName;
      item.cpiName = info.PortName;
      item.cpiOpened = false;
      AList.push_back(std::move(item));
    }
    std::stable_sort(AList.begin(), AList.end(), [](const TComPortInformation& a, const TComPortInformation& b) {
      return TStringList::CompareText(a.cpiName, b.cpiName) < 0;
    });
  });
  return static_cast<int32_t>(AList.size());
}

std::string BindSerialDevice(const std::string& AAddress, const TComPortList& APorts) {
  const std::string_view wanted = WithoutDevPrefix(AAddress);
  if (wanted.empty()) return AAddress;
  for (const TComPortInformation& port : APorts)
    if (TStringList::SameText(WithoutDevPrefix(port.cpiName), wanted)) return port.cpiName;
  return AAddress;
}

// ---------------------------------------------------------------------------

TSerialSettings TSerial::LineSettings() {
  TSerialSettings s;
  s.BaudRate = 9600;
  s.DataBits = 8;
  s.Parity = parNone;
  s.StopBits = sbOne;
  s.FlowControl = false;
  s.DtrRtsOff = true;
  return s;
}

uint32_t TSerial::WriteTimeOut(size_t ABytes) {
  constexpr size_t kMostBytes = (UINT32_MAX - 1000) / 100;
  return 1000 + 100 * static_cast<uint32_t>(std::min(ABytes, kMostBytes));
}

TSerial::TSerial(const std::string& AAddress, int32_t ADBID) : TBasePort(AAddress, ADBID) {
  TComPortList ports;
  GetComPortList(ports);
  FDeviceName = BindSerialDevice(AAddress, ports);
  FCom = Platform().CreateSerialLink();
  FCom->OnReadyRead = [this](size_t count) { ComRxChar(count); };
  FCom->OnBytesWritten = [this] { ComBytesWritten(); };
  FCom->OnError = [this](TLinkError error, const std::string& text) { ComError(error, text); };
  ReceivingState = rsIdle;
}

TSerial::~TSerial() {
  FAlive.reset();
  if (FReopenTimer) FReopenTimer->Stop();
  Guarded("TSerial destructor", [&] {
    if (Active()) SetActive(false);
  });
  Guarded("TSerial destructor", [&] {
    if (FCom) {
      FCom->OnReadyRead = nullptr;
      FCom->OnBytesWritten = nullptr;
      FCom->OnError = nullptr;
      if (FCom->IsOpen()) FCom->Close();
    }
  });
}

void TSerial::Connect() {
  if (FCom->IsOpen()) return;
  bool opened = false;
  std::string reason;
  try {
    opened = FCom->Open(FDeviceName, LineSettings());
    if (!opened) reason = FCom->ErrorText();
  } catch (const std::exception& e) {
    reason = e.what();
    trace::Warning(kCategory, std::string("open failed: ") + e.what());
  }
  if (opened) {
    FLastLineError.clear();
    FPacing.Reset();
    LineUp();
  } else {
    FLastLineError = reason;
    trace::Warning(kCategory, "cannot open " + FDeviceName + (reason.empty() ? "" : ": " + reason));
    PortError(this, peErrorOpenPort, 200);
  }
  if (!FCom->IsOpen() && Active()) SetActive(false);
}

void TSerial::Disconnect() {
  if (FReopenTimer) FReopenTimer->Stop();
  FPacing.Reset();
  LineReset();
  if (FCom->IsOpen()) {
    bool closed = false;
    try {
      closed = FCom->Close();
    } catch (const std::exception& e) {
      trace::Warning(kCategory, std::string("close failed: ") + e.what());
    }
    if (!closed) PortError(this, pePortError, 203);
  }
  ReceivingState = rsIdle;
  FWriting = false;
}

TPortState TSerial::IsConnected() { return FCom->IsOpen() ? prsConnect : prsDisconnect; }

void TSerial::LineFailed(const std::string& AWhat, const std::string& AReason) {
  trace::Warning(kCategory, AWhat + " failed on " + FDeviceName);
  FLastLineError = AReason;
  ReceivingState = rsIdle;
  FWriting = false;
  PortError(this, pePortError, kErrorLineFailed);
  if (Active()) SetActive(false);
}

void TSerial::SendData() {
  TBasePort::SendData();
  if (!Active() || Cmd == nullptr) {
    ReceivingState = rsIdle;
    return;
  }
  ReceivingType = Cmd->ExpectedCount > 0 ? rtLength : rtStartStop;
  if (!FCom->IsOpen() && Reopening()) {
    // The device is away: nothing goes out; the command ends by its
    // time-out and takes its retry path.
    if (Cmd->ExpectedCount == -1) {
      ReceivingState = rsIdle;
      ReceiveData();
    } else {
      ReceivingState = rsReceiving;
    }
    return;
  }
  // Bytes left from earlier (noise, a late reply) must not be read as this reply.
  if (!FCom->ClearInput()) {
    LineFailed("clearing the input", FCom->ErrorText());
    return;
  }
  if (!FCom->Write(Cmd->Cmd)) {
    LineFailed("writing", FCom->ErrorText());
    return;
  }
  if (Cmd->ExpectedCount == -1) {
    ReceivingState = rsIdle;
    ReceiveData();
    return;
  }
  ReceivingState = rsReceiving;
  if (FCom->BytesToWrite() > 0) {
    // The frame is still going out: until it has, the port's timer waits for
    // the write (ComBytesWritten hands the wait back to the reply).
    FWriting = true;
    StartTimer(psSentCmd, WriteTimeOut(Cmd->Cmd.size()));
  }
}

void TSerial::ComBytesWritten() {
  TCallScope scope(*this);
  if (!FWriting || FCom->BytesToWrite() > 0) return;
  FWriting = false;
  // A reply already over its bound waits for a quiet line instead.
  if (ProccessState != psSentCmd || Cmd == nullptr || DroppingReply()) return;
  // The frame is out: the device can answer from now on, so the reply gets
  // its whole time-out from here.
  StartTimer(psSentCmd, Cmd->TimeOutTime != 0 ? Cmd->TimeOutTime : DefaultTimeOut);
}

void TSerial::WriteTimedOut() {
  trace::Warning(kCategory, "writing timed out on " + FDeviceName);
  // What did not go out must not reach the device late, after a retry.
  if (FCom->IsOpen()) FCom->ClearOutput();
  FLastLineError = kWriteTimedOut;
  PortError(this, pePortError, kErrorLineFailed);
}

void TSerial::ReceiveData() {
  TCallScope scope(*this);
  if (FWriting) {
    FWriting = false;
    // Only the port's timer hands a command on with its time-out set while
    // the frame is still going out: the write ran out of time.
    if (Cmd != nullptr && Cmd->Timeout) WriteTimedOut();
  }
  // Nothing read after the reply belongs to it; the output is left alone
  // here, so a frame written from inside the base step goes out whole.
  if (FCom->IsOpen()) FCom->ClearInput();
  TBasePort::ReceiveData();
}

void TSerial::ComRxChar(size_t) {
  TCallScope scope(*this);
  if (ReceivingState == rsIdle) {
    // Nothing is awaited: the bytes are dropped now rather than by the next
    // write's clearing, so that a talking line cannot pile them up meanwhile.
    (void)FCom->ReadAll();
    PortError(this, peNotExpectReceiving, 201);
    return;
  }
  if (CollectReply(ReceivingType, FCom->ReadAll()) == rpComplete) {
    ReceivingState = rsIdle;
    ReceiveData();
  }
}

void TSerial::ComError(TLinkError AError, const std::string& AText) {
  TCallScope scope(*this);
  if (AError == leOther) {
    trace::Note(kCategory, "line reports: " + AText);
    return;
  }
  trace::Warning(kCategory, (AError == leDeviceLost ? "device lost: " : "write failed: ") + AText);
  if (!Active()) {
    ReceivingState = rsIdle;
    return;
  }
  if (AError == leDeviceLost && AutoDetectState() == adsNone) {
    DeviceLost(AText);
    return;
  }
  LineFailed(AError == leDeviceLost ? "the device" : "a write", AText);
}

void TSerial::DeviceLost(const std::string& AReason) {
  FLastLineError = AReason;
  FWriting = false;
  ReceivingState = rsIdle;
  Guarded("TSerial::DeviceLost", [&] {
    if (FCom->IsOpen()) FCom->Close();
  });
  LineDown(AReason);
  if (!Active()) return;
  PauseCycle();
  ScheduleReopen();
}

void TSerial::ScheduleReopen() {
  if (!FReopenTimer) {
    std::weak_ptr<bool> alive = FAlive;
    FReopenTimer = Platform().CreateTimer([this, alive] {
      if (alive.expired()) return;
      Guarded("TSerial reopen", [this] {
        TCallScope scope(*this);
        Reopen();
      });
    });
  }
  FReopenTimer->Start(FPacing.Next());
}

void TSerial::Reopen() {
  if (!Active() || FCom->IsOpen()) return;
  bool opened = false;
  try {
    opened = FCom->Open(FDeviceName, LineSettings());
  } catch (const std::exception& e) {
    trace::Note(kCategory, std::string("reopen failed: ") + e.what());
  }
  if (!opened) {
    ScheduleReopen();
    return;
  }
  trace::Note(kCategory, FDeviceName + " is open again");
  FLastLineError.clear();
  FPacing.Reset();
  LineUp();
  if (!CycleRunning()) ProccessStart();
}

}  // namespace comm
