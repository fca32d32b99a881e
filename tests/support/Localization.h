#pragma once
// Starts the framework's localization service on the content's configuration, as the program does,
// so labels in scene tests show real translations. Needs the resources path set first; call once per
// test (each test runs in its own process).
#include <string>

#include "engine/Application.h"
#include "framework/core/Core.h"
#include "framework/localization/LocalizationService.h"

namespace testing_support {

inline framework::localization::ILocalizationService* StartLocalization(
    const std::string& deviceLanguage = "English") {
  using framework::core::Core;
  engine::Application::SetSystemLanguage(deviceLanguage);
  Core::Types()
      .Register<framework::localization::LocalizationService,
                framework::localization::ILocalizationService>();
  Core::LoadConfig();
  Core::Initialize();
  return Core::GetService<framework::localization::ILocalizationService>();
}

}  // namespace testing_support
