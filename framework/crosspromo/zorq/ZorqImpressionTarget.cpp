/*
 * Turns each shown advert into one POST to the server's api/event path, carrying an identifier
 * that may arrive late or be withheld. Initialize starts the identifier fetch at once or when its
 * consent turns to Granted, and idfa_ keeps its former value until the device answers.
 * ExecuteImpression reads the consents again at send time, so a withdrawn consent counts even
 * while idfa_ still holds the real value. SendEvent then needs just the finished body and the
 * counter. Deinitialize cancels the token the identifier callback checks and drops the
 * subscription.
 */
#include "framework/crosspromo/zorq/ZorqImpressionTarget.h"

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

// The identifier callback and the consent handler capture this object, so both must be cut off
// before its members go. After an explicit Deinitialize the subscription is already empty and is
// not removed twice.
ZorqImpressionTarget::~ZorqImpressionTarget() {
  Deinitialize();
}

void ZorqImpressionTarget::Initialize() {
  appId_ = engine::Application::Identifier();
  idfv_.clear();
  // Deinitialize cancelled the former token; kept on, it would make the callback drop the
  // identifier of a new run.
  token_ = CancelToken();
  consent_ = core::Core::GetService<privacy::IConsentService>();
  if (!consent_) {
    Log::Warning(
        "[zorq] Consent Service implementation is not available in project. App might be liable for using "
        "IDFA w/o "
        "consent.");
    FetchIdentifier();
    return;
  }
  switch (consent_->GetConsentStatus(ConsentType::AdvertisingIdentifier)) {
    case ConsentStatus::Granted:
      FetchIdentifier();
      break;
    // Nothing is fetched yet; the subscription below picks up a later Granted.
    case ConsentStatus::Unknown:
    case ConsentStatus::Denied:
      break;
    default:
      core::Exceptions::Throw(
          std::out_of_range("Specified argument was out of the range of valid values. (Parameter 'status')"));
  }
  subscription_ = consent_->ConsentStatusChanged.Add([this](ConsentType type, ConsentStatus status) {
    if (type == ConsentType::AdvertisingIdentifier && status == ConsentStatus::Granted) FetchIdentifier();
  });
}

void ZorqImpressionTarget::Deinitialize() {
  token_.Cancel();
  if (consent_ && subscription_) consent_->ConsentStatusChanged.Remove(*subscription_);
  subscription_.reset();
}

void ZorqImpressionTarget::FetchIdentifier() {
  // The callback keeps the token of its own run, because a later Initialize puts a new one in
  // token_.
  const CancelToken token = token_;
  platform::AdvertisingIdentifier::Request(
      [this, token](const std::string& id, bool trackingEnabled, const std::string&) {
        // Tested before any member is touched, since the target may be gone once the token is
        // cancelled.
        if (token.IsCanceled()) return;
        idfa_ = id.empty() || !trackingEnabled ? std::string(kZeroIdfa) : id;
      });
}

engine::Task<bool> ZorqImpressionTarget::ExecuteImpression(AdUnit adUnit, const DisplayedAdInfo& info) {
  // The creative's own address is the default target's to call; answering "handled" here would
  // mean it is never called.
  if (!info.impressionTrackingUrl.empty()) co_return false;
  // A copy, so withholding the identifier from this event leaves idfa_ intact for later ones.
  std::string idfa = idfa_;
  if (consent_) {
    const ConsentStatus analytics = consent_->GetConsentStatus(ConsentType::Analytics);
    // Only Denied stops the event. With Unknown it still goes out, carrying the zero identifier
    // whichever valid identifier consent is stored.
    if (analytics == ConsentStatus::Denied) co_return false;
    switch (consent_->GetConsentStatus(ConsentType::AdvertisingIdentifier)) {
      case ConsentStatus::Granted:
        // As for the waterfall query: the identifier goes only with the player's analytics answer.
        if (analytics != ConsentStatus::Granted) idfa = std::string(kZeroIdfa);
        break;
      case ConsentStatus::Unknown:
      case ConsentStatus::Denied:
        idfa = std::string(kZeroIdfa);
        break;
      default:
        throw std::out_of_range(
            "Specified argument was out of the range of valid values. (Parameter 'status')");
    }
  }
  EventPayload payload;
  payload.trackingIdfa = idfa;
  payload.trackingIdfv = idfv_;
  payload.appId = appId_;
  // The embedded square is called "default" in events, though the queue query calls it "video". A
  // unit that matches none of the three tests is reported as "rewarded".
  payload.placementName = adUnit == AdUnit::EmbeddedSquare ? "default"
                          : adUnit == AdUnit::Banner       ? "banner"
                          : adUnit == AdUnit::Interstitial ? "interstitial"
                                                           : "rewarded";
  payload.promotedAppName = info.promotedAppName;
  payload.promotedAppId = info.promotedAppId;
  payload.promotedAppType = info.promotedMediaType;
  payload.url = info.clickTrackingUrl;
  payload.asset = info.creationId;
  // SendEvent logs its failures instead of passing them on, so the answer is true even when the
  // server was not reached.
  co_await SendEvent(payload.ToJson(), stats_);
  co_return true;
}

engine::Task<> ZorqImpressionTarget::SendEvent(std::string body, CrossPromoStats& stats) {
  try {
    auto node = core::Core::Config().GetDeserializedPropertyTree<ZorqConfigNode>(ZorqConfigNode::NodeKey);
    const std::string serviceUrl = node ? node->serviceUrl : ZorqConfigNode().serviceUrl;
    const engine::WebResponse r =
        co_await engine::WebRequest::Post(WithPath(serviceUrl, "api/event"), body, "application/json")
            .SetTimeoutSeconds(kRequestTimeoutSeconds)
            .SetMaxBodyBytes(kMaxEventAnswerBytes)
            .Send();
    // These two results carry no HTTP status to judge, so they are sorted out before the range
    // test. After that a 204 counts as sent, while a 302 or a 500 is logged as a server-side
    // failure.
    if (r.Result() == engine::WebResult::ConnectionError || r.Result() == engine::WebResult::Timeout) {
      Log::WarningFormat("[zorq] Failed to send impression event.\nException:{0}\nMessage:\n{1}",
                         engine::ToString(r.Result()), r.Error());
    } else if (r.StatusCode() < 200 || r.StatusCode() > 299) {
      Log::ErrorFormat("[zorq] Impression event failed server-side.\nHttp code:{0}\nMessage:\n{1}",
                       StatusName(r.StatusCode()), r.Body());
    } else {
      ++stats.impressionsSent;
    }
  } catch (const std::exception& e) {
    Log::ErrorFormat("[zorq] Impression event failed client-side.\nException:{0}\nMessage:\n{1}", "exception",
                     e.what());
  }
}

}  // namespace framework::crosspromo::zorq
