// Prefabs: templates, overrides, references inside the tree, and refusal of bad descriptions.
#include "engine/Prefab.h"

#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/Ui.h"
#include "tests/support/Harness.h"

using namespace engine;
using nlohmann::json;
using testing_support::Harness;

namespace {

// A game-side component with a reference to another object of its tree.
class Seat : public Component {
 public:
  GameObject* cushion = nullptr;
  int colour = 0;
  // Stored during Awake because a check made after Instantiate could not tell whether the
  // reference was already set at that moment.
  bool cushionSeenInAwake = false;
  bool awoken = false;

 protected:
  void Awake() override {
    awoken = true;
    // True only if the reference is resolved and the cushion has its renderer, so the components
    // of the children must also exist before the parent's Awake runs.
    cushionSeenInAwake = cushion && cushion->GetComponent<MeshRenderer>();
  }
};

// Teaches the prefab builder the type "Seat". The tests call it after creating their harness and
// before instantiating anything that names the type.
void RegisterSeat() {
  Prefabs::RegisterComponent("Seat", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* s = go.AddComponent<Seat>();
    // The path runs from the root of the tree, as in "Frame/Cushion". One that leads nowhere makes
    // the whole instantiation fail, which the "dangling reference" case checks.
    s->cushion = ctx.Find(j.value("cushion", std::string()));
    // The default covers a missing field only. A value of another type makes the JSON library
    // throw, and the builder has to turn that into a refusal.
    s->colour = j.value("colour", 0);
  });
}

// The seat on the root refers to an object two levels down, so the reference can be resolved only
// once the children have been created.
const char* kChair = R"({
  "name": "Chair", "position": [1, 2, 3],
  "components": [{"type": "Seat", "cushion": "Frame/Cushion", "colour": 4}],
  "children": [{"name": "Frame", "children": [
    {"name": "Cushion", "components": [{"type": "MeshRenderer", "shape": "Box", "materials": ["Cloth"]}]}]}]
})";

TEST(Prefab, BuildsTheTreeAndResolvesReferencesBeforeAwake) {
  Harness harness;
  RegisterSeat();
  GameObject* chair = Prefabs::Instantiate(json::parse(kChair));
  ASSERT_NE(chair, nullptr);
  auto* seat = chair->GetComponent<Seat>();
  ASSERT_NE(seat, nullptr);
  EXPECT_EQ(seat->colour, 4);
  EXPECT_EQ(seat->cushion, chair->FindChild("Frame/Cushion"));
  EXPECT_TRUE(seat->cushionSeenInAwake);
  EXPECT_EQ(chair->LocalPosition(), glm::vec3(1, 2, 3));
  EXPECT_TRUE(chair->ActiveInHierarchy());
}

TEST(Prefab, TemplatesShareMaterialsAndTakeOverrides) {
  Harness harness;
  RegisterSeat();
  MaterialLibrary::Load(json::parse(R"({"Cloth": {"color": "#FF0000"}})"));
  Prefabs::RegisterTemplate("Chair", json::parse(kChair));
  // The name and the active flag given here replace those of the template, while the colour 4
  // still comes from it.
  auto* a = Prefabs::Instantiate(json::parse(R"({"prefab": "Chair", "name": "Left", "active": false})"));
  auto* b = Prefabs::InstantiateTemplate("Chair");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Name(), "Left");
  EXPECT_FALSE(a->ActiveSelf());
  EXPECT_EQ(a->GetComponent<Seat>()->colour, 4);
  auto* ma = a->FindChild("Frame/Cushion")->GetComponent<MeshRenderer>()->GetMaterial();
  auto* mb = b->FindChild("Frame/Cushion")->GetComponent<MeshRenderer>()->GetMaterial();
  // The pointers are compared, not the contents: both chairs use one material object, so a change
  // made through one shows on the other.
  EXPECT_EQ(ma, mb);
  EXPECT_FLOAT_EQ(ma->color.r, 1.0f);
  EXPECT_FLOAT_EQ(ma->color.g, 0.0f);
}

TEST(Prefab, WidgetsComeWithTheirFields) {
  Harness harness;
  // The text values "Filled" and "MiddleLeft" become enum values and the arrays become vectors.
  // Each field is read back, so one that was ignored would show its default.
  auto* go = Prefabs::Instantiate(json::parse(R"({"name": "Bar", "components": [
      {"type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [1, 1], "sizeDelta": [0, 80]},
      {"type": "Image", "color": [0, 0.5, 1, 1], "imageType": "Filled", "fillAmount": 0.25},
      {"type": "Text", "text": "Level 3", "fontSize": 52, "alignment": "MiddleLeft"}]})"));
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->GetComponent<RectTransform>()->anchorMin, glm::vec2(0, 1));
  EXPECT_EQ(go->GetComponent<Image>()->type, ImageType::Filled);
  EXPECT_FLOAT_EQ(go->GetComponent<Image>()->fillAmount, 0.25f);
  EXPECT_EQ(go->GetComponent<Text>()->text, "Level 3");
  EXPECT_EQ(go->GetComponent<Text>()->alignment, TextAnchor::MiddleLeft);
}

struct BadCase {
  const char* name;
  const char* json;
  // GoogleTest finds this through the argument's type and prints the case name in failures, not
  // the raw contents of the struct.
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class PrefabRefused : public ::testing::TestWithParam<BadCase> {};

// Each bad description must give a null result and at least one logged error, and leave no object
// behind.
TEST_P(PrefabRefused, LogsAnErrorAndLeavesNothingBehind) {
  Harness harness;
  RegisterSeat();
  // The template includes itself. Registering it is accepted, and the cycle is found only when
  // something instantiates it.
  Prefabs::RegisterTemplate("Loop", json::parse(R"({"prefab": "Loop"})"));
  int errors = 0;
  auto previous = Debug::SetSink([&](LogType t, std::string_view) { errors += t == LogType::Error; });
  GameObject* go = Prefabs::Instantiate(json::parse(GetParam().json));
  // The sink refers to the local counter, so the earlier one is put back before this test ends.
  Debug::SetSink(previous);
  EXPECT_EQ(go, nullptr);
  EXPECT_GE(errors, 1);
  // Destroy takes effect at the end of a frame, so the remains of a half-built tree are looked for
  // only after one has passed.
  harness.Step();
  EXPECT_EQ(GameObject::FindIncludingInactive("Bad"), nullptr);
}

// Each description holds an object named "Bad", so one lookup serves them all. The last case puts
// the name on a child because the root's own name is what is wrong. 1e300 is valid JSON and fits a
// double, but not a float.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefabRefused,
    ::testing::Values(
        BadCase{"unknown component", R"({"name": "Bad", "components": [{"type": "Nope"}]})"},
        BadCase{"component without type", R"({"name": "Bad", "components": [{"x": 1}]})"},
        BadCase{"unknown template", R"({"name": "Bad", "prefab": "Missing"})"},
        BadCase{"template cycle", R"({"name": "Bad", "prefab": "Loop"})"},
        BadCase{"dangling reference",
                R"({"name": "Bad", "components": [{"type": "Seat", "cushion": "Nope"}]})"},
        BadCase{"field of the wrong type",
                R"({"name": "Bad", "components": [{"type": "Seat", "colour": "red"}]})"},
        BadCase{"children not an array", R"({"name": "Bad", "children": {}})"},
        BadCase{"negative particle count",
                R"({"name": "Bad", "components": [{"type": "ParticleSystem", "maxParticles": -1}]})"},
        BadCase{"number beyond the content range", R"({"name": "Bad", "scale": [1, 1e300, 1]})"},
        BadCase{"name of the wrong type", R"({"name": 5, "children": [{"name": "Bad"}]})"}));

// A template is resolved once and kept: any template registered after that is seen by the next
// instantiation (templates include each other), and a template that cannot be built is refused every
// time, each time with its reason.
TEST(Prefab, TemplatesAreKeptResolvedUntilATemplateChanges) {
  Harness harness;
  RegisterSeat();
  Prefabs::RegisterTemplate("Base", json::parse(R"({"name": "Base", "components": [{"type": "Seat", "colour": 1}]})"));
  // Changes only the name. The seat and its colour come from "Base", so the colour shows which
  // version of "Base" was used.
  Prefabs::RegisterTemplate("Chair", json::parse(R"({"prefab": "Base", "name": "Chair"})"));
  Prefabs::RegisterTemplate("Broken", json::parse(R"({"prefab": "Missing"})"));
  // Gives -1 when the chair cannot be built, so a refusal shows up as a wrong number and not as a
  // crash on a null pointer.
  const auto colour = [] {
    GameObject* chair = Prefabs::InstantiateTemplate("Chair");
    return chair ? chair->GetComponent<Seat>()->colour : -1;
  };
  EXPECT_EQ(colour(), 1);
  EXPECT_EQ(colour(), 1);
  // "Chair" itself is not registered again. Its kept form has to be dropped all the same, because
  // it includes "Base".
  Prefabs::RegisterTemplate("Base", json::parse(R"({"name": "Base", "components": [{"type": "Seat", "colour": 2}]})"));
  EXPECT_EQ(colour(), 2);

  std::vector<std::string> errors;
  auto previous = Debug::SetSink([&](LogType t, std::string_view line) {
    if (t == LogType::Error) errors.emplace_back(line);
  });
  EXPECT_EQ(Prefabs::InstantiateTemplate("Broken"), nullptr);
  EXPECT_EQ(Prefabs::InstantiateTemplate("Broken"), nullptr);
  Debug::SetSink(previous);
  // One error for each attempt: the second refusal must not be silent. The assertion stops the
  // test here because both entries are indexed next.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], errors[1]);
  EXPECT_NE(errors[0].find("unknown template 'Missing'"), std::string::npos) << errors[0];
}

// Checking builds the whole tree but never wakes it: nothing of it runs, nothing of it stays.
TEST(Prefab, CheckBuildsWithoutAwakeAndSaysWhatIsWrong) {
  Harness harness;
  RegisterSeat();
  const json good = json::parse(R"({"name": "Chair", "children": [{"name": "Cushion"}],
                                    "components": [{"type": "Seat", "cushion": "Cushion"}]})");
  int inspected = 0;
  // The callback gets the root once the tree is built and can add rules of its own: an empty
  // result accepts the tree, and Fail refuses it with a reason.
  auto checked = Prefabs::Check(good, [&](GameObject& root) -> engine::Result<> {
    ++inspected;
    EXPECT_FALSE(root.GetComponent<Seat>()->awoken);
    return {};
  });
  EXPECT_TRUE(checked) << checked.Reason();
  EXPECT_EQ(inspected, 1);
  // Lets a deferred destroy of the checked tree take effect before the search for leftovers.
  harness.Step();
  EXPECT_EQ(GameObject::FindIncludingInactive("Chair"), nullptr);

  auto refused =
      Prefabs::Check(good, [](GameObject&) -> engine::Result<> { return engine::Fail("no legs"); });
  // The callback's reason comes back unchanged.
  EXPECT_EQ(refused.Reason(), "no legs");
  auto bad =
      Prefabs::Check(json::parse(R"({"name": "Bad", "components": [{"type": "Seat", "cushion": "Nope"}]})"));
  // Without a callback the build itself is still checked, and the reason names the path that could
  // not be found.
  EXPECT_NE(bad.Reason().find("Nope"), std::string::npos) << bad.Reason();
}

}  // namespace
