#pragma once
// A stand-in for logind's manager on a private bus, serving Inhibit from its own thread. Tests that use it
// link libsystemd.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PrivateBus.h"

namespace velkora::testing {

// logind's manager with its Inhibit: records each request and hands out the read end of a pipe whose
// write end it keeps, so the test sees when every copy of the read end is closed.
struct InhibitingLogind {
    explicit InhibitingLogind(const PrivateBus& bus) : connection(bus.connect("org.freedesktop.login1")) {
        EXPECT_TRUE(connection);
        if (!connection) return;
        EXPECT_GE(sd_bus_add_object_vtable(connection, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                           kVtable, this),
                  0);
        thread = std::thread([this] {
            while (!stop) {
                if (sd_bus_process(connection, nullptr) > 0) continue;
                sd_bus_wait(connection, 20'000);
            }
        });
    }
    ~InhibitingLogind() {
        stop = true;
        if (thread.joinable()) thread.join();
        sd_bus_flush_close_unref(connection);
        for (int fd : writeEnds) close(fd);
    }
    static int inhibit(sd_bus_message* call, void* self, sd_bus_error*) {
        auto* logind = static_cast<InhibitingLogind*>(self);
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
        {
            std::lock_guard guard(logind->lock);
            logind->requests.push_back(std::string(what) + "/" + mode);
            logind->writeEnds.push_back(fds[1]);
        }
        int r = sd_bus_reply_method_return(call, "h", fds[0]);  // the reply carries its own copy
        close(fds[0]);
        return r;
    }
    // True once nobody holds the read end of the `index`th hold any more. The bus daemon closes its copy of
    // a passed descriptor on its own time after delivering it, so a release may be waited for.
    bool released(size_t index, int waitMs = 0) {
        int writeEnd;
        {
            std::lock_guard guard(lock);
            writeEnd = writeEnds.at(index);
        }
        pollfd p{writeEnd, 0, 0};
        return poll(&p, 1, waitMs) == 1 && (p.revents & POLLERR);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    sd_bus* connection = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::string> requests;
    std::vector<int> writeEnds;
};

}  // namespace velkora::testing
