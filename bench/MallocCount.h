#pragma once
// Every malloc made on the calling thread so far (C++ new, SDL, FreeType, FFmpeg alike); the
// interposer lives in render_bench.cpp.
#include <cstdint>

namespace bench {
std::uint64_t ThreadMallocCount();
}
