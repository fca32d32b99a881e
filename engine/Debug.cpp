/*
 * Sends each log line to the installed sink, or to stderr when there is none, with one mutex
 * guarding both the sink and the writing.
 */
#include "engine/Debug.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace engine {
namespace {
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
Debug::Sink& CurrentSink() {
  static Debug::Sink sink;
  return sink;
}
}  // namespace

void Debug::Write(LogType type, std::string_view message) {
  // Held while the sink runs, and not recursive: a sink must not log or call SetSink.
  std::lock_guard lock(SinkMutex());
  if (auto& sink = CurrentSink()) {
    sink(type, message);
    return;
  }
  const char* prefix = type == LogType::Error ? "error: " : type == LogType::Warning ? "warning: " : "";
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(message.size()), message.data());
}

void Debug::LogCurrentException(std::string_view context) {
  std::string line(context);
  try {
    // Rethrows the exception being handled to learn its type; outside a catch block this would
    // terminate.
    throw;
  } catch (const std::exception& e) {
    line += e.what();
  } catch (...) {
    line += "an exception that is no std::exception";
  }
  LogError(line);
}

Debug::Sink Debug::SetSink(Sink sink) {
  std::lock_guard lock(SinkMutex());
  auto previous = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return previous;
}

}  // namespace engine
