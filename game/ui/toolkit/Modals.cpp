#include "game/ui/toolkit/Modals.h"

#include <algorithm>
#include <utility>

#include "game/ui/toolkit/Panel.h"

namespace game::ui {

void Modals::Add(Panel& panel) {
  std::erase_if(_panels, [](const engine::Weak<Panel>& p) { return !p; });
  if (std::none_of(_panels.begin(), _panels.end(),
                   [&](const engine::Weak<Panel>& p) { return p.Get() == &panel; }))
    _panels.emplace_back(&panel);
}

bool Modals::AnyUp() {
  return std::any_of(_panels.begin(), _panels.end(), [](const engine::Weak<Panel>& p) {
    const Panel* panel = p.Get();
    return panel && (panel->Active() || panel->AnimInProgress());
  });
}

bool Modals::Waiting(const Panel& panel) {
  return std::any_of(_waiting.begin(), _waiting.end(),
                     [&](const Entry& e) { return e.panel.Get() == &panel; });
}

void Modals::Open(Panel& panel, Action open) {
  _waiting.push_back({engine::Weak<Panel>(&panel), std::move(open)});
  Advance();
}

void Modals::Closed() {
  Advance();
}

void Modals::Advance() {
  // An opening that runs here may close a popup at once (a prompt that is not due hides straight
  // away), which calls back into Closed: the loop below picks up what that would have run.
  if (_advancing) return;
  _advancing = true;
  while (!_waiting.empty() && !AnyUp()) {
    Entry next = std::move(_waiting.front());
    _waiting.erase(_waiting.begin());
    if (next.panel && next.open) next.open();
  }
  _advancing = false;
}

}  // namespace game::ui
