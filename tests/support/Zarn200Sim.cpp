#include "Zarn200Sim.h"

#include "Zarn200SimConfig.h"

namespace zsim {

Zarn200Sim::Zarn200Sim(uint8_t address, Profile profile, fake::Micros turnaround)
    : Core(address, std::move(profile)), turnaround_(turnaround), config_(std::make_unique<SimConfig>(*this)) {}

Zarn200Sim::~Zarn200Sim() = default;

std::vector<Request> Zarn200Sim::Requests() const {
  std::vector<Request> out;
  for (const Request& r : log_)
    if (IsForMe(r)) out.push_back(r);
  return out;
}

std::vector<Fault> Zarn200Sim::TakeFaults(uint8_t code) {
  std::vector<Fault> taken;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->OnlyCode && *it->OnlyCode != code) {
      ++it;
      continue;
    }
    taken.push_back(*it);
    if (it->Remaining > 0 && --it->Remaining == 0) {
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void Zarn200Sim::OnFrame(fake::SimLine& line, const std::string& frame, uint64_t timeUs) {
  Request req = ParseRequest(frame, timeUs);
  log_.push_back(req);
  if (!req.Framed) {
    if (auto raw = AnswerRaw(req)) line.SendToHost(*raw, turnaround_);
    return;
  }
  if (!IsForMe(req)) return;
  std::optional<Reply> reply = Answer(req);
  if (!reply) return;

  std::vector<Fault> faults = TakeFaults(req.Code);
  SentReply sent;
  sent.TimeUs = timeUs;
  uint8_t address = reply->FromAddress.value_or(Address());
  bool markersAllowed = false;
  for (const Fault& f : faults) {
    sent.Faults.push_back(f.What);
    switch (f.What) {
      case Fault::Silence:
        sent_.push_back(sent);
        return;
      case Fault::ForceStatus:
        reply->Status = f.Value;
        markersAllowed = true;
        break;
      case Fault::WrongCode:
        reply->Code = f.Value;
        markersAllowed = true;
        break;
      case Fault::OtherAddress:
        address = f.Value;
        markersAllowed = true;
        break;
      default:
        break;
    }
  }

  std::string bytes = BuildReply(address, reply->Code, reply->Data, reply->Status);
  for (size_t i = 1; i + 1 < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if ((b == kStart || b == kEnd) && !markersAllowed) {
      violations_.push_back(bytes);
      break;
    }
  }

  fake::Micros after = turnaround_;
  const Fault* split = nullptr;
  std::string before, behind;
  for (const Fault& f : faults) {
    switch (f.What) {
      case Fault::BadCrc: {
        const size_t p = bytes.size() - 2;  // units digit
        bytes[p] = static_cast<char>((static_cast<uint8_t>(bytes[p]) + 1) % 10);
        break;
      }
      case Fault::Truncate:
        if (f.Length < bytes.size()) bytes.resize(f.Length);
        break;
      case Fault::Late:
        after += f.Delay;
        break;
      case Fault::Split:
        split = &f;
        break;
      case Fault::NoiseBefore:
        before += f.Noise;
        break;
      case Fault::NoiseAfter:
        behind += f.Noise;
        break;
      case Fault::Twin: {
        Core twin(Address(), f.TwinProfile ? *f.TwinProfile : GetProfile());
        if (auto r = twin.Answer(req)) behind += BuildReply(Address(), r->Code, r->Data, r->Status);
        break;
      }
      default:
        break;
    }
  }

  std::string all = before + bytes + behind;
  sent.Bytes = all;
  sent_.push_back(sent);
  if (split == nullptr || split->Chunks.empty()) {
    line.SendToHost(all, after);
    return;
  }
  // Chunks one after the other, each after the previous one has gone out plus the gap.
  size_t pos = 0, i = 0;
  fake::Micros at = after;
  while (pos < all.size()) {
    const size_t n = std::min(split->Chunks[std::min(i, split->Chunks.size() - 1)], all.size() - pos);
    const std::string chunk = all.substr(pos, n == 0 ? all.size() - pos : n);
    line.SendToHost(chunk, at);
    at += std::chrono::duration_cast<fake::Micros>(std::chrono::nanoseconds(line.WireNs(chunk.size()))) + split->Gap;
    pos += chunk.size();
    ++i;
  }
}

}  // namespace zsim
