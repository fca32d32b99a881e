/*
 * Turns advert decisions into text: short codes and names for the enums, and a readable sentence
 * for a whole Decision. FormatReason builds that sentence from the decision's reason and, when one
 * is set, its cause, writing both through Sentence into the caller's buffer; UsesDetail settles
 * which of the two may quote the one detail text. The functions keep no state and return string
 * literals or fill the given buffer. The shared null sink is the one lasting object here.
 */
#include "sdk/ads/Decisions.h"

#include <cstdio>

namespace sdk::ads {

// The cases are generated from the same ROADSIDE_AD_REASONS list that declares the enum, so a
// reason added to the list gets its code here by itself. The return after the switch is reached
// only by a value outside the enum.
const char* Code(Reason reason) {
  switch (reason) {
#define ROADSIDE_AD_REASON_CODE(name, code) \
  case Reason::name:                        \
    return code;
    ROADSIDE_AD_REASONS(ROADSIDE_AD_REASON_CODE)
#undef ROADSIDE_AD_REASON_CODE
  }
  return "none";
}

// All leaves the switch and shares the final return with values outside the enum. There is no
// default label, so a compiler that warns about unhandled enumerators can point out a format added
// without a name.
const char* Name(AdFormat format) {
  switch (format) {
    case AdFormat::Banner:
      return "banner";
    case AdFormat::Interstitial:
      return "interstitial";
    case AdFormat::Rewarded:
      return "rewarded";
    case AdFormat::All:
      break;
  }
  return "all";
}

const char* Name(AdSource source) {
  switch (source) {
    case AdSource::Network:
      return "network";
    case AdSource::CrossPromo:
      return "crosspromo";
    case AdSource::None:
      break;
  }
  return "none";
}

// A value outside the enum reads as "refused", the same outcome a fresh Decision starts with.
const char* Name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Showing:
      return "showing";
    case Outcome::Waiting:
      return "waiting";
    case Outcome::Refused:
      return "refused";
    case Outcome::Failed:
      return "failed";
    case Outcome::Cancelled:
      return "cancelled";
    case Outcome::Rewarded:
      return "rewarded";
  }
  return "refused";
}

// Showing, Waiting and Rewarded give false, and so does an outcome added to the enum until it is
// listed here.
bool IsRefusal(Outcome outcome) {
  return outcome == Outcome::Refused || outcome == Outcome::Failed || outcome == Outcome::Cancelled;
}

const char* Name(StartUpStep step) {
  switch (step) {
    case StartUpStep::SdkStarted:
      return "sdk_started";
    case StartUpStep::ConsentAnswered:
      return "consent_answered";
    case StartUpStep::AttributionStarted:
      return "attribution_started";
    case StartUpStep::RemoteConfigStarted:
      return "remote_config_started";
    case StartUpStep::RemoteConfigFetched:
      return "remote_config_fetched";
    case StartUpStep::AdsStarting:
      return "ads_starting";
    case StartUpStep::AdapterStarted:
      return "adapter_started";
  }
  return "sdk_started";
}

const char* Name(FetchState state) {
  switch (state) {
    case FetchState::NotStarted:
      return "not_started";
    case FetchState::Fetching:
      return "fetching";
    case FetchState::Fetched:
      return "fetched";
    case FetchState::Failed:
      return "failed";
  }
  return "not_started";
}

namespace {

// One reason's sentence; `detail` is the decision's when the reason names one.
int Sentence(Reason reason, const Decision& d, char* out, std::size_t size) {
  // The view points into the decision's fixed array, which holds no terminator, so the text must
  // be printed with its length (%.*s) and never with a bare %s.
  const std::string_view detail = d.detail.View();
  const int n = static_cast<int>(detail.size());
  const char* text = detail.data();
  // Picks the wording by whether there is a detail. `withDetail` serves as the format itself and
  // must hold exactly one %.*s, fed by n and text; `plain` is printed as data. With NoFill, an
  // empty detail gives "the network has no fill" and the detail "timeout" gives "the network has
  // no fill: timeout".
  const auto with = [&](const char* plain, const char* withDetail) {
    return detail.empty() ? std::snprintf(out, size, "%s", plain)
                          : std::snprintf(out, size, withDetail, n, text);
  };
  switch (reason) {
    case Reason::None:
      return std::snprintf(out, size, "%s", "");
    case Reason::NetworkReady:
      return std::snprintf(out, size, "the network's advert");
    case Reason::RotationTurn:
      return std::snprintf(out, size, "the publisher's own advert's turn (one show in %.0f)", d.limit);
    case Reason::Replacement:
      return std::snprintf(out, size, "the network had none; the publisher's own advert stands in");
    case Reason::Watched:
      return std::snprintf(out, size, "watched to the reward");
    case Reason::ConsentWait:
      return std::snprintf(out, size,
                           "waiting for consent: the adverts start once the analytics consent is answered");
    case Reason::RemoteConfigWait:
      return with("waiting for the remote parameters", "waiting for the remote parameters (%.*s)");
    case Reason::AttributionWait:
      return std::snprintf(out, size, "waiting for attribution's conversion data (at most 10 s)");
    case Reason::DeepLinkWait:
      // A value of zero or below means no known number of seconds, so the sentence leaves it out.
      if (d.value <= 0) return std::snprintf(out, size, "waiting for a deferred deep link (first run)");
      return std::snprintf(out, size, "waiting %.0f s for a deferred deep link (first run)", d.value);
    case Reason::NoAdapter:
      return with("no advert network starts on this device",
                  "no advert network starts on this device (%.*s)");
    case Reason::PacingInterval:
      // Both numbers are rounded to whole seconds: value 22.6 and limit 60 read "23 s since the
      // last interstitial < 60 s".
      return std::snprintf(out, size, "%.0f s since the last interstitial < %.0f s", d.value, d.limit);
    case Reason::VideoGap:
      return std::snprintf(out, size, "%.0f s since the last rewarded video < %.0f s", d.value, d.limit);
    case Reason::VideoPending:
      return std::snprintf(out, size, "a rewarded video the player asked for is on its way");
    case Reason::AlreadyPending:
      return std::snprintf(out, size, "another rewarded video is pending");
    case Reason::DisabledByConfig:
      return with("disabled by configuration", "disabled by configuration: %.*s");
    case Reason::ReviewMode:
      return with("store review build", "store review build (%.*s)");
    case Reason::NetworkNotReady:
      return with("the network has none ready yet", "the network has none ready yet (%.*s)");
    case Reason::NoFill:
      return with("the network has no fill", "the network has no fill: %.*s");
    case Reason::CrossPromoOff:
      return with("the publisher's own adverts are off", "the publisher's own adverts are off (%.*s)");
    case Reason::CrossPromoNotStarted:
      return std::snprintf(out, size, "cross-promotion has no waterfall yet");
    case Reason::NoWaterfallEntry:
      return with("no cross-promotion waterfall entry", "no cross-promotion waterfall entry for %.*s");
    case Reason::CreativeNotCached:
      return with("no cross-promotion creative is cached yet",
                  "no cross-promotion creative is cached yet (%.*s)");
    case Reason::PromotedAppInstalled:
      return with("the promoted app is installed", "the promoted app is installed (%.*s)");
    case Reason::CrossPromoFiltered:
      return with("every cross-promotion creative is filtered out",
                  "every cross-promotion creative is filtered out (%.*s)");
    case Reason::BridgeGaveUp:
      return std::snprintf(out, size, "no video became ready within %.0f s (asked every 0.5 s)", d.value);
    case Reason::ShowFailed:
      return with("the show failed", "the show failed: %.*s");
    case Reason::ClosedEarly:
      return std::snprintf(out, size, "closed before the reward");
    case Reason::RewardTooLate:
      return std::snprintf(out, size, "the reward came after the close's 1 s wait");
    case Reason::OutcomeLost:
      return std::snprintf(out, size, "no outcome came; counted as failed");
  }
  return std::snprintf(out, size, "%s", "");
}

}  // namespace

// This list must match the reasons that Sentence words through its `with` helper. The default
// label hides a missing entry from compiler warnings, so a new reason that quotes the detail has
// to be added in both places; otherwise FormatReason would hand the same detail to the cause as
// well.
bool UsesDetail(Reason reason) {
  switch (reason) {
    case Reason::RemoteConfigWait:
    case Reason::NoAdapter:
    case Reason::DisabledByConfig:
    case Reason::ReviewMode:
    case Reason::NetworkNotReady:
    case Reason::NoFill:
    case Reason::CrossPromoOff:
    case Reason::NoWaterfallEntry:
    case Reason::CreativeNotCached:
    case Reason::PromotedAppInstalled:
    case Reason::CrossPromoFiltered:
    case Reason::ShowFailed:
      return true;
    default:
      return false;
  }
}

std::size_t FormatReason(const Decision& decision, char* out, std::size_t size) {
  // With no room even for the terminator, nothing may be written, and size - 1 below would wrap
  // around.
  if (size == 0) return 0;
  out[0] = '\0';
  std::size_t used = 0;
  // snprintf returns the length the full text would have had, or a negative number on error.
  // Errors add nothing, and a cut text is clamped to size - 1, so size - used stays at least 1 for
  // the next write. In a buffer of 16, a sentence of 23 characters gives used = 15, and the
  // following writes only place the terminator again.
  const auto add = [&](int written) {
    if (written > 0) used += static_cast<std::size_t>(written);
    if (used >= size) used = size - 1;
  };
  Decision own = decision;
  if (decision.cause != Reason::None && !UsesDetail(decision.reason)) own.detail = Detail();
  add(Sentence(decision.reason, own, out, size));
  if (decision.cause == Reason::None) return used;
  // The cause is worded from a copy of the same decision, so it sees the same value and limit as
  // the reason.
  Decision behind = decision;
  // The detail is told once. Reason NoFill with detail "timeout" and cause CrossPromoOff gives
  // "the network has no fill: timeout; the publisher's own adverts are off". Reason ClosedEarly
  // names no detail, so there the cause would keep it.
  if (UsesDetail(decision.reason)) behind.detail = Detail();
  add(std::snprintf(out + used, size - used, "; "));
  add(Sentence(decision.cause, behind, out + used, size - used));
  return used;
}

namespace {
// The interface gives every report an empty body, so nothing needs overriding.
class NullSink final : public IDecisionSink {};
}  // namespace

// The sink is built on the first call, so an adapter can take it as its initial sink however early
// it is constructed. Callers share this one object, which holds no data.
IDecisionSink& NullDecisionSink() {
  static NullSink sink;
  return sink;
}

}  // namespace sdk::ads
