/*
 * Keeps one process-wide queue of delayed work for the installed device and runs it from the
 * engine's frame loop. Both Schedule overloads and SendMessage end in Enqueue, which stamps an id
 * and an earliest frame, inserts in due order and makes sure a runner component exists. That
 * component calls RunDue once per frame. Install and Uninstall empty the queue but leave the id
 * counter running, so an id from an earlier installation never matches newer work.
 */
#include "platform/Device.h"

#include <algorithm>
#include <vector>

#include "engine/Application.h"
#include "engine/GameObject.h"
#include "engine/MainThread.h"
#include "engine/NativeBridge.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "platform/Android.h"
#include "platform/DeviceLog.h"
#include "platform/Java.h"
#include "platform/JavaTypes.h"
#include "platform/PrivacyDialog.h"
#include "platform/UrlOpener.h"

namespace platform {

namespace {

struct Scheduled {
  // In seconds of Device::Now(), fixed when the item is queued.
  double due;
  std::uint64_t id;  // also the tie-breaker: equal times run in scheduling order
  std::int64_t notBeforeFrame;
  std::function<void()> work;
  bool guarded;
  std::weak_ptr<bool> alive;  // with `guarded`: work runs only while it holds true
};

std::uint64_t Enqueue(Scheduled item);

struct DeviceState {
  DeviceRun* run = nullptr;  // the installed device
  bool interactive = false;
  std::vector<Scheduled> queue;  // kept sorted by (due, id)
  std::uint64_t nextId = 0;
};

DeviceState& State() {
  static DeviceState state;
  return state;
}

// Drives the device's scheduled answers once per frame.
class DeviceRunner final : public engine::Component {
 protected:
  void Update() override { Device::RunDue(); }
};

constexpr std::string_view kRunnerObject = "AndroidDevice";

void EnsureRunner() {
  // With no engine running, the work just stays queued until someone calls RunDue by hand.
  if (!engine::Runtime::Get().IsInitialized()) return;
  engine::GameObject* object = engine::GameObject::FindIncludingInactive(kRunnerObject);
  // Checked on each Enqueue, so a runner that has been destroyed is replaced the next time work is
  // scheduled.
  if (object && object->GetComponent<DeviceRunner>()) return;
  object = engine::GameObject::Create(std::string(kRunnerObject));
  engine::GameObject::DontDestroyOnLoad(object);
  object->AddComponent<DeviceRunner>();
}

}  // namespace

void Device::Install(DeviceRun& run) {
  auto& s = State();
  s.run = &run;
  s.queue.clear();
  engine::Application::SetIdentity(run.profile.app.packageName, run.profile.app.version);
  InstallJavaTypes();
  InstallAndroidSystem();
  PrivacyDialog::Install();
}

// Also resets the interactive flag, which Install leaves alone, so SetInteractive may be called
// before Install.
void Device::Uninstall() {
  auto& s = State();
  s.run = nullptr;
  s.interactive = false;
  s.queue.clear();
  Java::Clear();
  UrlOpener::Clear();
}

bool Device::IsInstalled() {
  return State().run != nullptr;
}

const DeviceProfile& Device::Profile() {
  // Before a device is installed every section reads as absent.
  static const DeviceProfile none;
  return State().run ? State().run->profile : none;
}

DeviceRun& Device::Run() {
  return *State().run;
}

void Device::SetInteractive(bool interactive) {
  State().interactive = interactive;
}

bool Device::IsInteractive() {
  return State().interactive;
}

double Device::Now() {
  return engine::Time::UnscaledTimeAsDouble();
}

std::uint64_t Device::Schedule(double delaySeconds, std::function<void()> work) {
  // A negative delay counts as zero; the work still waits for the next frame because Enqueue sets
  // notBeforeFrame. The two zeros are placeholders that Enqueue overwrites.
  return Enqueue({Now() + std::max(0.0, delaySeconds), 0, 0, std::move(work), false, {}});
}

std::uint64_t Device::Schedule(double delaySeconds, const std::shared_ptr<bool>& alive, std::function<void()> work) {
  return Enqueue({Now() + std::max(0.0, delaySeconds), 0, 0, std::move(work), true, alive});
}

namespace {

std::uint64_t Enqueue(Scheduled item) {
  ENGINE_ASSERT_MAIN_THREAD();
  auto& s = State();
  // Ids start at 1, so 0 is never a valid id.
  item.id = ++s.nextId;
  item.notBeforeFrame = engine::Time::FrameCount() + 1;
  // The new id is the highest so far, so the item lands behind those with the same due time. With
  // (2.0, id 1) and (2.5, id 2) queued, a new (2.0, id 3) goes between them.
  auto at =
      std::upper_bound(s.queue.begin(), s.queue.end(), item, [](const Scheduled& a, const Scheduled& b) {
        return a.due < b.due || (a.due == b.due && a.id < b.id);
      });
  s.queue.insert(at, std::move(item));
  EnsureRunner();
  return s.nextId;
}

}  // namespace

// Answers false once the work has started, since RunDue erases an item before running it.
bool Device::Cancel(std::uint64_t id) {
  auto& q = State().queue;
  auto it = std::find_if(q.begin(), q.end(), [id](const Scheduled& s) { return s.id == id; });
  if (it == q.end()) return false;
  q.erase(it);
  return true;
}

std::uint64_t Device::SendMessage(std::string objectName, std::string method, std::string argument,
                                  double delaySeconds) {
  return Schedule(delaySeconds, [objectName = std::move(objectName), method = std::move(method),
                                 argument = std::move(argument)]() mutable {
    // Logged inside the work, so the entry carries the sending time, and before the strings are
    // moved into the bridge.
    if (DeviceLog::Recording())
      DeviceLog::Record({{"kind", "message"}, {"object", objectName}, {"method", method}, {"argument", argument}});
    engine::NativeBridge::SendMessage(std::move(objectName), std::move(method), std::move(argument));
  });
}

void Device::RunDue() {
  auto& s = State();
  const double now = Now();
  const std::int64_t frame = engine::Time::FrameCount();
  // Work may schedule more work; that waits for a later frame (its notBeforeFrame is past this one).
  while (!s.queue.empty()) {
    // Searches from the front again after each item, because the work just run may have inserted,
    // cancelled or cleared entries and invalidated iterators. Items held back by their frame are
    // passed over, not waited for.
    auto it = std::find_if(s.queue.begin(), s.queue.end(), [&](const Scheduled& item) {
      return item.due <= now && item.notBeforeFrame <= frame;
    });
    if (it == s.queue.end() || it->due > now) break;
    // Taken out of the queue before it runs, so the work can change the queue freely.
    Scheduled item = std::move(*it);
    s.queue.erase(it);
    if (item.guarded) {
      if (auto alive = item.alive.lock(); !alive || !*alive) continue;
    }
    item.work();
  }
}

// Guarded items whose guard has already gone still count until they fall due.
std::size_t Device::PendingCount() {
  return State().queue.size();
}

}  // namespace platform
