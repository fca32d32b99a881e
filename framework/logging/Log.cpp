/*
 * Creates the single logger on demand and feeds it the messages that do not come through the
 * header's inline calls: lines of the engine console and format strings with an argument list.
 * Both end in Logger::Write, which renders a text only when an output accepts it. Two EngineOutput
 * flags keep engine lines from circling between the console and the logger.
 */
#include "framework/logging/Log.h"

#include <fmt/args.h>

#include <atomic>
#include <stdexcept>

#include "framework/core/Exceptions.h"

namespace framework::logging {
namespace {
std::atomic<bool> g_created{false};
}

Logger& Log::Instance() {
  // Never destroyed: objects torn down at exit may still log.
  static Logger* logger = [] {
    auto* l = new Logger();
    g_created.store(true, std::memory_order_release);
    return l;
  }();
  return *logger;
}

bool Log::IsCreated() {
  // Lets a caller ask without creating the logger, which Instance() would do.
  return g_created.load(std::memory_order_acquire);
}

std::string Log::Format(std::string_view format, fmt::format_args args) {
  try {
    return fmt::vformat(format, args);
  } catch (const fmt::format_error& e) {
    core::Exceptions::Throw(
        std::invalid_argument("Log format string '" + std::string(format) + "' is invalid: " + e.what()));
    return std::string(format);
  }
}

void Log::EngineLine(engine::LogType type, std::string_view text) {
  const Severity severity = type == engine::LogType::Error     ? Severity::Error
                            : type == engine::LogType::Warning ? Severity::Warning
                                                               : Severity::Info;
  if (EngineOutput::writingEngineLine) return;  // the logger's own line, every output has it
  const bool outer = !EngineOutput::forwardingEngineLine;
  EngineOutput::forwardingEngineLine = true;
  Instance().Write(severity, Logger::DefaultPriority, nullptr, CallSite(), MessageText::View(text));
  // A nested call leaves the flag set, since the outer line is still being written.
  if (outer) EngineOutput::forwardingEngineLine = false;
}

void Log::WriteList(Severity severity, std::uint32_t priority, const engine::Object* context,
                    const FormatString& f, const std::vector<std::string>& args) {
  const auto build = [&]() -> std::string {
    // Holds references to the strings in args, not copies; Write renders before it returns, so
    // they live long enough.
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    for (const auto& a : args)
      store.push_back(std::cref(a));
    return Format(f.text, store);
  };
  Instance().Write(severity, priority, context, f.site, MessageText::Build(build, true));
}

}  // namespace framework::logging
