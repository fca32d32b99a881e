// Labels: a counter whose text changes every frame (set-text with fitting, the coin counter while it
// rolls), and the wrap search over a long Arabic and a long Japanese text in a box too narrow for
// them. The frame budget at 60 fps is 16.7 ms; a label update should be a sliver of it. Reports heap
// allocations per update once warm, which must be zero for the counter.
#include <benchmark/benchmark.h>

#include <string>

#include "app/alloc/AllocationCounter.h"
#include "bench/WorldScene.h"
#include "engine/Application.h"
#include "engine/Fonts.h"
#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "framework/core/Core.h"
#include "framework/localization/Label.h"
#include "framework/localization/LocalizationService.h"

namespace {

using framework::localization::Label;

// One engine for every benchmark of this file, with the localization service started.
struct World {
  engine::ManualClock clock;
  World() {
    engine::Engine::Init({&clock, 1});
    bench::StartLocalization();
  }
  static World& Get() {
    static World world;
    return world;
  }
  static void Language(const char* name) {
    framework::core::Core::GetService<framework::localization::ILocalizationService>()->SetActiveLanguage(
        name);
  }
};

Label* MakeLabel(glm::vec2 box, int fontSize, Label::WrapMode wrap) {
  auto* go = engine::GameObject::Create("BenchLabel");
  go->AddComponent<engine::RectTransform>()->sizeDelta = box;
  auto* text = go->AddComponent<engine::Text>();
  text->fontSize = static_cast<float>(fontSize);
  text->font = "bold";
  auto* label = go->AddComponent<Label>();
  label->SetWrapping(wrap);
  return label;
}

// The coin counter while it rolls: a new amount every frame through "{0}", fitted into its box.
void BM_LabelCounterSetText(benchmark::State& state) {
  World::Get();
  World::Language(state.range(0) == 0 ? "English" : "Arabic");
  Label* label = MakeLabel({220, 80}, 84, Label::WrapMode::NotAllowed);
  std::string amount;
  std::int64_t coins = 1000;
  // Warm up: every digit measured, every buffer grown.
  for (int i = 0; i < 200; ++i) {
    amount = std::to_string(coins++);
    label->SetTextDirectly("{0}", amount);
  }
  const auto before = app::AllocationCount();
  std::uint64_t updates = 0;
  for (auto _ : state) {
    amount.clear();
    for (std::int64_t v = coins++; v > 0; v /= 10)
      amount.insert(amount.begin(), static_cast<char>('0' + v % 10));
    label->SetTextDirectly("{0}", amount);
    benchmark::DoNotOptimize(label->Text().data());
    ++updates;
  }
  state.counters["allocs_per_update"] =
      benchmark::Counter(static_cast<double>(app::AllocationCount() - before) / static_cast<double>(updates));
  state.SetLabel(state.range(0) == 0 ? "English" : "Arabic language, digits");
  engine::Object::Destroy(&label->GetGameObject());
}
BENCHMARK(BM_LabelCounterSetText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A long text in a narrow box: the fitting scale and the wrap search, every call from scratch.
void BM_LabelWrapSearch(benchmark::State& state) {
  World::Get();
  const bool arabic = state.range(0) == 0;
  World::Language(arabic ? "Arabic" : "Japanese");
  const std::string text =
      arabic ? "شاهد الفيديو كاملا للحصول على مكافأتك. لا يوجد فيديو الآن، يرجى المحاولة لاحقا. اجمع العملات "
               "من كل سيارة تتوقف عند المضخات، ثم طور المضخات والإعلانات والأسعار لتكسب أكثر في كل عالم جديد."
             : "現在、動画がありません。しばらくしてから、もう一度お試しください。報酬を受け取るには、動画を"
               "最後までご覧"
               "ください。給油機で止まった車からコインを集めて、給油機、広告、価格を強化しましょう。新しいワ"
               "ールドでは、"
               "もっと多くのコインが手に入ります。";
  Label* label = MakeLabel({600, 400}, 48, Label::WrapMode::Allowed);
  // The fallback font draws both scripts, as the label would choose for these languages' texts.
  label->SetDesignerFont(engine::Fonts::Default());
  label->SetTextDirectly(text);
  int parity = 0;
  for (auto _ : state) {
    // Alternate two box sizes so every call lays the text out again.
    label->SetDefaultFontSize(48 + (parity ^= 1));
    benchmark::DoNotOptimize(label->Text().data());
  }
  const auto layout = label->Describe();
  state.counters["lines"] = static_cast<double>(layout.lines.size());
  state.counters["scale"] = layout.scale;
  state.SetLabel(arabic ? "Arabic" : "Japanese");
  engine::Object::Destroy(&label->GetGameObject());
}
BENCHMARK(BM_LabelWrapSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
