/*
 * A capture swaps its own sink into the engine's debug output when built, records each line with
 * its log type, and puts the earlier sink back when destroyed. The logging threads and the reading
 * methods share one list behind a mutex. Captures that overlap must end in reverse order of
 * creation, or the wrong sink is left installed.
 */
#pragma once
// Captures what reaches the engine's console (the logger's built-in output and soft errors), from
// any thread, for the duration of a test.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Debug.h"

namespace framework_tests {

struct ConsoleLine {
  engine::LogType type;
  std::string text;
  bool operator==(const ConsoleLine&) const = default;
};

class ConsoleCapture {
 public:
  ConsoleCapture() {
    previous_ = engine::Debug::SetSink([this](engine::LogType type, std::string_view text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({type, std::string(text)});
    });
  }
  ~ConsoleCapture() { engine::Debug::SetSink(std::move(previous_)); }
  // The installed sink holds this object's address, so the object must stay where it was built.
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Returns a copy, so callers loop over it without holding the lock.
  std::vector<ConsoleLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& l : Lines())
      out.push_back(l.text);
    return out;
  }
  std::vector<std::string> Texts(engine::LogType type) const {
    std::vector<std::string> out;
    for (const auto& l : Lines())
      if (l.type == type) out.push_back(l.text);
    return out;
  }
  int Count(std::string_view text) const {
    int n = 0;
    for (const auto& l : Lines())
      n += l.text == text;
    return n;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ConsoleLine> lines_;
  engine::Debug::Sink previous_;
};

}  // namespace framework_tests
