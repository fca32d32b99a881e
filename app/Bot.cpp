#include "app/Bot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/Application.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "game/state/Manager.h"
#include "game/state/Worlds.h"
#include "game/ui/LevelUp.h"
#include "game/ui/Loading.h"
#include "game/ui/SmallScreens.h"
#include "game/ui/Vehicles.h"
#include "game/ui/Video.h"
#include "platform/Device.h"

namespace app {

namespace {
// A player does not tap sixty times a second; a few sixtieths of a second between presses also let
// the interface react (popups open, buttons refresh) before the next decision.
constexpr int kFramesBetweenPresses = 12;
constexpr int kMaxUpgradeLevel = 30;
// About once a minute of play the bot looks at the vehicles list, and at the shop a little less often,
// each time for a couple of seconds (seconds of real time, as a player's attention goes).
constexpr double kBrowseVehiclesEvery = 60;
constexpr double kBrowseShopEvery = 90;
constexpr double kBrowseFor = 2;
// After an alert (a video that failed or was closed early) the bot plays on without videos this long.
constexpr double kVideoPauseAfterAlert = 30;
// The session player: minutes of play, then hours away.
constexpr double kSessionMinSeconds = 5 * 60, kSessionMaxSeconds = 15 * 60;
constexpr double kAwayMinSeconds = 60 * 60, kAwayMaxSeconds = 3 * 60 * 60;
// The casual player looks at the screen this often, and one time in four it overlooks the level-up
// popup at a look (it waits for the next).
constexpr double kLookMinSeconds = 10, kLookMaxSeconds = 30;
constexpr float kMissedCollect = 0.25f;
// A full-screen advert's card is looked at this long before its countdown is believed.
constexpr double kAdvertFirstLook = 1;
}  // namespace

namespace {
struct NamedKind {
  const char* name;
  BotKind kind;
};
constexpr std::array<NamedKind, 5> kNames{{{"none", BotKind::None},
                                           {"greedy", BotKind::Greedy},
                                           {"session", BotKind::Session},
                                           {"ad-averse", BotKind::AdAverse},
                                           {"casual", BotKind::Casual}}};
}  // namespace

bool Bot::Parse(const std::string& name, BotKind& kind) {
  for (const auto& n : kNames)
    if (name == n.name) {
      kind = n.kind;
      return true;
    }
  return false;
}

const char* Bot::Name(BotKind kind) {
  for (const auto& n : kNames)
    if (kind == n.kind) return n.name;
  return "";
}

const std::string& Bot::Names() {
  static const std::string names = [] {
    std::string all;
    for (const auto& n : kNames) {
      if (!all.empty()) all += '|';
      all.append(n.name);
    }
    return all;
  }();
  return names;
}

Bot::Bot(BotKind kind, bool videosWatchable, std::uint64_t seed)
    : kind_(kind), videos_(videosWatchable && kind != BotKind::AdAverse) {
  // Apart from the game's stream, which starts from the seed itself.
  random_.InitState(seed ^ 0xB07B07B07B07B07Bull);
}

double Bot::Draw(double from, double to) {
  return from + (to - from) * static_cast<double>(random_.Value());
}

engine::GameObject* Bot::Widget::Get() {
  if (!object || object->IsDestroyPending()) {
    const std::string_view path(name);
    const auto slash = path.find('/');
    engine::GameObject* root = engine::GameObject::FindIncludingInactive(path.substr(0, slash));
    object = root && slash != std::string_view::npos ? root->FindChild(path.substr(slash + 1)) : root;
  }
  engine::GameObject* go = object.Get();
  return go && go->ActiveInHierarchy() ? go : nullptr;
}

bool Bot::Visible(Widget& target) {
  engine::GameObject* widget = target.Get();
  return widget && engine::GroupAlpha(*widget) > 0.99f && engine::GroupBlocksRaycasts(*widget);
}

bool Bot::TryPress(Widget& target) {
  engine::GameObject* widget = target.Get();
  if (!widget) return false;
  auto* button = widget->GetComponent<engine::Button>();
  if (button && !button->IsInteractable()) return false;
  const glm::vec2 at = engine::EventSystem::ScreenCenterOf(*widget);
  // Only press what a finger would actually hit there (not covered, not hidden).
  bool lands = false;
  for (engine::GameObject* g = engine::EventSystem::HitTest(at); g; g = g->Parent())
    if (g == widget) lands = true;
  if (!lands) return false;
  engine::Input::PointerDown(at);
  at_ = at;
  releasePending_ = true;
  return true;
}

bool Bot::PressCheapestUpgrade() {
  using game::state::Manager;
  struct Option {
    Widget* widget;
    int level;
    std::int64_t (*price)();
  };
  const std::array<Option, 3> options{{
      {&pumps_, Manager::Pumps().Value(), &Manager::PumpsPrice},
      {&advertising_, Manager::Advertising().Value(), &Manager::AdvertisingPrice},
      {&prices_, Manager::Prices().Value(), &Manager::PricesPrice},
  }};
  const std::int64_t coins = Manager::Coins().Value();
  Widget* best = nullptr;
  std::int64_t bestPrice = 0;
  // A price is worked out only for what can still be raised.
  for (const auto& o : options) {
    if (o.level >= kMaxUpgradeLevel) continue;
    const std::int64_t price = o.price();
    if (price <= coins && (!best || price < bestPrice)) {
      best = o.widget;
      bestPrice = price;
    }
  }
  return best && TryPress(*best);
}

bool Bot::AnswerDevice() {
  if (!platform::Device::IsInteractive()) return false;
  if (TryPress(privacyAccept_)) return true;
  if (kind_ == BotKind::AdAverse) return TryPress(advertClose_);
  // The card counts down in its own text ("5", "Reward in 5"); once no number is left (nothing, or
  // the reward earned) a player who waited closes it. A card just put up has not counted yet, so it
  // is given a second first.
  engine::GameObject* countdown = advertCountdown_.Get();
  if (!countdown) return false;
  const double now = engine::Time::UnscaledTimeAsDouble();
  if (advertSeen_.Get() != countdown) {
    advertSeen_ = countdown;
    advertSeenAt_ = now;
  }
  auto* text = countdown->GetComponent<engine::Text>();
  const bool counting = text && text->text.find_first_of("0123456789") != std::string::npos;
  return !counting && now - advertSeenAt_ >= kAdvertFirstLook && TryPress(advertClose_);
}

bool Bot::Decide() {
  using game::state::Manager;
  if (AnswerDevice()) return true;
  // A video that failed or was cancelled leaves its alert over the loading overlay, and only closing
  // the alert takes the overlay away: answer it before waiting on the overlay.
  const double now = engine::Time::UnscaledTimeAsDouble();
  // A player who wants no adverts closes one as soon as its close button is there.
  if (kind_ == BotKind::AdAverse && TryPress(advertClose_)) return true;
  // Read once: pressing only queues a touch for the next frame, so nothing below changes it.
  const bool videoPending = game::ui::Videos::Pending();
  if (!videoPending && TryPress(alertOk_)) {
    // As a player told there is no video would, leave videos alone for a while rather than ask again
    // at once (on a device with nothing to show, every request fails straight away).
    videosFrom_ = now + kVideoPauseAfterAlert;
    return true;
  }
  // Waiting for a video or a scene: nothing to press.
  if (videoPending || game::ui::Loading::IsActive()) return false;
  if (TryPress(rateLater_)) return true;

  const bool videos = videos_ && now >= videosFrom_;
  // A browsing screen stays open a little while, as a player would look at it.
  if (Visible(vehiclesClose_) || Visible(shopClose_)) {
    if (browseSince_ < 0) browseSince_ = now;
    if (now - browseSince_ < kBrowseFor) {
      if (videos && Manager::ShopVideoAvailable() && TryPress(shopVideo_)) return true;
      return false;
    }
    browseSince_ = -1;
    return TryPress(vehiclesClose_) || TryPress(shopClose_);
  }

  if (videos ? (TryPress(timeAccept_) || TryPress(coinsAccept_))
             : (TryPress(timeClose_) || TryPress(coinsClose_)))
    return true;

  if (game::ui::LevelUp::IsActive()) {
    if (kind_ == BotKind::Casual && random_.Value() < kMissedCollect) return false;
    if (videos && !multiplied_ && Visible(multiply_) && TryPress(multiply_)) {
      multiplied_ = true;
      return true;
    }
    return TryPress(collect_);
  }
  multiplied_ = false;

  // The next world, once this one has nothing left to buy.
  const bool maxed = Manager::Pumps().Value() >= kMaxUpgradeLevel &&
                     Manager::Advertising().Value() >= kMaxUpgradeLevel &&
                     Manager::Prices().Value() >= kMaxUpgradeLevel;
  auto& worlds = game::state::WorldsConfig::Instance().units;
  const std::size_t next = static_cast<std::size_t>(Manager::World().Value()) + 1;
  if (maxed && next < worlds.size() &&
      (worlds[next]->Unlocked() || Manager::Coins().Value() >= worlds[next]->price))
    if (TryPress(nextWorld_)) return true;

  if (videos && !Manager::TimeBooster().Active() && TryPress(timeButton_)) return true;
  if (videos && !Manager::CoinsBooster().Active() && TryPress(coinsButton_)) return true;
  // The casual player only runs the station; it does not browse.
  if (kind_ == BotKind::Casual) return PressCheapestUpgrade();
  if (now - lastVehicles_ >= kBrowseVehiclesEvery && TryPress(vehiclesButton_)) {
    lastVehicles_ = now;
    return true;
  }
  if (now - lastShop_ >= kBrowseShopEvery && TryPress(shopButton_)) {
    lastShop_ = now;
    return true;
  }
  return PressCheapestUpgrade();
}

void Bot::BeforeFrame() {
  if (releasePending_) {
    engine::Input::PointerUp(at_);
    releasePending_ = false;
    cooldown_ = kFramesBetweenPresses;
    return;
  }
  if (kind_ == BotKind::None) return;
  if (cooldown_ > 0) {
    // Counted in sixtieths of a second of real time, so a window that runs faster than real time
    // (--speed) or at fewer frames a second waits between presses as long as a headless run does.
    cooldown_ -= std::max(1, static_cast<int>(std::lround(engine::Time::UnscaledDeltaTime() * 60)));
    return;
  }
  if (kind_ != BotKind::Casual) {
    Decide();
    return;
  }
  // A look lasts while there is something to press, then nothing until the next.
  const double now = engine::Time::UnscaledTimeAsDouble();
  if (!looking_ && now < nextLook_) return;
  looking_ = Decide();
  if (!looking_) nextLook_ = now + Draw(kLookMinSeconds, kLookMaxSeconds);
}

double Bot::TakeAbsence() {
  if (kind_ != BotKind::Session) return 0;
  const double now = engine::Time::UnscaledTimeAsDouble();
  if (sessionEnds_ < 0) sessionEnds_ = now + Draw(kSessionMinSeconds, kSessionMaxSeconds);
  // A player puts the phone away between taps, not in the middle of a video, a scene change or a
  // dialog that already holds the app.
  if (now < sessionEnds_ || releasePending_ || game::ui::Videos::Pending() || game::ui::Loading::IsActive() ||
      engine::Application::IsPaused())
    return 0;
  sessionEnds_ = -1;
  return std::round(Draw(kAwayMinSeconds, kAwayMaxSeconds));
}

}  // namespace app
