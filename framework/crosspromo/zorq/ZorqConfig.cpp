#include "framework/crosspromo/zorq/ZorqConfig.h"
#include "framework/crosspromo/WebViewAds.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "framework/crosspromo/Controllers.h"

namespace framework::crosspromo::zorq {

void ZorqConfigNode::ReadFields(const core::ConfigReader& reader) {
  reader.Read("serviceUrl", serviceUrl);
  reader.Read("appStoreId", appStoreId);
  reader.Read("useDifferentAppIdInEditor", useDifferentAppIdInEditor);
  reader.Read("applicationIdentifier", applicationIdentifier);
  reader.Read("editorIdfa", editorIdfa);
  reader.Read("bannerHtmlContainer", bannerHtmlContainer);
  reader.Read("queryForBanners", queryForBanners);
  reader.Read("queryForEmbeddedSquare", queryForEmbeddedSquare);
  reader.Read("queryForInterstitials", queryForInterstitials);
  reader.Read("queryForRewarded", queryForRewarded);
}

bool ZorqConfigNode::Upgrade() {
  if (serviceUrl != kFormerDevelopmentUrl) return false;
  serviceUrl = std::string(kDevelopmentUrl);
  return true;
}

std::string Masked(std::string_view identifier) {
  if (identifier.size() <= 4) return std::string(identifier);
  return std::string(identifier.substr(0, 4)) + "\u2026";
}

std::string WithPath(std::string_view serviceUrl, std::string_view path) {
  const auto schemeEnd = serviceUrl.find("://");
  const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const auto authorityEnd = serviceUrl.find_first_of("/?#", authorityStart);
  const std::string_view origin = serviceUrl.substr(0, authorityEnd);
  std::string query;
  if (authorityEnd != std::string_view::npos) {
    const auto q = serviceUrl.find('?', authorityEnd);
    if (q != std::string_view::npos) query = std::string(serviceUrl.substr(q, serviceUrl.find('#', q) - q));
  }
  return std::string(origin) + "/" + std::string(path) + query;
}

std::string StatusName(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "NoContent";
    case 301: return "MovedPermanently";
    case 302: return "Found";
    case 400: return "BadRequest";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 408: return "RequestTimeout";
    case 429: return "TooManyRequests";
    case 500: return "InternalServerError";
    case 502: return "BadGateway";
    case 503: return "ServiceUnavailable";
    case 504: return "GatewayTimeout";
    default: return std::to_string(status);
  }
}

std::string QueuePayload::ToJson() const {
  return nlohmann::json{{"idfa", idfa}, {"idfv", idfv}, {"app_id", appId}, {"ad_units", adUnits}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EventPayload::ToJson() const {
  return nlohmann::json{{"tracking_idfa", trackingIdfa},
                        {"tracking_idfv", trackingIdfv},
                        {"app_id", appId},
                        {"event_type", eventType},
                        {"placement_name", placementName},
                        {"promoted_app_name", promotedAppName},
                        {"promoted_app_id", promotedAppId},
                        {"promoted_app_type", promotedAppType},
                        {"url", url},
                        {"asset", asset}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A string member: null reads as empty (as the server's own serializer writes absent values);
// missing or any other type is malformed unless `optional`.
std::string Text(const nlohmann::json& object, const char* name, const std::string& where, bool optional = false) {
  const auto it = object.find(name);
  if (it == object.end()) {
    if (optional) return {};
    throw std::runtime_error(where + " has no \"" + name + "\"");
  }
  if (it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(where + "." + name + " is not a string");
  return it->get<std::string>();
}

std::optional<std::vector<QueueElement>> Elements(const nlohmann::json& units, const char* unit) {
  const auto it = units.find(unit);
  if (it == units.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) throw std::runtime_error(std::string("ad_units.") + unit + " is not a list");
  std::vector<QueueElement> out;
  int index = 0;
  for (const auto& e : *it) {
    const std::string where = std::string("ad_units.") + unit + "[" + std::to_string(index++) + "]";
    if (!e.is_object()) throw std::runtime_error(where + " is not an object");
    QueueElement element;
    element.appId = Text(e, "app_id", where);
    element.appName = Text(e, "app_name", where);
    element.clickUrl = Text(e, "click_url", where);
    element.impressionUrl = Text(e, "impression_url", where, true);
    element.appType = Text(e, "app_type", where, true);
    const auto assets = e.find("assets");
    if (assets == e.end() || !assets->is_object()) throw std::runtime_error(where + ".assets is not an object");
    const std::string in = where + ".assets";
    if (std::string_view(unit) == "banner") {
      element.standard = Text(*assets, "standard", in);
      element.ipad = Text(*assets, "ipad", in, true);
    } else {
      element.video = Text(*assets, "video", in);
      if (std::string_view(unit) != "video") element.html = Text(*assets, "html", in);
    }
    out.push_back(std::move(element));
  }
  return out;
}

}  // namespace

std::optional<QueueResponse> ParseQueueResponse(std::string_view body) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("The answer is not JSON: ") + e.what());
  }
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) throw std::runtime_error("The answer is not a JSON object");
  QueueResponse response;
  response.app = Text(doc, "app", "answer", true);
  const auto units = doc.find("ad_units");
  if (units == doc.end() || !units->is_object()) throw std::runtime_error("The answer has no \"ad_units\" object");
  response.banner = Elements(*units, "banner");
  response.video = Elements(*units, "video");
  response.interstitial = Elements(*units, "interstitial");
  response.rewarded = Elements(*units, "rewarded");
  return response;
}

std::vector<WaterfallEntry> ToEntries(AdUnit unit, const std::vector<QueueElement>& elements,
                                      const std::string& bannerHtmlContainer) {
  std::vector<WaterfallEntry> entries;
  for (const auto& e : elements) {
    WaterfallEntry entry;
    entry.internalId = e.appId;
    entry.targetPlacement = "default";
    entry.impressionUrl = e.impressionUrl;
    entry.clickUrl = e.clickUrl;
    entry.displayName = e.appName;
    entry.mediaType = e.appType;
    if (unit == AdUnit::Banner) {
      const std::string& file = BannerController::SupportedBannerWidth() > 700 ? e.ipad : e.standard;
      entry.hostAssetUrl = bannerHtmlContainer;
      entry.contentAssetsUrl["video"] = file;
      entry.creationId = file;
    } else {
      entry.hostAssetUrl = unit == AdUnit::EmbeddedSquare ? std::string() : e.html;
      entry.contentAssetsUrl["video"] = e.video;
      entry.creationId = e.video;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace framework::crosspromo::zorq
