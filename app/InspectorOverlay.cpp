#include "app/InspectorOverlay.h"

#include "platform/outside/StandIns.h"
#include "sdk/inspector/Inspector.h"

namespace app {

namespace {
constexpr double kPagesEverySeconds = 0.25;
// By button: the format and whether it fills.
struct Control {
  const char* label;
  platform::outside::AdKind kind;
  bool fill;
};
// A button's index is its row here, so a label and what its press does stay together when rows are
// moved.
constexpr Control kControls[] = {
    {"rewarded: no fill", platform::outside::AdKind::Rewarded, false},
    {"rewarded: fill", platform::outside::AdKind::Rewarded, true},
    {"interstitial: no fill", platform::outside::AdKind::Interstitial, false},
    {"interstitial: fill", platform::outside::AdKind::Interstitial, true},
    {"banner: no fill", platform::outside::AdKind::Banner, false},
    {"banner: fill", platform::outside::AdKind::Banner, true},
};
}  // namespace

InspectorOverlay::InspectorOverlay(const sdk::inspector::Inspector& inspector,
                                   platform::outside::StandIns* standIns, bool shown)
    : inspector_(inspector) {
  overlay_.SetVisible(shown);
  std::vector<std::string> labels;
  for (const Control& c : kControls)
    labels.emplace_back(c.label);
  // The handler keeps its own copy of the pointer, and checks it and the index before reading the
  // table.
  overlay_.SetButtons(kButtonsPage, std::move(labels), [standIns](int index) {
    if (!standIns || index < 0 || index >= static_cast<int>(std::size(kControls))) return;
    standIns->ForceFill(kControls[index].kind, kControls[index].fill);
  });
}

void InspectorOverlay::Update(double realSeconds) {
  if (!overlay_.Visible()) return;
  // A negative time means no pages were set yet, so the first visible call fills them at once.
  // After a fill at 10.0 s, a call at 10.2 returns here and one at 10.25 refills.
  if (lastPages_ >= 0 && realSeconds - lastPages_ < kPagesEverySeconds) return;
  lastPages_ = realSeconds;
  std::vector<render::OverlayPage> pages;
  for (auto& page : inspector_.Pages())
    pages.push_back({std::move(page.title), std::move(page.lines)});
  overlay_.SetPages(std::move(pages));
}

}  // namespace app
