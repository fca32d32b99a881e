#pragma once
// Faults the local services inject on purpose, read from a JSON file (--services-faults):
//
//   {"faults": [
//     {"route": "POST /api/queue", "status": [500, 500]},          // attempt 1 and 2 answer 500
//     {"route": "GET /creatives/*", "body": "truncated"},         // every creative breaks off
//     {"route": "GET /creatives/a.png", "contentType": "text/plain", "attempts": [1]},
//     {"route": "POST /api/event", "delaySeconds": 4},            // answers 4 s late
//     {"route": "GET /track/*", "refuse": true},                  // no answer at all
//     {"route": "POST /send-data/v1", "answer": {"status": 1}}    // this body instead of the route's
//   ]}
//
// A rule matches "METHOD /path" exactly, or by prefix when its route ends in '*'; a route that no
// route of the table (Routes.h) answers, or a key not listed here, is refused with its path
// ("faults[1].stauts: unknown field"). Each rule counts
// the requests it matched (attempts, from 1). `status` gives the status by attempt (0 or 200: the
// route's own answer; attempts past the list answer normally). The other faults apply to every
// attempt, or only to those listed in `attempts`. `body` is "malformed" (broken JSON), "truncated"
// (the connection closes half-way through the body) or "empty". `answer` replaces the body of the
// route's answer (its status stays): a JSON string is the body's text as it is, any other JSON value
// is written as JSON. `refuse` closes the connection before any body, so the client sees a
// transport failure.
//
// Threads: FaultPlan is shared by the server's worker threads; Apply locks.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace services {

enum class BodyFault { None, Malformed, Truncated, Empty };

// What to do to one answer.
struct FaultAction {
  int status = 0;  // 0: the route's own
  BodyFault body = BodyFault::None;
  std::optional<std::string> contentType;
  std::optional<std::string> answer;  // the body instead of the route's
  double delaySeconds = 0;
  bool refuse = false;
  std::string description;  // for the request log; empty when nothing applies

  bool Any() const { return !description.empty(); }
};

class FaultPlan {
 public:
  struct Rule {
    std::string method;  // empty: any
    std::string path;    // exact, or a prefix when prefix is set
    bool prefix = false;
    std::vector<int> statusByAttempt;
    std::vector<int> attempts;  // empty: every attempt
    BodyFault body = BodyFault::None;
    std::optional<std::string> contentType;
    std::optional<std::string> answer;
    double delaySeconds = 0;
    bool refuse = false;
    std::uint64_t seen = 0;
  };

  // An empty plan injects nothing.
  FaultPlan() = default;
  // Parses the plan's JSON text; on failure answers nullopt and says why in `error`.
  static std::optional<FaultPlan> Parse(std::string_view text, std::string& error);
  static std::optional<FaultPlan> Load(const std::string& path, std::string& error);

  FaultPlan(FaultPlan&& other) noexcept : rules_(std::move(other.rules_)) {}
  FaultPlan& operator=(FaultPlan&& other) noexcept {
    rules_ = std::move(other.rules_);
    return *this;
  }

  // Counts the attempt on every matching rule and merges what they ask for (the first rule that
  // sets a field wins).
  FaultAction Apply(std::string_view method, std::string_view path);

  std::size_t RuleCount() const { return rules_.size(); }

 private:
  std::mutex mutex_;
  std::vector<Rule> rules_;
};

}  // namespace services
