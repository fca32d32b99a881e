#include "services/Faults.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace services {
namespace {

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

std::vector<int> IntList(const nlohmann::json& value, const char* name) {
  if (!value.is_array()) throw std::runtime_error(std::string("'") + name + "' must be a list of numbers");
  std::vector<int> out;
  for (const auto& v : value) {
    if (!v.is_number_integer()) throw std::runtime_error(std::string("'") + name + "' must be a list of numbers");
    out.push_back(v.get<int>());
  }
  return out;
}

}  // namespace

std::optional<FaultPlan> FaultPlan::Parse(std::string_view text, std::string& error) {
  FaultPlan plan;
  try {
    const auto doc = nlohmann::json::parse(text);
    if (!doc.is_object() || !doc.contains("faults") || !doc["faults"].is_array())
      throw std::runtime_error("expected an object with a \"faults\" list");
    int index = 0;
    for (const auto& f : doc["faults"]) {
      ++index;
      try {
        if (!f.is_object() || !f.contains("route") || !f["route"].is_string())
          throw std::runtime_error("every fault needs a \"route\" such as \"GET /path\"");
        Rule rule;
        std::string route = f["route"].get<std::string>();
        if (const auto space = route.find(' '); space != std::string::npos) {
          rule.method = route.substr(0, space);
          route = route.substr(space + 1);
        }
        if (!route.empty() && route.back() == '*') {
          rule.prefix = true;
          route.pop_back();
        }
        if (route.empty() || route.front() != '/') throw std::runtime_error("the route's path must start with '/'");
        rule.path = route;
        if (f.contains("status")) {
          rule.statusByAttempt =
              f["status"].is_number_integer() ? std::vector<int>{f["status"].get<int>()} : IntList(f["status"], "status");
        }
        if (f.contains("attempts")) rule.attempts = IntList(f["attempts"], "attempts");
        if (f.contains("body")) {
          const auto body = f["body"].is_string() ? ParseBodyFault(f["body"].get<std::string>()) : std::nullopt;
          if (!body) throw std::runtime_error("'body' is one of malformed, truncated, empty");
          rule.body = *body;
        }
        if (f.contains("contentType")) {
          if (!f["contentType"].is_string()) throw std::runtime_error("'contentType' must be text");
          rule.contentType = f["contentType"].get<std::string>();
        }
        if (f.contains("answer")) {
          const auto& answer = f["answer"];
          rule.answer = answer.is_string() ? answer.get<std::string>() : answer.dump();
        }
        if (f.contains("delaySeconds")) {
          if (!f["delaySeconds"].is_number() || f["delaySeconds"].get<double>() < 0)
            throw std::runtime_error("'delaySeconds' must be a number of seconds");
          rule.delaySeconds = f["delaySeconds"].get<double>();
        }
        if (f.contains("refuse")) {
          if (!f["refuse"].is_boolean()) throw std::runtime_error("'refuse' must be true or false");
          rule.refuse = f["refuse"].get<bool>();
        }
        plan.rules_.push_back(std::move(rule));
      } catch (const std::exception& e) {
        throw std::runtime_error("fault " + std::to_string(index) + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  return plan;
}

std::optional<FaultPlan> FaultPlan::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto plan = Parse(text.str(), error);
  if (!plan) error = path + ": " + error;
  return plan;
}

FaultAction FaultPlan::Apply(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  FaultAction action;
  std::string description;
  const auto note = [&description](const std::string& what) {
    if (!description.empty()) description += ", ";
    description += what;
  };
  bool statusSet = false, bodySet = false, typeSet = false, answerSet = false, delaySet = false, refuseSet = false;
  for (auto& rule : rules_) {
    if (!rule.method.empty() && rule.method != method) continue;
    if (rule.prefix ? !path.starts_with(rule.path) : path != rule.path) continue;
    const std::uint64_t attempt = ++rule.seen;
    if (!statusSet && attempt <= rule.statusByAttempt.size()) {
      const int status = rule.statusByAttempt[attempt - 1];
      if (status != 0 && status != 200) {
        action.status = status;
        note("status " + std::to_string(status) + " on attempt " + std::to_string(attempt));
      }
      statusSet = true;
    }
    const bool applies = rule.attempts.empty() || std::find(rule.attempts.begin(), rule.attempts.end(),
                                                             static_cast<int>(attempt)) != rule.attempts.end();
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
  action.description = std::move(description);
  return action;
}

}  // namespace services
