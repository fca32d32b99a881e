#pragma once
// The device's advertising-identifier service, as the engine offers it: an asynchronous request
// whose answer carries the identifier, whether advertising tracking is enabled, and an error text,
// and which says at once whether the request could be made. The profile's "advertisingId" section
// decides: granted (answers after its latency), refused (the request cannot be made), never (taken,
// never answered). Main thread only; the answer comes on a later frame.
#include <functional>
#include <string>

namespace platform {

class AdvertisingIdentifier {
 public:
  using Callback =
      std::function<void(const std::string& advertisingId, bool trackingEnabled, const std::string& error)>;
  // False when the request cannot be made; the callback is then never called.
  static bool Request(Callback callback);
  // How long the app should wait for an answer before giving up (the profile's timeoutSeconds).
  static double TimeoutSeconds();
};

}  // namespace platform
