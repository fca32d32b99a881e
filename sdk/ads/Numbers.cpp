/*
 * Reads and changes the counts kept in the preferences store, clamping them both when they are
 * read and before they are written.
 */
#include "sdk/ads/Numbers.h"

#include <algorithm>
#include <string>

#include "engine/Preferences.h"
#include "framework/logging/Log.h"

namespace sdk::ads {

int StoredCount(const char* key) {
  const int stored = engine::PlayerPrefs::GetInt(key, 0);
  const int count = std::clamp(stored, 0, kMaxStoredCount);
  if (count != stored)
    framework::logging::Log::Warning("Stored count \"" + std::string(key) + "\" is " +
                                     std::to_string(stored) + ", outside 0 to " +
                                     std::to_string(kMaxStoredCount) + "; using " + std::to_string(count));
  return count;
}

int AddToStoredCount(const char* key, int delta) {
  // Both within the count's range after the clamps, so the sum stays within int.
  const int count =
      std::clamp(StoredCount(key) + std::clamp(delta, -kMaxStoredCount, kMaxStoredCount), 0, kMaxStoredCount);
  // A count of 0 with a delta of -1 is stored as 0, and one at the upper bound stays there when
  // more is added.
  engine::PlayerPrefs::SetInt(key, count);
  return count;
}

}  // namespace sdk::ads
