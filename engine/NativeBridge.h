#pragma once
// Messages from the native (Android) side: (object name, method name, string argument). Any thread
// may send; delivery happens on the main thread in the next frame's input phase, to every live
// component of the first object with that name (OnNativeMessage). A message for a name that no object
// has is dropped with a warning, as the native side would see it fail.
#include <string>

namespace engine {

class NativeBridge {
 public:
  static void SendMessage(std::string objectName, std::string methodName, std::string argument);
};

}  // namespace engine
