/*
 * Implements the two built-in outputs, one writing to the engine's console and one to standard
 * output, and the registry through which configurations find them by class name.
 */
#include "framework/logging/LoggerOutput.h"

#include <cstdio>

#include "engine/Debug.h"

namespace framework::logging {

void EngineOutput::Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) {
  switch (severity) {
    case Severity::Error:
      engine::Debug::LogError(message);
      break;
    case Severity::Warning:
      engine::Debug::LogWarning(message);
      break;
    case Severity::Info:
      engine::Debug::Log(message);
      break;
    // A value that is not exactly one of the three levels, such as a combined mask, writes
    // nothing.
    default:
      break;
  }
}

void ConsoleOutput::Log(std::string_view message, std::uint32_t, Severity severity, const engine::Object*) {
  if (severity != Severity::Info && severity != Severity::Warning && severity != Severity::Error) return;
  // One call per line, so lines from several threads do not interleave.
  std::fprintf(stdout, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stdout);
}

core::TypeRegistry& OutputTypes() {
  // Built on the first call, so other static initialisers can use it whatever their order.
  static core::TypeRegistry types = [] {
    core::TypeRegistry t;
    t.Register<EngineOutput, ILoggerOutput>();
    t.Register<ConsoleOutput, ILoggerOutput>();
    return t;
  }();
  return types;
}

}  // namespace framework::logging
