#pragma once
// What several parts of one sender session read about where the session stands: the live connection
// generation, the capture mode, the device's accepted hello and whether video is on. The session owns the
// one record and changes it only in its own transitions (a new connection, an accepted hello, a mode or
// video switch); every other part reads it through a const reference. Queue only.
#include <cstdint>
#include <optional>

#include "wire/CaptureMode.h"
#include "sender/handshake/DeviceHello.h"

namespace velkora {

struct SenderSessionFacts {
    uint64_t connectionGeneration = 0;  // the connection the session talks over now
    CaptureMode mode = CaptureMode::extend;
    std::optional<DeviceHello> hello;   // the last hello accepted from the device
    bool videoEnabled = true;

    const DeviceHello* helloOrNull() const { return hello ? &*hello : nullptr; }
};

}  // namespace velkora
