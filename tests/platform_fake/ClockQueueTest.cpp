// Clock, timers, deferred calls and the run loop of the virtual-time platform.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlatform.h"

using namespace std::chrono_literals;
using fake::FakePlatform;

namespace {

struct Fired {
  std::string name;
  uint64_t us;
  bool operator==(const Fired&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fired& f) { return os << f.name << "@" << f.us; }

TEST(FakeClock, TimersFireByDueTimeAndEqualDueTimesInStartOrder) {
  FakePlatform p;
  std::vector<Fired> fired;
  struct Case {
    const char* name;
    uint32_t ms;
  };
  const Case cases[] = {{"a", 30}, {"b", 10}, {"c", 10}, {"d", 20}, {"e", 0}, {"f", 10}};
  std::vector<std::unique_ptr<comm::ITimer>> timers;
  for (const auto& c : cases) {
    timers.push_back(p.CreateTimer([&, name = c.name] { fired.push_back({name, p.NowUs()}); }));
    timers.back()->Start(c.ms);
  }
  p.Advance(100ms);
  const std::vector<Fired> expected = {{"e", 0}, {"b", 10000}, {"c", 10000}, {"f", 10000}, {"d", 20000}, {"a", 30000}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(p.NowUs(), 100000u);
  for (const auto& t : timers) EXPECT_FALSE(t->IsActive());
}

TEST(FakeClock, TimerIsOneShot) {
  FakePlatform p;
  int count = 0;
  auto t = p.CreateTimer([&] { ++count; });
  t->Start(5);
  p.Advance(1s);
  EXPECT_EQ(count, 1);
}

TEST(FakeClock, RestartPostponesAndStopCancels) {
  struct Case {
    const char* name;
    bool stop;           // stop at 6 ms instead of restarting
    uint32_t restartMs;  // restart at 6 ms with this interval
    std::vector<uint64_t> expected;
  };
  const Case cases[] = {
      {"restart postpones", false, 10, {16000}},
      {"restart shortens", false, 1, {7000}},
      {"stop cancels", true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform p;
    std::vector<uint64_t> fired;
    auto t = p.CreateTimer([&] { fired.push_back(p.NowUs()); });
    EXPECT_FALSE(t->IsActive());
    t->Start(10);
    EXPECT_TRUE(t->IsActive());
    p.Advance(6ms);
    if (c.stop) {
      t->Stop();
      EXPECT_FALSE(t->IsActive());
    } else {
      t->Start(c.restartMs);
      EXPECT_TRUE(t->IsActive());
    }
    p.Advance(100ms);
    EXPECT_EQ(fired, c.expected);
    EXPECT_FALSE(t->IsActive());
    EXPECT_EQ(p.PendingCount(), 0u);
  }
}

TEST(FakeClock, TimerRestartedFromItsOwnCallbackKeepsRunning) {
  FakePlatform p;
  std::vector<uint64_t> fired;
  std::unique_ptr<comm::ITimer> t;
  t = p.CreateTimer([&] {
    fired.push_back(p.NowUs());
    t->Start(10);
  });
  t->Start(10);
  p.Advance(35ms);
  EXPECT_EQ(fired, (std::vector<uint64_t>{10000, 20000, 30000}));
  EXPECT_TRUE(t->IsActive());
}

TEST(FakeClock, PostsRunAfterTheCurrentCallbackInFifoOrder) {
  FakePlatform p;
  std::vector<std::string> log;
  auto later = p.CreateTimer([&] { log.push_back("same-instant timer"); });
  auto t = p.CreateTimer([&] {
    log.push_back("callback begins");
    p.Post([&] {
      log.push_back("post 1");
      p.Post([&] { log.push_back("post 3 (from post 1)"); });
    });
    p.Post([&] { log.push_back("post 2"); });
    later->Start(0);
    log.push_back("callback ends");
  });
  t->Start(5);
  p.Advance(5ms);
  const std::vector<std::string> expected = {"callback begins", "callback ends",      "post 1",
                                             "post 2",          "same-instant timer", "post 3 (from post 1)"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(p.NowUs(), 5000u);
}

TEST(FakeClock, PostFromTestCodeRunsOnRunPendingOnly) {
  FakePlatform p;
  int posts = 0, timers = 0;
  p.Post([&] { ++posts; });
  auto zero = p.CreateTimer([&] { ++timers; });
  auto oneMs = p.CreateTimer([&] { ++timers; });
  zero->Start(0);
  oneMs->Start(1);
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(p.RunPending(), 2u);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(timers, 1);
  EXPECT_EQ(p.NowUs(), 0u);
  ASSERT_TRUE(p.NextDueUs().has_value());
  EXPECT_EQ(*p.NextDueUs(), 1000u);
}

TEST(FakeClock, TickCountCrossesTheWrap) {
  FakePlatform p;
  p.SetTickCount(0xFFFFFFFFu - 9);  // 2^32 - 10
  struct Step {
    std::chrono::microseconds advance;
    uint32_t tick;
  };
  const Step steps[] = {
      {0us, 0xFFFFFFF6u}, {999us, 0xFFFFFFF6u}, {1us, 0xFFFFFFF7u}, {8ms, 0xFFFFFFFFu},
      {1ms, 0u},          {10ms, 10u},          {1500us, 11u},      {500us, 12u},
  };
  for (const auto& s : steps) {
    p.Advance(s.advance);
    SCOPED_TRACE(p.NowUs());
    EXPECT_EQ(p.TickCount(), s.tick);
  }
  // Elapsed time across the wrap in modular arithmetic.
  const uint32_t before = 0xFFFFFFF6u;
  EXPECT_EQ(static_cast<uint32_t>(p.TickCount() - before), 22u);
}

TEST(FakeClock, TimerAcrossTheTickWrapFiresOnTime) {
  FakePlatform p;
  p.SetTickCount(0xFFFFFFFFu - 9);
  uint32_t firedTick = 0;
  auto t = p.CreateTimer([&] { firedTick = p.TickCount(); });
  t->Start(25);
  p.Advance(24ms);
  EXPECT_EQ(firedTick, 0u);
  p.Advance(1ms);
  EXPECT_EQ(firedTick, 15u);
}

TEST(FakeClock, NowLocalRunsOnFromItsStart) {
  FakePlatform p;
  EXPECT_EQ(p.NowLocal(), comm::TDateTime(2025, 3, 3, 8, 0, 0, 0));
  p.Advance(1500us);
  EXPECT_EQ(p.NowLocal(), comm::TDateTime(2025, 3, 3, 8, 0, 0, 1));
  p.SetNowLocal(comm::TDateTime(2024, 12, 31, 23, 59, 59, 990));
  p.Advance(15ms);
  EXPECT_EQ(p.NowLocal(), comm::TDateTime(2025, 1, 1, 0, 0, 0, 5));
  p.Advance(24h);
  EXPECT_EQ(p.NowLocal(), comm::TDateTime(2025, 1, 2, 0, 0, 0, 5));
}

TEST(FakeClock, ExceptionsInCallbacksReachTheHookAndTheQueueGoesOn) {
  FakePlatform p;
  fake::ExceptionRecorder recorder;
  std::vector<std::string> log;
  auto throwsStd = p.CreateTimer([&] {
    log.push_back("std");
    throw std::runtime_error("boom");
  });
  auto throwsOther = p.CreateTimer([&] {
    log.push_back("other");
    throw 42;
  });
  auto after = p.CreateTimer([&] { log.push_back("after"); });
  throwsStd->Start(1);
  throwsOther->Start(2);
  after->Start(3);
  p.Post([&] { throw std::logic_error("in post"); });
  p.Advance(10ms);
  EXPECT_EQ(log, (std::vector<std::string>{"std", "other", "after"}));
  ASSERT_EQ(recorder.Reports().size(), 3u);
  EXPECT_EQ(recorder.Reports()[0].What, "in post");
  EXPECT_EQ(recorder.Reports()[0].Where, "post");
  EXPECT_EQ(recorder.Reports()[1].What, "boom");
  EXPECT_EQ(recorder.Reports()[1].Where, "timer");
  EXPECT_EQ(recorder.Reports()[2].What, "unknown exception");
}

TEST(FakeClock, RunningTheQueueFromACallbackIsRefused) {
  FakePlatform p;
  fake::ExceptionRecorder recorder;
  bool after = false;
  p.Post([&] {
    p.Advance(1ms);
    after = true;
  });
  p.RunPending();
  EXPECT_FALSE(after);
  ASSERT_EQ(recorder.Reports().size(), 1u);
  EXPECT_NE(recorder.Reports()[0].What.find("inside a callback"), std::string::npos);
}

TEST(FakeClock, DestroyingTimersIsSafe) {
  FakePlatform p;
  int fired = 0;
  {
    auto t = p.CreateTimer([&] { ++fired; });
    t->Start(5);
  }
  EXPECT_EQ(p.PendingCount(), 0u);

  // A timer that destroys itself from its callback, and one that destroys another pending timer.
  std::unique_ptr<comm::ITimer> self, victim, killer;
  self = p.CreateTimer([&] {
    self.reset();
    ++fired;
  });
  victim = p.CreateTimer([&] { ++fired; });
  killer = p.CreateTimer([&] { victim.reset(); });
  self->Start(1);
  killer->Start(1);
  victim->Start(2);
  p.Advance(10ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(self, nullptr);
  EXPECT_EQ(victim, nullptr);
}

TEST(FakeClock, TimerMayOutliveThePlatform) {
  std::unique_ptr<comm::ITimer> t;
  {
    FakePlatform p;
    t = p.CreateTimer([] {});
    t->Start(5);
  }
  EXPECT_FALSE(t->IsActive());
  t->Start(5);
  t->Stop();
  t.reset();
}

TEST(FakeClock, AdvanceUntilStopsWhenTheConditionHoldsOrAtTheLimit) {
  FakePlatform p;
  int ticks = 0;
  std::unique_ptr<comm::ITimer> idle;
  idle = p.CreateTimer([&] {
    ++ticks;
    idle->Start(10);  // an idle timer: the queue never drains
  });
  idle->Start(10);

  EXPECT_TRUE(p.AdvanceUntil([&] { return ticks == 3; }, 1s));
  EXPECT_EQ(p.NowUs(), 30000u);
  EXPECT_TRUE(p.AdvanceUntil([&] { return ticks == 3; }, 1s));  // holds already: no time passes
  EXPECT_EQ(p.NowUs(), 30000u);
  EXPECT_FALSE(p.AdvanceUntil([] { return false; }, 1s));
  EXPECT_EQ(p.NowUs(), 1030000u);
  EXPECT_EQ(ticks, 103);
}

TEST(FakeClock, ALoopThatNeverLetsTimePassThrowsInsteadOfHanging) {
  FakePlatform p;
  std::function<void()> again = [&] { p.Post(again); };
  p.Post(again);
  EXPECT_THROW(p.RunPending(), std::runtime_error);
}

TEST(FakeClock, ScopedInstallerRestoresThePreviousPlatform) {
  comm::IPlatform* before = comm::HasPlatform() ? &comm::Platform() : nullptr;
  {
    FakePlatform outer;
    fake::ScopedPlatform a(outer);
    EXPECT_EQ(&comm::Platform(), &outer);
    {
      fake::InstalledFakePlatform inner;
      EXPECT_EQ(&comm::Platform(), &inner);
      inner.SetOnline(false);
      EXPECT_FALSE(comm::Platform().IsOnline());
    }
    EXPECT_EQ(&comm::Platform(), &outer);
    EXPECT_TRUE(comm::Platform().IsOnline());
  }
  EXPECT_EQ(comm::HasPlatform() ? &comm::Platform() : nullptr, before);
}

}  // namespace
