/*
 * Keeps consent answers in the engine's preferences and turns the device's advertising-tracking
 * answer into a stored consent status. Ordinary statuses are plain integers read and written by
 * key, with a separate save that reports whether the disk write succeeded. The advertising status
 * comes from a numbered request that ends by an answer, a refusal, a time-out or a cancel, and
 * completes a shared signal that waiters hold. A status that differs from the stored one is
 * stored, then announced, and only then is the signal set. The store must already be owned by a
 * shared_ptr when a request starts, because callbacks reach it through weak_from_this.
 */
#include "framework/privacy/ConsentStatusData.h"

#include "engine/Preferences.h"
#include "engine/Routine.h"
#include "framework/core/FrameHost.h"
#include "framework/logging/Log.h"
#include "platform/AdvertisingIdentifier.h"

namespace framework::privacy {

using logging::Log;

namespace {

// The callback is taken by value so that the coroutine frame owns it; a reference could dangle
// once the caller returns during the wait.
engine::Routine AfterRealSeconds(float seconds, std::function<void()> work) {
  co_await engine::SecondsRealtime(seconds);
  work();
}

engine::Routine AfterNextFrame(std::function<void()> work) {
  co_await engine::NextFrame();
  work();
}

// Runs on the framework's host object; at once when there is no engine to wait on (tools).
void RunLater(engine::Routine routine, const std::function<void()>& fallback) {
  if (auto* host = core::FrameworkHost::Ensure()) {
    host->StartRoutine(std::move(routine));
  } else {
    fallback();
  }
}

}  // namespace

// Pass a single type: a mask would give a joined name such as "consent_status_PrivacyPolicy,
// Analytics", a key that no single type reads. Changing the prefix or a type's name orphans the
// answers already stored.
std::string ConsentStatusDataUtility::GetConsentStatusPrefKey(ConsentType type) {
  return "consent_status_" + ToString(type);
}

// --- preferences store

engine::Task<> PreferencesConsentStatusData::WaitForInitialization() {
  co_return;
}

ConsentStatus PreferencesConsentStatusData::GetConsentStatus(ConsentType type) {
  const std::string key = ConsentStatusDataUtility::GetConsentStatusPrefKey(type);
  // A missing key gives 0, which is Unknown, so a first run logs no warning. A stored 2 reads as
  // Denied; a stored 7 becomes Unknown (0), and the mismatch with 7 triggers the warning.
  const int stored = engine::PlayerPrefs::GetInt(key, 0);
  const ConsentStatus status = ConsentStatusFromNumber(stored);
  // A damaged or edited file: never read more into it than Unknown.
  if (static_cast<int>(status) != stored)
    Log::WarningFormat("{0} '{1}' holds {2}, which is no consent status; reading it as Unknown.",
                       "PreferencesConsentStatusData", key, stored);
  return status;
}

void PreferencesConsentStatusData::SetConsentStatus(ConsentType type, ConsentStatus status) {
  engine::PlayerPrefs::SetInt(ConsentStatusDataUtility::GetConsentStatusPrefKey(type),
                              static_cast<int>(status));
}

engine::Task<bool> PreferencesConsentStatusData::SaveConsentStatuses() {
  // Blocks for one durable write; answers change once or twice a run, so the frame can afford it.
  engine::PlayerPrefs::Save();
  if (auto written = engine::PlayerPrefs::LastWrite(); !written) {
    Log::ErrorFormat("{0} could not write the consent statuses to the disk ({1}); the store keeps retrying.",
                     "PreferencesConsentStatusData", written.Reason());
    co_return false;
  }
  co_return true;
}

// --- platform store

void PlatformAdvertisingIdentifierStatusData::RequestAdvertisingIdentifier() {
  if (askingForAdvertisingIdentifier_ && !askingForAdvertisingIdentifier_->IsSet()) return;  // one is pending
  // A signal can be set only once, so each request needs a new one. Signal, flag and number are
  // all in place before the platform is called, so even an answer given during that call finds the
  // new state.
  askingForAdvertisingIdentifier_ = std::make_shared<Signal>();
  receivedCallback_ = false;
  const std::uint64_t request = ++request_;
  std::weak_ptr<PlatformAdvertisingIdentifierStatusData> weak = weak_from_this();
  const bool taken = platform::AdvertisingIdentifier::Request(
      [weak, request](const std::string&, bool trackingEnabled, const std::string&) {
        if (auto self = weak.lock()) self->OnAnswer(request, trackingEnabled);
      });
  if (!taken) {
    OnCannotAnswer(request);
    return;
  }
  const auto timeout = static_cast<float>(platform::AdvertisingIdentifier::TimeoutSeconds());
  auto onTimeout = [weak, request, timeout] {
    auto self = weak.lock();
    // Checked before logging, so a timer that outlives its request, or fires after the answer,
    // stays silent.
    if (!self || self->request_ != request || self->receivedCallback_) return;
    Log::WarningFormat(
        "{0} the device did not answer the advertising identifier request within {1} s; "
        "treating it as unable to answer.",
        "PlatformAdvertisingIdentifierStatusData", timeout);
    self->OnCannotAnswer(request);
  };
  RunLater(AfterRealSeconds(timeout, onTimeout), [] {});
}

void PlatformAdvertisingIdentifierStatusData::OnCannotAnswer(std::uint64_t request) {
  if (request != request_ || receivedCallback_) return;
  receivedCallback_ = true;  // the request is over: a late answer counts for nothing
  auto signal = askingForAdvertisingIdentifier_;
  // Already Denied means nothing changed: the wait ends at once and no event is raised. From
  // Unknown or Granted the change goes through Announce.
  if (GetStoredOrUnknown() == ConsentStatus::Denied) {
    signal->Set(false);
    return;
  }
  Announce(ConsentStatus::Denied, signal, false);
}

void PlatformAdvertisingIdentifierStatusData::Announce(ConsentStatus status, std::shared_ptr<Signal> signal,
                                                       bool answered) {
  // Stored and announced one tick after the device's answer, the refusal included: a refusal found
  // while the store is being built still reaches the listeners that subscribe right after.
  std::weak_ptr<PlatformAdvertisingIdentifierStatusData> weak = weak_from_this();
  // The signal is held strongly but the store weakly, so waiters are released even if the store
  // has gone by then. Setting it last lets them read the new status.
  auto announce = [weak, status, signal, answered] {
    if (auto self = weak.lock()) {
      self->Store(status);
      self->ConsentStatusChanged.Invoke(status);
    }
    signal->Set(answered);
  };
  RunLater(AfterNextFrame(announce), announce);
}

void PlatformAdvertisingIdentifierStatusData::OnAnswer(std::uint64_t request, bool trackingEnabled) {
  // Only the first answer of the current request counts.
  if (request != request_ || receivedCallback_) return;
  receivedCallback_ = true;
  const ConsentStatus status = trackingEnabled ? ConsentStatus::Granted : ConsentStatus::Denied;
  auto signal = askingForAdvertisingIdentifier_;
  // A damaged stored number reads as Unknown, which never equals Granted or Denied, so the
  // device's answer replaces it.
  if (GetStoredOrUnknown() == status) {
    signal->Set(true);
    return;
  }
  Announce(status, signal, true);
}

ConsentStatus PlatformAdvertisingIdentifierStatusData::GetStoredOrUnknown() const {
  return ConsentStatusFromNumber(engine::PlayerPrefs::GetInt(Key, 0));
}

void PlatformAdvertisingIdentifierStatusData::Store(ConsentStatus status) {
  engine::PlayerPrefs::SetInt(Key, static_cast<int>(status));
}

void PlatformAdvertisingIdentifierStatusData::Cancel() {
  // If request 1 is pending, the number becomes 2 and both its answer and its time-out, which
  // carry 1, are dropped.
  ++request_;  // whatever the device still answers counts for nothing
  if (auto signal = askingForAdvertisingIdentifier_) signal->Set(false);
}

engine::Task<> PlatformAdvertisingIdentifierStatusData::WaitForInitialization() {
  if (!askingForAdvertisingIdentifier_) co_return;
  // The local copy keeps this signal alive during the wait, even if a later request replaces the
  // member. The outcome is ignored: a refusal or cancel ends the wait too.
  auto signal = askingForAdvertisingIdentifier_;
  co_await signal->Wait();
}

ConsentStatus PlatformAdvertisingIdentifierStatusData::GetConsentStatus() {
  // Without a stored value the call starts a request and returns Unknown for now; repeated calls
  // while it is pending start no second one.
  if (engine::PlayerPrefs::HasKey(Key)) return GetStoredOrUnknown();
  RequestAdvertisingIdentifier();
  return ConsentStatus::Unknown;
}

void PlatformAdvertisingIdentifierStatusData::SetConsentStatus(ConsentStatus) {
  Log::Warning("You can't set advertising identifier consent status. This action will have no effect!");
}

// --- advertising-identifier view

engine::Task<ConsentViewResult> AdvertisingIdentifierConsentView::Show(std::vector<ConsentState> states) {
  co_return ConsentViewResult::FromStates(std::move(states));
}

}  // namespace framework::privacy
