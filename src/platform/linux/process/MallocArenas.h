#pragma once
// How many heaps the C library's allocator keeps for this process's threads.

namespace velkora::platform {

// Keeps the allocator to two heaps, unless the environment sets the count (MALLOC_ARENA_MAX, or
// glibc.malloc.arena_max in GLIBC_TUNABLES). With a heap per thread, as the allocator otherwise makes
// for a pool of many threads, the pictures each session rebuild frees stay spread over heaps that the
// next session's buffers do not reuse, and the program grows by about a megabyte a rebuild; two heaps
// keep it flat. Call before any thread starts.
void limitMallocArenas();

}  // namespace velkora::platform
