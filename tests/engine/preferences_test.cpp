// The preferences store through its public interface and its file: round trips, defaults, deletion,
// reloading, recovery from damaged files, and the bounded flush. The kill test lives in
// preferences_kill_test.cpp.
#include "engine/Preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Runtime.h"
#include "tests/support/Harness.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::PlayerPrefs;
using engine::detail::PrefEntries;
using engine::detail::PrefValue;

// Opened in binary so the bytes arrive untranslated. A file that cannot be opened yields an empty
// string instead of a failure.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates first, so a shorter replacement leaves no tail of the old content, and writes by size,
// so NUL bytes inside the text are kept.
void WriteAll(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives a float's bit pattern, which tells apart what == does not: 0.0f is 0x00000000 and -0.0f is
// 0x80000000.
std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// Values compare bit for bit, so -0 differs from 0 and a NaN equals itself.
bool SameValue(const PrefValue& a, const PrefValue& b) {
  // The held types must match first: int 1 and float 1.0f count as different, and
  // std::get<float>(b) below cannot throw once both indexes agree.
  if (a.index() != b.index()) return false;
  if (auto* f = std::get_if<float>(&a)) return Bits(*f) == Bits(std::get<float>(b));
  return a == b;
}

::testing::AssertionResult SameEntries(const PrefEntries& expected, const PrefEntries& actual) {
  // Checking the size first makes one pass over the expected keys enough: with equal counts and
  // each expected key found, there is no room for an extra key in actual.
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure()
           << expected.size() << " entries expected, " << actual.size() << " found";
  // Stops at the first key that is absent or differs, so a failure names one key even if several
  // are wrong.
  for (const auto& [key, value] : expected) {
    auto it = actual.find(key);
    if (it == actual.end()) return ::testing::AssertionFailure() << "missing key '" << key << "'";
    if (!SameValue(value, it->second)) return ::testing::AssertionFailure() << "key '" << key << "' differs";
  }
  return ::testing::AssertionSuccess();
}

// Edge values of every type, and keys and strings no text format would like.
PrefEntries OddEntries() {
  // Builds a 256-byte string holding each byte value once, with the NUL at index 0. The counter is
  // an int because an 8-bit one could never reach 256 and end the loop.
  std::string allBytes;
  for (int b = 0; b < 256; ++b)
    allBytes += static_cast<char>(b);
  PrefEntries e;
  // The type of the literal picks the alternative stored: 0 makes an int entry, 0.0f a float
  // entry.
  e["int zero"] = 0;
  e["int one"] = 1;
  e["int minus one"] = -1;
  e["int max"] = std::numeric_limits<int>::max();
  e["int min"] = std::numeric_limits<int>::min();
  e["float zero"] = 0.0f;
  e["float negative zero"] = -0.0f;
  e["float tenth"] = 0.1f;
  e["float pi"] = 3.14159265f;
  e["float max"] = std::numeric_limits<float>::max();
  e["float lowest"] = std::numeric_limits<float>::lowest();
  e["float min normal"] = std::numeric_limits<float>::min();
  e["float denormal"] = std::numeric_limits<float>::denorm_min();
  e["float epsilon"] = std::numeric_limits<float>::epsilon();
  // Above 2^24 neighbouring floats are 2 apart, so this value is exact but needs all eight digits.
  // Printed with six significant digits it would come back as 16777200.
  e["float 2^24+2"] = 16777218.0f;
  e["float infinity"] = std::numeric_limits<float>::infinity();
  e["float minus infinity"] = -std::numeric_limits<float>::infinity();
  e["float nan"] = std::numeric_limits<float>::quiet_NaN();
  // A NaN with its sign bit set and extra mantissa bits. Written as plain "nan" it would lose
  // them, and the bitwise comparison in SameValue would notice.
  e["float nan with payload"] = std::bit_cast<float>(0xffc12345u);
  e["string empty"] = std::string();
  e["string plain"] = std::string("plain");
  e["string quotes"] = std::string(R"(say "hi" \ and \\ "" \")");
  e["string newlines"] = std::string("line\nbreak\r\n\ttab\f\b");
  // The length is passed because the literal has NULs in it: 3 + 1 + 6 + 1 = 11 bytes. Without it
  // the string would end after "nul".
  e["string nul inside"] = std::string("nul\0inside\0", 11);
  e["string not utf-8"] = std::string("\xff\xfe not utf-8 \x80");
  // The first two bytes of the three-byte euro sign, so the string ends in the middle of a
  // character.
  e["string cut utf-8"] = std::string("euro \xe2\x82");
  // A two-byte spelling of '/', which UTF-8 forbids because the character fits in one byte.
  e["string overlong"] = std::string("\xc0\xaf");
  // The three-byte form of U+D800, a surrogate half that is not valid in UTF-8 on its own.
  e["string surrogate"] = std::string("\xed\xa0\x80");
  e["string unicode"] = std::string("Grüße, 日本語, עברית, 🚗");
  // Imitates the file's own first line inside a value; a reader that searched for the header
  // instead of reading it from the start could be misled.
  e["string like a header"] = std::string("roadside-prefs 1 3 00000000\nabc");
  e["string like an entry"] = std::string(R"(},{"k":"x","i":1}]
[)");
  // 200,003 bytes, with a different tail so that a value cut at some buffer size cannot pass for
  // the whole.
  e["string long"] = std::string(200000, 'x') + "end";
  e["string all bytes"] = allBytes;
  e[""] = std::string("empty key");
  e["key\nwith\nnewlines"] = 1;
  e["key \"quoted\" \\"] = 2;
  e[std::string("\xff\xfekey")] = 3;
  // Four bytes with a NUL second. A key handled as a C string would shrink to "k".
  e[std::string("k\0ey", 4)] = 4;
  e["ключ"] = 5.5f;
  return e;
}

// Sends each entry to the setter of the type it holds. A variant holds one alternative at a time,
// so one of the three tests matches per entry.
void SetAll(const PrefEntries& entries) {
  for (const auto& [key, value] : entries) {
    if (auto* i = std::get_if<int>(&value)) PlayerPrefs::SetInt(key, *i);
    if (auto* f = std::get_if<float>(&value)) PlayerPrefs::SetFloat(key, *f);
    if (auto* s = std::get_if<std::string>(&value)) PlayerPrefs::SetString(key, *s);
  }
}

// Reads each entry back through the getter of its type. The fallbacks 77, 7.5f and "fallback"
// occur nowhere in OddEntries, so a getter that missed the entry cannot pass by returning its
// default. Keys in the store beyond the given ones go unnoticed here; SameEntries catches those.
void ExpectAll(const PrefEntries& entries) {
  for (const auto& [key, value] : entries) {
    SCOPED_TRACE("key '" + key + "'");
    EXPECT_TRUE(PlayerPrefs::HasKey(key));
    if (auto* i = std::get_if<int>(&value)) {
      EXPECT_EQ(PlayerPrefs::GetInt(key, 77), *i);
    } else if (auto* f = std::get_if<float>(&value)) {
      // Compared as bits, since a NaN is unequal to itself and -0 equals 0 under the float
      // comparison.
      EXPECT_EQ(Bits(PlayerPrefs::GetFloat(key, 7.5f)), Bits(*f));
    } else {
      EXPECT_EQ(PlayerPrefs::GetString(key, "fallback"), std::get<std::string>(value));
    }
  }
}

// Gives each test its own temporary folder, short flush timings and a log sink that records lines
// for counting. The store is reached through static functions and outlives a test, so TearDown has
// to close it and put the old sink back before the fixture goes away.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The process id and a random number keep test processes that run side by side out of each
    // other's folders.
    root_ = fs::temp_directory_path() /
            ("roadside-prefs-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    // Must come before the first preferences access of the test, because the folder is picked up
    // when the store loads.
    UseFolder("main");
    engine::detail::SetFlushTiming(20ms, 20ms);
    // The sink captures this, so it must not outlive the fixture; the one it replaces is kept for
    // TearDown. The line comes as a view and is copied into a string, since it is counted long
    // after the call.
    previousSink_ = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      std::lock_guard lock(linesMutex_);
      lines_.emplace_back(type, std::string(line));
    });
  }

  void TearDown() override {
    // The order matters: Close may still write files and log, so it runs while the folder and the
    // recording sink exist. The sink is swapped next, before the members it uses are destroyed,
    // and the folder is deleted last.
    PlayerPrefs::Close();
    engine::Debug::SetSink(std::move(previousSink_));
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // Points the persistent data folder at a fresh subfolder (takes effect at the next load).
  const fs::path& UseFolder(const std::string& name) {
    // Also moves File() and Previous(), which are built from dir_ at each call. Nested names work
    // because create_directories makes the parents too.
    dir_ = root_ / name;
    fs::create_directories(dir_);
    engine::Application::SetPersistentDataPath(dir_);
    return dir_;
  }

  fs::path File() const { return dir_ / engine::detail::kPreferencesFile; }
  fs::path Previous() const { return dir_ / engine::detail::kPreviousFile; }

  // Counts by level alone and ignores the text. It takes the lock because lines can arrive from
  // another thread while the test is counting.
  int Count(engine::LogType type) {
    std::lock_guard lock(linesMutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](auto& l) { return l.first == type; }));
  }
  // Drops the lines logged during a test's preparation, so that later counts cover just the step
  // under test.
  void ClearLines() {
    std::lock_guard lock(linesMutex_);
    lines_.clear();
  }

  // Polls the folder, as a fresh start of the game would read it, until the condition holds.
  bool WaitForDisk(
      const fs::path& folder, const std::function<bool(const PrefEntries&)>& condition,
      const std::function<void()>& betweenPolls = [] { std::this_thread::sleep_for(5ms); }) {
    const auto giveUp = std::chrono::steady_clock::now() + 30s;  // generous: real file I/O on a busy CI box
    while (std::chrono::steady_clock::now() < giveUp) {
      // Goes to the files and not through PlayerPrefs, whose getters would answer from memory
      // before anything was written.
      if (condition(engine::detail::LoadPreferencesFolder(folder).entries)) return true;
      // Runs on the test's own thread, which lets a test drive its frame loop from here while it
      // waits.
      betweenPolls();
    }
    return false;
  }

  // root_ holds all folders of one test and is deleted with it; dir_ is the one UseFolder chose
  // last.
  fs::path root_, dir_;
  engine::Debug::Sink previousSink_;
  // Guards lines_, which the sink appends to and the test reads.
  std::mutex linesMutex_;
  std::vector<std::pair<engine::LogType, std::string>> lines_;
};

// [SECTION] Values

TEST_F(PreferencesTest, RoundTripsEdgeValuesAndOddStringsThroughTheFile) {
  const PrefEntries entries = OddEntries();
  SetAll(entries);
  ExpectAll(entries);  // in memory at once
  // Close writes what is pending and drops the values from memory, so the checks below have to
  // load them again.
  PlayerPrefs::Close();

  ExpectAll(entries);  // loaded from the file
  // ExpectAll looks up just the keys it was given; this comparison also fails if the file holds an
  // extra one.
  EXPECT_TRUE(SameEntries(entries, engine::detail::LoadPreferencesFolder(dir_).entries));
  EXPECT_EQ(Count(engine::LogType::Warning), 0);
  EXPECT_EQ(Count(engine::LogType::Error), 0);
}

// A getter does not convert between types: the int 5 read with GetFloat gives the default -3.5f,
// not 5.0f. In each row of the table at most one column differs from the defaults passed in, the
// one for the type that was stored.
TEST_F(PreferencesTest, ReturnsTheDefaultWhenTheKeyIsMissingOrHoldsAnotherType) {
  PlayerPrefs::SetInt("an int", 5);
  PlayerPrefs::SetFloat("a float", 2.5f);
  PlayerPrefs::SetString("a string", "text");

  struct Case {
    const char* key;
    int expectedInt;
    float expectedFloat;
    const char* expectedString;
  };
  const Case cases[] = {
      {"missing", -3, -3.5f, "default"},
      {"an int", 5, -3.5f, "default"},
      {"a float", -3, 2.5f, "default"},
      {"a string", -3, -3.5f, "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(PlayerPrefs::GetInt(c.key, -3), c.expectedInt);
    EXPECT_EQ(PlayerPrefs::GetFloat(c.key, -3.5f), c.expectedFloat);
    EXPECT_EQ(PlayerPrefs::GetString(c.key, "default"), c.expectedString);
  }
  // The defaults of the defaults.
  EXPECT_EQ(PlayerPrefs::GetInt("missing"), 0);
  EXPECT_EQ(PlayerPrefs::GetFloat("missing"), 0.0f);
  EXPECT_EQ(PlayerPrefs::GetString("missing"), "");
  EXPECT_FALSE(PlayerPrefs::HasKey("missing"));
}

TEST_F(PreferencesTest, SettingAnotherTypeReplacesTheEntry) {
  PlayerPrefs::SetInt("key", 5);
  PlayerPrefs::SetString("key", "now a string");
  // A key holds one value of one type, so the int is gone and not hidden behind the string.
  EXPECT_EQ(PlayerPrefs::GetInt("key", -1), -1);
  EXPECT_EQ(PlayerPrefs::GetString("key"), "now a string");
  PlayerPrefs::SetFloat("key", 1.25f);
  // The file must carry the last type as well. After the reload the string getter falls back and
  // the float getter answers.
  PlayerPrefs::Close();

  EXPECT_EQ(PlayerPrefs::GetString("key", "gone"), "gone");
  EXPECT_EQ(PlayerPrefs::GetFloat("key"), 1.25f);
}

TEST_F(PreferencesTest, DeleteKeyAndDeleteAllLastAcrossAReload) {
  PlayerPrefs::SetInt("keep", 1);
  PlayerPrefs::SetInt("drop", 2);
  PlayerPrefs::DeleteKey("drop");
  // Deleting a key that does not exist must be accepted and must leave the others alone.
  PlayerPrefs::DeleteKey("never there");
  EXPECT_TRUE(PlayerPrefs::HasKey("keep"));
  EXPECT_FALSE(PlayerPrefs::HasKey("drop"));
  PlayerPrefs::Close();

  EXPECT_TRUE(PlayerPrefs::HasKey("keep"));
  EXPECT_FALSE(PlayerPrefs::HasKey("drop"));
  EXPECT_EQ(PlayerPrefs::GetInt("drop", 9), 9);

  // Runs on a store that was just loaded from the file, so it has to remove entries that came from
  // disk, not ones set in this session.
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("keep"));
  PlayerPrefs::Close();
  EXPECT_FALSE(PlayerPrefs::HasKey("keep"));
  // Confirms that the empty state was written. Otherwise the old file would bring "keep" back at
  // the next start.
  EXPECT_TRUE(engine::detail::LoadPreferencesFolder(dir_).entries.empty());
}

// [SECTION] Loading and saving

TEST_F(PreferencesTest, CloseForgetsAndTheNextAccessLoadsFromTheCurrentFolder) {
  // A copy, not a reference: UseFolder assigns to dir_ below, and a reference would follow it to
  // the second folder.
  const fs::path first = dir_;
  PlayerPrefs::SetInt("coins", 100);
  PlayerPrefs::Close();

  UseFolder("second");
  EXPECT_FALSE(PlayerPrefs::HasKey("coins"));
  PlayerPrefs::SetInt("coins", 7);
  PlayerPrefs::Close();

  // Sets the path directly, so dir_ still names the second folder; the last check therefore spells
  // out the folder it reads.
  engine::Application::SetPersistentDataPath(first);
  EXPECT_EQ(PlayerPrefs::GetInt("coins"), 100);
  PlayerPrefs::Close();
  // Loading and closing the first folder must not have touched the second, which still holds 7.
  EXPECT_EQ(engine::detail::LoadPreferencesFolder(root_ / "second").entries.at("coins"), PrefValue(7));
}

// Snapshots reuse the maps of earlier ones; each must still be exactly the store at its moment.
TEST_F(PreferencesTest, EverySaveWritesExactlyTheCurrentEntriesWhateverEarlierSnapshotsHeld) {
  engine::detail::SetFlushTiming(1h, 1h);  // only Save can write
  // The expected member is the whole content after the step, not just what the step changed.
  struct Step {
    const char* name;
    std::function<void()> change;
    PrefEntries expected;
  };
  // The steps build on one another and must run in this order. For example, the second leaves a, c
  // and d; the third turns c into a string and deletes a, so c and d remain. Between them they
  // cover keys added, removed and retyped, an emptied store and one filled again.
  const Step steps[] = {
      {"first values",
       [] {
         PlayerPrefs::SetInt("a", 1);
         PlayerPrefs::SetString("b", "a string long enough to live on the heap");
         PlayerPrefs::SetFloat("c", 2.5f);
       },
       {{"a", 1}, {"b", std::string("a string long enough to live on the heap")}, {"c", 2.5f}}},
      {"a key goes, one comes",
       [] {
         PlayerPrefs::DeleteKey("b");
         PlayerPrefs::SetInt("d", 4);
       },
       {{"a", 1}, {"c", 2.5f}, {"d", 4}}},
      {"a type changes, the first key goes",
       [] {
         PlayerPrefs::SetString("c", "x");
         PlayerPrefs::DeleteKey("a");
       },
       {{"c", std::string("x")}, {"d", 4}}},
      {"everything goes", [] { PlayerPrefs::DeleteAll(); }, {}},
      {"a fresh start", [] { PlayerPrefs::SetInt("a", 7); }, {{"a", 7}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    PlayerPrefs::Save();
    // Read from disk after each Save, so a key left over from a reused map would show up as an
    // extra entry.
    EXPECT_TRUE(SameEntries(step.expected, engine::detail::LoadPreferencesFolder(dir_).entries));
  }
}

TEST_F(PreferencesTest, SaveReturnsWithTheValuesOnDiskAndTheLastOnesKeptAsThePreviousCopy) {
  engine::detail::SetFlushTiming(1h, 1h);  // only Save can write
  PlayerPrefs::SetInt("level", 1);
  PlayerPrefs::Save();
  PlayerPrefs::SetInt("level", 2);
  PlayerPrefs::SetString("name", "Ann");
  PlayerPrefs::Save();

  EXPECT_TRUE(SameEntries({{"level", 2}, {"name", std::string("Ann")}},
                          engine::detail::LoadPreferencesFolder(dir_).entries));
  // The previous copy is the main file as it was before the second Save: level 1 and no name yet.
  const auto previous = engine::detail::ParsePreferences(ReadAll(Previous()));
  ASSERT_TRUE(previous);
  EXPECT_TRUE(SameEntries({{"level", 1}}, *previous));
}

TEST_F(PreferencesTest, ANewFolderLoadsEmptyWithoutAWarning) {
  UseFolder("brand new/not yet made");
  // Removes just the last, empty folder. The store therefore meets a path that does not exist and
  // has to create it by the time Save writes.
  fs::remove(dir_);
  EXPECT_FALSE(PlayerPrefs::HasKey("anything"));
  PlayerPrefs::SetInt("first", 1);
  PlayerPrefs::Save();
  EXPECT_EQ(engine::detail::LoadPreferencesFolder(dir_).entries.size(), 1u);
  EXPECT_EQ(Count(engine::LogType::Warning), 0);
}

// Damage done to the main file after a good save; the previous copy is fine.
struct Damage {
  // Serves both as the trace label and as the folder name in the tests below, so it has to be a
  // valid file name without a slash.
  const char* name;
  std::function<void(const fs::path& file)> apply;
};

// Two helpers build most cases. rewrite reads the file, changes the text and writes it back, which
// breaks the frame around the body. frame puts a bad body into a correct frame, so the rejection
// has to come from reading the entries themselves.
std::vector<Damage> Damages() {
  auto rewrite = [](std::function<std::string(std::string)> change) {
    // Captures change by value, because the returned function runs after rewrite has returned and
    // its parameter is gone.
    return [change](const fs::path& file) { WriteAll(file, change(ReadAll(file))); };
  };
  auto frame = [](std::string body) {
    return [body](const fs::path& file) { WriteAll(file, engine::detail::FramePreferencesBody(body)); };
  };
  // Some values sit just past a limit: 2147483648 is one more than the largest int, and 1e39
  // exceeds the largest float, about 3.4e38. In "key twice" the second key is spelled in hex,
  // where 61 is "a", so the duplicate shows up after decoding and not in the text. The cut at 20
  // bytes ends before the header's newline.
  return {
      {"empty", rewrite([](std::string) { return std::string(); })},
      {"cut in half", rewrite([](std::string s) { return s.substr(0, s.size() / 2); })},
      {"last byte missing", rewrite([](std::string s) { return s.substr(0, s.size() - 1); })},
      {"cut in the header", rewrite([](std::string s) { return s.substr(0, 20); })},
      {"header only", rewrite([](std::string s) { return s.substr(0, s.find('\n') + 1); })},
      {"a byte changed", rewrite([](std::string s) {
         // Flips the lowest bit of one byte near the end. The length stays the same, so a length
         // check alone would not notice.
         s[s.size() - 5] ^= 1;
         return s;
       })},
      {"bytes appended", rewrite([](std::string s) { return s + "{}"; })},
      {"zeros", rewrite([](std::string s) { return std::string(s.size(), '\0'); })},
      {"garbage",
       [](const fs::path& file) {
         // A fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
         std::mt19937 rng(7);
         std::string s(4096, ' ');
         for (char& c : s)
           c = static_cast<char>(rng());
         WriteAll(file, s);
       }},
      {"intact frame, not JSON", frame("[{\"k\":\"level\",\"i\":3}")},
      {"intact frame, not a list", frame("{\"k\":\"level\",\"i\":3}")},
      {"intact frame, unknown member", frame("[{\"k\":\"level\",\"q\":3}]")},
      {"intact frame, int out of range", frame("[{\"k\":\"level\",\"i\":2147483648}]")},
      {"intact frame, float out of range", frame("[{\"k\":\"level\",\"f\":1e39}]")},
      {"intact frame, key twice", frame("[{\"k\":\"a\",\"i\":1},{\"kx\":\"61\",\"i\":2}]")},
      {"newer format version",
       [](const fs::path& file) { WriteAll(file, "roadside-prefs 2 2 00000000\n[]"); }},
      {"a folder in its place",
       [](const fs::path& file) {
         // The file has to go first, since a directory cannot be created under a name that is
         // taken.
         fs::remove(file);
         fs::create_directory(file);
       }},
  };
}

TEST_F(PreferencesTest, ADamagedFileLoadsThePreviousCopyWithOneWarning) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    // A new folder per case keeps copies left by the previous case out of this one. The store is
    // closed at this point, so the next access loads from here.
    UseFolder(damage.name);
    PlayerPrefs::SetInt("level", 1);
    PlayerPrefs::Save();
    PlayerPrefs::SetInt("level", 2);
    // Save put level 1 on disk; level 2 then replaces it and pushes it into the previous copy.
    // That is why recovery below yields 1 and not 2.
    PlayerPrefs::Close();
    // Applied while the store is closed, so the next getter has to read the damaged file and
    // cannot answer from memory.
    damage.apply(File());
    ClearLines();

    EXPECT_EQ(PlayerPrefs::GetInt("level"), 1);
    EXPECT_EQ(Count(engine::LogType::Warning), 1);
    EXPECT_EQ(Count(engine::LogType::Error), 0);

    // The store writes the recovered values back; the damaged file is kept aside, not lost.
    PlayerPrefs::Close();
    // Loads the folder directly to see its warning text. An empty one means the main file is good
    // again, not that the previous copy was used a second time.
    const auto reloaded = engine::detail::LoadPreferencesFolder(dir_);
    EXPECT_EQ(reloaded.warning, "");
    EXPECT_TRUE(SameEntries({{"level", 1}}, reloaded.entries));
    EXPECT_TRUE(fs::exists(dir_ / (std::string(engine::detail::kPreferencesFile) + ".damaged")));
    // Still the one warning from the first access: writing back and loading again add none.
    EXPECT_EQ(Count(engine::LogType::Warning), 1);
  }
}

TEST_F(PreferencesTest, ADamagedFileWithoutAGoodPreviousCopyLoadsEmptyWithOneWarning) {
  // Two ways to have no usable previous copy: it is absent, or it breaks off inside its header.
  const std::function<void(const fs::path&)> previousStates[] = {
      [](const fs::path& previous) { fs::remove(previous); },
      [](const fs::path& previous) { WriteAll(previous, "roadside-prefs 1 10 0000"); },
  };
  int n = 0;
  for (const auto& previousState : previousStates) {
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(std::string(damage.name) + ", previous copy #" + std::to_string(n));
      // The number in front keeps the two rounds over the same damage names in separate folders.
      UseFolder(std::to_string(n) + " " + damage.name);
      PlayerPrefs::SetInt("level", 1);
      PlayerPrefs::Save();
      PlayerPrefs::SetInt("level", 2);
      PlayerPrefs::Close();
      damage.apply(File());
      previousState(Previous());
      ClearLines();

      // The key must be absent altogether; neither the 2 from the damaged file nor the 1 from the
      // previous copy may come through.
      EXPECT_FALSE(PlayerPrefs::HasKey("level"));
      EXPECT_EQ(Count(engine::LogType::Warning), 1);
      PlayerPrefs::SetInt("fresh", 1);
      PlayerPrefs::Close();
      // After a failed recovery the store still accepts and saves new values, and nothing of the
      // old content returns with them.
      EXPECT_TRUE(SameEntries({{"fresh", 1}}, engine::detail::LoadPreferencesFolder(dir_).entries));
      EXPECT_EQ(Count(engine::LogType::Warning), 1);
      EXPECT_EQ(Count(engine::LogType::Error), 0);
    }
    ++n;
  }
}

TEST_F(PreferencesTest, AMissingFileBesideAPreviousCopyLoadsTheCopyWithOneWarning) {
  PlayerPrefs::SetInt("level", 1);
  PlayerPrefs::Save();
  PlayerPrefs::SetInt("level", 2);
  PlayerPrefs::Close();
  // With the main file gone and a previous copy present, the folder is not a new one, so a warning
  // is due. Compare the new folder above, which has neither file and loads silently.
  fs::remove(File());
  ClearLines();

  EXPECT_EQ(PlayerPrefs::GetInt("level"), 1);
  EXPECT_EQ(Count(engine::LogType::Warning), 1);
}

TEST_F(PreferencesTest, AFolderThatCannotBeWrittenLogsOneErrorAndKeepsTheValuesInMemory) {
  // A regular file in the middle of the path: no folder can be created below it, whatever rights
  // the test runs with.
  WriteAll(root_ / "a file", "not a folder");
  // Sets the path directly because UseFolder would try to create the folder and throw.
  engine::Application::SetPersistentDataPath(root_ / "a file" / "prefs");
  PlayerPrefs::SetInt("coins", 5);
  PlayerPrefs::Save();  // returns although nothing could be written
  EXPECT_EQ(PlayerPrefs::GetInt("coins"), 5);
  EXPECT_EQ(Count(engine::LogType::Error), 1);
  PlayerPrefs::Close();
  EXPECT_EQ(Count(engine::LogType::Error), 1);  // one line per run of failures, not one per attempt
}

TEST_F(PreferencesTest, LastWriteSaysWhyTheDiskRefusedAndTurnsGoodOnceItTakesAWrite) {
  PlayerPrefs::SetInt("coins", 5);
  PlayerPrefs::Save();
  EXPECT_TRUE(PlayerPrefs::LastWrite());
  // Kept to compare byte for byte after the failed write.
  const std::string good = ReadAll(File());
  // A directory where the temporary file must go: even root cannot write it.
  fs::create_directories(dir_ / engine::detail::kTemporaryFile);
  PlayerPrefs::SetInt("coins", 6);
  PlayerPrefs::Save();
  const auto failed = PlayerPrefs::LastWrite();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.Reason().find("playerprefs.txt.tmp"), std::string::npos) << failed.Reason();
  // New content goes to the temporary file first, so a failure there leaves the main file
  // unchanged.
  EXPECT_EQ(ReadAll(File()), good) << "the last good file must stay as it was";
  EXPECT_EQ(Count(engine::LogType::Error), 1);
  // The store keeps retrying by itself; once the way is clear the value arrives.
  fs::remove(dir_ / engine::detail::kTemporaryFile);
  // The file already has "coins" at 5, so the condition has to compare the value; finding the key
  // would prove nothing.
  ASSERT_TRUE(WaitForDisk(dir_, [](const PrefEntries& e) {
    auto it = e.find("coins");
    return it != e.end() && it->second == PrefValue(6);
  }));
  PlayerPrefs::Save();
  EXPECT_TRUE(PlayerPrefs::LastWrite()) << PlayerPrefs::LastWrite().Reason();
}

// Opening a FIFO for reading waits for a writer, and one for writing waits for a reader; neither may
// stall the store, whichever of its files the FIFO stands in for.
TEST_F(PreferencesTest, AFifoInPlaceOfAnyOfItsFilesNeitherBlocksNorLosesTheValues) {
  for (const std::string_view name :
       {engine::detail::kPreferencesFile, engine::detail::kPreviousFile, engine::detail::kTemporaryFile}) {
    SCOPED_TRACE(std::string(name));
    // Drops the values of the previous round, so that the getter below loads from the new folder.
    PlayerPrefs::Close();
    UseFolder("fifo-" + std::string(name));
    ASSERT_EQ(::mkfifo((dir_ / name).c_str(), 0644), 0);
    // The previous copy is consulted when the main file is missing, so this round needs the main
    // file absent for the load to reach the FIFO.
    if (name == engine::detail::kPreviousFile) {
      ASSERT_FALSE(fs::exists(File()));
    }
    // The folder holds no readable values yet, so the default comes back. The call returning at
    // all shows that loading did not wait on the FIFO.
    EXPECT_EQ(PlayerPrefs::GetInt("coins", 1), 1);
    PlayerPrefs::SetInt("coins", 7);
    PlayerPrefs::Save();
    EXPECT_TRUE(PlayerPrefs::LastWrite()) << PlayerPrefs::LastWrite().Reason();
    const auto loaded = engine::detail::LoadPreferencesFolder(dir_);
    EXPECT_TRUE(loaded.entries.contains("coins"));
  }
}

// [SECTION] The bounded flush

TEST_F(PreferencesTest, AChangeReachesTheDiskWithoutSave) {
  PlayerPrefs::SetInt("coins", 250);
  // No frame loop runs here, so this also covers the writer taking the snapshot itself.
  EXPECT_TRUE(WaitForDisk(dir_, [](const PrefEntries& e) { return e.contains("coins"); }));
  EXPECT_EQ(engine::detail::LoadPreferencesFolder(dir_).entries.at("coins"), PrefValue(250));
}

TEST_F(PreferencesTest, WithAFrameLoopTheSnapshotIsTakenAtAFrameBoundary) {
  // A grace far longer than the wait: only the frame-boundary snapshot can make this pass.
  engine::detail::SetFlushTiming(20ms, 1h);
  // The harness has a data folder of its own, so the checks below read harness.DataDir() and not
  // dir_.
  testing_support::Harness harness;
  PlayerPrefs::SetInt("coins", 1);
  PlayerPrefs::SetInt("gems", 1);
  EXPECT_TRUE(WaitForDisk(
      harness.DataDir(), [](const PrefEntries& e) { return e.contains("coins") && e.contains("gems"); },
      [&] {
        // Each poll runs one frame and then pauses briefly, which gives the background write time
        // to finish before the next look at the disk.
        harness.Step();
        std::this_thread::sleep_for(2ms);
      }));
}

TEST_F(PreferencesTest, FlushSoonSkipsTheFlushDelayAndTheSnapshotStillWaitsForAFrameBoundary) {
  // A delay and a grace far longer than the wait: only FlushSoon and a frame boundary can make this pass.
  engine::detail::SetFlushTiming(1h, 1h);
  testing_support::Harness harness;
  PlayerPrefs::SetString("queue", "[1]");
  PlayerPrefs::SetInt("count", 1);
  PlayerPrefs::FlushSoon();
  EXPECT_TRUE(WaitForDisk(
      harness.DataDir(), [](const PrefEntries& e) { return e.contains("queue") && e.contains("count"); },
      [&] {
        harness.Step();
        std::this_thread::sleep_for(2ms);
      }));
  // The next change waits out the delay again unless it is flushed too.
  PlayerPrefs::SetString("queue", "[]");
  // The file already has "queue" as "[1]", so the wait below looks for the new value and not for
  // the key.
  PlayerPrefs::FlushSoon();
  EXPECT_TRUE(WaitForDisk(
      harness.DataDir(), [](const PrefEntries& e) { return e.at("queue") == PrefValue(std::string("[]")); },
      [&] {
        harness.Step();
        std::this_thread::sleep_for(2ms);
      }));
}

// Every change of a burst asks for a flush (as the impression queue does); the writer must not write
// the file once per request, and what it holds back still reaches the disk.
TEST_F(PreferencesTest, ABurstOfFlushesAskedForCostsOneWriteAndSaveStillWritesAtOnce) {
  // Neither the delay nor the spacing runs out during the test: only FlushSoon and Save can write.
  engine::detail::SetFlushTiming(1h, 1h, 1h);
  testing_support::Harness harness;
  const auto step = [&] {
    harness.Step();
    std::this_thread::sleep_for(2ms);
  };
  // The counter may already include writes from before this point, so the test works with the
  // difference from here on.
  const std::uint64_t before = engine::detail::WritesAttempted();
  const auto writes = [&] { return engine::detail::WritesAttempted() - before; };
  PlayerPrefs::SetInt("queued", 0);
  PlayerPrefs::FlushSoon();
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  // Frames are stepped because the snapshot waits for a frame boundary; the deadline ends the loop
  // if no write happens.
  while (writes() == 0 && std::chrono::steady_clock::now() < giveUp)
    step();
  ASSERT_EQ(writes(), 1u) << "the first flush goes at once";
  EXPECT_TRUE(engine::detail::LoadPreferencesFolder(harness.DataDir()).entries.contains("queued"));

  // Each of the 40 rounds asks for a flush and then runs a frame, so there are 40 chances to
  // write. The one-hour spacing holds all of them back.
  for (int i = 1; i <= 40; ++i) {
    PlayerPrefs::SetInt("queued", i);
    // The string grows by one character per round, so 40 characters on disk identify the last
    // round.
    PlayerPrefs::SetString("queue", std::string(static_cast<std::size_t>(i), 'x'));
    PlayerPrefs::FlushSoon();
    step();
  }
  EXPECT_EQ(writes(), 1u) << "the burst waits for one write";

  // Save is not bound by the spacing: the second write has been made by the time it returns, and
  // it carries the newest values of the held-back burst.
  PlayerPrefs::Save();
  EXPECT_EQ(writes(), 2u);
  const auto loaded = engine::detail::LoadPreferencesFolder(harness.DataDir()).entries;
  EXPECT_EQ(loaded.at("queued"), PrefValue(40));
  EXPECT_EQ(loaded.at("queue"), PrefValue(std::string(40, 'x')));
}

TEST_F(PreferencesTest, FlushesHeldBackByTheSpacingReachTheDiskWithoutSave) {
  // The delay stays at one hour and the spacing drops to 30 ms, so a write during the wait comes
  // from a held-back flush and not from the ordinary delay.
  engine::detail::SetFlushTiming(1h, 1h, 30ms);
  testing_support::Harness harness;
  for (int i = 1; i <= 20; ++i) {
    PlayerPrefs::SetInt("queued", i);
    PlayerPrefs::FlushSoon();
    harness.Step();
  }
  // Waits for 20, the last value set. An earlier number on disk is no success, since it would mean
  // that the end of the burst is still held back.
  EXPECT_TRUE(WaitForDisk(
      harness.DataDir(),
      [](const PrefEntries& e) { return e.contains("queued") && e.at("queued") == PrefValue(20); },
      [&] {
        harness.Step();
        std::this_thread::sleep_for(2ms);
      }));
}

// Changes a preference at the last moment an object can, while it is being destroyed.
class WritesOnDestroy : public engine::Component {
 protected:
  void OnDestroy() override { PlayerPrefs::SetString("farewell", "written in OnDestroy"); }
};

// If the store closed before the objects were destroyed, the late SetString would merely open it
// again, and with one-hour timings the value would not reach the disk before the check.
TEST_F(PreferencesTest, EngineShutdownClosesTheStoreAfterTheObjectsAreDestroyed) {
  engine::detail::SetFlushTiming(1h, 1h);  // only the shut-down can write
  testing_support::Harness harness;
  engine::GameObject::Create("Writer")->AddComponent<WritesOnDestroy>();
  harness.Step();
  engine::Engine::Shutdown();

  const auto loaded = engine::detail::LoadPreferencesFolder(harness.DataDir());
  // Ends the test here if the key is absent, because at() below would throw.
  ASSERT_TRUE(loaded.entries.contains("farewell"));
  EXPECT_EQ(loaded.entries.at("farewell"), PrefValue(std::string("written in OnDestroy")));
}

// [SECTION] The file format

TEST(PreferencesFormatTest, ReadsTheFormatAsDocumented) {
  // Written out by hand from the description in Preferences.cpp; old files must stay readable.
  const std::string body =
      "[\n"
      "{\"k\":\"coins\",\"i\":120},\n"
      "{\"k\":\"music\",\"f\":0.5},\n"
      "{\"k\":\"name\",\"s\":\"Ann \\\"the pump\\\"\"},\n"
      "{\"kx\":\"ff00\",\"sx\":\"c328\"},\n"
      "{\"k\":\"nan\",\"fx\":\"7fc00000\"}\n"
      "]\n";
  // Just the body is written by hand; the header comes from FramePreferencesBody, so the test
  // needs no length or checksum worked out by hand.
  const auto parsed = engine::detail::ParsePreferences(engine::detail::FramePreferencesBody(body));
  ASSERT_TRUE(parsed);
  // The members ending in x carry hex: "ff00" is the two bytes FF 00, and "7fc00000" is the bit
  // pattern of a float, here a NaN. The key needs its explicit length because its second byte is
  // NUL.
  EXPECT_TRUE(SameEntries({{"coins", 120},
                           {"music", 0.5f},
                           {"name", std::string("Ann \"the pump\"")},
                           {std::string("\xff\0", 2), std::string("\xc3\x28")},
                           {"nan", std::bit_cast<float>(0x7fc00000u)}},
                          *parsed));
  // The header starts with the name, the format version 1 and the body's length, 2 for "[]". What
  // follows the length is not compared.
  EXPECT_EQ(engine::detail::FramePreferencesBody("[]").substr(0, 18), "roadside-prefs 1 2");
}

TEST(PreferencesFormatTest, EncodingThenParsingGivesTheEntriesBack) {
  // An empty table, a single entry and the full set of odd values. No file or store is involved,
  // so a failure here points at the encoding and not at the saving.
  const PrefEntries tables[] = {{}, {{"one", 1}}, OddEntries()};
  for (const PrefEntries& entries : tables) {
    const auto parsed = engine::detail::ParsePreferences(engine::detail::EncodePreferences(entries));
    ASSERT_TRUE(parsed) << parsed.Reason();
    EXPECT_TRUE(SameEntries(entries, *parsed));
  }
}

TEST(PreferencesFormatTest, EveryTruncationAndEveryChangedByteIsRejected) {
  // Small enough to try each position, yet with an int, a float, a string, an empty key and a byte
  // that is not UTF-8.
  const std::string file = engine::detail::EncodePreferences(
      {{"coins", 120}, {"music", 0.5f}, {"name", std::string("Ann")}, {"", std::string("\xff")}});
  // Goes from 0 to size - 1 bytes; the full length is left out because it is the valid file.
  for (std::size_t length = 0; length < file.size(); ++length)
    EXPECT_FALSE(engine::detail::ParsePreferences(file.substr(0, length))) << "cut to " << length << " bytes";
  for (std::size_t at = 0; at < file.size(); ++at) {
    // Flips the lowest bit, the bit that separates upper from lower case, and the top bit. The
    // middle one turns 'a' into 'A', which a reader that took hex digits in either case could let
    // through.
    for (const char flip : {'\x01', '\x20', '\x80'}) {
      std::string changed = file;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      EXPECT_FALSE(engine::detail::ParsePreferences(changed)) << "byte " << at << " changed";
    }
  }
}

TEST(PreferencesFormatTest, SaysWhyAFileIsRejected) {
  struct Case {
    std::string bytes;
    std::string why;
  };
  const std::string good = engine::detail::EncodePreferences({{"a", 1}});
  // For the truncated case the counts cover the body alone, without the header line. If the
  // newline were at index 28 of a 53-byte file, the body would be 53 - 28 - 1 = 24 bytes, and
  // cutting 3 would leave 53 - 28 - 4 = 21, giving "truncated: 21 of 24 bytes". In the last case
  // the frame is correct, so the reason comes from the entry itself.
  const Case cases[] = {
      {"", "empty"},
      {"hello", "not a preferences file"},
      {good.substr(0, good.size() - 3), "truncated: " + std::to_string(good.size() - good.find('\n') - 4) +
                                            " of " + std::to_string(good.size() - good.find('\n') - 1) +
                                            " bytes"},
      {good + "x", "longer than written"},
      {engine::detail::FramePreferencesBody("[1]"), "an entry is not a key and a value"},
  };
  for (const Case& c : cases) {
    const auto parsed = engine::detail::ParsePreferences(c.bytes);
    EXPECT_FALSE(parsed);
    // Compares the whole text, so rewording a reason in the parser means changing this table too.
    EXPECT_EQ(parsed.Reason(), c.why);
  }
}

}  // namespace
