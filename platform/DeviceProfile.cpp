/*
 * Turns JSON text into a DeviceProfile, stopping at the first thing wrong. Load reads the file and
 * hands it to Parse, which parses it within size and depth limits and passes the root to Read.
 * Read goes through the sections with one ProfileReader per object; each reader remembers the
 * fields asked for, so its Done call must come after the last getter. Failures travel as
 * ProfileError up to Parse, which turns them into a failed Result. Extra sections come from a
 * static registry that must be filled before parsing.
 */
#include "platform/DeviceProfile.h"

#include <cmath>

#include "engine/BoundedInput.h"

namespace platform {

namespace {

// Keeps error lines short: a 50-letter string dumps to 52 characters with its quotes and is cut to
// 37 plus the dots, 40 in all.
std::string Shown(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

std::string KindOf(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "a list";
    case nlohmann::json::value_t::object:
      return "an object";
    // Signed, unsigned and floating-point numbers are separate types in the library, and all of
    // them end here.
    default:
      return "a number";
  }
}

// Compares against plain ASCII ranges, so accented letters fail and the result does not depend on
// the C locale.
bool IsLowerLetters(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s)
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool IsUpperLetters(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

std::map<std::string, ProfileSections::Reader, std::less<>>& SectionReaders() {
  static std::map<std::string, ProfileSections::Reader, std::less<>> readers;
  return readers;
}

}  // namespace

// --- ProfileReader

ProfileReader::ProfileReader(const nlohmann::json& object, std::string path)
    : object_(object), path_(std::move(path)) {
  // Checked up front because the getters look fields up by key. The reader keeps only a reference
  // to the object, so the JSON must outlive it.
  if (!object_.is_object())
    throw ProfileError((path_.empty() ? std::string("the profile") : path_) + ": expected an object, got " +
                       KindOf(object_));
}

// Inside "memory" the field "lowMemory" becomes "memory.lowMemory"; at the top level the path is
// empty and no dot is added.
std::string ProfileReader::FieldPath(std::string_view field) const {
  return path_.empty() ? std::string(field) : path_ + "." + std::string(field);
}

void ProfileReader::Fail(std::string_view field, const std::string& what) const {
  throw ProfileError(FieldPath(field) + ": " + what);
}

// Does not mark the field as read, so a field that is only tested here is still reported by Done.
bool ProfileReader::Has(std::string_view field) const {
  return object_.contains(field);
}

// Marks the name even when the field is absent. An explicit null is present and comes back as a
// value, so the typed getters reject it instead of using their fallback.
const nlohmann::json* ProfileReader::Field(std::string_view field) {
  read_.emplace(field);
  auto it = object_.find(field);
  return it == object_.end() ? nullptr : &*it;
}

const nlohmann::json* ProfileReader::Raw(std::string_view field) {
  return Field(field);
}

std::string ProfileReader::Text(std::string_view field, std::string fallback) {
  const auto* v = Field(field);
  if (!v) return fallback;
  if (!v->is_string()) Fail(field, "expected a string, got " + Shown(*v));
  return v->get<std::string>();
}

std::string ProfileReader::RequiredText(std::string_view field) {
  // Tested separately because Text would answer the empty fallback for an absent field, and the
  // error could not tell missing from empty.
  if (!Has(field)) Fail(field, "missing (a string is required)");
  std::string text = Text(field, {});
  if (text.empty()) Fail(field, "must not be empty");
  return text;
}

std::string ProfileReader::Choice(std::string_view field, std::string fallback,
                                  std::initializer_list<std::string_view> choices) {
  // The fallback goes through the same comparison, so it must be one of the choices too.
  std::string value = Text(field, std::move(fallback));
  for (auto c : choices)
    if (value == c) return value;
  std::string list;
  for (auto c : choices)
    list += (list.empty() ? "\"" : ", \"") + std::string(c) + "\"";
  Fail(field, "expected one of " + list + ", got \"" + value + "\"");
}

bool ProfileReader::Flag(std::string_view field, bool fallback) {
  const auto* v = Field(field);
  if (!v) return fallback;
  if (!v->is_boolean()) Fail(field, "expected true or false, got " + Shown(*v));
  return v->get<bool>();
}

// Whole numbers are accepted as well. The limits are inclusive and apply only to a value from the
// JSON; the fallback is returned unchecked.
double ProfileReader::Number(std::string_view field, double fallback, double min, double max) {
  const auto* v = Field(field);
  if (!v) return fallback;
  if (!v->is_number()) Fail(field, "expected a number, got " + Shown(*v));
  const double d = v->get<double>();
  if (!std::isfinite(d) || d < min || d > max) {
    // A stream prints a limit of 3600 as "3600", where std::to_string would give "3600.000000".
    std::ostringstream range;
    range << "must be between " << min << " and " << max << ", got " << Shown(*v);
    Fail(field, range.str());
  }
  return d;
}

std::int64_t ProfileReader::Integer(std::string_view field, std::int64_t fallback, std::int64_t min,
                                    std::int64_t max) {
  const auto* v = Field(field);
  if (!v) return fallback;
  // The test is on the stored type, not the value: 2.0 is a floating-point number and is refused.
  if (!v->is_number_integer()) Fail(field, "expected a whole number, got " + Shown(*v));
  // Unsigned values above the signed range are out of every range we accept.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max))
    Fail(field,
         "must be between " + std::to_string(min) + " and " + std::to_string(max) + ", got " + Shown(*v));
  // The unsigned check has to come first: 18446744073709551615 would convert to -1 here and could
  // pass a range that allows negatives.
  const auto n = v->get<std::int64_t>();
  if (n < min || n > max)
    Fail(field,
         "must be between " + std::to_string(min) + " and " + std::to_string(max) + ", got " + Shown(*v));
  return n;
}

std::vector<std::string> ProfileReader::TextList(std::string_view field) {
  const auto* v = Field(field);
  if (!v) return {};
  if (!v->is_array()) Fail(field, "expected a list of strings, got " + Shown(*v));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v->size(); ++i) {
    const auto& item = (*v)[i];
    // The error names the zero-based position, such as "installedPackages[2]" for the third item.
    if (!item.is_string())
      Fail(std::string(field) + "[" + std::to_string(i) + "]", "expected a string, got " + Shown(item));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::map<std::string, std::string> ProfileReader::TextMap(std::string_view field) {
  const auto* v = Field(field);
  if (!v) return {};
  if (!v->is_object()) Fail(field, "expected an object of strings, got " + Shown(*v));
  std::map<std::string, std::string> out;
  for (const auto& [k, item] : v->items()) {
    if (!item.is_string()) Fail(std::string(field) + "." + k, "expected a string, got " + Shown(item));
    out.emplace(k, item.get<std::string>());
  }
  return out;
}

// The nested reader has its own set of read fields, so the caller must call Done on it; the
// parent's Done checks only the parent's level.
std::optional<ProfileReader> ProfileReader::Object(std::string_view field, bool nullMeansAbsent) {
  const auto* v = Field(field);
  if (!v || (nullMeansAbsent && v->is_null())) return std::nullopt;
  if (!v->is_object()) Fail(field, "expected an object, got " + Shown(*v));
  return ProfileReader(*v, FieldPath(field));
}

void ProfileReader::Done() const {
  // The library keeps object keys sorted, so with several unknown fields the alphabetically first
  // is reported.
  for (const auto& [k, v] : object_.items()) {
    if (!read_.contains(k)) Fail(k, "unknown field");
  }
}

// --- sections

void ProfileSections::Register(std::string name, Reader reader) {
  // Registering a name again replaces its earlier reader.
  SectionReaders().insert_or_assign(std::move(name), std::move(reader));
}

void ProfileSections::Clear() {
  SectionReaders().clear();
}

const std::map<std::string, ProfileSections::Reader, std::less<>>& ProfileSections::All() {
  return SectionReaders();
}

// --- the profile

namespace {

// Starts from a default profile and passes each member's current value as the fallback, so a field
// left out keeps its default.
DeviceProfile Read(const nlohmann::json& root) {
  ProfileReader top(root, "");
  DeviceProfile p;
  p.name = top.Text("name", p.name);

  // Null and absent differ here: null clears the locale, while a missing field keeps the default
  // one.
  if (top.Has("locale") && root.at("locale").is_null()) {
    // Called only to mark the field as read; without it top.Done() would reject "locale" as
    // unknown.
    top.Object("locale", true);
    p.locale.reset();
  } else if (auto r = top.Object("locale")) {
    // Filled from its own defaults, so {"language": "de"} gives "de" with country "US".
    LocaleProfile l;
    l.language = r->Text("language", l.language);
    if (!IsLowerLetters(l.language, 2))
      r->Fail("language", "expected a two-letter lower-case language code, got \"" + l.language + "\"");
    l.country = r->Text("country", l.country);
    // The country may be empty, but the language may not, since the check above demands exactly
    // two letters.
    if (!l.country.empty() && !IsUpperLetters(l.country, 2))
      r->Fail("country", "expected a two-letter upper-case country code or \"\", got \"" + l.country + "\"");
    r->Done();
    p.locale = l;
  }

  if (auto r = top.Object("app")) {
    p.app.packageName = r->Text("packageName", p.app.packageName);
    if (p.app.packageName.empty()) r->Fail("packageName", "must not be empty");
    p.app.version = r->Text("version", p.app.version);
    const bool huaweiBuild = p.app.packageName.ends_with(".huawei");
    // The default follows the package name, so a profile that names only "com.example.app.huawei"
    // gets HuaweiAppGallery and passes the agreement check below.
    p.app.storefront = r->Choice("storefront", huaweiBuild ? "HuaweiAppGallery" : "GooglePlayStore",
                                 {"GooglePlayStore", "HuaweiAppGallery"});
    if ((p.app.storefront == "HuaweiAppGallery") != huaweiBuild)
      r->Fail("storefront", "\"" + p.app.storefront + "\" does not match packageName \"" + p.app.packageName +
                                "\" (Huawei builds, and only they, end with \".huawei\")");
    r->Done();
  }

  p.installedPackages = top.TextList("installedPackages");
  p.hmsOnly = top.Flag("hmsOnly", p.hmsOnly);

  if (auto r = top.Object("display")) {
    auto& d = p.display;
    d.widthPixels = static_cast<int>(r->Integer("widthPixels", d.widthPixels, 1, 100000));
    d.heightPixels = static_cast<int>(r->Integer("heightPixels", d.heightPixels, 1, 100000));
    d.densityDpi = static_cast<int>(r->Integer("densityDpi", d.densityDpi, 1, 10000));
    d.xdpi = r->Number("xdpi", d.xdpi, 1, 10000);
    d.ydpi = r->Number("ydpi", d.ydpi, 1, 10000);
    r->Done();
  }

  if (auto r = top.Object("memory")) {
    auto& m = p.memory;
    // Read before the available memory because it is that field's upper limit.
    m.totalMegabytes = r->Integer("totalMegabytes", m.totalMegabytes, 1, 1 << 24);
    // The fallback is lowered to fit: with totalMegabytes 2048 and no available value, the default
    // 2800 becomes 2048.
    m.availableMegabytes = r->Integer("availableMegabytes", std::min(m.availableMegabytes, m.totalMegabytes),
                                      0, m.totalMegabytes);
    m.lowMemory = r->Flag("lowMemory", m.lowMemory);
    r->Done();
  }

  p.systemProperties = top.TextMap("systemProperties");

  if (auto r = top.Object("advertisingId")) {
    auto& a = p.advertisingId;
    const std::string answer = r->Choice("answer", "granted", {"granted", "refused", "never"});
    // Choice has already refused other texts, so the last branch can only be "never".
    a.answer = answer == "granted"   ? AdvertisingIdProfile::Answer::Granted
               : answer == "refused" ? AdvertisingIdProfile::Answer::Refused
                                     : AdvertisingIdProfile::Answer::Never;
    a.id = r->Text("id", a.id);
    a.trackingEnabled = r->Flag("trackingEnabled", a.trackingEnabled);
    a.latencySeconds = r->Number("latencySeconds", a.latencySeconds, 0, 3600);
    a.timeoutSeconds = r->Number("timeoutSeconds", a.timeoutSeconds, 0.1, 3600);
    r->Done();
  }

  if (auto r = top.Object("privacyDialog")) {
    auto& d = p.privacyDialog;
    d.answer = r->Choice("answer", "accept", {"accept", "never"}) == "accept"
                   ? PrivacyDialogProfile::Answer::Accept
                   : PrivacyDialogProfile::Answer::Never;
    d.afterSeconds = r->Number("afterSeconds", d.afterSeconds, 0, 1e6);
    r->Done();
  }

  // Sections of later stand-ins: each reads its own object (an empty one when absent).
  static const nlohmann::json kEmpty = nlohmann::json::object();
  // Only registered names are read here. A section without a reader stays unread, and top.Done()
  // rejects it as an unknown field.
  for (const auto& [name, reader] : ProfileSections::All()) {
    const nlohmann::json* raw = top.Raw(name);
    // Binds to the section or to the static empty object without copying. A section given as null
    // is not treated as absent; the constructor refuses it.
    ProfileReader section(raw ? *raw : kEmpty, name);
    std::any record = reader(section);
    // Called here on the reader's behalf, so a registered reader need not check for unknown fields
    // itself.
    section.Done();
    p.sections.insert_or_assign(name, std::move(record));
  }

  // Has to stay last, since a top-level field read after it would be reported as unknown.
  top.Done();
  return p;
}

}  // namespace

engine::Result<DeviceProfile> DeviceProfile::Parse(std::string_view json, std::string_view source) {
  auto fail = [&](const std::string& what) -> engine::Result<DeviceProfile> {
    return engine::Fail("device profile " + std::string(source) + ": " + what);
  };
  // Syntax errors, numbers too large for a double ("1e999"), and nesting no profile has: the readers
  // below and the error lines they build walk values recursively.
  auto root = engine::ParseBoundedJson(json, {kMaxBytes, kMaxDepth});
  if (!root) return fail("not valid JSON: " + root.Reason());
  // Only ProfileError becomes a failed Result; other exceptions from a registered section reader
  // pass through to the caller.
  try {
    return Read(*root);
  } catch (const ProfileError& e) {
    return fail(e.what());
  }
}

engine::Result<DeviceProfile> DeviceProfile::Load(const std::filesystem::path& path) {
  // A regular file only: a FIFO would block start-up, a device such as /dev/zero never ends.
  auto text = engine::ReadBoundedFile(path, kMaxBytes);
  if (!text)
    return engine::Fail("device profile " + path.string() + ": cannot read the file (" + text.Reason() + ")");
  // The path goes along as the source, so errors in the content name the file just as read errors
  // do.
  return Parse(*text, path.string());
}

}  // namespace platform
