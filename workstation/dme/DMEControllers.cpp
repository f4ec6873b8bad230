// The session's side of the open ports as the pages reach them: the handlers
// bound to a port, the controllers of the selected port, and the actions the
// pages run on them (the setup dialog's configuration, the system
// initialisation, reading the card list). The pages name a controller by its
// id or its bus address; no page holds a driver.
#include "DMESession.h"
#include "IDTECK.h"
#include "RFL200C.h"
#include "Zarn200Models.h"

namespace dme {

TSetupDialog SetupDialogFor(int t) {
  if (t == comm::TRFL200C::kType) return sdRFL200C;
  if (t == comm::Zarn100Variant.Type) return sdZarn100;
  if (comm::Zarn200ModelFor(t).Tool.SetupDialog) return sdZarn200;
  return sdNone;
}

void TCommSession::Listen(comm::TBasePort& port, TListening what) {
  port.OnUserEvent = nullptr;
  port.OnInputEvent = nullptr;
  port.OnPortError = nullptr;
  port.OnControllerError = nullptr;
  port.OnRxTxEvent = nullptr;
  port.OnIONotify = nullptr;
  port.OnSystemNotifications = nullptr;
  port.OnConnectionChange = nullptr;
  if (what == lnNone) return;
  port.OnInputEvent = [this](comm::TBaseController* s, int32_t i, int32_t d, const comm::TDateTime& t,
                             comm::TEvents e, int32_t v) { return OnInputEvent(s, i, d, t, e, v); };
  if (what == lnFinishing) {
    // Only the events of the command in flight are stored; no card is added
    // and the window hears nothing.
    port.OnUserEvent = [this](comm::TBaseController* s, uint32_t d, uint32_t r, const std::string& u,
                              const std::string& p, const comm::TDateTime& t, comm::TEvents e) {
      const std::string card = PadCardText(u);
      return StoreEvent(s, static_cast<int32_t>(d), static_cast<int32_t>(r), card, p, t, static_cast<int32_t>(e),
                        card);
    };
    return;
  }
  port.OnConnectionChange = [this](comm::TBasePort* s, comm::TConnectionChange c, const std::string& r) {
    OnConnectionChange(s, c, r);
  };
  port.OnUserEvent = [this](comm::TBaseController* s, uint32_t d, uint32_t r, const std::string& u,
                            const std::string& p, const comm::TDateTime& t,
                            comm::TEvents e) { return OnUserEvent(s, d, r, u, p, t, e); };
  port.OnPortError = [this](comm::TBasePort* s, comm::TPortErrors k, uint32_t c) { OnPortError(s, k, c); };
  port.OnControllerError = [this](comm::TBaseController* s, comm::TControllerErrors k, uint32_t c) {
    OnControllerError(s, k, c);
  };
  port.OnRxTxEvent = [this](comm::TBaseController* s, comm::TRxTxStates st) { OnRxTxEvent(s, st); };
  port.OnIONotify = [this](comm::TBaseController* s, comm::TIOTypes t, uint8_t n, comm::TIOStates st, int32_t v) {
    OnIONotify(s, t, n, st, v);
  };
  port.OnSystemNotifications = [this](comm::TBaseController* s, comm::TSystemJobs j, comm::TSystemNotifications n,
                                      int32_t p) { OnSystemNotifications(s, j, n, p); };
}

comm::TBasePort* TCommSession::Port() const {
  if (FLink.SelectedPort() < 0) return nullptr;
  for (const auto& [address, port] : PortList)
    if (port && port->DBID == FLink.SelectedPort()) return port.get();
  return nullptr;
}

comm::TBaseController* TCommSession::Controller(int32_t controllerId) const {
  comm::TBasePort* port = Port();
  return port ? port->GetController(controllerId) : nullptr;
}

comm::TBaseController* TCommSession::ControllerAt(int32_t address) const {
  comm::TBasePort* port = Port();
  if (!port || address < 0) return nullptr;
  return port->GetControllerByID(static_cast<uint32_t>(address));
}

std::optional<TControllerSetup> TCommSession::Setup(int32_t controllerId) const {
  comm::TBaseController* c = Controller(controllerId);
  if (!c) return std::nullopt;
  const TSetupDialog dialog = SetupDialogFor(c->ControllerType());
  if (dialog == sdNone) return std::nullopt;
  return TControllerSetup{dialog, c->GenConfiguration()};
}

bool TCommSession::ApplySetup(int32_t controllerId, const std::string& cfg) {
  comm::TBaseController* c = Controller(controllerId);
  if (!c) return false;
  c->SetConfiguration(cfg);
  return true;
}

bool TCommSession::SystemInit(int32_t controllerId, comm::TSystemInits kind) {
  comm::TBaseController* c = Controller(controllerId);
  if (!c) return false;
  c->cmdSystemInit(kind, -1);
  return true;
}

bool TCommSession::ReadRegisteredCards(int32_t address) {
  comm::TBaseController* c = ControllerAt(address);
  if (!c) return false;
  c->cmdReadRegisteredCards(-1);
  return true;
}

}  // namespace dme
