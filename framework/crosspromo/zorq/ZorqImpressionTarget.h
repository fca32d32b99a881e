#pragma once
// The Zorq impression target (priority 100): reports a shown advert to the waterfall server as a
// "display" event. A creative with its own impression address is left to the default target, which
// calls that address. Main thread only.
#include <optional>
#include <string>

#include "engine/Event.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "framework/crosspromo/zorq/ZorqConfig.h"

namespace framework::privacy {
class IConsentService;
}

namespace framework::crosspromo::zorq {

class ZorqImpressionTarget final : public IImpressionTarget {
 public:
  static constexpr std::string_view DefaultIdfa = kZeroIdfa;
  // Counts the display events that reached the server into `stats`, which outlives the target.
  explicit ZorqImpressionTarget(CrossPromoStats& stats) : stats_(stats) {}
  ~ZorqImpressionTarget() override;
  int Priority() const override { return 100; }
  void Initialize() override;
  void Deinitialize() override;
  engine::Task<bool> ExecuteImpression(AdUnit adUnit, const DisplayedAdInfo& info) override;

  const std::string& Idfa() const { return idfa_; }

 private:
  void FetchIdentifier();
  static engine::Task<> SendEvent(std::string body, CrossPromoStats& stats);

  CrossPromoStats& stats_;
  std::string idfa_ = std::string(kZeroIdfa);
  std::string idfv_;
  std::string appId_;
  privacy::IConsentService* consent_ = nullptr;
  std::optional<engine::Subscription> subscription_;
  CancelToken token_;
};

}  // namespace framework::crosspromo::zorq
