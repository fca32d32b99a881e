#pragma once
// The generic impression and click targets and the advert filters.
//
// Addresses here come from a server, so they are used only when they are what they claim to be:
// clicks open http(s) and market addresses only (a tracking redirect to any other scheme opens
// nothing), and the store is recognised by its exact host (or a subdomain of it), never by a
// substring. Every request has a time-out. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::crosspromo {

// Scheme, host and query of an absolute address; empty parts when it is not one.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without port
  std::string query;   // with its leading '?', or empty
};
UrlParts ParseUrl(std::string_view url);
// True for http and https addresses with a host, and for market: addresses.
bool IsOpenableAddress(std::string_view url);
// The host is `domain` or a subdomain of it.
bool HostMatches(std::string_view host, std::string_view domain);

inline constexpr std::string_view kStoreWebHost = "play.google.com";
inline constexpr double kTrackingTimeoutSeconds = 10;
// Tracking answers are read for their status and Location only; a bigger body is refused.
inline constexpr std::uint64_t kMaxTrackingAnswerBytes = 64u << 10;

class DefaultImpressionTarget final : public IImpressionTarget {
 public:
  // Counts what reached the server (or was opened) into `stats`, which outlives the target.
  explicit DefaultImpressionTarget(CrossPromoStats& stats) : stats_(stats) {}
  int Priority() const override { return 0; }
  void Initialize() override {}
  void Deinitialize() override {}
  engine::Task<bool> ExecuteImpression(AdUnit adUnit, const DisplayedAdInfo& info) override;

 private:
  CrossPromoStats& stats_;
};

class RedirectAndOpenStoreClickTarget final : public IClickTarget {
 public:
  // Counts what reached the server (or was opened) into `stats`, which outlives the target.
  explicit RedirectAndOpenStoreClickTarget(CrossPromoStats& stats) : stats_(stats) {}
  int Priority() const override { return 80; }
  void Initialize() override {}
  void Deinitialize() override {}
  engine::Task<bool> ExecuteClick(AdUnit adUnit, DisplayedAdInfo info) override;

 private:
  CrossPromoStats& stats_;
};

class DefaultClickTarget final : public IClickTarget {
 public:
  // Counts what reached the server (or was opened) into `stats`, which outlives the target.
  explicit DefaultClickTarget(CrossPromoStats& stats) : stats_(stats) {}
  int Priority() const override { return -1000; }
  void Initialize() override {}
  void Deinitialize() override {}
  engine::Task<bool> ExecuteClick(AdUnit adUnit, DisplayedAdInfo info) override;

 private:
  CrossPromoStats& stats_;
};

// Keeps adverts for apps installed on the device out (the package manager's launch intent).
class LocalAdFilter final : public IAdFilter {
 public:
  void Initialize() override {}
  void Deinitialize() override {}
  bool CanShowAd(const AdFilterArgs& args) override;
};

class EditorAdFilter final : public IAdFilter {
 public:
  void Initialize() override {}
  void Deinitialize() override {}
  bool CanShowAd(const AdFilterArgs&) override { return true; }
};

// Opens an address with the device's handler and counts it as a click sent.
void OpenAddress(const std::string& url, CrossPromoStats& stats);

}  // namespace framework::crosspromo
