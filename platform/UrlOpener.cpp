/*
 * Appends each opened address to one static list and logs it; Opened returns that list by
 * reference, so later Open and Clear calls show through it.
 */
#include "platform/UrlOpener.h"

#include "platform/DeviceLog.h"

namespace platform {

namespace {
std::vector<std::string>& Urls() {
  static std::vector<std::string> urls;
  return urls;
}
}  // namespace

void UrlOpener::Open(const std::string& url) {
  Urls().push_back(url);
  DeviceLog::Record({{"kind", "event"}, {"event", "open_url"}, {"url", url}});
}

const std::vector<std::string>& UrlOpener::Opened() {
  return Urls();
}

void UrlOpener::Clear() {
  Urls().clear();
}

}  // namespace platform
