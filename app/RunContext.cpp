/*
 * Turns the run's counts into one JSON report. Report asks the holders for their objects, adds the
 * active language and the combined advert counts, and merges all of it into a single flat object.
 * It looks up two framework services on the way, so it has to run while they still exist if their
 * fields are to be filled.
 */
#include "app/RunContext.h"

#include <stdexcept>

#include "app/alloc/AllocationCounter.h"
#include "framework/core/Core.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/localization/LocalizationService.h"

namespace app {

nlohmann::json RunFigures::ToJson() const {
  // Allocations per frame are null where the counter cannot count (sanitizer builds) or the run
  // ended before warm-up; allocations_after_warmup is the same count as a total, kept for readers of
  // the older report.
  const bool counted = CanCountAllocations() && steadyFrames > 0;
  // Purchase frames are counted among the steady ones, so this unsigned difference must not go
  // below zero. With 1000 steady frames, 2 of them purchases that made all 500 allocations, the
  // overall figure is 0.5 and the one outside purchases is 0.
  const std::uint64_t otherFrames = steadyFrames - purchaseFrames;
  return {{"seed", seed},
          {"simulated_seconds", simulatedSeconds},
          {"wall_seconds", wallSeconds},
          {"frames", frames},
          {"allocations_after_warmup", allocationsAfterWarmup},
          {"allocations_per_frame", counted
                                        ? nlohmann::json(static_cast<double>(allocationsAfterWarmup) /
                                                         static_cast<double>(steadyFrames))
                                        : nlohmann::json(nullptr)},
          {"purchase_frames", purchaseFrames},
          {"allocations_per_frame_outside_purchases",
           counted && otherFrames > 0
               ? nlohmann::json(static_cast<double>(allocationsAfterWarmup - allocationsInPurchaseFrames) /
                                static_cast<double>(otherFrames))
               : nlohmann::json(nullptr)},
          {"allocations_per_purchase_frame_max",
           counted ? nlohmann::json(allocationsPerPurchaseFrameMax) : nlohmann::json(nullptr)},
          {"progress_saved", progressSaved},
          {"bot", bot},
          {"played_seconds", playedSeconds},
          {"sessions", sessions}};
}

// The SDK's slice gets a pointer to this object's own inspector, so the context has to stay at one
// address.
RunContext::RunContext(const Options& options) : videos(options.videos) {
  figures.seed = options.seed;
  sdk.decisions = &inspector;
}

nlohmann::json RunContext::Report() const {
  using framework::core::Core;
  // Without the service or an active language, the report's language is an empty string.
  const auto* localization = Core::GetService<framework::localization::ILocalizationService>();
  const auto* language = localization ? localization->ActiveLanguage() : nullptr;
  auto* crossPromo = Core::GetService<framework::crosspromo::CrossPromoService>();

  // The local object hides the member of the same name, hence this->. The duplicate check below
  // sees top-level keys alone, so the names added here must differ from those the game's counts
  // use.
  nlohmann::json ads = this->ads.ToJson();
  ads["crosspromo_shown"] = this->crossPromo.shows.ToJson();
  ads["shown_by_source"] = sdk.ads.shows.ToJson();
  ads["refusals"] = inspector.Refusals();

  // A missing cross-promotion service gives an empty object, which adds no field in the merge.
  const nlohmann::json parts[] = {
      figures.ToJson(),
      game.ToJson(),
      traffic.ToJson(),
      screens.ToJson(),
      {{"language", language ? language->Name() : ""}},
      crossPromo ? nlohmann::json{{"crosspromo", crossPromo->ToJson()}} : nlohmann::json::object(),
      {{"consent", consent.ToJson(device)}},
      {{"ads", ads}},
      {{"sdk", sdk.startUp.ToJson()}},
      {{"revenue", sdk.ads.revenue.ToJson()}},
  };
  nlohmann::json report = nlohmann::json::object();
  for (const auto& part : parts)
    for (const auto& [key, value] : part.items()) {
      // A second holder writing, say, "seed" stops the report instead of silently replacing the
      // first value.
      if (report.contains(key)) throw std::logic_error("two holders write the report's \"" + key + "\"");
      report[key] = value;
    }
  return report;
}

}  // namespace app
