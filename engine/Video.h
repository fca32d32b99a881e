#pragma once
// The video player: decodes a video file (FFmpeg's libavformat/libavcodec, converted by libswscale)
// into a RenderTexture that the front end draws. Playback follows the frame loop's unscaled time, so a
// headless run decodes exactly the pictures its simulated seconds call for, and a player in a window
// the ones real time calls for. There is no sound: videos here are silent adverts.
//
// A player keeps the pictures of a file's first pass, converted to the texture's size, when they fit
// in a small budget shared by every player (cross-promotion creatives are a few seconds of a small
// square, shown in turn), and replays later passes of that file, by this player or another, from
// them: FFmpeg's decoder wraps every picture and packet in reference-counted buffers of its own, so
// decoding allocates on every new picture, and a replayed pass allocates nothing. A kept pass is
// known by the file's path, size and modification time and the texture's size; the least recently
// used ones make room for new ones. Longer videos are decoded on every pass. Main thread only.
//
// While frames are not drawn (Display::Visible false: a headless run between its pictures of the
// screen) nobody sees the pictures, so none is converted into the texture or kept, and the texture's
// Version stands still. The pace, the ends of passes and the errors stay the decoder's own: the
// first such pass of a file decodes without converting and notes each picture's time and how the
// pass ended (at its end or by an error, with the error's text), and every later pass of that file
// (known by path, size and modification time), by any player, follows those notes with nothing
// decoded. When frames are drawn again, the texture gets the picture due by then (decoded from the
// start of the file) and playback goes on decoding from there.
//
// FFmpeg's libraries are opened (dlopen, by the sonames of the headers built with) when the first
// file is, not when the program starts: with what they pull in they are over a hundred shared
// libraries, which every start would pay for and most runs never use. When they cannot be loaded,
// every file fails to open with the loader's reason, as a damaged file would, and the game goes on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Result.h"

namespace engine {

// A picture that logic fills and the front end shows: RGBA, 8 bits a channel, rows from the top.
// `Version` grows with every change, so a front end uploads a picture only when it changed.
class RenderTexture {
 public:
  RenderTexture(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t* Pixels() { return pixels_.data(); }
  const std::uint8_t* Pixels() const { return pixels_.data(); }
  int Stride() const { return width_ * 4; }
  std::uint64_t Version() const { return version_; }
  void MarkChanged() { ++version_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t version_ = 0;
};

// The first picture of a file at the file's own size, and whether more pictures follow it.
struct FirstPicture {
  std::shared_ptr<const RenderTexture> picture;
  bool moving = false;
  std::string title;  // the file's own "title" tag (VideoDecoder::Title)
};

// One open video file. Pictures come out in presentation order with their time from the start.
class VideoDecoder {
 public:
  enum class Step { Picture, End, Error };

  // A file's first picture; the last few asked for are kept (known by path, size and modification
  // time, at most 16 and kKeptPicturesBudget bytes of them), so showing the same picture again
  // decodes nothing. Main thread only.
  static Result<FirstPicture> FirstPictureOf(const std::string& path);
  static constexpr std::size_t kKeptPicturesBudget = 32u << 20;

  // Pictures and videos here are advert creatives shown in a card or a square; a larger one is
  // refused before its pixels are decoded (a file of a few hundred kilobytes can declare a picture
  // of 16000x16000, gigabytes once decoded).
  static constexpr int kMaxPictureSide = 2048;

  // Fails on a file that cannot be read, holds no video stream, or whose pictures are wider or
  // higher than kMaxPictureSide.
  static Result<std::unique_ptr<VideoDecoder>> Open(const std::string& path);

  // Where FFmpeg's libraries are looked for: empty (the default) is the dynamic loader's own search.
  // Forgets a load that failed or succeeded, so the next file loads them from there; files already
  // open keep theirs, and libraries once loaded stay in the process.
  static void SetLibraryFolder(std::string folder);
  // Whether the next file opens with FFmpeg's libraries loaded already.
  static bool LibrariesLoaded();
  // The file names (sonames) of the libraries, in the order they are loaded.
  static std::vector<std::string> LibraryNames();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  int Width() const;
  int Height() const;
  // Seconds one picture stays on screen (from the stream's frame rate; 1/25 when it has none).
  double FrameDuration() const;
  // The "title" tag of the file, as its maker named it: at most kMaxTitleBytes, cut at a whole
  // character; empty when it has none.
  std::string Title() const;
  static constexpr std::size_t kMaxTitleBytes = 80;

  // Decodes the next picture. After `Picture`, PictureTime() is its time in seconds from the start
  // of the video; after `Error`, ErrorText() says what went wrong.
  Step Next();
  double PictureTime() const;
  const std::string& ErrorText() const;
  // Scales the last decoded picture into `texture` (any size).
  void CopyTo(RenderTexture& texture);
  // Back to the first picture; false (with ErrorText) when the file cannot seek.
  bool Rewind();

 private:
  struct State;
  explicit VideoDecoder(std::unique_ptr<State> state);
  // A file's first picture by FFmpeg, and whether more follow.
  static Result<FirstPicture> Decoded(const std::string& path);
  std::unique_ptr<State> state_;
};

enum class VideoAudioOutputMode { None, Direct };

// The pictures of one pass through a file, at one texture size (Video.cpp).
struct KeptVideoPass;
// Which kept pass a player can replay: its file as it is now and the texture's size (0 × 0 for a
// timeline, which is the file's alone).
struct VideoPassKey {
  bool set = false;
  std::string path;
  std::int64_t size = 0, modified = 0;
  int width = 0, height = 0;
  bool operator==(const VideoPassKey&) const = default;
};
// The pictures' times of a first pass through a file and how it ended (Video.cpp).
struct VideoTimeline;

class VideoPlayer : public Component {
 public:
  // The file to play. Setting it opens the file and starts playback from the first picture; a file
  // that cannot be opened raises ErrorReceived and leaves the player stopped.
  void SetUrl(std::string_view path);
  const std::string& Url() const { return url_; }
  void SetTargetTexture(std::shared_ptr<RenderTexture> texture);
  const std::shared_ptr<RenderTexture>& TargetTexture() const { return targetTexture_; }
  void SetLooping(bool looping) { looping_ = looping; }
  bool IsLooping() const { return looping_; }
  void SetAudioOutputMode(VideoAudioOutputMode mode) { audioOutputMode_ = mode; }
  VideoAudioOutputMode AudioOutputMode() const { return audioOutputMode_; }

  // Starts again from the beginning of the current file (after Stop or an end without looping).
  void Play();
  // Stops playback and closes the file; the texture keeps the last picture.
  void Stop();
  bool IsPlaying() const { return playing_; }
  // Seconds into the current pass through the video.
  double PlaybackTime() const { return time_; }
  // Pictures shown since the file was opened (all passes), whether frames were drawn or not.
  std::int64_t PicturesShown() const { return picturesShown_; }
  // Whether this pass replays pictures kept from an earlier one instead of decoding.
  bool IsReplayingKeptPass() const { return replayPass_ != nullptr; }

  // The most all players keep of first passes, in bytes of converted pictures.
  static constexpr std::size_t kKeptPassBudget = 32u << 20;
  // Forgets every kept pass (their memory goes once no player replays them) and every timeline.
  static void ForgetKeptPasses();

  // The end of the video was reached; raised on every pass when looping. Handlers may stop the
  // player, give it another file or destroy it.
  Event<VideoPlayer*> LoopPointReached;
  // The file could not be opened or its stream is damaged; the player has stopped.
  Event<VideoPlayer*, const std::string&> ErrorReceived;

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  // Pictures decoded in one frame at most, so a long frame (a stall, a fast-forwarded run) skips
  // ahead instead of decoding everything it missed.
  static constexpr int kMaxPicturesPerFrame = 8;

  bool Open();
  void Fail(std::string message);
  // The next picture of this pass, from the decoder, the kept pass or the file's timeline.
  VideoDecoder::Step NextPicture(double& time);
  // Notes the step just decoded in the timeline of the first pass, published once the pass ends.
  void NoteInTimeline(VideoDecoder::Step step, double time);
  // After frames that were not drawn: the picture on screen into the texture, and a decoder where
  // playback is, so drawn frames go on from it.
  void CatchUp();
  // The file opened again and `pictures` decoded; null when that fails.
  std::unique_ptr<VideoDecoder> DecoderAfter(std::int64_t pictures) const;
  void ShowPicture();
  bool RewindPass();
  // Keeps the picture just put into the texture while the first pass is recorded.
  void KeepPicture();
  void StopKeeping();
  // Ends a pass: a pass kept whole is published and replayed from now on.
  void FinishPass();
  // Decodes and shows what is due at the current playback time; raises the end of the video.
  void Advance();

  std::string url_;
  std::shared_ptr<RenderTexture> targetTexture_;
  bool looping_ = false;
  VideoAudioOutputMode audioOutputMode_ = VideoAudioOutputMode::Direct;

  std::unique_ptr<VideoDecoder> decoder_;
  bool playing_ = false;
  bool pending_ = false;  // the decoder holds a picture that is not due yet
  bool atEnd_ = false;    // the decoder has no more pictures in this pass
  bool shownThisPass_ = false;
  double pendingTime_ = 0;
  double lastPictureTime_ = 0;
  double time_ = 0;
  std::int64_t picturesShown_ = 0;
  std::uint64_t generation_ = 0;  // bumped by every open or stop, so handlers can tell

  // The first pass being kept, or the kept pass being replayed (then the file is closed).
  VideoPassKey passKey_;
  std::shared_ptr<KeptVideoPass> recordingPass_;
  std::shared_ptr<const KeptVideoPass> replayPass_;
  std::size_t pictureIndex_ = 0;  // pictures taken this pass (the pending one too)
  double frameDuration_ = 1.0 / 25;

  // The file's first pass being noted, or the timeline followed while frames are not drawn (then the
  // file is closed).
  VideoPassKey fileKey_;  // the file alone, without a texture size: what its timeline is known by
  std::shared_ptr<VideoTimeline> recordingTimeline_;
  std::shared_ptr<const VideoTimeline> timeline_;
  std::int64_t screenIndex_ = -1;  // the picture of its pass that is on screen
  bool stale_ = false;             // the texture lacks pictures shown while frames were not drawn
  std::string error_;              // why the last step failed
};

}  // namespace engine
