#pragma once
// Log: the static logging facade of the framework, the SDK and the game.
//
//   Log::Info("Consent asked");
//   Log::Warning([&] { return "Queue: " + Describe(queue); });   // built only if written
//   Log::ErrorFormat("'{0}' initialization finished with {1}.", name, "failure");
//   Log::InfoFormat(5, "[CP] {0} ads cached", count);            // priority 5
//
// Each call captures the caller's location at compile time; its namespace, class and method become
// the message's categories ("framework.crosspromo.AdQueue.Advance" and its dotted prefixes), which
// the configured category entries filter on. Format strings use {fmt} syntax with positional
// "{0}"-style placeholders; "{{" and "}}" write braces. Text is produced only for outputs that will
// write it. Any thread may log; configuration calls (AddConfig, RemoveConfig, AddLoader) belong
// to the main thread.
#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Debug.h"
#include "framework/logging/CallSite.h"
#include "framework/logging/Logger.h"

namespace framework::logging {

template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view>;
// A function returning the text, called only when some output writes the message.
template <class F>
concept TextBuilder = std::invocable<const F&> && TextLike<std::invoke_result_t<const F&>> && !TextLike<F>;
template <class T>
concept Formattable = !TextLike<T> && !std::invocable<const T&> && fmt::is_formattable<T>::value;

// A message: text, a builder returning text, or any value {fmt} can format.
class Message {
 public:
  template <TextLike T>
  Message(const T& text, CallSite site = FRAMEWORK_LOG_CALL_SITE)  // NOLINT: implicit by design
      : site_(site) {
    if constexpr (std::is_pointer_v<T>) {
      view_ = text ? std::string_view(text) : std::string_view();
    } else {
      view_ = std::string_view(text);
    }
    text_ = MessageText::View(view_);
  }

  template <TextBuilder F>
  Message(const F& builder, CallSite site = FRAMEWORK_LOG_CALL_SITE)  // NOLINT
      : site_(site) {
    text_ = MessageText{&builder,
                        [](const void* s, std::string& buffer) -> std::string_view {
                          buffer.assign(std::string_view((*static_cast<const F*>(s))()));
                          return buffer;
                        },
                        false};
  }

  template <Formattable T>
  Message(const T& value, CallSite site = FRAMEWORK_LOG_CALL_SITE)  // NOLINT
      : site_(site) {
    text_ = MessageText{&value,
                        [](const void* s, std::string& buffer) -> std::string_view {
                          fmt::format_to(std::back_inserter(buffer), "{}", *static_cast<const T*>(s));
                          return buffer;
                        },
                        true};
  }

  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  const MessageText& Text() const { return text_; }
  const CallSite& Site() const { return site_; }

 private:
  std::string_view view_;
  MessageText text_;
  CallSite site_;
};

// A format string, carrying the caller's location.
struct FormatString {
  template <TextLike S>
  FormatString(const S& format, CallSite callSite = FRAMEWORK_LOG_CALL_SITE)  // NOLINT
      : text(format), site(callSite) {}
  std::string_view text;
  CallSite site;
};

class Log {
 public:
  // The one logger, created on first use.
  static Logger& Instance();
  static bool IsCreated();

  // --- Info / Warning / Error: a message, optionally a priority and optionally a context object.
  static void Info(const Message& m) { Write(Severity::Info, m, Logger::DefaultPriority, nullptr); }
  static void Info(const Message& m, const engine::Object* context) { Write(Severity::Info, m, 0, context); }
  template <std::integral P>
  static void Info(const Message& m, P priority, const engine::Object* context = nullptr) {
    Write(Severity::Info, m, static_cast<std::uint32_t>(priority), context);
  }
  static void Warning(const Message& m) { Write(Severity::Warning, m, Logger::DefaultPriority, nullptr); }
  static void Warning(const Message& m, const engine::Object* context) {
    Write(Severity::Warning, m, 0, context);
  }
  template <std::integral P>
  static void Warning(const Message& m, P priority, const engine::Object* context = nullptr) {
    Write(Severity::Warning, m, static_cast<std::uint32_t>(priority), context);
  }
  static void Error(const Message& m) { Write(Severity::Error, m, Logger::DefaultPriority, nullptr); }
  static void Error(const Message& m, const engine::Object* context) {
    Write(Severity::Error, m, 0, context);
  }
  template <std::integral P>
  static void Error(const Message& m, P priority, const engine::Object* context = nullptr) {
    Write(Severity::Error, m, static_cast<std::uint32_t>(priority), context);
  }

  // --- *Format: a format string and its arguments, optionally preceded by a priority and/or a
  // context; or a format string and an argument list.
  template <class... A>
  static void InfoFormat(FormatString f, const A&... args) {
    WriteFormat(Severity::Info, 0, nullptr, f, args...);
  }
  template <std::integral P, class... A>
  static void InfoFormat(P priority, FormatString f, const A&... args) {
    WriteFormat(Severity::Info, static_cast<std::uint32_t>(priority), nullptr, f, args...);
  }
  template <class... A>
  static void InfoFormat(const engine::Object* context, FormatString f, const A&... args) {
    WriteFormat(Severity::Info, 0, context, f, args...);
  }
  template <std::integral P, class... A>
  static void InfoFormat(P priority, const engine::Object* context, FormatString f, const A&... args) {
    WriteFormat(Severity::Info, static_cast<std::uint32_t>(priority), context, f, args...);
  }
  static void InfoFormat(FormatString f, const std::vector<std::string>& args) {
    WriteList(Severity::Info, 0, nullptr, f, args);
  }

  template <class... A>
  static void WarningFormat(FormatString f, const A&... args) {
    WriteFormat(Severity::Warning, 0, nullptr, f, args...);
  }
  template <std::integral P, class... A>
  static void WarningFormat(P priority, FormatString f, const A&... args) {
    WriteFormat(Severity::Warning, static_cast<std::uint32_t>(priority), nullptr, f, args...);
  }
  template <class... A>
  static void WarningFormat(const engine::Object* context, FormatString f, const A&... args) {
    WriteFormat(Severity::Warning, 0, context, f, args...);
  }
  template <std::integral P, class... A>
  static void WarningFormat(P priority, const engine::Object* context, FormatString f, const A&... args) {
    WriteFormat(Severity::Warning, static_cast<std::uint32_t>(priority), context, f, args...);
  }
  static void WarningFormat(FormatString f, const std::vector<std::string>& args) {
    WriteList(Severity::Warning, 0, nullptr, f, args);
  }

  template <class... A>
  static void ErrorFormat(FormatString f, const A&... args) {
    WriteFormat(Severity::Error, 0, nullptr, f, args...);
  }
  template <std::integral P, class... A>
  static void ErrorFormat(P priority, FormatString f, const A&... args) {
    WriteFormat(Severity::Error, static_cast<std::uint32_t>(priority), nullptr, f, args...);
  }
  template <class... A>
  static void ErrorFormat(const engine::Object* context, FormatString f, const A&... args) {
    WriteFormat(Severity::Error, 0, context, f, args...);
  }
  template <std::integral P, class... A>
  static void ErrorFormat(P priority, const engine::Object* context, FormatString f, const A&... args) {
    WriteFormat(Severity::Error, static_cast<std::uint32_t>(priority), context, f, args...);
  }
  static void ErrorFormat(FormatString f, const std::vector<std::string>& args) {
    WriteList(Severity::Error, 0, nullptr, f, args);
  }

  // The filter decision for the default output configuration, or for the active configuration of
  // `config`, with the caller's categories.
  static bool CanDisplayLog(Severity severity, CallSite site = FRAMEWORK_LOG_CALL_SITE) {
    return Instance().CanDisplayLog(nullptr, Logger::DefaultPriority, severity, site);
  }
  static bool CanDisplayLog(std::uint32_t priority, Severity severity,
                            CallSite site = FRAMEWORK_LOG_CALL_SITE) {
    return Instance().CanDisplayLog(nullptr, priority, severity, site);
  }
  static bool CanDisplayLog(const ILoggerOutputConfig& config, Severity severity,
                            CallSite site = FRAMEWORK_LOG_CALL_SITE) {
    return Instance().CanDisplayLog(&config, Logger::DefaultPriority, severity, site);
  }
  static bool CanDisplayLog(const ILoggerOutputConfig& config, std::uint32_t priority, Severity severity,
                            CallSite site = FRAMEWORK_LOG_CALL_SITE) {
    return Instance().CanDisplayLog(&config, priority, severity, site);
  }

  static void AddConfig(std::shared_ptr<const ILoggerOutputConfig> config) {
    Instance().AddConfig(std::move(config));
  }
  static void RemoveConfig(const ILoggerOutputConfig& config) { Instance().RemoveConfig(&config); }
  static void SetBuiltInConfig(std::shared_ptr<const ILoggerOutputConfig> config) {
    Instance().SetBuiltInConfig(std::move(config));
  }
  static void AddLoader(std::unique_ptr<ILoggerOutputConfigLoader> loader) {
    Instance().AddLoader(std::move(loader));
  }
  static void RemoveLoader(const ILoggerOutputConfigLoader* loader) { Instance().RemoveLoader(loader); }
  static bool AutogenerateCategories() { return Instance().AutogenerateCategories(); }
  static void SetAutogenerateCategories(bool on) { Instance().SetAutogenerateCategories(on); }

  // --- The host's side: what the console shows, the clock of the log file, the end of a frame.
  // Every output of this class writes `mask` instead of what the configuration says (nullopt: the
  // configuration again).
  static void SetTypeFilterOverride(std::string_view outputType, std::optional<Severity> mask) {
    Instance().SetTypeFilterOverride(outputType, mask);
  }
  // The simulated second the file output stamps its lines with.
  static void SetSimulatedSeconds(double seconds) { logging::SetSimulatedSeconds(seconds); }
  // End of a frame, or exit: the outputs write out what they hold back.
  static void Flush() { Instance().Flush(); }
  // A line of the engine's console, handed to the outputs like a message of its severity (no
  // categories: the severity masks alone decide). The host makes this the engine console's sink, so
  // engine, SDK and game lines reach the same console and file as the framework's. The engine
  // output does not write them back there, and what it writes there is not handed back.
  static void EngineLine(engine::LogType type, std::string_view text);

 private:
  static void Write(Severity severity, const Message& m, std::uint32_t priority,
                    const engine::Object* context) {
    Instance().Write(severity, priority, context, m.Site(), m.Text());
  }

  template <class... A>
  static void WriteFormat(Severity severity, std::uint32_t priority, const engine::Object* context,
                          const FormatString& f, const A&... args) {
    const auto build = [&]() -> std::string { return Format(f.text, fmt::make_format_args(args...)); };
    Instance().Write(severity, priority, context, f.site, MessageText::Build(build, true));
  }
  static void WriteList(Severity severity, std::uint32_t priority, const engine::Object* context,
                        const FormatString& f, const std::vector<std::string>& args);

  // Formats, and turns a bad format string into a soft error plus the unformatted text, so a
  // mistake in a log line never takes the caller down.
  static std::string Format(std::string_view format, fmt::format_args args);
};

}  // namespace framework::logging
