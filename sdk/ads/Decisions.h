#pragma once
// The advert road's decisions as data, and the sink they are reported to.
//
// Every place that decides whether an advert shows (the game's pacing and its wait for a video, the
// facade's start-up gates, the mechanisms' choice of source, the banner's turns) reports a Decision:
// which format, for which of the game's placements, from which source, with what outcome and why.
// The adapters, the facade and the remote configuration also report what the inspector shows
// beside them (loads and fills, start-up steps, consent signals handed to outside SDKs, remote
// fetches). Nothing decides by what the sink holds: a run with the null sink plays exactly the same.
//
// A Decision is plain data of fixed size (enums and short texts in place), so reporting one never
// allocates; the readable text is made only when it is written (FormatReason). The composition root
// makes the sink for a run and hands it to the facade, which passes it on. Main thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sdk::ads {

// A short text kept in place, cut at its capacity.
template <std::size_t N>
class FixedText {
 public:
  FixedText() = default;
  FixedText(std::string_view text) { Set(text); }  // NOLINT: implicit, like a string
  FixedText& operator=(std::string_view text) {
    Set(text);
    return *this;
  }
  void Set(std::string_view text) {
    size_ = text.size() < N ? text.size() : N;
    for (std::size_t i = 0; i < size_; ++i)
      data_[i] = text[i];
  }
  std::string_view View() const { return {data_.data(), size_}; }
  bool Empty() const { return size_ == 0; }

 private:
  std::array<char, N> data_{};
  std::size_t size_ = 0;
};

enum class AdFormat : std::uint8_t { Banner, Interstitial, Rewarded, All };
inline constexpr int kFormatCount = 3;  // Banner, Interstitial, Rewarded
enum class AdSource : std::uint8_t { None, Network, CrossPromo };
// Showing: a source was chosen and asked to show. Waiting: not now, asked again later. Refused: not
// this time. Failed: asked for and did not come. Cancelled: closed without its reward. Rewarded:
// watched to its reward.
enum class Outcome : std::uint8_t { Showing, Waiting, Refused, Failed, Cancelled, Rewarded };

// Why, as a code ("no_fill") with a readable text. The order is the report's and the trace's.
#define ROADSIDE_AD_REASONS(X)                      \
  X(None, "none")                                   \
  X(NetworkReady, "network_ready")                  \
  X(RotationTurn, "rotation_turn")                  \
  X(Replacement, "replacement")                     \
  X(Watched, "watched")                             \
  X(ConsentWait, "consent_wait")                    \
  X(RemoteConfigWait, "remote_config_wait")         \
  X(AttributionWait, "attribution_wait")            \
  X(DeepLinkWait, "deep_link_wait")                 \
  X(NoAdapter, "no_adapter")                        \
  X(PacingInterval, "pacing_interval")              \
  X(VideoGap, "video_gap")                          \
  X(VideoPending, "video_pending")                  \
  X(AlreadyPending, "already_pending")              \
  X(DisabledByConfig, "disabled_by_config")         \
  X(ReviewMode, "review_mode")                      \
  X(NetworkNotReady, "network_not_ready")           \
  X(NoFill, "no_fill")                              \
  X(CrossPromoOff, "crosspromo_off")                \
  X(CrossPromoNotStarted, "crosspromo_not_started") \
  X(NoWaterfallEntry, "no_waterfall_entry")         \
  X(CreativeNotCached, "creative_not_cached")       \
  X(PromotedAppInstalled, "promoted_app_installed") \
  X(CrossPromoFiltered, "crosspromo_filtered")      \
  X(BridgeGaveUp, "bridge_gave_up")                 \
  X(ShowFailed, "show_failed")                      \
  X(ClosedEarly, "closed_early")                    \
  X(RewardTooLate, "reward_too_late")               \
  X(OutcomeLost, "outcome_lost")

enum class Reason : std::uint8_t {
#define ROADSIDE_AD_REASON_ENUM(name, code) name,
  ROADSIDE_AD_REASONS(ROADSIDE_AD_REASON_ENUM)
#undef ROADSIDE_AD_REASON_ENUM
};
inline constexpr int kReasonCount = 0
#define ROADSIDE_AD_REASON_COUNT(name, code) +1
    ROADSIDE_AD_REASONS(ROADSIDE_AD_REASON_COUNT)
#undef ROADSIDE_AD_REASON_COUNT
    ;
// Start-up waits are remembered one bit per reason.
static_assert(kReasonCount <= 32);

using Placement = FixedText<32>;
using Detail = FixedText<96>;

struct Decision {
  double second = 0;  // unscaled; the sink stamps it
  AdFormat format = AdFormat::All;
  // The game's call site ("after_shop", "level_up_multiplier"); left empty by the SDK, whose lines
  // belong to the game's open request of that format.
  Placement placement;
  AdSource source = AdSource::None;
  Outcome outcome = Outcome::Refused;
  Reason reason = Reason::None;
  // What lies behind the reason: why the bridge gave up, why the network could not stand in.
  Reason cause = Reason::None;
  // Numbers the reason's text names: seconds since and the interval, a rotation's interval.
  double value = 0, limit = 0;
  // The network's error, the fetch's status, the promoted app.
  Detail detail;
};

const char* Code(Reason reason);
const char* Name(AdFormat format);
const char* Name(AdSource source);
const char* Name(Outcome outcome);
// Refused, failed and cancelled decisions: the adverts that did not show or did not finish.
bool IsRefusal(Outcome outcome);
// Whether the reason's own sentence names the decision's detail (otherwise the detail is its cause's).
bool UsesDetail(Reason reason);
// The decision's reason (and cause) as a sentence, "23 s since the last interstitial < 60 s"; as
// much as fits in `size` bytes, always terminated. Returns its length.
std::size_t FormatReason(const Decision& decision, char* out, std::size_t size);

// What the inspector follows beside the decisions.
enum class StartUpStep : std::uint8_t {
  SdkStarted,
  ConsentAnswered,
  AttributionStarted,
  RemoteConfigStarted,
  RemoteConfigFetched,
  AdsStarting,
  AdapterStarted,
};
inline constexpr int kStartUpStepCount = 7;
const char* Name(StartUpStep step);

// What happened to one format's supply from one source.
enum class SupplyEvent : std::uint8_t { Requested, Filled, Failed, Shown, ShowFailed, Closed, Expired };
enum class ValueSource : std::uint8_t { Default, Local, Remote };
enum class FetchState : std::uint8_t { NotStarted, Fetching, Fetched, Failed };
const char* Name(FetchState state);

class IDecisionSink {
 public:
  virtual ~IDecisionSink() = default;
  // The game opens a request of a format at a placement; the SDK's decisions of that format belong
  // to it until the next.
  virtual void Request(AdFormat, std::string_view /*placement*/) {}
  virtual void Decide(const Decision&) {}

  virtual void StartUp(StartUpStep) {}
  virtual void Adapter(std::string_view /*name*/, std::string_view /*state*/,
                       std::string_view /*error*/ = {}) {}
  // `retryInSeconds` below 0: no retry planned.
  virtual void Supply(AdFormat, AdSource, SupplyEvent, std::string_view /*error*/ = {},
                      double /*retryInSeconds*/ = -1) {}
  // The rotation: shows of the network since the publisher's own last took its turn, and its interval
  // (0: only in place of a missing network advert; below 0: never).
  virtual void Rotation(AdFormat, int /*counter*/, int /*interval*/) {}
  // The unscaled second from which the game's pacing lets the next interstitial through.
  virtual void Pacing(double /*nextInterstitialSecond*/, bool /*enabled*/) {}
  // A consent signal as handed to an outside SDK ("IronSource", "do_not_sell", "false").
  virtual void ConsentSignal(std::string_view /*sdk*/, std::string_view /*signal*/,
                             std::string_view /*value*/) {}
  virtual void RemoteFetch(FetchState, std::string_view /*detail*/ = {}) {}
};

// Takes everything and keeps nothing: what decision code reports to when no inspector listens.
IDecisionSink& NullDecisionSink();

}  // namespace sdk::ads
