#include "platform/outside/WebViewStandIn.h"

#include <any>
#include <filesystem>
#include <memory>

#include "platform/Device.h"
#include "platform/DeviceProfile.h"
#include "platform/Java.h"

namespace platform::outside {

namespace {

constexpr const char* kBanners = "core_CrossPromo_banners";
constexpr const char* kInterstitials = "core_CrossPromo_Interstitials";

WebViewAdsProfile Profile() {
  const auto* section = Device::IsInstalled() ? Device::Profile().Section<WebViewAdsProfile>("webViewAds") : nullptr;
  return section ? *section : WebViewAdsProfile{};
}

bool PageLoads(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The banner on screen, so a second banner shown over it reports the first one overridden.
std::string& ShownBanner() {
  static std::string id;
  return id;
}

JavaValue ShowBanner(JavaArgs args) {
  ExpectArgCount(args, 3, "ShowBanner");
  const std::string id = args[0].AsString();
  const auto profile = Profile();
  if (profile.showFails || !PageLoads(args[1].AsString())) {
    Device::SendMessage(kBanners, "OnBannerFailedToShow", id, profile.shownSeconds);
    return {};
  }
  if (!ShownBanner().empty() && ShownBanner() != id) Device::SendMessage(kBanners, "OnBannerOverriden", ShownBanner());
  ShownBanner() = id;
  Device::SendMessage(kBanners, "OnBannerShown", id, profile.shownSeconds);
  return {};
}

JavaValue UnloadBanner(JavaArgs) {
  if (!ShownBanner().empty()) Device::SendMessage(kBanners, "OnBannerUnloaded", ShownBanner());
  ShownBanner().clear();
  return {};
}

JavaValue ShowInterstitial(JavaArgs args) {
  ExpectArgCount(args, 3, "ShowInterstitial");
  const std::string id = args[0].AsString();
  const auto p = Profile();
  if (p.showFails || !PageLoads(args[1].AsString())) {
    Device::SendMessage(kInterstitials, "OnAdFailedToShow", id, p.shownSeconds);
    return {};
  }
  Device::SendMessage(kInterstitials, "OnAdShown", id, p.shownSeconds);
  if (p.click) Device::SendMessage(kInterstitials, "OnAdClicked", id, p.shownSeconds + p.durationSeconds / 2);
  Device::SendMessage(kInterstitials, "OnAdHidden", id, p.shownSeconds + p.durationSeconds);
  return {};
}

JavaValue ShowRewarded(JavaArgs args) {
  ExpectArgCount(args, 4, "ShowRewarded");
  const std::string id = args[0].AsString();
  JavaRef listener = args[3].AsObject();
  if (!listener) throw JavaException("java.lang.NullPointerException", "listener");
  const auto p = Profile();
  auto tell = [listener, id](const char* event, std::string data) {
    listener->Call("OnAdEventReceived", {id, event, std::move(data)});
  };
  if (p.showFails || !PageLoads(args[1].AsString())) {
    Device::Schedule(p.shownSeconds, [tell] { tell("shown", "false"); });
    return {};
  }
  Device::Schedule(p.shownSeconds, [tell] { tell("shown", "true"); });
  if (p.click) Device::Schedule(p.shownSeconds + p.durationSeconds / 2, [tell] { tell("click", ""); });
  const bool reward = p.watchToTheEnd;
  Device::Schedule(p.shownSeconds + p.durationSeconds, [tell, reward] { tell("hidden", reward ? "true" : "false"); });
  return {};
}

}  // namespace

void RegisterWebViewProfileSection() {
  ProfileSections::Register("webViewAds", [](ProfileReader& r) -> std::any {
    WebViewAdsProfile p;
    p.showFails = r.Flag("showFails", p.showFails);
    p.shownSeconds = r.Number("shownSeconds", p.shownSeconds, 0, 60);
    p.durationSeconds = r.Number("durationSeconds", p.durationSeconds, 0, 600);
    p.click = r.Flag("click", p.click);
    p.watchToTheEnd = r.Flag("watchToTheEnd", p.watchToTheEnd);
    r.Done();
    return p;
  });
}

void InstallWebViewAds() {
  ShownBanner().clear();
  Java::Register(JavaClass("com.tarvolo.crosspromotion.WebViewBanner")
                     .Static("ShowBanner", ShowBanner)
                     .Static("HideBanner", [](JavaArgs) -> JavaValue { return {}; })
                     .Static("UnloadBanner", UnloadBanner));
  Java::Register(JavaClass("com.tarvolo.crosspromotion.WebViewInterstitial").Static("ShowInterstitial", ShowInterstitial));
  Java::Register(JavaClass("com.tarvolo.crosspromotion.WebViewRewarded").Static("ShowRewarded", ShowRewarded));
}

}  // namespace platform::outside
