#pragma once
// A stopwatch keyed by name, for rough measurements in logs. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace framework::core {

class Performance {
 public:
  static void StartExecution(std::string_view name);
  // Logs "Execution of <name> ended. Measured time: <seconds>. Approx: <frames> 60FPS frames".
  static void EndExecution(std::string_view name);

  // Name → start time in ticks of 100 ns.
  static const std::map<std::string, std::int64_t, std::less<>>& RegisteredExecutions() {
    return registered_;
  }

 private:
  static inline std::map<std::string, std::int64_t, std::less<>> registered_;
};

}  // namespace framework::core
