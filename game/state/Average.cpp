/*
 * Averages recent samples over a ring of stored slots. Add writes the next slot, then advances the
 * count and the index. Value sums the slots from 0 up to the count, which works because filling
 * starts at slot 0 and a mean does not depend on order.
 */
#include "game/state/Average.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "game/state/Numbers.h"

namespace game::state {

Average::Average(std::string dataKey, int capacity)
    : _count(dataKey + "_count", 0, 0, capacity), _index(dataKey + "_index", 0), _capacity(capacity) {
  assert(capacity >= 1);
  _elements.reserve(static_cast<std::size_t>(capacity));
  for (int i = 0; i < capacity; ++i)
    _elements.push_back(std::make_unique<Property<float>>(dataKey + "_" + std::to_string(i), 0.0f,
                                                          StoredRange<float>{0.0f, kMaxStoredSeconds}));
}

int Average::SampleCount() const {
  return std::clamp(_count.Value(), 0, _capacity);
}

int Average::NextSlot() const {
  const int index = _index.Value() % _capacity;
  // The remainder keeps its sign in C++: a stored -1 with capacity 5 stays -1 and is moved to slot
  // 4.
  return index < 0 ? index + _capacity : index;
}

float Average::Value() const {
  const int count = SampleCount();
  if (count == 0) return std::numeric_limits<float>::max();
  float sum = 0;
  for (int i = 0; i < count; ++i)
    sum += _elements[static_cast<std::size_t>(i)]->Value();
  return sum / static_cast<float>(count);
}

void Average::Add(float element) {
  const int slot = NextSlot();
  _elements[static_cast<std::size_t>(slot)]->SetValue(element);
  _count.SetValue(_count.Value() + 1);
  _index.SetValue((slot + 1) % _capacity);
}

}  // namespace game::state
