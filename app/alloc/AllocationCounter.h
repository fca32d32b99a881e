#pragma once
// Counts the heap allocations the program's main thread (the process's first thread) makes: every
// malloc, calloc, realloc, aligned allocation and operator new, whoever asks (our code, the standard
// library, ICU, SDL, FreeType). Other threads (the preferences writer, the web worker) are not
// counted: what they allocate is not a frame's doing. The counter replaces malloc and friends in any
// program that links roadside_alloc and forwards them to the C library's allocator.
//
// Sanitizer builds intercept malloc themselves, so there the counter is off: CanCountAllocations()
// is false and AllocationCount() stays 0. Tests that expect no allocations skip there.
#include <cstdint>

namespace app {
bool CanCountAllocations();
// Allocations made on the main thread since the program started.
std::uint64_t AllocationCount();
// While paused, the main thread's allocations are not counted. The host pauses the counter while the
// main thread runs work another thread posted (engine::MainThread's foreign-work hook): such work
// comes as often as the other thread gets through its own, so counting it would tie a run's figures
// to the wall clock. Main thread only.
void PauseAllocationCounting(bool paused);
bool AllocationCountingPaused();
}  // namespace app
