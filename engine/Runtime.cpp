#include "engine/Runtime.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "engine/AssetBundle.h"
#include "engine/Audio.h"
#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/MainThread.h"
#include "engine/Physics.h"
#include "engine/Preferences.h"
#include "engine/Random.h"
#include "engine/Rendering.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "engine/WebRequest.h"

namespace engine {

// [SECTION] Runtime: life and the frame

Runtime& Runtime::Get() {
  static Runtime runtime;
  return runtime;
}

void Runtime::Init(const EngineOptions& options) {
  if (initialized_) Shutdown();
  ++runNumber_;
  MainThread::BindToCurrentThread();
  Time::Reset();
  Physics::Reset();
  Random::InitState(options.seed);
  DisplayRandom::InitState(options.seed);
  Display::SetVisible(true);
  Input::Reset();
  Audio::Reset();
  if (options.clock) {
    clock_ = options.clock;
  } else {
    ownedClock_ = std::make_unique<SteadyClock>();
    clock_ = ownedClock_.get();
  }
  lastClock_ = clock_->Seconds();
  pendingScene_ = -1;
  initialized_ = true;
}

void Runtime::Shutdown() {
  if (!initialized_) return;
  // Destroy every root; children go with their parents.
  while (!objects_.empty()) {
    GameObject* root = nullptr;
    for (auto& o : objects_)
      if (!o->parent_) {
        root = o.get();
        break;
      }
    if (!root) root = objects_.front().get();
    DestroyNow(root);
    CollectGarbage();
  }
  for (auto& r : routines_)
    if (r->top) r->top.destroy();
  routines_.clear();
  spareStates_.clear();
  destroyQueue_.clear();
  pendingStart_.clear();
  components_.clear();
  deadComponents_.clear();
  deadObjects_.clear();
  lostComponents_.clear();
  cameras_.clear();
  for (UpdateList* list : {&updates_, &lateUpdates_, &displayUpdates_, &displayLateUpdates_})
    list->entries.clear();
  // After the objects, so what their OnDestroy wrote reaches the disk too.
  PlayerPrefs::Close();
  WebRequests::Shutdown();
  MainThread::Clear();
  Audio::Reset();
  AssetBundle::UnloadAll();
  renderHook_ = nullptr;
  ownedClock_.reset();
  clock_ = nullptr;
  initialized_ = false;
}

void Runtime::Frame() {
  const double now = clock_->Seconds();
  const double dt = now - lastClock_;
  lastClock_ = now;
  Step(dt);
}

void Runtime::Step(double unscaledDelta) {
  ENGINE_ASSERT_MAIN_THREAD();
  Time::BeginFrame(unscaledDelta);
  WallClock::OnFrame(unscaledDelta);
  inFrame_ = true;

  // The phases, numbered as in engine/README.md ("Frame order").
  // 1. input (web answers due in simulated time join the queue's work)
  WebRequests::DeliverDue();
  MainThread::Drain();
  Input::BeginFrame();
  Input::DispatchPointerEvents();

  // 2. Start, then the fixed-rate physics steps due for this frame's game time
  RunStarts();
  Physics::Simulate(Time::DeltaTime());

  // 3. Update (components added during the loop wait for their Start next frame)
  RunUpdates<false>(updates_);
  if (Display::Visible()) RunUpdates<false>(displayUpdates_);

  // 4. routines
  RunRoutines(false);

  // 5. LateUpdate
  RunUpdates<true>(lateUpdates_);
  if (Display::Visible()) RunUpdates<true>(displayLateUpdates_);

  // 6. render
  if (renderHook_) renderHook_();

  // 7. end of frame
  RunRoutines(true);

  // 8. destroys
  RunDestroys();
  inFrame_ = false;
  CollectGarbage();

  // 9. scene load
  if (pendingScene_ >= 0) {
    const int index = std::exchange(pendingScene_, -1);
    SceneManager::LoadSceneImmediate(index);
  }
}

// A component keeps the place it took in a list the first time it joined, so leaving while idle and
// coming back does not change the order components update in. One that joins during the pass over
// its list runs in this pass when its place lies ahead, as it would have had it never left.
void Runtime::Insert(UpdateList& list, Component* c) {
  const auto at =
      std::upper_bound(list.entries.begin(), list.entries.end(), c,
                       [](const Component* a, const Component* b) { return a->order_ < b->order_; });
  const auto p = static_cast<std::size_t>(at - list.entries.begin());
  list.entries.insert(at, c);
  if (!list.walking) return;
  if (p <= list.index) ++list.index;
  ++list.end;  // one that was never started is skipped by the pass anyway
}

void Runtime::Enlist(Component* c) {
  if (c->order_ == 0) {
    c->order_ = ++nextOrder_;
    c->displayOnly_ = c->DisplayOnly();
  }
  if (c->wantsUpdate_ && !c->inUpdates_) {
    c->inUpdates_ = true;
    Insert(c->displayOnly_ ? displayUpdates_ : updates_, c);
  }
  if (c->wantsLateUpdate_ && !c->inLateUpdates_) {
    c->inLateUpdates_ = true;
    Insert(c->displayOnly_ ? displayLateUpdates_ : lateUpdates_, c);
  }
}

template <bool Late>
void Runtime::RunUpdates(UpdateList& list) {
  bool drop = false;
  list.walking = true;
  for (list.index = 0, list.end = list.entries.size(); list.index < list.end; ++list.index) {
    Component* c = list.entries[list.index];
    if (!c->started_ || c->dead_ || !c->enabled_ || !c->gameObject_->activeInHierarchy_) continue;
    if constexpr (Late) {
      c->LateUpdate();
      drop |= !c->wantsLateUpdate_;
    } else {
      c->Update();
      drop |= !c->wantsUpdate_;
    }
  }
  list.walking = false;
  // Read after the loop: components deactivated by this very pass (a vehicle parking itself) leave
  // the list now rather than linger in it as stale entries.
  if (drop || list.stale) {
    list.stale = false;
    // Leave the list once the component no longer runs; Activate enlists it again.
    auto leaves = [](Component* c, bool wants) { return !wants || c->dead_ || !c->IsActiveAndEnabled(); };
    std::erase_if(list.entries, [&](Component* c) {
      const bool out = leaves(c, Late ? c->wantsLateUpdate_ : c->wantsUpdate_);
      if (out) (Late ? c->inLateUpdates_ : c->inUpdates_) = false;
      return out;
    });
  }
}

// [SECTION] Component lifecycle

void Runtime::Register(Component* c) {
  c->serial_ = ++nextSerial_;
  components_.push_back(c);
  if (c->role_ == Component::kCameraRole) cameras_.push_back(c);
  if (c->gameObject_->activeInHierarchy_) Activate(c);
}

void Runtime::Activate(Component* c) {
  if (c->dead_) return;
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
    if (c->dead_ || !c->gameObject_->activeInHierarchy_) return;
  }
  if (c->enabled_ && !c->enabledCalled_) {
    c->enabledCalled_ = true;
    c->OnEnable();
  }
  if (c->enabled_) Enlist(c);
  QueueStart(c);
}

void Runtime::Deactivate(Component* c) {
  updates_.stale = lateUpdates_.stale = displayUpdates_.stale = displayLateUpdates_.stale = true;
  if (c->enabledCalled_) {
    c->enabledCalled_ = false;
    c->OnDisable();
  }
}

void Runtime::QueueStart(Component* c) {
  if (c->started_ || c->startQueued_ || !c->enabled_) return;
  c->startQueued_ = true;
  pendingStart_.push_back(c);
}

void Runtime::RunStarts() {
  // Starts may create further components; they start in this same phase, as they were created
  // "since the last frame".
  while (!pendingStart_.empty()) {
    startBatch_.swap(pendingStart_);
    for (Component* c : startBatch_) {
      c->startQueued_ = false;
      if (c->dead_ || c->started_) continue;
      if (!c->IsActiveAndEnabled()) continue;  // re-queued when it becomes active
      c->started_ = true;
      c->Start();
    }
    startBatch_.clear();
  }
}

void Runtime::BroadcastPause(bool paused) {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (!c->dead_ && c->awoken_) c->OnApplicationPause(paused);
  }
}

// [SECTION] Objects

GameObject* Runtime::CreateGameObject(std::string name, GameObject* parent) {
  auto object = std::make_unique<GameObject>();
  GameObject* raw = object.get();
  raw->serial_ = ++nextObjectSerial_;
  raw->SetName(std::move(name));
  objects_.push_back(std::move(object));
  if (parent) raw->SetParent(parent, false);
  return raw;
}

void Runtime::Destroy(Object* object, float delaySeconds) {
  if (!object || object->destroyPending_) return;
  if (delaySeconds <= 0) MarkDestroyPending(object);
  destroyQueue_.push_back({object, Time::TimeAsDouble() + std::max(0.0f, delaySeconds)});
}

// Lookups treat an object whose destroy is pending as gone, together with everything it takes along.
void Runtime::MarkDestroyPending(Object* object) {
  object->destroyPending_ = true;
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    for (auto& c : go->components_)
      c->destroyPending_ = true;
    for (auto* child : go->children_)
      MarkDestroyPending(child);
  }
}

void Runtime::DestroyImmediate(Object* object) {
  if (!object) return;
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    DestroyNow(go);
  } else if (auto* c = dynamic_cast<Component*>(object)) {
    DestroyComponentNow(c);
  }
  // Inside a frame the object's own code may still be on the stack: free it at the end of the frame.
  if (!inFrame_) CollectGarbage();
}

void Runtime::RunDestroys() {
  // OnDestroy may destroy more objects; keep going until the queue is empty. Delayed destroys that
  // are not due yet stay queued.
  while (!destroyQueue_.empty()) {
    destroyBatch_.swap(destroyQueue_);
    bool progressed = false;
    for (auto& pending : destroyBatch_) {
      if (pending.dueTime > Time::TimeAsDouble() + 1e-9) {
        destroyQueue_.push_back(pending);
        continue;
      }
      progressed = true;
      // Nothing is freed before the end of this phase, so a token still tells whether the object
      // went already, with its parent for example.
      if (pending.object->token_ == nullptr) continue;
      if (auto* go = dynamic_cast<GameObject*>(pending.object)) {
        DestroyNow(go);
      } else if (auto* c = dynamic_cast<Component*>(pending.object)) {
        DestroyComponentNow(c);
      }
    }
    destroyBatch_.clear();
    if (!progressed) break;
  }
  CollectGarbage();
}

void Runtime::DestroyComponentNow(Component* c) {
  if (c->dead_) return;
  StopRoutinesOf(c);
  Deactivate(c);
  c->dead_ = true;
  c->destroyPending_ = true;
  if (c->role_ == Component::kCameraRole) std::erase(cameras_, c);
  if (c->role_ != Component::kNoRole) c->gameObject_->RelinkComponents();
  if (c->awoken_) c->OnDestroy();
  c->token_.reset();  // weak handles read empty from here on
  deadComponents_.push_back(c->serial_);
  if (lostComponents_.empty() || lostComponents_.back() != c->gameObject_) lostComponents_.push_back(c->gameObject_);
  garbage_ = true;
}

void Runtime::DestroyNow(GameObject* go) {
  if (go->token_ == nullptr) return;
  go->destroyPending_ = true;
  // Children first would make OnDestroy of a parent see its children gone; parents first matches
  // what scripts expect when they tear down their own children in OnDestroy.
  // By index: a hook may add a component to the object it is leaving (a panel fetching its canvas
  // group while it is disabled), which moves the list; what is added goes with the object too.
  for (std::size_t i = 0; i < go->components_.size(); ++i)
    DestroyComponentNow(go->components_[i].get());
  while (!go->children_.empty())
    DestroyNow(go->children_.back());
  if (go->parent_) {
    auto& siblings = go->parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), go), siblings.end());
    go->parent_ = nullptr;
  }
  go->token_.reset();
  deadObjects_.push_back(go->serial_);
  garbage_ = true;
}

namespace {
// Takes out of `list`, kept in creation order, the entries with the given serials (creation numbers):
// only the entries a binary search visits are read, not every object of the run.
template <class T, class SerialOf>
void RemoveBySerial(std::vector<T>& list, std::vector<std::uint64_t>& serials, SerialOf serialOf) {
  if (serials.empty()) return;
  std::sort(serials.begin(), serials.end());
  std::size_t out = 0, in = 0;
  for (const std::uint64_t serial : serials) {
    const auto at = std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(in), list.end(), serial,
                                     [&](const T& entry, std::uint64_t s) { return serialOf(entry) < s; });
    const auto index = static_cast<std::size_t>(at - list.begin());
    if (index == list.size() || serialOf(list[index]) != serial) continue;
    for (; in < index; ++in)
      list[out++] = std::move(list[in]);
    in = index + 1;
  }
  for (; in < list.size(); ++in)
    list[out++] = std::move(list[in]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
  serials.clear();
}
}  // namespace

void Runtime::CollectGarbage() {
  if (!garbage_) return;
  garbage_ = false;
  RemoveBySerial(components_, deadComponents_, [](const Component* c) { return c->serial_; });
  // Dead components leave the lists before they are freed, whatever the lists' own clean-up does.
  for (UpdateList* list : {&updates_, &lateUpdates_, &displayUpdates_, &displayLateUpdates_})
    std::erase_if(list->entries, [](Component* c) { return c->dead_; });
  std::erase_if(pendingStart_, [](Component* c) { return c->dead_; });
  std::erase_if(destroyQueue_, [](const PendingDestroy& p) {
    return p.object->token_ == nullptr;  // already gone with its parent
  });
  // Only objects that lost a component have dead ones to free; those going themselves free them all.
  for (GameObject* o : lostComponents_)
    if (o->token_ != nullptr)
      std::erase_if(o->components_, [](const std::unique_ptr<Component>& c) { return c->dead_; });
  lostComponents_.clear();
  RemoveBySerial(objects_, deadObjects_, [](const std::unique_ptr<GameObject>& o) { return o->serial_; });
}

void Runtime::UnloadSceneObjects() {
  std::vector<GameObject*> roots;
  for (auto& o : objects_)
    if (!o->parent_ && !o->dontDestroyOnLoad_) roots.push_back(o.get());
  for (GameObject* root : roots)
    DestroyNow(root);
  CollectGarbage();
}

// [SECTION] Routines

RoutineHandle Runtime::StartRoutine(Component* owner, Routine routine) {
  auto handle = routine.Release();
  if (!handle) return {};
  if (!owner || owner->dead_ || !owner->gameObject_->activeInHierarchy_) {
    Debug::LogWarning("Routine couldn't be started because the object '" +
                      (owner ? owner->gameObject_->Name() : std::string("?")) + "' is inactive");
    handle.destroy();
    return {};
  }
  std::unique_ptr<RoutineState> state;
  if (spareStates_.empty()) {
    state = std::make_unique<RoutineState>();
  } else {
    state = std::move(spareStates_.back());
    spareStates_.pop_back();
    *state = RoutineState{};
  }
  state->id = ++nextRoutineId_;
  state->top = handle;
  state->current = handle;
  state->owner = owner;
  state->ownerToken = owner->Token();
  handle.promise().state = state.get();
  RoutineState& ref = *state;
  routines_.push_back(std::move(state));
  const RoutineHandle result(ref.id);
  Resume(ref);
  ReapRoutines();
  return result;
}

void Runtime::Resume(RoutineState& state) {
  state.wait = RoutineWait::None;
  state.predicate = nullptr;
  state.running = true;
  state.current.resume();
  state.running = false;
  if (state.top.done()) {
    if (auto error = state.top.promise().error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        Debug::LogError(std::string("Routine ended by an exception: ") + e.what());
      } catch (...) {
        Debug::LogError("Routine ended by an unknown exception");
      }
    }
    state.stopped = true;
  }
  if (state.stopped) routinesDirty_ = true;
}

void Runtime::StopRoutine(RoutineHandle handle) {
  for (auto& r : routines_)
    if (r->id == handle.Id()) {
      r->stopped = true;
      routinesDirty_ = true;
    }
  ReapRoutines();
}

void Runtime::StopRoutinesOf(const Component* owner) {
  for (auto& r : routines_)
    if (r->owner == owner) {
      r->stopped = true;
      routinesDirty_ = true;
    }
  ReapRoutines();
}

std::size_t Runtime::RoutineCount() const {
  return static_cast<std::size_t>(
      std::count_if(routines_.begin(), routines_.end(), [](auto& r) { return !r->stopped; }));
}

void Runtime::ReapRoutines() {
  if (!routinesDirty_) return;
  // A routine that stops itself (or whose owner it destroys) is still on the stack; reap it later.
  bool anyRunning = false;
  for (auto& r : routines_)
    anyRunning |= r->running;
  if (anyRunning) return;
  routinesDirty_ = false;
  // Stopped states are kept for the next routines, so starting one does not allocate.
  auto kept = routines_.begin();
  for (auto& r : routines_) {
    if (r->stopped) {
      if (r->top) r->top.destroy();  // destroys nested routines held in its frame too
      spareStates_.push_back(std::move(r));
    } else {
      *kept++ = std::move(r);
    }
  }
  routines_.erase(kept, routines_.end());
}

void Runtime::RunRoutines(bool endOfFrame) {
  inEndOfFramePhase_ = endOfFrame;
  const std::int64_t frame = Time::FrameCount();
  const double now = Time::TimeAsDouble();
  const double unscaledNow = Time::UnscaledTimeAsDouble();
  constexpr double kEpsilon = 1e-9;
  // Routines started during this pass are appended and wait for their own first wait to end.
  for (std::size_t i = 0, n = routines_.size(); i < n; ++i) {
    RoutineState& r = *routines_[i];
    if (r.stopped || r.running) continue;
    if (r.ownerToken.expired()) {
      r.stopped = true;
      routinesDirty_ = true;
      continue;
    }
    bool due = false;
    if (endOfFrame) {
      due = r.wait == RoutineWait::EndOfFrame && frame > r.waitFrame;
    } else {
      const bool laterFrame = frame > r.waitFrame;
      switch (r.wait) {
        case RoutineWait::NextFrame:
          due = laterFrame;
          break;
        case RoutineWait::Frames:
          due = frame >= r.targetFrame;
          break;
        case RoutineWait::ScaledSeconds:
          due = laterFrame && now + kEpsilon >= r.targetTime;
          break;
        case RoutineWait::UnscaledSeconds:
          due = laterFrame && unscaledNow + kEpsilon >= r.targetTime;
          break;
        case RoutineWait::Until:
          due = laterFrame && r.predicate && r.predicate(r.predicateObject);
          break;
        default:
          break;
      }
    }
    if (due) Resume(*routines_[i]);
  }
  inEndOfFramePhase_ = false;
  ReapRoutines();
}

namespace detail {
void BeginWait(RoutineState* state, RoutineWait wait, double amount) {
  if (!state) return;
  const std::int64_t frame = Time::FrameCount();
  state->wait = wait;
  // An end-of-frame wait begun outside the end-of-frame pass ends in this very frame.
  state->waitFrame = frame;
  if (wait == RoutineWait::EndOfFrame && !Runtime::Get().IsInEndOfFramePhase()) state->waitFrame = frame - 1;
  state->targetFrame = frame + static_cast<std::int64_t>(amount);
  if (wait == RoutineWait::ScaledSeconds) state->targetTime = Time::TimeAsDouble() + amount;
  if (wait == RoutineWait::UnscaledSeconds) state->targetTime = Time::UnscaledTimeAsDouble() + amount;
}
}  // namespace detail

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  auto& p = h.promise();
  if (p.parent) {
    if (p.state) p.state->current = p.parent;
    return p.parent;
  }
  return std::noop_coroutine();
}

std::coroutine_handle<> Routine::await_suspend(Handle caller) noexcept {
  auto& p = handle_.promise();
  p.parent = caller;
  p.state = caller.promise().state;
  if (p.state) p.state->current = handle_;
  return handle_;
}

// [SECTION] GameObject and Component

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  return Runtime::Get().CreateGameObject(std::move(name), parent);
}

GameObject* GameObject::Find(std::string_view name) {
  for (auto& o : Runtime::Get().AllGameObjects())
    if (o->Name() == name && o->ActiveInHierarchy() && !o->IsDestroyPending()) return o.get();
  return nullptr;
}

GameObject* GameObject::FindIncludingInactive(std::string_view name) {
  for (auto& o : Runtime::Get().AllGameObjects())
    if (o->Name() == name && !o->IsDestroyPending()) return o.get();
  return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  raw->gameObject_ = this;
  components_.push_back(std::move(component));
  if (raw->role_ != Component::kNoRole) RelinkComponents();
  Runtime::Get().Register(raw);
}

namespace {
template <class T>
void LinkFirst(T*& link, Component* c) {
  if (!link) link = static_cast<T*>(c);
}
}  // namespace

void GameObject::RelinkComponents() {
  links_ = Links{};
  for (auto& owned : components_) {
    Component* c = owned.get();
    if (c->dead_) continue;
    switch (c->role_) {
      case Component::kRectRole:
        LinkFirst(links_.rect, c);
        break;
      case Component::kCanvasRole:
        LinkFirst(links_.canvas, c);
        break;
      case Component::kGroupRole:
        LinkFirst(links_.group, c);
        break;
      case Component::kGraphicRole:
        LinkFirst(links_.graphic, c);
        break;
      case Component::kMaskRole:
        LinkFirst(links_.mask, c);
        break;
      case Component::kNoRole:
      case Component::kCameraRole:
        break;
    }
  }
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  UpdateActiveInHierarchy();
}

void GameObject::UpdateActiveInHierarchy() {
  const bool now = activeSelf_ && (!parent_ || parent_->activeInHierarchy_);
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  auto& rt = Runtime::Get();
  // Index loops: Awake/OnEnable may add components to this very object.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (c->dead_) continue;
    if (now) {
      rt.Activate(c);
    } else {
      rt.StopRoutinesOf(c);
      rt.Deactivate(c);
    }
    if (now != activeInHierarchy_) return;  // a hook toggled us again; that call finished the job
  }
  for (std::size_t i = 0; i < children_.size(); ++i)
    children_[i]->UpdateActiveInHierarchy();
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  for (GameObject* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  const glm::vec3 worldPos = Position();
  const glm::quat worldRot = Rotation();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    dontDestroyOnLoad_ = parent_->dontDestroyOnLoad_;
  }
  MarkTransformDirty();
  if (worldPositionStays) {
    SetPosition(worldPos);
    SetRotation(worldRot);
  }
  UpdateActiveInHierarchy();
}

GameObject* GameObject::FindChild(std::string_view path) const {
  const GameObject* node = this;
  while (!path.empty() && node) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (auto* child : node->children_)
      if (child->Name() == part) {
        next = child;
        break;
      }
    node = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return const_cast<GameObject*>(node == this ? nullptr : node);
}

int GameObject::SiblingIndex() const {
  if (!parent_) return 0;
  const auto& s = parent_->children_;
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void GameObject::SetAsLastSibling() {
  if (!parent_) return;
  auto& s = parent_->children_;
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  s.push_back(this);
}

void GameObject::SetLocalEulerAngles(const glm::vec3& degrees) {
  SetLocalRotation(glm::quat(glm::radians(degrees)));
}
glm::vec3 GameObject::LocalEulerAngles() const {
  return glm::degrees(glm::eulerAngles(localRotation_));
}

const glm::mat4& GameObject::LocalToWorldMatrix() const {
  if (worldDirty_) {
    // Translation × rotation × scale, built column by column: the products with the identity parts
    // of the three matrices only add zeros.
    const glm::mat4 r = glm::mat4_cast(localRotation_);
    const glm::mat4 local(r[0] * localScale_.x, r[1] * localScale_.y, r[2] * localScale_.z,
                          glm::vec4(localPosition_, 1.0f));
    world_ = parent_ ? parent_->LocalToWorldMatrix() * local : local;
    worldDirty_ = false;
  }
  return world_;
}

const glm::mat4& GameObject::WorldToLocalMatrix() const {
  if (!inverseDirty_) return inverse_;
  inverseDirty_ = false;
  const glm::mat4* parentInverse = parent_ ? &parent_->WorldToLocalMatrix() : nullptr;
  // The inverse of translation × rotation × scale is 1/scale × the transposed rotation × the opposite
  // translation: no general 4×4 inverse. That needs a unit rotation and no zero scale here or above;
  // otherwise the general inverse gives the answer it always gave.
  const float unit = glm::dot(localRotation_, localRotation_);
  inverseFromParts_ = (!parent_ || parent_->inverseFromParts_) && localScale_.x != 0 && localScale_.y != 0 &&
                      localScale_.z != 0 && std::abs(unit - 1.0f) < 1e-4f;
  if (!inverseFromParts_) {
    inverse_ = glm::inverse(LocalToWorldMatrix());
    return inverse_;
  }
  // The rotation of the conjugate is the transposed rotation; row r then scales by 1 / scale[r].
  const glm::mat3 r = glm::mat3_cast(glm::conjugate(localRotation_));
  const glm::vec3 k = 1.0f / localScale_;
  const glm::mat3 m(r[0] * k, r[1] * k, r[2] * k);
  const glm::vec3 t = -(m * localPosition_);
  if (!parentInverse) {
    inverse_ =
        glm::mat4(glm::vec4(m[0], 0.0f), glm::vec4(m[1], 0.0f), glm::vec4(m[2], 0.0f), glm::vec4(t, 1.0f));
    return inverse_;
  }
  // Both sides are affine: the product of their 3x3 parts, and the translation carried through.
  const glm::mat4& pi = *parentInverse;
  const glm::mat3 pm(pi);
  const glm::mat3 c = m * pm;
  inverse_ = glm::mat4(glm::vec4(c[0], 0.0f), glm::vec4(c[1], 0.0f), glm::vec4(c[2], 0.0f),
                       glm::vec4(m * glm::vec3(pi[3]) + t, 1.0f));
  return inverse_;
}

glm::vec3 GameObject::WorkOutPosition() const {
  worldPosition_ =
      parent_ ? glm::vec3(parent_->LocalToWorldMatrix() * glm::vec4(localPosition_, 1.0f)) : localPosition_;
  positionDirty_ = false;
  return worldPosition_;
}

void GameObject::SetPosition(const glm::vec3& world) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(world) : world);
}

glm::quat GameObject::WorkOutRotation() const {
  worldRotation_ = parent_ ? parent_->Rotation() * localRotation_ : localRotation_;
  rotationDirty_ = false;
  return worldRotation_;
}

void GameObject::SetRotation(const glm::quat& world) {
  SetLocalRotation(parent_ ? glm::inverse(parent_->Rotation()) * world : world);
}

glm::vec3 GameObject::TransformPoint(const glm::vec3& local) const {
  return glm::vec3(LocalToWorldMatrix() * glm::vec4(local, 1.0f));
}

glm::vec3 GameObject::InverseTransformPoint(const glm::vec3& world) const {
  return glm::vec3(WorldToLocalMatrix() * glm::vec4(world, 1.0f));
}

void GameObject::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  GameObject* root = object;
  while (root->parent_)
    root = root->parent_;
  // Marks the whole tree; children created later inherit it from their parent.
  std::vector<GameObject*> stack{root};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    g->dontDestroyOnLoad_ = true;
    for (auto* c : g->children_)
      stack.push_back(c);
  }
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (dead_ || !gameObject_->ActiveInHierarchy() || !awoken_) return;
  auto& rt = Runtime::Get();
  if (enabled) {
    rt.Activate(this);
  } else {
    rt.Deactivate(this);
  }
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && !dead_ && gameObject_->ActiveInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return Runtime::Get().StartRoutine(this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle handle) {
  Runtime::Get().StopRoutine(handle);
}
void Component::StopAllRoutines() {
  Runtime::Get().StopRoutinesOf(this);
}

void Object::Destroy(Object* object, float delaySeconds) {
  Runtime::Get().Destroy(object, delaySeconds);
}

namespace detail {
namespace {
constexpr std::size_t kRoutineClass = 64;    // bytes per size-class step
constexpr std::size_t kRoutineClasses = 64;  // up to 4 KiB
struct FreeBlock {
  FreeBlock* next;
};
thread_local FreeBlock* tRoutineFree[kRoutineClasses] = {};
}  // namespace

void* RoutineAllocate(std::size_t size) {
  const std::size_t index = (size + kRoutineClass - 1) / kRoutineClass;
  if (index == 0 || index > kRoutineClasses) return ::operator new(size);
  if (FreeBlock* block = tRoutineFree[index - 1]) {
    tRoutineFree[index - 1] = block->next;
    return block;
  }
  return ::operator new(index* kRoutineClass);
}

void RoutineFree(void* block, std::size_t size) noexcept {
  if (!block) return;
  const std::size_t index = (size + kRoutineClass - 1) / kRoutineClass;
  if (index == 0 || index > kRoutineClasses) {
    ::operator delete(block);
    return;
  }
  auto* free = static_cast<FreeBlock*>(block);
  free->next = tRoutineFree[index - 1];
  tRoutineFree[index - 1] = free;
}
}  // namespace detail

}  // namespace engine
