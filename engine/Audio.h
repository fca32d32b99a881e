#pragma once
// Sound as the game asks for it: short effects by clip name and one music loop, played by whatever
// front end is plugged in (a window plugs in its mixer; headless runs plug in none, so nothing plays
// and no audio device is opened). The loudness a listener hears is AudioListener::Volume() (the whole
// game: the services bridge turns it off while a video plays) times the effects' or the music's own
// volume (the player's switches).
//
//   engine::Audio::PlayEffect("coin");       // content/resources/Audio/coin.wav
//   engine::Audio::PlayMusic("music");       // loops until StopMusic or another PlayMusic
//
// Asking for sound never changes what the game does, so a seed plays the same game with or without
// it. Main thread only.
#include <string>
#include <string_view>

namespace engine {

class Audio {
 public:
  // What a front end implements to make sound.
  class Output {
   public:
    virtual ~Output() = default;
    virtual void PlayEffect(std::string_view clip) = 0;
    // Starts `clip` looping ("" stops the music).
    virtual void PlayMusic(std::string_view clip) = 0;
  };
  // The output that plays from now on (null: none; the caller keeps it alive while it is set). The
  // music asked for before it was set starts on it at once.
  static void SetOutput(Output* output);
  static Output* CurrentOutput() { return output_; }

  static void PlayEffect(std::string_view clip);
  static void PlayMusic(std::string_view clip);
  static void StopMusic() { PlayMusic({}); }
  // The loop asked for last ("" when none).
  static const std::string& Music() { return music_; }

  // 0 to 1, clamped.
  static float EffectsVolume() { return effectsVolume_; }
  static void SetEffectsVolume(float volume);
  static float MusicVolume() { return musicVolume_; }
  static void SetMusicVolume(float volume);

  // Back to no output, no music, full volumes (a fresh engine).
  static void Reset();

 private:
  static inline Output* output_ = nullptr;
  static inline std::string music_;
  static inline float effectsVolume_ = 1.0f, musicVolume_ = 1.0f;
};

}  // namespace engine
