/*
 * Turns the consent state, the device identifier and the configuration into one query and delivers
 * its answer to the ad controllers. Proceed is the hub: Initialize, consent changes, the
 * identifier answer and the give-up timer call it, and it returns without effect until its
 * conditions are met. It then sets queried_ and hands over to QueryServiceForAds, which starts
 * RunQuery; a good answer ends in Process. RunQuery works on its own copies and the counters, so
 * it does not need the source to stay alive. One cancel token per initialisation ties the waiting
 * parts together.
 */
#include "framework/crosspromo/zorq/ZorqWaterfallSource.h"

#include <stdexcept>

#include "engine/Application.h"
#include "engine/WebRequest.h"
#include "framework/core/Core.h"
#include "framework/core/Exceptions.h"
#include "framework/logging/Log.h"
#include "framework/privacy/IConsentService.h"
#include "platform/AdvertisingIdentifier.h"

namespace framework::crosspromo::zorq {

using logging::Log;
using privacy::ConsentStatus;
using privacy::ConsentType;

namespace {

// The statuses this source acts on; anything else in a store is not a status.
ConsentStatus Checked(ConsentStatus status) {
  // The exception leaves through Proceed: out of Initialize on the first call, but into the log
  // when a consent change led here.
  if (status != ConsentStatus::Unknown && status != ConsentStatus::Granted && status != ConsentStatus::Denied)
    throw std::out_of_range("Specified argument was out of the range of valid values. (Parameter 'status')");
  return status;
}

// A signature answer with every member empty: nothing on this platform signs installs.
class EmptySignature final : public IAdSignature {
 public:
  std::string Signature() const override { return {}; }
  std::string Nonce() const override { return {}; }
  std::int64_t Timestamp() const override { return 0; }
  std::uint16_t CampaignId() const override { return 0; }
  std::string PromotedAppId() const override { return {}; }
  std::string PromotingAppId() const override { return {}; }
};

}  // namespace

ZorqWaterfallSource::~ZorqWaterfallSource() {
  Deinitialize();
}

void ZorqWaterfallSource::Initialize(GetAdController getAdController) {
  getAdController_ = std::move(getAdController);
  configNode_ = core::Core::Config().GetDeserializedPropertyTree<ZorqConfigNode>(ZorqConfigNode::NodeKey);
  // Without a stored node the defaults apply, and they enable all four units.
  if (!configNode_) configNode_ = std::make_shared<ZorqConfigNode>();
  // Has to run before QueryServiceForAds reads serviceUrl, so that a stored plain-http development
  // address is already replaced.
  configNode_->Upgrade();
  appId_ = engine::Application::Identifier();
  idfv_.clear();
  token_ = CancelToken();
  Log::Info("Initializing zorq waterfall source");
  consent_ = core::Core::GetService<privacy::IConsentService>();
  // Clears what an earlier run left. An old queried_ would stop the new run at Proceed's first
  // test, and an old Known state would let it query without asking the device.
  idfa_ = std::string(kZeroIdfa);
  identifierState_ = IdentifierState::NotAsked;
  queried_ = false;
  if (!consent_)
    Log::Warning(
        "[zorq] Consent Service implementation is not available in project. App might be liable for using "
        "IDFA w/o "
        "consent.");
  // Comes last because Proceed can start the query within this very call, using the node, app id
  // and token set above.
  Proceed();
}

void ZorqWaterfallSource::Deinitialize() {
  // A late consent change or answer must not start or finish a query for a source that is gone.
  token_.Cancel();
  Unsubscribe();
  getAdController_ = nullptr;
  // A running query holds its own reference to the node, so this does not pull it away.
  configNode_.reset();
}

// May be called repeatedly: once the subscription is reset, the test fails and nothing is removed
// a second time.
void ZorqWaterfallSource::Unsubscribe() {
  if (consent_ && subscription_) consent_->ConsentStatusChanged.Remove(*subscription_);
  subscription_.reset();
}

void ZorqWaterfallSource::Proceed() {
  if (queried_ || token_.IsCanceled()) return;
  bool sendIdentifier = true;
  if (consent_) {
    // The device's tracking setting answers the identifier consent at once; the player answers the
    // privacy popup (the analytics consent comes with it) later. Nothing leaves before that answer,
    // and the identifier only with both granted.
    const ConsentStatus analytics = Checked(consent_->GetConsentStatus(ConsentType::Analytics));
    const ConsentStatus identifier = Checked(consent_->GetConsentStatus(ConsentType::AdvertisingIdentifier));
    // Reading the identifier stays on the device, so it starts as soon as the device allows it and
    // the query can go the moment the player answers.
    if (identifier == ConsentStatus::Granted && identifierState_ == IdentifierState::NotAsked)
      FetchIdentifier();
    // The device may answer inside FetchIdentifier, and that answer calls Proceed again. If the
    // inner call has already sent the query, going on would send a second one.
    if (queried_) return;
    // One missing answer is enough to wait: with analytics Granted and the identifier still
    // Unknown, the source subscribes and returns, and the next change brings it back. A second
    // subscription would overwrite the handle of the first, which could then no longer be removed.
    if (analytics == ConsentStatus::Unknown || identifier == ConsentStatus::Unknown) {
      if (!subscription_)
        subscription_ = consent_->ConsentStatusChanged.Add(
            [this](ConsentType type, ConsentStatus) { OnConsentStatusChanged(type); });
      return;
    }
    // Both answers are in, so changes need not be heard any more. When the identifier answer
    // enters Proceed again, the consents are read afresh above.
    Unsubscribe();
    sendIdentifier = analytics == ConsentStatus::Granted && identifier == ConsentStatus::Granted;
  }
  if (sendIdentifier) {
    // Still NotAsked only when there is no consent service; otherwise the Granted case above has
    // asked already.
    if (identifierState_ == IdentifierState::NotAsked) FetchIdentifier();
    // Its answer, or the give-up past the device's time-out, comes back here.
    if (queried_ || identifierState_ != IdentifierState::Known) return;
  } else {
    // Discards an identifier that was read early, as when the device allowed it and the player
    // then denied analytics.
    idfa_ = std::string(kZeroIdfa);
  }
  // Set before the query starts, so further calls stop at the first test. It stays set even if
  // QueryServiceForAds finds nothing to ask, which keeps it to one try per initialisation.
  queried_ = true;
  QueryServiceForAds();
}

void ZorqWaterfallSource::OnConsentStatusChanged(ConsentType type) {
  if (type != ConsentType::AdvertisingIdentifier && type != ConsentType::Analytics) return;
  try {
    Proceed();
  } catch (const std::exception& e) {
    // The exception ends here instead of in the service that raised the change, and this run
    // listens to no further changes.
    Unsubscribe();
    Log::ErrorFormat("[zorq] Exception during communication with server.\n{0}", e.what());
  }
}

// Runs the device's answer against the timer in GiveUpOnIdentifier. Whichever comes first sets the
// shared flag, stores an identifier, marks the state Known and calls Proceed; the other finds the
// flag set and does nothing.
void ZorqWaterfallSource::FetchIdentifier() {
  Log::Info("[zorq] Get ifda and request ads");
  // Set before the request, because a callback running inside it sets Known, which a later
  // assignment would undo. It also keeps Proceed from asking twice.
  identifierState_ = IdentifierState::Asking;
  const CancelToken token = token_;
  auto answered = std::make_shared<bool>(false);
  const bool started = platform::AdvertisingIdentifier::Request(
      [this, token, answered](const std::string& id, bool trackingEnabled, const std::string& error) {
        if (token.IsCanceled() || *answered) return;
        *answered = true;
        Log::InfoFormat("[zorq] Advertising identifier: '{0}', tracking enabled: {1}, error: '{2}'",
                        Masked(id), trackingEnabled, error);
        // With tracking off the identifier must not be used, whatever the device answered.
        idfa_ = id.empty() || !trackingEnabled ? std::string(kZeroIdfa) : id;
        identifierState_ = IdentifierState::Known;
        Proceed();
      });
  // No call to Proceed is needed: both callers are in Proceed and go on with the Known state,
  // idfa_ still being the zero identifier from Initialize.
  if (!started) {
    identifierState_ = IdentifierState::Known;
    return;
  }
  // A device that never answers must not keep the waterfall away for the whole run: past the
  // device's own time-out, ask with the zero identifier.
  GiveUpOnIdentifier(token, answered, platform::AdvertisingIdentifier::TimeoutSeconds()).Forget();
}

engine::Task<> ZorqWaterfallSource::GiveUpOnIdentifier(CancelToken token, std::shared_ptr<bool> answered,
                                                       double seconds) {
  try {
    // A device time-out of 8 waits 8 seconds; 0 or a negative one waits the 10 seconds of the
    // constant.
    co_await WaitRealtime(seconds > 0 ? seconds : kIdentifierTimeoutSeconds);
  } catch (const core::TaskCanceledException&) {
    co_return;
  }
  // Token and flag belong to this coroutine, so the test touches no member of a source that may be
  // gone.
  if (token.IsCanceled() || *answered) co_return;
  *answered = true;
  Log::Warning("[zorq] The advertising identifier did not arrive in time; asking with the zero identifier.");
  idfa_ = std::string(kZeroIdfa);
  identifierState_ = IdentifierState::Known;
  Proceed();
}

void ZorqWaterfallSource::QueryServiceForAds() {
  if (!configNode_) return;
  if (appId_.empty()) {
    Log::Warning("[zorq] App Id is not set in Zorq Config Node. Won't query service for ads.");
    return;
  }
  const ZorqConfigNode& node = *configNode_;
  // idfv_ is empty here, since Initialize clears it and nothing fills it.
  QueuePayload payload{idfa_.empty() ? std::string(kZeroIdfa) : idfa_, idfv_, appId_, RequestedUnits(node)};
  if (payload.adUnits.empty()) {
    Log::Warning(
        "[zorq] There's no ad unit for which 'Use' is marked as 'true' in the Zorq Config Node. Won't query "
        "service "
        "for ads.");
    return;
  }
  // Taken from the payload itself, after the early returns, so a run that sends nothing leaves the
  // counter data alone.
  stats_.zeroIdentifierSent = payload.idfa == kZeroIdfa;
  RunQuery(token_, getAdController_, configNode_, WithPath(node.serviceUrl, "api/queue"), payload.ToJson(),
           appId_, stats_)
      .Forget();
}

// Decides after each attempt whether to stop. A time-out, a 400, a 204 or another 2xx ends the
// query; the remaining outcomes are retried while attempts are left. Answers of 503, 503 and 200
// make three POSTs with two pauses of 3 seconds, and all three statuses are recorded.
engine::Task<> ZorqWaterfallSource::RunQuery(CancelToken token, GetAdController getAdController,
                                             std::shared_ptr<ZorqConfigNode> node, std::string url,
                                             std::string body, std::string appId, CrossPromoStats& stats) {
  try {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      if (token.IsCanceled()) co_return;
      Log::InfoFormat("Querying {0} on attempt {1} of {2}", url, attempt, kAttempts);
      ++stats.queueAttempts;
      const engine::WebResponse r = co_await engine::WebRequest::Post(url, body, "application/json")
                                        .SetTimeoutSeconds(kRequestTimeoutSeconds)
                                        .SetMaxBodyBytes(kMaxQueueAnswerBytes)
                                        .Send();
      // Tested before the answer is used: one that arrives after Deinitialize is neither recorded
      // nor delivered.
      if (token.IsCanceled()) co_return;
      if (r.Result() == engine::WebResult::Timeout) {
        // Recorded as 0 and thrown to the handler below, which leaves the loop, so a time-out is
        // not retried as a connection error is.
        stats.queueStatuses.push_back(0);
        throw std::runtime_error("The queue request timed out.");
      }
      // A status below 400 with a protocol error is an answer that never arrived whole (larger than
      // the bound, or broken off): nothing to read, so a failed attempt.
      const bool answered = r.Result() == engine::WebResult::Success ||
                            (r.Result() == engine::WebResult::ProtocolError && r.StatusCode() >= 400);
      if (r.Result() == engine::WebResult::ProtocolError && !answered)
        Log::WarningFormat("[zorq] The queue answer cannot be read: {0}", r.Error());
      // 0 stands for no readable answer. It matches none of the tests below and so leads to a
      // retry; a 200 that broke off midway is recorded as 0, not as 200.
      const long status = answered ? r.StatusCode() : 0;
      stats.queueStatuses.push_back(static_cast<int>(status));
      if (status == 400) {
        Log::ErrorFormat(
            "[zorq] Bad Request. No retry attempts will be made.\nRequest sent:{0}\nResponse received:{1}",
            body, r.Body());
        co_return;
      }
      // Has to precede the 2xx range, or the empty body would be parsed as JSON.
      if (status == 204) {
        Log::Info("[zorq] queue request was successful, but no content is available for this app.");
        co_return;
      }
      if (status >= 200 && status <= 299) {
        // A body that cannot be parsed throws into the handler below, so it is logged and not
        // asked for again.
        Process(r.Body(), getAdController, *node, appId);
        co_return;
      }
      Log::WarningFormat(
          "[zorq] Could not fetch data from server on attempt {0} of {1}. Http return code: {2}. Waiting {3} "
          "seconds "
          "to retry.",
          attempt, kAttempts, StatusName(status), kRetryPauseSeconds);
      // The last attempt ends here, without a pause that no request would follow.
      if (attempt == kAttempts) {
        Log::ErrorFormat("[zorq] Could not fetch queue data after {0} failed attempts.", kAttempts);
        co_return;
      }
      co_await WaitRealtime(kRetryPauseSeconds);
    }
  } catch (const core::TaskCanceledException&) {
    // The framework is going away while the query waited to retry.
  } catch (const std::exception& e) {
    Log::ErrorFormat("[zorq] Exception during communication with server.\n{0}", e.what());
  }
}

void ZorqWaterfallSource::Process(const std::string& body, const GetAdController& getAdController,
                                  const ZorqConfigNode& node, const std::string& appId) {
  // The units come from the same node as the query, so a list the server adds for a disabled unit
  // is not looked at.
  const auto response = ParseQueueResponse(body, RequestedUnits(node));
  if (!response) {
    Log::Warning("[zorq] Queue response was successful, but the response body is null!");
    return;
  }
  // A different app id is only logged; the lists are still delivered.
  if (response->app != appId)
    Log::WarningFormat(
        "[zorq] Queue response has a different app id than queried!. Queried: `{0}` Got: `{1}`", appId,
        response->app);
  // Ties each configuration switch to its unit and answer list; the embedded square takes its
  // entries from the "video" list. The list members refer into response, which must outlive the
  // loop.
  const struct {
    bool enabled;
    AdUnit unit;
    const std::optional<std::vector<QueueElement>>& list;
    const char* emptyWarning;
  } units[] = {
      {node.queryForBanners, AdUnit::Banner, response->banner,
       "[zorq] Response for banners was successful, but the queue is empty!"},
      {node.queryForEmbeddedSquare, AdUnit::EmbeddedSquare, response->video,
       "[zorq] Response for embedded squares was successful, but the queue is empty!"},
      {node.queryForInterstitials, AdUnit::Interstitial, response->interstitial,
       "[zorq] Response for interstitials was successful, but the queue is empty!"},
      {node.queryForRewarded, AdUnit::Rewarded, response->rewarded,
       "[zorq] Response for rewarded was successful, but the queue is empty!"},
  };
  for (const auto& u : units) {
    if (!u.enabled) continue;
    // A missing list and an empty one are treated alike: the controller is not called, so it is
    // not handed an empty waterfall.
    if (!u.list || u.list->empty()) {
      Log::Warning(u.emptyWarning);
      continue;
    }
    IAdUnitController* controller = getAdController ? getAdController(u.unit) : nullptr;
    if (!controller) {
      Log::Error("[zorq] Could not communicate with Ad Controller to set waterfalls data");
      // A missing controller costs only its own unit; the loop goes on with the others.
      continue;
    }
    controller->SetWaterfallsData(ToEntries(u.unit, *u.list, node.bannerHtmlContainer));
  }
}

// Gives the same empty values whatever the arguments, as an object rather than null, so its
// members can be read.
engine::Task<std::shared_ptr<IAdSignature>> ZorqWaterfallSource::GetSkAdNetworkSignatureAsync(
    const std::string&, AdUnit, std::uint16_t) {
  co_return std::make_shared<EmptySignature>();
}

}  // namespace framework::crosspromo::zorq
