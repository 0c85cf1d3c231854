#pragma once
// A stand-in for logind's manager on a private bus, serving Inhibit and ListInhibitors from its own thread.
// Tests that use it link libsystemd.
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BusObjectServer.h"

namespace velkora::testing {

// One inhibitor as ListInhibitors reports it.
struct LogindInhibitor {
    std::string what, who, why, mode;
    uint32_t uid = 0, pid = 0;
};

// logind's manager with its Inhibit: records each request and hands out the read end of a pipe whose
// write end it keeps, so the test sees when every copy of the read end is closed. ListInhibitors lists what
// the test says other programs hold, then every hold it handed out that is still open, with the uid and pid
// of the connection that asked for it.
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
        LogindInhibitor hold{what, who, why, mode};
        sd_bus_creds* creds = nullptr;
        if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_PID | SD_BUS_CREDS_EUID, &creds) >= 0) {
            pid_t pid = 0;
            uid_t uid = 0;
            if (sd_bus_creds_get_pid(creds, &pid) >= 0) hold.pid = static_cast<uint32_t>(pid);
            if (sd_bus_creds_get_euid(creds, &uid) >= 0) hold.uid = uid;
            sd_bus_creds_unref(creds);
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
        {
            std::lock_guard guard(logind->lock);
            logind->requests.push_back(std::string(what) + "/" + mode);
            logind->reasons.push_back(why);
            logind->writeEnds.push_back(fds[1]);
            logind->holds.push_back(std::move(hold));
        }
        int r = sd_bus_reply_method_return(call, "h", fds[0]);  // the reply carries its own copy
        close(fds[0]);
        return r;
    }
    // What other programs hold from now on.
    void setOthersHolding(std::vector<LogindInhibitor> inhibitors) {
        std::lock_guard guard(lock);
        othersHolding = std::move(inhibitors);
    }
    static int listInhibitors(sd_bus_message* call, void* self, sd_bus_error*) {
        auto* logind = static_cast<InhibitingLogind*>(self);
        std::vector<LogindInhibitor> listed;
        {
            std::lock_guard guard(logind->lock);
            listed = logind->othersHolding;
            for (size_t i = 0; i < logind->holds.size(); ++i)
                if (!closedEverywhere(logind->writeEnds[i], 0)) listed.push_back(logind->holds[i]);
        }
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
        for (const auto& i : listed)
            if (r >= 0)
                r = sd_bus_message_append(reply, "(ssssuu)", i.what.c_str(), i.who.c_str(), i.why.c_str(), i.mode.c_str(), i.uid, i.pid);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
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
        return closedEverywhere(writeEnd, waitMs);
    }
    static bool closedEverywhere(int writeEnd, int waitMs) {
        pollfd p{writeEnd, 0, 0};
        return poll(&p, 1, waitMs) == 1 && (p.revents & POLLERR);
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", listInhibitors, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::mutex lock;
    std::vector<std::string> requests;
    std::vector<int> writeEnds;
    std::vector<std::string> reasons;  // each request's "why", in order
    std::vector<LogindInhibitor> holds;  // each request as ListInhibitors lists it while it lasts
    std::vector<LogindInhibitor> othersHolding;  // listed first, as held by other programs
    std::function<void(std::function<void(sd_bus*)>)> onOwnerThread;
    sd_bus_slot* slot = nullptr;
    std::optional<BusObjectServer> server;
};

}  // namespace velkora::testing
