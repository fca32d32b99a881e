/*
 * Answers the requests of the local advert backend: waterfall, tracking, clicks, files, remote
 * configuration and impression collector. The Add...Routes functions bind path patterns to
 * handlers, and RouteModules lists those functions for the server, which wraps each handler with
 * faults and recording, and for the fault plan, which only notes the patterns. Handlers keep no
 * state between requests and read their files anew, so edited content shows in the next answer.
 * Bad input gets a JSON error with a 4xx status; an exception that leaves a handler, such as one
 * from Catalog, becomes a 500 in the server.
 */
#include "services/Routes.h"

#include <httplib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/Json.h"

namespace services {
namespace {

// Extension → Content-Type of the files the server hands out.
std::string ContentTypeFor(const std::filesystem::path& file) {
  // Compared as written, so ".PNG" falls through to the generic type at the end.
  const std::string ext = file.extension().string();
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file that `relative` names in `folder` of the content, or nullopt when it leaves the folder
// or is no regular file. No step from the folder down may be a link: a link in the content could
// point anywhere on the machine. `link` names the first one met.
std::optional<std::filesystem::path> FileUnder(const std::filesystem::path& content,
                                               const std::string& folder, const std::string& relative,
                                               std::filesystem::path& link) {
  // Normalising first folds the dots, so a look at the first step is enough: "a/../b.png" becomes
  // "b.png", while "a/../../b.png" becomes "../b.png" and is refused. An absolute path is refused
  // because joining it with / would replace the folder altogether.
  const std::filesystem::path rel = std::filesystem::path(relative).lexically_normal();
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return std::nullopt;
  std::filesystem::path full = content;
  std::filesystem::file_status status;
  // The walk starts at the folder itself, so that may not be a link either; the content directory
  // above it is not checked. symlink_status looks at a link and not at its target, and with `ec` a
  // missing step throws nothing and ends as no regular file.
  for (const auto& step : std::filesystem::path(folder) / rel) {
    full /= step;
    std::error_code ec;
    status = std::filesystem::symlink_status(full, ec);
    if (std::filesystem::is_symlink(status)) {
      link = full;
      return std::nullopt;
    }
  }
  if (!std::filesystem::is_regular_file(status)) return std::nullopt;
  return full;
}

void JsonError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(ErrorBody(message), "application/json");
}

// The promoted games: content/services/catalog.json.
nlohmann::json Catalog(const RouteContext& context) {
  const auto text = ReadFile(context.contentDir / "catalog.json");
  if (!text) throw std::runtime_error("the services content has no catalog.json");
  auto doc = ParseJson(*text);
  if (!doc.is_object() || !doc.contains("games") || !doc["games"].is_array())
    throw std::runtime_error("catalog.json has no \"games\" list");
  return doc;
}

// A missing field, a field of another type and a game that is no object all give an empty string,
// so callers need only one test.
std::string Text(const nlohmann::json& game, const char* name) {
  const auto it = game.find(name);
  return it != game.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// [SECTION] Waterfall

void Queue(const RouteContext& context, const httplib::Request& req, httplib::Response& res) {
  // Builds, for each requested unit, a list of the catalog's games in catalog order. The reply is
  // keyed by unit name: a unit asked for twice appears once, an unknown one is left out, and one
  // with no game to promote gets an empty list.
  nlohmann::json body;
  try {
    body = ParseJson(req.body);
  } catch (const std::exception& e) {
    return JsonError(res, 400, std::string("the body is not JSON: ") + e.what());
  }
  if (!body.is_object() || !body.contains("app_id") || !body["app_id"].is_string() ||
      !body.contains("ad_units") || !body["ad_units"].is_array())
    return JsonError(res, 400, "expected {\"idfa\", \"idfv\", \"app_id\", \"ad_units\": [...]}");
  const std::string app = body["app_id"].get<std::string>();
  // Taken from the request's Host header when there is one, so the client gets addresses under the
  // name it already used.
  const std::string base = RouteContext::BaseUrl(req);
  const nlohmann::json catalog = Catalog(context);

  nlohmann::json units = nlohmann::json::object();
  for (const auto& unit : body["ad_units"]) {
    if (!unit.is_string()) continue;
    const std::string name = unit.get<std::string>();
    if (name != "banner" && name != "video" && name != "interstitial" && name != "rewarded") continue;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& game : catalog["games"]) {
      const std::string id = Text(game, "app_id");
      // Text gives an empty id for an entry that is no object, so this test also keeps game.value
      // below from throwing on one.
      if (id.empty() || id == app) continue;  // never promote the asking app to itself
      const std::string creatives = base + "/creatives/" + Text(game, "folder") + "/";
      // The impression address stays empty unless the game sets impression_tracking to true. A
      // value that is not a boolean throws, and the whole request answers 500.
      nlohmann::json element = {
          {"app_id", id},
          {"app_name", Text(game, "app_name")},
          {"app_type", Text(game, "app_type")},
          {"click_url", base + "/click/" + id + "?unit=" + name},
          {"impression_url", game.value("impression_tracking", false)
                                 ? base + "/track/impression/" + id + "?unit=" + name
                                 : std::string()},
      };
      if (name == "banner") {
        element["assets"] = {{"standard", creatives + "banner.png"}, {"ipad", creatives + "banner_ipad.png"}};
      } else if (name == "video") {
        element["assets"] = {{"video", creatives + "video.mp4"}};
      } else {
        // Interstitial and rewarded are left here. They share one host page for all games; only
        // the video differs per game.
        element["assets"] = {{"html", base + "/pages/host.html"}, {"video", creatives + "video.mp4"}};
      }
      list.push_back(std::move(element));
    }
    units[name] = std::move(list);
  }
  res.set_content(nlohmann::json{{"app", app}, {"ad_units", units}}.dump(), "application/json");
}

// Checks the event's form and stores nothing itself; what remains of it is the server's request
// record.
void Event(const RouteContext&, const httplib::Request& req, httplib::Response& res) {
  nlohmann::json body;
  try {
    body = ParseJson(req.body);
  } catch (const std::exception& e) {
    return JsonError(res, 400, std::string("the body is not JSON: ") + e.what());
  }
  if (!body.is_object() || !body.contains("event_type") || !body["event_type"].is_string())
    return JsonError(res, 400, "expected an event with \"event_type\"");
  res.set_content(R"({"status":"ok"})", "application/json");
}

// [SECTION] Tracking and clicks

void Impression(const RouteContext&, const httplib::Request&, httplib::Response& res) {
  res.set_content("ok", "text/plain");
}

void Click(const RouteContext& context, const httplib::Request& req, httplib::Response& res) {
  // The pattern's first group. The query, such as the unit, is no part of the path that was
  // matched.
  const std::string id = req.matches[1];
  const nlohmann::json catalog = Catalog(context);
  for (const auto& game : catalog["games"]) {
    if (Text(game, "app_id") != id) continue;
    std::string store = Text(game, "store_url");
    if (store.empty()) store = "https://play.google.com/store/apps/details?id=" + id;
    // An address that already has a query gets "&referrer=roadside", one without gets
    // "?referrer=roadside".
    store += (store.find('?') == std::string::npos ? "?" : "&");
    store += "referrer=roadside";
    res.status = 302;
    res.set_header("Location", store);
    return;
  }
  JsonError(res, 404, "no promoted app " + id);
}

// [SECTION] Files

RouteHandler FilesUnder(std::string folder) {
  return [folder = std::move(folder)](const RouteContext& context, const httplib::Request& req,
                                      httplib::Response& res) {
    std::filesystem::path link;
    const auto file = FileUnder(context.contentDir, folder, req.matches[1], link);
    // FileUnder answers nullopt for a link just as for a missing file; only `link` tells the two
    // apart.
    if (!link.empty()) {
      std::fprintf(stderr, "services: %s not served: %s is a link\n", req.path.c_str(), link.c_str());
      return JsonError(res, 404, "no file " + req.path + " (links in the content are not followed)");
    }
    const auto bytes = file ? ReadFile(*file) : std::nullopt;
    if (!bytes) return JsonError(res, 404, "no file " + req.path);
    res.set_content(*bytes, ContentTypeFor(*file).c_str());
  };
}

// One impression record per request; the collector only checks that it is a JSON object.
void CollectImpression(const RouteContext&, const httplib::Request& req, httplib::Response& res) {
  constexpr const char* kExpected = "expected one impression record, a JSON object";
  try {
    if (!ParseJson(req.body).is_object()) return JsonError(res, 400, kExpected);
  } catch (const std::exception&) {
    return JsonError(res, 400, kExpected);
  }
  res.set_content(R"({"status":"ok"})", "application/json");
}

// The modules run against the server's router and also against the fault plan's note-taking one,
// so a module must do nothing but add routes.
constexpr std::array kModules = {&AddWaterfallRoutes, &AddTrackingRoutes, &AddFileRoutes,
                                 &AddRemoteConfigRoutes, &AddCollectorRoutes};

}  // namespace

void AddWaterfallRoutes(Router& router) {
  router.Post("/api/queue", Queue);
  router.Post("/api/event", Event);
}

void AddTrackingRoutes(Router& router) {
  router.Get(R"(/track/impression/([^/]+))", Impression);
  router.Get(R"(/click/([^/?]+))", Click);
}

// These groups accept slashes, so files in subfolders can be named; keeping the path inside its
// folder is left to FileUnder.
void AddFileRoutes(Router& router) {
  router.Get(R"(/creatives/(.+))", FilesUnder("creatives"));
  router.Get(R"(/assets/(.+))", FilesUnder("assets"));
  router.Get(R"(/pages/(.+))", FilesUnder("pages"));
}

void AddRemoteConfigRoutes(Router& router) {
  // Read on every request, so a test or a designer can change the values while the game runs. The
  // text is served as it is: judging it is the app's business.
  router.Get(
      "/remote-config", [](const RouteContext& context, const httplib::Request&, httplib::Response& res) {
        const auto text = ReadFile(context.remoteConfigPath);
        if (!text)
          return JsonError(res, 404, "no remote configuration at " + context.remoteConfigPath.string());
        res.set_content(*text, "application/json");
      });
}

void AddCollectorRoutes(Router& router) {
  router.Post("/send-data/v1", CollectImpression);
  router.Post("/send-data/ironsource/v1", CollectImpression);
}

// The span points at an array with static storage, so it stays valid for the whole run.
std::span<const RouteModule> RouteModules() {
  return kModules;
}

}  // namespace services
