#pragma once
// The simulated Android device: the installed profile, the device's clock, and the way answers
// come back. The composition root installs one per run, before the framework loads; its run
// context owns the device's DeviceRun:
//
//   auto profile = platform::DeviceProfile::Load(path);   // a bad one: profile.Reason()
//   context.device.profile = std::move(*profile);
//   platform::Device::Install(context.device);
//
// Install registers the built-in Java classes (boxes, Bundle, HashMap, Intent, Locale, the activity
// with its package manager and display metrics, system properties, the publisher's device utility
// and privacy popup) and sets the engine's application identity from the profile.
//
// Answers never arrive inside the call that asked: Schedule runs work on the main thread on a
// later frame, once `delaySeconds` of unscaled engine time have passed; SendMessage delivers
// through the engine's native bridge the same way. Both are driven by a small "AndroidDevice"
// scene object that survives scene loads. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/DeviceProfile.h"

namespace platform {

// One run's device: the profile it plays, and what it counted for the report.
struct DeviceRun {
  DeviceProfile profile;
  int privacyPopupsShown = 0;  // privacy dialogs shown (PrivacyDialog.h)
};

class Device {
 public:
  // `run` must outlive the installation (until Uninstall).
  static void Install(DeviceRun& run);
  // Forgets the device, the Java classes and everything scheduled (tear-down, tests).
  static void Uninstall();
  static bool IsInstalled();
  static const DeviceProfile& Profile();
  // The installed device's run; only while installed.
  static DeviceRun& Run();

  // Window runs: a person answers the device's dialogs, so profiles' headless answers are ignored.
  static void SetInteractive(bool interactive);
  static bool IsInteractive();

  // The device's clock: unscaled engine seconds since start-up.
  static double Now();

  // Runs `work` on the main thread on a later frame, no earlier than `delaySeconds` from now. Work
  // due at the same time runs in the order it was scheduled. Answers the id for Cancel.
  static std::uint64_t Schedule(double delaySeconds, std::function<void()> work);
  // The same unless `alive` is gone or false by then. The guard is kept beside the work rather than
  // in it, so work that holds a pointer or two is not put on the heap.
  static std::uint64_t Schedule(double delaySeconds, const std::shared_ptr<bool>& alive, std::function<void()> work);
  static bool Cancel(std::uint64_t id);
  // A message from the Android side to the scene object named `objectName`, sent `delaySeconds`
  // from now through the engine's bridge (so it is handled on the frame after it is sent), and
  // written to the device log when sent.
  static std::uint64_t SendMessage(std::string objectName, std::string method, std::string argument,
                                   double delaySeconds = 0);

  // Runs the work that is due. The device's scene object calls it every frame; tests that run no
  // frame loop may call it after advancing the clock.
  static void RunDue();
  static std::size_t PendingCount();
};

}  // namespace platform
