#pragma once
// The window's sound: engine::Audio's effects and music through SDL2_mixer on the default audio
// device. Effects are `<folder>/<clip>.wav`, music `<folder>/<clip>.ogg`, read on first use through
// the bounded reader and kept; a clip that cannot be read is logged once and stays silent. The
// volumes follow the engine every frame (Sync): AudioListener::Volume() (the services bridge turns
// it off during a video) times the effects' or the music's own volume (the player's switches).
//
//   auto sound = render::SoundPlayer::Open(resources / "Audio");   // null without an audio device
//   engine::Audio::SetOutput(sound.get());
//   ... every frame: sound->Sync();
//
// Only a window opens one: headless runs play nothing and open no audio device. Main thread only.
#include <SDL2/SDL_mixer.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Audio.h"

namespace render {

class SoundPlayer final : public engine::Audio::Output {
 public:
  // The same clip again within this many seconds of unscaled engine time is dropped: a burst of
  // coins is one chime, not a roar.
  static constexpr double kRepeatSeconds = 0.07;
  // Clip files above this many bytes are refused.
  static constexpr std::size_t kMaxClipBytes = 8u << 20;

  static std::unique_ptr<SoundPlayer> Open(const std::filesystem::path& folder);
  ~SoundPlayer() override;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  void PlayEffect(std::string_view clip) override;
  void PlayMusic(std::string_view clip) override;
  // Applies the engine's volumes to the mixer.
  void Sync();

  // What the mixer was last told, 0 to MIX_MAX_VOLUME.
  int EffectsMixVolume() const { return effectsVolume_; }
  int MusicMixVolume() const { return musicVolume_; }
  // Effects started since the player opened, and whether the music plays.
  int EffectsStarted() const { return effectsStarted_; }
  bool MusicPlaying() const;

 private:
  struct Clip {
    std::string name;
    Mix_Chunk* chunk = nullptr;  // null: the file could not be read
    double lastPlayed = -1;      // unscaled engine time; negative: never
  };
  explicit SoundPlayer(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Clip& ClipNamed(std::string_view name);

  std::filesystem::path folder_;
  std::vector<Clip> clips_;
  Mix_Music* music_ = nullptr;
  std::string musicName_;
  std::string musicBytes_;  // the music reads its file from here while it plays
  int effectsVolume_ = -1, musicVolume_ = -1;
  int effectsStarted_ = 0;
};

}  // namespace render
