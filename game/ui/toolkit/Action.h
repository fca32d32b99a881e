#pragma once
// The callback type of the interface toolkit: completion actions of panels and delayed calls.
#include <functional>

namespace game::ui {

using Action = std::function<void()>;

}  // namespace game::ui
