/*
 * Remembers the requested loop and both volumes in static state and forwards play requests to the
 * plugged-in output, so a loop asked for without an output starts once one is set.
 */
#include "engine/Audio.h"

#include <algorithm>

namespace engine {

void Audio::SetOutput(Output* output) {
  output_ = output;
  if (output_ && !music_.empty()) output_->PlayMusic(music_);
}

void Audio::PlayEffect(std::string_view clip) {
  if (output_ && effectsVolume_ > 0) output_->PlayEffect(clip);
}

void Audio::PlayMusic(std::string_view clip) {
  // Asking again for the current loop must not restart it.
  if (clip == music_) return;
  music_.assign(clip);
  if (output_) output_->PlayMusic(music_);
}

void Audio::SetEffectsVolume(float volume) {
  effectsVolume_ = std::clamp(volume, 0.0f, 1.0f);
}

void Audio::SetMusicVolume(float volume) {
  musicVolume_ = std::clamp(volume, 0.0f, 1.0f);
}

void Audio::Reset() {
  output_ = nullptr;
  music_.clear();
  effectsVolume_ = musicVolume_ = 1.0f;
}

}  // namespace engine
