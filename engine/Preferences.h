#pragma once
// The durable key-value preferences store: int, float and string entries under string keys, kept in
// one file in the persistent data folder. Reads and writes act on memory at once; changes reach the
// disk shortly after (bounded delay) or at Save(). Main thread only.
//
// How it keeps progress safe (details in Preferences.cpp):
// - The file is loaded on first access. Each write goes to a temporary file that is fsynced and
//   renamed over the real one, and the folder is fsynced; the copy it replaces is kept beside it as
//   the previous copy. A header line carries the body's length and CRC-32, so a truncated or
//   scribbled file is recognised; loading then falls back to the previous copy, or to an empty store,
//   with one warning. It never crashes on a bad file.
// - A background writer thread does the writing. Snapshots of the values are taken between frames
//   (a task posted to the main-thread queue), so the changes one frame makes reach the disk together.
//   When no frame loop drains that queue (tools, plain tests), the writer takes the snapshot itself
//   after a short grace period. Changes only mark the store; a snapshot is taken when a save is
//   asked for (Save, FlushSoon) or the flush delay has passed, never once per change, and the file
//   is encoded into buffers kept from the last write.
// - Get* of an existing key does not allocate (GetString only when the text is longer than the
//   string's inline buffer); Set* may.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/Result.h"

namespace engine {

// The three kinds of entry the store holds.
enum class PrefKind { Int, Float, String };

class PlayerPrefs {
 public:
  static int GetInt(std::string_view key, int defaultValue = 0);
  static float GetFloat(std::string_view key, float defaultValue = 0.0f);
  static std::string GetString(std::string_view key, std::string_view defaultValue = {});
  static void SetInt(std::string_view key, int value);
  static void SetFloat(std::string_view key, float value);
  static void SetString(std::string_view key, std::string_view value);
  static bool HasKey(std::string_view key);
  // The kind of the entry under `key`; empty when there is none. Get* of another kind answers its
  // default, so a reader that finds a value of the wrong kind can tell it from a missing one.
  static std::optional<PrefKind> GetKind(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  // Writes everything to disk now; when it returns, the current values survive a crash.
  static void Save();
  // Sends the current values to the disk without the flush delay and without waiting: the writer
  // takes them at the next frame boundary, or, when it wrote less than 100 ms ago, at the first one
  // after those 100 ms, so a burst of flushes costs one write. Cheap enough to call on every change
  // that matters.
  static void FlushSoon();
  // Whether the newest write reached the disk: fails, with the reason, when it did not and no write
  // has succeeded since (a full disk, an unwritable folder). The store keeps retrying on its own, so
  // this turns good again once the disk takes a write. Call it after Save() to know whether the
  // current values are safe.
  static Result<> LastWrite();

  // Flushes and forgets the loaded file (engine shut-down). The next access loads again from
  // Application::PersistentDataPath().
  static void Close();
};

// The file format and loader, exposed for the tests, the kill test and the fuzz driver. Nothing here
// touches the live store unless it says so.
namespace detail {

using PrefValue = std::variant<int, float, std::string>;
using PrefEntries = std::map<std::string, PrefValue, std::less<>>;

// File names inside the persistent data folder.
inline constexpr std::string_view kPreferencesFile = "playerprefs.txt";
inline constexpr std::string_view kPreviousFile = "playerprefs.txt.prev";
inline constexpr std::string_view kTemporaryFile = "playerprefs.txt.tmp";

// Parses a whole preferences file (header line and body). Fails, saying what is wrong, when the bytes
// are not a complete, intact file of this format. Never throws, whatever the bytes.
Result<PrefEntries> ParsePreferences(std::string_view bytes);
// The file for these entries; ParsePreferences gives them back exactly (floats bit for bit).
std::string EncodePreferences(const PrefEntries& entries);
// Puts the header (length and checksum) in front of a body, as EncodePreferences does.
std::string FramePreferencesBody(std::string_view body);

// What loading a folder found: the entries to use and, when the main file was damaged or missing
// beside a previous copy, the one warning to log (empty when all was well or the folder was new).
struct LoadedPreferences {
  PrefEntries entries;
  std::string warning;
  // The main file could not be used, so the next write must not keep it as the previous copy.
  bool mainFileUnusable = false;
};
// The loader PlayerPrefs uses on first access; pure (reads files, logs nothing, starts nothing).
LoadedPreferences LoadPreferencesFolder(const std::filesystem::path& folder);

// How long a change may wait in memory before the writer flushes it, how long the writer then waits
// for a frame boundary before taking the snapshot itself, and how long after a write a FlushSoon
// waits, so that the flushes asked for meanwhile go in one write. Defaults 1 s, 250 ms and 100 ms.
// Tests change them; takes effect at the next load. Main thread only.
void SetFlushTiming(std::chrono::milliseconds delay, std::chrono::milliseconds frameGrace,
                    std::chrono::milliseconds flushSoonSpacing = std::chrono::milliseconds(100));

// How many writes of the file the stores of this process have attempted (each one snapshot).
std::uint64_t WritesAttempted();

}  // namespace detail
}  // namespace engine
