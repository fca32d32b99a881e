#pragma once
// Opening addresses (store pages, privacy policy, advert clicks): recorded and written to the
// device log, never launched. Main thread only.
#include <string>
#include <vector>

namespace platform {

class UrlOpener {
 public:
  static void Open(const std::string& url);
  // Every address opened since the device was installed, oldest first.
  static const std::vector<std::string>& Opened();
  static void Clear();
};

}  // namespace platform
