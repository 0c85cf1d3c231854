#pragma once
// Stand-ins for the helpers a sender session holds behind interfaces: window catalogs, the file browser,
// the display-awake ledger and the USB bridge. Each records what the session asked of it; `onStop` (or
// `onSet`) runs at that moment, so that a test can note where in a sequence it came.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/power/DisplayAwakeLedger.h"
#include "sender/files/RemoteFileBrowser.h"
#include "sender/session/SenderSession.h"
#include "routes/USBTLSBridge.h"
#include "workspace/catalog/WindowBrowserService.h"

namespace velkora::testing {

class RecordingWindowBrowser final : public WindowBrowserService {
public:
    struct Request {
        nlohmann::json message;
        std::function<bool()> stillCurrent;
        bool inputAllowed = false;
        std::function<bool()> hasControl;
    };
    explicit RecordingWindowBrowser(std::string hostID) : hostID(std::move(hostID)) {}
    void start() override { ++starts; }
    void setActive(bool on) override { actives.push_back(on); }
    void setLiveFrameSource(LiveFrameSource source) override { liveFrames = std::move(source); }
    void scheduleRefresh(bool sendCatalog) override { refreshes.push_back(sendCatalog); }
    void displaysChanged() override {}
    std::vector<ListedDisplay> listedDisplays() const override { return displays; }
    // A listing as the service's queue would report it to its listener.
    void list(const WindowCatalogSnapshot& snapshot) { notifySnapshot(snapshot); }
    void handleRequest(const nlohmann::json& request, std::function<bool()> stillCurrent, bool inputAllowed,
                       std::function<bool()> hasControl) override {
        requests.push_back({request, std::move(stillCurrent), inputAllowed, std::move(hasControl)});
    }
    void stop() override {
        ++stops;
        if (onStop) onStop();
    }

    std::string hostID;
    int starts = 0;
    int stops = 0;
    bool stills = false;  // made for the session (true) or a trackpad peek
    std::vector<Request> requests;
    std::vector<bool> refreshes;  // each refresh asked for, with whether it sends a catalog
    std::vector<bool> actives;    // each switch on or off, in order
    LiveFrameSource liveFrames;
    std::vector<ListedDisplay> displays;
    std::function<void()> onStop;
};

class RecordingFileBrowser final : public RemoteFileBrowser {
public:
    void stop() override {
        ++stops;
        if (onStop) onStop();
    }
    void revokeAccess() override { ++revokes; }
    void handleRequest(nlohmann::json request, bool mayOpen) override {
        requests.emplace_back(std::move(request), mayOpen);
    }
    void applyConsentDecision(std::optional<FilesGrant> grant) override { decisions.push_back(std::move(grant)); }
    void answerAccessRequest(std::optional<FilesCapabilities> capabilities) override {
        accessAnswers.push_back(std::move(capabilities));
    }

    int stops = 0;
    int revokes = 0;
    std::vector<std::pair<nlohmann::json, bool>> requests;
    std::vector<std::optional<FilesGrant>> decisions;
    std::vector<std::optional<FilesCapabilities>> accessAnswers;
    std::function<void()> onStop;
};

class RecordingDisplayAwakeLedger final : public DisplayAwakeLedger {
public:
    void setWatching(const std::string& id, bool watching) override {
        calls.emplace_back(id, watching);
        if (onSet) onSet(watching);
    }

    std::vector<std::pair<std::string, bool>> calls;
    std::function<void(bool watching)> onSet;
};

// A bridge whose start the test completes by hand.
class ManualBridge final : public USBTLSBridge {
public:
    void start(StartCompletion completion) override { pending = std::move(completion); }
    void stop() override {
        ++stops;
        if (onStop) onStop();
    }
    void expectPeer(uint16_t sourcePort) override { expectedPeers.push_back(sourcePort); }
    void finish(std::variant<uint16_t, USBBridgeError> result) { std::exchange(pending, nullptr)(std::move(result)); }
    StartCompletion pending;
    std::vector<uint16_t> expectedPeers;
    int stops = 0;
    std::function<void()> onStop;
};

// All of the above, as a session's environment makes them; `policyPeers` are the devices whose files
// policy was read.
struct SessionHelperFakes {
    void install(SenderSessionEnvironment& e) {
        e.windowBrowsers = [this](const std::string& hostID, bool stills, const WindowBrowserDevice&) {
            windowBrowsers.push_back(std::make_shared<RecordingWindowBrowser>(hostID));
            windowBrowsers.back()->stills = stills;
            return windowBrowsers.back();
        };
        e.files.make = [this] {
            fileBrowsers.push_back(std::make_shared<RecordingFileBrowser>());
            return fileBrowsers.back();
        };
        e.files.loadPolicy = [this](const std::string& peerID) {
            policyPeers.push_back(peerID);
            return std::shared_ptr<const FilesDevicePolicy>();
        };
        e.displayAwake = ledger;
        e.usbBridges = [this](std::optional<std::string>, Scheduler&) {
            bridges.push_back(std::make_shared<ManualBridge>());
            return bridges.back();
        };
    }

    std::vector<std::shared_ptr<RecordingWindowBrowser>> windowBrowsers;
    std::vector<std::shared_ptr<RecordingFileBrowser>> fileBrowsers;
    std::vector<std::shared_ptr<ManualBridge>> bridges;
    std::shared_ptr<RecordingDisplayAwakeLedger> ledger = std::make_shared<RecordingDisplayAwakeLedger>();
    std::vector<std::string> policyPeers;
};

}  // namespace velkora::testing
