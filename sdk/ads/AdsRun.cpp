/*
 * Turns the run's counters into JSON objects with fixed keys, reading them at the moment of the
 * call and changing none; both advert sources share one layout.
 */
#include "sdk/ads/AdsRun.h"

namespace sdk::ads {

nlohmann::json AdShows::ToJson() const {
  auto bySource = [](const Source& s) {
    return nlohmann::json{
        {"banners", s.banners}, {"interstitials", s.interstitials}, {"rewarded", s.rewarded}};
  };
  return {{"network", bySource(network)}, {"crosspromo", bySource(crossPromo)}};
}

nlohmann::json RevenueStats::ToJson() const {
  return {{"impressions_queued", queued},
          {"impressions_uploaded", uploaded},
          {"impressions_dropped", dropped},
          {"lifetime_revenue", lifetimeRevenue}};
}

}  // namespace sdk::ads
