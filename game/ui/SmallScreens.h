#pragma once
// The game's small panels: the video alert, the rating prompt, the settings panel with its legal
// links, the tap hint, and the shop with its free-coins video and the button that opens it. Each is a
// panel of the toolkit; most have one instance per scene, reached through static members.
// Main thread only.
#include <cstdint>
#include <string>

#include "engine/RunLocal.h"
#include "engine/Ui.h"
#include "framework/localization/Label.h"
#include "framework/privacy/IConsentService.h"
#include "game/state/Data.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/Looks.h"
#include "game/ui/Video.h"
#include "game/ui/toolkit/Modals.h"
#include "game/ui/toolkit/ObjectContainer.h"
#include "game/ui/toolkit/Panel.h"
#include "game/ui/toolkit/Pop.h"
#include "game/ui/toolkit/Shake.h"

namespace game::ui {

// Tells the player that a video failed or was cancelled; a success continues at once, unseen.
class Alert : public Panel {
 public:
  // --- designer data
  engine::Weak<framework::localization::Label> title, message, button;
  engine::Weak<engine::Button> closeButton;

  void Show(VideoResult videoResult, Action onContinue);
  void Close();

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  Action _onClose;
};

// Offered after some level-ups (the game manager's schedule); never again once the player rated.
class RateUs : public Panel {
 public:
  static constexpr const char* DoneKey = "rate_us_done";

  // --- designer data
  engine::Weak<engine::Graphic> star;  // an image or a glyph
  engine::Weak<Shake> accept;
  engine::Weak<engine::Button> acceptButton, closeButton;

  static state::Property<bool>& Done();
  // onHide runs once: at once when the prompt is not shown, otherwise when it has closed.
  static void Show(Action onHide = {});
  static RateUs* Instance();
  // What the game manager holds (Manager::SetLinks).
  static state::IRateUs& Link();

  void Hide();
  void Accept();

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Open();
  static inline engine::Weak<RateUs> _instance;
  static inline engine::RunLocal<Action> _onHide;  // the prompt's close action, for the run
};

// Opens the legal pages in the browser, lets the player change the analytics answer and turn the
// sound effects and the music on and off (kept in the preferences). The
// addresses come from the "core.default_pp_screen" configuration node (localized ones for the
// device language first); only http and https addresses are opened, and never through a shell. The
// privacy entry shows the privacy-policy and analytics statuses as the consent service holds them
// (following every change) and withdraws a granted analytics consent or grants a denied one through
// the service, at once; before the first answer it is greyed and does nothing.
class Settings : public Panel {
 public:
  static constexpr const char* PropertyKey = "core.default_pp_screen";

  // --- designer data
  engine::Weak<engine::Button> closeButton, ppButton, tosButton, analyticsButton;
  engine::Weak<framework::localization::Label> privacyStatus, analyticsStatus, analyticsAction;
  // The sound and music switches (Sounds.h): a button each, its label saying how it stands.
  engine::Weak<engine::Button> soundButton, musicButton;
  engine::Weak<framework::localization::Label> soundLabel, musicLabel;
  engine::Material disabledMat{"disabled"};

  void Show() { SetActive(true); }
  void Hide() { SetActive(false); }
  void ShowPp();
  void ShowTos();
  void ToggleAnalytics();
  void ToggleSound();
  void ToggleMusic();

  // The addresses in use (read once per run; tests reset them).
  static const std::string& PpUrl() { return Links().ppUrl; }
  static const std::string& TosUrl() { return Links().tosUrl; }
  static void Reset() { Links().read = false; }
  // http or https with a host, and nothing a browser or shell could take for more than one address.
  static bool IsWebAddress(const std::string& url);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  static void Initialize();
  static void Open(const std::string& url);
  void HookConsents();
  void UnhookConsents();
  void ShowConsents();
  void ShowSwitches();
  struct Addresses {
    std::string ppUrl, tosUrl;
    bool read = false;
  };
  // The run's (engine::RunLocal).
  static Addresses& Links();
  Graphics _analyticsGraphics;
  framework::privacy::IConsentService* _consents = nullptr;  // the service subscribed to
  engine::Subscription _consentChanges = 0;
};

// A hand that taps the screen until the player does.
class Tip : public engine::Component {
 public:
  static constexpr float StartTime = 0.25f, EndTime = 1.45f, DisableTime = 1.7f, EnableTime = 3.2f;
  static constexpr float Speed = 1.25f;

  // --- designer data
  engine::Weak<engine::GameObject> circle;
  engine::Weak<engine::GameObject> hand;
  engine::Weak<Panel> panel;

 protected:
  void Awake() override;
  void Update() override;

 private:
  ObjectContainer _circle;
  glm::vec3 _circleScale{1.0f}, _handScale{1.0f};
  float _circleAlpha = 1;
  double _tick = -1;
  bool _initialized = false;
};

// The shop: a free-coins video worth the three next upgrades.
class Shop : public Panel {
 public:
  // --- designer data
  engine::Weak<engine::GameObject> videoButton;
  engine::Material disabledMat{"disabled"};
  engine::Weak<engine::Text> videoCoinsLabel;
  engine::Weak<Pop> videoIndicator;
  engine::Weak<engine::Button> closeButton;
  // While the video is not offered: how long until it is ("shop_video_in" with minutes:seconds).
  engine::Weak<framework::localization::Label> videoCountdown;

  static inline engine::Event<> OnShow;

  void Show();
  void Hide();
  void ShowVideo();
  std::int64_t VideoCoins() const { return _videoCoins; }
  // The offer for three next-level prices: their sum, saturating instead of wrapping.
  static std::int64_t VideoCoinsFor(std::int64_t pumps, std::int64_t advertising, std::int64_t prices);

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void UpdateVideoButton(bool available, bool animate);
  void OnAvailability(bool available) { UpdateVideoButton(available, true); }
  void ShowCountdown();

  Graphics _videoGraphics;
  std::int64_t _videoCoins = 0;
  int _countdown = -1;  // whole seconds shown; 0 while the video is offered
  engine::Weak<engine::Button> _videoClick;
};

class ShopButton : public BaseObject {
 public:
  // --- designer data
  engine::Weak<Shop> shop;
  engine::Weak<Pop> indicator;

  void Clicked();

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void SetIndicator(bool available, bool animate);
  void OnAvailability(bool available) { SetIndicator(available, true); }
  engine::Weak<engine::Button> _button;
};

}  // namespace game::ui
