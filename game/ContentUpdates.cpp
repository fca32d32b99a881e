/*
 * Turns a downloaded or cached asset bundle into one more playable world. ReadBundle does all the
 * checking and returns the parsed record and emblem; CheckContent throws that result away, while
 * OfferWorldBundle puts it into the running game. The ContentUpdates component decides when this
 * happens: Awake tries the cache first, then the download, which may have to wait for the privacy
 * answer, and both paths end in Offer. A bundle is checked completely before its world is added,
 * so a refusal leaves the list of worlds as it was.
 */
#include "game/ContentUpdates.h"

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "engine/SceneManager.h"
#include "framework/assets/AssetsService.h"
#include "framework/core/Core.h"
#include "framework/localization/LocalizationConfig.h"
#include "framework/localization/LocalizationService.h"
#include "framework/privacy/IConsentService.h"
#include "game/Scenes.h"
#include "game/state/ConfigJson.h"
#include "game/state/Worlds.h"
#include "game/ui/toolkit/UiStyles.h"

namespace game {

namespace {

using engine::Fail;
using framework::localization::LanguageTranslationsCollection;

// The materials bundles brought; any other name in the library is the shipped content's.
std::set<std::string>& BundleMaterials() {
  static std::set<std::string> names;
  return names;
}

// What a checked bundle gives the game.
struct BundledWorld {
  // Owned here until OfferWorldBundle moves it into the list of worlds; if the check was all that
  // was wanted, it is dropped with this struct.
  std::unique_ptr<state::WorldData> world;
  ui::WorldFace face;
};

// Returns the file's text, or an empty string after setting the problem. A file that is found
// leaves the problem untouched, so one result object can serve several reads, provided it is
// tested after each of them.
std::string Text(const engine::AssetBundle& bundle, const std::string& file, engine::Result<>& problem) {
  auto text = bundle.ReadFile(file);
  if (!text) problem = Fail("it has no " + file);
  return text.value_or(std::string());
}

engine::Result<BundledWorld> ReadBundle(const engine::AssetBundle& bundle) {
  engine::Result<> missing;
  BundledWorld out;
  // The record: the world after the last one.
  const std::string record = Text(bundle, "Game/World.json", missing);
  if (!missing) return Fail(missing.Reason());
  auto world = state::WorldsConfig::Instance().ReadNextWorld(record);
  if (!world) return Fail("Game/World.json: " + world.Reason());
  out.world = std::move(*world);
  // The id picks the bundle's file names: with id 5 the colours are read from
  // Materials/World5.json and the scene from Scenes/Scene5.json.
  const std::string id = std::to_string(out.world->id);

  // Its colours, which may not change a shipped world's.
  const std::string materialsFile = "Materials/World" + id + ".json";
  const auto materials = state::config_json::ParseObject(Text(bundle, materialsFile, missing));
  // Tested before the parse result: an absent file was parsed as empty text, and the reason to
  // report is the absence, not the parse error that follows from it.
  if (!missing) return Fail(missing.Reason());
  if (!materials) return Fail(materialsFile + " " + materials.Reason());
  // Names that an earlier check recorded are let through, so a bundle that went through
  // CheckContent can still be offered afterwards, although its colours are in the library by then.
  for (const auto& [name, description] : materials->items())
    if (engine::MaterialLibrary::Has(name) && !BundleMaterials().contains(name))
      return Fail(materialsFile + ": the material \"" + name + "\" exists already");

  // Its emblem.
  const auto faces = state::config_json::ParseObject(Text(bundle, "UI/WorldFaces.json", missing));
  if (!missing) return Fail(missing.Reason());
  if (!faces) return Fail("UI/WorldFaces.json " + faces.Reason());
  const auto face = faces->find(out.world->icon);
  if (face == faces->end() || !face->is_object())
    return Fail("UI/WorldFaces.json has no face for the icon \"" + out.world->icon + "\"");
  const auto color = state::config_json::ParseColor(face->value("color", std::string()));
  out.face.glyph = face->value("glyph", std::string());
  if (!color || out.face.glyph.empty())
    return Fail("UI/WorldFaces.json: the face of \"" + out.world->icon + "\" needs a colour and a glyph");
  out.face.color = *color;

  // Its name in every language the game speaks.
  if (const auto* localization =
          framework::core::Core::GetService<framework::localization::ILocalizationService>()) {
    // The first language without a usable text refuses the whole bundle. When no localization
    // service is registered, this check is skipped.
    for (const auto* language : localization->GetAllLanguages()) {
      const std::string file =
          "Localization/" + LanguageTranslationsCollection::ConvertLanguageToConfigString(language->Name()) +
          ".json";
      const auto texts = engine::ParseFlatJson(Text(bundle, file, missing), 1u << 20);
      if (!missing) return Fail(missing.Reason());
      if (!texts || !texts->is_object()) return Fail(file + " is not a JSON object of texts");
      const auto name = texts->find(out.world->name);
      if (name == texts->end() || !name->is_string() || name->get<std::string>().empty())
        return Fail(file + " has no text for \"" + out.world->name + "\"");
    }
  }

  // Its scene, built once without waking, with its colours in place.
  const std::string sceneFile = "Scenes/Scene" + id + ".json";
  const auto scene = state::config_json::ParseObject(Text(bundle, sceneFile, missing));
  if (!missing) return Fail(missing.Reason());
  if (!scene) return Fail(sceneFile + " " + scene.Reason());
  try {
    // Recorded before the load, so the names count as a bundle's even if the load throws;
    // otherwise a later check would take them for shipped materials and refuse the bundle.
    for (const auto& [name, description] : materials->items())
      BundleMaterials().insert(name);
    engine::MaterialLibrary::Load(*materials);
  } catch (const std::exception& e) {
    return Fail(materialsFile + ": " + e.what());
  }
  if (auto built = engine::Prefabs::Check(*scene, InspectWorldScene); !built)
    return Fail(sceneFile + ": " + built.Reason());
  return out;
}

}  // namespace

engine::Result<> CheckContent(const engine::AssetBundle& bundle) {
  auto read = ReadBundle(bundle);
  if (!read) return Fail(read.Reason());
  return {};
}

// The steps run only after ReadBundle has succeeded. The emblem and the translations go in before
// the record, so the world has its face and its name by the time it is in the list.
engine::Result<> OfferWorldBundle(const engine::AssetBundle& bundle) {
  auto read = ReadBundle(bundle);
  if (!read) return Fail(read.Reason());
  BundledWorld& bundled = *read;
  ui::UiStyles::AddWorldFace(bundled.world->icon, bundled.face);
  framework::localization::LocalizationConfigNodeController::ImportTranslationFiles(
      framework::core::Core::Config(), [&bundle](const std::string& file) { return bundle.ReadFile(file); });
  // Logged before the record is moved into the list, because the pointer is null after the move.
  engine::Debug::Log("Content update: the world \"" + bundled.world->name + "\" (bundle \"" + bundle.Name() +
                     "\" version " + std::to_string(bundle.Version()) + ") is offered");
  // Must come before SceneCount is called below, which counts this list: with 3 worlds it returned
  // 4 (scenes 0 to 3), and now it returns 5, which admits scene 4.
  state::WorldsConfig::Instance().units.push_back(std::move(bundled.world));
  // One more scene to travel to; its file is the bundle's.
  engine::SceneManager::SetLoader(LoadScene, SceneCount());
  return {};
}

// [SECTION] The component

void ContentUpdates::Begin() {
  // LoadScene calls Begin whenever it builds scene 0. The object outlives scene changes, so
  // finding it means that this run has already begun.
  if (engine::GameObject::FindIncludingInactive("ContentUpdates")) return;
  auto* object = engine::GameObject::Create("ContentUpdates");
  engine::GameObject::DontDestroyOnLoad(object);
  object->AddComponent<ContentUpdates>();
}

void ContentUpdates::Awake() {
  auto* assets = framework::core::Core::GetService<framework::assets::IAssetsService>();
  if (!assets) return;
  try {
    // In the cache already: loaded now, before the start-up scene opens the saved world.
    if (assets->IsBundleUpToDate(ResourceId))
      if (auto path = assets->GetCachedResourcePath(ResourceId)) {
        auto bundle = engine::AssetBundle::LoadFromFile(*path);
        if (bundle) {
          // Returns whether or not the world was accepted: a cached bundle that opens but fails
          // the check is not downloaded again in this run. One that cannot be opened at all is
          // deleted below and goes on to the download.
          Offer(*bundle, true);
          return;
        }
        engine::Debug::LogError("Content update: the cached world bundle is refused: " + bundle.Reason());
        assets->DeleteCachedBundle(ResourceId);
      }
  } catch (const std::invalid_argument&) {
    // The configuration names no world bundle: there is nothing to wait for.
    return;
  }
  DownloadAfterConsent();
}

void ContentUpdates::OnDestroy() {
  // The consent handler holds a plain pointer to this component, so it must not outlive it.
  StopWaitingForConsent();
}

void ContentUpdates::DownloadAfterConsent() {
  using framework::privacy::ConsentStatus;
  using framework::privacy::ConsentType;
  // As the cross-promotion waterfall does: without a consent service nothing can be waited for.
  auto* consent = framework::core::Core::GetService<framework::privacy::IConsentService>();
  // Only Unknown waits; an acceptance and a refusal both go on to the download.
  if (consent && consent->GetConsentStatus(ConsentType::PrivacyPolicy) == ConsentStatus::Unknown) {
    // The handler calls this method again on each privacy policy change, and the status may still
    // be Unknown then; this test keeps it to one subscription.
    if (!consentWait_) {
      engine::Debug::Log("Content update: the world bundle waits for the privacy answer");
      consentWait_ = consent->ConsentStatusChanged.Add([this](ConsentType type, ConsentStatus) {
        if (type == ConsentType::PrivacyPolicy) DownloadAfterConsent();
      });
    }
    return;
  }
  // Removed before the download starts, so a later change of the answer does not start a second
  // one.
  StopWaitingForConsent();
  Download();
}

void ContentUpdates::StopWaitingForConsent() {
  if (!consentWait_) return;
  if (auto* consent = framework::core::Core::GetService<framework::privacy::IConsentService>())
    consent->ConsentStatusChanged.Remove(consentWait_);
  // Zero means that nothing is subscribed; it is reset even when the consent service is no longer
  // there.
  consentWait_ = 0;
}

void ContentUpdates::Download() {
  auto* assets = framework::core::Core::GetService<framework::assets::IAssetsService>();
  if (!assets) return;
  try {
    // The answer can arrive after this component is gone, so the callback holds a weak reference
    // and does nothing when that is empty.
    engine::Weak<ContentUpdates> self(this);
    assets->LoadBundle(
        ResourceId, {}, [self](const std::shared_ptr<framework::assets::BundleRequest>& request) {
          ContentUpdates* updates = self.Get();
          if (!updates) return;
          if (!request->IsSuccessful() || !request->Bundle()) {
            engine::Debug::LogWarning("Content update: the world bundle did not arrive (" + request->Error() +
                                      "); the game plays on with the worlds it has");
            return;
          }
          updates->Offer(request->Bundle(), false);
        });
  } catch (const std::invalid_argument&) {
    // The configuration names no world bundle: there is nothing to wait for.
  }
}

// An accepted bundle stays loaded, since its scene is read when the player travels there. A
// refused one is unloaded and its cached copy deleted, whichever way it came, so the next run does
// not pick it up from the cache.
void ContentUpdates::Offer(const std::shared_ptr<engine::AssetBundle>& bundle, bool cached) {
  if (auto offered = OfferWorldBundle(*bundle); !offered) {
    engine::Debug::LogError("Content update: the world bundle \"" + bundle->Name() +
                            "\" is refused: " + offered.Reason() + "; the game plays on without it");
    bundle->Unload();
    if (auto* assets = framework::core::Core::GetService<framework::assets::IAssetsService>())
      assets->DeleteCachedBundle(ResourceId);
    return;
  }
  if (cached) engine::Debug::Log("Content update: the world bundle came from the cache");
}

}  // namespace game
