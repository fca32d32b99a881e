#include "sdk/ads/AdImpressionTracker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Preferences.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads {

namespace {

constexpr const char* kListKey = "MP_IMP_LIST";
constexpr const char* kRevenueKey = "QV_LIFETIME_REVENUE";
// Must stay in ascending order: TrackImpression walks it with an index and stops at the first
// floor not yet passed.
constexpr std::array<double, 7> kRevenueFloors = {0.1, 0.2, 0.3, 0.4, 0.5, 1.0, 2.0};

std::string UnixSecondsText() {
  return std::to_string(engine::WallClock::UnixSeconds());
}

// Invariant decimal text, shortest form that reads back the same.
std::string DecimalText(double value) {
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// "ad_revenue_over_0_1" for 0.1, "ad_revenue_over_1" for 1.
std::string MilestoneName(double floor) {
  std::string text = DecimalText(floor);
  std::replace(text.begin(), text.end(), '.', '_');
  return "ad_revenue_over_" + text;
}

void LogEventOnce(const std::string& name) {
  // The flag lives in the preferences store, so it holds across runs. For the first floor the key
  // is "event_ad_revenue_over_0_1_tracked".
  const std::string key = "event_" + name + "_tracked";
  if (engine::PlayerPrefs::GetInt(key, 0) == 1) return;
  engine::PlayerPrefs::SetInt(key, 1);
  AdsHost::LogEvent(name);
}

// The collector answers a line of status; a body past this is refused whole.
constexpr std::uint64_t kMaxCollectorAnswerBytes = 1u << 20;

// Never destroyed: a tracker in a scene torn down at exit still leaves it.
std::vector<std::pair<std::uint64_t, AdImpressionTracker*>>& Trackers() {
  static auto* trackers = new std::vector<std::pair<std::uint64_t, AdImpressionTracker*>>;
  return *trackers;
}

AdImpressionTracker* TrackerOf(std::uint64_t serial) {
  for (const auto& [s, tracker] : Trackers())
    if (s == serial) return tracker;
  return nullptr;
}

void Forget(std::uint64_t serial) {
  std::erase_if(Trackers(), [serial](const auto& entry) { return entry.first == serial; });
}

bool Retryable(long status, bool answered) {
  return !answered || status >= 500 || status == 408 || status == 429;
}

}  // namespace

bool AdImpressionTracker::TakenByCollector(const std::string& body) {
  // The collector's usual answer, word for word, is known without building a document for it.
  if (body == R"({"status":"ok"})") {
    engine::Debug::Log("AdImpressionTracker :: SendingImpressionData :: OK");
    return true;
  }
  // Read within the shared bounds: a "message" nested 100,000 deep overflowed the stack while its
  // text was written for the log, before the record was removed, and so again at every start.
  const auto parsed = engine::ParseBoundedJson(body);
  if (!parsed || !parsed->is_object()) {
    engine::Debug::LogError(
        "AdImpressionTracker :: SendingImpressionData :: Can't Deserialize server response :: " +
        (parsed ? std::string("not an object") : parsed.Reason()));
    return false;
  }
  const nlohmann::json& answer = *parsed;
  const auto status = answer.find("status");
  if (status != answer.end() && status->is_string() && status->get_ref<const std::string&>() == "ok") {
    engine::Debug::Log("AdImpressionTracker :: SendingImpressionData :: OK");
    return true;
  }
  const auto message = answer.find("message");
  engine::Debug::LogError(
      "AdImpressionTracker :: SendingImpressionData :: Server Error :: " +
      (message != answer.end() && message->is_string() ? message->get<std::string>() : answer.dump()));
  return false;
}

std::vector<nlohmann::json> AdImpressionTracker::ParseStoredQueue(const std::string& text, int* dropped,
                                                                  std::string* error) {
  std::vector<nlohmann::json> list;
  if (text.empty()) return list;
  // Within the shared bounds: the records are later written out whole, which recurses through them,
  // so a record nested deeper than those bounds made every start overflow the stack.
  auto parsed = engine::ParseBoundedJson(text);
  if (!parsed || !parsed->is_array()) {
    if (error) *error = parsed ? "not a JSON array" : parsed.Reason();
    return list;
  }
  for (auto& element : *parsed) {
    if (element.is_object()) {
      list.push_back(std::move(element));
    } else if (dropped) {
      ++*dropped;
    }
  }
  if (list.size() > kMaxQueued) {
    if (dropped) *dropped += static_cast<int>(list.size() - kMaxQueued);
    list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxQueued));
  }
  return list;
}

void AdImpressionTracker::Initialize(AdsRun& run) {
  static std::uint64_t serials = 0;
  run_ = &run;
  if (serial_ == 0) {
    serial_ = ++serials;
    Trackers().emplace_back(serial_, this);
  }
  request_ = engine::WebRequest::Post({}, {}, "application/json");
  request_.SetTimeoutSeconds(30).SetMaxBodyBytes(kMaxCollectorAnswerBytes);
  const std::string stored = engine::PlayerPrefs::GetString(kRevenueKey, "");
  const auto revenue = ParseDecimal(stored);
  const bool sound = revenue && *revenue >= 0;
  lifetimeRevenue_ = sound ? *revenue : 0;
  if (!sound && !stored.empty())
    engine::Debug::LogWarning("AdImpressionTracker :: lifetime revenue \"" + stored +
                              "\" is not a finite, non-negative number; it starts again from 0");
  run_->revenue.lifetimeRevenue = lifetimeRevenue_;
  int dropped = 0;
  std::string error;
  for (auto& record : ParseStoredQueue(engine::PlayerPrefs::GetString(kListKey, ""), &dropped, &error))
    Enqueue(std::move(record));
  if (!error.empty())
    engine::Debug::Log(
        "AdImpressionTracker :: DeserializeImpressions :: Can't Deserialize impression list :: " + error);
  if (dropped > 0) {
    engine::Debug::LogWarning("AdImpressionTracker :: DeserializeImpressions :: dropped " +
                              std::to_string(dropped) +
                              " stored impressions that are not objects or beyond the cap");
    run_->revenue.dropped += dropped;
    Store();
  }
  StartSending();
}

void AdImpressionTracker::TrackImpression(std::optional<nlohmann::json> impressionDict,
                                          const std::string& adMediation, std::optional<double> revenue) {
  if (!impressionDict || !impressionDict->is_object()) return;
  if (revenue && std::isfinite(*revenue) && *revenue >= 0) lifetimeRevenue_ += *revenue;
  while (actualFloor_ < kRevenueFloors.size() && lifetimeRevenue_ > kRevenueFloors[actualFloor_]) {
    LogEventOnce(MilestoneName(kRevenueFloors[actualFloor_]));
    ++actualFloor_;
  }
  engine::PlayerPrefs::SetString(kRevenueKey, DecimalText(lifetimeRevenue_));
  run_->revenue.lifetimeRevenue = lifetimeRevenue_;

  nlohmann::json record = std::move(*impressionDict);
  SetField(record, "ad_mediation", adMediation);
  SetField(record, "app_id", AdsHost::GetParameter("appId"));
  auto* attribution = platform::outside::OutsideSdks::Attribution();
  SetField(record, "appsflyer_id", attribution ? attribution->GetAttributionId() : "");
  SetField(record, "server_version", ServerVersion);
  SetField(record, "event_timestamp", UnixSecondsText());
  Enqueue(std::move(record));
  ++run_->revenue.queued;
  if (queue_.size() > kMaxQueued) {
    // The collector has been away for long: keep the newest, which are worth the most to it. The
    // record on its way stays, for its answer settles it in a moment either way.
    const auto oldest =
        std::find_if(queue_.begin(), queue_.end(), [this](const Queued& q) { return q.id != onItsWay_; });
    Settle(oldest);
    ++run_->revenue.dropped;
    engine::Debug::LogWarning("AdImpressionTracker :: queue full, the oldest impression is dropped");
  }
  Store();
  StartSending();
}

nlohmann::json AdImpressionTracker::NewRecord() {
  if (spareRecords_.empty()) return nlohmann::json::object();
  nlohmann::json record = std::move(spareRecords_.back());
  spareRecords_.pop_back();
  return record;
}

nlohmann::json& AdImpressionTracker::Field(nlohmann::json& record, std::string_view key) {
  auto& object = record.get_ref<nlohmann::json::object_t&>();
  if (const auto it = object.find(key); it != object.end()) return it->second;
  const auto spare = std::find_if(spareFields_.begin(), spareFields_.end(),
                                  [key](const auto& node) { return node.key() == key; });
  if (spare == spareFields_.end()) return object[std::string(key)];
  auto node = std::move(*spare);
  *spare = std::move(spareFields_.back());
  spareFields_.pop_back();
  return object.insert(std::move(node)).position->second;
}

void AdImpressionTracker::SetField(nlohmann::json& record, std::string_view key, std::string_view text) {
  nlohmann::json& value = Field(record, key);
  if (value.is_string()) {
    value.get_ref<std::string&>().assign(text);
  } else {
    value = text;
  }
}

void AdImpressionTracker::SetField(nlohmann::json& record, std::string_view key, double number) {
  Field(record, key) = number;
}

// Removes a record from the queue and keeps its storage for the records to come, as many as a
// steady game has settled at a time.
void AdImpressionTracker::Settle(std::vector<Queued>::iterator queued) {
  constexpr std::size_t kSpareRecords = 4, kSpareFields = 64;
  nlohmann::json record = std::move(queued->record);
  queue_.erase(queued);
  if (!record.is_object() || spareRecords_.size() >= kSpareRecords) return;
  auto& object = record.get_ref<nlohmann::json::object_t&>();
  while (!object.empty() && spareFields_.size() < kSpareFields)
    spareFields_.push_back(object.extract(object.begin()));
  object.clear();
  spareRecords_.push_back(std::move(record));
}

void AdImpressionTracker::OnDestroy() {
  Forget(serial_);
}

AdImpressionTracker::~AdImpressionTracker() {
  Forget(serial_);
}

void AdImpressionTracker::Enqueue(nlohmann::json record) {
  queue_.push_back({++nextId_, std::move(record)});
}

void AdImpressionTracker::Store() {
  if (queue_.empty()) {
    engine::PlayerPrefs::DeleteKey(kListKey);
  } else {
    // Impression texts come from the advert network and need not be UTF-8: the writer replaces such
    // bytes rather than refuse the record (a plain dump throws on them).
    text_.assign(1, '[');
    for (const auto& q : queue_) {
      if (text_.size() > 1) text_ += ',';
      writer_.dump(q.record, false, false, 0);
    }
    text_ += ']';
    engine::PlayerPrefs::SetString(kListKey, text_);
  }
  // Written through at the next frame boundary rather than within the store's flush delay: a run
  // killed in between would otherwise send again, at the next start, every record the collector
  // took since the last flush.
  engine::PlayerPrefs::FlushSoon();
}

void AdImpressionTracker::StartSending() {
  // Also true during a retry wait, so a new impression cannot cut the wait short or start a second
  // chain.
  if (impressionSending_) return;
  impressionSending_ = true;
  SendNext();
}

void AdImpressionTracker::SendNext() {
  if (queue_.empty() || run_->collectorAddress.empty()) {
    impressionSending_ = false;
    return;
  }
  Queued& next = queue_.front();
  nlohmann::json& record = next.record;
  SetField(record, "request_timestamp", UnixSecondsText());
  const auto mediation = record.find("ad_mediation");
  const bool mopub = mediation != record.end() && mediation->is_string() &&
                     mediation->get_ref<const std::string&>() == "MoPub";
  url_.assign(run_->collectorAddress).append(mopub ? "/send-data/" : "/send-data/ironsource/").append(ServerVersion);
  onItsWay_ = next.id;
  text_.clear();
  writer_.dump(record, false, false, 0);
  request_.AssignUrl(url_).AssignBody(text_).Send([serial = serial_, id = next.id](const engine::WebResponse& r) {
    AdImpressionTracker* self = TrackerOf(serial);
    if (!self) return;
    // A connection that broke off after its status line is no answer.
    const bool answered =
        r.Result() == engine::WebResult::Success || r.Result() == engine::WebResult::ProtocolError;
    self->OnAnswer(id, answered ? r.StatusCode() : 0, answered, r.Body());
  });
}

void AdImpressionTracker::OnAnswer(std::uint64_t id, long status, bool answered, const std::string& body) {
  onItsWay_.reset();
  if (status != 200) {
    if (Retryable(status, answered)) return Retry();
    engine::Debug::LogError(
        "AdImpressionTracker :: SendingImpressionData :: the collector refused a record (" +
        std::to_string(status) + "); it is dropped");
    ++run_->revenue.dropped;
  } else {
    failCount_ = 0;
    ++(TakenByCollector(body) ? run_->revenue.uploaded : run_->revenue.dropped);
  }
  // By the record, not its place: the queue may have moved on while the answer was on its way.
  if (const auto it = std::find_if(queue_.begin(), queue_.end(), [id](const Queued& q) { return q.id == id; });
      it != queue_.end())
    Settle(it);
  Store();
  SendNext();
}

void AdImpressionTracker::Retry() {
  ++failCount_;
  // The wait is the cube of the failures in a row: the eighth gives 512 seconds, the ninth would
  // give 729 and is held at 600.
  const double wait = std::min(std::pow(static_cast<double>(failCount_), 3), kMaxBackoffSeconds);
  // The lambda captures nothing and takes its data as parameters, because a coroutine copies its
  // parameters into its frame but would reach captures through a lambda object that is gone after
  // the first wait.
  auto routine = [](AdImpressionTracker* self, float seconds) -> engine::Routine {
    co_await engine::SecondsRealtime(seconds);
    self->SendNext();
  };
  // If the routine cannot start, nobody would call SendNext again; clearing the flag lets the next
  // impression restart the chain.
  if (!StartRoutine(routine(this, static_cast<float>(wait)))) impressionSending_ = false;
}

}  // namespace sdk::ads
