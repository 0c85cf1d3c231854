#pragma once
// One layout of a record...
#include <cstdint>

namespace velkora {

struct WakeMetadata {
    uint32_t version = 0;
};

}  // namespace velkora
