#pragma once
// The two shortcuts that switch Stage Manager, "Velkora Stage Manager Off" and "Velkora Stage Manager On"
// (always in that order), made without the owner building them by hand: each is written as an unsigned
// shortcut file for the Dock settings it must keep, signed by the shortcuts tool and handed to the
// application that adds it to the owner's library. The tool's listing says which are installed and which
// numbered copies of them exist. No state of its own.
//
// The files live in the program's own data folder, $XDG_DATA_HOME/Velkora/Shortcuts: the signed files in
// it, the unsigned ones in its "unsigned" folder. Removing them removes only those files (and the folders,
// once empty), never anything else there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "platform/stagemanager/StageManagerSystem.h"
#include "stagemanager/StageManagerStatus.h"
#include "stagemanager/ToolRunner.h"

namespace velkora {

namespace StageManagerShortcutInstaller {

inline constexpr const char* kOffName = "Velkora Stage Manager Off";
inline constexpr const char* kOnName = "Velkora Stage Manager On";
inline constexpr double kToolTimeLimit = 15;
inline constexpr Duration kOpenSpacing = std::chrono::milliseconds(1500);

// Off, then On.
const std::vector<std::string>& names();

struct InstallError {
    enum class Kind { sign, write, open };
    Kind kind = Kind::write;
    int32_t signStatus = 0;  // `sign`: the tool's exit status (0: it left no signed file)
    bool operator==(const InstallError&) const = default;
};

struct Listing {
    std::set<std::string> present;    // which of the two names are installed
    std::vector<std::string> copies;  // numbered copies ("Velkora Stage Manager On 2"), sorted
    bool operator==(const Listing&) const = default;
};

struct Prepared {
    std::vector<std::filesystem::path> signedFiles;  // one per name, in the names' order
    std::optional<InstallError> error;               // set: the preparation stopped there
};

using RunTool = std::function<ToolRun(const std::vector<std::string>& arguments)>;

// $XDG_DATA_HOME/Velkora/Shortcuts (not made here).
std::filesystem::path folder();
// What the tool's "list" printed.
Listing parseShortcutList(std::string_view text);
// The names not in `present`, Off first.
std::vector<std::string> missing(const std::set<std::string>& present);
// The unsigned shortcut that turns Stage Manager on (or off) and sets the Dock as `dock` says, as a binary
// property list; none when it cannot be made.
std::optional<std::string> workflowData(bool turnOn, const DockSettings& dock);
// Writes and signs the shortcuts of `names` in `folder`, stopping at the first failure (signed files made
// before it stay). Blocks while the tool signs: call it off the main thread. `log` gets the failure lines.
Prepared prepare(const std::vector<std::string>& names, const DockSettings& dock, const std::filesystem::path& folder,
                 const RunTool& run, const std::function<void(const std::string&)>& log);
// The tool, with a 15 s time limit.
ToolRun runShortcutsTool(StageManagerSystem& system, const std::vector<std::string>& arguments);
// Hands the first file to the application that adds it at once and each later one 1.5 s after the one
// before, on `main`; whether the first was taken (true for none). Main thread.
bool open(std::shared_ptr<StageManagerSystem> system, Scheduler& main, const std::vector<std::filesystem::path>& files,
          const std::function<void(const std::string&)>& log);
// Asks the tool to show the shortcut `name`, on `background`; its outcome is not waited for.
void view(std::shared_ptr<StageManagerSystem> system, Executor& background, const std::string& name);
// Removes the two shortcuts' files from `folder`, then its "unsigned" folder and `folder` itself when they
// are left empty; errors are ignored.
void removeFiles(const std::filesystem::path& folder);

}  // namespace StageManagerShortcutInstaller

}  // namespace velkora
