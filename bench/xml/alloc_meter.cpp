// Interposes malloc, calloc, realloc, free and the aligned forms over glibc's, forwarding to glibc's
// internal entry points and keeping a running total of the usable bytes handed out.
#include "alloc_meter.hpp"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
// glibc's internal allocator entry points, so the replacements below reach the real allocator
// without calling themselves.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Adds the block's usable size and then raises the peak with a compare-exchange loop; a failed
// exchange reloads peak, and the loop stops once another thread has stored a value at least as
// high.
void Add(void* p) {
  if (!p) return;
  const std::size_t now =
      g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void Sub(void* p) {
  if (p) g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) {
  void* p = __libc_malloc(n);
  Add(p);
  return p;
}

void* calloc(std::size_t count, std::size_t n) {
  void* p = __libc_calloc(count, n);
  Add(p);
  return p;
}

// The old size is read before the call because the old block may be freed. It is subtracted only
// when realloc succeeded or n was zero; on failure the old block stays counted.
void* realloc(void* old, std::size_t n) {
  const std::size_t oldSize = old ? malloc_usable_size(old) : 0;
  void* p = __libc_realloc(old, n);
  if (p || n == 0) g_live.fetch_sub(oldSize, std::memory_order_relaxed);
  Add(p);
  return p;
}

void free(void* p) {
  Sub(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t n) {
  void* p = __libc_memalign(alignment, n);
  Add(p);
  return p;
}

// Both aligned forms go through memalign, so each block is counted once.
void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  void* p = memalign(alignment, n);
  // On failure, *out is left untouched and ENOMEM is returned.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

namespace xmlbench {

std::size_t LiveBytes() { return g_live.load(std::memory_order_relaxed); }
std::size_t PeakBytes() { return g_peak.load(std::memory_order_relaxed); }
// Sets the peak to the current live total, so a later PeakBytes() minus the LiveBytes() read
// before the run gives the rise.
void ResetPeak() { g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace xmlbench
