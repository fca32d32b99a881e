#pragma once
// The "CrossPromo.Zorq" configuration node and the wire format of the waterfall server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/Config.h"
#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::crosspromo::zorq {

inline constexpr std::string_view kZeroIdfa = "00000000-0000-0000-0000-000000000000";
// Every request to the waterfall server ends within this.
inline constexpr double kRequestTimeoutSeconds = 15;
// The most its answers may bring: a queue lists a few dozen creatives in a few KB, an event answer
// is a line. A bigger answer is refused whole (engine::WebRequest::SetMaxBodyBytes).
inline constexpr std::uint64_t kMaxQueueAnswerBytes = 1u << 20;
inline constexpr std::uint64_t kMaxEventAnswerBytes = 64u << 10;

class ZorqConfigNode : public core::ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "CrossPromo.Zorq";
  static constexpr std::string_view kFormerDevelopmentUrl = "http://zorq-dev.qvgames.invalid/";
  static constexpr std::string_view kDevelopmentUrl = "https://zorq-dev.qvgames.invalid/";

  std::string serviceUrl = std::string(kDevelopmentUrl);
  std::string appStoreId;
  bool useDifferentAppIdInEditor = false;
  std::string applicationIdentifier;
  std::string editorIdfa = "11122233-0000-0000-0000-000000000000";
  std::string bannerHtmlContainer;
  bool queryForBanners = true;
  bool queryForEmbeddedSquare = true;
  bool queryForInterstitials = true;
  bool queryForRewarded = true;

  // The version upgrade step: the former plain-http development address becomes https.
  bool Upgrade();

 protected:
  void ReadFields(const core::ConfigReader& reader) override;
};

// An identifier as it may stand in a log line: its first 4 characters, then "…".
std::string Masked(std::string_view identifier);

// `serviceUrl` with its path replaced by `path` (scheme, host, port and query kept).
std::string WithPath(std::string_view serviceUrl, std::string_view path);
// "NotFound", "InternalServerError", ... or the number.
std::string StatusName(long status);

struct QueuePayload {
  std::string idfa;
  std::string idfv;
  std::string appId;
  std::vector<std::string> adUnits;
  std::string ToJson() const;
};

struct EventPayload {
  std::string trackingIdfa, trackingIdfv, appId, eventType = "display", placementName, promotedAppName,
                                                 promotedAppId, promotedAppType, url, asset;
  std::string ToJson() const;
};

// One answer element, whatever its unit.
struct QueueElement {
  std::string appId, appName, clickUrl, impressionUrl, appType;
  std::string standard, ipad;  // banner
  std::string html, video;     // the others
};

struct QueueResponse {
  std::string app;
  std::optional<std::vector<QueueElement>> banner, video, interstitial, rewarded;
};

// The units a query asks for, by their wire names in the fixed order: "banner", "video" (the
// embedded square), "interstitial", "rewarded".
std::vector<std::string> RequestedUnits(const ZorqConfigNode& node);

// Decodes an answer body, reading only the lists of `units` (wire names; the others are not looked
// at). Nullopt for a JSON null; throws std::runtime_error for a body that is not JSON, not an object
// or has no "ad_units" object. Inside it nothing throws: a missing or null text member reads as
// empty, and a list that is not a list, or an element that is not an object or holds a member of
// another type, is left out with a warning while the rest is kept.
std::optional<QueueResponse> ParseQueueResponse(std::string_view body, const std::vector<std::string>& units);

// The waterfall entries of one unit, by the mapping of answer elements.
std::vector<WaterfallEntry> ToEntries(AdUnit unit, const std::vector<QueueElement>& elements,
                                      const std::string& bannerHtmlContainer);

}  // namespace framework::crosspromo::zorq
