#pragma once
// The windows the owner shares with each device through the desktop portal. Nothing lists a Wayland
// desktop's windows to another program; instead a device's first listing opens the desktop's own chooser,
// where the owner picks any number of windows, and each picked window comes as a stream of its own. The
// grant is kept per device in the settings store, so the device's next session is given the same windows
// without the chooser while they exist.
//
// Each shared window is named by its stream's id (the same in a restored grant), so that a layout of
// tiles finds its windows again; where the portal names none, by its PipeWire node. No two live shares
// name a window alike. Windows are shown at the size their pictures last came at (a window's stream may
// be the size of its monitor with the window's part marked), at the portal's size before any came, and
// named by what the desktop keeps of the grant (its application and title, where the desktop's portal
// backend keeps them), else titled "Shared window N" in the order the portal listed them, since the
// portal itself tells no title.
//
// The owner's stop is final: a grant whose session the portal closes (the owner ended the sharing through
// the desktop) takes its windows out of the share, its kept restore token is forgotten, and the device's
// listings are told those windows are no longer shared, without asking the owner anything, until the
// device asks for more windows (`shareMore`), which asks the owner again, or its last holder lets go. A
// window whose stream ended for good while its grant lives (it closed) leaves the share alone.
//
// A share is a screen cast alone: the portal keeps a screen cast's grant, where it keeps a remote desktop's
// only from its second version on.
//
// The owner may share more windows with a device later (`shareMore`): a started portal session takes no
// more sources, so the windows come in a session of their own, which joins the device's share beside the
// earlier ones, and whose grant is kept beside the first one's and taken again after it.
//
// The desktop's chooser may also give monitors, when the device asked for more (`shareMore`): a monitor
// the owner shared with a device is the only one its display and overview tiles show, from that grant's
// own stream; no tile starts a screen cast of its own.
//
// The owner is asked one question at a time, whichever device asks. Calls for different devices may run
// at once; one device's calls come one at a time (its catalog's queue). No lock is held while the portal
// is asked.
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
#include "platform/displays/MonitorListing.h"
#include "platform/linux/portal/PortalRestoreData.h"
#include "platform/linux/portal/PortalSession.h"

namespace velkora {

class UserDefaults;

struct PortalSharedWindow {
    uint32_t windowID = 0;  // never 0, unique within its share
    uint32_t nodeID = 0;    // the window's PipeWire stream
    std::string title;
    int32_t width = 0;  // its size: of its pictures once one came, else the portal's; 0 when none told
    int32_t height = 0;
    std::string appID;  // the application the grant says shows it; empty when it says none
    bool operator==(const PortalSharedWindow&) const = default;
};

// A monitor the owner shared with a device: its grant's stream and where it lies on the desktop.
struct PortalSharedMonitor {
    std::shared_ptr<platform::linux_bus::PortalSession> session;
    uint32_t nodeID = 0;
    std::optional<PixelRect> bounds;   // as the portal tells it; none when it told no place and size
    std::optional<uint32_t> displayID;  // the display listed at those bounds, once a listing found one
    bool operator==(const PortalSharedMonitor&) const = default;
};

// The live share of one device: the portal session of its first grant, its windows (of every grant, in
// the order shared), and the sessions of the windows shared later; beside them the windows the owner
// stopped sharing with the device (no session of theirs lives), and the monitors the owner shared.
struct PortalWindowShare {
    std::shared_ptr<platform::linux_bus::PortalSession> session;  // none once the owner stopped every grant
    std::vector<PortalSharedWindow> windows;
    std::map<uint32_t, std::shared_ptr<platform::linux_bus::PortalSession>> laterSessions;  // by window
    std::vector<PortalSharedWindow> noLongerShared;
    std::vector<PortalSharedMonitor> monitors;

    // The session whose stream shows `windowID`.
    std::shared_ptr<platform::linux_bus::PortalSession> sessionOf(uint32_t windowID) const;
    // Every session of the share, the first one's first, each once.
    std::vector<std::shared_ptr<platform::linux_bus::PortalSession>> sessions() const;
};

// Where a shared window's pictures come from.
struct PortalWindowStream {
    std::shared_ptr<platform::linux_bus::PortalSession> session;  // its PipeWire remote
    uint32_t nodeID = 0;
};

// The catalog windows of a share's streams, in the portal's order, numbered apart from `taken` (the
// windows of other devices' shares, or shared earlier), each named as its grant's kept data `restored`
// names it by its stream's id, else titled from "Shared window `firstTitle`" on.
std::vector<PortalSharedWindow> portalSharedWindows(const std::vector<platform::linux_bus::PortalStream>& streams,
                                                    const std::set<uint32_t>& taken = {}, size_t firstTitle = 1,
                                                    const std::map<std::string, PortalRestoredWindow>& restored = {});

class PortalWindowShares {
public:
    struct Options {
        std::optional<std::string> busAddress;  // none: the session bus
        std::chrono::milliseconds timeout = std::chrono::seconds(60);  // the owner's time to choose
        UserDefaults* defaults = nullptr;  // outlives the shares
        std::function<void(std::string_view)> log;
        // The desktop's chooser is put before the owner for the device `deviceID` (named `deviceName`), and
        // `asking` false once it was answered, withdrawn or timed out. Called on the asking listing's thread.
        std::function<void(const std::string& deviceID, const std::string& deviceName, bool asking)> ownerAsked;
    };

    explicit PortalWindowShares(Options options) : options_(std::move(options)) {}

    // The stored restore token key of a device's share, and of the grants of windows it was shared later
    // (a list); a device of no ID keeps no grant.
    static std::string tokenKey(const std::string& deviceID);
    static std::string laterTokensKey(const std::string& deviceID);

    // The device's live share, else a new one: its kept grant taken again, else the owner asked (a line in
    // the log names the device `deviceName` that asks). Blocks until the owner answered, the time-out
    // passed or `cancellation` cut the wait short. Once the owner refused the device, the refusal is the
    // answer without asking, until its last holder lets go; once the owner stopped sharing with it, so is
    // the share as it stands (no window of a stopped grant).
    Result<PortalWindowShare, platform::linux_bus::PortalStartError> share(
        const std::string& deviceID, const std::string& deviceName,
        std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation = nullptr);
    // Asks the owner to share more windows with the device, which has a live share or had one the owner
    // stopped: the desktop's chooser again (a line in the log names the device), and the windows chosen
    // join the share while the earlier ones stay. Blocks as `share` does; the answer is the share as it
    // stands then. A refusal here is the answer to this question alone.
    Result<PortalWindowShare, platform::linux_bus::PortalStartError> shareMore(
        const std::string& deviceID, const std::string& deviceName,
        std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation = nullptr);
    // The device's live share, if any; a share the owner ended through the desktop is dropped here, and so
    // are the windows of a later grant the owner ended.
    std::optional<PortalWindowShare> live(const std::string& deviceID);
    // The stream of a window of any device's live share.
    std::optional<PortalWindowStream> stream(uint32_t windowID);
    // The displays of `displays` whose monitor the owner shared with the device, found by their bounds
    // (each shared monitor takes the first display at its place and size).
    std::set<uint32_t> sharedDisplays(const std::string& deviceID, const std::vector<MonitorDescription>& displays);
    // The stream of a shared monitor a listing found as `displayID`, of any device's live share.
    std::optional<PortalWindowStream> displayStream(uint32_t displayID);
    // A picture of the window came at this size: the window is listed at it from now on.
    void sawWindowSize(uint32_t windowID, int32_t width, int32_t height);
    // The window's stream ended for good while its grant lives (the window closed): it leaves the share.
    void windowGone(uint32_t windowID);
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
    // A portal session of window sources started: the kept grant `token` taken again, else the owner asked;
    // `choosing` is told while the portal is asked to start them.
    Result<std::pair<std::shared_ptr<platform::linux_bus::PortalSession>, platform::linux_bus::PortalGrant>,
           platform::linux_bus::PortalStartError>
    startWindows(const std::optional<std::string>& token, std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation,
                 const std::function<void(bool)>& choosing = {}, bool monitorsToo = false);
    // Adds a later grant's windows to the device's live share; false when the device has none now.
    bool joinShare(const std::string& deviceID, std::shared_ptr<platform::linux_bus::PortalSession> session,
                   const platform::linux_bus::PortalGrant& grant);
    // Makes a new first grant the device's share, after the owner stopped the earlier ones.
    void shareAnew(const std::string& deviceID, std::shared_ptr<platform::linux_bus::PortalSession> session,
                   const platform::linux_bus::PortalGrant& grant);
    // What the permission store keeps of a grant's windows (asked outside the lock).
    std::map<std::string, PortalRestoredWindow> restoredWindows(const platform::linux_bus::PortalGrant& grant) const;
    // The windows numbered in any device's live share but `except`'s; under the lock.
    std::set<uint32_t> takenLocked(const std::string& except) const;
    // Takes the grants of `ended` (sessions the portal closed) out of the device's share, their windows to
    // those no longer shared and their restore tokens forgotten. Under the lock.
    void dropStoppedLocked(const std::string& deviceID,
                           const std::vector<std::shared_ptr<platform::linux_bus::PortalSession>>& ended);
    // The share with the sizes its windows' pictures came at and the windows no longer shared; under the lock.
    PortalWindowShare shownLocked(const std::string& deviceID, PortalWindowShare share) const;
    // Waits for any other question to the owner and marks the device's asked; false when cut short.
    bool beginAsking(const std::string& deviceID, const std::shared_ptr<platform::linux_bus::PortalCancellation>& cancellation);
    void endAsking(const std::string& deviceID);
    // Starts window sources (and monitors, with `monitorsToo`) with the chooser before the owner (no kept
    // grant), telling `ownerAsked` so.
    Result<std::pair<std::shared_ptr<platform::linux_bus::PortalSession>, platform::linux_bus::PortalGrant>,
           platform::linux_bus::PortalStartError>
    askOwner(const std::string& deviceID, const std::string& deviceName,
             std::shared_ptr<platform::linux_bus::PortalCancellation> cancellation, bool monitorsToo = false);
    void log(std::string_view line) const {
        if (options_.log) options_.log(line);
    }

    Options options_;
    std::mutex lock_;
    std::condition_variable asked_;                  // a device's question to the owner was answered
    std::set<std::string> asking_;                   // the device whose owner is asked now (one at most)
    std::map<std::string, PortalWindowShare> live_;  // by device
    std::map<std::string, int> holders_;             // by device
    std::map<std::string, platform::linux_bus::PortalStartError> refusals_;  // by device: the owner's answer
    // By device: the windows of the grants the owner stopped, by number; a device here is not asked again
    // but through `shareMore`.
    std::map<std::string, std::map<uint32_t, PortalSharedWindow>> stopped_;
    std::map<std::string, std::string> names_;  // by device: the name it asked by last
    // By session: the restore token its grant is kept by.
    std::map<const platform::linux_bus::PortalSession*, std::string> tokens_;
    std::map<uint32_t, std::pair<int32_t, int32_t>> seenSizes_;  // by window: the size its pictures came at
};

}  // namespace velkora
