/*
 * Keeps one policy per device as JSON text inside a single stored object keyed by peer ID. Reading
 * decodes an entry completely or not at all, so an unreadable entry counts as nothing stored and
 * load falls back to the default. Writing reads the whole object, changes one entry and sets the
 * whole object again, which leaves other devices' entries as they were. The last two functions
 * touch no storage: one compares two policies, the other turns an owner's answer into a policy
 * ready to be stored.
 */
#include "files/FilesDevicePolicy.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

constexpr const char* kPolicyKey = "remoteFilesDevicePolicy.v1";
// Indexed by the numeric value of FilesAccess, both when reading and when writing, so the order
// here must match the enum. These words are also the stored format: renaming one makes existing
// entries unreadable.
constexpr std::array<std::string_view, 3> kAccessNames{"ask", "always", "block"};

std::optional<FilesAccess> filesAccess(std::string_view name) {
    for (size_t i = 0; i < kAccessNames.size(); ++i)
        if (kAccessNames[i] == name) return FilesAccess(i);
    return std::nullopt;
}

// Types are checked before any value is fetched, because the JSON library throws on a mismatch.
// One missing field, unknown word or unknown capability rejects the whole policy, so a partly
// understood grant is never returned.
std::optional<FilesDevicePolicy> decodedPolicy(const nlohmann::json& text) {
    if (!text.is_string()) return std::nullopt;
    const auto json = storedJSONText(text.get_ref<const std::string&>());
    if (!json.is_object()) return std::nullopt;
    auto access = json.find("access");
    auto scope = json.find("scope");
    auto capabilities = json.find("capabilities");
    auto hidden = json.find("showHidden");
    if (access == json.end() || scope == json.end() || capabilities == json.end() || hidden == json.end())
        return std::nullopt;
    if (!access->is_string() || !scope->is_string() || !capabilities->is_array() || !hidden->is_boolean())
        return std::nullopt;
    FilesDevicePolicy policy;
    auto a = filesAccess(access->get<std::string>());
    auto s = filesScope(scope->get<std::string>());
    if (!a || !s) return std::nullopt;
    policy.access = *a;
    policy.scope = *s;
    // A new policy starts with browse and download. Without clearing them, a stored list holding
    // neither would come back with both.
    policy.capabilities.clear();
    for (const auto& name : *capabilities) {
        auto capability = name.is_string() ? filesCapability(name.get<std::string>()) : std::nullopt;
        if (!capability) return std::nullopt;
        policy.capabilities.insert(*capability);
    }
    policy.showHidden = hidden->get<bool>();
    return policy;
}

std::string encodedPolicy(const FilesDevicePolicy& policy) {
    nlohmann::ordered_json json;
    json["access"] = kAccessNames[size_t(policy.access)];
    json["scope"] = wireName(policy.scope);
    json["capabilities"] = capabilityNames(policy.capabilities);
    json["showHidden"] = policy.showHidden;
    return json.dump();
}

// Anything but an object counts as empty, and the next store or removal then replaces it with a
// proper object.
nlohmann::json storedPolicies(const UserDefaults& defaults) {
    auto stored = defaults.value(kPolicyKey);
    return stored && stored->is_object() ? *stored : nlohmann::json::object();
}

}  // namespace

std::optional<FilesDevicePolicy> FilesDevicePolicy::stored(const UserDefaults& defaults, const std::string& peerID) {
    const nlohmann::json policies = storedPolicies(defaults);
    auto it = policies.find(peerID);
    if (it == policies.end()) return std::nullopt;
    return decodedPolicy(*it);
}

FilesDevicePolicy FilesDevicePolicy::load(const UserDefaults& defaults, const std::string& peerID) {
    return stored(defaults, peerID).value_or(defaultPolicy());
}

void FilesDevicePolicy::store(UserDefaults& defaults, const std::string& peerID, const FilesDevicePolicy& policy) {
    nlohmann::json policies = storedPolicies(defaults);
    // An absent entry already loads as the default, so nothing is kept for it.
    if (policy == defaultPolicy()) policies.erase(peerID);
    else policies[peerID] = encodedPolicy(policy);
    defaults.set(kPolicyKey, policies);
}

void removeRemoteFilesDevicePolicy(UserDefaults& defaults, const std::string& peerID) {
    nlohmann::json policies = storedPolicies(defaults);
    policies.erase(peerID);
    defaults.set(kPolicyKey, policies);
}

bool FilesDevicePolicy::isWidenedBy(const FilesDevicePolicy& stored, const FilesDevicePolicy& proposed) {
    // A policy to ask still lets a later Always answer grant what it holds, so it widens too.
    auto reach = [](FilesAccess access) {
        // Ranks access by how much it permits, since the enum's own order puts block last. Going
        // from block to ask is 0 to 1 and so widens.
        return access == FilesAccess::block ? 0 : access == FilesAccess::ask ? 1 : 2;
    };
    if (reach(proposed.access) > reach(stored.access)) return true;
    if (proposed.scope == FilesScope::allAccessible && stored.scope != FilesScope::allAccessible) return true;
    if (proposed.showHidden && !stored.showHidden) return true;
    // True when the proposal holds a capability the stored policy lacks. std::includes needs both
    // ranges sorted alike.
    return !std::includes(stored.capabilities.begin(), stored.capabilities.end(), proposed.capabilities.begin(),
                          proposed.capabilities.end());
}

std::optional<FilesDevicePolicy> FilesDevicePolicy::fromDecision(FilesConsentDecision decision,
                                                                 FilesCapabilities capabilities, bool showHidden) {
    if (decision == FilesConsentDecision::deny || decision == FilesConsentDecision::session) return std::nullopt;
    // An Always answer to a question with no capabilities still yields browse and download.
    capabilities.insert({FilesCapability::browse, FilesCapability::download});
    return FilesDevicePolicy{FilesAccess::always,
                             decision == FilesConsentDecision::alwaysAllAccessible ? FilesScope::allAccessible
                                                                                   : FilesScope::selectedFolders,
                             std::move(capabilities), showHidden};
}

}  // namespace velkora
