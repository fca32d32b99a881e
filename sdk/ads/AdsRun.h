#pragma once
// What the advert adapters and mechanisms of one run count, and where they send: the adverts that
// reached the screen by source, what became of the impressions, and the collector's address. The
// composition root's run context owns it (in sdk::SdkRun); the facade hands it to every part it
// makes. Main thread only.
#include <nlohmann/json.hpp>
#include <string>

namespace sdk::ads {

// Adverts that reached the screen this run, by source. The mechanisms count them from the shown
// events: the network's through the adapter, the publisher's own through the cross-promotion unit.
struct AdShows {
  struct Source {
    int banners = 0, interstitials = 0, rewarded = 0;
  };
  Source network, crossPromo;
  // The report's "ads"."shown_by_source": "network" and "crosspromo", each with "banners",
  // "interstitials" and "rewarded".
  nlohmann::json ToJson() const;
};

// What the run's impressions did.
struct RevenueStats {
  int queued = 0;    // impressions added to the queue this run
  int uploaded = 0;  // records the collector answered 200 {"status": "ok"} for
  int dropped =
      0;  // records refused for good (a 200 that does not say "ok" too), unreadable or beyond the cap
  double lifetimeRevenue = 0;
  // The report's "revenue": "impressions_queued", "impressions_uploaded", "impressions_dropped",
  // "lifetime_revenue".
  nlohmann::json ToJson() const;
};

struct AdsRun {
  AdShows shows;
  RevenueStats revenue;
  // The impression collector's scheme and host ("http://127.0.0.1:PORT", no trailing slash); empty:
  // impressions wait in the queue.
  std::string collectorAddress;
};

}  // namespace sdk::ads
