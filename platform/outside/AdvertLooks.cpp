// What a shown advert looks like on the device: the full-screen card, the banner strip along the
// bottom edge and the "Ad" mark every advert carries. Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "platform/outside/StandInParts.h"

namespace platform::outside::parts {

namespace {

constexpr const char* kCardName = "AdvertCard";
constexpr glm::vec4 kCardColor{0.05f, 0.07f, 0.12f, 1.0f};  // opaque: nothing of the game shows through
constexpr glm::vec4 kMarkColor{1.0f, 0.78f, 0.24f, 1.0f};
constexpr glm::vec4 kInk{0.1f, 0.1f, 0.12f, 1.0f};
constexpr glm::vec4 kEarnedColor{0.36f, 0.86f, 0.45f, 1.0f};
// The bottom band the game keeps clear for the banner, in canvas units of a 1080 x 1920 canvas.
constexpr float kBannerHeight = 120, kBannerBottom = 15, kBannerMaxWidth = 1040;

// The card's countdown: seconds left, then, for a rewarded advert, that the reward is earned. The
// card is made once and refilled for every show (an advert shows every few minutes), so it keeps
// its parts.
class AdvertCard final : public engine::Component {
 public:
  double remaining = 0;
  bool rewarded = false;
  engine::Text* countdown = nullptr;
  engine::Text* kind = nullptr;
  engine::Text* note = nullptr;
  engine::GameObject* player = nullptr;
  engine::GameObject* content = nullptr;
  std::function<void()> onClose;

 protected:
  void Update() override {
    remaining = std::max(0.0, remaining - engine::Time::UnscaledDeltaTime());
    const int seconds = static_cast<int>(std::ceil(remaining));
    char buffer[48];
    if (seconds > 0) {
      std::snprintf(buffer, sizeof buffer, rewarded ? "Reward in %d" : "%d", seconds);
    } else {
      std::snprintf(buffer, sizeof buffer, "%s", rewarded ? "\xE2\x9C\x93 Reward earned" : "");
    }
    // Formatting into a fixed buffer and assigning only on change keeps the frame free of
    // allocations while the card waits.
    if (!countdown || countdown->text == buffer) return;
    countdown->SetText(buffer);
    countdown->color = rewarded && seconds == 0 ? kEarnedColor : glm::vec4(1.0f);
  }
};

engine::Weak<AdvertCard> g_card;
std::uint64_t g_cardShows = 0;

// A device canvas over everything the game draws, laid out on 1080 x 1920 whatever the screen's shape.
engine::GameObject* DeviceCanvas(const char* name, int order) {
  auto* root = engine::GameObject::Create(name);
  engine::GameObject::DontDestroyOnLoad(root);
  root->AddComponent<engine::RectTransform>()->Stretch();
  auto* canvas = root->AddComponent<engine::Canvas>();
  canvas->screenMatchMode = engine::ScreenMatchMode::Expand;
  canvas->sortingOrder = order;
  return root;
}

}  // namespace

engine::GameObject* Place(engine::GameObject* parent, const char* name, glm::vec2 anchor, glm::vec2 position,
                          glm::vec2 size) {
  auto* go = engine::GameObject::Create(name, parent);
  auto* rect = go->AddComponent<engine::RectTransform>();
  rect->anchorMin = rect->anchorMax = anchor;
  rect->anchoredPosition = position;
  rect->sizeDelta = size;
  return go;
}

engine::Text* AddText(engine::GameObject* parent, const char* name, std::string_view text, float size,
                      glm::vec2 position, bool bold) {
  auto* go = Place(parent, name, {0.5f, 0.5f}, position, {960, size * 1.6f});
  auto* t = go->AddComponent<engine::Text>();
  t->SetText(text);
  t->fontSize = size;
  t->color = glm::vec4(1.0f);
  if (bold) t->font = "DejaVu Sans Bold";
  return t;
}

engine::GameObject* AddAdMark(engine::GameObject* parent, glm::vec2 anchor, glm::vec2 position,
                              float height) {
  auto* mark = Place(parent, "AdMark", anchor, position, {height * 1.7f, height});
  auto* image = mark->AddComponent<engine::Image>();
  image->color = kMarkColor;
  image->sprite = "round";
  image->raycastTarget = false;
  auto* label = engine::GameObject::Create("AdMarkLabel", mark);
  label->AddComponent<engine::RectTransform>()->Stretch();
  auto* text = label->AddComponent<engine::Text>();
  text->SetText("Ad");
  text->fontSize = height * 0.62f;
  text->font = "DejaVu Sans Bold";
  text->color = kInk;
  return mark;
}

namespace {

AdvertCard* MakeAdvertCard() {
  auto* root = DeviceCanvas(kCardName, engine::Canvas::kDeviceOrder + 1000);
  auto* background = root->AddComponent<engine::Image>();
  background->color = kCardColor;
  auto* card = root->AddComponent<AdvertCard>();
  AddAdMark(root, {0, 1}, {24 + 60, -24 - 35}, 70);
  card->kind = AddText(root, "AdvertCardKind", "", 72, {0, 440}, true);
  card->note = AddText(root, "AdvertCardNote", "", 40, {0, 340}, false);
  card->player = Place(root, "AdvertCardPlayer", {0.5f, 0.5f}, {0, -20}, {800, 450});
  auto* screen = card->player->AddComponent<engine::Image>();
  screen->color = glm::vec4(0.16f, 0.19f, 0.27f, 1.0f);
  screen->sprite = "round";
  screen->raycastTarget = false;
  AddText(card->player, "AdvertCardPlayerMark", "\xE2\x96\xB6", 160, {10, 0}, false)->color =
      glm::vec4(1.0f, 1.0f, 1.0f, 0.85f);
  card->countdown = AddText(root, "AdvertCardCountdown", "", 64, {0, -640}, true);

  auto* close = Place(root, "AdvertCardClose", {1, 1}, {-110, -110}, {160, 160});
  auto* face = close->AddComponent<engine::Image>();
  face->color = glm::vec4(0.9f, 0.9f, 0.9f, 1.0f);
  face->sprite = "circle";
  close->AddComponent<engine::Button>()->OnClick.Add([card] {
    // Taken out first: the close may show the next advert, which sets the card's next close.
    if (auto onClose = std::move(card->onClose)) onClose();
  });
  auto* closeLabel = AddText(close, "AdvertCardCloseLabel", "X", 80, {0, 0}, true);
  closeLabel->color = kInk;
  closeLabel->GetComponent<engine::RectTransform>()->Stretch();  // the button's box, not a line's
  // Last, so what the caller lays out lies over the rest.
  card->content = engine::GameObject::Create("AdvertCardContent", root);
  card->content->AddComponent<engine::RectTransform>()->Stretch();
  return card;
}

AdvertCard* ShownCard() {
  AdvertCard* card = g_card.Get();
  return card && !card->GetGameObject().IsDestroyPending() ? card : nullptr;
}

}  // namespace

engine::GameObject* ShowAdvertCard(const AdvertCardLook& look, double seconds,
                                   std::function<void()> onClose) {
  AdvertCard* card = ShownCard();
  if (!card) g_card = card = MakeAdvertCard();
  ++g_cardShows;
  card->remaining = seconds;
  card->rewarded = look.rewarded;
  card->onClose = std::move(onClose);
  card->kind->SetText(look.kind);
  card->kind->GetGameObject().SetActive(*look.kind != '\0');
  card->note->SetText(look.note);
  card->note->GetGameObject().SetActive(*look.note != '\0');
  card->player->SetActive(look.playerFrame);
  card->countdown->SetText("");
  card->countdown->color = glm::vec4(1.0f);
  card->content->SetActive(look.content);
  card->GetGameObject().SetActive(true);
  return card->content;
}

std::uint64_t AdvertCardShow() {
  return g_cardShows;
}

void HideAdvertCard() {
  if (AdvertCard* card = ShownCard()) {
    card->GetGameObject().SetActive(false);
    card->onClose = nullptr;
  }
}

void HideAdvertCard(std::uint64_t show) {
  if (show == g_cardShows) HideAdvertCard();
}

engine::GameObject* ShowBannerStrip(const char* name, float aspect) {
  const float width = std::min(kBannerHeight * std::max(aspect, 1.0f), kBannerMaxWidth);
  // Made once per name and shown again: a banner turns every half a minute.
  if (auto* root = engine::GameObject::FindIncludingInactive(name); root && !root->IsDestroyPending()) {
    if (auto* strip = root->FindChild("BannerStrip"); strip && strip->FindChild("BannerContent")) {
      strip->GetComponent<engine::RectTransform>()->sizeDelta = {width, kBannerHeight};
      root->SetActive(true);
      return strip->FindChild("BannerContent");
    }
    engine::Object::Destroy(root);
  }
  auto* root = DeviceCanvas(name, engine::Canvas::kDeviceOrder);
  auto* strip = Place(root, "BannerStrip", {0.5f, 0.0f}, {0, kBannerBottom + kBannerHeight / 2},
                      {width, kBannerHeight});
  auto* frame = strip->AddComponent<engine::Image>();
  frame->color = kCardColor;
  frame->raycastTarget = false;
  auto* content = engine::GameObject::Create("BannerContent", strip);
  content->AddComponent<engine::RectTransform>()->Stretch();
  // After the content, so the mark lies over whatever the banner shows.
  AddAdMark(strip, {0, 1}, {8 + 27, -8 - 16}, 32);
  return content;
}

void HideBannerStrip(const char* name) {
  if (auto* banner = engine::GameObject::FindIncludingInactive(name)) banner->SetActive(false);
}

void ShowNetworkBanner() {
  // Made once and shown again and again: a banner turns every half a minute.
  auto* content = ShowBannerStrip(kNetworkBannerName, 320.0f / 50.0f);
  if (content->FindChild("NetworkBannerKind")) return;
  AddText(content, "NetworkBannerKind", "Banner advert", 40, {0, 18}, true);
  AddText(content, "NetworkBannerNote", "A stand-in advert", 26, {0, -30}, false);
}

void HideNetworkBanner() {
  HideBannerStrip(kNetworkBannerName);
}

}  // namespace platform::outside::parts
