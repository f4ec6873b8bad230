// Address change: the commands queued behind it follow the controller to its
// new address, the follow-up goes first, and the workstation hears the old
// address.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Zarn200Peer.h"

using namespace comm;
using namespace zarn200dispatch;

namespace {

struct Heard {
  int Address;
  int Code;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Heard& h) {
  return o << "{" << h.Address << ", " << Hex(std::string(1, static_cast<char>(h.Code))) << "}";
}

// Requests heard from the first address change on, polls left out.
std::vector<Heard> After(const zsim::Zarn200Sim& dev, size_t from) {
  std::vector<Heard> out;
  for (size_t i = from; i < dev.Log().size(); ++i) {
    const auto& r = dev.Log()[i];
    EXPECT_TRUE(r.CrcOk);
    if (r.Code != 0xFA) out.push_back({r.Address, r.Code});
  }
  return out;
}

zsim::Profile Firmware(int fw) {
  zsim::Profile p = *zsim::FindProfile("Zarn110-720");
  p.Firmware = fw;
  return p;
}

}  // namespace

TEST(Zarn200ChangeId, QueuedCommandsFollowTheController) {
  struct Case {
    int Firmware;
    std::vector<Heard> Want;
  };
  const std::vector<Case> cases = {
      // From 702 the change is repeated at the new address before anything else.
      {720, {{1, 0xD0}, {9, 0xD0}, {9, 0xFC}, {9, 0xFB}, {9, 0xF3}}},
      {702, {{1, 0xD0}, {9, 0xD0}, {9, 0xFC}, {9, 0xFB}, {9, 0xF3}}},
      // 701 follows the change with a full initialisation, then the version and chain.
      {701, {{1, 0xD0}, {9, 0xDC}, {9, 0xFC}, {9, 0xFB}, {9, 0xF3}, {9, 0xD7}, {9, 0xF0}}},
      {700, {{1, 0xD0}, {9, 0xFC}, {9, 0xFB}, {9, 0xF3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Firmware);
    TZarn200LineRig run(Firmware(c.Firmware));
    TZarn200& z = run.Start();
    ASSERT_TRUE(run.RunToPolls(1));
    run.cfg.Memory().Apb = 1;
    const size_t from = run.dev.Log().size();
    z.cmdChangeID(9, 4);
    TZarn200Peer::cmdGetAPBMode(z);
    TZarn200Peer::cmdGetInputMask(z);
    TZarn200Peer::cmdReadTS(z, 2);
    ASSERT_TRUE(run.fake.AdvanceUntil([&] { return run.dev.Address() == 9 && z.CommandList.Count() == 0; }, 30s));
    run.fake.Advance(3s);
    std::vector<Heard> heard = After(run.dev, from);
    heard.resize(std::min(heard.size(), c.Want.size()));
    EXPECT_EQ(heard, c.Want);
    EXPECT_EQ(z.ID, 9u);
    EXPECT_EQ(z.ControllerAPB(), run.cfg.Memory().Apb) << "the re-addressed read was answered";
    EXPECT_TRUE(run.log.Errors.empty());
    ASSERT_EQ(run.log.Count(sjIDChange, snUpdate), 1u);
    for (const auto& n : run.log.Notifies) {
      if (n.Job == sjIDChange) {
        EXPECT_EQ(n.Parameter, 1) << "the old address";
      }
    }
  }
}

TEST(Zarn200ChangeId, SameAddressChangesNothing) {
  TZarn200LineRig run(Firmware(720));
  TZarn200& z = run.Start();
  ASSERT_TRUE(run.RunToPolls(1));
  const size_t from = run.dev.Log().size();
  z.cmdChangeID(1, -1);
  TZarn200Peer::cmdGetAPBMode(z);
  ASSERT_TRUE(run.fake.AdvanceUntil([&] { return z.CommandList.Count() == 0 && !z.Cmd; }, 10s));
  EXPECT_EQ(After(run.dev, from), (std::vector<Heard>{{1, 0xD0}, {1, 0xFC}}));
  EXPECT_EQ(z.ID, 1u);
  EXPECT_EQ(run.log.Count(sjIDChange, snUpdate), 0u);
}
