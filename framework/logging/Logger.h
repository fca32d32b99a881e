#pragma once
// The logger behind the Log facade: sends every message to the active output configurations, each
// with its own filter (severity mask, then the most specific matching category entry).
//
// Threads: configuration changes (AddConfig, RemoveConfig, loaders) belong to the main thread.
// Messages may come from any thread: each one works on an immutable snapshot of the active
// configurations, so a change made meanwhile on the main thread never pulls a list out from under
// a worker that is logging. Taking the snapshot is the only locked step, and it is a pointer copy.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/logging/CallSite.h"
#include "framework/logging/LoggerOutputConfig.h"

namespace engine {
class Object;
}

namespace framework::logging {

// The text of one message, produced only for outputs that write it. `render` either answers a view
// of text that outlives the call, or fills `buffer` and answers a view of it.
struct MessageText {
  using Render = std::string_view (*)(const void* source, std::string& buffer);
  const void* source = nullptr;
  Render render = nullptr;
  // Whether one rendering serves every output (formatted text) or each output renders anew
  // (message builders are called once per output that writes).
  bool shareBetweenOutputs = true;

  static MessageText View(const std::string_view& text) {
    return {&text, [](const void* s, std::string&) { return *static_cast<const std::string_view*>(s); },
            true};
  }
  // `builder` returns the text; it must outlive the Write call.
  template <class F>
  static MessageText Build(const F& builder, bool shareBetweenOutputs) {
    return {&builder,
            [](const void* s, std::string& buffer) -> std::string_view {
              buffer = (*static_cast<const F*>(s))();
              return buffer;
            },
            shareBetweenOutputs};
  }
};

class Logger {
 public:
  static constexpr std::uint32_t DefaultPriority = 0;
  static constexpr std::string_view logClassName = "framework.logging.Log";
  static constexpr std::string_view loggerClassName = "framework.logging.Logger";

  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Takes a loader: listens to its changes and adds the configuration it loads.
  void AddLoader(std::unique_ptr<ILoggerOutputConfigLoader> loader);
  // Drops the loader and the configuration it gave last (its application run is over).
  void RemoveLoader(const ILoggerOutputConfigLoader* loader);

  void AddConfig(std::shared_ptr<const ILoggerOutputConfig> config);
  void RemoveConfig(const ILoggerOutputConfig* config);
  // Replaces the built-in configuration (DefaultOutputConfig, the engine's console): a program that
  // shows the engine's console itself gives the outputs that stand for it. Null restores the
  // default. Main thread.
  void SetBuiltInConfig(std::shared_ptr<const ILoggerOutputConfig> config);

  bool AutogenerateCategories() const { return autogenerate_.load(std::memory_order_relaxed); }
  void SetAutogenerateCategories(bool on) { autogenerate_.store(on, std::memory_order_relaxed); }

  // The filter decision for the default output configuration (config null) or for the active
  // configuration of `config` (true when it is not active).
  bool CanDisplayLog(const ILoggerOutputConfig* config, std::uint32_t priority, Severity severity,
                     const CallSite& site) const;

  void Write(Severity severity, std::uint32_t priority, const engine::Object* context, const CallSite& site,
             const MessageText& text) const;

  // Every active output writes out what it holds back (end of a frame, exit).
  void Flush() const;

  // From now on every output of this class writes the severities of `mask`, whatever the
  // configurations say (the command line's choice of what the console shows); nullopt goes back to
  // the configured masks. Main thread.
  void SetTypeFilterOverride(std::string_view outputType, std::optional<Severity> mask);

  std::size_t ActiveConfigurationCount() const;

 private:
  struct Target {
    std::string outputType;
    std::shared_ptr<ILoggerOutput> output;
    Severity configured = kDefaultSeverityMask;  // as the configuration says
    Severity typeFilter = kDefaultSeverityMask;  // in force (an override may replace it)
  };
  struct OutputConfiguration {
    std::shared_ptr<const ILoggerOutputConfig> config;
    // The configuration's own output first, then its additional outputs.
    std::vector<Target> targets;
    std::vector<CategoryConfig> categories;  // most specific first, no duplicate names
    bool disablesBuiltIn = false;
  };
  struct State {
    std::vector<std::shared_ptr<const OutputConfiguration>> active;
    std::shared_ptr<const OutputConfiguration> defaultConfiguration;
  };
  struct Loader {
    std::unique_ptr<ILoggerOutputConfigLoader> loader;
    bool gaveConfig = false;
    std::shared_ptr<const ILoggerOutputConfig> config;  // the one it gave last
  };
  // The categories of one message, worked out at most once and only when a filter needs them.
  struct LazyCategory {
    explicit LazyCategory(const CallSite& callSite) : site(callSite) {}
    const CallSite& site;
    const std::string* value = nullptr;
    const std::string& Get();
  };

  std::shared_ptr<const OutputConfiguration> ProcessConfig(
      const std::shared_ptr<const ILoggerOutputConfig>& config, const State& state) const;
  bool Passes(const OutputConfiguration& oc, Severity typeFilter, std::uint32_t priority, Severity severity,
              LazyCategory& category) const;
  Severity TypeFilterFor(const std::string& outputType, Severity configured) const;
  void Publish(std::vector<std::shared_ptr<const OutputConfiguration>> active);
  std::shared_ptr<const State> Snapshot() const {
    std::lock_guard lock(stateMutex_);
    return state_;
  }
  void OnLoaderChanged(const ILoggerOutputConfigLoader* loader,
                       const std::shared_ptr<const ILoggerOutputConfig>& newConfig,
                       const std::shared_ptr<const ILoggerOutputConfig>& oldConfig);
  void Warn(std::string_view message) const;

  std::shared_ptr<const OutputConfiguration> builtInOutputConfiguration_;
  // Guards only the copy and the swap of the snapshot pointer, never any logging work.
  mutable std::mutex stateMutex_;
  std::shared_ptr<const State> state_;
  std::atomic<bool> autogenerate_{true};
  std::recursive_mutex changeMutex_;  // serialises configuration changes; logging never takes it
  std::vector<Loader> loaders_;
  std::vector<std::pair<std::string, Severity>> typeFilterOverrides_;  // under changeMutex_
};

}  // namespace framework::logging
