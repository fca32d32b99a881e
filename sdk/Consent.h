#pragma once
// The consents the SDK's start-up waits for, as the facade sees them. The composition root links it
// to the framework's consent service (ConsentLink); tests may install their own. Without one the
// SDK behaves as with no consent service: every consent is unknown and the adverts never start.
// Main thread only.
#include <functional>

#include "engine/Event.h"
#include "engine/Task.h"

namespace sdk {

enum class ConsentAnswer { Unknown = 0, Granted = 1, Denied = 2 };

class IConsents {
 public:
  virtual ~IConsents() = default;
  // The consent service can be reached at all.
  virtual bool ServiceAvailable() const = 0;
  virtual ConsentAnswer PrivacyPolicy() const = 0;
  virtual ConsentAnswer Analytics() const = 0;
  virtual ConsentAnswer AdvertisingIdentifier() const = 0;
  // Raised on every status change of the service.
  virtual engine::Event<>& Changed() = 0;
  virtual engine::Task<> AskPrivacyPolicyAndAnalytics() = 0;
  virtual engine::Task<> AskAdvertisingIdentifier() = 0;
};

// The framework's consent service, looked up in the service registry on every question, so a
// service that starts (or is torn down) later is seen as it is.
class ConsentLink final : public IConsents {
 public:
  ConsentLink();
  ~ConsentLink() override;
  bool ServiceAvailable() const override;
  ConsentAnswer PrivacyPolicy() const override;
  ConsentAnswer Analytics() const override;
  ConsentAnswer AdvertisingIdentifier() const override;
  engine::Event<>& Changed() override { return changed_; }
  engine::Task<> AskPrivacyPolicyAndAnalytics() override;
  engine::Task<> AskAdvertisingIdentifier() override;

 private:
  void Hook();
  void Unhook();
  engine::Event<> changed_;
  void* hooked_ = nullptr;
  engine::Subscription hookId_ = 0, started_ = 0, stopping_ = 0;
};

class Consents {
 public:
  static IConsents* Get() { return consents_; }
  static void Set(IConsents* consents) { consents_ = consents; }

 private:
  static inline IConsents* consents_ = nullptr;
};

}  // namespace sdk
