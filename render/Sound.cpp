/*
 * Plays short effects and one looping music track through SDL_mixer. Open brings up the library,
 * the audio subsystem and the device in that order, and the destructor takes them down in reverse.
 * Effects are loaded on first request and stay cached until the player is destroyed, while music
 * is replaced whenever another name is asked for. Both play paths call Sync before starting a
 * sound, so it begins at the current volume.
 */
#include "render/Sound.h"

#include <algorithm>
#include <cmath>

#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/MainThread.h"
#include "engine/Rendering.h"
#include "engine/Time.h"
#include "render/Sdl.h"

namespace render {

namespace {

constexpr int kRate = 22050;
constexpr int kChannels = 16;

// Out-of-range volumes are clamped before scaling: with MIX_MAX_VOLUME at 128, 0.5 gives 64 and
// 1.7 gives 128.
int MixVolume(float volume) {
  return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::Open(const std::filesystem::path& folder) {
  if (auto loaded = sdl::Load(sdl::Library::Mixer); !loaded) {
    engine::Debug::LogWarning("sound: no audio (" + loaded.Reason() + "); the game plays silent");
    return nullptr;
  }
  if (sdl::SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    engine::Debug::LogWarning(std::string("sound: no audio (") + sdl::SDL_GetError() +
                              "); the game plays silent");
    return nullptr;
  }
  sdl::Mix_Init(MIX_INIT_OGG);
  if (sdl::Mix_OpenAudio(kRate, AUDIO_S16SYS, 2, 1024) != 0) {
    engine::Debug::LogWarning(std::string("sound: no audio device (") + sdl::Mix_GetError() +
                              "); the game plays silent");
    sdl::Mix_Quit();
    sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  sdl::Mix_AllocateChannels(kChannels);
  auto player = std::unique_ptr<SoundPlayer>(new SoundPlayer(folder));
  // Both stored volumes start at -1, which MixVolume cannot return, so this first call sends both.
  // It follows the channel allocation because the effects volume is set on existing channels.
  player->Sync();
  return player;
}

SoundPlayer::~SoundPlayer() {
  // Playback stops before the chunks and music it reads from are freed, and those go before the
  // device closes.
  sdl::Mix_HaltChannel(-1);
  sdl::Mix_HaltMusic();
  if (music_) sdl::Mix_FreeMusic(music_);
  for (Clip& clip : clips_)
    if (clip.chunk) sdl::Mix_FreeChunk(clip.chunk);
  sdl::Mix_CloseAudio();
  sdl::Mix_Quit();
  sdl::SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The reference points into clips_, so a later call that adds a clip may invalidate it. A failed
// load leaves its entry with a null chunk, which keeps the file from being tried again.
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
  // The final 1 makes the mixer close the stream. The chunk holds decoded samples, so bytes may go
  // at return.
  clip.chunk =
      sdl::Mix_LoadWAV_RW(sdl::SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1);
  if (!clip.chunk)
    engine::Debug::LogWarning("sound: " + file.string() +
                              " is no sound the mixer reads: " + sdl::Mix_GetError());
  return clip;
}

void SoundPlayer::PlayEffect(std::string_view name) {
  ENGINE_ASSERT_MAIN_THREAD();
  Clip& clip = ClipNamed(name);
  if (!clip.chunk) return;
  const double now = engine::Time::UnscaledTimeAsDouble();
  // A dropped repeat leaves lastPlayed alone: after a play at 10.00, one at 10.05 is dropped and
  // one at 10.08 plays.
  if (clip.lastPlayed >= 0 && now - clip.lastPlayed < kRepeatSeconds) return;
  clip.lastPlayed = now;
  Sync();
  // Every channel busy drops the effect: it would be lost in the others anyway.
  if (sdl::Mix_PlayChannel(-1, clip.chunk, 0) >= 0) ++effectsStarted_;
}

void SoundPlayer::PlayMusic(std::string_view name) {
  ENGINE_ASSERT_MAIN_THREAD();
  // A track that failed to load has a null music_, so asking for it again retries the file.
  if (name == musicName_ && music_) return;
  sdl::Mix_HaltMusic();
  // Freed before musicBytes_ is cleared, since the open music still reads from that buffer.
  if (music_) sdl::Mix_FreeMusic(music_);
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
  music_ = sdl::Mix_LoadMUS_RW(
      sdl::SDL_RWFromConstMem(musicBytes_.data(), static_cast<int>(musicBytes_.size())), 1);
  if (!music_) {
    engine::Debug::LogWarning("sound: " + file.string() +
                              " is no music the mixer reads: " + sdl::Mix_GetError());
    return;
  }
  sdl::Mix_PlayMusic(music_, -1);
}

bool SoundPlayer::MusicPlaying() const {
  return music_ && sdl::Mix_PlayingMusic() != 0;
}

// Calls the mixer only when a rounded step changes: master 0.5 times effects 0.5 is 0.25, sent as
// 32 once.
void SoundPlayer::Sync() {
  const float master = engine::AudioListener::Volume();
  const int effects = MixVolume(master * engine::Audio::EffectsVolume());
  const int music = MixVolume(master * engine::Audio::MusicVolume());
  if (effects != effectsVolume_) sdl::Mix_Volume(-1, effectsVolume_ = effects);
  if (music != musicVolume_) sdl::Mix_VolumeMusic(musicVolume_ = music);
}

}  // namespace render
