#pragma once
// The window and display catalog a session serves its device: one for the session itself and one for a
// trackpad stage peek. The catalog works on a queue of its own; the session reaches it only through this
// interface and hears from it only through the closures it sets before the first use.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

#include "foundation/PixelBuffer.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

struct WindowCatalogSnapshot;

class WindowBrowserService {
public:
    virtual ~WindowBrowserService() = default;

    // Set by the session before the service is used; called from the service's queue.
    std::function<void(const nlohmann::ordered_json& message)> sendMessage;  // a message for the device
    std::function<std::set<uint32_t>()> ownDisplayIDs;                       // the session's own displays

    using SnapshotListener = std::function<void(const WindowCatalogSnapshot& snapshot)>;
    // Who is told of every new listing of this computer's windows, on the service's queue; replaces the
    // one before. `owner` names who set it. Any thread.
    void setSnapshotListener(SnapshotListener listener, const void* owner = nullptr) {
        std::lock_guard lock(listenerLock_);
        snapshotListener_ = std::move(listener);
        listenerOwner_ = owner;
    }
    // Nobody is told any more, unless another owner set its listener since. Any thread.
    void dropSnapshotListener(const void* owner) {
        std::lock_guard lock(listenerLock_);
        if (listenerOwner_ != owner) return;
        snapshotListener_ = nullptr;
        listenerOwner_ = nullptr;
    }

    // The newest tile picture of a window the engine captures, and where the window's content lies in it
    // (pixels from the top left); none when no tile shows the window.
    struct LiveWindowFrame {
        PixelBuffer pixels;
        WorkspaceRect content;
    };
    using LiveFrameSource = std::function<std::optional<LiveWindowFrame>(uint32_t windowID)>;
    // Where window stills of tiled windows come from; asked on the service's queue, replaces the one
    // before, empty: none. Any thread.
    virtual void setLiveFrameSource(LiveFrameSource source) { (void)source; }

    // A display of the newest listing: its number, name and frame in points of the desktop.
    struct ListedDisplay {
        uint32_t displayID = 0;
        std::string name;
        WorkspaceRect frame;
        // A display of its own: not a mirror of another, nor one of this program's virtual displays.
        bool plain = true;
        bool operator==(const ListedDisplay&) const = default;
    };
    // The displays the newest listing found, in its order. Any thread.
    virtual std::vector<ListedDisplay> listedDisplays() const = 0;
    // The plain ones among them, by display ID. Any thread.
    std::vector<ListedDisplay> plainDisplays() const {
        std::vector<ListedDisplay> plain = listedDisplays();
        std::erase_if(plain, [](const ListedDisplay& display) { return !display.plain; });
        std::sort(plain.begin(), plain.end(), [](const auto& a, const auto& b) { return a.displayID < b.displayID; });
        return plain;
    }

    // Switches the service on.
    virtual void start() = 0;
    // Switches the service on or off (off: it drops requests and sends nothing). Any thread.
    virtual void setActive(bool on) = 0;
    // Lists this computer's windows again, and with `sendCatalog` sends the device the new catalog. Any
    // thread.
    virtual void scheduleRefresh(bool sendCatalog) = 0;
    // This computer's displays changed: one refresh follows a burst of changes. Any thread.
    virtual void displaysChanged() = 0;
    // Serves one request of the device on the service's queue, and only while `stillCurrent` holds there
    // (an empty one always holds). `inputAllowed`: the device held input control when the request came;
    // `hasControl` says, right before the request acts on this computer, whether it still may (empty: it
    // may).
    virtual void handleRequest(const nlohmann::json& request, std::function<bool()> stillCurrent, bool inputAllowed,
                               std::function<bool()> hasControl) = 0;
    // The workspace's own "launch": opens the application `bundle` as the device's "appLaunch" would,
    // without bringing it forward, asking `hasControl` right before; nothing is answered. Any thread.
    virtual void launchForWorkspace(const std::string& bundle, std::function<bool()> hasControl) {
        (void)bundle;
        (void)hasControl;
    }
    // Revokes the still-image authority at once, then stops the service on its queue.
    virtual void stop() = 0;

protected:
    // Tells the listener of a new listing; on the service's queue.
    void notifySnapshot(const WindowCatalogSnapshot& snapshot) {
        SnapshotListener listener;
        {
            std::lock_guard lock(listenerLock_);
            listener = snapshotListener_;
        }
        if (listener) listener(snapshot);
    }

private:
    std::mutex listenerLock_;
    SnapshotListener snapshotListener_;
    const void* listenerOwner_ = nullptr;
};

// The device a catalog serves: the peer its connection pinned (empty when none) and the name it goes by.
struct WindowBrowserDevice {
    std::string peerID;
    std::string name;
};

// Makes a catalog service for this computer, `hostID` being its installation's identifier, for `device`;
// one without `stills` (a trackpad peek's) sends only what a catalog of names needs.
using WindowBrowserFactory = std::function<std::shared_ptr<WindowBrowserService>(
    const std::string& hostID, bool stills, const WindowBrowserDevice& device)>;

}  // namespace velkora
