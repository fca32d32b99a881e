#pragma once
// Where log messages end up. The configuration names an output by its full class name; the
// classes it may name are those in OutputTypes(), which starts with the two built-in outputs and
// can be given more by the composition root.
#include <cstdint>
#include <string_view>

#include "framework/core/TypeRegistry.h"
#include "framework/logging/Severity.h"

namespace engine {
class Object;
}

namespace framework::logging {

class ILoggerOutput {
 public:
  virtual ~ILoggerOutput() = default;
  // May be called from any thread.
  virtual void Log(std::string_view message, std::uint32_t priority, Severity severity,
                   const engine::Object* context) = 0;
  void Log(std::string_view message, std::uint32_t priority, Severity severity) {
    Log(message, priority, severity, nullptr);
  }
};

// Writes to the engine's console (engine::Debug) with the matching level. The engine's console has
// no context-carrying entry, so a context object does not change what is written.
class EngineOutput final : public ILoggerOutput {
 public:
  static constexpr std::string_view TypeName = "framework.logging.EngineOutput";
  using ILoggerOutput::Log;
  void Log(std::string_view message, std::uint32_t priority, Severity severity,
           const engine::Object* context) override;
};

// Writes each message as one line to the standard output.
class ConsoleOutput final : public ILoggerOutput {
 public:
  static constexpr std::string_view TypeName = "framework.logging.ConsoleOutput";
  using ILoggerOutput::Log;
  void Log(std::string_view message, std::uint32_t priority, Severity severity,
           const engine::Object* context) override;
};

// The output classes configuration may name. Fill it before the logger configuration is loaded;
// main thread only.
core::TypeRegistry& OutputTypes();

}  // namespace framework::logging
