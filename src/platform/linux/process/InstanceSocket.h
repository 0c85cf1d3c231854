#pragma once
// One program per user session. The first start holds a lock in the private runtime folder and listens on
// a socket beside it; a later start finds the lock taken, hands its request ("activate", with the desktop's
// activation token when it was started with one) to that socket and leaves, so that starting the program
// again brings the running one forward instead of starting a rival that would fight it for the ports, the
// tray and the stores.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Result.h"

namespace velkora::platform {

class InstanceSocket {
public:
    struct Claim {
        std::unique_ptr<InstanceSocket> running;  // this process is the session's program
        bool handedOver = false;                  // another one runs and took the request
    };
    // Takes the session's place in `folder` (made private when missing), or hands the request to the program
    // that holds it, with `activationToken` (the desktop's XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID; empty:
    // none; one that is not 1 to 256 printable ASCII characters is left out). That one may be starting and
    // not listen yet: it is waited for up to `patience`.
    static Result<Claim> claim(const std::filesystem::path& folder,
                               std::chrono::milliseconds patience = std::chrono::seconds(5),
                               const std::string& activationToken = {});
    // The activation token this start was given by the desktop (XDG_ACTIVATION_TOKEN, else
    // DESKTOP_STARTUP_ID), or empty.
    static std::string activationTokenFromEnvironment();

    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    // Readable when a later start is waiting.
    int fd() const { return listener_; }
    // Answers the later starts waiting now; `onActivate` runs once for each that asked to be shown, with the
    // token it handed over (empty: none). Only processes of this user are heard; anything else they send
    // closes their connection.
    void process(const std::function<void(const std::string& activationToken)>& onActivate);

private:
    InstanceSocket(int lock, int listener) : lock_(lock), listener_(listener) {}

    int lock_ = -1;
    int listener_ = -1;
};

}  // namespace velkora::platform
