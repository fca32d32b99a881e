// The durable preferences store.
//
// File: "playerprefs.txt" in the persistent data folder, text:
//
//   roadside-prefs 1 <body length> <CRC-32 of the body, 8 hex digits>
//   [
//   {"k":"coins","i":120},
//   {"k":"music","f":0.5},
//   {"k":"name","s":"Ann \"the pump\""},
//   {"kx":"ff00","sx":"c328"}
//   ]
//
// One JSON object per entry, sorted by key. "k"/"s" hold text that is valid UTF-8 as JSON strings;
// keys and strings that are not valid UTF-8 go as hex bytes under "kx"/"sx", so any byte string
// survives. Finite floats are written in their shortest form that reads back bit for bit; NaN and the
// infinities, which JSON cannot spell, go as their bit pattern under "fx". The header's length and
// checksum let a truncated or scribbled file be told from a good one before any of it is believed.
//
// Writing: body to "playerprefs.txt.tmp", fsync, the current file becomes "playerprefs.txt.prev" (a
// hard link renamed into place, so a current file exists at every instant), the temporary file is
// renamed over the current one, and the folder is fsynced. A kill at any point leaves a current file
// that is either the old or the new snapshot, and the previous copy one snapshot behind.
//
// Threads: the live map belongs to the main thread, which reads it without locking (nothing else
// writes it) and changes it under the store's mutex. The writer thread owns the files. Snapshots are
// copies of the map taken under the mutex, normally on the main thread at a frame boundary.
#include "engine/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "engine/Application.h"
#include "engine/BoundedInput.h"
#include "engine/Debug.h"
#include "engine/MainThread.h"
#include "engine/Utf8.h"

namespace engine {
namespace fs = std::filesystem;

namespace detail {
namespace {

// [SECTION] Format helpers

constexpr std::string_view kMagic = "roadside-prefs ";
constexpr std::string_view kFormatVersion = "1";
// Far beyond any real preferences file; a bigger file is not ours and is not read into memory.
constexpr std::size_t kMaxPreferencesBytes = 64u << 20;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes)
    c = kCrcTable[(c ^ b) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, std::string_view bytes) {
  for (unsigned char b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// `text` (valid UTF-8) as a JSON string, escaped as nlohmann::json's dump escapes it, straight into
// `out`: the writer encodes every entry of every snapshot, and this allocates nothing once `out` has
// grown to the file's size.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    out += '\\';
    switch (c) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '\b':
        out += 'b';
        break;
      case '\f':
        out += 'f';
        break;
      case '\n':
        out += 'n';
        break;
      case '\r':
        out += 'r';
        break;
      case '\t':
        out += 't';
        break;
      default:
        out += "u00";
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void AppendBytesMember(std::string& out, std::string_view textName, std::string_view hexName,
                       std::string_view bytes) {
  out += '"';
  // The JSON writer and reader accept exactly well-formed UTF-8, so whatever passes here can go
  // as a JSON string and come back.
  if (utf8::IsValid(bytes)) {
    out += textName;
    out += "\":";
    AppendJsonString(out, bytes);
  } else {
    out += hexName;
    out += "\":\"";
    AppendHex(out, bytes);
    out += '"';
  }
}

// Narrows a parsed double as the float it spells: values that round to the largest float (its
// shortest form, 3.4028235e+38, is a little above it) count, while anything that would round to
// infinity does not. Spelled out because a C++ narrowing beyond the float range is undefined.
std::optional<float> NarrowToFloat(double d) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  static const double kRoundsToInfinity = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (!(std::fabs(d) < kRoundsToInfinity)) return std::nullopt;  // NaN too
  if (std::fabs(d) > kFloatMax) return static_cast<float>(std::copysign(kFloatMax, d));
  return static_cast<float>(d);
}

void AppendFloatMember(std::string& out, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if (!std::isfinite(value)) {
    out += "\"fx\":\"";
    for (int shift = 28; shift >= 0; shift -= 4)
      out += kHexDigits[(bits >> shift) & 0xF];
    out += '"';
    return;
  }
  // The reader parses a double and narrows it. The float's shortest form almost always survives that
  // double rounding; when it does not, the double's shortest form (exactly this float) is used.
  char buf[64];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  double back = 0;
  std::from_chars(buf, end, back);
  const std::optional<float> readBack = NarrowToFloat(back);
  if (!readBack || std::bit_cast<std::uint32_t>(*readBack) != bits)
    end = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value)).ptr;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += "\"f\":";
  out += text;
  // "-0" would read back as the integer 0 and lose its sign; keep every float a JSON float.
  if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void AppendEntry(std::string& out, const std::string& key, const PrefValue& value) {
  out += '{';
  AppendBytesMember(out, "k", "kx", key);
  out += ',';
  if (const int* i = std::get_if<int>(&value)) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, *i).ptr;
    out += "\"i\":";
    out.append(digits, end);
  } else if (const float* f = std::get_if<float>(&value)) {
    AppendFloatMember(out, *f);
  } else {
    AppendBytesMember(out, "s", "sx", std::get<std::string>(value));
  }
  out += '}';
}

// Reads one entry object; false (with the reason) when it is not exactly a key and a value.
Result<> ParseEntry(const nlohmann::json& e, std::string& key, PrefValue& value) {
  if (!e.is_object() || e.size() != 2) return Fail("an entry is not a key and a value");
  bool haveKey = false, haveValue = false;
  for (auto it = e.begin(); it != e.end(); ++it) {
    const std::string& name = it.key();
    const nlohmann::json& v = it.value();
    if (name == "k" || name == "kx") {
      if (!v.is_string()) return Fail("a key is not a string");
      if (name == "k") {
        key = v.get_ref<const std::string&>();
      } else {
        auto bytes = DecodeHex(v.get_ref<const std::string&>());
        if (!bytes) return Fail("a key has bad hex");
        key = std::move(*bytes);
      }
      haveKey = true;
    } else if (name == "i") {
      if (!v.is_number_integer()) return Fail("an int entry is not an integer");
      if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
          return Fail("an int entry is out of range");
        value = static_cast<int>(u);
      } else {
        const auto s = v.get<std::int64_t>();
        if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
          return Fail("an int entry is out of range");
        value = static_cast<int>(s);
      }
      haveValue = true;
    } else if (name == "f") {
      if (!v.is_number()) return Fail("a float entry is not a number");
      const std::optional<float> f = NarrowToFloat(v.get<double>());
      if (!f) return Fail("a float entry is out of range");
      value = *f;
      haveValue = true;
    } else if (name == "fx") {
      if (!v.is_string()) return Fail("a float entry has bad bits");
      const std::string& hex = v.get_ref<const std::string&>();
      std::uint32_t bits = 0;
      if (hex.size() != 8) return Fail("a float entry has bad bits");
      for (char c : hex) {
        const int d = HexValue(c);
        if (d < 0) return Fail("a float entry has bad bits");
        bits = bits << 4 | static_cast<std::uint32_t>(d);
      }
      value = std::bit_cast<float>(bits);
      haveValue = true;
    } else if (name == "s") {
      if (!v.is_string()) return Fail("a string entry is not a string");
      value = v.get_ref<const std::string&>();
      haveValue = true;
    } else if (name == "sx") {
      if (!v.is_string()) return Fail("a string entry has bad hex");
      auto bytes = DecodeHex(v.get_ref<const std::string&>());
      if (!bytes) return Fail("a string entry has bad hex");
      value = std::move(*bytes);
      haveValue = true;
    } else {
      return Fail("an entry has an unknown member");
    }
  }
  if (!haveKey || !haveValue) return Fail("an entry is not a key and a value");
  return {};
}

Result<PrefEntries> ParseBody(std::string_view body) {
  // A list of entries, each an object of plain values: two levels.
  const auto parsed = ParseBoundedJson(body, {kMaxPreferencesBytes, 2});
  if (!parsed) return Fail("the body is not valid JSON (" + parsed.Reason() + ")");
  const nlohmann::json& doc = *parsed;
  if (!doc.is_array()) return Fail("the body is not a list of entries");
  PrefEntries entries;
  for (const auto& e : doc) {
    std::string key;
    PrefValue value;
    if (auto entry = ParseEntry(e, key, value); !entry) return Fail(entry.Reason());
    // We never write a key twice; a file that has one is not what we wrote.
    if (!entries.emplace(std::move(key), std::move(value)).second) return Fail("a key appears twice");
  }
  return entries;
}

template <class T>
bool ParseDecimal(std::string_view text, T& out) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// [SECTION] Files

std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The header line in front of a body; a real one is far shorter than this buffer.
using HeaderText = std::array<char, 64>;

std::string_view FrameHeader(std::string_view body, HeaderText& out) {
  const std::uint32_t sum = Crc32(body);
  char* p = std::copy(kMagic.begin(), kMagic.end(), out.data());
  p = std::copy(kFormatVersion.begin(), kFormatVersion.end(), p);
  *p++ = ' ';
  p = std::to_chars(p, out.data() + out.size(), body.size()).ptr;
  *p++ = ' ';
  for (int i = 0; i < 8; ++i)
    *p++ = kHexDigits[(sum >> (28 - 4 * i)) & 0xF];
  *p++ = '\n';
  return {out.data(), static_cast<std::size_t>(p - out.data())};
}

// Appends the body for these entries to `body`.
void AppendBody(std::string& body, const PrefEntries& entries) {
  body += '[';
  bool first = true;
  for (const auto& [key, value] : entries) {
    body += first ? "\n" : ",\n";
    first = false;
    AppendEntry(body, key, value);
  }
  body += "\n]\n";
}

enum class FileState { Missing, Good, Damaged };

struct FileRead {
  FileState state = FileState::Missing;
  PrefEntries entries;
  std::string why;
};

FileRead ReadPreferencesFile(const fs::path& path) {
  FileRead result;
  auto read = ReadBoundedFileIfPresent(path, kMaxPreferencesBytes);
  if (read && !*read) return result;
  result.state = FileState::Damaged;
  if (!read) {
    result.why = read.Reason();
    return result;
  }
  if (auto entries = ParsePreferences(**read)) {
    result.state = FileState::Good;
    result.entries = std::move(*entries);
  } else {
    result.why = entries.Reason();
  }
  return result;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool FsyncPath(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// What to do with the current file before the new one replaces it.
enum class CurrentFile { KeepAsPrevious, SetAside };

// The store's file names in one folder, made once per store rather than on every write.
struct FilePaths {
  explicit FilePaths(const fs::path& folder)
      : folder(folder),
        target(folder / kPreferencesFile),
        temporary(folder / kTemporaryFile),
        previous(folder / kPreviousFile),
        previousLink(folder / (std::string(kPreviousFile) + ".new")),
        damaged(folder / (std::string(kPreferencesFile) + ".damaged")) {}
  fs::path folder, target, temporary, previous, previousLink, damaged;
};

// Replaces the current file with `header` and `body` so that a crash at any instant leaves a whole
// file; returns once the new file and the folder entry are on the disk.
Result<> WriteDurably(const FilePaths& paths, std::string_view header, std::string_view body,
                      CurrentFile current) {
  // Whatever is left under the temporary name (a file from a killed write, or something planted there
  // such as a FIFO, which would block an open for writing) goes first; the file is then made anew.
  const auto create = [&] {
    ::unlink(paths.temporary.c_str());
    return ::open(paths.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  };
  int fd = create();
  if (fd < 0 && errno == ENOENT) {
    // The folder is gone or was never made.
    std::error_code ec;
    fs::create_directories(paths.folder, ec);
    fd = create();
  }
  if (fd < 0) {
    return Fail("can't create '" + paths.temporary.string() + "': " + ErrnoText(errno));
  }
  bool ok = WriteAll(fd, header) && WriteAll(fd, body);
  int savedErrno = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    savedErrno = errno;
  }
  ::close(fd);
  if (!ok) {
    ::unlink(paths.temporary.c_str());
    return Fail("can't write '" + paths.temporary.string() + "': " + ErrnoText(savedErrno));
  }

  if (current == CurrentFile::KeepAsPrevious) {
    // A second name for the current file, renamed over the previous copy: the current file never
    // goes missing. Where hard links are not supported, a rename does it with a short gap, which
    // the loader bridges by reading the previous copy.
    ::unlink(paths.previousLink.c_str());
    if (::link(paths.target.c_str(), paths.previousLink.c_str()) == 0) {
      ::rename(paths.previousLink.c_str(), paths.previous.c_str());
    } else if (errno != ENOENT) {
      ::rename(paths.target.c_str(), paths.previous.c_str());
    }
  } else {
    // The current file could not be read. Keep it aside rather than lose it: it may come from a newer
    // version of the game, or be worth a look.
    ::rename(paths.target.c_str(), paths.damaged.c_str());
  }

  if (::rename(paths.temporary.c_str(), paths.target.c_str()) != 0) {
    return Fail("can't rename '" + paths.temporary.string() + "': " + ErrnoText(errno));
  }
  if (!FsyncPath(paths.folder, O_RDONLY | O_DIRECTORY)) {
    return Fail("can't sync the folder '" + paths.folder.string() + "': " + ErrnoText(errno));
  }
  return {};
}

// [SECTION] Timing

struct FlushTiming {
  std::chrono::milliseconds delay{1000};
  std::chrono::milliseconds frameGrace{250};
  std::chrono::milliseconds flushSoonSpacing{100};
};

FlushTiming& Timing() {
  static FlushTiming timing;
  return timing;
}

std::atomic<std::uint64_t> g_writesAttempted{0};

}  // namespace

// [SECTION] Public format entry points

std::string FramePreferencesBody(std::string_view body) {
  HeaderText header;
  const std::string_view line = FrameHeader(body, header);
  std::string out;
  out.reserve(line.size() + body.size());
  out += line;
  out += body;
  return out;
}

std::string EncodePreferences(const PrefEntries& entries) {
  std::string body;
  AppendBody(body, entries);
  return FramePreferencesBody(body);
}

Result<PrefEntries> ParsePreferences(std::string_view bytes) {
  try {
    if (bytes.empty()) return Fail("empty");
    if (!bytes.starts_with(kMagic)) return Fail("not a preferences file");
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos || newline > 80) return Fail("truncated in its header");
    std::string_view header = bytes.substr(kMagic.size(), newline - kMagic.size());
    const std::string_view body = bytes.substr(newline + 1);

    const std::size_t s1 = header.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : header.find(' ', s1 + 1);
    if (s2 == std::string_view::npos || header.find(' ', s2 + 1) != std::string_view::npos)
      return Fail("bad header");
    const std::string_view version = header.substr(0, s1);
    const std::string_view lengthText = header.substr(s1 + 1, s2 - s1 - 1);
    const std::string_view crcText = header.substr(s2 + 1);
    if (version != kFormatVersion) return Fail("unknown format version");
    std::uint64_t length = 0;
    if (!ParseDecimal(lengthText, length)) return Fail("bad header");
    if (crcText.size() != 8) return Fail("bad header");
    std::uint32_t crc = 0;
    for (char c : crcText) {
      // Lower case only, as written: one file, one spelling, so no changed byte goes unnoticed.
      const int d = c >= 'A' && c <= 'F' ? -1 : HexValue(c);
      if (d < 0) return Fail("bad header");
      crc = crc << 4 | static_cast<std::uint32_t>(d);
    }
    if (body.size() < length)
      return Fail("truncated: " + std::to_string(body.size()) + " of " + std::to_string(length) + " bytes");
    if (body.size() > length) return Fail("longer than written");
    if (Crc32(body) != crc) return Fail("checksum mismatch");
    return ParseBody(body);
  } catch (const std::exception& e) {
    // Out of memory on a huge file, say. Still only a file we cannot use.
    return Fail(std::string("can't be parsed: ") + e.what());
  }
}

LoadedPreferences LoadPreferencesFolder(const fs::path& folder) {
  LoadedPreferences result;
  FileRead current = ReadPreferencesFile(folder / kPreferencesFile);
  if (current.state == FileState::Good) {
    result.entries = std::move(current.entries);
    return result;
  }
  FileRead previous = ReadPreferencesFile(folder / kPreviousFile);
  const std::string name = "PlayerPrefs: '" + (folder / kPreferencesFile).string() + "'";
  if (current.state == FileState::Missing) {
    // A new folder; or, where hard links are not available, a kill between the two renames.
    if (previous.state == FileState::Good) {
      result.entries = std::move(previous.entries);
      result.warning = name + " is missing; loaded the previous copy";
    } else if (previous.state == FileState::Damaged) {
      result.warning = name + " is missing and its previous copy is damaged (" + previous.why +
                       "); starting with empty preferences";
    }
    return result;
  }
  result.mainFileUnusable = true;
  if (previous.state == FileState::Good) {
    result.entries = std::move(previous.entries);
    result.warning = name + " is damaged (" + current.why + "); loaded the previous copy";
  } else {
    result.warning = name + " is damaged (" + current.why +
                     ") and there is no good previous copy; starting with empty preferences";
  }
  return result;
}

void SetFlushTiming(std::chrono::milliseconds delay, std::chrono::milliseconds frameGrace,
                    std::chrono::milliseconds flushSoonSpacing) {
  const std::chrono::milliseconds zero(0);
  Timing() = {std::max(delay, zero), std::max(frameGrace, zero), std::max(flushSoonSpacing, zero)};
}

std::uint64_t WritesAttempted() {
  return g_writesAttempted.load(std::memory_order_acquire);
}

}  // namespace detail

// [SECTION] The open store and its writer thread

namespace {
using detail::PrefEntries;
using detail::PrefValue;
using SteadyTime = std::chrono::steady_clock::time_point;

bool SameValue(const PrefValue& a, const PrefValue& b) {
  if (a.index() != b.index()) return false;
  if (const float* f = std::get_if<float>(&a))
    return std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(std::get<float>(b));
  return a == b;
}

void OnFrameBoundary(std::uint64_t generation);

class Store {
 public:
  Store(fs::path folder, detail::LoadedPreferences loaded, detail::FlushTiming timing,
        std::uint64_t generation)
      : paths_(folder),
        timing_(timing),
        generation_(generation),
        map_(std::move(loaded.entries)),
        current_(loaded.mainFileUnusable ? detail::CurrentFile::SetAside
                                         : detail::CurrentFile::KeepAsPrevious) {
    // After a recovery the file on disk is not what we hold: write it again soon. (No lock needed:
    // the writer has not started.)
    if (!loaded.warning.empty()) MarkDirtyLocked();
    writer_ = std::thread([this] { WriterLoop(); });
  }
  ~Store() { Shutdown(Logging::Quiet); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  std::uint64_t Generation() const { return generation_; }

  // Main thread; no lock, as only the main thread changes the map.
  const PrefValue* Find(std::string_view key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

  template <class T>
  void Set(std::string_view key, T value) {
    std::lock_guard lock(mutex_);
    const auto it = map_.find(key);
    if (it == map_.end()) {
      AddLocked(key) = std::move(value);
    } else {
      if (SameValue(it->second, PrefValue(value))) return;
      it->second = std::move(value);
    }
    MarkDirtyLocked();
  }

  void SetString(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    const auto it = map_.find(key);
    if (it == map_.end()) {
      PrefValue& added = AddLocked(key);
      if (auto* s = std::get_if<std::string>(&added))
        s->assign(value);
      else
        added = std::string(value);
    } else if (auto* s = std::get_if<std::string>(&it->second)) {
      if (*s == value) return;
      s->assign(value);  // keeps the buffer: rewriting a string key need not allocate
    } else {
      it->second = std::string(value);
    }
    MarkDirtyLocked();
  }

  // A new entry for `key`, in the spare node when there is one. Under mutex_.
  PrefValue& AddLocked(std::string_view key) {
    if (spare_.empty()) return map_.try_emplace(std::string(key)).first->second;
    spare_.key().assign(key);
    return map_.insert(std::move(spare_)).position->second;
  }

  void Erase(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto it = map_.find(key);
    if (it == map_.end()) return;
    spare_ = map_.extract(it);
    MarkDirtyLocked();
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    if (map_.empty()) return;
    map_.clear();
    MarkDirtyLocked();
  }

  // Main thread: snapshot now and wait until the writer has tried to write it. After a failed write
  // the values are snapshot again even when unchanged, so the answer (and LastWrite) is about an
  // attempt made now, not about a retry that happened to be under way.
  void Save() {
    std::unique_lock lock(mutex_);
    if (dirty_ || !lastError_.empty()) TakeSnapshotLocked();
    const std::uint64_t target = snapshots_;
    done_.wait(lock, [&] { return attempted_ >= target; });
  }

  // Main thread: the changes made so far go to the disk without waiting out the flush delay. Only
  // wakes the writer, which takes the snapshot at the next frame boundary as always; nothing is
  // copied or allocated here.
  void FlushSoon() {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    urgent_ = true;
    wake_.notify_one();
  }

  // Main thread: why the newest write failed, when it did and nothing has been written since.
  Result<> LastWrite() {
    std::lock_guard lock(mutex_);
    if (lastError_.empty()) return {};
    return Fail(lastError_);
  }

  // Main thread, from the task the writer posted: a frame boundary, so the frame's changes are whole.
  void FrameBoundary() {
    std::lock_guard lock(mutex_);
    requestPosted_ = false;
    if (dirty_) TakeSnapshotLocked();
  }

  enum class Logging { Normal, Quiet };
  // Writes what is still unwritten and stops the writer. Quiet at process exit, when the console's
  // own statics may be gone already.
  void Shutdown(Logging logging) {
    if (!writer_.joinable()) return;
    quiet_ = logging == Logging::Quiet;
    Save();
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    writer_.join();
  }

 private:
  struct Snapshot {
    PrefEntries entries;
    std::uint64_t version = 0;
    std::uint64_t number = 0;  // counts snapshots
  };

  void MarkDirtyLocked() {
    ++version_;
    if (dirty_) return;
    dirty_ = true;
    dirtySince_ = std::chrono::steady_clock::now();
    wake_.notify_one();
  }

  // Makes `to` equal to `from`, keeping the nodes and string buffers it already has.
  static void SyncEntries(PrefEntries& to, const PrefEntries& from) {
    auto t = to.begin();
    for (const auto& [key, value] : from) {
      while (t != to.end() && t->first < key)
        t = to.erase(t);
      if (t != to.end() && t->first == key) {
        t->second = value;
        ++t;
      } else {
        t = std::next(to.emplace_hint(t, key, value));
      }
    }
    to.erase(t, to.end());
  }

  void TakeSnapshotLocked() {
    // A newer snapshot replaces one the writer has not picked up yet. The map is brought up to date
    // in place: in a steady store every key is already there, so a snapshot allocates nothing.
    SyncEntries(pending_.entries, map_);
    pending_.version = version_;
    pending_.number = ++snapshots_;
    hasPending_ = true;
    dirty_ = false;
    urgent_ = false;
    wake_.notify_one();
  }

  std::chrono::milliseconds RetryDelay() const {
    if (failureStreak_ == 0) return timing_.delay;
    const auto base = std::max(timing_.delay, std::chrono::milliseconds(100));
    return std::min(base * (1 << std::min(failureStreak_ - 1, 8)), std::chrono::milliseconds(30000));
  }

  void WriterLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (hasPending_) {
        // Swapped, not moved: the main thread's next snapshot reuses the map written last.
        Snapshot& snapshot = writing_;
        std::swap(snapshot.entries, pending_.entries);
        snapshot.version = pending_.version;
        snapshot.number = pending_.number;
        hasPending_ = false;
        lock.unlock();
        std::string error;
        bool ok = false;
        try {
          // The body is made in the buffer of the last one: a steady store allocates nothing here.
          body_.clear();
          detail::AppendBody(body_, snapshot.entries);
          detail::HeaderText header;
          const auto written =
              detail::WriteDurably(paths_, detail::FrameHeader(body_, header), body_, current_);
          ok = written.Ok();
          error = written.Reason();
        } catch (const std::exception& e) {
          error = e.what();
        }
        if (ok) {
          current_ = detail::CurrentFile::KeepAsPrevious;
          if (failureStreak_ > 0 && !quiet_)
            Debug::Log("PlayerPrefs: saved the preferences again after " + std::to_string(failureStreak_) +
                       " failed attempt" + (failureStreak_ == 1 ? "" : "s"));
          failureStreak_ = 0;
        } else if (failureStreak_++ == 0 && !quiet_) {
          // One line per run of failures; the last reason stays readable through LastWrite().
          Debug::LogError("PlayerPrefs: couldn't save the preferences (" + error + "); will retry");
        }
        lock.lock();
        if (ok) {
          lastError_.clear();
        } else {
          lastError_ = error.empty() ? std::string("unknown error") : error;
        }
        attempted_ = std::max(attempted_, snapshot.number);
        lastAttempt_ = std::chrono::steady_clock::now();
        detail::g_writesAttempted.fetch_add(1, std::memory_order_release);
        if (!ok && !dirty_) {
          // Still unwritten: try again later with whatever is current then.
          dirty_ = true;
          dirtySince_ = std::chrono::steady_clock::now();
        }
        done_.notify_all();
        continue;
      }
      if (stop_) return;
      if (!dirty_) {
        wake_.wait(lock);
        continue;
      }
      const SteadyTime now = std::chrono::steady_clock::now();
      // A flush asked for comes at once, unless writes are failing (then the retry spacing holds) or
      // the last write was a moment ago: the flushes asked for until the spacing has passed go
      // together, so a burst of them costs one write, not one each.
      const SteadyTime due = urgent_ && failureStreak_ == 0
                                 ? std::max(dirtySince_, lastAttempt_ + timing_.flushSoonSpacing)
                                 : dirtySince_ + RetryDelay();
      if (now < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      if (!requestPosted_) {
        requestPosted_ = true;
        requestTime_ = now;
        const std::uint64_t generation = generation_;
        lock.unlock();
        MainThread::Post([generation] { OnFrameBoundary(generation); });
        lock.lock();
        continue;
      }
      const SteadyTime giveUp = requestTime_ + timing_.frameGrace;
      if (now < giveUp) {
        wake_.wait_until(lock, giveUp);
        continue;
      }
      // No frame boundary came (no frame loop, or a very long frame): take the snapshot here.
      requestPosted_ = false;
      TakeSnapshotLocked();
    }
  }

  // Fixed at construction.
  const detail::FilePaths paths_;
  const detail::FlushTiming timing_;
  const std::uint64_t generation_;

  std::mutex mutex_;
  std::condition_variable wake_;  // the writer waits on it
  std::condition_variable done_;  // Save waits on it
  PrefEntries map_;               // written by the main thread under mutex_, read by it freely
  // The entry the last Erase took out, key and value buffers and all: a key deleted and set again
  // (a queue stored while it holds something and deleted when empty) reuses it instead of the heap.
  PrefEntries::node_type spare_;
  std::uint64_t version_ = 0;     // counts changes
  std::uint64_t snapshots_ = 0;   // snapshots taken
  std::uint64_t attempted_ = 0;   // newest snapshot the writer has tried to write
  SteadyTime lastAttempt_{};      // when the writer last finished a write, good or not
  bool dirty_ = false;            // changes not in any snapshot yet
  SteadyTime dirtySince_{};
  bool requestPosted_ = false;  // a frame-boundary task is on the main-thread queue
  SteadyTime requestTime_{};
  Snapshot pending_;  // the snapshot for the writer, when hasPending_
  bool hasPending_ = false;
  std::string lastError_;  // why the newest attempt failed; empty when it succeeded
  bool stop_ = false;
  bool urgent_ = false;  // FlushSoon: no flush delay for the changes held now
  std::atomic<bool> quiet_{false};

  // Writer thread only (and the constructor, before the thread starts).
  Snapshot writing_;
  std::string body_;  // the file's body, its buffer kept from one write to the next
  detail::CurrentFile current_;
  int failureStreak_ = 0;

  std::thread writer_;  // last: starts once everything above is built
};

struct OpenStore {
  OpenStore() {
    // The main-thread queue must outlive us (our writer posts to it), so build it first; and do it on
    // this thread, since the queue takes the thread that first touches it as the main thread.
    (void)MainThread::IsMainThread();
  }
  ~OpenStore() { store.reset(); }
  std::unique_ptr<Store> store;
  std::uint64_t nextGeneration = 1;
};

OpenStore& Open() {
  static OpenStore open;
  return open;
}

Store& TheStore() {
  ENGINE_ASSERT_MAIN_THREAD();
  OpenStore& open = Open();
  if (!open.store) {
    const fs::path folder = Application::PersistentDataPath();
    detail::LoadedPreferences loaded = detail::LoadPreferencesFolder(folder);
    if (!loaded.warning.empty()) Debug::LogWarning(loaded.warning);
    open.store = std::make_unique<Store>(folder, std::move(loaded), detail::Timing(), open.nextGeneration++);
  }
  return *open.store;
}

void OnFrameBoundary(std::uint64_t generation) {
  OpenStore& open = Open();
  // The store may have been closed (and another opened) since the task was posted.
  if (open.store && open.store->Generation() == generation) open.store->FrameBoundary();
}

template <class T>
T Get(std::string_view key, T fallback) {
  if (const PrefValue* v = TheStore().Find(key))
    if (const T* typed = std::get_if<T>(v)) return *typed;
  return fallback;
}

}  // namespace

// [SECTION] PlayerPrefs

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
  return Get<int>(key, defaultValue);
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  return Get<float>(key, defaultValue);
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  if (const PrefValue* v = TheStore().Find(key))
    if (const auto* s = std::get_if<std::string>(v)) return *s;
  return std::string(defaultValue);
}

void PlayerPrefs::SetInt(std::string_view key, int value) {
  TheStore().Set(key, value);
}
void PlayerPrefs::SetFloat(std::string_view key, float value) {
  TheStore().Set(key, value);
}
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  TheStore().SetString(key, value);
}
bool PlayerPrefs::HasKey(std::string_view key) {
  return TheStore().Find(key) != nullptr;
}
std::optional<PrefKind> PlayerPrefs::GetKind(std::string_view key) {
  const PrefValue* v = TheStore().Find(key);
  if (!v) return std::nullopt;
  if (std::holds_alternative<int>(*v)) return PrefKind::Int;
  if (std::holds_alternative<float>(*v)) return PrefKind::Float;
  return PrefKind::String;
}
void PlayerPrefs::DeleteKey(std::string_view key) {
  TheStore().Erase(key);
}
void PlayerPrefs::DeleteAll() {
  TheStore().Clear();
}
void PlayerPrefs::Save() {
  TheStore().Save();
}
void PlayerPrefs::FlushSoon() {
  TheStore().FlushSoon();
}

Result<> PlayerPrefs::LastWrite() {
  OpenStore& open = Open();
  if (!open.store) return {};
  return open.store->LastWrite();
}

void PlayerPrefs::Close() {
  ENGINE_ASSERT_MAIN_THREAD();
  OpenStore& open = Open();
  if (!open.store) return;
  open.store->Shutdown(Store::Logging::Normal);
  open.store.reset();
}

}  // namespace engine
