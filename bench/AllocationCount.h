#pragma once
// Counts the program's heap allocations: this replaces the global operator new and delete, so include it in
// exactly one source file of a benchmark program. `heapAllocations()` is the count so far.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace velkora::bench {

inline std::atomic<long> heapAllocationCount{0};

inline long heapAllocations() { return heapAllocationCount.load(std::memory_order_relaxed); }

}  // namespace velkora::bench

[[gnu::noinline]] void* operator new(std::size_t size) {
    velkora::bench::heapAllocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
