#pragma once
// Starts the localization service on a configuration written by the test, with the device language
// the test names, on a fresh engine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/Application.h"
#include "framework/core/Core.h"
#include "framework/localization/LocalizationService.h"
#include "tests/framework/Capture.h"
#include "tests/support/Harness.h"

namespace localization_test {

using framework::core::Core;
using framework::localization::ILanguage;
using framework::localization::ILocalizationService;
using framework::localization::LocalizationService;
using nlohmann::json;

// A "localization" node with these languages (name → texts).
inline json Node(const json& languages, const json& texts, json extra = json::object()) {
  json node = {{"languages", languages}, {"languageTranslationsCollection", texts}};
  if (extra.is_object()) node.update(extra);
  return node;
}

inline json Lang(const std::string& name, bool rtl = false, const std::string& culture = "") {
  json l = {{"name", name}, {"translatedName", name}, {"rightToLeft", rtl}};
  if (!culture.empty()) l["cultureInfoName"] = culture;
  return l;
}

class Localization : public ::testing::Test {
 protected:
  // Loads the configuration {"localization": node} and starts the service; the resources folder is
  // empty unless a test points it somewhere.
  ILocalizationService* Start(const json& node, const std::string& device = "English") {
    engine::Application::SetResourcesPath(harness.DataDir() / "resources");
    engine::Application::SetSystemLanguage(device);
    EXPECT_TRUE(Core::Config().LoadFromText(json{{"localization", node}}.dump()));
    Core::Types().Register<LocalizationService, ILocalizationService>();
    Core::Initialize();
    service = Core::GetService<ILocalizationService>();
    EXPECT_NE(service, nullptr);
    return service;
  }
  std::string Active() const {
    return service && service->ActiveLanguage() ? service->ActiveLanguage()->Name() : "<none>";
  }

  testing_support::Harness harness;
  framework_tests::ConsoleCapture console;
  ILocalizationService* service = nullptr;
};

}  // namespace localization_test
