// Sound in the whole program, heard through SDL's disk audio driver (it writes what it plays to a
// file): a window plays the music, the settings' switches silence it and are kept, and a headless
// run opens no audio device at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/RunRoadside.h"

namespace {

constexpr const char* kXvfb = "xvfb-run -a -s '-screen 0 1080x1920x24'";

std::string DiskAudio(const std::filesystem::path& file) {
  return "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + file.string() + "' ";
}

// The 16-bit samples the driver wrote, and the loudest of a stretch of them.
std::vector<std::int16_t> Samples(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return samples;
}
int Loudest(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  int loudest = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i)
    loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
  return loudest;
}

TEST(Sound, AWindowPlaysMusicTheSwitchesSilenceItAndAHeadlessRunOpensNoDevice) {
  const auto dir = e2e::ScratchDir("sound");
  // Headless: nothing plays, so the driver never makes its file.
  const auto headless = dir / "headless.raw";
  const auto quiet =
      e2e::RunRoadside("--headless --bot none --seconds 30 --seed 3 --quiet", dir, DiskAudio(headless));
  ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_FALSE(std::filesystem::exists(headless)) << "a headless run opened an audio device";

  // A window: the music plays from the start (22050 stereo frames a second).
  const auto first = dir / "window.raw";
  const auto play = e2e::RunRoadside("--seconds 3 --quiet", dir, DiskAudio(first) + kXvfb);
  ASSERT_EQ(play.exitCode, 0) << play.output;
  const auto heard = Samples(first);
  ASSERT_GT(heard.size(), 22050u * 2) << "the window played for seconds";
  EXPECT_GT(Loudest(heard, 0, heard.size()), 1500) << "the music is heard";

  // Both switches off in the settings: silence from then on, and the next run starts silent.
  const auto switched = dir / "switched.raw";
  const auto off = e2e::RunRoadside(
      "--seconds 4 --quiet --click SettingsButton@0.5 --click Settings/Window/Sound@1.2 "
      "--click Settings/Window/Music@1.5",
      dir, DiskAudio(switched) + kXvfb);
  ASSERT_EQ(off.exitCode, 0) << off.output;
  const auto late = Samples(switched);
  ASSERT_GT(late.size(), 22050u * 2 * 3);
  EXPECT_EQ(Loudest(late, late.size() - 22050 * 2, late.size()), 0) << "the last second is silent";
  const auto again = dir / "again.raw";
  const auto silent = e2e::RunRoadside("--seconds 2 --quiet", dir, DiskAudio(again) + kXvfb);
  ASSERT_EQ(silent.exitCode, 0) << silent.output;
  const auto kept = Samples(again);
  EXPECT_EQ(Loudest(kept, 0, kept.size()), 0) << "the switches are kept in the preferences";
  std::filesystem::remove_all(dir);
}

}  // namespace
