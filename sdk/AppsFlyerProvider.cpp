#include "sdk/AppsFlyerProvider.h"

#include <nlohmann/json.hpp>

#include "engine/BoundedInput.h"
#include "engine/Preferences.h"
#include "framework/core/Core.h"
#include "framework/logging/Log.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/Analytics.h"
#include "sdk/FirebaseServices.h"

namespace sdk {

using framework::logging::Log;

void AppsFlyerProvider::Initialize(const std::string& appId, const std::string& devKey) {
  Log::Info("START APPS FLYER INITIALIZE ");
  sdk_ = platform::outside::OutsideSdks::Attribution();
  if (sdk_) {
    sdk_->InitSdk(devKey, appId, this);
    SetCustomerUserId(FirebaseBinding::GetAppInstanceId());
    // The analytics id is asked for when the analytics consent is granted, usually just after this
    // start, so it is handed over whenever it arrives.
    idArrival_ =
        FirebaseManager::AppInstanceIdArrived.Add([this](const std::string& id) { SetCustomerUserId(id); });
    sdk_->StartSdk();
  } else {
    Log::Error("The attribution SDK is not available on this device");
  }
  // Without an answer in time the adverts start anyway: attribution never holds them longer.
  StartRoutine(ConversionTimeout());
  RegisterUninstallToken();
  Log::Info("END APPS FLYER INITIALIZE ");
}

void AppsFlyerProvider::SetCustomerUserId(const std::string& id) {
  if (!sdk_ || id.empty() || id == customerUserId_) return;
  customerUserId_ = id;
  sdk_->SetCustomerUserId(id);
}

void AppsFlyerProvider::RegisterUninstallToken() {
  if (!sdk_) return;
  auto* messaging = framework::core::Core::GetService<IFirebaseMessagingService>();
  if (!messaging) {
    Log::Warning("Attribution: there is no messaging service; uninstalls are not measured");
    return;
  }
  if (const std::string token = messaging->PushToken(); !token.empty()) {
    sdk_->UpdateServerUninstallToken(token);
    return;
  }
  // No token yet: the first one the device gives is handed over, once.
  messaging_ = messaging;
  tokenArrival_ = messaging->TokenReceived.Add([this](const std::string& token) {
    if (token.empty() || !messaging_) return;
    messaging_->TokenReceived.Remove(tokenArrival_);
    messaging_ = nullptr;
    sdk_->UpdateServerUninstallToken(token);
  });
}

void AppsFlyerProvider::OnDestroy() {
  if (sdk_) sdk_->SetListener(nullptr);
  FirebaseManager::AppInstanceIdArrived.Remove(idArrival_);
  // The messaging service may already be gone when the framework was torn down first.
  if (messaging_ && framework::core::Core::GetService<IFirebaseMessagingService>() == messaging_)
    messaging_->TokenReceived.Remove(tokenArrival_);
  messaging_ = nullptr;
}

// Counts real time, so a paused or slowed game does not stretch the wait. The empty error text
// marks the time-out and keeps onConversionDataFail from logging a warning.
engine::Routine AppsFlyerProvider::ConversionTimeout() {
  co_await engine::SecondsRealtime(ConversionTimeoutSeconds);
  if (!hasConversionData_) onConversionDataFail("");
}

void AppsFlyerProvider::AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                                              const std::map<std::string, std::string>& parameters) {
  if (sdk_) sdk_->AttributeAndOpenStore(appId, campaign, parameters);
}

void AppsFlyerProvider::onConversionDataSuccess(const std::string& conversionData) {
  // Outside text: bounded in size and depth, and quoted in the log only by its reason.
  const auto parsed = engine::ParseBoundedJson(conversionData, {.maxBytes = 64u << 10, .maxDepth = 8});
  if (!parsed || !parsed->is_object()) {
    Log::Error("Attribution: the conversion data is not a JSON object: " +
               (parsed ? std::string("another JSON value") : parsed.Reason()));
    onConversionDataFail("malformed conversion data");
    return;
  }
  const nlohmann::json& data = *parsed;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  if (auto status = text("af_status")) {
    std::string source = "organic";
    if (auto media = text("media_source"); *status == "Non-organic" && media) source = *media;
    FirebaseBinding::SetProperty("ad_network", source);
    engine::PlayerPrefs::SetString(AdSourceKey, source);
  }
  if (auto campaign = text("campaign")) FirebaseBinding::SetProperty("campaign", *campaign);
  knowsSource_ = true;
  hasConversionData_ = true;
  OnReceivedConversionData();
}

// Takes SDK failures, malformed data and the time-out. The stored advert source is left as it was.
// Data that arrives after the time-out still replaces "unknown" and raises the event again, so
// handlers must cope with more than one call.
void AppsFlyerProvider::onConversionDataFail(const std::string& error) {
  if (!error.empty()) Log::Warning("Attribution: conversion data failed: " + error);
  // A failure (or the time-out) after real data must not turn a known source into "unknown".
  if (!knowsSource_) FirebaseBinding::SetProperty("ad_network", "unknown");
  hasConversionData_ = true;
  OnReceivedConversionData();
}

void AppsFlyerProvider::onAppOpenAttribution(const std::string& attributionData) {
  Log::Info("onAppOpenAttribution: " + attributionData);
}
void AppsFlyerProvider::onAppOpenAttributionFailure(const std::string& error) {
  Log::Info("onAppOpenAttributionFailure: " + error);
}
void AppsFlyerProvider::onInviteLinkGenerated(const std::string& link) {
  Log::Info("onInviteLinkGenerated: " + link);
}
void AppsFlyerProvider::onInviteLinkGeneratedFailure(const std::string& error) {
  Log::Info("onInviteLinkGeneratedFailure: " + error);
}
void AppsFlyerProvider::onOpenStoreLinkGenerated(const std::string& link) {
  Log::Info("onOpenStoreLinkGenerated: " + link);
}

}  // namespace sdk
