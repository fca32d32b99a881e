#pragma once
// A persistent running mean of the last `capacity` samples, kept as capacity float slots plus a count
// and the slot written next, all under one key base. Once full, the oldest sample is overwritten.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "game/state/Data.h"

namespace game::state {

class Average {
 public:
  // capacity must be at least 1.
  Average(std::string dataKey, int capacity);

  // The largest finite float when there are no samples yet.
  float Value() const;
  void Add(float element);

  int Capacity() const { return _capacity; }

 private:
  // Stored count and index are read back as stored; they are kept inside the slots here, since the
  // preferences file may have been edited from outside.
  int SampleCount() const;
  int NextSlot() const;

  std::vector<std::unique_ptr<Property<float>>> _elements;
  Property<int> _count;
  Property<int> _index;
  int _capacity;
};

}  // namespace game::state
