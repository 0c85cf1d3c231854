#pragma once
// For fuzzers that build D-Bus messages from their input and read them in memory: the input as a stream of
// bytes (zeros once it runs out), and a bus connection that never connects.
#include <sys/socket.h>
#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace velkora::fuzzing {

struct ByteInput {
    const uint8_t* data;
    size_t size;
    uint8_t next() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

inline sd_bus* offlineBus() {
    static sd_bus* bus = [] {
        int fds[2];
        sd_bus* made = nullptr;
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || sd_bus_new(&made) < 0) std::abort();
        sd_bus_set_fd(made, fds[0], fds[0]);
        sd_bus_start(made);
        return made;
    }();
    return bus;
}

}  // namespace velkora::fuzzing
