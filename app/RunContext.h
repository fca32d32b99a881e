#pragma once
// One run of the program and everything it owns: the run's addresses and overrides, the device, and
// what the run counts for its report, one holder per room. The composition root (Host) makes one per
// run and hands each room its slice when the room is made, so nothing of a run lives in a
// process-wide holder and a second run in the same process starts from nothing (the model is Dear
// ImGui's ImGuiContext). The report is written here, in one loop over the holders. Main thread only.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/ConsentRecord.h"
#include "app/Options.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "game/services/Services.h"
#include "game/simulation/Vehicle.h"
#include "game/state/Manager.h"
#include "game/ui/RunStats.h"
#include "platform/Device.h"
#include "platform/VideoAnswer.h"
#include "platform/outside/StandIns.h"
#include "sdk/QVSDK.h"
#include "sdk/inspector/Inspector.h"

namespace app {

// The host's own figures of the run.
struct RunFigures {
  std::uint64_t seed = 0;
  double simulatedSeconds = 0;
  double wallSeconds = 0;
  std::uint64_t frames = 0;
  // Main-thread allocations over the frames after warm-up, and how many frames that was.
  std::uint64_t allocationsAfterWarmup = 0;
  std::uint64_t steadyFrames = 0;
  // Of those, the frames that built a world's scene, what they allocated, and the most one did.
  std::uint64_t purchaseFrames = 0;
  std::uint64_t allocationsInPurchaseFrames = 0;
  std::uint64_t allocationsPerPurchaseFrameMax = 0;
  bool progressSaved = false;  // the run's progress reached the disk
  std::string bot = "none";    // who played
  double playedSeconds = 0;    // simulated seconds the app was in front (absences left out)
  int sessions = 1;            // the player's sessions: one more for every return from an absence
  // "seed", "simulated_seconds", "wall_seconds", "frames", "allocations_after_warmup",
  // "allocations_per_frame", "purchase_frames", "allocations_per_frame_outside_purchases",
  // "allocations_per_purchase_frame_max", "progress_saved", "bot", "played_seconds", "sessions".
  nlohmann::json ToJson() const;
};

struct RunContext {
  explicit RunContext(const Options& options);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // [SECTION] The run's addresses and overrides
  // The one base address of the remote services (the embedded local services' or --services), no
  // trailing slash; set when the services are up, before anything talks to them.
  std::string servicesUrl;
  // --videos: how rewarded videos end; unset, the device profile decides.
  std::optional<platform::VideoAnswer> videos;

  // [SECTION] The device
  platform::DeviceRun device;
  std::unique_ptr<platform::outside::StandIns> standIns;

  // [SECTION] What the run counts, one holder per room
  RunFigures figures;
  ConsentRecord consent;
  game::state::ManagerRun game;
  game::simulation::Traffic traffic;
  game::ui::RunStats screens;
  game::services::AdStats ads;
  sdk::SdkRun sdk;
  framework::crosspromo::CrossPromoRun crossPromo;
  // The advert inspector: hears every decision of the run's advert road (SdkRun::decisions and the
  // services bridge point at it) and counts the refusals.
  sdk::inspector::Inspector inspector;

  // The report: each holder writes its own fields (and the "ads" object is put together here from
  // the game's, the SDK's, the cross-promotion's and the inspector's counts); no field has two
  // authors.
  nlohmann::json Report() const;
};

}  // namespace app
