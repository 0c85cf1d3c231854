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
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BusObjectServer.h"

namespace velkora::testing {

// logind's manager with its Inhibit: records each request and hands out the read end of a pipe whose
// write end it keeps, so the test sees when every copy of the read end is closed.
struct InhibitingLogind {
    explicit InhibitingLogind(const PrivateBus& bus)
        : server(std::in_place, bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kVtable, this) {}
    // On the connection that already owns logind's name (a stand-in for the login session, which the bus
    // lets own the name alone): `attach` runs a step on that connection's thread.
    explicit InhibitingLogind(std::function<void(std::function<void(sd_bus*)>)> attach) : onOwnerThread(std::move(attach)) {
        onOwnerThread([this](sd_bus* bus) {
            EXPECT_GE(sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kVtable, this), 0);
        });
    }
    ~InhibitingLogind() {
        server.reset();  // no call is answered any more
        if (onOwnerThread) onOwnerThread([this](sd_bus*) { sd_bus_slot_unref(slot); });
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
            logind->reasons.push_back(why);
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

    std::mutex lock;
    std::vector<std::string> requests;
    std::vector<int> writeEnds;
    std::vector<std::string> reasons;  // each request's "why", in order
    std::function<void(std::function<void(sd_bus*)>)> onOwnerThread;
    sd_bus_slot* slot = nullptr;
    std::optional<BusObjectServer> server;
};

}  // namespace velkora::testing
