#include "platform/linux/portal/PortalWindowShares.h"

#include <charconv>
#include <set>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

using platform::linux_bus::PortalCancellation;
using platform::linux_bus::PortalSession;
using platform::linux_bus::PortalStartError;
using platform::linux_bus::PortalStream;

// How often a listing waiting for another's question to the owner looks whether it was stopped.
constexpr std::chrono::milliseconds kAskingRecheck{100};

// What a stream's id makes of its window's number: a decimal id as it stands, any other text hashed
// (FNV-1a), no id the stream's node.
uint32_t sharedWindowNumber(const PortalStream& stream) {
    if (!stream.id || stream.id->empty()) return stream.nodeID;
    const std::string& id = *stream.id;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (error == std::errc() && end == id.data() + id.size()) return value;
    uint32_t hash = 2166136261u;
    for (unsigned char c : id) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::vector<PortalSharedWindow> portalSharedWindows(const std::vector<PortalStream>& streams,
                                                    const std::set<uint32_t>& takenElsewhere) {
    std::vector<PortalSharedWindow> windows;
    std::set<uint32_t> taken = takenElsewhere;
    for (const PortalStream& stream : streams) {
        // A monitor the portal handed out beside the windows is no window of the catalog.
        if (stream.sourceType != 0 && stream.sourceType != platform::linux_bus::kPortalSourceWindow) continue;
        uint32_t number = sharedWindowNumber(stream);
        while (number == 0 || taken.contains(number)) ++number;
        taken.insert(number);
        PortalSharedWindow window;
        window.windowID = number;
        window.nodeID = stream.nodeID;
        window.title = "Window " + std::to_string(windows.size() + 1);
        if (stream.size && stream.size->first > 0 && stream.size->second > 0) {
            window.width = stream.size->first;
            window.height = stream.size->second;
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

std::string PortalWindowShares::tokenKey(const std::string& deviceID) {
    return "PortalRestoreToken.windows." + deviceID;
}

Result<PortalWindowShare, PortalStartError> PortalWindowShares::share(const std::string& deviceID,
                                                                       const std::string& deviceName,
                                                                       std::shared_ptr<PortalCancellation> cancellation) {
    // One question to the owner per device at a time: another listing of the device (its catalog's, a
    // peek's) waits for that answer and takes it, unless its own wait is cut short.
    {
        std::unique_lock lock(lock_);
        while (asking_.contains(deviceID)) {
            if (cancellation && cancellation->cancelled())
                return unexpected(PortalStartError{PortalStartError::Kind::failed,
                                                   "the wait for the owner's choice of windows was cut short", 0,
                                                   false, true});
            asked_.wait_for(lock, kAskingRecheck);
        }
        asking_.insert(deviceID);
    }
    auto answer = [&]() -> Result<PortalWindowShare, PortalStartError> {
        if (auto kept = live(deviceID)) return *kept;
        {
            std::lock_guard lock(lock_);
            if (auto refusal = refusals_.find(deviceID); refusal != refusals_.end()) return unexpected(refusal->second);
        }
        return start(deviceID, deviceName, std::move(cancellation));
    }();
    {
        std::lock_guard lock(lock_);
        asking_.erase(deviceID);
    }
    asked_.notify_all();
    return answer;
}

Result<PortalWindowShare, PortalStartError> PortalWindowShares::start(const std::string& deviceID,
                                                                       const std::string& deviceName,
                                                                       std::shared_ptr<PortalCancellation> cancellation) {
    // A desktop without the portal offers no window sources either.
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    if (!opened)
        return unexpected(PortalStartError{PortalStartError::Kind::windowsUnavailable,
                                           "the desktop portal is unavailable: " + opened.error().message});
    std::shared_ptr<PortalSession> session = std::move(opened).value();
    if (!(session->availableSourceTypes() & platform::linux_bus::kPortalSourceWindow))
        return unexpected(PortalStartError{PortalStartError::Kind::windowsUnavailable,
                                           "the desktop portal offers no window sources"});
    const std::string key = tokenKey(deviceID);
    std::optional<std::string> token;
    // A device nobody can tell apart from another keeps no grant.
    const bool keeps = options_.defaults && !deviceID.empty();
    if (keeps) token = options_.defaults->optionalString(key);
    if (!token) log("desktop portal: " + deviceName + " asks for windows; the owner chooses which to share");
    auto granted = session->start({.windows = true,
                                   .input = false,
                                   .restoreToken = token,
                                   .cancellation = std::move(cancellation)});
    if (!granted) {
        if (granted.error().kind == PortalStartError::Kind::refused) {
            std::lock_guard lock(lock_);
            refusals_[deviceID] = granted.error();
        }
        return unexpected(granted.error());
    }
    if (granted->askedAgain)
        log("desktop portal: the windows kept for " + deviceName + " were no longer shared; the owner was asked again");
    if (portalSharedWindows(granted->streams).empty()) {
        session->close();
        return unexpected(PortalStartError{PortalStartError::Kind::failed, "the desktop portal shared no window"});
    }
    if (keeps) {
        if (granted->restoreToken) options_.defaults->setString(key, *granted->restoreToken);
        else if (token) options_.defaults->remove(key);
    }
    PortalWindowShare share{session, {}};
    std::shared_ptr<PortalSession> replaced;
    {
        std::lock_guard lock(lock_);
        refusals_.erase(deviceID);
        std::set<uint32_t> taken;
        for (const auto& [device, other] : live_)
            if (device != deviceID)
                for (const PortalSharedWindow& window : other.windows) taken.insert(window.windowID);
        share.windows = portalSharedWindows(granted->streams, taken);
        auto found = live_.find(deviceID);
        if (found != live_.end()) replaced = std::move(found->second.session);
        live_[deviceID] = share;
    }
    if (replaced) replaced->close();
    return share;
}

std::optional<PortalWindowShare> PortalWindowShares::live(const std::string& deviceID) {
    std::optional<PortalWindowShare> share;
    {
        std::lock_guard lock(lock_);
        if (auto found = live_.find(deviceID); found != live_.end()) share = found->second;
    }
    if (!share || !share->session->closedByPortal()) return share;
    {
        std::lock_guard lock(lock_);
        if (auto found = live_.find(deviceID); found != live_.end() && found->second.session == share->session)
            live_.erase(found);
    }
    share->session->close();
    return std::nullopt;
}

std::optional<PortalWindowStream> PortalWindowShares::stream(uint32_t windowID) {
    std::lock_guard lock(lock_);
    for (const auto& [device, share] : live_)
        for (const PortalSharedWindow& window : share.windows)
            if (window.windowID == windowID) return PortalWindowStream{share.session, window.nodeID};
    return std::nullopt;
}

void PortalWindowShares::end(const std::string& deviceID) {
    std::shared_ptr<PortalSession> ended;
    {
        std::lock_guard lock(lock_);
        auto found = live_.find(deviceID);
        if (found == live_.end()) return;
        ended = std::move(found->second.session);
        live_.erase(found);
    }
    ended->close();
}

std::shared_ptr<void> PortalWindowShares::hold(const std::string& deviceID) {
    {
        std::lock_guard lock(lock_);
        ++holders_[deviceID];
    }
    return std::shared_ptr<void>(nullptr, [this, deviceID](void*) {
        bool last = false;
        {
            std::lock_guard lock(lock_);
            last = --holders_[deviceID] == 0;
            if (last) {
                holders_.erase(deviceID);
                refusals_.erase(deviceID);
            }
        }
        if (last) end(deviceID);
    });
}

bool PortalWindowShares::offersWindows() const {
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    return opened && ((*opened)->availableSourceTypes() & platform::linux_bus::kPortalSourceWindow);
}

}  // namespace velkora
