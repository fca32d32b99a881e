#pragma once
// The advert inspector: what the SDK's advert road did and why, for one run. It hears every
// decision and what stands behind them (sdk::ads::IDecisionSink) and keeps:
//   - the SDK's start-up steps with their seconds, the adapter's name, state and last error;
//   - per format and source the supply's state (idle, loading, ready, showing, failed), loads,
//     fills, failures with the last error and its second, the next retry, and shows;
//   - the rotation of each format (which source is next) and the game's interstitial pacing;
//   - the consent signals as handed to each outside SDK, and the remote fetch's state;
//   - the last decisions (a fixed ring) and the count of refusals by reason.
// At the moment it is read (ToJson, Pages) it adds what it does not follow itself: the remote values
// with their source and the cross-promotion waterfalls, cached creatives and downloads in flight.
//
// Nothing decides by it: a run plays the same with it or without. Hearing a decision allocates
// nothing; with a trace open (`--ads-trace`) each decision becomes one JSON line, written at the end
// of the frame in batches of at most kLinesPerFrame, and every refusal and wait is one info line in
// the log. The composition root makes one per run and hands it to the SDK facade. Main thread only.
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "sdk/ads/Decisions.h"

namespace sdk::inspector {

struct SupplyRow {
  enum class State { Idle, Loading, Ready, Showing, Failed };
  State state = State::Idle;
  int loads = 0, fills = 0, failures = 0, shows = 0;
  ads::Detail lastError;
  double lastErrorSecond = -1;
  double nextRetrySecond = -1;  // below 0: none planned
};
const char* Name(SupplyRow::State state);

// One page of the overlay: a title and its lines.
struct Page {
  std::string title;
  std::vector<std::string> lines;
};

class Inspector final : public ads::IDecisionSink {
 public:
  static constexpr std::size_t kRecentDecisions = 64;
  static constexpr std::size_t kPendingLines = 512;
  static constexpr std::size_t kLinesPerFrame = 32;

  Inspector() = default;
  ~Inspector() override;
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // --ads-trace: one JSON line per decision from now on.
  engine::Result<> OpenTrace(const std::filesystem::path& path);
  // Writes at most kLinesPerFrame waiting lines (the host calls it once a frame).
  void EndFrame();
  // Writes every waiting line and closes the trace; the error when a write failed.
  engine::Result<> CloseTrace();

  // IDecisionSink
  void Request(ads::AdFormat format, std::string_view placement) override;
  void Decide(const ads::Decision& decision) override;
  void StartUp(ads::StartUpStep step) override;
  void Adapter(std::string_view name, std::string_view state, std::string_view error) override;
  void Supply(ads::AdFormat format, ads::AdSource source, ads::SupplyEvent event, std::string_view error,
              double retryInSeconds) override;
  void Rotation(ads::AdFormat format, int counter, int interval) override;
  void Pacing(double nextInterstitialSecond, bool enabled) override;
  void ConsentSignal(std::string_view sdk, std::string_view signal, std::string_view value) override;
  void RemoteFetch(ads::FetchState state, std::string_view detail) override;

  // Refused, failed and cancelled decisions by reason code (the report's "ads.refusals").
  nlohmann::json Refusals() const;
  int RefusalCount(ads::Reason reason) const { return refusals_[static_cast<std::size_t>(reason)]; }
  const SupplyRow& Row(ads::AdFormat format, ads::AdSource source) const;
  // The last decisions, oldest first (at most kRecentDecisions).
  std::vector<ads::Decision> Recent() const;
  // The whole model (`--inspect`).
  nlohmann::json ToJson() const;
  // The model as the overlay's pages, a page per area.
  std::vector<Page> Pages() const;

 private:
  struct Rotating {
    bool known = false;
    int counter = 0, interval = -1;
  };
  struct Signal {
    ads::FixedText<24> sdk;
    ads::FixedText<32> signal, value;
    double second = 0;
  };
  static constexpr std::size_t kSignals = 32;

  SupplyRow& MutableRow(ads::AdFormat format, ads::AdSource source);
  void WriteLine(const ads::Decision& decision);
  void LogLine(const ads::Decision& decision) const;
  std::string NextSource(ads::AdFormat format) const;

  std::array<std::optional<double>, ads::kStartUpStepCount> steps_{};
  ads::FixedText<32> adapterName_, adapterState_;
  ads::Detail adapterError_;
  std::array<std::array<SupplyRow, 2>, ads::kFormatCount> rows_{};
  std::array<Rotating, ads::kFormatCount> rotation_{};
  std::array<ads::Placement, ads::kFormatCount> placement_{};
  std::optional<double> nextInterstitial_;
  bool interstitialsEnabled_ = true;
  std::array<Signal, kSignals> signals_{};
  std::size_t signalCount_ = 0;
  ads::FetchState fetch_ = ads::FetchState::NotStarted;
  ads::Detail fetchDetail_;
  std::optional<double> fetchSecond_;
  int fetches_ = 0, fetchFailures_ = 0;
  std::array<int, ads::kReasonCount> refusals_{};
  std::array<ads::Decision, kRecentDecisions> recent_{};
  std::size_t recentCount_ = 0;  // all heard; the ring holds the last kRecentDecisions

  std::FILE* trace_ = nullptr;
  bool traceFailed_ = false;
  std::array<ads::Decision, kPendingLines> pending_{};
  std::size_t pendingHead_ = 0, pendingCount_ = 0;
};

}  // namespace sdk::inspector
