#include "engine/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <dlfcn.h>
#include <sys/stat.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/Time.h"

namespace engine {

RenderTexture::RenderTexture(int width, int height)
    : width_(width < 1 ? 1 : width),
      height_(height < 1 ? 1 : height),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0) {}

// [SECTION] FFmpeg's libraries

// The functions of FFmpeg this player calls, with the library each comes from. Their types are the
// headers' own, so a call through the table is checked as a direct call would be.
#define ROADSIDE_FFMPEG_FUNCTIONS(X)        \
  X(avutil, av_log_set_level)               \
  X(avutil, av_strerror)                    \
  X(avutil, av_dict_set)                    \
  X(avutil, av_dict_get)                    \
  X(avutil, av_dict_free)                   \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_frame_move_ref)              \
  X(swscale, sws_getCachedContext)          \
  X(swscale, sws_scale)                     \
  X(swscale, sws_freeContext)               \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_send_packet)           \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_flush_buffers)         \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_unref)               \
  X(avformat, avformat_open_input)          \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, avformat_close_input)         \
  X(avformat, av_find_best_stream)          \
  X(avformat, av_read_frame)                \
  X(avformat, av_seek_frame)

struct FfmpegLibraries {
#define ROADSIDE_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  ROADSIDE_FFMPEG_FUNCTIONS(ROADSIDE_FFMPEG_POINTER)
#undef ROADSIDE_FFMPEG_POINTER
};

namespace {

// The libraries by the sonames of the headers this was built with, so the build and the run agree
// on the interface; in the order they need each other.
#define ROADSIDE_SONAME(library, major) #library ".so." AV_STRINGIFY(major)
constexpr std::pair<const char*, const char*> kFfmpegSonames[] = {
    {"avutil", ROADSIDE_SONAME(libavutil, LIBAVUTIL_VERSION_MAJOR)},
    {"swscale", ROADSIDE_SONAME(libswscale, LIBSWSCALE_VERSION_MAJOR)},
    {"avcodec", ROADSIDE_SONAME(libavcodec, LIBAVCODEC_VERSION_MAJOR)},
    {"avformat", ROADSIDE_SONAME(libavformat, LIBAVFORMAT_VERSION_MAJOR)},
};
#undef ROADSIDE_SONAME

struct FfmpegLoader {
  std::mutex mutex;
  std::string folder;
  std::shared_ptr<const FfmpegLibraries> loaded;
  std::string failure;  // why the last load failed; kept so later files fail without trying again
};

FfmpegLoader& Loader() {
  static FfmpegLoader loader;
  return loader;
}

// Opens the four libraries and resolves the table. The libraries stay open for the life of the
// process: FFmpeg keeps state of its own that does not survive being unloaded.
Result<std::shared_ptr<const FfmpegLibraries>> LoadFfmpeg(const std::string& folder) {
  std::vector<std::pair<std::string, void*>> handles;
  for (const auto& [library, soname] : kFfmpegSonames) {
    const std::string path = folder.empty() ? soname : (std::filesystem::path(folder) / soname).string();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      return Fail("cannot load the video libraries: " + std::string(why ? why : path));
    }
    handles.emplace_back(library, handle);
  }
  const auto handleOf = [&handles](const char* library) {
    for (const auto& [name, handle] : handles)
      if (name == library) return handle;
    return static_cast<void*>(nullptr);
  };
  auto table = std::make_shared<FfmpegLibraries>();
#define ROADSIDE_FFMPEG_RESOLVE(library, name)                                             \
  table->name = reinterpret_cast<decltype(table->name)>(dlsym(handleOf(#library), #name)); \
  if (!table->name) return Fail("cannot load the video libraries: lib" #library " has no " #name);
  ROADSIDE_FFMPEG_FUNCTIONS(ROADSIDE_FFMPEG_RESOLVE)
#undef ROADSIDE_FFMPEG_RESOLVE
  // Our callers report what went wrong themselves; FFmpeg's own console lines would only repeat it.
  table->av_log_set_level(AV_LOG_QUIET);
  return std::shared_ptr<const FfmpegLibraries>(std::move(table));
}

Result<std::shared_ptr<const FfmpegLibraries>> Ffmpeg() {
  FfmpegLoader& loader = Loader();
  std::lock_guard lock(loader.mutex);
  if (loader.loaded) return loader.loaded;
  if (!loader.failure.empty()) return Fail(loader.failure);
  auto loaded = LoadFfmpeg(loader.folder);
  if (!loaded) {
    loader.failure = loaded.Reason();
    return Fail(loader.failure);
  }
  loader.loaded = *loaded;
  return loader.loaded;
}

}  // namespace

void VideoDecoder::SetLibraryFolder(std::string folder) {
  FfmpegLoader& loader = Loader();
  std::lock_guard lock(loader.mutex);
  loader.folder = std::move(folder);
  loader.loaded.reset();
  loader.failure.clear();
}

bool VideoDecoder::LibrariesLoaded() {
  FfmpegLoader& loader = Loader();
  std::lock_guard lock(loader.mutex);
  return loader.loaded != nullptr;
}

std::vector<std::string> VideoDecoder::LibraryNames() {
  std::vector<std::string> names;
  for (const auto& library : kFfmpegSonames)
    names.emplace_back(library.second);
  return names;
}

// [SECTION] Decoder

namespace {

// A file's size and modification time: what tells a kept picture is still the file's. Asked of
// stat() itself, as it is on every show of a banner, without making a path or a text of it.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// Nothing when the file is not there.
std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info{};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(info.st_size),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string AvError(const FfmpegLibraries& av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.av_strerror(code, text, sizeof text);
  return text;
}

// Decoder options, one set per stream: no decoder may make a picture of more pixels than the
// largest one allowed, so a small file that declares a huge picture fails in its header instead
// of allocating gigabytes.
class Options {
 public:
  Options(const FfmpegLibraries& av, unsigned streams) : av_(av), dictionaries_(streams, nullptr) {
    const std::string maxPixels = std::to_string(static_cast<std::int64_t>(VideoDecoder::kMaxPictureSide) *
                                                 VideoDecoder::kMaxPictureSide);
    for (auto& d : dictionaries_)
      av_.av_dict_set(&d, "max_pixels", maxPixels.c_str(), 0);
  }
  ~Options() {
    for (auto& d : dictionaries_)
      av_.av_dict_free(&d);
  }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  AVDictionary** PerStream() { return dictionaries_.empty() ? nullptr : dictionaries_.data(); }

 private:
  const FfmpegLibraries& av_;
  std::vector<AVDictionary*> dictionaries_;
};

}  // namespace

struct VideoDecoder::State {
  explicit State(std::shared_ptr<const FfmpegLibraries> libraries)
      : libraries(std::move(libraries)), av(*this->libraries) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The table this file was opened with; it outlives every call below.
  std::shared_ptr<const FfmpegLibraries> libraries;
  const FfmpegLibraries& av;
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
    av.sws_freeContext(scaler);
    av.av_frame_free(&frame);
    av.av_frame_free(&scratch);
    av.av_packet_free(&packet);
    av.avcodec_free_context(&codec);
    av.avformat_close_input(&format);
  }

  VideoDecoder::Step Failed(std::string what, int code) {
    error = std::move(what);
    if (code < 0) error += ": " + AvError(av, code);
    return VideoDecoder::Step::Error;
  }
};

VideoDecoder::VideoDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoDecoder::~VideoDecoder() = default;

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::Open(const std::string& path) {
  if (path.empty()) return Fail("no video file given");
  auto libraries = Ffmpeg();
  if (!libraries) return Fail(libraries.Reason());
  auto s = std::make_unique<State>(std::move(*libraries));
  const FfmpegLibraries& av = s->av;
  if (int r = av.avformat_open_input(&s->format, path.c_str(), nullptr, nullptr); r < 0)
    return Fail("cannot open video " + path + ": " + AvError(av, r));
  // The sizes the container declares (a video file's header, a GIF's screen), before anything is
  // decoded: finding the stream information decodes a first picture, and forgets the declared size
  // when its decoder refuses one.
  std::vector<std::pair<int, int>> declared;
  for (unsigned i = 0; i < s->format->nb_streams; ++i)
    declared.emplace_back(s->format->streams[i]->codecpar->width, s->format->streams[i]->codecpar->height);
  {
    Options options(av, s->format->nb_streams);
    if (int r = av.avformat_find_stream_info(s->format, options.PerStream()); r < 0)
      return Fail("cannot read the streams of " + path + ": " + AvError(av, r));
  }
  const AVCodec* codec = nullptr;
  s->stream = av.av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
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
  s->codec = av.avcodec_alloc_context3(codec);
  s->packet = av.av_packet_alloc();
  s->frame = av.av_frame_alloc();
  s->scratch = av.av_frame_alloc();
  if (!s->codec || !s->packet || !s->frame || !s->scratch) return Fail("out of memory opening " + path);
  if (int r = av.avcodec_parameters_to_context(s->codec, stream->codecpar); r < 0)
    return Fail("bad codec parameters in " + path + ": " + AvError(av, r));
  // One thread: decoding stays on the caller's thread, in order, with no frame of latency.
  s->codec->thread_count = 1;
  {
    // A stream that changes to a larger size on the way is refused by the decoder as well.
    Options options(av, 1);
    if (int r = av.avcodec_open2(s->codec, codec, options.PerStream()); r < 0)
      return Fail("cannot open the decoder for " + path + ": " + AvError(av, r));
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
  const AVDictionaryEntry* tag = state_->av.av_dict_get(state_->format->metadata, "title", nullptr, 0);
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
  const FfmpegLibraries& av = s.av;
  for (;;) {
    int r = av.avcodec_receive_frame(s.codec, s.scratch);
    if (r == 0) {
      av.av_frame_unref(s.frame);
      av.av_frame_move_ref(s.frame, s.scratch);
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

    r = av.av_read_frame(s.format, s.packet);
    if (r == AVERROR_EOF) {
      // Ask the decoder for the pictures it still holds.
      s.draining = true;
      av.avcodec_send_packet(s.codec, nullptr);
      continue;
    }
    if (r < 0) return s.Failed("cannot read the video file", r);
    if (s.packet->stream_index != s.stream) {
      av.av_packet_unref(s.packet);
      continue;
    }
    r = av.avcodec_send_packet(s.codec, s.packet);
    av.av_packet_unref(s.packet);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) return s.Failed("damaged video stream", r);
  }
}

void VideoDecoder::CopyTo(RenderTexture& texture) {
  State& s = *state_;
  const FfmpegLibraries& av = s.av;
  if (!s.frame->data[0]) return;
  // The cached context is the same one while sizes and formats stay, so this allocates only once.
  s.scaler = av.sws_getCachedContext(
      s.scaler, s.frame->width, s.frame->height, static_cast<AVPixelFormat>(s.frame->format), texture.Width(),
      texture.Height(), AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.scaler) return;
  std::uint8_t* planes[4] = {texture.Pixels(), nullptr, nullptr, nullptr};
  int strides[4] = {texture.Stride(), 0, 0, 0};
  av.sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides);
  texture.MarkChanged();
}

bool VideoDecoder::Rewind() {
  State& s = *state_;
  const FfmpegLibraries& av = s.av;
  if (int r = av.av_seek_frame(s.format, s.stream, s.startPts, AVSEEK_FLAG_BACKWARD); r < 0) {
    s.Failed("cannot go back to the start of the video", r);
    return false;
  }
  av.avcodec_flush_buffers(s.codec);
  s.draining = false;
  s.picturesThisPass = 0;
  return true;
}

// [SECTION] Still PNG pictures

namespace {

// A still PNG is read by libpng, which the font library has loaded already: the banners most runs
// show need none of FFmpeg's libraries. Pixels come out as FFmpeg's PNG decoder and the scaler give
// them (RGBA, 8 bits, no gamma correction), so a banner looks the same either way.
struct PngSource {
  const std::string* bytes;
  std::size_t offset;
};

constexpr png_byte kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool StartsAsPng(const std::string& path) {
  char head[sizeof kPngSignature] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(head, sizeof head) && std::memcmp(head, kPngSignature, sizeof head) == 0;
}

// Whether FFmpeg reads this PNG instead: an animation (APNG), which it plays, or 16 bits a channel,
// which its scaler rounds its own way. The header chunk comes first, with the bit depth at byte 24.
bool LeftToFfmpeg(const std::string& bytes) {
  constexpr std::size_t kBitDepth = 24;
  if (bytes.size() > kBitDepth && static_cast<unsigned char>(bytes[kBitDepth]) == 16) return true;
  std::size_t at = sizeof kPngSignature;
  while (at + 8 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const std::size_t length =
        (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    const std::string_view type(bytes.data() + at + 4, 4);
    if (type == "acTL") return true;
    if (type == "IDAT") return false;
    at += 12 + length;
  }
  return false;
}

void ReadPngBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes->size() - source->offset < count) png_error(png, "the file ends inside the picture");
  std::memcpy(out, source->bytes->data() + source->offset, count);
  source->offset += count;
}

// libpng reports errors by longjmp to the setjmp of the function that called it: these two hold only
// plain values, so nothing is left half-destroyed by the jump.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[200] = {};
};

void KeepPngError(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->error, sizeof read->error, "%s", message);
  png_longjmp(png, 1);
}

bool ReadPngHeader(PngRead& read, PngSource& source, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(read.png))) return false;
  png_set_read_fn(read.png, &source, ReadPngBytes);
  png_read_info(read.png, read.info);
  png_set_expand(read.png);
  png_set_strip_16(read.png);
  png_set_gray_to_rgb(read.png);
  png_set_filler(read.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(read.png);
  png_read_update_info(read.png, read.info);
  width = png_get_image_width(read.png, read.info);
  height = png_get_image_height(read.png, read.info);
  return true;
}

bool ReadPngRows(PngRead& read, png_bytepp rows) {
  if (setjmp(png_jmpbuf(read.png))) return false;
  png_read_image(read.png, rows);
  return true;
}

// Null when `path` is not a still PNG (FFmpeg reads it then); otherwise its picture or why not.
std::optional<Result<FirstPicture>> StillPngOf(const std::string& path) {
  if (!StartsAsPng(path)) return std::nullopt;
  auto bytes = ReadBoundedFile(path);
  if (!bytes || LeftToFfmpeg(*bytes)) return std::nullopt;
  PngRead read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, KeepPngError, nullptr);
  if (read.png) read.info = png_create_info_struct(read.png);
  struct Release {
    PngRead& read;
    ~Release() { png_destroy_read_struct(&read.png, read.info ? &read.info : nullptr, nullptr); }
  } release{read};
  if (!read.info) return Fail("out of memory reading " + path);
  PngSource source{&*bytes, 0};
  png_uint_32 width = 0, height = 0;
  if (!ReadPngHeader(read, source, width, height))
    return Fail("cannot read the picture in " + path + ": " + read.error);
  const int side = VideoDecoder::kMaxPictureSide;
  if (width > static_cast<png_uint_32>(side) || height > static_cast<png_uint_32>(side))
    return Fail(path + " is " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels, larger than the " + std::to_string(side) + "x" + std::to_string(side) +
                " a picture may be");
  auto picture = std::make_shared<RenderTexture>(static_cast<int>(width), static_cast<int>(height));
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = picture->Pixels() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->Stride());
  if (!ReadPngRows(read, rows.data())) return Fail("cannot read the picture in " + path + ": " + read.error);
  picture->MarkChanged();
  FirstPicture first;
  first.picture = std::move(picture);
  return Result<FirstPicture>(std::move(first));
}

}  // namespace

// [SECTION] First pictures

Result<FirstPicture> VideoDecoder::Decoded(const std::string& path) {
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
  return first;
}

Result<FirstPicture> VideoDecoder::FirstPictureOf(const std::string& path) {
  // A handful of pictures shown again and again (advert banners), within a budget of bytes; the
  // oldest goes first.
  static constexpr std::size_t kKeptPictures = 16;
  struct KeptPicture {
    std::string path;
    FileStamp stamp;
    FirstPicture picture;
  };
  static std::vector<KeptPicture> kept;
  const auto bytesOf = [](const FirstPicture& p) {
    return static_cast<std::size_t>(p.picture->Stride()) * static_cast<std::size_t>(p.picture->Height());
  };
  const auto stamp = StampOf(path);
  for (const auto& k : kept)
    if (stamp && k.stamp == *stamp && k.path == path) return k.picture;
  auto still = StillPngOf(path);
  if (!still) still = Decoded(path);
  if (!*still) return Fail(still->Reason());
  const FirstPicture& first = **still;
  if (stamp && bytesOf(first) <= kKeptPicturesBudget) {
    std::erase_if(kept, [&](const KeptPicture& k) { return k.path == path; });  // an older version
    std::size_t bytes = bytesOf(first);
    for (const auto& k : kept)
      bytes += bytesOf(k.picture);
    while (!kept.empty() && (kept.size() == kKeptPictures || bytes > kKeptPicturesBudget)) {
      bytes -= bytesOf(kept.front().picture);
      kept.erase(kept.begin());
    }
    kept.push_back({path, *stamp, first});
  }
  return first;
}

// [SECTION] Kept passes

struct KeptVideoPass {
  std::vector<std::uint8_t> pixels;  // pictures back to back
  // Seconds from the start of the pass, one entry per picture; picture i begins at byte i *
  // pictureBytes of pixels.
  std::vector<double> times;
  std::size_t pictureBytes = 0;
  int width = 0;
  int height = 0;
  double frameDuration = 0;
};

namespace {

// Every player's kept passes, least recently used first.
struct KeptPasses {
  std::vector<std::pair<VideoPassKey, std::shared_ptr<const KeptVideoPass>>> entries;
  // The sum of the entries' pixel bytes. Publish must adjust it with each insertion and removal,
  // or the budget check drifts.
  std::size_t bytes = 0;
};

KeptPasses& Kept() {
  static KeptPasses kept;
  return kept;
}

// The file alone, as its timeline is known; unset when it is not there. Refilled in place, so a
// player showing its file again makes no new key.
void FillFileKey(VideoPassKey& key, const std::string& path) {
  const auto stamp = StampOf(path);
  key.set = stamp.has_value();
  if (!key.set) return;
  key.path = path;
  key.size = stamp->size;
  key.modified = stamp->modified;
  key.width = key.height = 0;
}

// The file's key with the texture's size; unset when the pass cannot be kept: no texture, or a file
// that is not there (Open reports that).
void FillPassKey(VideoPassKey& key, const VideoPassKey& file, const RenderTexture* texture) {
  key.set = file.set && texture;
  if (!key.set) return;
  key.path = file.path;
  key.size = file.size;
  key.modified = file.modified;
  key.width = texture->Width();
  key.height = texture->Height();
}

// The value kept under `key` in a list of least recently used first, made the most recent; null
// when there is none.
template <typename Entries, typename Key>
auto TakeRecent(Entries& entries, const Key& key) -> decltype(entries.back().second) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first != key) continue;
    std::rotate(it, it + 1, entries.end());
    return entries.back().second;
  }
  return nullptr;
}

std::shared_ptr<const KeptVideoPass> FindKept(const VideoPassKey& key) {
  return TakeRecent(Kept().entries, key);
}

void Publish(const VideoPassKey& key, std::shared_ptr<const KeptVideoPass> pass) {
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

// [SECTION] Timelines

struct VideoTimeline {
  std::vector<double> times;  // of every picture, in the order they show
  std::string error;          // why the pass stopped; empty when it reached the end
  double frameDuration = 0;
};

namespace {

// The timelines of the last files played while frames were not drawn, least recently used first: a
// few hundred bytes each.
constexpr std::size_t kKeptTimelines = 32;

std::vector<std::pair<VideoPassKey, std::shared_ptr<const VideoTimeline>>>& Timelines() {
  static std::vector<std::pair<VideoPassKey, std::shared_ptr<const VideoTimeline>>> timelines;
  return timelines;
}

std::shared_ptr<const VideoTimeline> FindTimeline(const VideoPassKey& file) {
  return TakeRecent(Timelines(), file);
}

void PublishTimeline(const VideoPassKey& file, std::shared_ptr<const VideoTimeline> timeline) {
  auto& timelines = Timelines();
  std::erase_if(timelines, [&](const auto& e) { return e.first == file; });
  if (timelines.size() == kKeptTimelines) timelines.erase(timelines.begin());
  timelines.emplace_back(file, std::move(timeline));
}

}  // namespace

void VideoPlayer::ForgetKeptPasses() {
  Kept() = {};
  Timelines().clear();
}

// [SECTION] Player

void VideoPlayer::SetUrl(std::string_view path) {
  url_.assign(path);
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
    // The decoder can scale to the new size, so playback goes on and only the recording is given
    // up: its pictures must share one size.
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
  recordingTimeline_.reset();
  timeline_.reset();
  pictureIndex_ = 0;
}

bool VideoPlayer::Open() {
  Stop();
  pending_ = atEnd_ = shownThisPass_ = stale_ = false;
  time_ = lastPictureTime_ = 0;
  picturesShown_ = 0;
  screenIndex_ = -1;
  FillFileKey(fileKey_, url_);
  FillPassKey(passKey_, fileKey_, targetTexture_.get());
  if (passKey_.set) replayPass_ = FindKept(passKey_);
  if (!replayPass_ && fileKey_.set && !Display::Visible()) timeline_ = FindTimeline(fileKey_);
  if (replayPass_) {
    frameDuration_ = replayPass_->frameDuration;
  } else if (timeline_) {
    frameDuration_ = timeline_->frameDuration;
  } else {
    auto decoder = VideoDecoder::Open(url_);
    if (!decoder) {
      Fail(decoder.Reason());
      return false;
    }
    decoder_ = std::move(*decoder);
    frameDuration_ = decoder_->FrameDuration();
    if (fileKey_.set) {
      recordingTimeline_ = std::make_shared<VideoTimeline>();
      recordingTimeline_->frameDuration = frameDuration_;
    }
    // Pictures not drawn are not converted, so there would be nothing to keep.
    if (passKey_.set && Display::Visible()) {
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
  // Stops before telling listeners, so one may set another file from the handler. The message is
  // taken by value because callers pass the decoder's own error text, and Stop destroys that
  // decoder.
  Stop();
  Debug::LogWarning("VideoPlayer: " + message);
  ErrorReceived.Invoke(this, message);
}

void VideoPlayer::Update() {
  if (stale_ && !playing_ && Display::Visible()) CatchUp();  // a stopped player keeps its last picture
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
  // Checked before appending, so a recording never grows past the budget. It is dropped whole
  // rather than cut short, since a replay must contain the full pass.
  if (targetTexture_->Width() != pass.width || targetTexture_->Height() != pass.height ||
      pass.pixels.size() + bytes > kKeptPassBudget) {
    StopKeeping();  // too long to keep (or the texture changed): this file decodes on every pass
    return;
  }
  pass.pixels.insert(pass.pixels.end(), targetTexture_->Pixels(), targetTexture_->Pixels() + bytes);
  pass.times.push_back(lastPictureTime_);
}

void VideoPlayer::FinishPass() {
  if (recordingPass_ && !recordingPass_->times.empty()) {
    Publish(passKey_, recordingPass_);
    replayPass_ = std::move(recordingPass_);
    decoder_.reset();
    return;
  }
  // Frames not drawn: the next passes follow the timeline this one noted, with the file closed.
  if (decoder_ && !Display::Visible() && fileKey_.set) {
    timeline_ = FindTimeline(fileKey_);
    if (timeline_) decoder_.reset();
  }
}

void VideoPlayer::NoteInTimeline(VideoDecoder::Step step, double time) {
  if (!recordingTimeline_) return;
  if (step == VideoDecoder::Step::Picture) {
    recordingTimeline_->times.push_back(time);
    return;
  }
  if (step == VideoDecoder::Step::Error) recordingTimeline_->error = error_;
  PublishTimeline(fileKey_, std::move(recordingTimeline_));
}

VideoDecoder::Step VideoPlayer::NextPicture(double& time) {
  if (replayPass_ || timeline_) {
    const std::vector<double>& times = replayPass_ ? replayPass_->times : timeline_->times;
    if (pictureIndex_ < times.size()) {
      time = times[pictureIndex_++];
      return VideoDecoder::Step::Picture;
    }
    if (timeline_ && !timeline_->error.empty()) {
      error_ = timeline_->error;
      return VideoDecoder::Step::Error;
    }
    return VideoDecoder::Step::End;
  }
  const VideoDecoder::Step step = decoder_->Next();
  if (step == VideoDecoder::Step::Picture) {
    time = decoder_->PictureTime();
    ++pictureIndex_;
  } else if (step == VideoDecoder::Step::Error) {
    error_ = decoder_->ErrorText();
  }
  NoteInTimeline(step, time);
  return step;
}

std::unique_ptr<VideoDecoder> VideoPlayer::DecoderAfter(std::int64_t pictures) const {
  auto decoder = VideoDecoder::Open(url_);
  if (!decoder) return nullptr;
  for (std::int64_t i = 0; i < pictures; ++i)
    if ((*decoder)->Next() != VideoDecoder::Step::Picture) return nullptr;
  return std::move(*decoder);
}

void VideoPlayer::CatchUp() {
  stale_ = false;
  const auto shown = screenIndex_ + 1;  // pictures of its pass up to the one on screen
  const auto taken = static_cast<std::int64_t>(pictureIndex_);
  if (replayPass_) {
    if (targetTexture_ && screenIndex_ >= 0 && targetTexture_->Width() == replayPass_->width &&
        targetTexture_->Height() == replayPass_->height) {
      const std::size_t bytes = replayPass_->pictureBytes;
      const std::uint8_t* picture = replayPass_->pixels.data() + static_cast<std::size_t>(screenIndex_) * bytes;
      std::copy(picture, picture + bytes, targetTexture_->Pixels());
      targetTexture_->MarkChanged();
    }
    return;
  }
  if (decoder_ && !pending_ && shown == taken) {
    // The decoder's last picture is the one on screen.
    if (targetTexture_) decoder_->CopyTo(*targetTexture_);
    return;
  }
  std::unique_ptr<VideoDecoder> decoder;
  if (screenIndex_ >= 0 && targetTexture_) {
    decoder = DecoderAfter(shown);
    if (decoder) decoder->CopyTo(*targetTexture_);
  }
  if (!playing_) return;
  if (decoder && taken >= shown) {
    for (auto i = shown; decoder && i < taken; ++i)
      if (decoder->Next() != VideoDecoder::Step::Picture) decoder.reset();
  } else {
    decoder = DecoderAfter(taken);
  }
  // Should the file no longer decode as it did, playback goes on as it was, unseen.
  if (!decoder) return;
  decoder_ = std::move(decoder);
  timeline_.reset();
}

void VideoPlayer::ShowPicture() {
  screenIndex_ = static_cast<std::int64_t>(pictureIndex_) - 1;
  if (!Display::Visible()) {
    // Nobody sees it: CatchUp puts in the picture due once frames are drawn again.
    stale_ = true;
    StopKeeping();
    return;
  }
  if (replayPass_) {
    if (!targetTexture_) return;
    const std::size_t bytes = replayPass_->pictureBytes;
    const std::uint8_t* picture = replayPass_->pixels.data() + (pictureIndex_ - 1) * bytes;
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
  pictureIndex_ = 0;
  if (replayPass_ || timeline_) return true;
  if (decoder_->Rewind()) return true;
  error_ = decoder_->ErrorText();
  return false;
}

void VideoPlayer::Advance() {
  if (playing_ && (stale_ || timeline_) && Display::Visible()) CatchUp();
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
          Fail(error_);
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
        Fail(error_);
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
