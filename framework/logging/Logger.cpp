/*
 * Routes each message to the outputs of the active configurations, filtered by severity, category
 * and priority. Configuration changes take changeMutex_, edit a copy of the active list and hand
 * it to Publish, which swaps in a new State under stateMutex_. Write, CanDisplayLog and Flush work
 * on a snapshot they hold, so a change does not alter the lists they walk. Loaders reach AddConfig
 * and RemoveConfig with changeMutex_ already held, so that mutex has to let the same thread lock
 * it again.
 */
#include "framework/logging/Logger.h"

#include <algorithm>
#include <map>
#include <utility>

#include "framework/core/Exceptions.h"

namespace framework::logging {
namespace {

// Depth of a dotted category: "a.b.c" gives 3, and a name without dots, even an empty one, gives
// 1.
std::size_t PartCount(std::string_view category) {
  return static_cast<std::size_t>(std::count(category.begin(), category.end(), '.')) + 1;
}

}  // namespace

// Works out the category on first use, so a message rejected by its severity does not pay for it.
// The result points into a map node, which stays put as the map grows but belongs to this thread,
// so a LazyCategory must not be handed to another one.
const std::string& Logger::LazyCategory::Get() {
  if (!value) {
    // Call sites are the program's own fixed strings, so each is worked out once per thread rather
    // than on every line it logs.
    thread_local std::map<std::pair<const char*, const char*>, std::string> known;
    auto [it, added] = known.try_emplace({site.function, site.file});
    if (added) it->second = CategoryOf(site);
    value = &it->second;
  }
  return *value;
}

Logger::Logger() {
  // No state is published yet, so Write would drop a warning raised in here.
  builtInOutputConfiguration_ = ProcessConfig(std::make_shared<DefaultOutputConfig>(), State{});
  Publish({builtInOutputConfiguration_});
}

Logger::~Logger() = default;

// The default configuration, which CanDisplayLog uses when no config is named, is the first active
// one that disables the built-in output, or else the built-in one. builtInOutputConfiguration_
// therefore has to be up to date before the call.
void Logger::Publish(std::vector<std::shared_ptr<const OutputConfiguration>> active) {
  auto state = std::make_shared<State>();
  state->active = std::move(active);
  state->defaultConfiguration = builtInOutputConfiguration_;
  for (const auto& oc : state->active) {
    if (oc->disablesBuiltIn) {
      state->defaultConfiguration = oc;
      break;
    }
  }
  std::shared_ptr<const State> old;
  {
    std::lock_guard lock(stateMutex_);
    old = std::exchange(state_, std::move(state));
  }
  // The old snapshot (and outputs nobody uses any more) is released outside the lock.
}

void Logger::Warn(std::string_view message) const {
  Write(Severity::Warning, DefaultPriority, nullptr, CallSite(), MessageText::View(message));
}

// Turns a config into targets and sorted, unique categories without publishing anything. Returns
// null, after a warning, when the same config object is already active; callers then leave the
// state as it is.
std::shared_ptr<const Logger::OutputConfiguration> Logger::ProcessConfig(
    const std::shared_ptr<const ILoggerOutputConfig>& config, const State& state) const {
  for (const auto& oc : state.active) {
    if (oc->config == config) {
      Warn("You are trying to load already loaded config.");
      return nullptr;
    }
  }
  auto oc = std::make_shared<OutputConfiguration>();
  oc->config = config;
  oc->disablesBuiltIn = config->DisableBuiltInOutput();
  std::vector<OutputChoice> choices{{config->OutputProviderType(), config->TypeFilter()}};
  for (auto& more : config->AdditionalOutputs())
    choices.push_back(std::move(more));
  for (auto& choice : choices) {
    // Looked up here because the next line moves the type name out of choice.
    const Severity inForce = TypeFilterFor(choice.outputType, choice.typeFilter);
    Target target{std::move(choice.outputType), nullptr, choice.typeFilter, inForce};
    // Configurations naming the same output class share one output object.
    if (!target.outputType.empty()) {
      const auto sharedIn = [&](const std::vector<Target>& targets) -> std::shared_ptr<ILoggerOutput> {
        for (const auto& t : targets)
          if (t.outputType == target.outputType && t.output) return t.output;
        return nullptr;
      };
      for (const auto& other : state.active)
        if (!target.output) target.output = sharedIn(other->targets);
      if (!target.output) target.output = sharedIn(oc->targets);
      if (!target.output) target.output = OutputTypes().Create<ILoggerOutput>(target.outputType);
    }
    oc->targets.push_back(std::move(target));
  }

  if (const auto* categories = config->Categories()) oc->categories = *categories;
  // Deepest categories come first because Passes stops at the first match: with entries for
  // "framework" and "framework.crosspromo", a message from framework.crosspromo.AdQueue is judged
  // by the second. The stable sort keeps equal depths in config order, so the first of two
  // duplicates is the one kept.
  std::stable_sort(oc->categories.begin(), oc->categories.end(),
                   [](const CategoryConfig& a, const CategoryConfig& b) {
                     return PartCount(a.category) > PartCount(b.category);
                   });
  std::vector<std::string> duplicates;
  std::vector<CategoryConfig> unique;
  for (auto& c : oc->categories) {
    const bool seen = std::any_of(unique.begin(), unique.end(),
                                  [&](const CategoryConfig& u) { return u.category == c.category; });
    if (!seen) {
      unique.push_back(std::move(c));
    } else if (std::find(duplicates.begin(), duplicates.end(), c.category) == duplicates.end()) {
      duplicates.push_back(c.category);
    }
  }
  oc->categories = std::move(unique);
  if (!duplicates.empty()) {
    const auto build = [&] {
      std::string text =
          "Output config '" + std::string(config->ConfigTypeName()) + "' contains duplicate categories:\n";
      for (const auto& d : duplicates)
        text += d + "\n";
      text +=
          "First found category will be used and duplicates will be removed. Remove duplicates from config "
          "to get rid of this warning.";
      return text;
    };
    Write(Severity::Warning, DefaultPriority, nullptr, CallSite(), MessageText::Build(build, true));
  }
  return oc;
}

void Logger::AddConfig(std::shared_ptr<const ILoggerOutputConfig> config) {
  if (!config) return;
  std::lock_guard lock(changeMutex_);
  const auto state = Snapshot();
  auto oc = ProcessConfig(config, *state);
  if (!oc) return;
  auto active = state->active;
  // The built-in configuration leaves the list but stays in the member, so RemoveConfig can put it
  // back.
  if (oc->disablesBuiltIn) std::erase(active, builtInOutputConfiguration_);
  active.push_back(std::move(oc));
  Publish(std::move(active));
}

void Logger::SetBuiltInConfig(std::shared_ptr<const ILoggerOutputConfig> config) {
  if (!config) config = std::make_shared<DefaultOutputConfig>();
  std::lock_guard lock(changeMutex_);
  const auto state = Snapshot();
  auto builtIn = ProcessConfig(config, *state);
  if (!builtIn) return;
  auto active = state->active;
  // Finds the entry by the old pointer, so it has to precede the assignment below. While the
  // built-in output is disabled nothing matches, and the new one just waits in the member.
  std::replace(active.begin(), active.end(), builtInOutputConfiguration_, builtIn);
  builtInOutputConfiguration_ = std::move(builtIn);
  Publish(std::move(active));
}

void Logger::RemoveConfig(const ILoggerOutputConfig* config) {
  if (!config) return;
  std::lock_guard lock(changeMutex_);
  const auto state = Snapshot();
  auto active = state->active;
  auto it =
      std::find_if(active.begin(), active.end(), [&](const auto& oc) { return oc->config.get() == config; });
  if (it == active.end()) return;
  const bool disabledBuiltIn = (*it)->disablesBuiltIn;
  active.erase(it);
  // The built-in output returns only when the last configuration that disables it goes: with two
  // of them active, removing one does not bring it back.
  const bool stillDisabled =
      std::any_of(active.begin(), active.end(), [](const auto& oc) { return oc->disablesBuiltIn; });
  if (disabledBuiltIn && !stillDisabled &&
      std::find(active.begin(), active.end(), builtInOutputConfiguration_) == active.end())
    active.push_back(builtInOutputConfiguration_);
  Publish(std::move(active));
}

void Logger::AddLoader(std::unique_ptr<ILoggerOutputConfigLoader> loader) {
  if (!loader) return;
  std::lock_guard lock(changeMutex_);
  ILoggerOutputConfigLoader* raw = loader.get();
  raw->LoggerOutputConfigChangedFrom.Add([this, raw](std::shared_ptr<const ILoggerOutputConfig> newConfig,
                                                     std::shared_ptr<const ILoggerOutputConfig> oldConfig) {
    OnLoaderChanged(raw, newConfig, oldConfig);
  });
  loaders_.push_back({std::move(loader), false, nullptr});
  // A configuration that cannot be loaded costs its outputs, never the program.
  try {
    if (auto config = raw->Load()) {
      AddConfig(config);
      loaders_.back().gaveConfig = true;
      loaders_.back().config = config;
    }
  } catch (const std::exception& e) {
    Write(Severity::Error, DefaultPriority, nullptr, CallSite(),
          MessageText::Build(
              [&] { return "Logger configuration could not be loaded:\n" + core::Exceptions::Describe(e); },
              true));
  }
  // Recomputed over all loaders, not just the new one; a loader whose Load gave no config has no
  // say.
  bool any = false;
  for (const auto& l : loaders_)
    any = any || (l.gaveConfig && l.loader->AutogenerateCategories());
  SetAutogenerateCategories(any);
}

void Logger::RemoveLoader(const ILoggerOutputConfigLoader* loader) {
  std::lock_guard lock(changeMutex_);
  auto it = std::find_if(loaders_.begin(), loaders_.end(),
                         [&](const Loader& l) { return l.loader.get() == loader; });
  if (it == loaders_.end()) return;
  // Has to run before the erase, which destroys the entry holding this config pointer.
  if (it->config) RemoveConfig(it->config.get());
  loaders_.erase(it);
  bool any = false;
  for (const auto& l : loaders_)
    any = any || (l.gaveConfig && l.loader->AutogenerateCategories());
  SetAutogenerateCategories(any);
}

void Logger::OnLoaderChanged(const ILoggerOutputConfigLoader* loader,
                             const std::shared_ptr<const ILoggerOutputConfig>& newConfig,
                             const std::shared_ptr<const ILoggerOutputConfig>& oldConfig) {
  std::lock_guard lock(changeMutex_);
  for (auto& l : loaders_)
    if (l.loader.get() == loader) l.config = newConfig;
  try {
    // Removing first lets the same object arrive as both old and new: AddConfig would reject it
    // while it is still active.
    if (oldConfig) RemoveConfig(oldConfig.get());
    if (newConfig) AddConfig(newConfig);
  } catch (const std::exception& e) {
    Write(Severity::Error, DefaultPriority, nullptr, CallSite(),
          MessageText::Build(
              [&] { return "Logger configuration could not be applied:\n" + core::Exceptions::Describe(e); },
              true));
  }
  bool any = false;
  for (const auto& l : loaders_)
    any = any || l.loader->AutogenerateCategories();
  SetAutogenerateCategories(any);
}

Severity Logger::TypeFilterFor(const std::string& outputType, Severity configured) const {
  for (const auto& [type, mask] : typeFilterOverrides_)
    if (type == outputType) return mask;
  return configured;
}

void Logger::SetTypeFilterOverride(std::string_view outputType, std::optional<Severity> mask) {
  std::lock_guard lock(changeMutex_);
  // Erasing first keeps one override per output type at most, and with nullopt it is all that is
  // needed to return to the configured mask.
  std::erase_if(typeFilterOverrides_, [&](const auto& o) { return o.first == outputType; });
  if (mask) typeFilterOverrides_.emplace_back(outputType, *mask);
  // The active configurations are rebuilt with the masks now in force; the built-in one keeps its
  // identity, which AddConfig and RemoveConfig look for.
  const auto refilter = [this](const std::shared_ptr<const OutputConfiguration>& oc) {
    // Other threads may still be reading the published configuration, so a copy is changed. It
    // keeps the same outputs, and the configured masks it carries let a later call undo the
    // override.
    auto copy = std::make_shared<OutputConfiguration>(*oc);
    for (auto& target : copy->targets)
      target.typeFilter = TypeFilterFor(target.outputType, target.configured);
    return std::shared_ptr<const OutputConfiguration>(std::move(copy));
  };
  const auto state = Snapshot();
  const auto oldBuiltIn = builtInOutputConfiguration_;
  builtInOutputConfiguration_ = refilter(oldBuiltIn);
  std::vector<std::shared_ptr<const OutputConfiguration>> active;
  for (const auto& oc : state->active)
    active.push_back(oc == oldBuiltIn ? builtInOutputConfiguration_ : refilter(oc));
  Publish(std::move(active));
}

// Tests the severity first and asks for the category only when there are entries to compare it
// with. The first matching entry decides alone, by its own mask and an inclusive minimum: with
// minimumPriority 5, priority 5 passes and 4 does not. A message without a category, or matching
// no entry, passes on the target's mask.
bool Logger::Passes(const OutputConfiguration& oc, Severity typeFilter, std::uint32_t priority,
                    Severity severity, LazyCategory& category) const {
  if (!Any(severity & typeFilter)) return false;
  if (oc.categories.empty() || !AutogenerateCategories()) return true;
  const std::string& longest = category.Get();
  if (longest.empty()) return true;
  for (const auto& c : oc.categories)
    if (HasCategory(longest, c.category))
      return Any(severity & c.logTypeFilter) && priority >= c.minimumPriority;
  return true;
}

bool Logger::CanDisplayLog(const ILoggerOutputConfig* config, std::uint32_t priority, Severity severity,
                           const CallSite& site) const {
  const auto state = Snapshot();
  const OutputConfiguration* oc = nullptr;
  if (!config) {
    oc = state->defaultConfiguration.get();
  } else {
    for (const auto& a : state->active)
      if (a->config.get() == config) oc = a.get();
  }
  if (!oc) return true;
  LazyCategory category(site);
  // Only the first target's mask counts. There is one, because ProcessConfig starts its list with
  // the config's own output.
  return Passes(*oc, oc->targets.front().typeFilter, priority, severity, category);
}

void Logger::Write(Severity severity, std::uint32_t priority, const engine::Object* context,
                   const CallSite& site, const MessageText& text) const {
  const auto state = Snapshot();
  if (!state) return;  // still being built
  LazyCategory category(site);
  std::string buffer;
  std::string_view rendered;
  bool haveText = false;
  for (const auto& oc : state->active) {
    for (const auto& target : oc->targets) {
      if (!target.output || !Passes(*oc, target.typeFilter, priority, severity, category)) continue;
      // The first target that accepts the message triggers the rendering; later ones reuse the
      // text unless the message forbids sharing. When none accepts, the builder does not run.
      if (!haveText || !text.shareBetweenOutputs) {
        buffer.clear();
        rendered = text.render(text.source, buffer);
        haveText = true;
      }
      target.output->Log(rendered, priority, severity, context);
    }
  }
}

void Logger::Flush() const {
  const auto state = Snapshot();
  if (!state) return;
  // A shared output is flushed once per configuration using it; the second time finds nothing held.
  for (const auto& oc : state->active)
    for (const auto& target : oc->targets)
      if (target.output) target.output->Flush();
}

std::size_t Logger::ActiveConfigurationCount() const {
  return Snapshot()->active.size();
}

}  // namespace framework::logging
