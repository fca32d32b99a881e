#pragma once
// The Zorq connector's waterfall source: once per initialisation it waits for the player's privacy
// answer (the analytics consent) and the advertising-identifier consent, fetches the identifier when
// both are granted (else sends the zero identifier), and asks the waterfall server for the
// creatives of every enabled unit (one query, up to 3 attempts 3 s apart), then hands each unit's
// list to its controller. After Deinitialize nothing more is attempted or delivered.
// Main thread only.
#include <memory>
#include <string>

#include "engine/Event.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "framework/crosspromo/zorq/ZorqConfig.h"
#include "framework/privacy/ConsentTypes.h"

namespace framework::privacy {
class IConsentService;
}

namespace framework::crosspromo::zorq {

class ZorqWaterfallSource final : public IWaterfallsSource {
 public:
  static constexpr std::string_view TypeName = "framework.crosspromo.zorq.ZorqWaterfallSource";
  static constexpr int kAttempts = 3;
  static constexpr double kRetryPauseSeconds = 3;
  // Used when the device names no time-out for its identifier service.
  static constexpr double kIdentifierTimeoutSeconds = 10;

  // Counts the queries and their answers into `stats`, which outlives the source.
  explicit ZorqWaterfallSource(CrossPromoStats& stats) : stats_(stats) {}
  ~ZorqWaterfallSource() override;
  void Initialize(GetAdController getAdController) override;
  void Deinitialize() override;
  engine::Task<std::shared_ptr<IAdSignature>> GetSkAdNetworkSignatureAsync(
      const std::string& promotedAppId, AdUnit adUnit, std::uint16_t fidelityType) override;

 private:
  // Queries once: after the player's privacy answer and the identifier consent are known (until
  // then it waits for their changes), and, when the identifier may be sent, after it arrived.
  void Proceed();
  void OnConsentStatusChanged(privacy::ConsentType type);
  void FetchIdentifier();
  void QueryServiceForAds();
  // Runs on this object only while the token is live (Deinitialize cancels it first).
  engine::Task<> GiveUpOnIdentifier(CancelToken token, std::shared_ptr<bool> answered, double seconds);
  static engine::Task<> RunQuery(CancelToken token, GetAdController getAdController,
                                 std::shared_ptr<ZorqConfigNode> node, std::string url, std::string body,
                                 std::string appId, CrossPromoStats& stats);
  static void Process(const std::string& body, const GetAdController& getAdController,
                      const ZorqConfigNode& node, const std::string& appId);
  void Unsubscribe();

  CrossPromoStats& stats_;
  GetAdController getAdController_;
  std::shared_ptr<ZorqConfigNode> configNode_;
  enum class IdentifierState { NotAsked, Asking, Known };
  IdentifierState identifierState_ = IdentifierState::NotAsked;
  bool queried_ = false;
  std::string idfa_ = std::string(kZeroIdfa);
  std::string idfv_;
  std::string appId_;
  privacy::IConsentService* consent_ = nullptr;
  std::optional<engine::Subscription> subscription_;
  CancelToken token_;
};

}  // namespace framework::crosspromo::zorq
