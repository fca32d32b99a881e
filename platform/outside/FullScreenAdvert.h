#pragma once
// What the advert networks' stand-ins share about a shown full-screen advert: the loaded advert a
// show takes, and the show itself from its card to its one end. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::outside::parts {

// One format's loaded advert.
struct AdSlot {
  bool loading = false;
  bool ready = false;
  std::uint64_t generation = 0;  // bumped when a loaded advert is used or expires

  // What the network answers about this slot's loads (LoadSlot), kept here so that a load's answer
  // is scheduled as a plain call to the slot rather than as work holding copies of them.
  std::function<void()> loaded, failed, expired;
  // The unit the running or last load was asked for, for networks that name their units.
  std::string unit;
  // The running load's answer as the format said when it was asked.
  bool fill = true;
  double expireSeconds = 0;
  std::weak_ptr<bool> alive;  // the stand-in's guard, for the expiry the answer schedules

  // A show takes the advert, whether or not the show then works.
  void Use() {
    ready = false;
    ++generation;
  }
};

// The full-screen advert a network has on screen: the card over the game (StandInParts.h) and the
// end of the show, which comes once: by the card's close button (window runs; early while its
// countdown runs) or, headless, when the profile says.
class FullScreenAdvert {
 public:
  enum class Kind { None, Interstitial, Rewarded };
  // How the network answers the end of a show of `kind` for `unit` (its ad unit or placement).
  using EndAnswer = std::function<void(Kind kind, const std::string& unit, bool early)>;

  explicit FullScreenAdvert(EndAnswer answer) : answer_(std::move(answer)) {}
  ~FullScreenAdvert();
  FullScreenAdvert(const FullScreenAdvert&) = delete;
  FullScreenAdvert& operator=(const FullScreenAdvert&) = delete;

  bool OnScreen() const { return kind_ != Kind::None; }
  // Shows the card for `seconds`; headless the show ends then, or after 40 % of them with `closesEarly`.
  void Show(Kind kind, const std::string& unit, double seconds, bool closesEarly);
  // The unit of the show on screen, or of the last one.
  const std::string& Unit() const { return unit_; }
  // The unit of the show that ended last (a new show may have begun since).
  const std::string& EndedUnit() const { return endedUnit_; }
  // The player's close: early while the countdown runs.
  void Close();
  // Ends the show on screen (nothing when there is none) and answers it.
  void End(bool early);

 private:
  EndAnswer answer_;
  Kind kind_ = Kind::None;
  std::string unit_;
  std::string endedUnit_;  // kept, so that answering an end copies into room it already has
  double shownAt_ = 0;
  double seconds_ = 0;
  std::uint64_t endWork_ = 0;
  std::uint64_t cardShow_ = 0;  // the card's show this advert made
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::outside::parts
