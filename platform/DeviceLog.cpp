/*
 * Turns each recorded entry into a time-stamped line and sends it to up to two places: a file, and
 * a bounded in-memory history that Entries and Find read. The two are independent, so a failed
 * file does not stop the history. Both live in one static state that Open, Close and KeepEntries
 * adjust.
 */
#include "platform/DeviceLog.h"

#include <cmath>
#include <fstream>

#include "engine/Debug.h"
#include "engine/MainThread.h"
#include "platform/Device.h"

namespace platform {

namespace {

// Enough for any test or a long session's recent history; the file keeps everything.
constexpr std::size_t kKeptEntries = 4096;

struct LogState {
  std::ofstream file;
  std::filesystem::path path;
  // Set by the first failed write and cleared only by Open; the file is skipped in between.
  bool failed = false;
  std::deque<nlohmann::ordered_json> entries;
  bool keep = true;
};

LogState& State() {
  static LogState state;
  return state;
}

// The first of these keys that holds a string is the entry's name; an entry with none has an empty
// name.
std::string_view NameOf(const nlohmann::ordered_json& entry) {
  for (const char* key : {"method", "service", "event"}) {
    auto it = entry.find(key);
    if (it != entry.end() && it->is_string()) return it->get_ref<const std::string&>();
  }
  return {};
}

}  // namespace

engine::Result<> DeviceLog::Open(const std::filesystem::path& path) {
  auto& s = State();
  // Replaces any stream already open, so a failed Open also ends the previous file.
  s.file = std::ofstream(path, std::ios::out | std::ios::trunc);
  s.path = path;
  s.failed = false;
  if (!s.file) return engine::Fail("cannot write " + path.string());
  return {};
}

void DeviceLog::Close() {
  auto& s = State();
  if (s.file.is_open()) s.file.close();
}

bool DeviceLog::Recording() {
  const auto& s = State();
  return s.keep || (s.file.is_open() && !s.failed);
}

void DeviceLog::KeepEntries(bool keep) {
  State().keep = keep;
  if (!keep) State().entries.clear();
}

void DeviceLog::Record(nlohmann::ordered_json entry) {
  ENGINE_ASSERT_MAIN_THREAD();
  if (!Recording()) return;
  auto& s = State();
  // "time" first, so the lines read in order.
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  // Rounds to six decimals: 1.2345678 becomes 1234568 after scaling, then 1.234568.
  line["time"] = std::round(Device::Now() * 1e6) / 1e6;
  for (auto& [k, v] : entry.items())
    line[k] = std::move(v);
  if (s.file.is_open() && !s.failed) {
    // Invalid UTF-8 is written as replacement characters; the default handler would throw.
    s.file << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Flushing each line makes a write error show in the stream state checked next.
    s.file.flush();
    if (!s.file) {
      s.failed = true;
      engine::Debug::LogError("Device log: cannot write " + s.path.string() +
                              "; further entries are not written");
    }
  }
  if (!s.keep) return;
  s.entries.push_back(std::move(line));
  // One entry is added per call, so dropping one is enough to hold the limit.
  if (s.entries.size() > kKeptEntries) s.entries.pop_front();
}

const std::deque<nlohmann::ordered_json>& DeviceLog::Entries() {
  return State().entries;
}

// Returns copies, which stay valid when the history is trimmed or cleared; an empty name matches
// every entry of the kind.
std::vector<nlohmann::ordered_json> DeviceLog::Find(std::string_view kind, std::string_view name) {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : State().entries) {
    if (e.value("kind", "") != kind) continue;
    if (!name.empty() && NameOf(e) != name) continue;
    out.push_back(e);
  }
  return out;
}

void DeviceLog::ClearEntries() {
  State().entries.clear();
}

}  // namespace platform
