#include "engine/BoundedInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace engine {
namespace {

std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::optional<std::string>> ReadBoundedFileIfPresent(const std::filesystem::path& path,
                                                            std::size_t maxBytes) {
  // Non-blocking, so that a FIFO or a device in the file's place cannot stall us in open(); it is then
  // refused as not a regular file. (Reads of a regular file ignore the flag.)
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return Fail("cannot be opened: " + ErrnoText(errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return Fail("cannot be read: " + ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return Fail("not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
    return Fail("larger than " + std::to_string(maxBytes) + " bytes");
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // The size is only a hint (the file may grow while we read): read to the end, within the cap.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > maxBytes) return Fail("larger than " + std::to_string(maxBytes) + " bytes");
      bytes.resize(std::min(std::max<std::size_t>(bytes.size() * 2, 4096), maxBytes + 1));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("cannot be read: " + ErrnoText(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) return Fail("larger than " + std::to_string(maxBytes) + " bytes");
  bytes.resize(got);
  return std::optional<std::string>(std::move(bytes));
}

Result<std::string> ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes) {
  auto read = ReadBoundedFileIfPresent(path, maxBytes);
  if (!read) return Fail(read.Reason());
  if (!*read) return Fail("does not exist");
  return std::move(**read);
}

namespace {

// Thrown out of the parser's callback: the parse ends at the first value nested too deeply, before
// the parser's stacks grow with the rest of a hostile text.
struct TooDeep {};

// `flat`: members of the outermost container must be plain values (maxDepth is then 1).
Result<nlohmann::json> Parse(std::string_view text, JsonLimits limits, bool flat) {
  using Event = nlohmann::json::parse_event_t;
  if (text.size() > limits.maxBytes)
    return Fail("the JSON is " + std::to_string(text.size()) + " bytes, more than the " +
                std::to_string(limits.maxBytes) + " allowed");
  std::string key;  // flat: the member being read
  // The callback's depth counts the containers around the event's value, so a container starting
  // at depth d makes the text d + 1 deep.
  auto callback = [&](int depth, Event event, nlohmann::json& parsed) {
    if (flat && depth == 1 && event == Event::key && parsed.is_string()) key = parsed.get<std::string>();
    if ((event == Event::object_start || event == Event::array_start) && depth >= limits.maxDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
  } catch (const nlohmann::json::exception& e) {
    return Fail(e.what());
  } catch (const TooDeep&) {
    if (!flat) return Fail("the JSON nests deeper than " + std::to_string(limits.maxDepth) + " levels");
    if (key.empty()) return Fail("the JSON holds a list or an object where only plain values belong");
    return Fail("the JSON value of \"" + key + "\" is a list or an object where only plain values belong");
  }
}

}  // namespace

Result<nlohmann::json> ParseBoundedJson(std::string_view text, JsonLimits limits) {
  return Parse(text, limits, false);
}

Result<nlohmann::json> ParseFlatJson(std::string_view text, std::size_t maxBytes) {
  return Parse(text, {maxBytes, 1}, true);
}

}  // namespace engine
