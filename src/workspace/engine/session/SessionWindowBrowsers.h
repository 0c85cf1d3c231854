#pragma once
// The session's window catalogs: its own window browser, and the browser of a trackpad stage peek (the
// device's peek at this computer's windows while its video is off), known by the peek's token. Each
// browser reaches the session only through closures that hold this component through its reach and the
// browser weakly, hop to the sender queue and act only while that browser is still the session's: a
// replaced or stopped browser's late messages are dropped. Lives in the session; runs on the sender
// queue unless said otherwise.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "workspace/catalog/WindowBrowserService.h"

namespace velkora {

class VirtualDisplayRegistry;

class SessionWindowBrowsers {
public:
    // What the window browsers ask of their session: on the sender queue, except
    // `isWindowControlAllowed` (any thread).
    class Host {
    public:
        virtual ~Host() = default;
        virtual uint64_t activeConnectionGeneration() const = 0;
        virtual bool isStopped() const = 0;
        virtual bool isSessionAdmitted() const = 0;
        virtual bool videoEnabled() const = 0;
        // The capture runs, resumes or recovers.
        virtual bool captureActive() const = 0;
        // The session has a transport and its connection is ready.
        virtual bool connectionReady() const = 0;
        virtual bool isUnlocked() const = 0;
        virtual bool isWindowControlAllowed(uint64_t generation) const = 0;
        virtual void sendControlMessage(const nlohmann::ordered_json& message) = 0;
        // The device the session serves, as its browsers are made for it.
        virtual WindowBrowserDevice browsingDevice() const = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionWindowBrowsers>()>;

    struct Services {
        // Makes a browser; none: the session serves no window catalog (nothing is made).
        WindowBrowserFactory make;
        // The program's record of its virtual displays; none: no display counts as the session's.
        VirtualDisplayRegistry* registry = nullptr;
        // The key the registry files the session's own displays under.
        const void* displayOwner = nullptr;
        // This computer's install ID; none or empty: "mac".
        std::function<std::optional<std::string>()> installID;
    };

    SessionWindowBrowsers(Host& host, std::shared_ptr<Scheduler> queue, Reach reach, Services services);
    ~SessionWindowBrowsers();

    // The session's window browser, made on first use; none when none can be made. Its messages reach
    // the device while it is the session's, the session is live and admitted, video is on and this
    // computer is unlocked.
    std::shared_ptr<WindowBrowserService> ensureWindowBrowser();
    const std::shared_ptr<WindowBrowserService>& windowBrowser() const { return windowBrowser_; }
    // Stops the window browser and forgets it.
    void stopWindowBrowser();
    // The session's capture, video, admission or this computer's lock changed: the window browser works
    // (and makes stills) only while the capture is active, video is on, the session is admitted and this
    // computer is unlocked.
    void followSession();
    // This computer's displays changed: each browser lists them again and tells its device.
    void displaysChanged();

    // A catalog request of the device ("windowCatalogRequest", "appCatalogRequest", "appLaunch",
    // "windowThumbnailRequest", or "windowAction" with action "activate") that names a peek in
    // "trackpadStagePeek". Served while a peek is allowed; a new token starts a new peek, and only with
    // a "windowCatalogRequest".
    void handleTrackpadPeekRequest(const std::string& type, const nlohmann::json& message);
    // Stops the peek's browser and forgets the peek's token.
    void stopTrackpadPeek();
    const std::shared_ptr<WindowBrowserService>& trackpadPeekBrowser() const { return peekBrowser_; }
    // A peek may be served on connection `generation`: the session was not stopped, video is off, the
    // connection is ready, this computer is unlocked and window control is allowed.
    bool isTrackpadPeekAllowed(uint64_t generation) const;
    // Whether a request made for the peek `token` on `generation` is still to be served; the peek's
    // browser asks on its own queue. Any thread.
    static bool isTrackpadPeekRequestCurrent(const Reach& reach, const std::optional<std::string>& token,
                                             uint64_t generation);

private:
    std::string hostID() const;
    static void sendTrackpadStagePeek(const Reach& reach, const std::weak_ptr<WindowBrowserService>& browser,
                                      uint64_t generation, nlohmann::ordered_json message, const std::string& token);

    Host& host_;
    std::shared_ptr<Scheduler> queue_;
    Reach reach_;
    Services services_;
    std::shared_ptr<WindowBrowserService> windowBrowser_;
    std::shared_ptr<WindowBrowserService> peekBrowser_;
    std::optional<std::string> peekToken_;  // upper-case UUID text
    // The same token for the peek browser's queue.
    LockBox<std::optional<std::string>> peekAuthority_;
};

}  // namespace velkora
