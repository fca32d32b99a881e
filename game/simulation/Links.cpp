/*
 * Keeps one process-wide set of links, empty until SetLinks overwrites the whole set.
 */
#include "game/simulation/Links.h"

namespace game::simulation {
namespace {
Links& Current() {
  static Links links;
  return links;
}
}  // namespace

void SetLinks(const Links& links) {
  Current() = links;
}
const Links& GetLinks() {
  return Current();
}

}  // namespace game::simulation
