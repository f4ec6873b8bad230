// Reply dispatch of the Zarn200 driver: the common decoder step and the
// routing of every reply to its decoder or inline check.
#include <exception>
#include <string>

#include "Trace.h"
#include "Zarn200.h"

namespace comm {

namespace {
constexpr std::string_view kCategory = "TZarn200";
}  // namespace

bool TZarn200::ReplyCodeMatches() const {
  if (!Cmd || Cmd->Cmd.size() < 3) return false;
  return CmdResult.Cmd == static_cast<uint8_t>(Cmd->Cmd[2]);
}

bool TZarn200::DecoderFrame(bool ACheckCode) {
  if (!Cmd) return false;
  const bool bad = CheckResponseForError();
  if (!Cmd) return false;
  if (bad) {
    if (Cmd->State != csFinish)
      RetryCommand();
    else
      Cmd->CmdResult = cmdrError;
    return false;
  }
  if (ACheckCode && !ReplyCodeMatches()) {
    trace::Error(kCategory, "Reply code does not match the command in flight | " + Cmd->ErrorDescription);
    return false;
  }
  return true;
}

void TZarn200::DamagedReply(std::string_view AReason) {
  if (!Cmd) return;
  Cmd->ErrorDescription = "Damaged reply | " + std::string(AReason) + " | " + Cmd->ErrorDescription;
  trace::Error(kCategory, Cmd->ErrorDescription);
  RetryCommand();
}

}  // namespace comm
