#pragma once
// The social network's SDK as the SDK facade calls it: its start, its data-processing options and
// its advertiser-tracking flag. Main thread only.
#include <functional>
#include <string>
#include <vector>

namespace platform::outside {

class ISocialSdk {
 public:
  virtual ~ISocialSdk() = default;
  virtual bool IsInitialized() const = 0;
  // `onComplete` runs once, later, on the main thread.
  virtual void Init(const std::string& appId, std::function<void()> onComplete) = 0;
  virtual void SetDataProcessingOptions(const std::vector<std::string>& options) = 0;
  virtual void SetAdvertiserTrackingEnabled(bool enabled) = 0;
};

}  // namespace platform::outside
