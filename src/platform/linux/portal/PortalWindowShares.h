#pragma once
// The windows the owner shares with each device through the desktop portal. Nothing lists a Wayland
// desktop's windows to another program; instead a device's first listing opens the desktop's own chooser,
// where the owner picks any number of windows, and each picked window comes as a stream of its own. The
// grant is kept per device in the settings store, so the device's next session is given the same windows
// without the chooser while they exist.
//
// Each shared window is named by its stream's id (the same in a restored grant), so that a layout of
// tiles finds its windows again; where the portal names none, by its PipeWire node. No two live shares
// name a window alike. Windows are shown at
// the portal's size, titled "Window N" in the order the portal listed them, since the portal tells no title.
//
// A share is a screen cast alone: the portal keeps a screen cast's grant, where it keeps a remote desktop's
// only from its second version on.
//
// Calls for different devices may run at once; one device's calls come one at a time (its catalog's
// queue). No lock is held while the portal is asked.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "platform/linux/portal/PortalSession.h"

namespace velkora {

class UserDefaults;

struct PortalSharedWindow {
    uint32_t windowID = 0;  // never 0, unique within its share
    uint32_t nodeID = 0;    // the window's PipeWire stream
    std::string title;
    int32_t width = 0;  // the portal's size of it; 0 when it told none
    int32_t height = 0;
    bool operator==(const PortalSharedWindow&) const = default;
};

// The live share of one device: the portal session its streams belong to, and its windows.
struct PortalWindowShare {
    std::shared_ptr<platform::linux_bus::PortalSession> session;
    std::vector<PortalSharedWindow> windows;
};

// Where a shared window's pictures come from.
struct PortalWindowStream {
    std::shared_ptr<platform::linux_bus::PortalSession> session;  // its PipeWire remote
    uint32_t nodeID = 0;
};

// The catalog windows of a share's streams, in the portal's order, numbered apart from `taken` (the
// windows of other devices' shares).
std::vector<PortalSharedWindow> portalSharedWindows(const std::vector<platform::linux_bus::PortalStream>& streams,
                                                    const std::set<uint32_t>& taken = {});

class PortalWindowShares {
public:
    struct Options {
        std::optional<std::string> busAddress;  // none: the session bus
        std::chrono::milliseconds timeout = std::chrono::seconds(60);  // the owner's time to choose
        UserDefaults* defaults = nullptr;  // outlives the shares
        std::function<void(std::string_view)> log;
    };

    explicit PortalWindowShares(Options options) : options_(std::move(options)) {}

    // The stored restore token key of a device's share; a device of no ID keeps no grant.
    static std::string tokenKey(const std::string& deviceID);

    // The device's live share, else a new one: its kept grant taken again, else the owner asked (a line in
    // the log names the device `deviceName` that asks). Blocks until the owner answered, the time-out
    // passed or `cancellation` cut the wait short. Once the owner refused the device, the refusal is the
    // answer without asking, until its last holder lets go.
    Result<PortalWindowShare, platform::linux_bus::PortalStartError> share(
        const std::string& deviceID, const std::string& deviceName,
        std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation = nullptr);
    // The device's live share, if any; a share the owner ended through the desktop is dropped here.
    std::optional<PortalWindowShare> live(const std::string& deviceID);
    // The stream of a window of any device's live share.
    std::optional<PortalWindowStream> stream(uint32_t windowID);
    // Ends the device's live share; its grant stays kept.
    void end(const std::string& deviceID);
    // Keeps the device's share while the result is held: once the last holder of the device lets go, its
    // live share ends (the owner sees the sharing stop) and its grant stays kept. The shares outlive it.
    std::shared_ptr<void> hold(const std::string& deviceID);
    // Whether the portal offers window sources; asked of the portal each time.
    bool offersWindows() const;

private:
    Result<PortalWindowShare, platform::linux_bus::PortalStartError> start(
        const std::string& deviceID, const std::string& deviceName,
        std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation);
    void log(std::string_view line) const {
        if (options_.log) options_.log(line);
    }

    Options options_;
    std::mutex lock_;
    std::condition_variable asked_;                  // a device's question to the owner was answered
    std::set<std::string> asking_;                   // the devices whose owner is asked now
    std::map<std::string, PortalWindowShare> live_;  // by device
    std::map<std::string, int> holders_;             // by device
    std::map<std::string, platform::linux_bus::PortalStartError> refusals_;  // by device: the owner's answer
};

}  // namespace velkora
