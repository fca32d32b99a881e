/*
 * Measures named spans by storing a start tick per name and logging the difference when the span
 * ends. StartExecution must come before EndExecution for a name; an unmatched call is logged and
 * otherwise ignored.
 */
#include "framework/core/Performance.h"

#include <chrono>

#include "framework/logging/Log.h"

namespace framework::core {
namespace {
// The steady clock does not jump when the system time is changed, so differences between two
// readings are not negative.
std::int64_t NowTicks() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void Performance::StartExecution(std::string_view name) {
  // The first start wins: a second start under a running name keeps the earlier time.
  if (registered_.contains(name)) {
    logging::Log::InfoFormat("The key {0} already is measured. ignoring", name);
    return;
  }
  registered_.emplace(std::string(name), NowTicks());
}

void Performance::EndExecution(std::string_view name) {
  auto it = registered_.find(name);
  if (it == registered_.end()) {
    logging::Log::InfoFormat("The key {0} already not being currently measured. ignoring", name);
    return;
  }
  // Ticks are 100 ns, so 1e7 make a second: 5,000,000 ticks give 0.5 s, logged as about 30 frames.
  const double seconds = static_cast<double>(NowTicks() - it->second) / 1e7;
  // Erasing the entry lets the same name be measured again.
  registered_.erase(it);
  // One frame at 60 frames per second, as single precision gives it.
  const double frame = static_cast<double>(1.0f / 60.0f);
  logging::Log::InfoFormat("Execution of {0} ended. Measured time: {1}. Approx: {2} 60FPS frames", name,
                           seconds, seconds / frame);
}

}  // namespace framework::core
