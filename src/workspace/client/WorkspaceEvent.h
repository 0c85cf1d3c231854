#pragma once
// What the receiver session tells the workspace model: the sender's welcome features, its lock state,
// its privacy shield, its display mode, its "files" messages, its clipboard messages, and the start and end
// of a session with a sender.
#include <set>
#include <string>
#include <variant>

#include "workspace/client/RemoteFilesReply.h"

namespace velkora {

struct WorkspaceEvent {
    // The welcome's feature names (at most 20, each cut to 32 characters; with "window", the first 8
    // "workspaceFeatures" as well).
    struct Features {
        std::set<std::string> names;
        bool operator==(const Features&) const = default;
    };
    // The sender's "macLockState": locked for every state but unlocked.
    struct SenderLock {
        bool locked = false;
        bool operator==(const SenderLock&) const = default;
    };
    struct PrivacyShield {
        bool on = false;
        bool operator==(const PrivacyShield&) const = default;
    };
    // Every "displayModeState": whether the sender shows its windows one by one.
    struct Mode {
        bool window = false;
        bool operator==(const Mode&) const = default;
    };
    // A session with the sender `peerID` was admitted.
    struct Connected {
        std::string peerID;
        bool operator==(const Connected&) const = default;
    };
    struct Disconnected {
        bool operator==(const Disconnected&) const = default;
    };
    // One "clip" message of the sender, as it arrived.
    struct Clipboard {
        std::string message;
        bool operator==(const Clipboard&) const = default;
    };

    // One decoded "files" message.
    struct Files {
        RemoteFilesReply reply;
        bool operator==(const Files&) const = default;
    };

    std::variant<Features, SenderLock, PrivacyShield, Mode, Connected, Disconnected, Files, Clipboard> value;
    bool operator==(const WorkspaceEvent&) const = default;
};

}  // namespace velkora
