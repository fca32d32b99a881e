/*
 * Turns a JSON fault plan into an ordered list of rules and tells the server, request by request,
 * what to change in its answer. Load reads the file and hands the text to Parse, which checks each
 * rule against the real route table; one bad field refuses the whole plan. The server calls Apply
 * before it runs a route's handler and acts on the FaultAction it gets back. After parsing, only
 * the rules' counters change, under the mutex. Moving a plan takes no lock, so it must be in place
 * before requests arrive.
 */
#include "services/Faults.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "services/Json.h"
#include "services/Routes.h"

namespace services {
namespace {

// The inverse of Name for the words a plan may use. "none" is not among them: a rule without a
// body fault leaves the field out.
std::optional<BodyFault> ParseBodyFault(const std::string& text) {
  if (text == "malformed") return BodyFault::Malformed;
  if (text == "truncated") return BodyFault::Truncated;
  if (text == "empty") return BodyFault::Empty;
  return std::nullopt;
}

const char* Name(BodyFault fault) {
  switch (fault) {
    case BodyFault::Malformed:
      return "malformed";
    case BodyFault::Truncated:
      return "truncated";
    case BodyFault::Empty:
      return "empty";
    case BodyFault::None:
      break;
  }
  return "";
}

// A refusal naming the field's path in the plan ("faults[2].status").
[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

// Both bounds are tested on the 64-bit value before it is narrowed: 1000000 passes, 1000001 and -1
// are refused. An empty list passes.
std::vector<int> IntList(const nlohmann::json& value, const std::string& path) {
  if (!value.is_array()) Refuse(path, "must be a list of numbers");
  std::vector<int> out;
  for (const auto& v : value) {
    // Statuses and attempt numbers are small: anything beyond int is a mistake, not a value.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 1000000)
      Refuse(path, "must be a list of numbers");
    out.push_back(static_cast<int>(v.get<std::int64_t>()));
  }
  return out;
}

// Every route of the route table, as its method and the pattern its path must match, found by
// running the route modules against a router that only takes notes.
struct KnownRoute {
  std::string method;
  std::string pattern;
  std::regex regex;
};

// Stands in for the server's router during one pass over the route modules. Handlers are dropped
// uncalled; only method and pattern are kept.
class RouteNotes final : public Router {
 public:
  void Get(const std::string& pattern, RouteHandler) override { Note("GET", pattern); }
  void Post(const std::string& pattern, RouteHandler) override { Note("POST", pattern); }
  std::vector<KnownRoute> routes;

 private:
  void Note(const char* method, const std::string& pattern) {
    routes.push_back({method, pattern, std::regex(pattern)});
  }
};

const std::vector<KnownRoute>& KnownRoutes() {
  // Built on the first call and kept, so the patterns are compiled once; C++ guards this
  // initialisation against threads that race for it.
  static const std::vector<KnownRoute> routes = [] {
    RouteNotes notes;
    for (RouteModule add : RouteModules())
      add(notes);
    return std::move(notes.routes);
  }();
  return routes;
}

// Whether some route answers the rule's requests: its exact path, or for a prefix some path that
// starts with it (a route whose fixed beginning lies under the prefix, or whose pattern takes the
// prefix and one more character).
bool Answered(const FaultPlan::Rule& rule) {
  for (const auto& route : KnownRoutes()) {
    if (!rule.method.empty() && rule.method != route.method) continue;
    if (!rule.prefix) {
      if (std::regex_match(rule.path, route.regex)) return true;
      continue;
    }
    // The text up to the first regex sign is taken as the route's fixed beginning:
    // "/creatives/(.+)" gives "/creatives/", and a pattern without such signs is taken whole. A
    // rule "/cre*" passes the first test; "/creatives/a*" fails it but passes the second, because
    // "/creatives/ax" matches the pattern.
    const auto fixed = route.pattern.substr(0, route.pattern.find_first_of("()[]{}.*+?^$|\\"));
    if (fixed.starts_with(rule.path) || std::regex_match(rule.path + "x", route.regex)) return true;
  }
  return false;
}

std::string RouteList() {
  std::string list;
  for (const auto& route : KnownRoutes())
    list += (list.empty() ? "" : ", ") + route.method + " " + route.pattern;
  return list;
}

}  // namespace

std::optional<FaultPlan> FaultPlan::Parse(std::string_view text, std::string& error) {
  // Read as strictly as the device profile: a misspelt key or a route nothing answers is a fault
  // that would never fire, so it is refused with the field's path.
  static const std::set<std::string, std::less<>> kFields = {
      "route", "status", "attempts", "body", "contentType", "delaySeconds", "refuse", "answer"};
  FaultPlan plan;
  try {
    const auto doc = ParseJson(text);
    if (!doc.is_object() || !doc.contains("faults") || !doc["faults"].is_array())
      throw std::runtime_error("expected an object with a \"faults\" list");
    for (const auto& [key, value] : doc.items())
      if (key != "faults") Refuse(key, "unknown field");
    for (std::size_t index = 0; index < doc["faults"].size(); ++index) {
      const auto& f = doc["faults"][index];
      const std::string at = "faults[" + std::to_string(index) + "]";
      const auto field = [&at](const char* name) { return at + "." + name; };
      if (!f.is_object() || !f.contains("route") || !f["route"].is_string())
        Refuse(at, "every fault needs a \"route\" such as \"GET /path\"");
      for (const auto& [key, value] : f.items())
        if (!kFields.contains(key)) Refuse(field(key.c_str()), "unknown field");
      Rule rule;
      std::string route = f["route"].get<std::string>();
      if (const auto space = route.find(' '); space != std::string::npos) {
        rule.method = route.substr(0, space);
        route = route.substr(space + 1);
      }
      // Only a star at the very end makes a prefix. It is removed so that Apply can compare the
      // rest as plain text.
      if (!route.empty() && route.back() == '*') {
        rule.prefix = true;
        route.pop_back();
      }
      if (route.empty() || route.front() != '/')
        Refuse(field("route"), "the route's path must start with '/'");
      rule.path = route;
      if (!Answered(rule))
        Refuse(field("route"),
               "no route answers \"" + f["route"].get<std::string>() + "\"; the routes are " + RouteList());
      if (f.contains("status")) {
        // A single number becomes a list of one, so 500 means the same as [500]: attempt 1 answers
        // 500 and attempt 2 gets the route's own status. Anything else goes to IntList, which
        // refuses what is no list.
        rule.statusByAttempt = f["status"].is_number_integer()
                                   ? IntList(nlohmann::json::array({f["status"]}), field("status"))
                                   : IntList(f["status"], field("status"));
      }
      if (f.contains("attempts")) rule.attempts = IntList(f["attempts"], field("attempts"));
      if (f.contains("body")) {
        const auto body = f["body"].is_string() ? ParseBodyFault(f["body"].get<std::string>()) : std::nullopt;
        if (!body) Refuse(field("body"), "is one of malformed, truncated, empty");
        rule.body = *body;
      }
      if (f.contains("contentType")) {
        if (!f["contentType"].is_string()) Refuse(field("contentType"), "must be text");
        rule.contentType = f["contentType"].get<std::string>();
      }
      if (f.contains("answer")) {
        const auto& answer = f["answer"];
        rule.answer = answer.is_string() ? answer.get<std::string>() : answer.dump();
      }
      if (f.contains("delaySeconds")) {
        // The type is tested first because get<double> on text would throw the library's own
        // message, without the field's path.
        if (!f["delaySeconds"].is_number() || !(f["delaySeconds"].get<double>() >= 0) ||
            f["delaySeconds"].get<double>() > 86400)
          Refuse(field("delaySeconds"), "must be a number of seconds from 0 to 86400");
        rule.delaySeconds = f["delaySeconds"].get<double>();
      }
      if (f.contains("refuse")) {
        if (!f["refuse"].is_boolean()) Refuse(field("refuse"), "must be true or false");
        rule.refuse = f["refuse"].get<bool>();
      }
      plan.rules_.push_back(std::move(rule));
    }
  } catch (const std::exception& e) {
    // Refusals, syntax errors and too deep nesting all end here, and the rules read so far are
    // dropped with the local plan.
    error = e.what();
    return std::nullopt;
  }
  return plan;
}

std::optional<FaultPlan> FaultPlan::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto plan = Parse(text.str(), error);
  if (!plan) error = path + ": " + error;
  return plan;
}

// Walks the rules in plan order and takes each setting from the first matching rule that offers
// it, so one answer can combine several rules. With status [500, 0] in one rule and [503, 503,
// 503] in a later one for the same path, requests 1 to 4 get 500, the route's own status, 503 and
// the route's own status.
FaultAction FaultPlan::Apply(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  FaultAction action;
  std::string description;
  const auto note = [&description](const std::string& what) {
    if (!description.empty()) description += ", ";
    description += what;
  };
  bool statusSet = false, bodySet = false, typeSet = false, answerSet = false, delaySet = false,
       refuseSet = false;
  for (auto& rule : rules_) {
    if (!rule.method.empty() && rule.method != method) continue;
    if (rule.prefix ? !path.starts_with(rule.path) : path != rule.path) continue;
    // Counted before anything is decided, so a matching request advances the number even when this
    // rule adds nothing to the answer.
    const std::uint64_t attempt = ++rule.seen;
    if (!statusSet && attempt <= rule.statusByAttempt.size()) {
      const int status = rule.statusByAttempt[attempt - 1];
      if (status != 0 && status != 200) {
        action.status = status;
        note("status " + std::to_string(status) + " on attempt " + std::to_string(attempt));
      }
      // Set for 0 and 200 too: a rule that asks for the route's own status keeps later rules from
      // replacing it.
      statusSet = true;
    }
    const bool applies = rule.attempts.empty() || std::find(rule.attempts.begin(), rule.attempts.end(),
                                                            static_cast<int>(attempt)) != rule.attempts.end();
    // `attempts` limits only the faults below; the status was decided above by its own list.
    if (!applies) continue;
    if (!bodySet && rule.body != BodyFault::None) {
      action.body = rule.body;
      bodySet = true;
      note(std::string(Name(rule.body)) + " body");
    }
    if (!typeSet && rule.contentType) {
      action.contentType = rule.contentType;
      typeSet = true;
      note("content type " + *rule.contentType);
    }
    if (!answerSet && rule.answer) {
      action.answer = rule.answer;
      answerSet = true;
      note("answer " + *rule.answer);
    }
    if (!delaySet && rule.delaySeconds > 0) {
      action.delaySeconds = rule.delaySeconds;
      delaySet = true;
      std::ostringstream d;
      d << "delay " << rule.delaySeconds << " s";
      note(d.str());
    }
    if (!refuseSet && rule.refuse) {
      action.refuse = true;
      refuseSet = true;
      note("refused");
    }
  }
  // FaultAction::Any goes by this text, so a fault set without a note would count as none.
  action.description = std::move(description);
  return action;
}

}  // namespace services
