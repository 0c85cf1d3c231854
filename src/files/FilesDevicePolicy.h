#pragma once
// The files policy the owner keeps for one device under "remoteFilesDevicePolicy.v1" (peer ID -> the
// policy's JSON text), and the rules by which an owner's answer becomes one.
#include <optional>
#include <string>

#include "wire/FilesWire.h"

namespace velkora {

class UserDefaults;

enum class FilesAccess : uint8_t { ask, always, block };
enum class FilesConsentDecision : uint8_t { deny, session, alwaysSelectedFolders, alwaysAllAccessible };

struct FilesDevicePolicy {
    FilesAccess access = FilesAccess::ask;
    FilesScope scope = FilesScope::selectedFolders;
    FilesCapabilities capabilities{FilesCapability::browse, FilesCapability::download};
    bool showHidden = false;
    bool operator==(const FilesDevicePolicy&) const = default;

    // Ask, selected folders, browse and download, no hidden items: every device with nothing stored.
    static FilesDevicePolicy defaultPolicy() { return {}; }
    // The stored policy of `peerID`, or none when nothing (readable) is stored.
    static std::optional<FilesDevicePolicy> stored(const UserDefaults& defaults, const std::string& peerID);
    // The stored policy, or the default.
    static FilesDevicePolicy load(const UserDefaults& defaults, const std::string& peerID);
    // Stores `policy` for `peerID`; the default policy removes the entry instead.
    static void store(UserDefaults& defaults, const std::string& peerID, const FilesDevicePolicy& policy);
    // Whether `proposed` allows more than `stored`: more access (block, ask, always), every folder, hidden
    // items or another capability, whatever the access.
    static bool isWidenedBy(const FilesDevicePolicy& stored, const FilesDevicePolicy& proposed);
    // The policy an "always" answer stores (browse and download added); none for the other answers.
    static std::optional<FilesDevicePolicy> fromDecision(FilesConsentDecision decision, FilesCapabilities capabilities,
                                                         bool showHidden);
};

// Forgets what is stored for `peerID`.
void removeRemoteFilesDevicePolicy(UserDefaults& defaults, const std::string& peerID);

}  // namespace velkora
