#include "app/alloc/AllocationCounter.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer) || \
    __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ROADSIDE_COUNT_ALLOCATIONS 0
#else
#define ROADSIDE_COUNT_ALLOCATIONS 1
#endif

#if ROADSIDE_COUNT_ALLOCATIONS

namespace {
// Written by the main thread only; atomic so that another thread may read it.
std::atomic<std::uint64_t> g_allocations{0};
// Whether this thread is the main thread: unknown (-1) until its first allocation. Initial-exec TLS
// needs no allocation to reach, which matters inside malloc.
__attribute__((tls_model("initial-exec"))) thread_local signed char t_isMain = -1;
bool g_paused = false;  // main thread only

inline void Count() {
  if (t_isMain < 0) t_isMain = gettid() == getpid() ? 1 : 0;
  if (t_isMain && !g_paused)
    g_allocations.store(g_allocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

constexpr bool PowerOfTwo(std::size_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}
}  // namespace

// The C library's own allocator under its internal names: every replacement below forwards to it, so
// memory allocated by either side may be freed by the other.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  Count();
  return __libc_realloc(p, size);
}
void* reallocarray(void* p, std::size_t count, std::size_t size) noexcept {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  Count();
  return __libc_realloc(p, bytes);
}
void free(void* p) noexcept {
  __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (!PowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  Count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (!PowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  Count();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(std::size_t size) noexcept {
  Count();
  return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept {
  Count();
  return __libc_pvalloc(size);
}
}  // extern "C"

// operator new and delete stay the standard library's: they call malloc and free, so they count here.

bool app::CanCountAllocations() {
  return true;
}
void app::PauseAllocationCounting(bool paused) {
  g_paused = paused;
}
bool app::AllocationCountingPaused() {
  return g_paused;
}
std::uint64_t app::AllocationCount() {
  return g_allocations.load(std::memory_order_relaxed);
}

#else

bool app::CanCountAllocations() {
  return false;
}
void app::PauseAllocationCounting(bool) {}
bool app::AllocationCountingPaused() {
  return false;
}
std::uint64_t app::AllocationCount() {
  return 0;
}

#endif
