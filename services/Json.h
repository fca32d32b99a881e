#pragma once
// JSON from outside the services (request bodies, the content's files, the fault plan), read with a
// bound on nesting: the parse stops at the first value nested deeper than `maxDepth`, so writing a
// value out or walking it never runs out of stack. What comes here is bounded in size already (the
// server's body cap, files the tester gives).
#include <nlohmann/json.hpp>
#include <string_view>

namespace services {

// No request body, content file or fault plan nests more than a few levels.
inline constexpr int kMaxJsonDepth = 32;

// The value in `text`. Throws std::runtime_error for a text nested deeper than `maxDepth` and
// nlohmann::json::exception for one that is no JSON; both say why in what().
nlohmann::json ParseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace services
