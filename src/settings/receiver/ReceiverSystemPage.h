#pragma once
// The receiver's System page: the name this computer is announced under, Auto-Reconnect, the video
// window's performance overlay, what closing the settings does, updates, the connection log and the
// version with the product's web site.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings/SettingsPage.h"

namespace velkora {

class StreamDiagnosticsSection;
class StreamDiagnosticsSwitch;
class UserDefaults;

// Where the page's edits go. Main actor.
class ReceiverSystemHost {
public:
    virtual ~ReceiverSystemHost() = default;
    // Every edit of the name, as typed: stored, and announced (trimmed) by a running receiver.
    virtual void setReceiverName(const std::string& name) = 0;
    virtual void setAutoReconnectEnabled(bool enabled) = 0;
};

struct ReceiverSystemFacts {
    bool autoReconnectEnabled = true;
    // The name shown while none is stored: this computer's own.
    std::string defaultName;
};

// What the page needs besides the receiver; each left out is left off the page.
struct ReceiverSystemParts {
    std::function<void()> revealLogFiles;
    std::function<void(const std::string& url)> openLink;
    // Whether the page has its own Name section; not where the page sits under a name field already.
    bool nameSection = true;
    // The Streaming Diagnostics section.
    StreamDiagnosticsSection* diagnostics = nullptr;
    // What a running receiver's section switches; none: the program's switch.
    StreamDiagnosticsSwitch* diagnosticsSwitch = nullptr;
    // The diagnostics report's save dialog: where the report goes; none when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseReportLocation;
};

// "showAnalytics" is read from and written to `defaults`; "receiverName" is read from it.
SettingsPage receiverSystemPage(const ReceiverSystemFacts& facts, UserDefaults& defaults, ReceiverSystemHost& host,
                                const ReceiverSystemParts& parts);

}  // namespace velkora
