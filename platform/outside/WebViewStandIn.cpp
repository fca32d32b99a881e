#include "platform/outside/WebViewStandIn.h"

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Ui.h"
#include "engine/Video.h"
#include "platform/Device.h"
#include "platform/DeviceProfile.h"
#include "platform/Java.h"
#include "platform/outside/StandInParts.h"

namespace platform::outside {

namespace {

constexpr const char* kBanners = "core_CrossPromo_banners";
constexpr const char* kInterstitials = "core_CrossPromo_Interstitials";

WebViewAdsProfile Profile() {
  const auto* section =
      Device::IsInstalled() ? Device::Profile().Section<WebViewAdsProfile>("webViewAds") : nullptr;
  return section ? *section : WebViewAdsProfile{};
}

// A show fails as the profile says, or when the host page is not a readable file (a web view with
// nothing to load).
bool ShowFails(const WebViewAdsProfile& profile, const std::string& hostPage) {
  struct stat info{};
  return profile.showFails || hostPage.empty() || ::stat(hostPage.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
}

// [SECTION] What the web view shows

constexpr const char* kBannerName = "CrossPromoBanner";

// The content file the host page places: "$asset_path_0$" of the display content. The same few
// contents come again and again (banners turn every half a minute), so the last ones are kept.
const std::string& ContentPath(const std::string& displayContent) {
  struct Known {
    std::string content, path;
  };
  static constexpr std::size_t kKept = 8;
  static std::vector<Known> known;
  static std::size_t next = 0;
  for (const auto& k : known)
    if (k.content == displayContent) return k.path;
  if (known.size() < kKept) known.emplace_back();
  Known& k = known[next++ % kKept];
  k.content = displayContent;
  k.path.clear();
  if (const auto json = engine::ParseBoundedJson(displayContent); json && json->is_object()) {
    const auto it = json->find("$asset_path_0$");
    if (it != json->end() && it->is_string()) k.path = it->get<std::string>();
  }
  return k.path;
}

// Host pages are small; the title is looked for in this much of one.
constexpr std::size_t kMaxHostPageBytes = 1u << 20;

// The host page's <title>, or a plain name when it has none (or the page cannot be read).
std::string PageTitle(const std::string& hostPage) {
  const std::string page = engine::ReadBoundedFile(hostPage, kMaxHostPageBytes).ValueOr({});
  const auto open = page.find("<title>");
  const auto close = open == std::string::npos ? open : page.find("</title>", open);
  if (close == std::string::npos || close - open - 7 == 0) return "Cross-promotion";
  return page.substr(open + 7, std::min<std::size_t>(close - open - 7, 80));
}

// The promoted game's picture on `object`: the content file's first picture, stretched over the
// object's rectangle, and the video itself when the file has more than one picture. Null when the
// file cannot be decoded; otherwise the picture, whose title names the game when its file does. The
// object keeps its picture, player and texture between shows, refilled for the next.
std::optional<engine::FirstPicture> ShowPicture(engine::GameObject& object, const std::string& path) {
  auto* image = object.GetComponent<engine::RawImage>();
  auto* player = object.GetComponent<engine::VideoPlayer>();
  if (image) image->SetEnabled(false);
  if (player) {
    player->Stop();
    player->SetEnabled(false);
  }
  if (path.empty()) return std::nullopt;  // a page without a picture: its title is shown instead
  auto first = engine::VideoDecoder::FirstPictureOf(path);
  if (!first) {
    engine::Debug::LogWarning("Web view: the promoted game's picture cannot be shown: " + first.Reason());
    return std::nullopt;
  }
  if (!image) image = object.AddComponent<engine::RawImage>();
  image->SetEnabled(true);
  if (!first->moving) {
    // A still picture is shared with every show of the same file.
    image->texture = first->picture;
    return *first;
  }
  // A video plays into a texture of its own.
  const engine::RenderTexture& picture = *first->picture;
  std::shared_ptr<engine::RenderTexture> texture = player ? player->TargetTexture() : nullptr;
  if (texture && texture->Width() == picture.Width() && texture->Height() == picture.Height()) {
    std::copy(picture.Pixels(), picture.Pixels() + picture.Stride() * picture.Height(), texture->Pixels());
    texture->MarkChanged();
  } else {
    texture = std::make_shared<engine::RenderTexture>(picture);
  }
  image->texture = texture;
  if (!player) {
    player = object.AddComponent<engine::VideoPlayer>();
    player->SetAudioOutputMode(engine::VideoAudioOutputMode::None);
    player->SetLooping(true);
  }
  player->SetEnabled(true);
  player->SetTargetTexture(texture);
  player->SetUrl(path);
  return *first;
}

using parts::Place;

// One full-screen page from its show to its end, which comes once: by its close button or, headless,
// when the profile says.
class PageShow {
 public:
  // False when the page has ended already; otherwise ends it and hides its card (never a card that
  // has replaced it since).
  bool End() {
    if (std::exchange(ended_, true)) return false;
    parts::HideAdvertCard(card);
    return true;
  }
  std::uint64_t card = 0;  // the advert card's show

 private:
  bool ended_ = false;
};

// What the player's click on a shown card or banner runs: their buttons are made once.
std::function<void()>& CardClick() {
  static std::function<void()> click;
  return click;
}
std::function<void()>& BannerClick() {
  static std::function<void()> click;
  return click;
}

constexpr float kCardPictureSide = 640;

// The cross-promotion card's own parts, in the advert card's layer for callers.
engine::GameObject* MakeCardParts(engine::GameObject* layer) {
  const auto click = [] {
    if (CardClick()) CardClick()();
  };
  auto* picture =
      Place(layer, "CrossPromoCardPicture", {0.5f, 0.5f}, {0, 230}, {kCardPictureSide, kCardPictureSide});
  picture->AddComponent<engine::Button>()->OnClick.Add(click);
  // An object draws one picture: the frame that stands in for one that cannot be shown is a layer of its own.
  auto* frameObject = engine::GameObject::Create("CrossPromoCardFrame", picture);
  frameObject->AddComponent<engine::RectTransform>()->Stretch();
  auto* frame = frameObject->AddComponent<engine::Image>();
  frame->color = glm::vec4(0.2f, 0.24f, 0.32f, 1.0f);
  frame->sprite = "round";
  parts::AddText(layer, "CrossPromoCardTitle", "", 64, {0, -170}, true);
  auto* action = Place(layer, "CrossPromoCardAction", {0.5f, 0.5f}, {0, -380}, {600, 150});
  auto* face = action->AddComponent<engine::Image>();
  face->color = glm::vec4(0.18f, 0.72f, 0.36f, 1.0f);
  action->AddComponent<engine::Button>()->OnClick.Add(click);
  parts::AddText(action, "CrossPromoCardActionLabel", "Play now", 60, {0, 4}, true);
  return picture;
}

// A full-screen interstitial or rewarded advert: the advert card laid out as the host page shows a
// creative: the promoted game's picture, its name under it and a call to action. Tapping the
// picture or the call to action is the player's click.
void ShowCard(PageShow& show, const std::string& hostPage, const std::string& content, double seconds,
              bool rewarded, std::function<void()> onClose, std::function<void()> onClick) {
  parts::AdvertCardLook look;
  look.rewarded = rewarded;
  look.content = true;
  auto* layer = parts::ShowAdvertCard(look, seconds, std::move(onClose));
  show.card = parts::AdvertCardShow();
  CardClick() = std::move(onClick);
  engine::GameObject* picture = layer->FindChild("CrossPromoCardPicture");
  if (!picture) picture = MakeCardParts(layer);
  const auto shown = ShowPicture(*picture, content);
  // The frame stands in for a picture that cannot be shown; a picture keeps its shape inside the square.
  picture->FindChild("CrossPromoCardFrame")->SetActive(!shown);
  glm::vec2 size(kCardPictureSide);
  if (shown) {
    size = glm::vec2(shown->picture->Width(), shown->picture->Height());
    size *= std::min(kCardPictureSide / size.x, kCardPictureSide / size.y);
  }
  picture->GetComponent<engine::RectTransform>()->sizeDelta = size;
  auto* title = layer->FindChild("CrossPromoCardTitle")->GetComponent<engine::Text>();
  if (shown && !shown->title.empty()) {
    title->SetText(shown->title);
  } else {
    title->SetText(PageTitle(hostPage));
  }
}

// The banner: the promoted game's banner picture in a strip along the bottom edge, in the band the
// game keeps clear under the upgrade buttons; tapping it is the player's click.
void ShowBannerStrip(const std::string& hostPage, const std::string& content, std::function<void()> onClick) {
  // The picture's shape sets the strip's; a page without one shows its title on the standard shape.
  auto picture = content.empty() ? engine::Result<engine::FirstPicture>(engine::Fail("no picture"))
                                 : engine::VideoDecoder::FirstPictureOf(content);
  const float aspect = picture ? static_cast<float>(picture->picture->Width()) /
                                     static_cast<float>(std::max(1, picture->picture->Height()))
                               : 320.0f / 50.0f;
  auto* strip = parts::ShowBannerStrip(kBannerName, aspect);
  BannerClick() = std::move(onClick);
  if (!strip->GetComponent<engine::Button>())
    strip->AddComponent<engine::Button>()->OnClick.Add([] {
      if (BannerClick()) BannerClick()();
    });
  engine::GameObject* title = strip->FindChild("CrossPromoBannerTitle");
  const bool shown = ShowPicture(*strip, content).has_value();
  if (!shown && !title) {
    title = &parts::AddText(strip, "CrossPromoBannerTitle", "", 36, {0, 0}, true)->GetGameObject();
  }
  if (!shown) title->GetComponent<engine::Text>()->SetText(PageTitle(hostPage));
  if (title) title->SetActive(!shown);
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
  if (ShowFails(profile, args[1].AsString())) {
    Device::SendMessage(kBanners, "OnBannerFailedToShow", id, profile.shownSeconds);
    return {};
  }
  if (!ShownBanner().empty() && ShownBanner() != id)
    Device::SendMessage(kBanners, "OnBannerOverriden", ShownBanner());
  ShownBanner() = id;
  Device::SendMessage(kBanners, "OnBannerShown", id, profile.shownSeconds);
  ShowBannerStrip(args[1].AsString(), ContentPath(args[2].AsString()),
                  [id] { Device::SendMessage(kBanners, "OnBannerClicked", id); });
  return {};
}

JavaValue UnloadBanner(JavaArgs) {
  if (!ShownBanner().empty()) Device::SendMessage(kBanners, "OnBannerUnloaded", ShownBanner());
  ShownBanner().clear();
  parts::HideBannerStrip(kBannerName);
  return {};
}

JavaValue ShowInterstitial(JavaArgs args) {
  ExpectArgCount(args, 3, "ShowInterstitial");
  const std::string id = args[0].AsString();
  const auto p = Profile();
  if (ShowFails(p, args[1].AsString())) {
    Device::SendMessage(kInterstitials, "OnAdFailedToShow", id, p.shownSeconds);
    return {};
  }
  Device::SendMessage(kInterstitials, "OnAdShown", id, p.shownSeconds);
  auto show = std::make_shared<PageShow>();
  auto close = [id, show] {
    if (show->End()) Device::SendMessage(kInterstitials, "OnAdHidden", id);
  };
  ShowCard(*show, args[1].AsString(), ContentPath(args[2].AsString()), p.durationSeconds, false, close,
           [id] { Device::SendMessage(kInterstitials, "OnAdClicked", id); });
  if (Device::IsInteractive()) return {};
  if (p.click) Device::SendMessage(kInterstitials, "OnAdClicked", id, p.shownSeconds + p.durationSeconds / 2);
  Device::Schedule(p.shownSeconds + p.durationSeconds, close);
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
  if (ShowFails(p, args[1].AsString())) {
    Device::Schedule(p.shownSeconds, [tell] { tell("shown", "false"); });
    return {};
  }
  Device::Schedule(p.shownSeconds, [tell] { tell("shown", "true"); });
  // The reward is earned by staying until the countdown ends.
  const double endsAt = Device::Now() + p.shownSeconds + p.durationSeconds;
  auto show = std::make_shared<PageShow>();
  auto close = [tell, show, endsAt](std::optional<bool> reward) {
    if (show->End()) tell("hidden", reward.value_or(Device::Now() + 1e-6 >= endsAt) ? "true" : "false");
  };
  ShowCard(
      *show, args[1].AsString(), ContentPath(args[2].AsString()), p.shownSeconds + p.durationSeconds, true,
      [close] { close(std::nullopt); }, [tell] { tell("click", ""); });
  if (Device::IsInteractive()) return {};
  if (p.click) Device::Schedule(p.shownSeconds + p.durationSeconds / 2, [tell] { tell("click", ""); });
  const bool reward = p.watchToTheEnd;
  Device::Schedule(p.shownSeconds + p.durationSeconds, [close, reward] { close(reward); });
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
                     .Static("HideBanner",
                             [](JavaArgs) -> JavaValue {
                               parts::HideBannerStrip(kBannerName);
                               return {};
                             })
                     .Static("UnloadBanner", UnloadBanner));
  Java::Register(JavaClass("com.tarvolo.crosspromotion.WebViewInterstitial")
                     .Static("ShowInterstitial", ShowInterstitial));
  Java::Register(
      JavaClass("com.tarvolo.crosspromotion.WebViewRewarded").Static("ShowRewarded", ShowRewarded));
}

}  // namespace platform::outside
