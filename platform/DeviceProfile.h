#pragma once
// The device profile: what the simulated device is and how it behaves, read from a JSON file
// (`--device FILE`, ready ones in content/devices/). platform/README.md documents every field.
//
// Reading is strict: a missing file, bad JSON, a value of the wrong type or range, or a field this
// program does not know gives one error line naming the field ("advertisingId.latencySeconds:
// expected a number, got \"soon\""), and the program refuses to start instead of guessing.
//
// Later stand-ins (advert networks, attribution, analytics, web views) add their own top-level
// section without touching this file: they register a reader with ProfileSections before the
// profile is loaded, and read their part back with DeviceProfile::Section<T>(name).
#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"

namespace platform {

// A bad profile: what is wrong, with the field's dotted path in front.
class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one JSON object of the profile field by field. Every getter marks the field as known;
// Done() fails on the fields nobody read. Failures throw ProfileError with the field's path.
class ProfileReader {
 public:
  // `path` is the object's own dotted path ("" for the top level).
  ProfileReader(const nlohmann::json& object, std::string path);

  bool Has(std::string_view field) const;
  std::string Text(std::string_view field, std::string fallback);
  std::string RequiredText(std::string_view field);
  // One of `choices`; the error lists them.
  std::string Choice(std::string_view field, std::string fallback,
                     std::initializer_list<std::string_view> choices);
  bool Flag(std::string_view field, bool fallback);
  double Number(std::string_view field, double fallback, double min, double max);
  std::int64_t Integer(std::string_view field, std::int64_t fallback, std::int64_t min, std::int64_t max);
  std::vector<std::string> TextList(std::string_view field);
  std::map<std::string, std::string> TextMap(std::string_view field);
  // A nested object, or none when absent. An explicit null counts as absent only when allowed.
  std::optional<ProfileReader> Object(std::string_view field, bool nullMeansAbsent = false);
  // The raw value, for sections that read it their own way (still marks the field as known).
  const nlohmann::json* Raw(std::string_view field);

  // Fails on the first field that was never asked for.
  void Done() const;

  const std::string& Path() const { return path_; }
  [[noreturn]] void Fail(std::string_view field, const std::string& what) const;

 private:
  const nlohmann::json* Field(std::string_view field);
  std::string FieldPath(std::string_view field) const;

  const nlohmann::json& object_;
  std::string path_;
  std::set<std::string, std::less<>> read_;
};

struct LocaleProfile {
  std::string language = "en";  // ISO 639 two-letter, lower case
  std::string country = "US";   // ISO 3166 alpha-2, upper case
};

struct AppProfile {
  std::string packageName = "com.tarvolo.roadside";
  std::string version = "1.0.0";
  // The installer the package manager reports: "com.android.vending" for GooglePlayStore,
  // "com.huawei.appmarket" for HuaweiAppGallery. Must agree with the package identifier (a
  // Huawei build's identifier ends with ".huawei").
  std::string storefront = "GooglePlayStore";
};

struct DisplayProfile {
  int widthPixels = 1080;
  int heightPixels = 2340;
  int densityDpi = 420;
  double xdpi = 409.4;
  double ydpi = 409.4;
  double density() const { return densityDpi / 160.0; }
};

struct MemoryProfile {
  std::int64_t totalMegabytes = 6144;
  std::int64_t availableMegabytes = 2800;
  bool lowMemory = false;
};

struct AdvertisingIdProfile {
  enum class Answer { Granted, Refused, Never };
  Answer answer = Answer::Granted;
  std::string id = "38400000-8cf0-11bd-b23e-10b96e40000d";
  bool trackingEnabled = true;
  double latencySeconds = 0.25;
  // How long the app waits for an answer before treating the service as unable to answer.
  double timeoutSeconds = 10;
};

struct PrivacyDialogProfile {
  enum class Answer { Accept, Never };
  // How the dialog is answered when nobody can press it (headless runs).
  Answer answer = Answer::Accept;
  double afterSeconds = 2;
};

struct DeviceProfile {
  std::string name = "phone";
  // Absent ("locale": null) models a device that reports no default locale.
  std::optional<LocaleProfile> locale = LocaleProfile{};
  AppProfile app;
  std::vector<std::string> installedPackages;
  bool hmsOnly = false;
  DisplayProfile display;
  MemoryProfile memory;
  std::map<std::string, std::string> systemProperties;
  AdvertisingIdProfile advertisingId;
  PrivacyDialogProfile privacyDialog;

  // A later stand-in's section, as its registered reader made it; null when the section has no
  // reader or T is not what the reader returns.
  template <class T>
  const T* Section(std::string_view name) const {
    auto it = sections.find(name);
    return it == sections.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  std::map<std::string, std::any, std::less<>> sections;

  // Parses a profile. `source` names it in the reason (the file name); the reason is the one line to
  // show ("device profile p.json: hmsOnly: expected true or false, got \"yes\"").
  static engine::Result<DeviceProfile> Parse(std::string_view json, std::string_view source);
  // Reads a regular file only (a FIFO or a device is refused without waiting on it).
  static engine::Result<DeviceProfile> Load(const std::filesystem::path& path);

  // Far beyond any real profile, whose deepest field is three objects down.
  static constexpr std::size_t kMaxBytes = 1u << 20;
  static constexpr int kMaxDepth = 16;
};

// Readers for the sections later stand-ins add. A reader gets its section's object (or, when the
// section is absent, a reader over an empty object, so defaults apply) and returns its record.
class ProfileSections {
 public:
  using Reader = std::function<std::any(ProfileReader&)>;
  // The composition root registers each section before loading the profile.
  static void Register(std::string name, Reader reader);
  static void Clear();
  static const std::map<std::string, Reader, std::less<>>& All();
};

}  // namespace platform
