#include "sdk/LocalConfiguration.h"

#include <plist/plist.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/Application.h"
#include "framework/logging/Log.h"
#include "sdk/ads/Numbers.h"

namespace sdk {

using framework::logging::Log;

namespace {
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};

// The shortest invariant text that reads back the same value ("600", "2.5", "1e+300").
std::string InvariantReal(double value) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// [SECTION] What libplist is given
// libplist trusts the lists it reads more than a damaged or hostile file deserves: it asserts (the
// program aborts) on a NUL character inside a string, recurses once per nested array or dictionary
// (a list of a million unclosed arrays overflows the stack), and builds a binary object anew for
// every reference to it, so a few hundred bytes of arrays that each point twice at the next expand
// to gigabytes. The configuration is a short dictionary of plain values, so a list reaches libplist
// only within bounds it can never get past: a size, a count of arrays and dictionaries (which bounds
// their nesting), no NUL in its text, and in a binary list no array or dictionary referred to twice.

constexpr std::size_t kMaxBytes = 1u << 20;
constexpr std::size_t kMaxContainers = 64;

engine::Failure TooManyContainers() {
  return engine::Fail("the property list holds more than " + std::to_string(kMaxContainers) +
                      " arrays and dictionaries");
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// Every opening tag of an array or a dictionary counts, even in a comment: a miscount can only
// refuse a list, never let a deeper one through.
engine::Result<> CheckXmlList(std::string_view text) {
  // XML has no NUL character; libplist would keep one inside a string and then assert on it.
  if (text.find('\0') != std::string_view::npos) return engine::Fail("the property list holds a NUL byte");
  std::size_t containers = 0;
  for (auto at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at + 1);
    for (std::string_view name : {std::string_view("array"), std::string_view("dict")})
      if (rest.starts_with(name) && (rest.size() == name.size() || !IsNameChar(rest[name.size()])) &&
          ++containers > kMaxContainers)
        return TooManyContainers();
  }
  return {};
}

// The big-endian number of `size` bytes at `at`; none when that is past the end.
std::optional<std::uint64_t> BigEndian(std::string_view bytes, std::uint64_t at, std::uint64_t size) {
  if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < size; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Object kinds of the binary format (the high half of an object's first byte).
enum : unsigned { kAscii = 0x5, kUtf16 = 0x6, kArray = 0xA, kSet = 0xC, kDict = 0xD };

// Walks every object of a binary list through its offset table (whether the root reaches it or
// not). Anything the walk cannot read is refused as damaged rather than left to libplist.
engine::Result<> CheckBinaryList(std::string_view bytes) {
  const auto damaged = [] { return engine::Fail("the binary property list is damaged"); };
  constexpr std::uint64_t kHeader = 8, kTrailer = 32;
  if (bytes.size() < kHeader + kTrailer) return damaged();
  const std::uint64_t trailer = bytes.size() - kTrailer;
  const std::uint64_t offsetSize = *BigEndian(bytes, trailer + 6, 1),
                      refSize = *BigEndian(bytes, trailer + 7, 1);
  const std::uint64_t objects = *BigEndian(bytes, trailer + 8, 8), top = *BigEndian(bytes, trailer + 16, 8);
  const std::uint64_t table = *BigEndian(bytes, trailer + 24, 8);
  const auto validSize = [](std::uint64_t size) { return size == 1 || size == 2 || size == 4 || size == 8; };
  if (!validSize(offsetSize) || !validSize(refSize) || table < kHeader || table > trailer ||
      objects > (trailer - table) / offsetSize || top >= objects)
    return damaged();

  // Where each object starts and its kind; objects lie between the header and the offset table.
  std::vector<std::uint64_t> starts(objects);
  for (std::uint64_t i = 0; i < objects; ++i) {
    starts[i] = *BigEndian(bytes, table + i * offsetSize, offsetSize);
    if (starts[i] < kHeader || starts[i] >= table) return damaged();
  }
  const auto kind = [&](std::uint64_t i) { return static_cast<unsigned char>(bytes[starts[i]]) >> 4u; };

  std::vector<bool> referred(objects);
  std::size_t containers = 0;
  for (std::uint64_t i = 0; i < objects; ++i) {
    const unsigned type = kind(i);
    if (type != kAscii && type != kUtf16 && type != kArray && type != kSet && type != kDict) continue;
    // The length: the low half of the first byte, or an integer object after it when that is 0xF.
    std::uint64_t at = starts[i] + 1, count = static_cast<unsigned char>(bytes[starts[i]]) & 0xF;
    if (count == 0xF) {
      const auto marker = BigEndian(bytes, at, 1);
      if (!marker || *marker >> 4 != 0x1 || (*marker & 0xF) > 3) return damaged();
      const std::uint64_t size = 1u << (*marker & 0xF);
      const auto length = at + 1 < table ? BigEndian(bytes, at + 1, size) : std::nullopt;
      if (!length) return damaged();
      count = *length;
      at += 1 + size;
    }
    const std::uint64_t unit = type == kAscii   ? 1
                               : type == kUtf16 ? 2
                               : type == kDict  ? 2 * refSize
                                                : refSize;
    if (at > table || count > (table - at) / unit) return damaged();
    if (type == kAscii || type == kUtf16) {
      for (std::uint64_t c = 0; c < count; ++c)
        if (*BigEndian(bytes, at + c * unit, unit) == 0)
          return engine::Fail("a key or string of the property list holds a NUL character");
      continue;
    }
    if (++containers > kMaxContainers) return TooManyContainers();
    // A container met twice would be built twice, and its containers twice each, and so on.
    for (std::uint64_t r = 0; r < count * unit / refSize; ++r) {
      const std::uint64_t ref = *BigEndian(bytes, at + r * refSize, refSize);
      if (ref >= objects || ref == top) return damaged();
      const unsigned refType = kind(ref);
      if (refType != kArray && refType != kSet && refType != kDict) continue;
      if (referred[ref])
        return engine::Fail("the binary property list refers to one array or dictionary twice");
      referred[ref] = true;
    }
  }
  return {};
}

engine::Result<> CheckList(std::string_view bytes) {
  if (bytes.empty()) return engine::Fail("the property list is empty");
  if (bytes.size() > kMaxBytes)
    return engine::Fail("the property list has " + std::to_string(bytes.size()) + " bytes, more than " +
                        std::to_string(kMaxBytes));
  return bytes.starts_with("bplist") ? CheckBinaryList(bytes) : CheckXmlList(bytes);
}

// [SECTION] Values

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
  if (auto checked = CheckList(bytes); !checked) return engine::Fail(checked.Reason());
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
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
    std::string name = key;
    std::free(key);
    if (!value) continue;
    if (auto text = TextOf(value)) values.insert_or_assign(std::move(name), std::move(*text));
  }
  std::free(it);
  return values;
}

float LocalConfiguration::Seconds(std::string_view key, std::string_view text, float fallback) {
  if (text.empty()) return fallback;
  if (const auto seconds = ads::ParseDecimal(text); seconds && *seconds >= 0 && *seconds <= kMaxSeconds)
    return static_cast<float>(*seconds);
  Log::Warning("SDK local configuration: \"" + std::string(key) + "\" is \"" + std::string(text) +
               "\", not a number of seconds from 0 to " + InvariantReal(kMaxSeconds) + "; using " +
               InvariantReal(fallback));
  return fallback;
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
