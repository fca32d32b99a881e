// The video player: real decoding of a ten-picture, one-second file at 10 pictures a second into a
// texture, paced by unscaled frame time; the end of the video, looping, and files that do not play;
// frames that are not drawn, where the player keeps its pace and its ends without converting.
#include "engine/Video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/BoundedInput.h"
#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/Time.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

// Plays short files through VideoPlayer, and once through VideoDecoder directly, while the Harness
// advances time. The fixture gathers what the players report: end events add to one counter,
// errors go to one list, and the pictures land in a shared texture whose Version rises when it is
// drawn to. Tests compare these with the time stepped, often adding 0.05 s so that a check does
// not fall on a picture boundary. The folder is joined to file names as it stands, so it must end
// with a separator.
const std::string kData = ROADSIDE_ENGINE_TEST_DATA;

class VideoTest : public ::testing::Test {
 protected:
  // Kept passes outlive the player that made them, so without this a test could begin by replaying
  // pictures decoded in an earlier one.
  VideoTest() { VideoPlayer::ForgetKeptPasses(); }

  VideoPlayer* MakePlayer(bool looping) {
    auto* go = GameObject::Create("Square");
    auto* player = go->AddComponent<VideoPlayer>();
    player->SetTargetTexture(texture);
    player->SetLooping(looping);
    player->SetAudioOutputMode(VideoAudioOutputMode::None);
    // Players made in the same test share these counters, so a count covers them together.
    player->LoopPointReached.Add([this](VideoPlayer*) { ++ends; });
    player->ErrorReceived.Add([this](VideoPlayer*, const std::string& e) { errors.push_back(e); });
    return player;
  }

  // Declared first, so it is built before the texture and destroyed after it.
  Harness harness;
  std::shared_ptr<RenderTexture> texture = std::make_shared<RenderTexture>(16, 16);
  int ends = 0;
  std::vector<std::string> errors;
};

TEST_F(VideoTest, PicturesFollowUnscaledTimeAndTheEndIsReportedOnce) {
  Time::SetTimeScale(3.0f);  // the advert's pace does not follow the game's speed
  auto* player = MakePlayer(false);
  player->SetUrl(kData + "ten_pictures.mp4");
  ASSERT_TRUE(player->IsPlaying());
  EXPECT_EQ(player->PicturesShown(), 1) << "the first picture shows at once";
  const auto firstVersion = texture->Version();
  EXPECT_GT(firstVersion, 0u);

  harness.StepSeconds(0.5);
  // Pictures are due at 0, 0.1 and so on up to 0.5, which makes six; the tolerance allows for a
  // frame that falls just beside a boundary.
  EXPECT_NEAR(static_cast<double>(player->PicturesShown()), 6, 1);
  EXPECT_GT(texture->Version(), firstVersion);
  EXPECT_EQ(ends, 0);

  harness.StepSeconds(0.6);
  EXPECT_EQ(player->PicturesShown(), 10);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(player->IsPlaying());
  harness.StepSeconds(2);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(errors.empty());
}

// FFmpeg's libraries load with the first file, not before. When they cannot be loaded (not there, or
// a library without the functions) every file fails with the reason as a damaged one does: the
// player stops and raises ErrorReceived, and the game goes on. From their usual place the same file
// plays again.
TEST_F(VideoTest, VideoLibrariesThatCannotBeLoadedAreAnErrorNotACrash) {
  namespace fs = std::filesystem;
  const fs::path missing = harness.DataDir() / "no-libraries";
  // Every library's name given to the C library: each loads, and none has FFmpeg's functions.
  const fs::path impostors = harness.DataDir() / "impostors";
  fs::create_directories(impostors);
  for (const auto& name : VideoDecoder::LibraryNames())
    fs::create_symlink("/lib/x86_64-linux-gnu/libc.so.6", impostors / name);
  struct Case {
    fs::path folder;
    std::string reason;
  };
  const Case cases[] = {
      {missing, "cannot load the video libraries: " + (missing / VideoDecoder::LibraryNames()[0]).string()},
      {impostors, "cannot load the video libraries: libavutil has no av_log_set_level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    VideoDecoder::SetLibraryFolder(c.folder);
    errors.clear();
    auto* player = MakePlayer(true);
    player->SetUrl(kData + "ten_pictures.mp4");
    EXPECT_FALSE(player->IsPlaying());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.reason, 0), 0u) << errors[0];
    harness.StepSeconds(0.5);  // a stopped player stays stopped
    EXPECT_EQ(errors.size(), 1u);
    const auto picture = VideoDecoder::FirstPictureOf(kData + "ten_pictures.mp4");
    EXPECT_EQ(picture.Reason().rfind(c.reason, 0), 0u) << picture.Reason();
    EXPECT_FALSE(VideoDecoder::LibrariesLoaded());
  }
  VideoDecoder::SetLibraryFolder("");
  errors.clear();
  auto* player = MakePlayer(false);
  player->SetUrl(kData + "ten_pictures.mp4");
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_TRUE(VideoDecoder::LibrariesLoaded());
  EXPECT_TRUE(errors.empty());
}

TEST_F(VideoTest, PicturesReallyChangeTheTexture) {
  auto* player = MakePlayer(false);
  player->SetUrl(kData + "ten_pictures.mp4");
  const std::vector<std::uint8_t> first(texture->Pixels(),
                                        texture->Pixels() + texture->Stride() * texture->Height());
  bool opaque = true;
  for (std::size_t i = 3; i < first.size(); i += 4)
    opaque = opaque && first[i] == 255;
  EXPECT_TRUE(opaque);
  harness.StepSeconds(0.55);
  const std::vector<std::uint8_t> later(texture->Pixels(),
                                        texture->Pixels() + texture->Stride() * texture->Height());
  EXPECT_NE(first, later);
}

TEST_F(VideoTest, LoopingRaisesTheEndOnEveryPassAndKeepsPlaying) {
  auto* player = MakePlayer(true);
  player->SetUrl(kData + "ten_pictures.mp4");
  harness.StepSeconds(3.05);
  EXPECT_EQ(ends, 3);
  EXPECT_TRUE(player->IsPlaying());
  // The count runs on across passes: three passes of ten, plus the first picture of the fourth.
  EXPECT_NEAR(static_cast<double>(player->PicturesShown()), 31, 1);
  EXPECT_TRUE(errors.empty());
}

// Later passes of a short loop replay the first one from memory: the same pictures at the same
// times, whichever way they were made, for this player and the next one to open the file; a texture
// of another size, or a pass over the budget, decodes.
TEST_F(VideoTest, LaterPassesReplayTheKeptFirstPassPictureForPicture) {
  auto* player = MakePlayer(true);
  std::vector<std::vector<std::vector<std::uint8_t>>> passes(3);
  std::uint64_t seen = 0;
  auto record = [&] {
    // An unchanged version means the same picture is still showing. The second test keeps the
    // index below in range, since ends is the number of finished passes and there is room for
    // three.
    if (texture->Version() == seen || ends >= 3) return;
    seen = texture->Version();
    passes[ends].emplace_back(texture->Pixels(), texture->Pixels() + texture->Stride() * texture->Height());
  };
  player->SetUrl(kData + "ten_pictures.mp4");
  record();
  EXPECT_FALSE(player->IsReplayingKeptPass());
  // The frame limit keeps a player that never reaches its end from hanging the test.
  for (int frame = 0; frame < 200 && ends < 3; ++frame) {
    harness.Step(1);
    record();
  }
  ASSERT_EQ(ends, 3);
  EXPECT_TRUE(player->IsReplayingKeptPass());
  ASSERT_EQ(passes[0].size(), 10u);
  EXPECT_EQ(passes[1], passes[0]);
  EXPECT_EQ(passes[2], passes[0]);

  // Another size while replaying: the file is opened again and plays on at the new size.
  auto bigger = std::make_shared<RenderTexture>(24, 24);
  player->SetTargetTexture(bigger);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_FALSE(player->IsReplayingKeptPass());
  // Long enough for the current pass to end and a whole one to be decoded at the new size, after
  // which replay can take over again.
  harness.StepSeconds(2.05);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_TRUE(player->IsReplayingKeptPass());
  EXPECT_TRUE(errors.empty());

  auto* next = MakePlayer(false);
  next->SetTargetTexture(bigger);
  next->SetUrl(kData + "ten_pictures.mp4");
  EXPECT_TRUE(next->IsReplayingKeptPass()) << "a file kept at this size opens without decoding";
  harness.StepSeconds(1.05);
  EXPECT_FALSE(next->IsPlaying());
  EXPECT_EQ(next->PicturesShown(), 10);
}

TEST_F(VideoTest, AFileReplacedAtTheSamePathIsDecodedAgain) {
  const auto path =
      std::filesystem::temp_directory_path() / ("video_test_" + std::to_string(::getpid()) + ".mp4");
  std::filesystem::copy_file(kData + "ten_pictures.mp4", path,
                             std::filesystem::copy_options::overwrite_existing);
  auto* player = MakePlayer(false);
  player->SetUrl(path.string());
  harness.StepSeconds(1.05);
  ASSERT_EQ(ends, 1);
  std::filesystem::copy_file(kData + "not_a_video.mp4", path,
                             std::filesystem::copy_options::overwrite_existing);
  player->SetUrl(path.string());
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(errors.size(), 1u) << "the new file is read, not the pictures kept from the old one";
  std::filesystem::remove(path);
}

TEST_F(VideoTest, APassOverTheBudgetIsDecodedEveryTime) {
  // Replaced before MakePlayer, which hands the current texture to the player.
  texture = std::make_shared<RenderTexture>(2048, 2048);  // 16 MiB a picture: ten do not fit
  auto* player = MakePlayer(true);
  player->SetUrl(kData + "ten_pictures.mp4");
  harness.StepSeconds(2.05);
  EXPECT_EQ(ends, 2);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_FALSE(player->IsReplayingKeptPass());
  EXPECT_NEAR(static_cast<double>(player->PicturesShown()), 21, 1);
}

TEST_F(VideoTest, AnEndHandlerMayGiveTheNextFile) {
  auto* player = MakePlayer(false);
  int started = 0;
  player->LoopPointReached.Add([&](VideoPlayer* p) {
    // Calls SetUrl while the end event is still being raised. The first two ends start the file
    // again and the third does not, so three one-second passes fit into the 3.5 s.
    if (++started < 3) p->SetUrl(kData + "ten_pictures.mp4");
  });
  player->SetUrl(kData + "ten_pictures.mp4");
  harness.StepSeconds(3.5);
  EXPECT_EQ(ends, 3);
  EXPECT_FALSE(player->IsPlaying());
}

TEST_F(VideoTest, ALongFrameSkipsAheadInsteadOfDecodingEverything) {
  auto* player = MakePlayer(true);
  player->SetUrl(kData + "ten_pictures.mp4");
  // At ten pictures a second, 100 s would be 1000 pictures over 100 passes; the player may show at
  // most ten.
  harness.Step(1, 100.0);
  EXPECT_TRUE(player->IsPlaying());
  EXPECT_LE(player->PicturesShown(), 10);
  harness.StepSeconds(1.2);
  EXPECT_TRUE(player->IsPlaying());
}

TEST_F(VideoTest, FilesThatDoNotPlayRaiseAnErrorAndStop) {
  for (const std::string file : {"missing.mp4", "not_a_video.mp4", ""}) {
    SCOPED_TRACE(file);
    // The list belongs to the fixture and would otherwise still hold the previous file's error.
    errors.clear();
    auto* player = MakePlayer(true);
    player->SetUrl(file.empty() ? "" : kData + file);
    EXPECT_FALSE(player->IsPlaying());
    // Checked before any frame is stepped, so the error must be raised from within SetUrl.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
    harness.StepSeconds(1);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(ends, 0);
  }
}

TEST_F(VideoTest, ACutShortFileEndsOrFailsButNeverHangs) {
  auto* player = MakePlayer(false);
  player->SetUrl(kData + "truncated.mp4");
  harness.StepSeconds(3);
  EXPECT_FALSE(player->IsPlaying());
  // Exactly one outcome is accepted, an end or an error, but not both and not neither.
  EXPECT_EQ(ends + static_cast<int>(errors.size()), 1);
}

TEST_F(VideoTest, StopKeepsTheLastPictureAndPlayStartsOver) {
  auto* player = MakePlayer(false);
  player->SetUrl(kData + "ten_pictures.mp4");
  harness.StepSeconds(0.3);
  player->Stop();
  const auto version = texture->Version();
  harness.StepSeconds(0.5);
  EXPECT_EQ(texture->Version(), version);
  player->Play();
  EXPECT_TRUE(player->IsPlaying());
  // The count starts again with the file instead of going on from the pictures shown before the
  // stop.
  EXPECT_EQ(player->PicturesShown(), 1);
  harness.StepSeconds(1.2);
  EXPECT_EQ(ends, 1);
}

TEST_F(VideoTest, AFilesFirstPictureIsKeptAndSaysWhetherMoreFollow) {
  auto video = VideoDecoder::FirstPictureOf(kData + "ten_pictures.mp4");
  ASSERT_TRUE(video) << video.Reason();
  EXPECT_TRUE(video->moving);
  // This is the file's own width, not the 16 of the fixture's texture.
  EXPECT_EQ(video->picture->Width(), 32);
  auto again = VideoDecoder::FirstPictureOf(kData + "ten_pictures.mp4");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->picture, video->picture) << "asked again, the kept picture is shared";
  for (const std::string file : {"missing.mp4", "not_a_video.mp4"})
    EXPECT_FALSE(VideoDecoder::FirstPictureOf(kData + file)) << file;
}

// A creative names its game in its "title" tag; a long one is cut to the cap at a whole character.
TEST_F(VideoTest, AFilesTitleComesWithItsFirstPictureWithinTheCap) {
  struct Case {
    const char* file;
    std::string title;
  };
  // 60 two-byte characters: the cap of 80 bytes keeps 40 of them.
  std::string forty;
  for (int i = 0; i < 40; ++i)
    forty += "\xC3\x9C";
  const Case cases[] = {
      {"titled.mp4", "Parking Lot Rush"}, {"long_title.mp4", forty}, {"ten_pictures.mp4", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto first = VideoDecoder::FirstPictureOf(kData + c.file);
    ASSERT_TRUE(first) << first.Reason();
    EXPECT_EQ(first->title, c.title);
    EXPECT_LE(first->title.size(), VideoDecoder::kMaxTitleBytes);
  }
}

// Files of a few kilobytes that declare pictures wider or higher than any creative, as a banner or a
// video: refused before their pixels are decoded (a 16000x16000 PNG would take a gigabyte), whether
// the container declares the size (MP4, GIF) or only the picture's own header does (PNG). The
// largest allowed size still decodes.
TEST_F(VideoTest, PicturesLargerThanAnyCreativeAreRefusedBeforeDecoding) {
  struct Case {
    const char* file;
    std::string reason;  // empty: decoded
  };
  const std::string over = ", larger than the 2048x2048 a picture may be";
  const Case cases[] = {
      {"largest_2048x2048.png", ""},
      {"wide_2049x16.png", kData + "wide_2049x16.png is 2049x16 pixels" + over},
      {"wide_2112x32.mp4", kData + "wide_2112x32.mp4 is 2112x32 pixels" + over},
      {"huge_2100x2100.gif", kData + "huge_2100x2100.gif is 2100x2100 pixels" + over},
      {"huge_4096x4096.png", kData + "huge_4096x4096.png is 4096x4096 pixels" + over},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto first = VideoDecoder::FirstPictureOf(kData + c.file);
    EXPECT_EQ(first.Reason(), c.reason);
    if (first) {
      EXPECT_EQ(first->picture->Width(), 2048);
    }
  }
  // A player told to show one stops with the reason, as for any file it cannot play.
  auto* player = MakePlayer(true);
  player->SetUrl(kData + "wide_2112x32.mp4");
  EXPECT_FALSE(player->IsPlaying());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], kData + "wide_2112x32.mp4 is 2112x32 pixels" + over);
}

// Kept pictures stay within their budget: two of the largest fill it, so a third pushes the first out
// and asking for it again decodes it anew.
TEST_F(VideoTest, KeptFirstPicturesStayWithinTheirBudget) {
  std::vector<std::string> copies;
  for (int i = 0; i < 3; ++i) {
    copies.push_back((harness.DataDir() / ("largest" + std::to_string(i) + ".png")).string());
    std::filesystem::copy_file(kData + "largest_2048x2048.png", copies.back());
  }
  static_assert(VideoDecoder::kKeptPicturesBudget < 3u * 2048 * 2048 * 4);
  const auto first = VideoDecoder::FirstPictureOf(copies[0]);
  ASSERT_TRUE(first) << first.Reason();
  EXPECT_EQ(VideoDecoder::FirstPictureOf(copies[0])->picture, first->picture);
  ASSERT_TRUE(VideoDecoder::FirstPictureOf(copies[1]));
  ASSERT_TRUE(VideoDecoder::FirstPictureOf(copies[2]));
  EXPECT_NE(VideoDecoder::FirstPictureOf(copies[0])->picture, first->picture);
}

// A still PNG's first picture is read without FFmpeg, and has the pixels FFmpeg gives it (a player
// showing the file decodes it with FFmpeg), in every colour type a creative may have: a banner looks
// the same on every path.
TEST_F(VideoTest, AStillPngReadsWithoutTheVideoLibrariesAndLooksAsTheDecoderShowsIt) {
  const std::string files[] = {
      std::string(ROADSIDE_CONTENT_DIR) + "/services/creatives/diner/banner.png",
      kData + "largest_2048x2048.png",  // one bit of grey a pixel
      kData + "still_rgba.png",
      kData + "still_pal8.png",
      kData + "still_ya8.png",
      kData + "still_gray.png",
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    VideoDecoder::SetLibraryFolder("");  // forgets FFmpeg loaded before, so this read shows it unused
    const auto first = VideoDecoder::FirstPictureOf(file);
    ASSERT_TRUE(first) << first.Reason();
    EXPECT_FALSE(first->moving);
    EXPECT_EQ(first->title, "");
    EXPECT_FALSE(VideoDecoder::LibrariesLoaded());
    const RenderTexture& still = *first->picture;
    texture = std::make_shared<RenderTexture>(still.Width(), still.Height());
    auto* player = MakePlayer(false);
    player->SetUrl(file);
    ASSERT_EQ(player->PicturesShown(), 1) << (errors.empty() ? "" : errors.back());
    const std::size_t bytes =
        static_cast<std::size_t>(still.Stride()) * static_cast<std::size_t>(still.Height());
    EXPECT_TRUE(std::equal(still.Pixels(), still.Pixels() + bytes, texture->Pixels()));
    player->Stop();
  }
  // Sixteen bits a channel are FFmpeg's to read, and round.
  const auto deep = VideoDecoder::FirstPictureOf(kData + "still_rgb48be.png");
  ASSERT_TRUE(deep) << deep.Reason();
  EXPECT_TRUE(VideoDecoder::LibrariesLoaded());
  // Damaged and cut-off PNGs are refused with a reason, as FFmpeg refuses them.
  const std::string cut = (harness.DataDir() / "cut.png").string();
  {
    const auto whole = ReadBoundedFile(kData + "still_rgba.png");
    ASSERT_TRUE(whole);
    std::ofstream(cut, std::ios::binary) << whole->substr(0, whole->size() / 2);
  }
  const std::string header = (harness.DataDir() / "header.png").string();
  std::ofstream(header, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
  for (const auto& file : {cut, header}) {
    const auto first = VideoDecoder::FirstPictureOf(file);
    EXPECT_EQ(first.Reason().rfind("cannot read the picture in " + file + ": ", 0), 0u) << first.Reason();
  }
}

TEST_F(VideoTest, DecoderScalesIntoAnyTextureSize) {
  auto decoder = VideoDecoder::Open(kData + "ten_pictures.mp4");
  ASSERT_TRUE(decoder) << decoder.Reason();
  EXPECT_EQ((*decoder)->Width(), 32);
  EXPECT_EQ((*decoder)->Height(), 32);
  EXPECT_DOUBLE_EQ((*decoder)->FrameDuration(), 0.1);
  std::vector<double> times;
  while ((*decoder)->Next() == VideoDecoder::Step::Picture)
    times.push_back((*decoder)->PictureTime());
  ASSERT_EQ(times.size(), 10u);
  EXPECT_DOUBLE_EQ(times.front(), 0);
  // The tenth picture starts at 9 x 0.1 s; the end of the file is one frame later.
  EXPECT_NEAR(times.back(), 0.9, 1e-9);
  RenderTexture big(200, 120);
  (*decoder)->CopyTo(big);
  // A new texture starts at version 0, so one copy makes it 1.
  EXPECT_EQ(big.Version(), 1u);
  ASSERT_TRUE((*decoder)->Rewind());
  // Rewinding from the end must make the first picture available again, at time 0.
  ASSERT_EQ((*decoder)->Next(), VideoDecoder::Step::Picture);
  EXPECT_DOUBLE_EQ((*decoder)->PictureTime(), 0);
}

// [SECTION] Frames that are not drawn

// Frames of uneven length: a steady 60 Hz, one frame longer than the player decodes in a frame, then
// 30 Hz: about eight seconds, several passes of a one-second file.
std::vector<double> UnevenFrames() {
  std::vector<double> frames(150, 1.0 / 60);
  frames.push_back(1.4);
  frames.insert(frames.end(), 120, 1.0 / 30);
  return frames;
}

class UndrawnVideoTest : public VideoTest {
 protected:
  ~UndrawnVideoTest() override { Display::SetVisible(true); }

  // What the game can tell of a player over `frames`: the frame of every end and of every error with
  // its text, then whether it still plays. `pixelsAt` frames record the texture after them.
  std::string Trace(const std::string& path, bool looping, const std::vector<double>& frames) {
    std::string trace;
    int frame = 0;
    auto* player = MakePlayer(looping);
    player->LoopPointReached.Add([&](VideoPlayer*) { trace += std::to_string(frame) + " end\n"; });
    player->ErrorReceived.Add(
        [&](VideoPlayer*, const std::string& e) { trace += std::to_string(frame) + " error " + e + "\n"; });
    player->SetUrl(path);
    for (const double dt : frames) {
      ++frame;
      harness.Step(1, dt);
    }
    trace += player->IsPlaying() ? "playing" : "stopped";
    Object::Destroy(&player->GetGameObject());
    harness.Step(1);
    return trace;
  }
};

// Not drawn, a file's first pass decodes without converting and later ones follow its timeline: the
// ends and the errors come in the same frames, with the same texts, as when every picture is drawn;
// the texture is left alone, and a timeline needs no video library.
TEST_F(UndrawnVideoTest, PassesEndAndFailInTheSameFramesAsWhenDrawn) {
  namespace fs = std::filesystem;
  const std::string whole = ReadBoundedFile(kData + "ten_pictures.mp4").ValueOr({});
  ASSERT_FALSE(whole.empty());
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const auto path = harness.DataDir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  };
  // The first `percent` of the file: cut in the header, or with fewer pictures, or none, decoded.
  const auto cut = [&](std::size_t percent) {
    return write("cut" + std::to_string(percent) + ".mp4", whole.substr(0, whole.size() * percent / 100));
  };
  // The pictures' bytes garbled: the file opens and the decoder makes nothing of them.
  std::string garbled = whole;
  for (std::size_t i = 1600; i < 1664; ++i)
    garbled[i] = static_cast<char>(0xA5 ^ i);
  struct Case {
    std::string path;
    bool looping;
    bool opens;  // whether the file opens, so a timeline of it is noted
  };
  const Case cases[] = {
      {kData + "ten_pictures.mp4", true, true},
      {kData + "ten_pictures.mp4", false, true},
      {kData + "titled.mp4", true, true},
      {kData + "truncated.mp4", true, true},
      {cut(95), true, true},
      {cut(85), false, true},
      {cut(60), true, true},
      {write("garbled.mp4", garbled), true, true},
      {cut(30), true, false},
      {kData + "not_a_video.mp4", true, false},
      {kData + "missing.mp4", true, false},
  };
  const auto frames = UnevenFrames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.looping ? " looping" : ""));
    VideoPlayer::ForgetKeptPasses();
    Display::SetVisible(true);
    const std::string drawn = Trace(c.path, c.looping, frames);
    VideoPlayer::ForgetKeptPasses();
    Display::SetVisible(false);
    const auto version = texture->Version();
    EXPECT_EQ(Trace(c.path, c.looping, frames), drawn) << "decoded, not converted";
    EXPECT_EQ(Trace(c.path, c.looping, frames), drawn) << "from the noted timeline";
    EXPECT_EQ(texture->Version(), version) << "nothing is put in a texture nobody sees";
    if (c.opens) {
      VideoDecoder::SetLibraryFolder((harness.DataDir() / "no-libraries").string());
      EXPECT_EQ(Trace(c.path, c.looping, frames), drawn) << "a timeline opens no file";
      VideoDecoder::SetLibraryFolder("");
    }
  }
}

// Drawn again, the texture shows at once the picture a player drawn all along shows, and goes on
// showing the same pictures: after a first pass decoded unseen, a timeline followed, a kept pass
// replayed unseen, or the end of a file that does not loop.
TEST_F(UndrawnVideoTest, DrawnAgainTheTextureShowsThePictureDueByThen) {
  struct Case {
    const char* name;
    bool looping;
    int drawnFirst;  // frames drawn before the frames that are not
    int hidden;
  };
  const Case cases[] = {
      {"shown in the first pass", true, 0, 27},
      {"shown in the third pass", true, 0, 133},
      {"shown after a loop point", true, 0, 61},
      {"hidden and shown in the first pass", true, 20, 22},
      {"hidden after a kept pass", true, 70, 50},
      {"shown after the end", false, 0, 90},
  };
  const std::string path = kData + "ten_pictures.mp4";
  const auto pixels = [&] {
    return std::vector<std::uint8_t>(texture->Pixels(), texture->Pixels() + texture->Stride() * texture->Height());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int shownAt = c.drawnFirst + c.hidden;
    const std::vector<int> checks = {shownAt + 1, shownAt + 4, shownAt + 15, shownAt + 45, shownAt + 100};
    std::vector<std::vector<std::uint8_t>> drawn, shown;
    for (const bool hide : {false, true}) {
      VideoPlayer::ForgetKeptPasses();
      Display::SetVisible(true);
      auto* player = MakePlayer(c.looping);
      player->SetUrl(path);
      for (int frame = 1; frame <= checks.back(); ++frame) {
        Display::SetVisible(!hide || frame <= c.drawnFirst || frame > shownAt);
        harness.Step(1);
        if (std::find(checks.begin(), checks.end(), frame) != checks.end())
          (hide ? shown : drawn).push_back(pixels());
      }
      Object::Destroy(&player->GetGameObject());
      harness.Step(1);
    }
    ASSERT_EQ(shown.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i)
      EXPECT_EQ(shown[i], drawn[i]) << "frame " << checks[i];
  }
}

}  // namespace
