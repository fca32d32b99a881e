/*
 * Plays the device's part of the request from the profile: it logs the call and, for a granted
 * one, schedules the answer through Device, so the callback runs on a later frame and not inside
 * Request.
 */
#include "platform/AdvertisingIdentifier.h"

#include "platform/Device.h"
#include "platform/DeviceLog.h"

namespace platform {

bool AdvertisingIdentifier::Request(Callback callback) {
  const auto& profile = Device::Profile().advertisingId;
  using Answer = AdvertisingIdProfile::Answer;
  const bool taken = profile.answer != Answer::Refused;
  DeviceLog::Record({{"kind", "call"},
                     {"service", "AdvertisingIdentifier"},
                     {"method", "RequestAdvertisingIdentifierAsync"},
                     {"result", taken}});
  // Refused returns false here and Never returns true with no answer to come; both drop the
  // callback.
  if (profile.answer != Answer::Granted) return taken;
  const std::string id = profile.id;
  const bool tracking = profile.trackingEnabled;
  Device::Schedule(profile.latencySeconds, [callback = std::move(callback), id, tracking] {
    DeviceLog::Record({{"kind", "answer"},
                       {"service", "AdvertisingIdentifier"},
                       {"id", id},
                       {"trackingEnabled", tracking},
                       {"error", ""}});
    if (callback) callback(id, tracking, "");
  });
  return true;
}

double AdvertisingIdentifier::TimeoutSeconds() {
  return Device::Profile().advertisingId.timeoutSeconds;
}

}  // namespace platform
