#include "engine/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "engine/Debug.h"
#include "engine/Time.h"

namespace engine {

RenderTexture::RenderTexture(int width, int height)
    : width_(width < 1 ? 1 : width),
      height_(height < 1 ? 1 : height),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0) {}

// [SECTION] Decoder

namespace {

// A file's path, size and modification time: what tells a kept picture is still the file's. Empty
// when the file is not there.
std::string FileStamp(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return {};
  return path + '|' + std::to_string(size) + '|' + std::to_string(modified.time_since_epoch().count());
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Decoder options, one set per stream: no decoder may make a picture of more pixels than the
// largest one allowed, so a small file that declares a huge picture fails in its header instead
// of allocating gigabytes.
class Options {
 public:
  explicit Options(unsigned streams) : dictionaries_(streams, nullptr) {
    const std::string maxPixels = std::to_string(static_cast<std::int64_t>(VideoDecoder::kMaxPictureSide) *
                                                 VideoDecoder::kMaxPictureSide);
    for (auto& d : dictionaries_)
      av_dict_set(&d, "max_pixels", maxPixels.c_str(), 0);
  }
  ~Options() {
    for (auto& d : dictionaries_)
      av_dict_free(&d);
  }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  AVDictionary** PerStream() { return dictionaries_.empty() ? nullptr : dictionaries_.data(); }

 private:
  std::vector<AVDictionary*> dictionaries_;
};

}  // namespace

struct VideoDecoder::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;    // the last decoded picture
  AVFrame* scratch = nullptr;  // where the decoder puts the next one
  SwsContext* scaler = nullptr;
  int stream = -1;
  double timeBase = 0;
  std::int64_t startPts = 0;
  double frameDuration = 1.0 / 25;
  double pictureTime = 0;
  std::int64_t picturesThisPass = 0;
  bool draining = false;
  std::string error;

  ~State() {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_frame_free(&scratch);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  VideoDecoder::Step Failed(std::string what, int code) {
    error = std::move(what);
    if (code < 0) error += ": " + AvError(code);
    return VideoDecoder::Step::Error;
  }
};

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoDecoder::~VideoDecoder() = default;

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::Open(const std::string& path) {
  // Our callers report what went wrong themselves; FFmpeg's own console lines would only repeat it.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

  auto s = std::make_unique<State>();
  if (path.empty()) return Fail("no video file given");
  if (int r = avformat_open_input(&s->format, path.c_str(), nullptr, nullptr); r < 0)
    return Fail("cannot open video " + path + ": " + AvError(r));
  // The sizes the container declares (a video file's header, a GIF's screen), before anything is
  // decoded: finding the stream information decodes a first picture, and forgets the declared size
  // when its decoder refuses one.
  std::vector<std::pair<int, int>> declared;
  for (unsigned i = 0; i < s->format->nb_streams; ++i)
    declared.emplace_back(s->format->streams[i]->codecpar->width, s->format->streams[i]->codecpar->height);
  {
    Options options(s->format->nb_streams);
    if (int r = avformat_find_stream_info(s->format, options.PerStream()); r < 0)
      return Fail("cannot read the streams of " + path + ": " + AvError(r));
  }
  const AVCodec* codec = nullptr;
  s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (s->stream < 0 || !codec) return Fail("no video stream that can be decoded in " + path);
  AVStream* stream = s->format->streams[s->stream];
  const auto [declaredWidth, declaredHeight] = declared[static_cast<std::size_t>(s->stream)];
  const int width = std::max(declaredWidth, stream->codecpar->width);
  const int height = std::max(declaredHeight, stream->codecpar->height);
  if (width > kMaxPictureSide || height > kMaxPictureSide)
    return Fail(path + " is " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels, larger than the " + std::to_string(kMaxPictureSide) + "x" +
                std::to_string(kMaxPictureSide) + " a picture may be");
  if (width <= 0 || height <= 0)
    return Fail("no picture size can be read from " + path + " (it is damaged, or larger than " +
                std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide) + ")");
  s->codec = avcodec_alloc_context3(codec);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  s->scratch = av_frame_alloc();
  if (!s->codec || !s->packet || !s->frame || !s->scratch) return Fail("out of memory opening " + path);
  if (int r = avcodec_parameters_to_context(s->codec, stream->codecpar); r < 0)
    return Fail("bad codec parameters in " + path + ": " + AvError(r));
  // One thread: decoding stays on the caller's thread, in order, with no frame of latency.
  s->codec->thread_count = 1;
  {
    // A stream that changes to a larger size on the way is refused by the decoder as well.
    Options options(1);
    if (int r = avcodec_open2(s->codec, codec, options.PerStream()); r < 0)
      return Fail("cannot open the decoder for " + path + ": " + AvError(r));
  }
  if (s->codec->width <= 0 || s->codec->height <= 0) return Fail("the video in " + path + " has no size");

  s->timeBase = av_q2d(stream->time_base);
  s->startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) s->frameDuration = av_q2d(av_inv_q(rate));
  return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(s)));
}

int VideoDecoder::Width() const {
  return state_->codec->width;
}
int VideoDecoder::Height() const {
  return state_->codec->height;
}
double VideoDecoder::FrameDuration() const {
  return state_->frameDuration;
}
double VideoDecoder::PictureTime() const {
  return state_->pictureTime;
}
std::string VideoDecoder::Title() const {
  const AVDictionaryEntry* tag = av_dict_get(state_->format->metadata, "title", nullptr, 0);
  if (!tag || !tag->value) return {};
  std::string title(tag->value, strnlen(tag->value, kMaxTitleBytes + 1));
  if (title.size() > kMaxTitleBytes) {
    title.resize(kMaxTitleBytes);
    // Not in the middle of a character: find where the last one starts, and drop it when the cut
    // left it short of the bytes its lead announces.
    std::size_t lead = title.size();
    while (lead > 0 && (static_cast<unsigned char>(title[lead - 1]) & 0xC0) == 0x80)
      --lead;
    if (lead > 0) {
      const auto first = static_cast<unsigned char>(title[lead - 1]);
      const std::size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
      if (title.size() - (lead - 1) < length) title.resize(lead - 1);
    }
  }
  return title;
}

const std::string& VideoDecoder::ErrorText() const {
  return state_->error;
}

VideoDecoder::Step VideoDecoder::Next() {
  State& s = *state_;
  for (;;) {
    int r = avcodec_receive_frame(s.codec, s.scratch);
    if (r == 0) {
      av_frame_unref(s.frame);
      av_frame_move_ref(s.frame, s.scratch);
      const std::int64_t pts = s.frame->best_effort_timestamp;
      // Without timestamps, pictures follow each other at the stream's rate.
      s.pictureTime = pts == AV_NOPTS_VALUE ? static_cast<double>(s.picturesThisPass) * s.frameDuration
                                            : static_cast<double>(pts - s.startPts) * s.timeBase;
      if (s.pictureTime < 0) s.pictureTime = 0;
      ++s.picturesThisPass;
      return Step::Picture;
    }
    if (r == AVERROR_EOF) return Step::End;
    if (r != AVERROR(EAGAIN)) return s.Failed("damaged video picture", r);
    if (s.draining) return Step::End;

    r = av_read_frame(s.format, s.packet);
    if (r == AVERROR_EOF) {
      // Ask the decoder for the pictures it still holds.
      s.draining = true;
      avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    if (r < 0) return s.Failed("cannot read the video file", r);
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet);
      continue;
    }
    r = avcodec_send_packet(s.codec, s.packet);
    av_packet_unref(s.packet);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) return s.Failed("damaged video stream", r);
  }
}

void VideoDecoder::CopyTo(RenderTexture& texture) {
  State& s = *state_;
  if (!s.frame->data[0]) return;
  // The cached context is the same one while sizes and formats stay, so this allocates only once.
  s.scaler = sws_getCachedContext(s.scaler, s.frame->width, s.frame->height,
                                  static_cast<AVPixelFormat>(s.frame->format), texture.Width(),
                                  texture.Height(), AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.scaler) return;
  std::uint8_t* planes[4] = {texture.Pixels(), nullptr, nullptr, nullptr};
  int strides[4] = {texture.Stride(), 0, 0, 0};
  sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides);
  texture.MarkChanged();
}

bool VideoDecoder::Rewind() {
  State& s = *state_;
  if (int r = av_seek_frame(s.format, s.stream, s.startPts, AVSEEK_FLAG_BACKWARD); r < 0) {
    s.Failed("cannot go back to the start of the video", r);
    return false;
  }
  avcodec_flush_buffers(s.codec);
  s.draining = false;
  s.picturesThisPass = 0;
  return true;
}

// [SECTION] First pictures

Result<FirstPicture> VideoDecoder::FirstPictureOf(const std::string& path) {
  // A handful of pictures shown again and again (advert banners), within a budget of bytes; the
  // oldest goes first.
  static constexpr std::size_t kKeptPictures = 16;
  static std::vector<std::pair<std::string, FirstPicture>> kept;
  const auto bytesOf = [](const FirstPicture& p) {
    return static_cast<std::size_t>(p.picture->Stride()) * static_cast<std::size_t>(p.picture->Height());
  };
  const std::string stamp = FileStamp(path);
  for (const auto& [key, picture] : kept)
    if (!stamp.empty() && key == stamp) return picture;
  auto decoder = Open(path);
  if (!decoder) return Fail(decoder.Reason());
  if ((*decoder)->Next() != Step::Picture) {
    const std::string reason = (*decoder)->ErrorText();
    return Fail(reason.empty() ? "no picture in " + path : reason);
  }
  FirstPicture first;
  auto picture = std::make_shared<RenderTexture>((*decoder)->Width(), (*decoder)->Height());
  (*decoder)->CopyTo(*picture);
  first.picture = std::move(picture);
  first.title = (*decoder)->Title();
  first.moving = (*decoder)->Next() == Step::Picture;
  if (!stamp.empty() && bytesOf(first) <= kKeptPicturesBudget) {
    std::size_t bytes = bytesOf(first);
    for (const auto& [key, picture] : kept)
      bytes += bytesOf(picture);
    while (!kept.empty() && (kept.size() == kKeptPictures || bytes > kKeptPicturesBudget)) {
      bytes -= bytesOf(kept.front().second);
      kept.erase(kept.begin());
    }
    kept.emplace_back(stamp, first);
  }
  return first;
}

// [SECTION] Kept passes

struct KeptVideoPass {
  std::vector<std::uint8_t> pixels;  // pictures back to back
  std::vector<double> times;
  std::size_t pictureBytes = 0;
  int width = 0;
  int height = 0;
  double frameDuration = 0;
};

namespace {

// Every player's kept passes, least recently used first.
struct KeptPasses {
  std::vector<std::pair<std::string, std::shared_ptr<const KeptVideoPass>>> entries;
  std::size_t bytes = 0;
};

KeptPasses& Kept() {
  static KeptPasses kept;
  return kept;
}

// Empty when the pass cannot be kept: no texture, or a file that is not there (Open reports that).
std::string PassKey(const std::string& path, const RenderTexture* texture) {
  if (!texture) return {};
  const std::string stamp = FileStamp(path);
  if (stamp.empty()) return {};
  return stamp + '|' + std::to_string(texture->Width()) + 'x' + std::to_string(texture->Height());
}

std::shared_ptr<const KeptVideoPass> FindKept(const std::string& key) {
  auto& entries = Kept().entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first != key) continue;
    std::rotate(it, it + 1, entries.end());
    return entries.back().second;
  }
  return nullptr;
}

void Publish(const std::string& key, std::shared_ptr<const KeptVideoPass> pass) {
  KeptPasses& kept = Kept();
  const std::size_t bytes = pass->pixels.size();
  auto same =
      std::find_if(kept.entries.begin(), kept.entries.end(), [&](const auto& e) { return e.first == key; });
  if (same != kept.entries.end()) {
    kept.bytes -= same->second->pixels.size();
    kept.entries.erase(same);
  }
  while (!kept.entries.empty() && kept.bytes + bytes > VideoPlayer::kKeptPassBudget) {
    kept.bytes -= kept.entries.front().second->pixels.size();
    kept.entries.erase(kept.entries.begin());
  }
  kept.bytes += bytes;
  kept.entries.emplace_back(key, std::move(pass));
}

}  // namespace

void VideoPlayer::ForgetKeptPasses() {
  Kept() = {};
}

// [SECTION] Player

void VideoPlayer::SetUrl(std::string path) {
  url_ = std::move(path);
  Open();
}

void VideoPlayer::SetTargetTexture(std::shared_ptr<RenderTexture> texture) {
  targetTexture_ = std::move(texture);
  if (!targetTexture_) return;
  const auto fits = [this](const KeptVideoPass& pass) {
    return pass.width == targetTexture_->Width() && pass.height == targetTexture_->Height();
  };
  // Kept pictures have the size of the texture they were made for: a replaying player starts over.
  if (replayPass_ && !fits(*replayPass_)) {
    Open();
  } else if (recordingPass_ && !fits(*recordingPass_)) {
    StopKeeping();
  }
}

void VideoPlayer::Play() {
  if (!url_.empty()) Open();
}

void VideoPlayer::Stop() {
  ++generation_;
  playing_ = false;
  decoder_.reset();
  recordingPass_.reset();
  replayPass_.reset();
  replayIndex_ = 0;
}

bool VideoPlayer::Open() {
  Stop();
  pending_ = atEnd_ = shownThisPass_ = false;
  time_ = lastPictureTime_ = 0;
  picturesShown_ = 0;
  passKey_ = PassKey(url_, targetTexture_.get());
  if (!passKey_.empty()) replayPass_ = FindKept(passKey_);
  if (replayPass_) {
    frameDuration_ = replayPass_->frameDuration;
  } else {
    auto decoder = VideoDecoder::Open(url_);
    if (!decoder) {
      Fail(decoder.Reason());
      return false;
    }
    decoder_ = std::move(*decoder);
    frameDuration_ = decoder_->FrameDuration();
    if (!passKey_.empty()) {
      recordingPass_ = std::make_shared<KeptVideoPass>();
      recordingPass_->pictureBytes = static_cast<std::size_t>(targetTexture_->Stride()) *
                                     static_cast<std::size_t>(targetTexture_->Height());
      recordingPass_->width = targetTexture_->Width();
      recordingPass_->height = targetTexture_->Height();
      recordingPass_->frameDuration = frameDuration_;
    }
  }
  playing_ = true;
  Advance();  // the first picture shows at once
  return playing_;
}

void VideoPlayer::Fail(std::string message) {
  Stop();
  Debug::LogWarning("VideoPlayer: " + message);
  ErrorReceived.Invoke(this, message);
}

void VideoPlayer::Update() {
  if (!playing_) return;
  time_ += Time::UnscaledDeltaTime();
  Advance();
}

void VideoPlayer::OnDestroy() {
  Stop();
}

void VideoPlayer::StopKeeping() {
  recordingPass_.reset();
}

void VideoPlayer::KeepPicture() {
  if (!recordingPass_) return;
  KeptVideoPass& pass = *recordingPass_;
  const std::size_t bytes = pass.pictureBytes;
  if (targetTexture_->Width() != pass.width || targetTexture_->Height() != pass.height ||
      pass.pixels.size() + bytes > kKeptPassBudget) {
    StopKeeping();  // too long to keep (or the texture changed): this file decodes on every pass
    return;
  }
  pass.pixels.insert(pass.pixels.end(), targetTexture_->Pixels(), targetTexture_->Pixels() + bytes);
  pass.times.push_back(lastPictureTime_);
}

void VideoPlayer::FinishPass() {
  if (!recordingPass_ || recordingPass_->times.empty()) return;
  Publish(passKey_, recordingPass_);
  replayPass_ = std::move(recordingPass_);
  decoder_.reset();
}

VideoDecoder::Step VideoPlayer::NextPicture(double& time) {
  if (!replayPass_) {
    const VideoDecoder::Step step = decoder_->Next();
    if (step == VideoDecoder::Step::Picture) time = decoder_->PictureTime();
    return step;
  }
  if (replayIndex_ == replayPass_->times.size()) return VideoDecoder::Step::End;
  time = replayPass_->times[replayIndex_++];
  return VideoDecoder::Step::Picture;
}

void VideoPlayer::ShowPicture() {
  if (replayPass_) {
    if (!targetTexture_) return;
    const std::size_t bytes = replayPass_->pictureBytes;
    const std::uint8_t* picture = replayPass_->pixels.data() + (replayIndex_ - 1) * bytes;
    std::copy(picture, picture + bytes, targetTexture_->Pixels());
    targetTexture_->MarkChanged();
    return;
  }
  if (!targetTexture_) {
    StopKeeping();  // nothing to keep this pass
    return;
  }
  decoder_->CopyTo(*targetTexture_);
  KeepPicture();
}

bool VideoPlayer::RewindPass() {
  if (replayPass_) {
    replayIndex_ = 0;
    return true;
  }
  return decoder_->Rewind();
}

void VideoPlayer::Advance() {
  int decoded = 0;
  while (playing_) {
    if (!pending_ && !atEnd_) {
      if (decoded == kMaxPicturesPerFrame) {
        // Behind: carry on from the picture on screen rather than catch up.
        time_ = lastPictureTime_;
        return;
      }
      ++decoded;
      switch (NextPicture(pendingTime_)) {
        case VideoDecoder::Step::Error:
          Fail(decoder_->ErrorText());
          return;
        case VideoDecoder::Step::End:
          atEnd_ = true;
          break;
        case VideoDecoder::Step::Picture:
          pending_ = true;
          break;
      }
    }
    if (pending_) {
      if (pendingTime_ > time_) return;
      pending_ = false;
      shownThisPass_ = true;
      lastPictureTime_ = pendingTime_;
      ShowPicture();
      ++picturesShown_;
      continue;
    }
    // The last picture stays up for one picture's duration; then the pass is over.
    const double end = lastPictureTime_ + frameDuration_;
    if (time_ < end) return;
    if (!shownThisPass_) {
      Fail("the video " + url_ + " has no pictures");
      return;
    }
    FinishPass();
    if (looping_) {
      if (!RewindPass()) {
        Fail(decoder_->ErrorText());
        return;
      }
      atEnd_ = false;
      time_ -= end;
      lastPictureTime_ = 0;
      shownThisPass_ = false;
    } else {
      playing_ = false;
    }
    const std::uint64_t generation = generation_;
    LoopPointReached.Invoke(this);
    if (generation != generation_) return;  // the handler stopped the player or gave it another file
  }
}

}  // namespace engine
