/*
 * Turns a unit configuration into the texts sent to an advert-queue server, and that server's
 * answer into waterfall entries. The configuration's query flags become unit names, the names go
 * out in a queue payload, and the same names then select which lists of the answer are read. Each
 * list element becomes a QueueElement and later one WaterfallEntry. An answer that is malformed as
 * a whole throws, while a bad list or element is logged and skipped so the others survive. The
 * functions share no mutable state, so the unit name strings are what ties the steps together.
 */
#include "framework/crosspromo/zorq/ZorqConfig.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/BoundedInput.h"
#include "framework/crosspromo/Controllers.h"
#include "framework/crosspromo/WebViewAds.h"
#include "framework/logging/Log.h"

namespace framework::crosspromo::zorq {

using logging::Log;

// The quoted names are the keys looked up in the configuration; renaming one cuts existing
// configurations off from that field.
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

// Rewrites serviceUrl only on an exact match, so any other configured address stays as it is. True
// tells the caller that the node was changed. It compares the field as it stands, so ReadFields
// has to have filled it first.
bool ZorqConfigNode::Upgrade() {
  if (serviceUrl != kFormerDevelopmentUrl) return false;
  serviceUrl = std::string(kDevelopmentUrl);
  return true;
}

// "abcdef" gives "abcd…"; a text of four bytes or fewer comes back whole, without the ellipsis.
std::string Masked(std::string_view identifier) {
  if (identifier.size() <= 4) return std::string(identifier);
  return std::string(identifier.substr(0, 4)) + "\u2026";
}

std::string WithPath(std::string_view serviceUrl, std::string_view path) {
  const auto schemeEnd = serviceUrl.find("://");
  const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  // The search starts behind "://", otherwise the scheme's own slashes would end the origin. With
  // no match the result is npos, and substr then takes the whole text as origin.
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
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "NoContent";
    case 301:
      return "MovedPermanently";
    case 302:
      return "Found";
    case 400:
      return "BadRequest";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "NotFound";
    case 408:
      return "RequestTimeout";
    case 429:
      return "TooManyRequests";
    case 500:
      return "InternalServerError";
    case 502:
      return "BadGateway";
    case 503:
      return "ServiceUnavailable";
    case 504:
      return "GatewayTimeout";
    default:
      // A code without a name here shows as its number, so 418 reads "418".
      return std::to_string(status);
  }
}

// The replace handler swaps invalid UTF-8 for the replacement character; the library's default
// would throw from dump.
std::string QueuePayload::ToJson() const {
  return nlohmann::json{{"idfa", idfa}, {"idfv", idfv}, {"app_id", appId}, {"ad_units", adUnits}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// `"name":"value"` after `out`'s last member, as the document writer puts it. A value that is not
// plain printable ASCII (quotes, backslashes, control characters, other encodings) goes through the
// writer itself, so the text stays what it was.
void AppendMember(std::string& out, std::string_view name, const std::string& value) {
  // A length of 1 means only the opening brace is there, so the first member gets no comma. The
  // name is written unescaped and has to be plain text itself.
  out += out.size() > 1 ? ",\"" : "\"";
  out += name;
  out += "\":";
  const bool plain = std::all_of(value.begin(), value.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) {
    out += '"';
    out += value;
    out += '"';
  } else {
    out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

std::string EventPayload::ToJson() const {
  // Written straight into one text, in the order of the document's sorted keys: an impression's event
  // costs one allocation rather than a document of ten members.
  const std::pair<std::string_view, const std::string*> members[] = {
      {"app_id", &appId},
      {"asset", &asset},
      {"event_type", &eventType},
      {"placement_name", &placementName},
      {"promoted_app_id", &promotedAppId},
      {"promoted_app_name", &promotedAppName},
      {"promoted_app_type", &promotedAppType},
      {"tracking_idfa", &trackingIdfa},
      {"tracking_idfv", &trackingIdfv},
      {"url", &url}};
  // Two for the braces, then six per member for a comma, a colon and four quotes: url with value
  // "u" takes 3 + 1 + 6 = 10 characters. Escaping can make a value longer than counted; the string
  // then simply grows.
  std::size_t size = 2;
  for (const auto& [name, value] : members)
    size += name.size() + value->size() + 6;
  std::string out;
  out.reserve(size);
  out += '{';
  for (const auto& [name, value] : members)
    AppendMember(out, name, *value);
  out += '}';
  return out;
}

// An embedded square is called "video" towards the server. ReadElement and ParseQueueResponse
// compare against these exact spellings, so a change here must be made there too.
std::vector<std::string> RequestedUnits(const ZorqConfigNode& node) {
  std::vector<std::string> units;
  if (node.queryForBanners) units.push_back("banner");
  if (node.queryForEmbeddedSquare) units.push_back("video");
  if (node.queryForInterstitials) units.push_back("interstitial");
  if (node.queryForRewarded) units.push_back("rewarded");
  return units;
}

namespace {

// An answer element that cannot be used; it is left out, the rest of the answer stays.
struct Unusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A text member: missing or null reads as empty (the server's own serializer leaves absent values
// out or writes null); any other type makes the element unusable.
std::string Text(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw Unusable(std::string("\"") + name + "\" is not a string");
  return it->get<std::string>();
}

// Throws Unusable on the first bad member, which makes Elements drop the whole element. Missing
// assets are no error: the element stays, with empty file names.
QueueElement ReadElement(const nlohmann::json& e, std::string_view unit) {
  if (!e.is_object()) throw Unusable("it is not an object");
  QueueElement element;
  element.appId = Text(e, "app_id");
  element.appName = Text(e, "app_name");
  element.clickUrl = Text(e, "click_url");
  element.impressionUrl = Text(e, "impression_url");
  element.appType = Text(e, "app_type");
  // Static because assets below is a reference and needs an object that outlives the expression.
  static const nlohmann::json kNoAssets = nlohmann::json::object();
  const auto found = e.find("assets");
  const nlohmann::json& assets = found == e.end() || found->is_null() ? kNoAssets : *found;
  if (!assets.is_object()) throw Unusable("\"assets\" is not an object");
  if (unit == "banner") {
    element.standard = Text(assets, "standard");
    element.ipad = Text(assets, "ipad");
  } else {
    element.video = Text(assets, "video");
    if (unit != "video") element.html = Text(assets, "html");
  }
  return element;
}

// No value means the list was missing, null or of another type. A list that is empty, or whose
// elements were all left out, gives an empty vector instead, so callers can tell the two apart.
std::optional<std::vector<QueueElement>> Elements(const nlohmann::json& units, const std::string& unit) {
  const auto it = units.find(unit);
  if (it == units.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) {
    Log::WarningFormat("[zorq] The answer's ad_units.{0} is not a list; it is left out.", unit);
    return std::nullopt;
  }
  std::vector<QueueElement> out;
  for (std::size_t i = 0; i < it->size(); ++i) {
    try {
      out.push_back(ReadElement((*it)[i], unit));
    } catch (const Unusable& e) {
      // The index is the position in the server's list, which differs from the position in out
      // once an element has been skipped.
      Log::WarningFormat("[zorq] The answer's ad_units.{0}[{1}] is left out: {2}.", unit, i, e.what());
    }
  }
  return out;
}

}  // namespace

// Gives no value for a JSON null, and throws std::runtime_error when the text cannot be parsed, is
// no object or lacks ad_units.
std::optional<QueueResponse> ParseQueueResponse(std::string_view body,
                                                const std::vector<std::string>& units) {
  // A queue nests four levels (ad_units, a list, an element, its assets).
  const auto parsed = engine::ParseBoundedJson(body, {kMaxQueueAnswerBytes, 16});
  if (!parsed) throw std::runtime_error("The answer is not JSON: " + parsed.Reason());
  const nlohmann::json& doc = *parsed;
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_object()) throw std::runtime_error("The answer is not a JSON object");
  const auto lists = doc.find("ad_units");
  if (lists == doc.end() || !lists->is_object())
    throw std::runtime_error("The answer has no \"ad_units\" object");
  QueueResponse response;
  // Only compared with the app asked for: anything but a text is a different app.
  if (const auto app = doc.find("app"); app != doc.end() && app->is_string())
    response.app = app->get<std::string>();
  // Only requested units are read; a list the server adds unasked is ignored without a log line.
  for (const std::string& unit : units) {
    auto list = Elements(*lists, unit);
    if (unit == "banner")
      response.banner = std::move(list);
    else if (unit == "video")
      response.video = std::move(list);
    else if (unit == "interstitial")
      response.interstitial = std::move(list);
    else if (unit == "rewarded")
      response.rewarded = std::move(list);
  }
  return response;
}

// Keeps the order of elements, one entry each. The unit has to be the one the elements were read
// for, since ReadElement fills different asset fields for banners than for the rest.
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
      // With the supported width at 320, the comparison with 700 is false and the standard file is
      // taken.
      const std::string& file = BannerController::SupportedBannerWidth() > 700 ? e.ipad : e.standard;
      entry.hostAssetUrl = bannerHtmlContainer;
      // Banner files go under the "video" key as well, so every unit's content sits under the same
      // key.
      entry.contentAssetsUrl["video"] = file;
      entry.creationId = file;
    } else {
      // ReadElement never reads html for the embedded square, so its entry carries no host page.
      entry.hostAssetUrl = unit == AdUnit::EmbeddedSquare ? std::string() : e.html;
      entry.contentAssetsUrl["video"] = e.video;
      entry.creationId = e.video;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace framework::crosspromo::zorq
