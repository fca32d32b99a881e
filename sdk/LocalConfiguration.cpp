/*
 * Turns the packaged property list into a flat map from key to text. Load fetches the resource
 * bytes, trying the name with the ".plist" suffix before the bare name, and passes them to Parse.
 * Parse walks the root dictionary and has TextOf convert each value. Parse reports a failure as a
 * Result with a reason, which Load logs before returning none.
 */
#include "sdk/LocalConfiguration.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/Application.h"
#include "framework/logging/Log.h"

namespace sdk {

using framework::logging::Log;

namespace {
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};

// Tries one significant digit, then two, and so on, until the text reads back as the same double:
// 0.1 stops at "0.1", where 17 digits would give "0.10000000000000001". NaN never equals itself,
// so it falls through to the 17-digit buffer.
std::string InvariantReal(double value) {
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.17g", value);
  // Shortest form that reads back the same value.
  for (int precision = 1; precision <= 17; ++precision) {
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
    if (std::strtod(shorter, nullptr) == value) return shorter;
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> TextOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      std::string value = text ? text : "";
      std::free(text);
      return value;
    }
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b ? "True" : "False";
    }
    case PLIST_UINT: {
      std::uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // libplist keeps negative integers as their two's-complement bits.
      return std::to_string(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return InvariantReal(v);
    }
    // Nested dictionaries, arrays, dates and data have no text form; Parse leaves their keys out
    // of the map.
    default:
      return std::nullopt;
  }
}
}  // namespace

engine::Result<ConfigurationValues> LocalConfiguration::Parse(std::string_view bytes) {
  auto fail = [](const char* why) { return engine::Fail(why); };
  // libplist takes a 32-bit length, so a larger size would be truncated by the cast below.
  if (bytes.empty() || bytes.size() > UINT32_MAX) return fail("the property list is empty");
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  // Owns the tree from here on, so the early returns free it too.
  std::unique_ptr<void, PlistFree> root(raw);
  if (!root) return fail("the text is not a property list");
  if (plist_get_node_type(root.get()) != PLIST_DICT) return fail("the root is not a dictionary");
  ConfigurationValues values;
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root.get(), &it);
  while (true) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root.get(), it, &key, &value);
    if (!key) break;
    // The key is a heap copy owned by the caller; it is freed before the continue below can skip
    // the entry.
    std::string name = key;
    std::free(key);
    if (!value) continue;
    if (auto text = TextOf(value)) values.insert_or_assign(std::move(name), std::move(*text));
  }
  // The iterator is a separate allocation that freeing the tree does not release.
  std::free(it);
  return values;
}

std::optional<ConfigurationValues> LocalConfiguration::Load() {
  auto bytes = engine::Application::LoadResource(std::string(ResourceName) + ".plist");
  if (!bytes) bytes = engine::Application::LoadResource(ResourceName);
  if (!bytes) {
    Log::Error(std::string("SDK local configuration '") + ResourceName + "' is missing");
    return std::nullopt;
  }
  auto values = Parse(*bytes);
  if (!values) {
    Log::Error(std::string("SDK local configuration '") + ResourceName + "' is unusable: " + values.Reason());
    return std::nullopt;
  }
  return std::move(*values);
}

}  // namespace sdk
