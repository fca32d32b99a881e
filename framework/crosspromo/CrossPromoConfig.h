/*
 * Describes the settings that cross promotion reads at start: a block for each advert unit, the
 * name of the waterfall source and the download limit. Reading goes from the node down into each
 * unit's block by key, over the values set by the member initialisers. The service also uses a
 * default-built node when none is loaded, so these initial values matter beyond reading.
 */
#pragma once
// The "CrossPromo" configuration node and the settings of each advert unit.
#include <string>
#include <string_view>

#include "framework/core/Config.h"

namespace framework::crosspromo {

enum class EmbeddedSquareBehaviourOnClick : std::int32_t { DoNothing = 0, ShowNextVideo = 1, Hide = 2 };

struct AdUnitConfiguration {
  std::string defaultPlacementIdentifier = "default";
  int adsDownloadedInAdvance = 1;
  void ReadFields(const core::ConfigReader& reader) {
    reader.Read("defaultPlacementIdentifier", defaultPlacementIdentifier);
    reader.Read("adsDownloadedInAdvance", adsDownloadedInAdvance);
  }
};
struct BannerAdUnitConfiguration : AdUnitConfiguration {};
struct InterstitialConfiguration : AdUnitConfiguration {};
struct RewardedConfiguration : AdUnitConfiguration {};
struct EmbeddedSquareAdUnitConfiguration : AdUnitConfiguration {
  EmbeddedSquareBehaviourOnClick behaviourOnClick = EmbeddedSquareBehaviourOnClick::ShowNextVideo;
  // Replaces the base value of 1 before any reading happens, so a configured number can still
  // override the 2.
  EmbeddedSquareAdUnitConfiguration() { adsDownloadedInAdvance = 2; }
  void ReadFields(const core::ConfigReader& reader) {
    // This method hides the base one instead of overriding it, so the two shared fields are read
    // only because of this call.
    AdUnitConfiguration::ReadFields(reader);
    reader.Read("behaviourOnClick", behaviourOnClick);
  }
};

class CrossPromoConfigNode : public core::ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "CrossPromo";
  // If this is empty or names no known source, the service logs an error and stays uninitialised.
  std::string waterfallsSource;
  EmbeddedSquareAdUnitConfiguration embeddedSquareConfiguration;
  BannerAdUnitConfiguration bannerConfiguration;
  InterstitialConfiguration interstitialConfiguration;
  RewardedConfiguration rewardedConfiguration;
  std::string iosSchemaTranslationUrl;
  // The prefetcher raises a limit below 1 to 1, so 0 still lets one download run at a time.
  int maximumConcurrentDownloads = 3;

 protected:
  void ReadFields(const core::ConfigReader& reader) override {
    reader.Read("waterfallsSource", waterfallsSource);
    reader.Read("embeddedSquareConfiguration", embeddedSquareConfiguration);
    reader.Read("bannerConfiguration", bannerConfiguration);
    reader.Read("interstitialConfiguration", interstitialConfiguration);
    reader.Read("rewardedConfiguration", rewardedConfiguration);
    reader.Read("iosSchemaTranslationUrl", iosSchemaTranslationUrl);
    reader.Read("maximumConcurrentDownloads", maximumConcurrentDownloads);
  }
};

}  // namespace framework::crosspromo
