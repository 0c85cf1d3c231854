#pragma once
// The source of a connection to a relay tunnel or a USB bridge on 127.0.0.1: a TCP socket bound first to
// a port the system picks, so that the tunnel can be told which connection is its caller's own.
#include <cstdint>

#include "foundation/Result.h"

namespace velkora {

struct LoopbackSource {
    int fd = -1;  // the caller's to connect from or to close
    uint16_t port = 0;
};

Result<LoopbackSource> bindLoopbackSource();

}  // namespace velkora
