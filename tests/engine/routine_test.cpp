// Routines: waits on every clock, nesting, stopping, and the owner's lifetime.
#include "engine/Routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

// Owner of the routines in these tests. LateUpdate and the routine bodies write to the same log,
// so the order of its entries shows which ran first within a frame.
class Host : public Component {
 public:
  std::vector<std::string> log;

 protected:
  void LateUpdate() override { log.push_back("LateUpdate"); }
};

struct WaitCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
  // failing parameter would be shown as raw bytes.
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
  float timeScale;
  Routine (*make)(bool* done);
  // Length of a stepped frame before the time scale applies: ten frames of 0.01 at scale 0 still
  // come to 0.10 unscaled seconds.
  double frameDt;
  double expectedUnscaled;  // when the routine should have finished
};

// Counts scaled time. At scale 2 a frame of 0.05 adds 0.1 scaled seconds, so the half second is
// over after five frames, which is 0.25 on the unscaled clock.
Routine WaitScaledHalf(bool* done) {
  co_await Seconds(0.5f);
  *done = true;
}
Routine WaitRealtimeHalf(bool* done) {
  co_await SecondsRealtime(0.5f);
  *done = true;
}
Routine WaitTenFrames(bool* done) {
  co_await Frames(10);
  *done = true;
}

class RoutineWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(RoutineWaits, EndsWhenItsClockSaysSo) {
  const WaitCase& c = GetParam();
  Harness harness;
  Time::SetTimeScale(c.timeScale);
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  bool done = false;
  host->StartRoutine(c.make(&done));
  // StartRoutine runs the body up to its first wait, so a wait that finished at once would already
  // show here.
  EXPECT_FALSE(done);
  int frames = 0;
  // The cap turns a wait that never ends into a failed time check below instead of a hung test
  // run.
  while (!done && frames < 10000) {
    harness.Step(1, c.frameDt);
    ++frames;
  }
  // The tolerance is far below one frame of 0.01 or 0.05, so ending a single frame early or late
  // fails. The check relies on the unscaled clock starting at zero with a new Harness.
  EXPECT_NEAR(Time::UnscaledTimeAsDouble(), c.expectedUnscaled, 1e-6) << c.name;
}

// The tests are named by index because the case names contain spaces, which GoogleTest does not
// accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Clocks, RoutineWaits,
    ::testing::Values(WaitCase{"scaled at 2x ends after a quarter second", 2.0f, WaitScaledHalf, 0.05, 0.25},
                      WaitCase{"scaled at 1x", 1.0f, WaitScaledHalf, 0.05, 0.5},
                      WaitCase{"realtime ignores the scale", 4.0f, WaitRealtimeHalf, 0.05, 0.5},
                      WaitCase{"ten frames", 0.0f, WaitTenFrames, 0.01, 0.10}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Routine, ScaledWaitNeverEndsWhileTimeIsFrozen) {
  Harness harness;
  Time::SetTimeScale(0.0f);
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  bool done = false;
  host->StartRoutine(WaitScaledHalf(&done));
  harness.Step(600);
  EXPECT_FALSE(done);
  Time::SetTimeScale(1.0f);
  // Slightly more than the half second, so rounding in the summed frame times cannot decide the
  // result.
  harness.StepSeconds(0.51);
  EXPECT_TRUE(done);
}

TEST(Routine, RunsAtOnceUpToItsFirstWaitAndNextFrameResumesAfterUpdate) {
  Harness harness;
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  // The lambda captures nothing and takes the host as a parameter. Parameters are copied into the
  // coroutine's frame, while captures would stay in the temporary closure, which is gone by the
  // time the routine resumes.
  host->StartRoutine([](Host* h) -> Routine {
    h->log.push_back("begin");
    co_await NextFrame();
    h->log.push_back("resumed");
  }(host));
  EXPECT_EQ(host->log, (std::vector<std::string>{"begin"}));
  harness.Step();
  // NextFrame resumes ahead of LateUpdate in the very next frame, not one frame later.
  EXPECT_EQ(host->log, (std::vector<std::string>{"begin", "resumed", "LateUpdate"}));
}

TEST(Routine, EndOfFrameRunsAfterLateUpdate) {
  Harness harness;
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  harness.Step();
  // Drops the LateUpdate entry of the frame just stepped, so the expected lists below start with
  // the routine's own frame.
  host->log.clear();
  host->StartRoutine([](Host* h) -> Routine {
    co_await EndOfFrame();
    h->log.push_back("end of frame 1");
    // This wait starts inside the end-of-frame phase and must last until the next frame's phase;
    // if it were served in the same pass, both entries would appear after one Step.
    co_await EndOfFrame();
    h->log.push_back("end of frame 2");
  }(host));
  harness.Step();
  EXPECT_EQ(host->log, (std::vector<std::string>{"LateUpdate", "end of frame 1"}));
  harness.Step();
  EXPECT_EQ(host->log,
            (std::vector<std::string>{"LateUpdate", "end of frame 1", "LateUpdate", "end of frame 2"}));
}

TEST(Routine, UntilChecksEveryFrame) {
  Harness harness;
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  int counter = 0;
  bool done = false;
  host->StartRoutine([](int* n, bool* d) -> Routine {
    // The predicate holds a copy of the pointer, not of the number, so it sees the later change of
    // counter to 3.
    co_await Until([n] { return *n >= 3; });
    *d = true;
  }(&counter, &done));
  harness.Step(5);
  EXPECT_FALSE(done);
  counter = 3;
  harness.Step();
  EXPECT_TRUE(done);
}

Routine Inner(std::vector<std::string>* log) {
  log->push_back("inner start");
  co_await NextFrame();
  log->push_back("inner end");
}

TEST(Routine, NestedRoutineRunsToItsEndBeforeTheCallerContinues) {
  Harness harness;
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  std::vector<std::string> log;
  host->StartRoutine([](std::vector<std::string>* l) -> Routine {
    l->push_back("outer start");
    // Inner starts within the same StartRoutine call, which is why "inner start" is logged before
    // any frame has been stepped.
    co_await Inner(l);
    l->push_back("outer end");
  }(&log));
  EXPECT_EQ(log, (std::vector<std::string>{"outer start", "inner start"}));
  harness.Step();
  // The caller continues in the same frame in which Inner ends; nesting costs no extra frame.
  EXPECT_EQ(log, (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

struct Lifetime {
  const char* name;
  friend void PrintTo(const Lifetime& c, std::ostream* os) { *os << c.name; }
  // Receives the object, the component and the handle, so that a case can end the routine by
  // whichever it needs. The cases are lambdas without captures, since others do not convert to a
  // function pointer.
  void (*end)(GameObject* go, Host* host, RoutineHandle h);
};

class RoutineOwner : public ::testing::TestWithParam<Lifetime> {};

TEST_P(RoutineOwner, StoppedRoutineNeverResumes) {
  Harness harness;
  auto* go = GameObject::Create("Host");
  auto* host = go->AddComponent<Host>();
  int resumed = 0;
  auto handle = host->StartRoutine([](int* r) -> Routine {
    // The loop has no exit of its own, so a count that stops growing can be put down to the way
    // the routine was ended.
    while (true) {
      co_await NextFrame();
      ++*r;
    }
  }(&resumed));
  harness.Step(2);
  ASSERT_EQ(resumed, 2);
  GetParam().end(go, host, handle);
  harness.Step(5);
  EXPECT_LE(resumed, 3) << GetParam().name;  // destroy at the end of the frame allows one more
  // The first five frames absorb the one late resume; the next five must then add nothing.
  const int after = resumed;
  harness.Step(5);
  EXPECT_EQ(resumed, after) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RoutineOwner,
    ::testing::Values(
        Lifetime{"owner destroyed", [](GameObject* go, Host*, RoutineHandle) { Object::Destroy(go); }},
        Lifetime{"owner deactivated", [](GameObject* go, Host*, RoutineHandle) { go->SetActive(false); }},
        Lifetime{"stopped by handle", [](GameObject*, Host* h, RoutineHandle r) { h->StopRoutine(r); }},
        Lifetime{"stop all", [](GameObject*, Host* h, RoutineHandle) { h->StopAllRoutines(); }}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Routine, RoutineMayDestroyItsOwnObject) {
  Harness harness;
  auto* go = GameObject::Create("Host");
  auto* host = go->AddComponent<Host>();
  Weak<GameObject> weak = go;
  host->StartRoutine([](GameObject* self) -> Routine {
    co_await NextFrame();
    // The owner is destroyed while its own routine is running. The body still goes on to the next
    // wait, and it is the resume from there that must not come.
    Object::Destroy(self);
    co_await NextFrame();
    ADD_FAILURE() << "resumed after its owner was destroyed";
  }(go));
  harness.Step(3);
  EXPECT_FALSE(weak);
}

TEST(Routine, RefusedOnInactiveObject) {
  Harness harness;
  auto* go = GameObject::Create("Host");
  auto* host = go->AddComponent<Host>();
  go->SetActive(false);
  bool done = false;
  // The returned handle tests false when the routine was not accepted.
  EXPECT_FALSE(host->StartRoutine(WaitTenFrames(&done)));
}

TEST(Routine, ExceptionEndsOnlyThatRoutine) {
  Harness harness;
  auto* host = GameObject::Create("Host")->AddComponent<Host>();
  bool other = false;
  host->StartRoutine([]() -> Routine {
    // Waiting first makes the exception come out of a resume during a frame and not out of the
    // StartRoutine call.
    co_await NextFrame();
    throw std::runtime_error("boom");
  }());
  host->StartRoutine(WaitTenFrames(&other));
  // Two frames more than the other routine's ten, so it has time to finish after the throw in the
  // first frame.
  harness.Step(12);
  EXPECT_TRUE(other);
}

}  // namespace
