// Fuzzes the framework configuration loader: any bytes as the text of Core/config.json, then what
// start-up does with them — the soft-error setting, the framework's own nodes, a logger configured
// from the "logger" node, and the run-time patching of the tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/Debug.h"
#include "framework/core/ConfigNodes.h"
#include "framework/core/Core.h"
#include "framework/core/Exceptions.h"
#include "framework/logging/Logger.h"
#include "framework/logging/LoggerConfigurator.h"

using namespace framework;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    engine::Debug::SetSink([](engine::LogType, std::string_view) {});
    return true;
  }();
  (void)quiet;

  auto& config = core::Core::Config();
  config.LoadFromText("{}");  // a failed load keeps the old tree: start every input from nothing
  if (!config.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;

  core::Exceptions::Initialize(config.GetPropertyTree(core::DiagnosticsConfig::NodeKey));
  auto facade =
      config.GetDeserializedPropertyTree<core::ServicesFacadeConfig>(core::ServicesFacadeConfig::NodeKey);
  auto diagnostics =
      config.GetDeserializedPropertyTree<core::DiagnosticsConfig>(core::DiagnosticsConfig::NodeKey);
  {
    logging::Logger logger;
    logger.AddLoader(std::make_unique<logging::LoggerConfiguratorOutputLoader>());
    for (const auto& site : {logging::CallSite("Advance", "framework/crosspromo/AdQueue.cpp"),
                             logging::CallSite("void a::b::C::M(int)", ""), logging::CallSite()}) {
      logger.Write(logging::Severity::Info, 3, nullptr, site, logging::MessageText::View("message"));
      logger.CanDisplayLog(nullptr, 0, logging::Severity::Error, site);
    }
    // Patching the tree updates the nodes in place and hands the logger node back to the logger.
    config.Update(*config.Clone());
    config.AddOrUpdateProperty("logger/releaseBuildFilterSettings/typeFilter", "1");
    logger.Write(logging::Severity::Warning, 0, nullptr, logging::CallSite(),
                 logging::MessageText::View("after"));
  }
  core::Exceptions::Deinitialize();
  return 0;
}
