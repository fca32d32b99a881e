/*
 * Keeps a running record of what the advert code reports and gives it back as JSON, as pages of
 * text lines and as a trace file with one JSON object per decision. Reports update fixed tables
 * for supply, rotation, consent signals, start-up and remote fetches, while Decide completes each
 * decision from those tables, so a supply error has to be reported before the decision that should
 * quote it. Decisions go into a ring of recent ones and, while a trace is open, into a second ring
 * that EndFrame empties a few lines at a time. CloseTrace writes what is left and is the place
 * where write failures come out. ToJson and Pages read the same tables and change nothing in them.
 */
#include "sdk/inspector/Inspector.h"

#include <cerrno>
#include <cstring>

#include "engine/Time.h"
#include "framework/core/Core.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/logging/Log.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"

namespace sdk::inspector {

using ads::AdFormat;
using ads::AdSource;
using ads::Decision;
using ads::Reason;
using framework::logging::Log;

namespace {

// ToJson and Pages walk these two lists, so a format or source missing here is recorded but not
// reported by them.
constexpr AdFormat kFormats[] = {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded};
constexpr AdSource kSources[] = {AdSource::Network, AdSource::CrossPromo};

// The remote keys the SDK and the game read, listed even when neither configuration has them.
constexpr const char* kKnownRemoteKeys[] = {"STORE_VERSION",
                                            "RATING_URL",
                                            "AD_VID_TO_INT_INTERVAL",
                                            "RATING_LEVEL",
                                            "RATING_INTERVAL",
                                            "AD_INTERSTITIAL_INTERVAL",
                                            "AD_INTERSTITIAL_ENABLED",
                                            "RATING_ENABLED",
                                            "CROSS_PROMO_ENABLED",
                                            "ads_mediation",
                                            "MP_LOG_LEVEL",
                                            "ZorqRewardedInterval",
                                            "ZorqInterstitialInterval",
                                            "ZorqBannerInterval",
                                            "BannerRefreshTime",
                                            "QVSDK_SHOW_IDFA_POPUP"};

// Every time stamped here comes from this one clock, which is what makes the seconds in the trace,
// the JSON and the pages comparable.
double Now() {
  return engine::Time::UnscaledTimeAsDouble();
}

// A value outside the range falls to slot 0, keeping the index below kFormatCount. Request, Supply
// and Rotation turn AdFormat::All away first, so it cannot change a real format's entry.
std::size_t FormatIndex(AdFormat format) {
  const auto i = static_cast<std::size_t>(format);
  return i < static_cast<std::size_t>(ads::kFormatCount) ? i : 0;
}

// The reasons for which Decide looks up a missing detail in the supply rows.
bool UsesNetworkDetail(Reason reason) {
  return reason == Reason::NoFill || reason == Reason::NetworkNotReady || reason == Reason::ShowFailed;
}

// JSON string contents, escaped, appended at `at` within `size`; returns the new end.
std::size_t AppendEscaped(char* out, std::size_t at, std::size_t size, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    char escaped[7];
    std::size_t n = 0;
    if (c == '"' || c == '\\') {
      escaped[n++] = '\\';
      escaped[n++] = static_cast<char>(c);
    } else if (c < 0x20) {
      for (const char e : {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]})
        escaped[n++] = e;
    } else {
      escaped[n++] = static_cast<char>(c);
    }
    // Stops before a character whose escaped form does not fit whole, so an escape is never cut in
    // half. The result stays below size, which leaves room for a terminator.
    if (at + n >= size) break;
    for (std::size_t i = 0; i < n; ++i)
      out[at++] = escaped[i];
  }
  return at;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", s);
  return text;
}

// Negative stands for "no such time", as in the -1 that Supply stores for no retry. Zero is a real
// time and is kept.
nlohmann::json SecondsOrNull(double s) {
  return s >= 0 ? nlohmann::json(s) : nlohmann::json(nullptr);
}

// The buffer bounds the sentence, so the JSON and the pages may show a shorter text than the
// trace, whose buffer is larger.
std::string ReasonText(const Decision& d) {
  char text[256];
  ads::FormatReason(d, text, sizeof text);
  return text;
}

nlohmann::json DecisionJson(const Decision& d) {
  return {{"second", d.second},
          {"format", ads::Name(d.format)},
          {"placement", std::string(d.placement.View())},
          {"source", ads::Name(d.source)},
          {"outcome", ads::Name(d.outcome)},
          {"reason", ads::Code(d.reason)},
          {"cause", ads::Code(d.cause)},
          {"text", ReasonText(d)},
          {"detail", std::string(d.detail.View())}};
}

}  // namespace

const char* Name(SupplyRow::State state) {
  switch (state) {
    case SupplyRow::State::Idle:
      return "idle";
    case SupplyRow::State::Loading:
      return "loading";
    case SupplyRow::State::Ready:
      return "ready";
    case SupplyRow::State::Showing:
      return "showing";
    case SupplyRow::State::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration.
  return "idle";
}

// Decisions still waiting are written before the file goes. A destructor has no way to report the
// result, so an owner that needs to know of a failed trace calls CloseTrace itself first.
Inspector::~Inspector() {
  (void)CloseTrace();
}

// [SECTION] The trace

engine::Result<> Inspector::OpenTrace(const std::filesystem::path& path) {
  (void)CloseTrace();
  // The earlier trace is closed by now, so its waiting lines went to its own file. Mode "w"
  // empties an existing file at this path. When opening fails trace_ stays null, and Decide goes
  // on without queueing lines.
  trace_ = std::fopen(path.c_str(), "w");
  if (!trace_) return engine::Fail(std::strerror(errno));
  traceFailed_ = false;
  return {};
}

// Builds the line in a stack buffer without allocating for it. Needs an open trace_, which
// EndFrame and Decide check before calling.
void Inspector::WriteLine(const Decision& d) {
  // One line in place: the text is made here, when it is written, never when it is heard.
  char line[1024];
  char text[320];
  ads::FormatReason(d, text, sizeof text);
  std::size_t at = static_cast<std::size_t>(
      std::snprintf(line, sizeof line, "{\"second\":%.3f,\"format\":\"%s\",\"placement\":\"", d.second,
                    ads::Name(d.format)));
  at = AppendEscaped(line, at, sizeof line, d.placement.View());
  at += static_cast<std::size_t>(
      std::snprintf(line + at, sizeof line - at,
                    "\",\"source\":\"%s\",\"outcome\":\"%s\",\"reason\":\"%s\",\"cause\":\"%s\",\"text\":\"",
                    ads::Name(d.source), ads::Name(d.outcome), ads::Code(d.reason), ads::Code(d.cause)));
  // The text may take the line up to 1003 characters, and the 12 of the detail's opening bring it
  // to 1015 at most. Stopping 20 short is what keeps that opening and the closing characters
  // inside the buffer.
  at = AppendEscaped(line, at, sizeof line - 20, text);
  at += static_cast<std::size_t>(std::snprintf(line + at, sizeof line - at, "\",\"detail\":\""));
  // Ends at 1019 at most, so the three closing characters and the terminator still fit in 1024. A
  // long detail is cut, but the line stays a closed JSON object.
  at = AppendEscaped(line, at, sizeof line - 4, d.detail.View());
  at += static_cast<std::size_t>(std::snprintf(line + at, sizeof line - at, "\"}\n"));
  // A short write is only remembered here, and later lines are still tried. CloseTrace turns the
  // flag into a failure.
  if (std::fwrite(line, 1, at, trace_) != at) traceFailed_ = true;
}

// Meant to be called once a frame: the cap of kLinesPerFrame spreads a burst of decisions over
// several frames. Lines leave from the head, so the file keeps the order in which they were heard.
void Inspector::EndFrame() {
  if (!trace_) return;
  for (std::size_t n = 0; n < kLinesPerFrame && pendingCount_ > 0; ++n) {
    WriteLine(pending_[pendingHead_]);
    pendingHead_ = (pendingHead_ + 1) % kPendingLines;
    --pendingCount_;
  }
}

// Closing with no trace open succeeds, so repeated calls do no harm.
engine::Result<> Inspector::CloseTrace() {
  if (!trace_) return {};
  while (pendingCount_ > 0)
    EndFrame();
  // Flush and close both run before either result is looked at, so a failed flush does not leave
  // the file open. Buffered writes may fail only at this point, which is why both results count.
  const bool flushed = std::fflush(trace_) == 0;
  const bool closed = std::fclose(trace_) == 0;
  trace_ = nullptr;
  if (traceFailed_ || !flushed || !closed) return engine::Fail("the trace could not be written whole");
  return {};
}

// [SECTION] What it hears

void Inspector::Request(AdFormat format, std::string_view placement) {
  if (format == AdFormat::All) return;
  // Remembered until the next request of the same format. Decide uses it for decisions that arrive
  // without a placement.
  placement_[FormatIndex(format)] = placement;
}

// Works on a copy: stamps it, fills its gaps, counts it, then stores, logs and queues it. The
// order matters because the ring, the log and the trace must all get the completed decision.
void Inspector::Decide(const Decision& heard) {
  Decision d = heard;
  d.second = Now();
  if (d.format != AdFormat::All) {
    // The SDK's lines belong to the game's open request of their format.
    if (d.placement.Empty()) d.placement = placement_[FormatIndex(d.format)];
    // The network's reasons name its last error when the decision gave none.
    if (d.detail.Empty()) {
      // The reason is tried before the cause, so a refusal with another reason of its own can
      // still be explained by the network trouble behind it.
      const Reason networkReason = UsesNetworkDetail(d.reason)  ? d.reason
                                   : UsesNetworkDetail(d.cause) ? d.cause
                                                                : Reason::None;
      if (networkReason != Reason::None) {
        // Only a failed show of a cross-promotion advert looks at the cross-promotion row. When
        // such a decision merely has a network reason as its cause, the error wanted is the
        // network's.
        const AdSource source = d.source == AdSource::CrossPromo && d.reason == Reason::ShowFailed
                                    ? AdSource::CrossPromo
                                    : AdSource::Network;
        const SupplyRow& row = Row(d.format, source);
        // Not being ready is a state rather than an error, so the detail becomes the row's state,
        // such as "loading".
        if (networkReason == Reason::NetworkNotReady) {
          d.detail =
              adapterName_.Empty() ? std::string_view("no adapter yet") : std::string_view(Name(row.state));
        } else {
          d.detail = row.lastError;
        }
      }
    }
  }
  if (ads::IsRefusal(d.outcome)) {
    // Indexed by the reason's value, the same numbering Refusals and Pages walk from 0 to
    // kReasonCount.
    ++refusals_[static_cast<std::size_t>(d.reason)];
    // A reward after the close's wait turns the video's early close into a late reward.
    auto& early = refusals_[static_cast<std::size_t>(Reason::ClosedEarly)];
    // Keeps one video from counting twice: with ClosedEarly at 1, a RewardTooLate brings it back
    // to 0 and stands at 1 itself. The test for above zero keeps the count from going negative.
    if (d.reason == Reason::RewardTooLate && early > 0) --early;
  }
  // recentCount_ is the total heard and is not wrapped; only the slot is. With room for 4, the
  // seventh decision (count 6) goes to slot 2 and replaces the third.
  recent_[recentCount_ % kRecentDecisions] = d;
  ++recentCount_;
  // Other outcomes stay out of the log but are still in the ring and the trace.
  if (ads::IsRefusal(d.outcome) || d.outcome == ads::Outcome::Waiting) LogLine(d);
  if (!trace_) return;
  if (pendingCount_ == kPendingLines) {
    // More than the batches could take: the oldest goes now rather than be lost.
    WriteLine(pending_[pendingHead_]);
    pendingHead_ = (pendingHead_ + 1) % kPendingLines;
    --pendingCount_;
  }
  // The free slot is the one after the last waiting line: with room for 8, head 6 and 3 waiting,
  // it is slot 1. In a full ring this would be the head itself, so the check above has to come
  // first.
  pending_[(pendingHead_ + pendingCount_) % kPendingLines] = d;
  ++pendingCount_;
}

void Inspector::LogLine(const Decision& d) const {
  char line[400];
  char text[300];
  ads::FormatReason(d, text, sizeof text);
  const std::string_view placement = d.placement.View();
  // The placement is a view without a promised terminator, hence its length is passed with %.*s.
  const int n = std::snprintf(line, sizeof line, "[ads] %s%s%.*s %s (%s): %s", ads::Name(d.format),
                              placement.empty() ? "" : " ", static_cast<int>(placement.size()),
                              placement.data(), ads::Name(d.outcome), ads::Code(d.reason), text);
  // snprintf returns the length the whole text would have had, so a cut line is limited to the 399
  // characters really in the buffer. A negative result means a formatting error and logs nothing.
  if (n > 0)
    Log::Info(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)));
}

void Inspector::StartUp(ads::StartUpStep step) {
  auto& at = steps_[static_cast<std::size_t>(step)];
  // The first time a step is reached stays; repeats do not move it.
  if (!at) at = Now();
}

// An empty name or error leaves the earlier one standing, so the last error outlives a later good
// state. The state is always replaced.
void Inspector::Adapter(std::string_view name, std::string_view state, std::string_view error) {
  if (!name.empty()) adapterName_ = name;
  adapterState_ = state;
  if (!error.empty()) adapterError_ = error;
}

// Slot 1 is cross-promotion and slot 0 any other source. Row must use the same layout, since it
// reads what is written through here.
SupplyRow& Inspector::MutableRow(AdFormat format, AdSource source) {
  return rows_[FormatIndex(format)][source == AdSource::CrossPromo ? 1 : 0];
}

const SupplyRow& Inspector::Row(AdFormat format, AdSource source) const {
  return rows_[FormatIndex(format)][source == AdSource::CrossPromo ? 1 : 0];
}

// Moves one row through its states and keeps its totals. The counters only grow, while the state
// follows the latest event.
void Inspector::Supply(AdFormat format, AdSource source, ads::SupplyEvent event, std::string_view error,
                       double retryInSeconds) {
  if (format == AdFormat::All) return;
  SupplyRow& row = MutableRow(format, source);
  using E = ads::SupplyEvent;
  using S = SupplyRow::State;
  const double now = Now();
  switch (event) {
    case E::Requested:
      row.state = S::Loading;
      ++row.loads;
      break;
    case E::Filled:
      row.state = S::Ready;
      ++row.fills;
      // The planned retry is no longer due. The last error stays on purpose of display, so a ready
      // row can still show what went wrong before.
      row.nextRetrySecond = -1;
      break;
    case E::Failed:
    case E::ShowFailed:
      row.state = S::Failed;
      ++row.failures;
      // Never left empty, because Pages shows the error lines only when there is a text.
      row.lastError = error.empty() ? std::string_view("unavailable") : error;
      row.lastErrorSecond = now;
      // Turns a delay into a time on Now()'s clock: a failure at 20 s with a retry in 8 gives 28.
      // A negative delay means no retry is planned.
      row.nextRetrySecond = retryInSeconds >= 0 ? now + retryInSeconds : -1;
      break;
    case E::Shown:
      row.state = S::Showing;
      ++row.shows;
      break;
    case E::Closed:
    case E::Expired:
      // The next load may have started already (the adapters load again as a video closes).
      if (row.state == S::Showing || event == E::Expired) row.state = S::Idle;
      break;
  }
}

void Inspector::Rotation(AdFormat format, int counter, int interval) {
  if (format == AdFormat::All) return;
  // Marks the format as known; until then NextSource reports own adverts as off.
  rotation_[FormatIndex(format)] = {true, counter, interval};
}

// The time has to be on the same clock as Now(), since Pages subtracts one from the other to show
// the wait.
void Inspector::Pacing(double nextInterstitialSecond, bool enabled) {
  nextInterstitial_ = nextInterstitialSecond;
  interstitialsEnabled_ = enabled;
}

// Holds one entry for each pair of SDK and signal, in the order the pairs were first heard.
void Inspector::ConsentSignal(std::string_view sdk, std::string_view signal, std::string_view value) {
  for (std::size_t i = 0; i < signalCount_; ++i) {
    Signal& s = signals_[i];
    if (s.sdk.View() != sdk || s.signal.View() != signal) continue;
    // The same value again keeps the old time, so the second tells when the value last changed,
    // not when it was last sent.
    if (s.value.View() != value) {
      s.value = value;
      s.second = Now();
    }
    return;
  }
  // A full table drops new pairs without notice. Known pairs were already handled above, so they
  // can still be updated.
  if (signalCount_ == kSignals) return;
  signals_[signalCount_++] = {sdk, signal, value, Now()};
}

// State, detail and time describe the latest report only. The two counters keep the history, and
// other states leave them alone.
void Inspector::RemoteFetch(ads::FetchState state, std::string_view detail) {
  fetch_ = state;
  fetchDetail_ = detail;
  fetchSecond_ = Now();
  if (state == ads::FetchState::Fetched) ++fetches_;
  if (state == ads::FetchState::Failed) ++fetchFailures_;
}

// [SECTION] What it tells

nlohmann::json Inspector::Refusals() const {
  // Made an object at once, so that no refusals give {} rather than null.
  nlohmann::json counts = nlohmann::json::object();
  for (int i = 0; i < ads::kReasonCount; ++i)
    if (refusals_[static_cast<std::size_t>(i)] > 0)
      counts[ads::Code(static_cast<Reason>(i))] = refusals_[static_cast<std::size_t>(i)];
  return counts;
}

// Returns the kept decisions oldest first. With room for 4 and 6 heard, i runs from 2 to 5 and
// reads slots 2, 3, 0 and 1.
std::vector<Decision> Inspector::Recent() const {
  std::vector<Decision> out;
  const std::size_t n = std::min(recentCount_, kRecentDecisions);
  for (std::size_t i = recentCount_ - n; i < recentCount_; ++i)
    out.push_back(recent_[i % kRecentDecisions]);
  return out;
}

std::string Inspector::NextSource(AdFormat format) const {
  const Rotating& r = rotation_[FormatIndex(format)];
  if (!r.known || r.interval < 0) return "network (own adverts off)";
  if (r.interval == 0) return "network (own ones only in its place)";
  // The two counters are read differently. With an interval of 3, a banner is an own one at
  // counters 0, 3 and 6, while the other formats get theirs once the counter reaches 2.
  const bool own = format == AdFormat::Banner ? r.counter % r.interval == 0 : r.counter + 1 >= r.interval;
  return own ? "crosspromo" : "network";
}

namespace {

// The remote keys with their value and where it comes from.
nlohmann::json RemoteValues() {
  // Either pointer may be null, and the lookups below then treat that configuration as having no
  // keys.
  const ConfigurationValues* remote = FirebaseRemoteConfig::Values();
  const ConfigurationValues* local = QVSDK::LocalValues();
  std::vector<std::string> keys(std::begin(kKnownRemoteKeys), std::end(kKnownRemoteKeys));
  if (remote)
    for (const auto& [key, value] : *remote)
      keys.push_back(key);
  // std::unique removes only neighbouring duplicates, so the sort must come first. It also gives
  // the list a steady order.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  nlohmann::json values = nlohmann::json::array();
  for (const auto& key : keys) {
    std::string value;
    const char* source = "default";
    // The remote value wins over the local one, and an empty value counts as missing: an empty
    // remote entry falls through to the local one, then to "default" with an empty value. The
    // pointer is tested before the iterator is compared, so the placeholder iterator is never
    // used.
    if (auto it = remote ? remote->find(key) : ConfigurationValues::const_iterator();
        remote && it != remote->end() && !it->second.empty()) {
      value = it->second;
      source = "remote";
    } else if (auto lt = local ? local->find(key) : ConfigurationValues::const_iterator();
               local && lt != local->end() && !lt->second.empty()) {
      value = lt->second;
      source = "local";
    }
    values.push_back({{"key", key}, {"value", value}, {"source", source}});
  }
  return values;
}

nlohmann::json CrossPromoView() {
  // The service is asked for only once the core runs. Null tells the readers that there is nothing
  // to inspect, and Pages tests for it.
  if (!framework::core::Core::IsInitialized()) return nullptr;
  const auto* service = framework::core::Core::GetService<framework::crosspromo::CrossPromoService>();
  return service ? service->Inspect() : nlohmann::json(nullptr);
}

nlohmann::json RowJson(const SupplyRow& row) {
  return {{"state", Name(row.state)},
          {"loads", row.loads},
          {"fills", row.fills},
          {"failures", row.failures},
          {"last_error", std::string(row.lastError.View())},
          {"last_error_second", SecondsOrNull(row.lastErrorSecond)},
          {"next_retry_second", SecondsOrNull(row.nextRetrySecond)},
          {"shows", row.shows}};
}

}  // namespace

// Gives a snapshot of all the tables. Times that have not happened yet are null rather than 0, so
// a reader can tell "never" from "at the start".
nlohmann::json Inspector::ToJson() const {
  nlohmann::json steps = nlohmann::json::object();
  for (int i = 0; i < ads::kStartUpStepCount; ++i) {
    const auto& at = steps_[static_cast<std::size_t>(i)];
    steps[ads::Name(static_cast<ads::StartUpStep>(i))] = at ? nlohmann::json(*at) : nlohmann::json(nullptr);
  }
  nlohmann::json formats = nlohmann::json::object();
  nlohmann::json rotation = nlohmann::json::object();
  for (AdFormat f : kFormats) {
    nlohmann::json sources = nlohmann::json::object();
    for (AdSource s : kSources)
      sources[ads::Name(s)] = RowJson(Row(f, s));
    formats[ads::Name(f)] = sources;
    const Rotating& r = rotation_[FormatIndex(f)];
    rotation[ads::Name(f)] = {{"counter", r.counter}, {"interval", r.interval}, {"next", NextSource(f)}};
  }
  nlohmann::json signals = nlohmann::json::array();
  // Only the first signalCount_ entries are in use; the rest of the table is unset.
  for (std::size_t i = 0; i < signalCount_; ++i)
    signals.push_back({{"sdk", std::string(signals_[i].sdk.View())},
                       {"signal", std::string(signals_[i].signal.View())},
                       {"value", std::string(signals_[i].value.View())},
                       {"second", signals_[i].second}});
  nlohmann::json decisions = nlohmann::json::array();
  // Listed oldest first, while Pages shows the newest first.
  for (const Decision& d : Recent())
    decisions.push_back(DecisionJson(d));
  nlohmann::json shown = nlohmann::json::object();
  for (AdSource s : kSources)
    shown[ads::Name(s)] = {{"banners", Row(AdFormat::Banner, s).shows},
                           {"interstitials", Row(AdFormat::Interstitial, s).shows},
                           {"rewarded", Row(AdFormat::Rewarded, s).shows}};
  return {{"second", Now()},
          {"start_up", steps},
          {"adapter",
           {{"name", std::string(adapterName_.View())},
            {"state", std::string(adapterState_.View())},
            {"last_error", std::string(adapterError_.View())}}},
          {"formats", formats},
          {"shown_by_source", shown},
          {"rotation", rotation},
          {"pacing",
           {{"interstitials_enabled", interstitialsEnabled_},
            {"next_interstitial_second",
             nextInterstitial_ ? nlohmann::json(*nextInterstitial_) : nlohmann::json(nullptr)}}},
          {"consent_signals", signals},
          {"remote_config",
           {{"fetch",
             {{"state", ads::Name(fetch_)},
              {"detail", std::string(fetchDetail_.View())},
              {"second", fetchSecond_ ? nlohmann::json(*fetchSecond_) : nlohmann::json(nullptr)},
              {"fetches", fetches_},
              {"failures", fetchFailures_}}},
            {"values", RemoteValues()}}},
          {"crosspromo", CrossPromoView()},
          {"refusals", Refusals()},
          {"decisions_heard", recentCount_},
          {"last_decisions", decisions}};
}

// Gives the same tables as text for people. Every page is added even when it has little to show,
// so the order and number of pages stay fixed.
std::vector<Page> Inspector::Pages() const {
  std::vector<Page> pages;
  const double now = Now();
  char line[256];

  // The adverts first: the adapter, each format's supply from each source, the rotation, the pacing
  // (and, in the window, the test buttons below them).
  Page ads{"Adverts", {}};
  // The temporary strings live until the end of the full expression, so their c_str() pointers
  // hold during the call. Text beyond 255 characters is cut.
  std::snprintf(line, sizeof line, "Adapter: %s, %s",
                adapterName_.Empty() ? "(none yet)" : std::string(adapterName_.View()).c_str(),
                adapterState_.Empty() ? "not started" : std::string(adapterState_.View()).c_str());
  ads.lines.push_back(line);
  if (!adapterError_.Empty()) ads.lines.push_back("  last error: " + std::string(adapterError_.View()));
  for (AdFormat f : kFormats) {
    ads.lines.push_back(std::string(ads::Name(f)) + ":");
    for (AdSource s : kSources) {
      const SupplyRow& r = Row(f, s);
      std::snprintf(line, sizeof line, "  %-10s %-7s loads %d fills %d fails %d shows %d", ads::Name(s),
                    Name(r.state), r.loads, r.fills, r.failures, r.shows);
      ads.lines.push_back(line);
      if (!r.lastError.Empty()) {
        std::string detail =
            "    last error: " + std::string(r.lastError.View()) + " at " + Seconds(r.lastErrorSecond);
        if (r.nextRetrySecond >= 0) detail += ", retry at " + Seconds(r.nextRetrySecond);
        ads.lines.push_back(detail);
      }
    }
    const Rotating& rot = rotation_[FormatIndex(f)];
    ads.lines.push_back("  next: " + NextSource(f) + " (counter " + std::to_string(rot.counter) +
                        ", interval " + std::to_string(rot.interval) + ")");
  }
  // With interstitials on but no time reported yet, no pacing line is added.
  if (!interstitialsEnabled_) {
    ads.lines.push_back("Pacing: interstitials are off");
  } else if (nextInterstitial_) {
    // With the next one from 45 s and now at 30, the line ends in "(in 15.0 s)"; once the time has
    // come it ends in "(now)".
    const double wait = *nextInterstitial_ - now;
    ads.lines.push_back("Pacing: next interstitial from " + Seconds(*nextInterstitial_) +
                        (wait > 0 ? " (in " + Seconds(wait) + ")" : std::string(" (now)")));
  }
  pages.push_back(std::move(ads));

  Page startUp{"Start-up", {}};
  for (int i = 0; i < ads::kStartUpStepCount; ++i) {
    const auto& at = steps_[static_cast<std::size_t>(i)];
    startUp.lines.push_back(std::string(ads::Name(static_cast<ads::StartUpStep>(i))) + "  " +
                            (at ? Seconds(*at) : std::string("-")));
  }
  pages.push_back(std::move(startUp));

  Page consent{"Consent", {}};
  for (std::size_t i = 0; i < signalCount_; ++i) {
    const Signal& s = signals_[i];
    consent.lines.push_back(std::string(s.sdk.View()) + ": " + std::string(s.signal.View()) + " = " +
                            std::string(s.value.View()) + "  (" + Seconds(s.second) + ")");
  }
  if (consent.lines.empty()) consent.lines.push_back("nothing handed to an outside SDK yet");
  pages.push_back(std::move(consent));

  Page remote{"Remote", {}};
  remote.lines.push_back(
      std::string("Fetch: ") + ads::Name(fetch_) +
      (fetchDetail_.Empty() ? std::string() : " (" + std::string(fetchDetail_.View()) + ")") +
      (fetchSecond_ ? " at " + Seconds(*fetchSecond_) : std::string()));
  for (const auto& v : RemoteValues())
    remote.lines.push_back("  " + v["key"].get<std::string>() + " = " + v["value"].get<std::string>() +
                           "  [" + v["source"].get<std::string>() + "]");
  pages.push_back(std::move(remote));

  Page cross{"Cross-promo", {}};
  const nlohmann::json view = CrossPromoView();
  // The null test has to come first, since value() works only on an object. The view is const, so
  // the operator[] reads below cannot create missing keys: a service that reports itself
  // initialized must supply all of them.
  if (view.is_null() || !view.value("initialized", false)) {
    cross.lines.push_back("the cross-promotion service has not started");
  } else {
    cross.lines.push_back(
        "cached creatives: " + std::to_string(view["creatives_cached"]["files"].get<int>()) + " files, " +
        std::to_string(view["downloads_in_flight"].get<int>()) + " downloading, " +
        std::to_string(view["downloads_waiting"].get<std::size_t>()) + " waiting");
    for (const auto& [unit, u] : view["units"].items()) {
      cross.lines.push_back(unit + (u["waterfall_received"].get<bool>() ? ":" : ": no waterfall yet"));
      for (const auto& [placement, entries] : u["placements"].items()) {
        std::string names;
        for (const auto& e : entries) {
          if (!names.empty()) names += ", ";
          names += e["name"].get<std::string>();
          // Filtered is asked before ready, so an entry that is both is shown as installed.
          names += e["filtered"].get<bool>() ? " (installed)"
                   : e["ready"].get<bool>()  ? " (ready)"
                                             : " (not cached)";
        }
        cross.lines.push_back("  " + placement + ": " + names);
      }
    }
  }
  pages.push_back(std::move(cross));

  Page recent{"Decisions", {}};
  std::string counts;
  for (int i = 0; i < ads::kReasonCount; ++i)
    if (const int count = refusals_[static_cast<std::size_t>(i)]; count > 0)
      counts += std::string(counts.empty() ? "" : ", ") + ads::Code(static_cast<Reason>(i)) + " " +
                std::to_string(count);
  recent.lines.push_back("Refusals: " + (counts.empty() ? std::string("none") : counts));
  const auto last = Recent();
  // Walks backwards to put the newest decision at the top.
  for (auto it = last.rbegin(); it != last.rend(); ++it) {
    const Decision& d = *it;
    std::snprintf(line, sizeof line, "%7.1f %s %s %s/%s: ", d.second, ads::Name(d.format),
                  std::string(d.placement.View()).c_str(), ads::Name(d.outcome), ads::Name(d.source));
    recent.lines.push_back(line + ReasonText(d));
  }
  pages.push_back(std::move(recent));
  return pages;
}

}  // namespace sdk::inspector
