// Temporary decoders of the poll, status and card replies: they run the common
// decoder step and accept the reply. Replaced by the real decoders.
#include "Zarn200.h"

namespace comm {

namespace {
void Accept(TZarn200& c) {
  if (c.Cmd) c.Cmd->CmdResult = cmdrOK;
}
}  // namespace

void TZarn200::DecodeAddCard() {
  if (DecoderFrame()) Accept(*this);
}

void TZarn200::DecodeDelCard() {
  if (DecoderFrame()) Accept(*this);
}

void TZarn200::DecodeReceivedEvents() {
  if (!DecoderFrame()) return;
  MaxTimeBetweenCmd = 1000;
  Accept(*this);
}

void TZarn200::DecodeIOStatus() { Accept(*this); }

void TZarn200::DecodeCardLookup() {
  if (DecoderFrame()) Accept(*this);
}

void TZarn200::DecodeCardList() {
  if (DecoderFrame()) Accept(*this);
}

}  // namespace comm
