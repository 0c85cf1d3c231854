/*
 * Keeps, for each device, the windows and monitors the owner granted it through the desktop
 * portal, and the portal sessions they stream from. A listing calls `share`, which gives the live
 * share, a remembered refusal or stop, or else starts a grant; `shareMore` adds further grants,
 * each with its own session. Restore tokens go to the user defaults, so that a later run can take
 * the grants again. One lock guards the maps, functions ending in `Locked` expect it held, and
 * sessions are started, polled and closed outside it. Captures look their streams up here and
 * report sizes and closed windows back.
 */
#include "platform/linux/portal/PortalWindowShares.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

using platform::linux_bus::PortalCancellation;
using platform::linux_bus::PortalGrant;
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
    // Both tests are needed: "12ab" parses as 12 but stops early, and "4294967296" does not fit 32
    // bits. Either is hashed instead, while "42" gives 42.
    if (error == std::errc() && end == id.data() + id.size()) return value;
    uint32_t hash = 2166136261u;
    for (unsigned char c : id) {
        // The bytes are read unsigned, so one above 127 is not sign-extended into the hash; the
        // multiplication wraps at 32 bits by intent.
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// The monitors among a grant's streams.
std::vector<PortalSharedMonitor> portalSharedMonitors(const std::vector<PortalStream>& streams,
                                                      const std::shared_ptr<PortalSession>& session) {
    std::vector<PortalSharedMonitor> monitors;
    for (const PortalStream& stream : streams) {
        if (stream.sourceType != platform::linux_bus::kPortalSourceMonitor) continue;
        PortalSharedMonitor monitor{session, stream.nodeID, std::nullopt, std::nullopt};
        // Bounds need both position and size. A monitor without them still counts as shared, but
        // `sharedDisplays` cannot match it to a display.
        if (stream.position && stream.size)
            monitor.bounds = PixelRect{stream.position->first, stream.position->second, stream.size->first, stream.size->second};
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

PortalStartError cutShort() {
    return PortalStartError{PortalStartError::Kind::failed, "the wait for the owner's choice of windows was cut short", 0,
                            false, true};
}

}  // namespace

std::vector<PortalSharedWindow> portalSharedWindows(const std::vector<PortalStream>& streams,
                                                    const std::set<uint32_t>& takenElsewhere, size_t firstTitle,
                                                    const std::map<std::string, PortalRestoredWindow>& restored) {
    std::vector<PortalSharedWindow> windows;
    std::set<uint32_t> taken = takenElsewhere;
    for (const PortalStream& stream : streams) {
        // A monitor the portal handed out beside the windows is no window of the catalog.
        if (stream.sourceType != 0 && stream.sourceType != platform::linux_bus::kPortalSourceWindow) continue;
        // The id only proposes a number: zero and numbers in use move on to the next free one. Two
        // streams with the id "7" become 7 and 8, and a taken 4294967295 wraps to 0, which is
        // skipped, and ends at 1 if that is free.
        uint32_t number = sharedWindowNumber(stream);
        while (number == 0 || taken.contains(number)) ++number;
        taken.insert(number);
        PortalSharedWindow window;
        window.windowID = number;
        window.nodeID = stream.nodeID;
        // Counts the windows accepted so far, not the streams, so a monitor in between leaves no
        // gap. With `firstTitle` 3 the second window is "Shared window 4". A restored title
        // replaces this only when it is not empty.
        window.title = "Shared window " + std::to_string(firstTitle + windows.size());
        if (const auto named = stream.id ? restored.find(*stream.id) : restored.end(); named != restored.end()) {
            if (!named->second.title.empty()) window.title = named->second.title;
            window.appID = named->second.appID;
        }
        if (stream.size && stream.size->first > 0 && stream.size->second > 0) {
            window.width = stream.size->first;
            window.height = stream.size->second;
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

// Only windows of later grants have an entry; every other number, even one the share does not
// hold, gives the first grant's session. Callers therefore ask only for windows they found in the
// share.
std::shared_ptr<PortalSession> PortalWindowShare::sessionOf(uint32_t windowID) const {
    const auto later = laterSessions.find(windowID);
    return later == laterSessions.end() ? session : later->second;
}

// Lists each session once, though several windows and monitors may stream from the same one, so
// that callers poll and close it once.
std::vector<std::shared_ptr<PortalSession>> PortalWindowShare::sessions() const {
    std::vector<std::shared_ptr<PortalSession>> all{session};
    for (const auto& [window, later] : laterSessions)
        if (std::find(all.begin(), all.end(), later) == all.end()) all.push_back(later);
    for (const PortalSharedMonitor& monitor : monitors)
        if (std::find(all.begin(), all.end(), monitor.session) == all.end()) all.push_back(monitor.session);
    return all;
}

std::string PortalWindowShares::tokenKey(const std::string& deviceID) {
    return "PortalRestoreToken.windows." + deviceID;
}

std::string PortalWindowShares::laterTokensKey(const std::string& deviceID) { return tokenKey(deviceID) + ".later"; }

// Waits while any device is being asked, not only this one. The wait wakes at intervals because a
// cancellation does not signal `asked_`. The cancellation is looked at only while waiting: with
// nobody asking, the turn is taken at once. Each true answer must be paired with `endAsking`, or
// later callers wait until they are cancelled.
bool PortalWindowShares::beginAsking(const std::string& deviceID, const std::shared_ptr<PortalCancellation>& cancellation) {
    std::unique_lock lock(lock_);
    while (!asking_.empty()) {
        if (cancellation && cancellation->cancelled()) return false;
        asked_.wait_for(lock, kAskingRecheck);
    }
    asking_.insert(deviceID);
    return true;
}

void PortalWindowShares::endAsking(const std::string& deviceID) {
    {
        std::lock_guard lock(lock_);
        asking_.erase(deviceID);
    }
    // All waiters are woken, since each has to check again for itself; one takes the turn and the
    // others go back to waiting.
    asked_.notify_all();
}

Result<PortalWindowShare, PortalStartError> PortalWindowShares::share(const std::string& deviceID,
                                                                       const std::string& deviceName,
                                                                       std::shared_ptr<PortalCancellation> cancellation) {
    // One question to the owner at a time: another listing (the device's catalog's, a peek's, another
    // device's) waits for that answer, and the device's takes it, unless its own wait is cut short.
    if (!beginAsking(deviceID, cancellation)) return unexpected(cutShort());
    {
        std::lock_guard lock(lock_);
        names_[deviceID] = deviceName;
    }
    // A lambda, so that each of its returns still passes through `endAsking` below.
    auto answer = [&]() -> Result<PortalWindowShare, PortalStartError> {
        // Comes first because `live` is what notices sessions the portal closed, and it may fill
        // `stopped_`, which is read next.
        if (auto kept = live(deviceID)) return *kept;
        {
            std::lock_guard lock(lock_);
            // A refusal stays the answer until the device's last hold goes, so repeated listings
            // do not open the chooser again and again.
            if (auto refusal = refusals_.find(deviceID); refusal != refusals_.end()) return unexpected(refusal->second);
            // The owner stopped sharing with the device: the share stands as it is, without asking.
            if (stopped_.contains(deviceID)) return shownLocked(deviceID, PortalWindowShare{});
        }
        return start(deviceID, deviceName, std::move(cancellation));
    }();
    endAsking(deviceID);
    return answer;
}

Result<PortalWindowShare, PortalStartError> PortalWindowShares::shareMore(const std::string& deviceID,
                                                                           const std::string& deviceName,
                                                                           std::shared_ptr<PortalCancellation> cancellation) {
    if (!beginAsking(deviceID, cancellation)) return unexpected(cutShort());
    {
        std::lock_guard lock(lock_);
        names_[deviceID] = deviceName;
    }
    auto answer = [&]() -> Result<PortalWindowShare, PortalStartError> {
        // `live` is asked before `stopped_` is read, so a share the owner ended just now counts as
        // stopped and not as missing. A device with neither is turned away before the owner is
        // bothered.
        const bool sharing = live(deviceID).has_value();
        bool stopped = false;
        {
            std::lock_guard lock(lock_);
            stopped = stopped_.contains(deviceID);
        }
        if (!sharing && !stopped)
            return unexpected(PortalStartError{PortalStartError::Kind::failed, "the device shares no windows now"});
        log("desktop portal: " + deviceName + " asks for more windows; the owner chooses which to share");
        auto started = askOwner(deviceID, deviceName, std::move(cancellation), true);
        if (!started) return unexpected(started.error());
        auto& [session, grant] = *started;
        const bool keeps = options_.defaults && !deviceID.empty();
        // The owner may take long to choose, so the share is looked up again here. Is it live, the
        // grant joins it and its token is added to the later ones; was everything stopped, the
        // grant becomes the first; otherwise the device left meanwhile, and the session is closed
        // since nobody would hold it.
        if (joinShare(deviceID, session, grant)) {
            if (keeps && grant.restoreToken) {
                nlohmann::json kept = options_.defaults->value(laterTokensKey(deviceID)).value_or(nlohmann::json::array());
                if (!kept.is_array()) kept = nlohmann::json::array();
                kept.push_back(*grant.restoreToken);
                options_.defaults->set(laterTokensKey(deviceID), kept);
            }
        } else if (stopped) {
            // Every earlier grant was stopped: this one is the device's first now.
            shareAnew(deviceID, session, grant);
            if (keeps) {
                if (grant.restoreToken) options_.defaults->setString(tokenKey(deviceID), *grant.restoreToken);
                options_.defaults->remove(laterTokensKey(deviceID));
            }
        } else {
            session->close();
            return unexpected(PortalStartError{PortalStartError::Kind::failed, "the device's share ended meanwhile"});
        }
        // Read again through `live`, so the answer has the sizes captures have seen and the
        // windows still stopped.
        if (auto share = live(deviceID)) return *share;
        return unexpected(PortalStartError{PortalStartError::Kind::failed, "the device's share ended meanwhile"});
    }();
    endAsking(deviceID);
    return answer;
}

// Opens a session and starts it, with a token to take a kept grant again or without one to have
// the owner choose. Missing portal and missing window sources both become `windowsUnavailable`,
// which the listing reports as ENOTSUP. On success the caller owns the open session and has to put
// it into a share or close it.
Result<std::pair<std::shared_ptr<PortalSession>, PortalGrant>, PortalStartError> PortalWindowShares::startWindows(
    const std::optional<std::string>& token, std::shared_ptr<PortalCancellation> cancellation,
    const std::function<void(bool)>& choosing, bool monitorsToo) {
    // A desktop without the portal offers no window sources either.
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    if (!opened)
        return unexpected(PortalStartError{PortalStartError::Kind::windowsUnavailable,
                                           "the desktop portal is unavailable: " + opened.error().message});
    std::shared_ptr<PortalSession> session = std::move(opened).value();
    if (!(session->availableSourceTypes() & platform::linux_bus::kPortalSourceWindow))
        return unexpected(PortalStartError{PortalStartError::Kind::windowsUnavailable,
                                           "the desktop portal offers no window sources"});
    if (choosing) choosing(true);
    auto granted = session->start({.windows = true,
                                   .monitorsToo = monitorsToo,
                                   .input = false,
                                   .restoreToken = token,
                                   .cancellation = std::move(cancellation)});
    // Called before the result is looked at, so whoever was told that the owner is being asked
    // also hears the end of it when the start fails.
    if (choosing) choosing(false);
    if (!granted) return unexpected(granted.error());
    // A grant with nothing to show is a failure. Monitors alone are enough only when they were
    // asked for, as `shareMore` does.
    if (portalSharedWindows(granted->streams).empty() && (!monitorsToo || portalSharedMonitors(granted->streams, session).empty())) {
        session->close();
        return unexpected(PortalStartError{PortalStartError::Kind::failed, "the desktop portal shared no window"});
    }
    return std::pair{std::move(session), std::move(granted).value()};
}

Result<std::pair<std::shared_ptr<PortalSession>, PortalGrant>, PortalStartError> PortalWindowShares::askOwner(
    const std::string& deviceID, const std::string& deviceName, std::shared_ptr<PortalCancellation> cancellation,
    bool monitorsToo) {
    return startWindows(std::nullopt, std::move(cancellation), [&](bool asking) {
        if (options_.ownerAsked) options_.ownerAsked(deviceID, deviceName, asking);
    }, monitorsToo);
}

// Numbers have to differ across devices, because `stream` finds a window by its number alone. The
// device's own are left out, as its share is about to be replaced; `joinShare` adds them itself.
// Stopped windows reserve nothing, so one shared again can get its number back.
std::set<uint32_t> PortalWindowShares::takenLocked(const std::string& except) const {
    std::set<uint32_t> taken;
    for (const auto& [device, other] : live_)
        if (device != except)
            for (const PortalSharedWindow& window : other.windows) taken.insert(window.windowID);
    return taken;
}

std::map<std::string, PortalRestoredWindow> PortalWindowShares::restoredWindows(const PortalGrant& grant) const {
    if (!grant.restoreToken) return {};
    return portalRestoredWindows(options_.busAddress, *grant.restoreToken);
}

bool PortalWindowShares::joinShare(const std::string& deviceID, std::shared_ptr<PortalSession> session,
                                   const PortalGrant& grant) {
    // Looked up before the lock is taken, as in `shareAnew` and `start`, so that other callers do
    // not wait for it.
    const auto restored = restoredWindows(grant);
    std::lock_guard lock(lock_);
    auto found = live_.find(deviceID);
    if (found == live_.end()) return false;
    std::set<uint32_t> taken = takenLocked(deviceID);
    PortalWindowShare& share = found->second;
    for (const PortalSharedWindow& window : share.windows) taken.insert(window.windowID);
    auto& stopped = stopped_[deviceID];
    // Titles go on from what the share holds: with two windows there, the first new one is "Shared
    // window 3". Each new window is tied to its own session, and one that comes back under a
    // stopped number is no longer listed as stopped.
    for (PortalSharedWindow& window : portalSharedWindows(grant.streams, taken, share.windows.size() + 1, restored)) {
        share.laterSessions[window.windowID] = session;
        stopped.erase(window.windowID);
        share.windows.push_back(std::move(window));
    }
    // The lookup above creates an entry where there was none. An empty one has to go, since
    // `share` and `shareMore` take the mere entry as a sign that the owner stopped sharing.
    if (stopped.empty()) stopped_.erase(deviceID);
    for (PortalSharedMonitor& monitor : portalSharedMonitors(grant.streams, session)) share.monitors.push_back(std::move(monitor));
    if (grant.restoreToken) tokens_[session.get()] = *grant.restoreToken;
    return true;
}

// Puts the grant in as the device's first, with titles counted from 1. It closes no earlier
// session, so it is for a device without a live share, which `shareMore` knows from `joinShare`
// having failed.
void PortalWindowShares::shareAnew(const std::string& deviceID, std::shared_ptr<PortalSession> session,
                                   const PortalGrant& grant) {
    const auto restored = restoredWindows(grant);
    std::lock_guard lock(lock_);
    PortalWindowShare share{session, portalSharedWindows(grant.streams, takenLocked(deviceID), 1, restored), {}, {},
                            portalSharedMonitors(grant.streams, session)};
    auto& stopped = stopped_[deviceID];
    for (const PortalSharedWindow& window : share.windows) stopped.erase(window.windowID);
    if (stopped.empty()) stopped_.erase(deviceID);
    if (grant.restoreToken) tokens_[session.get()] = *grant.restoreToken;
    live_[deviceID] = std::move(share);
}

Result<PortalWindowShare, PortalStartError> PortalWindowShares::start(const std::string& deviceID,
                                                                       const std::string& deviceName,
                                                                       std::shared_ptr<PortalCancellation> cancellation) {
    const std::string key = tokenKey(deviceID);
    std::optional<std::string> token;
    // A device nobody can tell apart from another keeps no grant.
    const bool keeps = options_.defaults && !deviceID.empty();
    if (keeps) token = options_.defaults->optionalString(key);
    if (!token) log("desktop portal: " + deviceName + " asks for windows; the owner chooses which to share");
    auto started = token ? startWindows(token, cancellation) : askOwner(deviceID, deviceName, cancellation);
    if (!started) {
        // Only a refusal is remembered. After a timeout, a cancelled wait or another failure the
        // next listing tries again.
        if (started.error().kind == PortalStartError::Kind::refused) {
            std::lock_guard lock(lock_);
            refusals_[deviceID] = started.error();
        }
        return unexpected(started.error());
    }
    auto& [session, granted] = *started;
    if (granted.askedAgain)
        log("desktop portal: the windows kept for " + deviceName + " were no longer shared; the owner was asked again");
    if (keeps) {
        // A restore token serves once, so the one that came with this grant replaces it. Without a
        // new one the used token is removed, as it would restore nothing.
        if (granted.restoreToken) options_.defaults->setString(key, *granted.restoreToken);
        else if (token) options_.defaults->remove(key);
    }
    // The grants of windows shared later go with the first one: taken again after it, else forgotten.
    nlohmann::json laterTokens = nlohmann::json::array();
    // Later grants are taken again only when the first one was restored without asking. If the
    // owner had to choose anew, that choice stands for the whole share.
    if (keeps && token && !granted.askedAgain)
        if (auto kept = options_.defaults->value(laterTokensKey(deviceID)); kept && kept->is_array()) laterTokens = *kept;
    // Removed from the defaults before they are tried; those that join again are written back at
    // the end with their new tokens.
    if (keeps) options_.defaults->remove(laterTokensKey(deviceID));
    PortalWindowShare share{session, {}, {}, {}, portalSharedMonitors(granted.streams, session)};
    std::vector<std::shared_ptr<PortalSession>> replaced;
    const auto restored = restoredWindows(granted);
    {
        std::lock_guard lock(lock_);
        refusals_.erase(deviceID);
        // Numbered under the same lock that stores the share, so no other device can take one of
        // the numbers in between.
        share.windows = portalSharedWindows(granted.streams, takenLocked(deviceID), 1, restored);
        auto found = live_.find(deviceID);
        if (found != live_.end()) replaced = found->second.sessions();
        for (const auto& gone : replaced) tokens_.erase(gone.get());
        if (granted.restoreToken) tokens_[session.get()] = *granted.restoreToken;
        // Stored as a copy, because the local share is still the answer at the end if the live one
        // is gone by then.
        live_[deviceID] = share;
    }
    for (const auto& session : replaced) session->close();
    nlohmann::json stillKept = nlohmann::json::array();
    for (const auto& later : laterTokens) {
        if (!later.is_string()) continue;
        // Each later grant is a session of its own. One that fails is logged and skipped without
        // harm to the others, whereas a failed join means the device's share has ended, so this
        // session is closed and the loop left.
        auto again = startWindows(later.get<std::string>(), cancellation);
        if (!again) {
            log("desktop portal: windows shared later with " + deviceName + " were not taken again: " + again.error().message);
            continue;
        }
        if (again->second.askedAgain)
            log("desktop portal: windows shared later with " + deviceName + " were no longer shared; the owner was asked again");
        if (!joinShare(deviceID, again->first, again->second)) {
            again->first->close();
            break;
        }
        if (again->second.restoreToken) stillKept.push_back(*again->second.restoreToken);
    }
    if (keeps && !stillKept.empty()) options_.defaults->set(laterTokensKey(deviceID), stillKept);
    if (auto kept = live(deviceID)) return *kept;
    std::lock_guard lock(lock_);
    return shownLocked(deviceID, share);
}

// Works on a copy, so the live share keeps the sizes the portal gave. A window granted at 800x600
// whose capture saw 780x560 is shown as 780x560.
PortalWindowShare PortalWindowShares::shownLocked(const std::string& deviceID, PortalWindowShare share) const {
    for (PortalSharedWindow& window : share.windows)
        if (auto seen = seenSizes_.find(window.windowID); seen != seenSizes_.end())
            std::tie(window.width, window.height) = seen->second;
    share.noLongerShared.clear();
    if (auto stopped = stopped_.find(deviceID); stopped != stopped_.end())
        for (const auto& [number, window] : stopped->second) share.noLongerShared.push_back(window);
    return share;
}

// Takes the ended sessions out of the share together with their windows, monitors and tokens. It
// compares sessions, not positions, so a share replaced since they were polled loses nothing else.
// The sessions are not closed here: `live` does that after letting go of the lock.
void PortalWindowShares::dropStoppedLocked(const std::string& deviceID,
                                           const std::vector<std::shared_ptr<PortalSession>>& ended) {
    auto found = live_.find(deviceID);
    if (found == live_.end() || ended.empty()) return;
    PortalWindowShare& share = found->second;
    const auto isEnded = [&](const std::shared_ptr<PortalSession>& session) {
        return std::find(ended.begin(), ended.end(), session) != ended.end();
    };
    // The entry is made even if only monitors ended. It then stays empty but still tells `share`
    // not to ask the owner again.
    auto& stopped = stopped_[deviceID];
    std::string titles;
    for (const PortalSharedWindow& window : share.windows)
        if (isEnded(share.sessionOf(window.windowID))) {
            stopped[window.windowID] = window;
            seenSizes_.erase(window.windowID);
            titles += (titles.empty() ? "" : ", ") + window.title;
        }
    // Windows go before `laterSessions`: without its entry there, a later window would be taken
    // for one of the first session and judged by that.
    std::erase_if(share.windows, [&](const PortalSharedWindow& window) { return isEnded(share.sessionOf(window.windowID)); });
    std::erase_if(share.laterSessions, [&](const auto& later) { return isEnded(later.second); });
    std::erase_if(share.monitors, [&](const PortalSharedMonitor& monitor) { return isEnded(monitor.session); });
    // A stopped grant is never taken again. The grants after the first go with it, so the first that is
    // left takes its place.
    const bool keeps = options_.defaults && !deviceID.empty();
    std::vector<std::string> forgotten;
    for (const auto& session : ended)
        if (auto token = tokens_.find(session.get()); token != tokens_.end()) {
            forgotten.push_back(token->second);
            tokens_.erase(token);
        }
    // With first session F and later L (windows 3 and 4) and M (window 5), the end of F makes,
    // say, L the first: 3 and 4 lose their entries and fall back to it, and 5 stays with M. If no
    // later window is left, a remaining monitor's session takes the place.
    if (isEnded(share.session)) {
        share.session.reset();
        if (!share.laterSessions.empty()) {
            share.session = share.laterSessions.begin()->second;
            std::erase_if(share.laterSessions, [&](const auto& later) { return later.second == share.session; });
        } else if (!share.monitors.empty()) {
            share.session = share.monitors.front().session;
        }
        if (keeps) {
            // The stored first token follows the session that moved up, and leaves the later list
            // so that the same grant is not restored twice. If that session has no token, or none
            // is left, the stored one is removed.
            if (auto token = share.session ? tokens_.find(share.session.get()) : tokens_.end(); token != tokens_.end()) {
                options_.defaults->setString(tokenKey(deviceID), token->second);
                forgotten.push_back(token->second);  // no longer one of the later grants
            } else {
                options_.defaults->remove(tokenKey(deviceID));
            }
        }
    }
    if (keeps) {
        nlohmann::json later = options_.defaults->value(laterTokensKey(deviceID)).value_or(nlohmann::json::array());
        if (later.is_array()) {
            nlohmann::json left = nlohmann::json::array();
            for (const auto& token : later)
                if (!token.is_string() || std::find(forgotten.begin(), forgotten.end(), token.get<std::string>()) == forgotten.end())
                    left.push_back(token);
            if (left.empty()) options_.defaults->remove(laterTokensKey(deviceID));
            else options_.defaults->set(laterTokensKey(deviceID), left);
        }
    }
    const auto name = names_.find(deviceID);
    log("desktop portal: the owner stopped sharing " + (titles.empty() ? std::string("windows") : titles) + " with " +
        (name == names_.end() ? std::string("a device") : name->second) + "; they are not shared again until asked for");
    // Done last, as `share` refers into this entry. No session here means that neither windows nor
    // monitors are left.
    if (!share.session) live_.erase(found);
}

// Polls in three steps: the sessions are copied under the lock, asked without it, and the ended
// ones dropped under it again. `ended` keeps those sessions alive until they are closed, so their
// addresses, which are the keys of `tokens_`, cannot be reused while the tokens are erased.
std::optional<PortalWindowShare> PortalWindowShares::live(const std::string& deviceID) {
    std::vector<std::shared_ptr<PortalSession>> sessions;
    {
        std::lock_guard lock(lock_);
        if (auto found = live_.find(deviceID); found != live_.end()) sessions = found->second.sessions();
    }
    // Each session reads what the portal sent it meanwhile, outside the lock.
    std::vector<std::shared_ptr<PortalSession>> ended;
    for (const auto& session : sessions)
        if (session->closedByPortal()) ended.push_back(session);
    std::optional<PortalWindowShare> share;
    {
        std::lock_guard lock(lock_);
        dropStoppedLocked(deviceID, ended);
        if (auto found = live_.find(deviceID); found != live_.end()) share = shownLocked(deviceID, found->second);
    }
    for (const auto& session : ended) session->close();
    return share;
}

std::optional<PortalWindowStream> PortalWindowShares::stream(uint32_t windowID) {
    std::lock_guard lock(lock_);
    for (const auto& [device, share] : live_)
        for (const PortalSharedWindow& window : share.windows)
            if (window.windowID == windowID) return PortalWindowStream{share.sessionOf(windowID), window.nodeID};
    return std::nullopt;
}

// Matches shared monitors to displays by exactly equal bounds and notes the match in the share,
// which `displayStream` relies on. Until this has run for a device, none of its monitors can be
// found by display number.
std::set<uint32_t> PortalWindowShares::sharedDisplays(const std::string& deviceID, const std::vector<MonitorDescription>& displays) {
    std::set<uint32_t> shared;
    std::lock_guard lock(lock_);
    auto found = live_.find(deviceID);
    if (found == live_.end()) return shared;
    for (PortalSharedMonitor& monitor : found->second.monitors) {
        // An earlier match is forgotten first, since the displays may have been rearranged since.
        monitor.displayID.reset();
        if (!monitor.bounds) continue;
        for (const MonitorDescription& display : displays)
            if (display.bounds == *monitor.bounds && !shared.contains(display.displayID)) {
                monitor.displayID = display.displayID;
                shared.insert(display.displayID);
                break;
            }
    }
    return shared;
}

std::optional<PortalWindowStream> PortalWindowShares::displayStream(uint32_t displayID) {
    std::lock_guard lock(lock_);
    for (const auto& [device, share] : live_)
        for (const PortalSharedMonitor& monitor : share.monitors)
            if (monitor.displayID == displayID) return PortalWindowStream{monitor.session, monitor.nodeID};
    return std::nullopt;
}

void PortalWindowShares::sawWindowSize(uint32_t windowID, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        // A size is kept only for a window some share still holds, so a late report from a capture
        // leaves nothing behind for a number that is gone.
        for (const auto& [device, share] : live_)
            for (const PortalSharedWindow& window : share.windows)
                if (window.windowID == windowID) {
                    const std::pair size{width, height};
                    // Compared before it is stored. A first report finds a fresh 0x0 entry, which
                    // differs from any size let through above, so it is logged too.
                    changed = seenSizes_[windowID] != size;
                    seenSizes_[windowID] = size;
                }
    }
    if (changed)
        log("desktop portal: shared window " + std::to_string(windowID) + " is " + std::to_string(width) + "x" +
            std::to_string(height));
}

// The window closed, which is not the owner stopping the share: it is not listed as stopped, and
// the session stays open even if this was its last window. The seen size goes too, so that a later
// window under the same number does not inherit it.
void PortalWindowShares::windowGone(uint32_t windowID) {
    std::lock_guard lock(lock_);
    for (auto& [device, share] : live_) {
        const auto before = share.windows.size();
        std::erase_if(share.windows, [&](const PortalSharedWindow& window) { return window.windowID == windowID; });
        if (share.windows.size() == before) continue;
        share.laterSessions.erase(windowID);
        seenSizes_.erase(windowID);
        return;
    }
}

// Leaves the tokens in the defaults, unlike a stop by the owner, so the device's next listing can
// take its grants again.
void PortalWindowShares::end(const std::string& deviceID) {
    std::vector<std::shared_ptr<PortalSession>> ended;
    {
        std::lock_guard lock(lock_);
        auto found = live_.find(deviceID);
        if (found == live_.end()) return;
        ended = found->second.sessions();
        for (const PortalSharedWindow& window : found->second.windows) seenSizes_.erase(window.windowID);
        for (const auto& session : ended) tokens_.erase(session.get());
        live_.erase(found);
    }
    for (const auto& session : ended) session->close();
}

std::shared_ptr<void> PortalWindowShares::hold(const std::string& deviceID) {
    {
        std::lock_guard lock(lock_);
        ++holders_[deviceID];
    }
    // The pointer holds null, yet its deleter still runs when the last copy goes, which makes it a
    // plain counter. With two holds the first release leaves 1 and the share lives on; the second
    // ends it and forgets refusals and stops, so a returning device may ask anew. The deleter uses
    // `this`, so no hold may outlive this object.
    return std::shared_ptr<void>(nullptr, [this, deviceID](void*) {
        bool last = false;
        {
            std::lock_guard lock(lock_);
            last = --holders_[deviceID] == 0;
            if (last) {
                holders_.erase(deviceID);
                refusals_.erase(deviceID);
                stopped_.erase(deviceID);
            }
        }
        // Outside the block above, since `end` takes the lock itself.
        if (last) end(deviceID);
    });
}

// Only opens a session and reads its source types. Nothing is started, so the owner is not asked.
bool PortalWindowShares::offersWindows() const {
    auto opened = PortalSession::open(options_.busAddress, options_.timeout);
    return opened && ((*opened)->availableSourceTypes() & platform::linux_bus::kPortalSourceWindow);
}

}  // namespace velkora
