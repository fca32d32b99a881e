/*
 * Decides what happens to the tracking and click addresses of an advert, and whether an advert may
 * be shown at all. ParseUrl splits an address, and IsOpenableAddress and HostMatches judge the
 * parts before a click target opens anything. A target answers true when it has dealt with the
 * event and false when it leaves it to another. Addresses opened go through OpenAddress, which
 * shares its counters with the impression target through CrossPromoStats.
 */
#include "framework/crosspromo/Targets.h"

#include <cctype>

#include "engine/WebRequest.h"
#include "framework/logging/Log.h"
#include "platform/Android.h"
#include "platform/Java.h"
#include "platform/UrlOpener.h"

namespace framework::crosspromo {

using logging::Log;

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

UrlParts ParseUrl(std::string_view url) {
  UrlParts parts;
  const auto colon = url.find(':');
  // No colon, or nothing before it, means the address is not absolute: all parts stay empty.
  if (colon == std::string_view::npos || colon == 0) return parts;
  const std::string scheme = Lower(url.substr(0, colon));
  // A relative path such as "a/b:c" also has a colon; the '/' fails here, before parts.scheme is
  // set.
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return parts;
  parts.scheme = scheme;
  std::string_view rest = url.substr(colon + 1);
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    std::string_view query = rest.substr(q);
    // The fragment is cut off: "?id=7#top" gives "?id=7".
    query = query.substr(0, query.find('#'));
    parts.query = std::string(query);
  }
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Whatever stands before the last '@' is user information, not the host: "u@Shop:443" becomes
    // "Shop:443", then "Shop", then "shop".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
      // A bracketed IPv6 host has colons of its own, so it is cut at the bracket instead. Without
      // a closing one, npos + 1 wraps to 0 and the host stays empty.
      authority = authority.substr(0, authority.find(']') + 1);
    } else {
      authority = authority.substr(0, authority.find(':'));
    }
    parts.host = Lower(authority);
  }
  return parts;
}

bool IsOpenableAddress(std::string_view url) {
  const UrlParts parts = ParseUrl(url);
  if (parts.scheme == "market") return true;
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

bool HostMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  // The character before the suffix must be a dot. For the domain "x.test", "a.x.test" has one at
  // 8 - 6 - 1 = 1 and matches; "ax.test" has 'a' at 0 and does not. The size test keeps the index
  // from wrapping.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

void OpenAddress(const std::string& url, CrossPromoStats& stats) {
  platform::UrlOpener::Open(url);
  ++stats.clicksSent;
}

engine::Task<bool> DefaultImpressionTarget::ExecuteImpression(AdUnit, const DisplayedAdInfo& info) {
  if (info.impressionTrackingUrl.empty()) co_return false;
  // A thrown error uses up an attempt just as a bad status does. The next attempt follows without
  // a pause, and the impression is counted once, on the attempt that succeeds.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    try {
      const engine::WebResponse r = co_await engine::WebRequest::Get(info.impressionTrackingUrl)
                                        .SetTimeoutSeconds(kTrackingTimeoutSeconds)
                                        .SetMaxBodyBytes(kMaxTrackingAnswerBytes)
                                        .Send();
      if (r.StatusCode() >= 200 && r.StatusCode() <= 299 && r.IsSuccess()) {
        ++stats_.impressionsSent;
        co_return true;
      }
    } catch (const std::exception& e) {
      Log::WarningFormat("[cp] Unexpected exception when sending impression.\n{0}", e.what());
    }
    Log::WarningFormat("[cp] Can't execute impression request on attempt {0} of 3.", attempt);
  }
  co_return false;
}

engine::Task<bool> RedirectAndOpenStoreClickTarget::ExecuteClick(AdUnit, DisplayedAdInfo info) {
  // Refers into the by-value parameter, which the coroutine frame keeps across the wait.
  const std::string& click = info.clickTrackingUrl;
  const UrlParts clickParts = ParseUrl(click);
  if ((clickParts.scheme != "http" && clickParts.scheme != "https") || clickParts.host.empty())
    co_return false;
  const engine::WebResponse r = co_await engine::WebRequest::Get(click)
                                    .SetFollowRedirects(false)
                                    .SetTimeoutSeconds(kTrackingTimeoutSeconds)
                                    .SetMaxBodyBytes(kMaxTrackingAnswerBytes)
                                    .Send();
  // No answer came, so the click address itself goes to the device's handler, which may still
  // reach it.
  if (r.Result() == engine::WebResult::ConnectionError || r.Result() == engine::WebResult::Timeout) {
    OpenAddress(click, stats_);
    co_return true;
  }
  std::string target = click;
  // With any other status the target stays the click address.
  if (r.StatusCode() == 302) {
    const auto location = r.Header("Location");
    // Without an absolute target (none, or a relative one) the next target opens the click address.
    if (!location || ParseUrl(*location).scheme.empty()) co_return false;
    if (!IsOpenableAddress(*location)) {
      // Handled by opening nothing: the click address would only lead the browser there.
      Log::WarningFormat(
          "[cp] The click address {0} leads to {1}, which is neither a web nor a store address; it is "
          "not opened.",
          click, *location);
      co_return true;
    }
    target = *location;
  }
  const UrlParts parts = ParseUrl(target);
  if (parts.scheme == "market") {
    OpenAddress(target, stats_);
  } else if (HostMatches(parts.host, kStoreWebHost)) {
    // Store pages are opened in the store application: the query "?id=a" is carried over to the
    // market address, and the rest of the web address is dropped.
    OpenAddress("market://details" + parts.query, stats_);
  } else {
    OpenAddress(target, stats_);
  }
  co_return true;
}

engine::Task<bool> DefaultClickTarget::ExecuteClick(AdUnit, DisplayedAdInfo info) {
  // Sends no request of its own, so market addresses, which the redirect target turns down, can be
  // opened here.
  if (info.clickTrackingUrl.empty() || !IsOpenableAddress(info.clickTrackingUrl)) co_return false;
  OpenAddress(info.clickTrackingUrl, stats_);
  co_return true;
}

bool LocalAdFilter::CanShowAd(const AdFilterArgs& args) {
  try {
    auto activity = platform::Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
    if (!activity) return true;
    auto manager = activity->Call("getPackageManager").AsObject();
    if (!manager) return true;
    // Asked for every queued advert on every ask: the package name goes in a value kept for it.
    static platform::JavaValue package;
    package.AssignString(args.bundleId);
    // Android gives no launch intent for a package that is not installed, so null admits the
    // advert and an intent keeps it out.
    return manager->Call("getLaunchIntentForPackage", std::span(&package, 1)).IsNull();
  } catch (...) {
    // No package manager to ask: admit the advert, as a device without one would.
    return true;
  }
}

}  // namespace framework::crosspromo
