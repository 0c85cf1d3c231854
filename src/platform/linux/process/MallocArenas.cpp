/*
 * Limits glibc's allocator to two arenas through mallopt(), unless either environment variable
 * already names an arena limit.
 */
#include "platform/linux/process/MallocArenas.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace velkora::platform {

void limitMallocArenas() {
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    if (const char* tunables = std::getenv("GLIBC_TUNABLES"); tunables && std::strstr(tunables, "arena_max")) return;
    mallopt(M_ARENA_MAX, 2);
}

}  // namespace velkora::platform
