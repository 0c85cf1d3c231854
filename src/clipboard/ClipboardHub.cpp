/*
 * Keeps one record per device session and works out from settings, stored policy and the owner's
 * answers whether clipboard copies may flow, and which way. Messages enter through handleMessage,
 * which refreshes the record before acting on the op; a join leads to authorize, which settles the
 * grant at once or asks the owner, whose answer returns through decideConsent. Permission is
 * computed afresh by isActive, mayServe and mayTake from the grant, the settings and the policy,
 * so it is not cached anywhere. Code that changes one of these inputs therefore also has to tell
 * the peer with sendState, drop fetches that lost their basis and call updatePolling.
 */
#include "clipboard/ClipboardHub.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

using clipkeys::acceptedMaxBytes;
constexpr const char* kEnabledKey = clipkeys::kEnabled;
constexpr const char* kTypesKey = clipkeys::kTypes;
constexpr const char* kFilesKey = clipkeys::kFiles;
constexpr const char* kMaxBytesKey = clipkeys::kMaxBytes;
constexpr const char* kPausedKey = "clipboard.paused";
constexpr const char* kSeqKey = clipkeys::kSeq;
constexpr const char* kLamportKey = clipkeys::kLamport;
constexpr int64_t kDefaultMaxBytes = 10'000'000;

// A stored flag; anything but a JSON boolean reads as the fallback.
bool storedClipFlag(const UserDefaults& defaults, const char* key, bool fallback) {
    auto value = defaults.value(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Missing, non-integer and negative values all read as 0. Both integer forms must be handled,
// because the JSON library holds parsed non-negative numbers as unsigned and numbers set from an
// int64_t as signed: a signed 7 gives 7, a signed -5 gives 0.
uint64_t storedClipCounter(const UserDefaults& defaults, const char* key) {
    auto value = defaults.value(key);
    if (!value || !value->is_number_integer()) return 0;
    if (value->is_number_unsigned()) return value->get<uint64_t>();
    const int64_t v = value->get<int64_t>();
    return v < 1 ? 0 : uint64_t(v);
}

// The error code form keeps a file system failure from throwing out of the constructor or
// destructor; a folder that does not exist is no error.
void removeClipStagingRoot(const std::filesystem::path& root) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace

// The initializers depend on the order of the members in the class: defaults_ and stagingRoot_
// read services_, and sync_ reads defaults_. The defaults pointer is dereferenced here and must
// not be null.
ClipboardHub::ClipboardHub(Services services)
    : services_(std::move(services)),
      defaults_(*services_.defaults),
      stagingRoot_(services_.stagingRoot.value_or(paths::runtimeDir() / "Velkora-Clipboard")),
      sync_(services_.origin.value_or("mac"), storedClipCounter(defaults_, kSeqKey),
            std::min(storedClipCounter(defaults_, kLamportKey), kClipCounterLimit)),
      self_(std::make_shared<ClipboardHub*>(this)) {
    enabled_ = storedClipFlag(defaults_, kEnabledKey, false);
    // Only the exact string "text" narrows the types; any other stored string reads as all.
    types_ = defaults_.string(kTypesKey, "all") == "text" ? ClipTypes::text : ClipTypes::all;
    syncFiles_ = storedClipFlag(defaults_, kFilesKey, true);
    const int64_t stored = defaults_.integer(kMaxBytesKey, kDefaultMaxBytes);
    maxBytes_ = acceptedMaxBytes(stored) ? stored : kDefaultMaxBytes;
    paused_ = storedClipFlag(defaults_, kPausedKey, false);
    if (services_.pasteboard) lastChange_ = services_.pasteboard->changeCount();
    // Files from an earlier run go before any job exists that could own a folder here.
    removeClipStagingRoot(stagingRoot_);
    readAccess_ = services_.pasteboard ? services_.pasteboard->readAccess() : "allowed";
    if (services_.io) {
        io_ = services_.io;
    } else {
        // The hub owns a queue only when it was given none. io_ itself never owns, so an executor
        // passed in has to outlive the hub.
        ownIO_ = std::make_unique<SerialQueue>("drox.clipboard.io");
        io_ = ownIO_.get();
    }
}

// The pointer behind self_ is cleared first. Consent answers and fetch checks hold a weak_ptr to
// it, which can still be locked while this body runs, so the null is what stops them from calling
// into a hub that is being torn down.
ClipboardHub::~ClipboardHub() {
    *self_ = nullptr;
    if (poll_) poll_->cancel();
    for (auto& [id, job] : jobs_) {
        if (job.check) job.check->cancel();
        if (job.fd >= 0) ::close(job.fd);
    }
    removeClipStagingRoot(stagingRoot_);
}

// ---- Settings ----

void ClipboardHub::setEnabled(bool enabled) {
    // Sharing the clipboard widens every device's access: not while a device controls this computer. The
    // page that asked draws the switch off again.
    if (enabled && !enabled_ && anySessionHasEffectiveInput_ && anySessionHasEffectiveInput_()) return announce();
    enabled_ = enabled;
    defaults_.setBool(kEnabledKey, enabled);
    settingsChanged(!enabled);
}

void ClipboardHub::setTypes(ClipTypes types) {
    types_ = types;
    defaults_.setString(kTypesKey, std::string(rawValue(types)));
    // False leaves running fetches alone, here as for the file and size settings. acceptEvent
    // reads all three when it takes an event, so new values apply from the next copy on.
    settingsChanged(false);
}

void ClipboardHub::setSyncFiles(bool syncFiles) {
    syncFiles_ = syncFiles;
    defaults_.setBool(kFilesKey, syncFiles);
    settingsChanged(false);
}

void ClipboardHub::setMaxBytes(int64_t maxBytes) {
    // A refused size changes nothing and observers are not told.
    if (!acceptedMaxBytes(maxBytes)) return;
    maxBytes_ = maxBytes;
    defaults_.setInteger(kMaxBytesKey, maxBytes);
    settingsChanged(false);
}

void ClipboardHub::setPaused(bool paused) {
    paused_ = paused;
    defaults_.setBool(kPausedKey, paused);
    settingsChanged(paused);
}

void ClipboardHub::settingsChanged(bool stopTransfers) {
    if (stopTransfers) {
        // Jobs go before the cleaning, because cleanStaging spares the folders of jobs that are
        // still listed.
        cancelJobs([](const Job&) { return true; });
        cleanStaging();
    }
    for (auto& [id, peer] : peers_) {
        // A denied peer goes through authorize again too, so after a settings change the owner may
        // be asked about it once more, unless its stored policy settles the matter. A peer still
        // waiting for an answer only gets its state.
        if (enabled_ && peer.joined && peer.wants.on && (peer.grant == Grant::none || peer.grant == Grant::denied))
            authorize(peer);
        else
            sendState(peer);
    }
    updatePolling();
    announce();
}

ClipboardHub::ObserverID ClipboardHub::observe(std::function<void()> observer) {
    const ObserverID id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void ClipboardHub::unobserve(ObserverID id) { observers_.erase(id); }

void ClipboardHub::announce() {
    // The loop runs over a copy, so an observer may call observe or unobserve without breaking the
    // iteration. One removed during the round is still called in that round.
    auto observers = observers_;
    for (auto& [id, observer] : observers)
        if (observer) observer();
}

void ClipboardHub::setAnySessionHasEffectiveInput(std::function<bool()> check) {
    anySessionHasEffectiveInput_ = std::move(check);
}

void ClipboardHub::writeLog(std::string_view line) const {
    if (services_.log) services_.log(line);
    else log(line);
}

// ---- Peers ----

void ClipboardHub::handleMessage(const ClipboardPeerRef& ref, const nlohmann::json& message) {
    // The record is created or refreshed before the op is read, so even an unknown op leaves a
    // peer behind. It gets no access that way: isActive requires the joined flag, which only a
    // join sets.
    Peer& peer = upsertPeer(ref);
    auto op = clipwire::string(message, "op");
    if (!op) return;
    if (*op == "join") return join(peer, message);
    if (*op == "leave") return leave(peer);
    if (*op == "read") return handleRead(peer, message);
    if (*op == "data" || *op == "readEnd") return handleData(peer, message);
    if (*op == "event")
        if (auto event = ClipEvent::parse(message)) handleEvent(peer, std::move(*event));
}

ClipboardHub::Peer& ClipboardHub::upsertPeer(const ClipboardPeerRef& ref) {
    auto it = peers_.find(ref.sessionID);
    if (it == peers_.end()) {
        Peer peer;
        peer.sessionID = ref.sessionID;
        peer.peerID = ref.peerID;
        peer.name = ref.name;
        peer.generation = ref.generation;
        peer.send = ref.send;
        return peers_.emplace(ref.sessionID, std::move(peer)).first->second;
    }
    Peer& peer = it->second;
    // A new generation brings a new way to answer but keeps the grant; a different identity also
    // loses it. A device allowed for the session that returns with generation 4 instead of 3 stays
    // allowed, while another peerID under the same session starts at none. Going from no identity
    // to a known one counts as different.
    if (peer.generation != ref.generation || peer.peerID != ref.peerID) {
        if (peer.peerID != ref.peerID) {
            peer.grant = Grant::none;
            peer.sessionAllowed = false;
        }
        peer.generation = ref.generation;
        peer.peerID = ref.peerID;
        peer.send = ref.send;
    }
    peer.name = ref.name;
    return peer;
}

void ClipboardHub::join(Peer& peer, const nlohmann::json& message) {
    peer.joined = true;
    peer.wants = ClipJoinWishes::read(message);
    peer.seen = clipwire::readSeen(message, "seen");
    // Only the device's entry about itself is merged into the shared counters. What it says about
    // other origins stays in peer.seen.
    if (peer.peerID)
        if (auto own = peer.seen.find(*peer.peerID); own != peer.seen.end()) sync_.mergeSeen({*own});
    persistCounters();
    connectedNames_[peer.sessionID] = peer.name;
    authorize(peer);
    announce();
}

// The peer stays joined and a grant already given survives, so a later join need not ask the owner
// again. Only an open question is taken back.
void ClipboardHub::leave(Peer& peer) {
    peer.wants.on = false;
    // A device that turned its clipboard off asks no more: the owner's question goes with it.
    if (peer.grant == Grant::asking) {
        peer.grant = Grant::none;
        if (services_.consent) services_.consent->withdraw(peer.sessionID);
    }
    sendState(peer);
    cancelJobs([&](const Job& job) { return job.sessionID == peer.sessionID; });
    updatePolling();
}

void ClipboardHub::peerLeft(const std::string& sessionID) {
    auto it = peers_.find(sessionID);
    if (it == peers_.end()) return;
    it->second.joined = false;
    cancelJobs([&](const Job& job) { return job.sessionID == sessionID; });
    if (services_.consent) services_.consent->withdraw(sessionID);
    // If the grant stayed at asking, the next authorize would take the question as still open and
    // would not put it to the owner again.
    if (it->second.grant == Grant::asking) it->second.grant = Grant::none;
    updatePolling();
}

void ClipboardHub::removePeer(const std::string& sessionID) {
    if (!peers_.erase(sessionID)) return;
    connectedNames_.erase(sessionID);
    cancelJobs([&](const Job& job) { return job.sessionID == sessionID; });
    // Held events name their session only by identifier. Without the peer they could no longer be
    // fetched, so the offer shown to the user goes with them.
    if (alternative_ && alternative_->second == sessionID) {
        alternative_.reset();
        alternativeFrom_.reset();
    }
    if (waitingFilesEvent_ && waitingFilesEvent_->second == sessionID) {
        waitingFilesEvent_.reset();
        waitingFiles_.reset();
    }
    if (services_.consent) services_.consent->withdraw(sessionID);
    updatePolling();
    announce();
}

void ClipboardHub::prune(const std::set<std::string>& sessionIDs) {
    // Identifiers are copied first, since removePeer erases from the map being walked and goes on
    // using its argument after the erase.
    std::vector<std::string> gone;
    for (const auto& [id, peer] : peers_)
        if (!sessionIDs.contains(id)) gone.push_back(id);
    for (const auto& id : gone) removePeer(id);
}

// Both counters have to fit an int64_t: a larger one would be stored as negative and read back as
// 0 at the next start.
void ClipboardHub::persistCounters() {
    defaults_.setInteger(kSeqKey, int64_t(sync_.seq));
    defaults_.setInteger(kLamportKey, int64_t(sync_.lamport));
}

// ---- Consent ----

std::optional<ClipboardDevicePolicy> ClipboardHub::storedPolicy(const Peer& peer) const {
    // A session without an install identity has no policy, so it can be allowed only by the
    // owner's answer and only for the session.
    if (!peer.peerID) return std::nullopt;
    return ClipboardDevicePolicy::load(defaults_, *peer.peerID);
}

// The first rule that applies wins: stored always, stored block, an earlier yes in this session,
// then a question. With a policy of ask and sessionAllowed set, the grant becomes session and
// nobody is asked. While a question is open, further calls only repeat the state.
void ClipboardHub::authorize(Peer& peer) {
    if (!enabled_ || !peer.wants.on) {
        sendState(peer);
        return updatePolling();
    }
    const auto policy = storedPolicy(peer);
    if (policy && policy->access == ClipboardAccess::always) peer.grant = Grant::always;
    else if (policy && policy->access == ClipboardAccess::block) peer.grant = Grant::denied;
    else if (peer.sessionAllowed) peer.grant = Grant::session;
    else if (peer.grant != Grant::asking) {
        // The grant is set before the request, so an answer given inside that call would not be
        // overwritten.
        peer.grant = Grant::asking;
        if (services_.pasteboard) peer.askedAtChange = services_.pasteboard->changeCount();
        if (services_.consent) {
            const bool alwaysAllowed =
                peer.peerID && !(anySessionHasEffectiveInput_ && anySessionHasEffectiveInput_());
            // The answer may come much later, so the callback carries the session identifier
            // instead of a reference to the peer; decideConsent looks it up and ignores a session
            // that is gone.
            services_.consent->request(peer.sessionID, peer.peerID.value_or(std::string()), peer.name, alwaysAllowed,
                                       [weak = std::weak_ptr<ClipboardHub*>(self_),
                                        sessionID = peer.sessionID](ClipboardConsentDecision decision) {
                                           if (auto hub = weak.lock(); hub && *hub) (*hub)->decideConsent(sessionID, decision);
                                       });
        }
    }
    sendState(peer);
    if (isActive(peer)) offerCurrent(peer);
    updatePolling();
}

void ClipboardHub::decideConsent(const std::string& sessionID, ClipboardConsentDecision decision) {
    auto it = peers_.find(sessionID);
    if (it == peers_.end()) return;
    Peer& peer = it->second;
    const std::optional<int64_t> askedAt = std::exchange(peer.askedAtChange, std::nullopt);
    if (decision == ClipboardConsentDecision::deny) {
        peer.grant = Grant::denied;
    } else {
        // Any yes first gives the session grant. It rises to always below only once the policy is
        // really stored, so an always answer for a device without identity stays a session grant.
        peer.grant = Grant::session;
        peer.sessionAllowed = true;
    }
    if (decision == ClipboardConsentDecision::always && peer.peerID) {
        const ClipboardDevicePolicy stored = ClipboardDevicePolicy::load(defaults_, *peer.peerID);
        const ClipboardDevicePolicy wanted{ClipboardAccess::always, stored.direction};
        // Control is tested again here because it may have begun after the question was put.
        if (anySessionHasEffectiveInput_ && anySessionHasEffectiveInput_() && isWidening(stored, wanted)) {
            writeLog("clipboard: Always Allow not stored (a device controls this computer); allowed for this session");
        } else {
            ClipboardDevicePolicy::store(defaults_, *peer.peerID, wanted);
            peer.grant = Grant::always;
        }
    }
    sendState(peer);
    if (isActive(peer)) offerCurrent(peer);
    // What the owner copied while deciding goes to the device now allowed, as it does when another device
    // already receives this computer's copies: the toolkit may even report a copy made right after the
    // click that allowed it before the click itself.
    updatePolling(decision == ClipboardConsentDecision::deny ? std::nullopt : askedAt);
    announce();
}

// ---- State ----

bool ClipboardHub::isActive(const Peer& peer) const {
    if (!enabled_ || paused_ || !peer.joined || !peer.wants.on) return false;
    if (peer.grant != Grant::session && peer.grant != Grant::always) return false;
    // A stored block wins even over a grant that is still set; without a policy the grant alone
    // decides.
    const auto policy = storedPolicy(peer);
    return !policy || policy->access != ClipboardAccess::block;
}

// Either side can close this direction: the device through its join wishes, the owner through the
// stored policy. mayTake is the mirror image.
bool ClipboardHub::mayServe(const Peer& peer) const {
    if (!isActive(peer) || peer.wants.dir == ClipDirection::toHost) return false;
    const auto policy = storedPolicy(peer);
    return !policy || policy->direction != ClipDirection::toHost;
}

bool ClipboardHub::mayTake(const Peer& peer) const {
    if (!isActive(peer) || peer.wants.dir == ClipDirection::toDevice) return false;
    const auto policy = storedPolicy(peer);
    return !policy || policy->direction != ClipDirection::toDevice;
}

ClipTypes ClipboardHub::effectiveTypes(const Peer& peer) const {
    return types_ == ClipTypes::all && peer.wants.types == ClipTypes::all ? ClipTypes::all : ClipTypes::text;
}

// The order of the tests is the priority. A denied device sees "paused" while sharing is paused,
// and "off" outranks even a revocation.
void ClipboardHub::sendState(Peer& peer, bool revoked) {
    const char* state = "ready";
    const auto policy = storedPolicy(peer);
    if (!enabled_) state = "off";
    else if (revoked) state = "revoked";
    else if (!peer.wants.on) state = "idle";
    else if (paused_) state = "paused";
    else if (peer.grant == Grant::none || peer.grant == Grant::asking) state = "asking";
    else if (peer.grant == Grant::denied) state = "denied";
    else if (policy && policy->access == ClipboardAccess::block) state = "denied";

    nlohmann::ordered_json message;
    message["type"] = "clip";
    message["op"] = "state";
    message["state"] = state;
    // Ready does not promise a flow in both directions, so each is reported on its own. Files need
    // the setting, the device's wish and all types on both sides.
    if (std::string_view(state) == "ready") {
        const ClipTypes types = effectiveTypes(peer);
        message["toDevice"] = mayServe(peer);
        message["toMac"] = mayTake(peer);
        message["types"] = rawValue(types);
        message["files"] = syncFiles_ && peer.wants.files && types == ClipTypes::all;
        message["max"] = maxBytes_;
        message["duration"] = peer.grant == Grant::always ? "always" : "session";
        message["macRead"] = readAccess_;
        message["seen"] = clipwire::seenObject(sync_.seen);
    }
    if (peer.send) peer.send(message);
}

// ---- Device policy ----

ClipboardDevicePolicy ClipboardHub::loadDevicePolicy(const std::string& peerID) const {
    return ClipboardDevicePolicy::load(defaults_, peerID);
}

void ClipboardHub::setDevicePolicy(const ClipboardDevicePolicy& policy, const std::string& peerID) {
    const ClipboardDevicePolicy stored = ClipboardDevicePolicy::load(defaults_, peerID);
    if (anySessionHasEffectiveInput_ && anySessionHasEffectiveInput_() && isWidening(stored, policy)) return;
    ClipboardDevicePolicy::store(defaults_, peerID, policy);
    // One identity can be behind several sessions, so the loop does not stop at the first match; a
    // peer without identity never matches.
    for (auto& [id, peer] : peers_) {
        if (peer.peerID != peerID) continue;
        switch (policy.access) {
            case ClipboardAccess::ask:
                // Losing the stored always falls back to what the owner allowed in this session,
                // and otherwise to none, which asks at once. A denied peer stays denied.
                if (peer.grant == Grant::always) peer.grant = peer.sessionAllowed ? Grant::session : Grant::none;
                if (peer.grant == Grant::none) authorize(peer);
                else sendState(peer);
                break;
            case ClipboardAccess::always:
                peer.grant = Grant::always;
                sendState(peer);
                break;
            case ClipboardAccess::block:
                peer.grant = Grant::denied;
                cancelJobs([session = peer.sessionID](const Job& job) { return job.sessionID == session; });
                sendState(peer);
                break;
        }
    }
    updatePolling();
    announce();
}

void ClipboardHub::revokeDevice(const std::string& peerID) {
    for (auto& [id, peer] : peers_) {
        if (peer.peerID != peerID) continue;
        peer.grant = Grant::denied;
        // Were this left set, the next authorize would restore the session grant without asking.
        peer.sessionAllowed = false;
        cancelJobs([session = peer.sessionID](const Job& job) { return job.sessionID == session; });
        sendState(peer, true);
    }
    ClipboardDevicePolicy stored = ClipboardDevicePolicy::load(defaults_, peerID);
    // A stored always would let the device back in on its next join. The direction is kept, and a
    // stored block stays as it is.
    if (stored.access == ClipboardAccess::always) {
        stored.access = ClipboardAccess::ask;
        ClipboardDevicePolicy::store(defaults_, peerID, stored);
    }
    updatePolling();
    announce();
}

// Only the stored record goes; live sessions keep the grant they have.
void ClipboardHub::removeDevicePolicy(const std::string& peerID) { ClipboardDevicePolicy::remove(defaults_, peerID); }

// ---- Staging ----

void ClipboardHub::cleanStaging(const std::optional<std::filesystem::path>& spare) {
    std::set<std::filesystem::path> kept;
    // Paths are compared as normalized text, so one folder spelled in two ways still counts as the
    // same.
    if (spare) kept.insert(spare->lexically_normal());
    for (const auto& [id, job] : jobs_) kept.insert(job.staging.lexically_normal());
    // Paths are gathered before anything is deleted, so the directory does not change under its
    // iterator. A missing root sets the error, and the loop does not run.
    std::vector<std::filesystem::path> doomed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(stagingRoot_, error), end; !error && it != end; it.increment(error))
        if (!kept.contains(it->path().lexically_normal())) doomed.push_back(it->path());
    for (const auto& path : doomed) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

void ClipboardHub::clearTransfers() {
    // Jobs are cancelled first, or cleanStaging would spare their folders.
    cancelJobs([](const Job&) { return true; });
    waitingFilesEvent_.reset();
    waitingFiles_.reset();
    alternative_.reset();
    alternativeFrom_.reset();
    cleanStaging();
    announce();
}

}  // namespace velkora
