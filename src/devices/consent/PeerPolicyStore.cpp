/*
 * Keeps each kind of choice as one JSON object in the user defaults, with peer identifiers as
 * member names. Every call loads its object afresh through a shared kind check, and a writer
 * changes one member and sets the whole object back, so nothing is cached between calls. A missing
 * entry carries a meaning of its own: that peer asks for input, may work the lock screen and has
 * no incoming-session policy. Because a write is a load, a change and a store in separate steps,
 * two writers of one key must not overlap.
 */
#include "devices/consent/PeerPolicyStore.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora::peerpolicy {

namespace {

constexpr const char* kInputKey = "receiverInputAuthorization.v2";
constexpr const char* kLockScreenKey = "receiverLockScreenControl.v1";
constexpr const char* kIncomingKey = "incomingSessionPeerPolicy.v1";
constexpr const char* kReceiverIncomingKey = "receiver.incomingSessionPeerPolicy.v1";

// The dictionary under `key` when every value has the expected kind, otherwise empty.
nlohmann::json dictionary(const UserDefaults& defaults, const std::string& key, bool (nlohmann::json::*isKind)() const) {
    auto value = defaults.value(key);
    if (!value || !value->is_object()) return nlohmann::json::object();
    // One entry of another kind empties the whole result, not just that entry: read as strings,
    // {"a": "alwaysAllow", "b": 3} gives {}, so "a" falls back to its default too.
    for (const auto& [peer, entry] : value->items())
        if (!(entry.*isKind)()) return nlohmann::json::object();
    return *value;
}

std::optional<std::string> stringEntry(const UserDefaults& defaults, const std::string& key, const std::string& peerID) {
    auto dict = dictionary(defaults, key, &nlohmann::json::is_string);
    auto it = dict.find(peerID);
    if (it == dict.end()) return std::nullopt;
    return it->get<std::string>();
}

void storeStringEntry(UserDefaults& defaults, const std::string& key, const std::string& peerID,
                      const std::optional<std::string>& value) {
    // Starts from the checked dictionary, so the other peers' entries are written back unchanged
    // and a malformed object is not carried on. Erasing an absent peer is harmless, but the object
    // is still written.
    auto dict = dictionary(defaults, key, &nlohmann::json::is_string);
    if (value) dict[peerID] = *value;
    else dict.erase(peerID);
    defaults.set(key, dict);
}

}  // namespace

namespace {

// An empty optional equals no string, so a peer without an entry falls through to `ask` just as an
// unknown word does.
PeerInputRequestPolicy inputPolicyNamed(const std::optional<std::string>& stored) {
    if (stored == "alwaysAllow") return PeerInputRequestPolicy::alwaysAllow;
    if (stored == "neverAllow") return PeerInputRequestPolicy::neverAllow;
    return PeerInputRequestPolicy::ask;
}

}  // namespace

PeerInputRequestPolicy inputPolicy(const UserDefaults& defaults, const std::string& peerID) {
    return inputPolicyNamed(stringEntry(defaults, kInputKey, peerID));
}

std::map<std::string, PeerInputRequestPolicy> inputPolicies(const UserDefaults& defaults) {
    std::map<std::string, PeerInputRequestPolicy> policies;
    const auto stored = dictionary(defaults, kInputKey, &nlohmann::json::is_string);
    // The kind check in `dictionary` has already run, so `get` meets strings only and cannot throw
    // a type error.
    for (const auto& [peer, entry] : stored.items()) policies[peer] = inputPolicyNamed(entry.get<std::string>());
    return policies;
}

void storeInputPolicy(UserDefaults& defaults, const std::string& peerID, PeerInputRequestPolicy policy) {
    // For `ask` the value stays empty, which makes storeStringEntry erase the entry; a peer set
    // back to `ask` looks the same as one never stored.
    std::optional<std::string> value;
    if (policy == PeerInputRequestPolicy::alwaysAllow) value = "alwaysAllow";
    if (policy == PeerInputRequestPolicy::neverAllow) value = "neverAllow";
    storeStringEntry(defaults, kInputKey, peerID, value);
}

bool lockScreenControlAllowed(const UserDefaults& defaults, const std::string& peerID) {
    auto dict = dictionary(defaults, kLockScreenKey, &nlohmann::json::is_boolean);
    auto it = dict.find(peerID);
    return it == dict.end() || it->get<bool>();
}

void storeLockScreenControl(UserDefaults& defaults, const std::string& peerID, bool allowed) {
    auto dict = dictionary(defaults, kLockScreenKey, &nlohmann::json::is_boolean);
    // `erase` runs only when allowing, and returns 0 when the peer had no entry, which already
    // reads as allowed. When it returns 1 the shortened dictionary is set below.
    if (allowed && dict.erase(peerID) == 0) return;
    if (!allowed) dict[peerID] = false;
    defaults.set(kLockScreenKey, dict);
}

// Puts the peer back to the defaults: `ask` for input and allowed at the lock screen. Its
// incoming-session policies, under their own keys, are not touched.
void removeInputAuthorization(UserDefaults& defaults, const std::string& peerID) {
    storeStringEntry(defaults, kInputKey, peerID, std::nullopt);
    auto lockScreen = dictionary(defaults, kLockScreenKey, &nlohmann::json::is_boolean);
    lockScreen.erase(peerID);
    defaults.set(kLockScreenKey, lockScreen);
}

namespace {

// An unknown word gives no policy at all here, unlike the input policy, where it becomes `ask`.
std::optional<IncomingSessionPeerPolicy> incomingSessionPolicyNamed(const std::optional<std::string>& stored) {
    if (stored == "alwaysAllow") return IncomingSessionPeerPolicy::alwaysAllow;
    if (stored == "blocked") return IncomingSessionPeerPolicy::blocked;
    return std::nullopt;
}

}  // namespace

std::optional<IncomingSessionPeerPolicy> incomingSessionPolicy(const UserDefaults& defaults, const std::string& peerID,
                                                               bool separateReceiverRole) {
    return incomingSessionPolicyNamed(stringEntry(defaults, separateReceiverRole ? kReceiverIncomingKey : kIncomingKey, peerID));
}

std::map<std::string, IncomingSessionPeerPolicy> incomingSessionPolicies(const UserDefaults& defaults, bool separateReceiverRole) {
    std::map<std::string, IncomingSessionPeerPolicy> policies;
    const auto stored = dictionary(defaults, separateReceiverRole ? kReceiverIncomingKey : kIncomingKey, &nlohmann::json::is_string);
    // Entries with an unknown word are left out, so the map agrees with what incomingSessionPolicy
    // returns for the same peer.
    for (const auto& [peer, entry] : stored.items())
        if (auto policy = incomingSessionPolicyNamed(entry.get<std::string>())) policies.emplace(peer, *policy);
    return policies;
}

void storeIncomingSessionPolicy(UserDefaults& defaults, const std::string& peerID,
                                std::optional<IncomingSessionPeerPolicy> policy, bool separateReceiverRole) {
    std::optional<std::string> value;
    if (policy) value = *policy == IncomingSessionPeerPolicy::alwaysAllow ? "alwaysAllow" : "blocked";
    storeStringEntry(defaults, separateReceiverRole ? kReceiverIncomingKey : kIncomingKey, peerID, value);
}

}  // namespace velkora::peerpolicy
