#pragma once
// The advert revenue of the install and the upload of every advert impression to the publisher's
// collector. Impressions wait in the "MP_IMP_LIST" queue of the preferences store, stored with every
// change of the queue and sent to the disk at the next frame boundary (PlayerPrefs::FlushSoon; not a
// forced Save from the main thread, which made the run's allocation figures follow the writer
// thread's timing), so a restart loses none and a killed run none that reached the disk, and sends
// again at most the records whose answers were on their way when it died; they go up
// oldest first, one at a time, to "/send-data/v1" (MoPub) or "/send-data/ironsource/v1" (anything
// else) on the collector.
//
// What is retried and what is not: no answer, 5xx, 408 and 429 are tried again after 1, 8, 27 …
// seconds of real time (at most ten minutes); any other refusal drops the record with a log line, so
// one record the collector will never take cannot hold back the ones behind it. A 200 answer removes
// the record whatever it says; only {"status": "ok"} counts it as uploaded, anything else (another
// status, one that is not text, an answer that is no JSON object) is a server error that drops it.
// The stored queue keeps at most kMaxQueued records, the newest; the record on its way to the
// collector is spared, and an answer removes the record it answers, wherever it stands by then.
//
// Lifetime revenue ("QV_LIFETIME_REVENUE") ignores revenue that is not a finite, non-negative
// number (a stored total that is not one starts again from 0, with a warning), and its milestones
// ("ad_revenue_over_0_1" … "ad_revenue_over_2") are logged once per install. Main thread only.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/WebRequest.h"
#include "sdk/ads/AdsRun.h"

namespace sdk::ads {

class AdImpressionTracker final : public engine::Component {
 public:
  static constexpr const char* ServerVersion = "v1";
  static constexpr std::size_t kMaxQueued = 500;
  static constexpr double kMaxBackoffSeconds = 600;

  // Counts into `run` and sends to its collector address.
  void Initialize(AdsRun& run);
  void TrackImpression(std::optional<nlohmann::json> impressionDict, const std::string& adMediation,
                       std::optional<double> revenue);

  // An empty record for TrackImpression, and its fields: made of the storage of records the
  // collector has settled, a field reusing a settled field of the same name and its text, so an
  // impression of a warm game builds its record without the heap. Records are written with their
  // keys in order, so a reused record reads the same as a new one.
  nlohmann::json NewRecord();
  void SetField(nlohmann::json& record, std::string_view key, std::string_view text);
  void SetField(nlohmann::json& record, std::string_view key, double number);

  double LifetimeRevenue() const { return lifetimeRevenue_; }
  std::size_t QueuedCount() const { return queue_.size(); }
  bool IsSending() const { return impressionSending_; }
  // The queue as stored ("MP_IMP_LIST"): reads a JSON array within the shared JSON bounds (a text
  // nested deeper is unreadable, `error`) and keeps its objects, the newest kMaxQueued. Elements
  // that are not objects are dropped (and counted in `dropped`).
  static std::vector<nlohmann::json> ParseStoredQueue(const std::string& text, int* dropped,
                                                      std::string* error);
  // Whether the collector's 200 answer says it took the record; anything but {"status": "ok"} is
  // logged as the server's error. Read field by field with their types checked: the answer is
  // outside data, and a status of another type is an error answer like any other.
  static bool TakenByCollector(const std::string& body);

  ~AdImpressionTracker() override;

 protected:
  void OnDestroy() override;

 private:
  // A queued record and the number that names it for this run (records are plain JSON; two may be
  // alike).
  struct Queued {
    std::uint64_t id = 0;
    nlohmann::json record;
  };

  void Enqueue(nlohmann::json record);
  void Store();
  void StartSending();
  void SendNext();
  void OnAnswer(std::uint64_t id, long status, bool answered, const std::string& body);
  void Retry();
  void Settle(std::vector<Queued>::iterator queued);
  nlohmann::json& Field(nlohmann::json& record, std::string_view key);

  AdsRun* run_ = nullptr;
  std::vector<Queued> queue_;  // oldest first
  std::uint64_t nextId_ = 0;
  std::optional<std::uint64_t> onItsWay_;  // the record whose request has no answer yet
  double lifetimeRevenue_ = 0;
  std::size_t actualFloor_ = 0;
  int failCount_ = 0;
  bool impressionSending_ = false;
  std::vector<nlohmann::json> spareRecords_;                   // empty objects
  std::vector<nlohmann::json::object_t::node_type> spareFields_;  // fields of settled records
  // The upload request, kept: each record refills its address and body.
  engine::WebRequest request_;
  std::string url_;
  // Answers find their tracker by this number, never reused, among the trackers alive: their
  // callback keeps two numbers, which a std::function holds without the heap.
  std::uint64_t serial_ = 0;
  // The stored list and a request's body are written here, a record at a time: the text keeps its
  // buffer from one write to the next, and no copy of the records is made to write them.
  std::string text_;
  nlohmann::detail::serializer<nlohmann::json> writer_{
      nlohmann::detail::output_adapter<char, std::string>(text_), ' ',
      nlohmann::json::error_handler_t::replace};  // bytes that are not UTF-8 replaced, not refused
};

}  // namespace sdk::ads
