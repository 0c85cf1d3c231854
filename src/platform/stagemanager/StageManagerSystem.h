#pragma once
// What this desktop offers Stage Manager control: the window manager's and the Dock's preferences that say
// whether Stage Manager is on and how the Dock is set, the command-line tool that lists, runs, signs and
// shows the switching shortcuts, and handing a file to the application that opens it. A desktop without
// Stage Manager answers with no preferences, a tool that is not there and no application.
// Threads: any.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

class StageManagerSystem {
public:
    enum class Domain { windowManager, dock };

    virtual ~StageManagerSystem() = default;
    // Whether this desktop has Stage Manager at all.
    virtual bool present() const = 0;
    // A Boolean preference, read afresh (another process may have changed it); none when it is missing or
    // not a Boolean.
    virtual std::optional<bool> preference(Domain domain, std::string_view key) = 0;
    // The path of the shortcuts tool.
    virtual std::string toolPath() = 0;
    // Hands `file` to the application that opens it; false when none took it.
    virtual bool openFile(const std::filesystem::path& file) = 0;
    // Opens the application that keeps the shortcuts; false when there is none.
    virtual bool openShortcutsApp() = 0;
};

}  // namespace velkora
