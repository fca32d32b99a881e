#pragma once
// The device log: every call the program makes into the simulated device and every message or
// answer the device sends back, one JSON object per line with the device's clock ("time": seconds
// of unscaled engine time, exact in headless runs). Integrators read it to see what the SDK did;
// tests read it back through Entries().
//
//   {"time":0.0,"kind":"call","class":"com.tarvolo.privacy.PrivacyPopup","method":"ConfigureTosAndPrivacyPolicyPopup","args":[true]}
//   {"time":0.0,"kind":"new","class":"android.os.Bundle","args":[]}
//   {"time":3.0,"kind":"message","object":"core_default_pp_tos_view","method":"NativePopupClosed","argument":""}
//   {"time":0.4,"kind":"answer","service":"AdvertisingIdentifier","id":"…","trackingEnabled":true,"error":""}
//
// Kinds: "call" (static or instance method; "result" when the method returns a value), "new",
// "message" (sent through the engine's bridge), "answer" (a callback of an engine-level device
// service), "event" (something the device did by itself: a dialog shown or closed, a URL opened),
// "error" (a call that failed on the Android side: "exception"). Main thread only.
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/Result.h"

namespace platform {

class DeviceLog {
 public:
  // Starts writing to `path` (truncating it).
  static engine::Result<> Open(const std::filesystem::path& path);
  static void Close();

  // Puts "time" (rounded to the microsecond) in front and writes the entry; nothing while nobody
  // listens (Recording()).
  static void Record(nlohmann::ordered_json entry);
  // Whether an entry goes anywhere: a file is open or entries are kept. Callers that would build
  // an entry ask first, so a run that records nothing builds nothing (a steady frame, an advert
  // turn, allocates nothing for its log lines).
  static bool Recording();
  // Whether the most recent entries are kept for Entries() and Find() (tests read them back). On
  // from the start; the program turns it off and keeps only the file it was asked for.
  static void KeepEntries(bool keep);

  // The most recent entries (the last few thousand), oldest first.
  static const std::deque<nlohmann::ordered_json>& Entries();
  // Entries of one kind, optionally only those whose "method" (or "service", "event") matches.
  static std::vector<nlohmann::ordered_json> Find(std::string_view kind, std::string_view name = {});
  static void ClearEntries();
};

}  // namespace platform
