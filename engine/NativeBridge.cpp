/*
 * Turns a message into a closure on the main-thread queue, which owns its three strings, so the
 * sender need not keep them alive.
 */
#include "engine/NativeBridge.h"

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/MainThread.h"

namespace engine {

void NativeBridge::SendMessage(std::string objectName, std::string methodName, std::string argument) {
  MainThread::Post([objectName = std::move(objectName), methodName = std::move(methodName),
                    argument = std::move(argument)] {
    // The name is looked up at delivery, so an object created after the send can still receive it.
    GameObject* target = GameObject::FindIncludingInactive(objectName);
    if (!target) {
      Debug::LogWarning("Native message " + methodName + " dropped: no object named '" + objectName + "'");
      return;
    }
    // Index loop: a receiver may add components while handling the message.
    const auto& components = target->Components();
    for (std::size_t i = 0; i < components.size(); ++i) {
      Component* c = components[i].get();
      // Tested per component, since an earlier receiver may have destroyed a later one.
      if (!c->IsDestroyPending()) c->OnNativeMessage(methodName, argument);
    }
  });
}

}  // namespace engine
