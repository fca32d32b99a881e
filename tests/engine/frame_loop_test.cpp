// Frame order, component lifecycle, deferred destroy, scenes and weak handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/MainThread.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

// The log of the running test. It is null before SetUp and after TearDown, so hooks that run while
// the harness is built or torn down record nothing.
std::vector<std::string>* g_log = nullptr;

// Writes "tag:Hook" for each lifecycle hook into the shared log, so one comparison checks both
// which hooks ran and their order across objects.
class Recorder : public Component {
 public:
  explicit Recorder(std::string tag) : tag_(std::move(tag)) {}

 protected:
  void Awake() override { Log("Awake"); }
  void Start() override { Log("Start"); }
  void Update() override { Log("Update"); }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnEnable() override { Log("OnEnable"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }

 private:
  void Log(const char* hook) {
    if (g_log) g_log->push_back(tag_ + ":" + hook);
  }
  std::string tag_;
};

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log = &log; }
  void TearDown() override { g_log = nullptr; }
  std::vector<std::string> log;
  // Declared after log, so it is destroyed first: components that go with the harness never
  // outlive the vector.
  Harness harness;
};

TEST_F(LoopTest, HooksRunInFrameOrder) {
  auto* go = GameObject::Create("A");
  go->AddComponent<Recorder>("a");
  // The object is active, so Awake and OnEnable run inside AddComponent. Start waits for the next
  // frame.
  EXPECT_EQ(log, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  log.clear();
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a:Start", "a:Update", "a:LateUpdate"}));
  log.clear();
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a:Update", "a:LateUpdate"}));
}

// Every phase of a frame leaves a mark, the host's render hook included, in the order engine/README.md
// gives under "Frame order".
TEST_F(LoopTest, AFrameRunsItsPhasesInTheDocumentedOrder) {
  auto* a = GameObject::Create("A")->AddComponent<Recorder>("a");
  GameObject* doomed = GameObject::Create("B");
  doomed->AddComponent<Recorder>("b");
  // Gets Start out of the way for both components, so the frame checked below holds only what
  // repeats every frame.
  harness.Step();
  log.clear();

  engine::MainThread::Post([this] { log.push_back("posted work"); });
  // The log is passed as an argument because a coroutine copies its parameters into its own frame.
  // Captures would stay in the lambda, a temporary that is gone after this statement, while the
  // routine is still suspended.
  a->StartRoutine([](std::vector<std::string>* out) -> engine::Routine {
    co_await engine::NextFrame();
    out->push_back("next-frame routine");
  }(&log));
  a->StartRoutine([](std::vector<std::string>* out) -> engine::Routine {
    co_await engine::EndOfFrame();
    out->push_back("end-of-frame routine");
  }(&log));
  engine::Engine::SetRenderHook([&] {
    log.push_back("render");
    Object::Destroy(doomed);  // deferred: it goes after the end-of-frame routines
  });
  harness.Step();
  // The hook holds references to this test's locals, so it must be cleared before they go out of
  // scope.
  engine::Engine::SetRenderHook(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"posted work", "a:Update", "b:Update", "next-frame routine",
                                           "a:LateUpdate", "b:LateUpdate", "render", "end-of-frame routine",
                                           "b:OnDisable", "b:OnDestroy"}));
}

// A hook that adds a component to an object being destroyed must neither break the destroy nor
// leave the new component behind (the panel toolkit fetches its canvas group on disable).
class AddsOnDisable : public Component {
 protected:
  void OnDisable() override {
    // Several adds, not one, so that the component list grows while the destroy is working through
    // the object's hooks. A loop that kept iterators into a growing vector would break here.
    for (int i = 0; i < 8; ++i)
      GetGameObject().AddComponent<Recorder>("late");
  }
};

TEST_F(LoopTest, ComponentsAddedWhileAnObjectIsDestroyedGoWithIt) {
  auto* go = GameObject::Create("Doomed");
  go->AddComponent<AddsOnDisable>();
  harness.Step();
  log.clear();
  // The late components come from OnDisable, which runs inside the destroy itself, so they are
  // added after the object is already marked to go.
  Object::Destroy(go);
  harness.Step();
  EXPECT_EQ(GameObject::Find("Doomed"), nullptr);
  // Each late component came alive and went with the object.
  EXPECT_EQ(std::count(log.begin(), log.end(), "late:OnDestroy"), 8);
}

TEST_F(LoopTest, InactiveObjectWaitsForActivationBeforeAwake) {
  auto* go = GameObject::Create("A");
  // Must come before AddComponent, which would otherwise run Awake and OnEnable at once.
  go->SetActive(false);
  go->AddComponent<Recorder>("a");
  harness.Step(3);
  EXPECT_TRUE(log.empty());
  // The held-back Awake and OnEnable run inside this call, not in the next frame. Start still
  // waits for a frame, as it does for an object that was active from the beginning.
  go->SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
  harness.Step();
  EXPECT_EQ(log.at(2), "a:Start");
}

TEST_F(LoopTest, DeactivatingParentDisablesChildrenAndStopsTheirUpdates) {
  auto* parent = GameObject::Create("P");
  auto* child = GameObject::Create("C", parent);
  child->AddComponent<Recorder>("c");
  harness.Step();
  log.clear();
  parent->SetActive(false);
  EXPECT_FALSE(child->ActiveInHierarchy());
  // ActiveSelf is the object's own flag, which a change to the parent leaves alone.
  // ActiveInHierarchy also takes the parents into account.
  EXPECT_TRUE(child->ActiveSelf());
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"c:OnDisable"}));
}

TEST_F(LoopTest, DestroyIsDeferredToTheEndOfTheFrameAndEmptiesWeakHandles) {
  auto* go = GameObject::Create("A");
  auto* rec = go->AddComponent<Recorder>("a");
  Weak<GameObject> weakGo = go;
  Weak<Recorder> weakRec = rec;
  harness.Step();
  log.clear();

  Object::Destroy(go);
  EXPECT_TRUE(weakGo);  // still there until the frame ends
  harness.Step();
  // The object still gets a full Update and LateUpdate in the frame that ends it. OnDisable comes
  // before OnDestroy.
  EXPECT_EQ(log, (std::vector<std::string>{"a:Update", "a:LateUpdate", "a:OnDisable", "a:OnDestroy"}));
  EXPECT_FALSE(weakGo);
  EXPECT_FALSE(weakRec);
  EXPECT_EQ(weakRec.Get(), nullptr);
  EXPECT_EQ(GameObject::Find("A"), nullptr);
}

TEST_F(LoopTest, DelayedDestroyWaitsForScaledTime) {
  auto* go = GameObject::Create("A");
  Weak<GameObject> weak = go;
  Time::SetTimeScale(2.0f);
  Object::Destroy(go, 1.0f);  // one scaled second = half a real second here
  // At scale 2 each step adds 1/30 of a scaled second: 29 steps make about 0.97, short of the
  // delay, and two more make about 1.03. Checking on both sides of step 30 keeps rounding at
  // exactly 1.0 out of the result.
  harness.Step(29, 1.0 / 60);
  EXPECT_TRUE(weak);
  harness.Step(2, 1.0 / 60);
  EXPECT_FALSE(weak);
}

TEST_F(LoopTest, DestroyingParentDestroysChildren) {
  auto* parent = GameObject::Create("P");
  auto* child = GameObject::Create("C", parent);
  child->AddComponent<Recorder>("c");
  Weak<GameObject> weakChild = child;
  // Only the parent is named. The child gets its own OnDestroy and its weak handle empties in the
  // same frame.
  Object::Destroy(parent);
  harness.Step();
  EXPECT_FALSE(weakChild);
  EXPECT_NE(std::find(log.begin(), log.end(), "c:OnDestroy"), log.end());
}

TEST_F(LoopTest, ObjectCreatedDuringUpdateStartsNextFrame) {
  struct Spawner : Component {
    void Update() override {
      // Update runs every frame, so the flag limits the spawner to a single "B".
      if (!spawned) {
        spawned = true;
        GameObject::Create("B")->AddComponent<Recorder>("b");
      }
    }
    bool spawned = false;
  };
  GameObject::Create("A")->AddComponent<Spawner>();
  harness.Step();
  // Awake and OnEnable ran inside the spawner's Update, but "b" gets neither Update nor LateUpdate
  // in this frame, although the LateUpdate phase was still to come.
  EXPECT_EQ(log, (std::vector<std::string>{"b:Awake", "b:OnEnable"}));
  harness.Step();
  EXPECT_EQ(log.at(2), "b:Start");
}

TEST_F(LoopTest, SceneLoadKeepsOnlyDontDestroyOnLoadObjects) {
  // No scene has index -1, so this value shows that the loader has not run yet.
  int built = -1;
  // The last argument, 3, allows the indices 0 to 2, so the scene 2 loaded below is the highest
  // one accepted.
  SceneManager::SetLoader(
      [&](int index) {
        built = index;
        GameObject::Create("Scene" + std::to_string(index));
        return true;
      },
      3);
  auto* keep = GameObject::Create("Keep");
  // Never marked itself: it survives the load because its parent is marked.
  GameObject::Create("KeepChild", keep);
  GameObject::DontDestroyOnLoad(keep);
  auto* lose = GameObject::Create("Lose");
  lose->AddComponent<Recorder>("lose");
  Weak<GameObject> weakLose = lose;

  SceneManager::LoadScene(2);
  EXPECT_EQ(built, -1);  // deferred to the end of the frame
  harness.Step();
  EXPECT_EQ(built, 2);
  EXPECT_EQ(SceneManager::ActiveSceneIndex(), 2);
  EXPECT_FALSE(weakLose);
  EXPECT_NE(GameObject::Find("Keep"), nullptr);
  EXPECT_NE(GameObject::Find("KeepChild"), nullptr);
  // Made by the loader during the switch, so the clearing of the old scene must not take it along.
  EXPECT_NE(GameObject::Find("Scene2"), nullptr);
}

TEST_F(LoopTest, UnknownSceneIsRefused) {
  SceneManager::SetLoader([](int) { return true; }, 2);
  GameObject::Create("Stays");
  // With two scenes only 0 and 1 exist. The refusal has to come before anything is cleared, or
  // "Stays" would be lost with no scene to replace it.
  SceneManager::LoadScene(7);
  harness.Step();
  EXPECT_NE(GameObject::Find("Stays"), nullptr);
}

TEST_F(LoopTest, FindInstanceLooksUpAgainAfterTheCachedOneIsDestroyed) {
  auto* first = GameObject::Create("One")->AddComponent<Recorder>("1");
  Weak<Recorder> cache;
  // The first lookup also fills the cache, which the next lookups start from.
  EXPECT_EQ(FindInstance(cache), first);
  Object::Destroy(&first->GetGameObject());
  auto* second = GameObject::Create("Two")->AddComponent<Recorder>("2");
  // The first recorder still exists here, since destroy is deferred, so its weak handle is not
  // empty yet. The lookup has to check for a pending destroy as well as for an empty handle.
  EXPECT_EQ(FindInstance(cache), second);  // destroy pending counts as gone
  harness.Step();
  EXPECT_EQ(FindInstance(cache), second);
}

// What a frame destroys leaves the run's lists, which keep the rest in creation order: lookups that
// take the first match keep answering the same one.
TEST_F(LoopTest, DestroyedObjectsAndComponentsLeaveTheListsWhichKeepTheRestInOrder) {
  // Sizes are compared with these starting values, so the test does not depend on what the run
  // already holds.
  const std::size_t objectsBefore = Runtime::Get().AllGameObjects().size();
  const std::size_t componentsBefore = Runtime::Get().AllComponents().size();
  // After the second Step the pointers to destroyed objects and components dangle. The checks
  // below use only those of survivors.
  std::vector<GameObject*> objects;
  std::vector<Recorder*> recorders;
  for (int i = 0; i < 8; ++i) {
    const std::string tag(1, static_cast<char>('0' + i));
    objects.push_back(GameObject::Create("O" + tag));
    recorders.push_back(objects.back()->AddComponent<Recorder>(tag));
    // Two recorders for each object: object i owns recorders 2i and 2i + 1, which the index
    // arithmetic below relies on.
    recorders.push_back(objects.back()->AddComponent<Recorder>(tag + "b"));
  }
  harness.Step();
  Object::Destroy(objects[0]);  // first, middle and last objects, and a component of a survivor
  Object::Destroy(objects[3]);
  Object::Destroy(objects[7]);
  // Recorder 10 is the first of object 5. The object stays and keeps recorder 11.
  Object::Destroy(recorders[2 * 5]);
  harness.Step();
  std::vector<std::string> names;
  for (const auto& o : Runtime::Get().AllGameObjects())
    if (o->Name().size() == 2 && o->Name()[0] == 'O') names.push_back(o->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"O1", "O2", "O4", "O5", "O6"}));
  // Eight were created and three destroyed, which leaves five more than before.
  EXPECT_EQ(Runtime::Get().AllGameObjects().size(), objectsBefore + 5);
  std::vector<Component*> expected;
  // Objects 0, 3 and 7 take recorders 0, 1, 6, 7, 14 and 15 with them, and recorder 10 goes alone.
  // These nine of the sixteen remain.
  for (std::size_t i : {2u, 3u, 4u, 5u, 8u, 9u, 11u, 12u, 13u})
    expected.push_back(recorders[i]);
  const auto& all = Runtime::Get().AllComponents();
  ASSERT_EQ(all.size(), componentsBefore + expected.size());
  // Creation order puts this test's components behind those that were there before, so the
  // survivors must be the tail of the list.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.end() - static_cast<std::ptrdiff_t>(expected.size())));
  EXPECT_EQ(objects[5]->Components().size(), 1u);
  EXPECT_EQ(objects[5]->GetComponent<Recorder>(), recorders[11]);
  // Recorders 0 and 1 are gone, so the first match is now the first recorder of object 1.
  EXPECT_EQ(FindObjectOfType<Recorder>(), recorders[2]);
}

TEST_F(LoopTest, WorldTransformFollowsParent) {
  auto* parent = GameObject::Create("P");
  parent->SetLocalPosition({10, 0, 0});
  // A quarter turn about Y carries local +Z to world +X, so the child's offset (0, 0, 1) becomes
  // (1, 0, 0) and its world position (11, 0, 0).
  parent->SetLocalEulerAngles({0, 90, 0});
  auto* child = GameObject::Create("C", parent);
  child->SetLocalPosition({0, 0, 1});
  const glm::vec3 p = child->Position();
  EXPECT_NEAR(p.x, 11, 1e-5);
  EXPECT_NEAR(p.z, 0, 1e-5);
  // Takes a world position, so the child's local one has to be worked out through the parent's
  // offset and turn for this to read back as the origin.
  child->SetPosition({0, 0, 0});
  EXPECT_NEAR(glm::length(child->Position()), 0, 1e-5);
}

TEST_F(LoopTest, CachedWorldTransformFollowsEveryChangeUpTheChain) {
  auto* root = GameObject::Create("Root");
  auto* mid = GameObject::Create("Mid", root);
  auto* leaf = GameObject::Create("Leaf", mid);
  leaf->SetLocalPosition({1, 0, 0});
  // This read must come before the changes: with nothing cached, the later checks could not catch
  // a stale value.
  EXPECT_NEAR(leaf->Position().x, 1, 1e-5);  // fills the caches
  root->SetLocalPosition({0, 5, 0});
  EXPECT_NEAR(leaf->Position().y, 5, 1e-5);
  // The leaf's local x of 1 is doubled by its parent. The root, two levels up, has changed before,
  // so both distances are covered.
  mid->SetLocalScale({2, 2, 2});
  EXPECT_NEAR(leaf->Position().x, 2, 1e-5);
  auto* other = GameObject::Create("Other");
  other->SetLocalPosition({100, 0, 0});
  // Without the second argument the local position (1, 0, 0) is kept, so the leaf moves to 100 + 1
  // = 101.
  leaf->SetParent(other);
  EXPECT_NEAR(leaf->Position().x, 101, 1e-5);
  // Now the local position gives way instead: under a scale of 2 and with no offset in x, world
  // 101 becomes local 50.5.
  leaf->SetParent(mid, true);  // keeps its place in the world
  EXPECT_NEAR(leaf->Position().x, 101, 1e-4);
  EXPECT_NEAR(leaf->LocalPosition().x, 50.5f, 1e-4);
}

// Parks itself (deactivates its object) during its Update number `parkAfter` (never when -1), and
// can wake another object in its Update.
class Parker : public Component {
 public:
  Parker(std::string tag, int parkAfter) : tag_(std::move(tag)), parkAfter_(parkAfter) {}
  // Object to activate in the next Update, used once and then cleared.
  GameObject* wakes = nullptr;

 protected:
  void Update() override {
    if (g_log) g_log->push_back(tag_);
    // The pointer is cleared before the call, so the wake happens in one pass only.
    if (wakes) std::exchange(wakes, nullptr)->SetActive(true);
    // Counts down before comparing: 1 parks in the first Update, while -1 moves away from zero. A
    // component that has parked goes below zero when it runs again, so it parks only once.
    if (--parkAfter_ == 0) GetGameObject().SetActive(false);
  }

 private:
  std::string tag_;
  int parkAfter_;
};

TEST_F(LoopTest, AComponentBackFromIdleUpdatesInItsFirstPlace) {
  auto* a = GameObject::Create("A");
  a->AddComponent<Parker>("a", 1);  // parks during its first Update
  auto* b = GameObject::Create("B");
  b->AddComponent<Parker>("b", -1);
  auto* c = GameObject::Create("C");
  c->AddComponent<Parker>("c", -1);
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  log.clear();
  harness.Step();  // "a" left the list at the end of the pass it parked in
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
  log.clear();
  // "a" goes back in front of "b" and "c". Adding it at the end of the list would give b, c, a.
  a->SetActive(true);
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(LoopTest, WokenDuringThePassAComponentRunsThenOnlyIfItsPlaceLiesAhead) {
  auto* early = GameObject::Create("Early");
  early->AddComponent<Parker>("early", 1);
  auto* waker = GameObject::Create("Waker");
  auto* wakerPart = waker->AddComponent<Parker>("waker", -1);
  auto* late = GameObject::Create("Late");
  late->AddComponent<Parker>("late", 1);
  harness.Step();
  // "early" and "late" parked in the first step, so this one runs the waker alone and the test
  // starts with both out of the list.
  harness.Step();
  log.clear();
  // Both idle now; the waker brings back one behind it and one ahead of it in the same pass.
  wakerPart->wakes = late;
  harness.Step();
  // "late" has its place after the waker, which the pass has not reached yet, so it runs in the
  // same frame. Its countdown is used up, so it stays active and shows up in the later frames too.
  EXPECT_EQ(log, (std::vector<std::string>{"waker", "late"}));
  log.clear();
  wakerPart->wakes = early;
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"waker", "late"}));  // "early" lies behind: next frame
  log.clear();
  harness.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"early", "waker", "late"}));
}

class Sparkle : public Component {
 public:
  int updates = 0, lateUpdates = 0;
  // Ties Update and LateUpdate to the display: while it is hidden, both are left out, and the
  // object itself stays active.
  bool DisplayOnly() const override { return true; }

 protected:
  void Update() override { ++updates; }
  void LateUpdate() override { ++lateUpdates; }
};

TEST_F(LoopTest, DisplayOnlyComponentsRunOnlyWhileFramesAreDrawn) {
  auto* go = GameObject::Create("Sparkle");
  auto* sparkle = go->AddComponent<Sparkle>();
  go->AddComponent<Recorder>("game");
  harness.Step();
  EXPECT_EQ(sparkle->updates, 1);
  log.clear();
  Display::SetVisible(false);
  // Read while hidden, so that the rise by one below comes from showing the display again.
  const auto shown = Display::ShownCount();
  harness.Step();
  harness.Step();
  EXPECT_EQ(sparkle->updates, 1);
  EXPECT_EQ(sparkle->lateUpdates, 1);
  // Two frames with Update and LateUpdate each. Start is not among them, as it ran before the log
  // was cleared.
  EXPECT_EQ(log.size(), 4u);  // the game component ran both frames
  Display::SetVisible(true);
  EXPECT_EQ(Display::ShownCount(), shown + 1);
  harness.Step();
  // One more, not three: the two hidden frames are not made up for.
  EXPECT_EQ(sparkle->updates, 2);
  EXPECT_EQ(sparkle->lateUpdates, 2);
}

TEST_F(LoopTest, CachedInverseAndRotationFollowTheParent) {
  auto* parent = GameObject::Create("P");
  auto* child = GameObject::Create("C", parent);
  child->SetLocalPosition({0, 0, 2});
  // The parent is still at the origin, so the child sits at z = 2 and world z = 3 is 1 ahead of
  // it.
  EXPECT_NEAR(child->InverseTransformPoint({0, 0, 3}).z, 1, 1e-5);  // fills the caches
  EXPECT_NEAR(glm::dot(child->Forward(), glm::vec3(0, 0, 1)), 1, 1e-5);
  parent->SetLocalEulerAngles({0, 90, 0});
  // Turned and moved, the parent puts the child at (7, 0, 0) facing +X, so the world point (8, 0,
  // 0) is again 1 ahead in local z.
  parent->SetLocalPosition({5, 0, 0});
  EXPECT_NEAR(glm::dot(child->Forward(), glm::vec3(1, 0, 0)), 1, 1e-5);
  EXPECT_NEAR(child->InverseTransformPoint({8, 0, 0}).z, 1, 1e-5);
  // Going there and back must give the same point, which fails if only one of the two cached
  // matrices was renewed.
  const glm::vec3 back = child->TransformPoint(child->InverseTransformPoint({1, 2, 3}));
  EXPECT_NEAR(glm::distance(back, glm::vec3(1, 2, 3)), 0, 1e-4);
}

}  // namespace
