#pragma once
// The sender's Clipboard page: a view over the clipboard hub. The unified clipboard on or off, paused,
// what syncs and up to which size a copy travels without asking, whether this computer's clipboard may be
// read, and the live status: connected devices, the last transfer, a skipped private copy, transfers
// under way, held-back files and a copy set aside. Every control calls the hub, which stores what it holds
// and announces the change; the page keeps nothing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/ClipTransfers.h"
#include "settings/SettingsPage.h"

namespace velkora {

class ClipboardHub;

// What the page shows of the hub.
struct ClipboardPageFacts {
    bool enabled = false;
    bool paused = false;
    ClipTypes types = ClipTypes::all;
    bool syncFiles = true;
    int64_t maxBytes = 10'000'000;
    std::string readAccess;
    bool anyDeviceConnected = false;
    std::optional<ClipTransferRecord> lastTransfer;
    bool skippedPrivate = false;
    std::vector<ClipTransferProgress> transfers;
    struct Waiting {
        std::string device;
        std::string summary;
        int64_t bytes = 0;
    };
    std::optional<Waiting> waitingFiles;
    std::optional<std::string> alternativeFrom;
    // The devices with a session now, and whether each joined this computer's clipboard.
    struct Device {
        std::string name;
        bool joined = false;
    };
    std::vector<Device> connectedDevices;
};

// What the page's controls ask of the hub.
struct ClipboardPageActions {
    std::function<void(bool)> setEnabled;
    std::function<void(bool)> setPaused;
    std::function<void(ClipTypes)> setTypes;
    std::function<void(bool)> setSyncFiles;
    std::function<void(int64_t)> setMaxBytes;
    std::function<void()> fetchWaitingFiles;
    std::function<void()> useAlternative;
    std::function<void()> clearPending;
};

SettingsPage clipboardSettingsPage(const ClipboardPageFacts& facts, const ClipboardPageActions& actions);
// The page over the hub: its facts, and actions that call it.
// `sessions`: the sender's device sessions now, by session identifier and name.
SettingsPage clipboardSettingsPage(ClipboardHub& hub, const std::vector<std::pair<std::string, std::string>>& sessions = {});

// A size in decimal units as a file manager shows it: "1 byte", "999 bytes", "1 KB", "1.5 MB", "2.25 GB".
std::string fileSizeText(int64_t bytes);
// A short time of day in local time, without the date: "09:41".
std::string shortTimeOfDay(std::chrono::system_clock::time_point at);

}  // namespace velkora
