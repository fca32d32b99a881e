#pragma once
// Readers for text that comes from outside: files in the data and content folders, device
// profiles, server answers. Whatever such text holds, reading it ends in a value or a reason, never
// an exception, a hang or unbounded memory or stack:
//
// - ReadBoundedFile reads regular files only, up to a size cap. A FIFO, a device (/dev/zero) or a
//   folder in a file's place is refused without waiting on it (it is opened non-blocking).
// - ParseBoundedJson parses JSON within a size cap and a nesting depth: the parse stops at the first
//   value nested deeper (nlohmann's parser itself does not recurse, but dump(), comparisons and the
//   walks of its callers do), so later code can walk what it gets without a depth check.
// - ParseFlatJson is the form for documents that hold only plain values (strings, numbers, booleans,
//   null) in one object or list, such as key-value maps: a nested value there is refused by name.
//
// Reasons are short phrases for a log line ("not a regular file", "the JSON nests deeper than 64
// levels"); callers put the file or source in front. Any thread.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Result.h"

namespace engine {

// Files bigger than this are not read whole: content, profiles and stored state stay far below it.
inline constexpr std::size_t kMaxFileBytes = 16u << 20;

// The text of the regular file at `path`, when it has at most `maxBytes`. Missing is a failure too
// ("does not exist").
Result<std::string> ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxFileBytes);
// The same, but a missing file (or a missing folder on the way) is no error: empty.
Result<std::optional<std::string>> ReadBoundedFileIfPresent(const std::filesystem::path& path,
                                                            std::size_t maxBytes = kMaxFileBytes);

struct JsonLimits {
  std::size_t maxBytes = kMaxFileBytes;
  // Containers inside each other, the outermost counted: `{"a": [1]}` is 2 deep, a plain value 0.
  int maxDepth = 64;
};

// The JSON value in `text`, or why there is none: a syntax error (the parser's message), a number
// no double can hold ("1e400"), invalid UTF-8 in a string, more than `maxBytes`, or a nesting deeper
// than `maxDepth`.
Result<nlohmann::json> ParseBoundedJson(std::string_view text, JsonLimits limits = {});
// JSON whose object or list holds plain values only; a nested value is refused, naming its key.
// (Whether the text must be an object or a list is the caller's to check.)
Result<nlohmann::json> ParseFlatJson(std::string_view text, std::size_t maxBytes = kMaxFileBytes);

}  // namespace engine
