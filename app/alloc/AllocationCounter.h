#pragma once
// Counts heap allocations made through the global operator new, so a run can report how many its
// frames made after warm-up. Counting is always on; reading is cheap.
#include <cstdint>

namespace app {
std::uint64_t AllocationCount();
}
