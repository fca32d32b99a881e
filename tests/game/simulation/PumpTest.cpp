// Pump islands: when they are built and rise, their parts, rarity colours, pops and throughput.
#include <gtest/gtest.h>

#include <utility>

#include "tests/game/simulation/SimulationFixture.h"

namespace simulation_test {
namespace {

class PumpIsland : public Station {
 protected:
  engine::GameObject* Part(int i) const {
    return station->FindChild(i == 0 ? "Pump/Island/Unit 1" : "Pump/Island/Unit 2");
  }
  glm::vec4 PartColor(int i) const {
    return Part(i)->FindChild("Cabinet")->GetComponent<engine::MeshRenderer>()->materials[0]->color;
  }
  engine::GameObject* Body() const { return station->FindChild("Pump/Island"); }
  // The bursts stand beside the pump: the dust one first, then one per part.
  std::vector<engine::ParticleSystem*> Bursts(const char* name) const {
    std::vector<engine::ParticleSystem*> found;
    for (engine::GameObject* child : station->Children())
      if (child->Name() == name) found.push_back(child->GetComponent<engine::ParticleSystem>());
    return found;
  }
};

TEST_F(PumpIsland, WithId11RisesHalfASecondAfterPumpsBecomes11) {
  Manager::Pumps().SetValue(10);
  VehicleSpawner* lane = Build(11);
  harness.Step(5);
  EXPECT_FALSE(pump->Built());
  EXPECT_FALSE(Body()->ActiveSelf());
  EXPECT_FALSE(lane->GetGameObject().ActiveSelf());
  const glm::vec3 visible = pump->GetGameObject().Position();

  Manager::Pumps().SetValue(11);
  const float changed = engine::Time::time();
  harness.StepUntil([&] { return engine::Time::time() - changed >= Pump::DelayedRefreshSeconds - 0.02f; });
  EXPECT_FALSE(Body()->ActiveSelf()) << "waits for the camera";
  harness.StepUntil([&] { return Body()->ActiveSelf(); }, 10);
  EXPECT_NEAR(engine::Time::time() - changed, Pump::DelayedRefreshSeconds, 0.02f);
  EXPECT_TRUE(lane->GetGameObject().ActiveSelf());
  EXPECT_LT(pump->GetGameObject().Position().y, -4.0f) << "starts below ground";
  EXPECT_TRUE(Bursts("Dust Burst").at(0)->IsPlaying());

  harness.StepSeconds(Pump::RiseSeconds - 0.1);
  EXPECT_LT(pump->GetGameObject().Position().y, -0.001f);
  harness.StepSeconds(0.15);
  EXPECT_EQ(pump->GetGameObject().Position(), visible) << "settles exactly in place";
  EXPECT_EQ(pump->Throughput(), 0.0f);
}

TEST_F(PumpIsland, ThroughputGrowsOverTheNineLevelsAfterItsId) {
  Build(11);
  const std::pair<int, float> cases[] = {{1, 0.0f},      {10, 0.0f}, {11, 0.0f},
                                         {14, 3 / 9.0f}, {20, 1.0f}, {30, 1.0f}};
  for (auto [pumps, throughput] : cases) {
    Manager::Pumps().SetValue(pumps);
    EXPECT_FLOAT_EQ(pump->Throughput(), throughput) << "Pumps " << pumps;
  }
}

TEST_F(PumpIsland, PartsAppearThenRarityColoursAlternateBetweenThem) {
  Build(1);
  harness.Step();
  const auto shared = engine::MaterialLibrary::Get("Pump Rarity");
  const glm::vec4 sharedColor = shared->color;
  struct Step {
    int pumps;
    bool secondPart;
    int colors[2];
  };
  // Two parts, four rarities: the even part climbs on even steps, the odd part on odd steps.
  const Step steps[] = {{1, false, {0, 0}}, {2, true, {0, 0}}, {3, true, {1, 0}}, {4, true, {1, 1}},
                        {5, true, {2, 1}},  {6, true, {2, 2}}, {7, true, {3, 2}}, {8, true, {3, 3}},
                        {9, true, {3, 3}},  {10, true, {3, 3}}};
  for (const Step& s : steps) {
    Manager::Pumps().SetValue(s.pumps);
    harness.Step();
    EXPECT_TRUE(Part(0)->ActiveSelf()) << "Pumps " << s.pumps;
    EXPECT_EQ(Part(1)->ActiveSelf(), s.secondPart) << "Pumps " << s.pumps;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(PartColor(i), kRarities[s.colors[i]]) << "Pumps " << s.pumps << " part " << i;
  }
  EXPECT_EQ(shared->color, sharedColor) << "only the pump's own copies change";
}

TEST_F(PumpIsland, AnUpgradePopsThePartItRepaintsUntilTheLastRarity) {
  Manager::Pumps().SetValue(2);
  Build(1);
  harness.StepSeconds(1.5);
  const auto energy = Bursts("Energy Burst");
  ASSERT_EQ(energy.size(), 2u);
  for (auto* burst : energy)
    ASSERT_FALSE(burst->IsPlaying());

  Manager::Pumps().SetValue(3);  // step 2 repaints the even part
  harness.Step();
  EXPECT_TRUE(energy[0]->IsPlaying());
  EXPECT_FALSE(energy[1]->IsPlaying());
  EXPECT_LT(Part(0)->LocalScale().x, 0.5f) << "the pop starts small";
  harness.StepSeconds(1.1);
  EXPECT_EQ(Part(0)->LocalScale(), glm::vec3(1.0f));

  Manager::Pumps().SetValue(4);
  harness.Step();
  EXPECT_TRUE(energy[1]->IsPlaying());

  // From id + rarities × parts on nothing pops any more.
  Manager::Pumps().SetValue(8);
  harness.StepSeconds(1.5);
  Manager::Pumps().SetValue(9);
  harness.Step();
  EXPECT_EQ(Part(0)->LocalScale(), glm::vec3(1.0f));
  EXPECT_EQ(Part(1)->LocalScale(), glm::vec3(1.0f));
}

struct OpeningCase {
  int pumps;
  bool built;
  bool parts[2];  // which parts are shown
  int colors[2];  // rarity index of each part
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
  *os << "Pumps " << c.pumps;
}

class SceneOpening : public PumpIsland, public ::testing::WithParamInterface<OpeningCase> {};

// The pump as the saved progress left it, with no rise, pop or burst, from one below its id to well
// above: at the id only the first part, one more level and the second part is there too.
TEST_P(SceneOpening, ShowsThePumpAsSavedInPlaceWithoutAnimation) {
  const OpeningCase& c = GetParam();
  Manager::Pumps().SetValue(c.pumps);
  VehicleSpawner* lane = Build(11);
  const glm::vec3 authored = pump->GetGameObject().Position();
  harness.Step(3);
  EXPECT_EQ(pump->Built(), c.built);
  EXPECT_EQ(Body()->ActiveSelf(), c.built);
  EXPECT_EQ(lane->GetGameObject().ActiveSelf(), c.built);
  EXPECT_EQ(pump->GetGameObject().Position(), authored);
  if (c.built) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Part(i)->ActiveSelf(), c.parts[i]) << "part " << i;
      if (c.parts[i]) {
        EXPECT_EQ(Part(i)->LocalScale(), glm::vec3(1.0f)) << "part " << i << " pops in";
      }
    }
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(PartColor(i), kRarities[c.colors[i]]) << "part " << i;
  EXPECT_FALSE(Bursts("Dust Burst").at(0)->IsPlaying());
  for (auto* burst : Bursts("Energy Burst"))
    EXPECT_FALSE(burst->IsPlaying());
}

// Pump 11: step 4 puts the even part at rarity 2 and the odd part at rarity 1.
INSTANTIATE_TEST_SUITE_P(PumpIsland, SceneOpening,
                         ::testing::Values(OpeningCase{10, false, {false, false}, {0, 0}},
                                           OpeningCase{11, true, {true, false}, {0, 0}},
                                           OpeningCase{12, true, {true, true}, {0, 0}},
                                           OpeningCase{15, true, {true, true}, {2, 1}}),
                         [](const auto& info) { return "Pumps" + std::to_string(info.param.pumps); });

}  // namespace
}  // namespace simulation_test
