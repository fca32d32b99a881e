#include "render/Sound.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/MainThread.h"
#include "engine/Rendering.h"
#include "engine/Time.h"

namespace render {

namespace {

constexpr int kRate = 22050;
constexpr int kChannels = 16;

int MixVolume(float volume) {
  return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::Open(const std::filesystem::path& folder) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    engine::Debug::LogWarning(std::string("sound: no audio (") + SDL_GetError() + "); the game plays silent");
    return nullptr;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024) != 0) {
    engine::Debug::LogWarning(std::string("sound: no audio device (") + Mix_GetError() +
                              "); the game plays silent");
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  Mix_AllocateChannels(kChannels);
  auto player = std::unique_ptr<SoundPlayer>(new SoundPlayer(folder));
  player->Sync();
  return player;
}

SoundPlayer::~SoundPlayer() {
  Mix_HaltChannel(-1);
  Mix_HaltMusic();
  if (music_) Mix_FreeMusic(music_);
  for (Clip& clip : clips_)
    if (clip.chunk) Mix_FreeChunk(clip.chunk);
  Mix_CloseAudio();
  Mix_Quit();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SoundPlayer::Clip& SoundPlayer::ClipNamed(std::string_view name) {
  for (Clip& clip : clips_)
    if (clip.name == name) return clip;
  Clip& clip = clips_.emplace_back();
  clip.name.assign(name);
  const std::filesystem::path file = folder_ / (clip.name + ".wav");
  const auto bytes = engine::ReadBoundedFile(file, kMaxClipBytes);
  if (!bytes) {
    engine::Debug::LogWarning("sound: " + file.string() + ": " + bytes.Reason() +
                              "; that sound stays silent");
    return clip;
  }
  clip.chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1);
  if (!clip.chunk)
    engine::Debug::LogWarning("sound: " + file.string() + " is no sound the mixer reads: " + Mix_GetError());
  return clip;
}

void SoundPlayer::PlayEffect(std::string_view name) {
  ENGINE_ASSERT_MAIN_THREAD();
  Clip& clip = ClipNamed(name);
  if (!clip.chunk) return;
  const double now = engine::Time::UnscaledTimeAsDouble();
  if (clip.lastPlayed >= 0 && now - clip.lastPlayed < kRepeatSeconds) return;
  clip.lastPlayed = now;
  Sync();
  // Every channel busy drops the effect: it would be lost in the others anyway.
  if (Mix_PlayChannel(-1, clip.chunk, 0) >= 0) ++effectsStarted_;
}

void SoundPlayer::PlayMusic(std::string_view name) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (name == musicName_ && music_) return;
  Mix_HaltMusic();
  if (music_) Mix_FreeMusic(music_);
  music_ = nullptr;
  musicBytes_.clear();
  musicName_.assign(name);
  if (musicName_.empty()) return;
  // At the volume asked for now, not the last frame's: a loop switched off must not start loud.
  Sync();
  const std::filesystem::path file = folder_ / (musicName_ + ".ogg");
  auto bytes = engine::ReadBoundedFile(file, kMaxClipBytes);
  if (!bytes) {
    engine::Debug::LogWarning("sound: " + file.string() + ": " + bytes.Reason() + "; no music");
    return;
  }
  musicBytes_ = std::move(*bytes);
  music_ = Mix_LoadMUS_RW(SDL_RWFromConstMem(musicBytes_.data(), static_cast<int>(musicBytes_.size())), 1);
  if (!music_) {
    engine::Debug::LogWarning("sound: " + file.string() + " is no music the mixer reads: " + Mix_GetError());
    return;
  }
  Mix_PlayMusic(music_, -1);
}

bool SoundPlayer::MusicPlaying() const {
  return music_ && Mix_PlayingMusic() != 0;
}

void SoundPlayer::Sync() {
  const float master = engine::AudioListener::Volume();
  const int effects = MixVolume(master * engine::Audio::EffectsVolume());
  const int music = MixVolume(master * engine::Audio::MusicVolume());
  if (effects != effectsVolume_) Mix_Volume(-1, effectsVolume_ = effects);
  if (music != musicVolume_) Mix_VolumeMusic(musicVolume_ = music);
}

}  // namespace render
