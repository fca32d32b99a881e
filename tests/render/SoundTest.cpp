// The window's sound through SDL2_mixer on SDL's dummy audio device: effects and the music loop from
// the content's clips, the player's switches and the services bridge's silence during a video
// reaching the mixer's volumes, and clips that cannot be played staying silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Debug.h"
#include "engine/Rendering.h"
#include "render/Sound.h"
#include "tests/support/Harness.h"

namespace {

namespace fs = std::filesystem;

fs::path Clips() {
  return fs::path(ROADSIDE_CONTENT_DIR) / "resources" / "Audio";
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    previousSink_ = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      if (type != engine::LogType::Log) warnings_.emplace_back(line);
    });
  }
  void TearDown() override {
    engine::Audio::SetOutput(nullptr);
    player_.reset();
    engine::Debug::SetSink(previousSink_);
  }
  void Open(const fs::path& folder) {
    player_ = render::SoundPlayer::Open(folder);
    ASSERT_NE(player_, nullptr) << "the dummy device opens";
    engine::Audio::SetOutput(player_.get());
  }

  testing_support::Harness harness_;
  std::unique_ptr<render::SoundPlayer> player_;
  std::vector<std::string> warnings_;
  engine::Debug::Sink previousSink_;
};

TEST_F(Sound, EveryClipOfTheGamePlaysAndTheMusicLoops) {
  Open(Clips());
  for (const char* clip : {"coin", "upgrade", "levelup", "world", "button"}) {
    SCOPED_TRACE(clip);
    const int before = player_->EffectsStarted();
    engine::Audio::PlayEffect(clip);
    EXPECT_EQ(player_->EffectsStarted(), before + 1);
  }
  engine::Audio::PlayMusic("music");
  EXPECT_TRUE(player_->MusicPlaying());
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();
  engine::Audio::StopMusic();
  EXPECT_FALSE(player_->MusicPlaying());
}

TEST_F(Sound, ABurstOfTheSameClipIsOneSound) {
  Open(Clips());
  engine::Audio::PlayEffect("coin");
  engine::Audio::PlayEffect("coin");
  engine::Audio::PlayEffect("coin");
  EXPECT_EQ(player_->EffectsStarted(), 1);
  engine::Audio::PlayEffect("button");
  EXPECT_EQ(player_->EffectsStarted(), 2) << "another clip is not held back";
  harness_.StepSeconds(render::SoundPlayer::kRepeatSeconds + 0.02);
  engine::Audio::PlayEffect("coin");
  EXPECT_EQ(player_->EffectsStarted(), 3);
}

// The mixer's volumes are the game's (0 while a video plays) times the player's switches.
TEST_F(Sound, TheMixerFollowsTheGamesVolumeAndThePlayersSwitches) {
  Open(Clips());
  engine::Audio::PlayMusic("music");
  struct Case {
    const char* name;
    float game, effects, music;
    int effectsMix, musicMix;
  };
  const Case cases[] = {
      {"all on", 1, 1, 1, MIX_MAX_VOLUME, MIX_MAX_VOLUME},
      {"a video plays", 0, 1, 1, 0, 0},
      {"music off", 1, 1, 0, MIX_MAX_VOLUME, 0},
      {"sound off", 1, 0, 1, 0, MIX_MAX_VOLUME},
      {"back on after the video", 1, 1, 1, MIX_MAX_VOLUME, MIX_MAX_VOLUME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::AudioListener::SetVolume(c.game);
    engine::Audio::SetEffectsVolume(c.effects);
    engine::Audio::SetMusicVolume(c.music);
    player_->Sync();
    EXPECT_EQ(player_->EffectsMixVolume(), c.effectsMix);
    EXPECT_EQ(player_->MusicMixVolume(), c.musicMix);
    EXPECT_EQ(Mix_Volume(-1, -1), c.effectsMix) << "the mixer's channels";
    EXPECT_EQ(Mix_VolumeMusic(-1), c.musicMix) << "the mixer's music";
  }
  // With the effects switched off nothing is even started.
  engine::Audio::SetEffectsVolume(0);
  engine::Audio::PlayEffect("upgrade");
  EXPECT_EQ(player_->EffectsStarted(), 0);
}

TEST_F(Sound, AClipThatCannotBePlayedIsSilentAndSaidOnce) {
  const auto dir = harness_.DataDir() / "clips";
  fs::create_directories(dir);
  std::ofstream(dir / "broken.wav") << "RIFF, but not really";
  std::ofstream(dir / "music.ogg") << "OggS? no";
  Open(dir);
  for (int i = 0; i < 3; ++i) {
    engine::Audio::PlayEffect("broken");
    engine::Audio::PlayEffect("missing");
  }
  engine::Audio::PlayMusic("music");
  EXPECT_EQ(player_->EffectsStarted(), 0);
  EXPECT_FALSE(player_->MusicPlaying());
  EXPECT_EQ(warnings_.size(), 3u) << "one line for each clip, not one per play";
}

// The music asked for before a front end plugs in starts when it does; without one nothing plays.
TEST_F(Sound, MusicAskedForBeforeTheMixerOpensStartsOnIt) {
  engine::Audio::PlayMusic("music");
  EXPECT_EQ(engine::Audio::Music(), "music");
  Open(Clips());
  EXPECT_TRUE(player_->MusicPlaying());
}

}  // namespace
