#pragma once
// Dialogs an application shows over one of its windows. For a person such a dialog is part of that
// window: the listing folds it into its parent (the catalog never offers it on its own) and the parent's
// tile shows it drawn over the window. Geometry picks the dialogs that sit on a window: centred on it, the
// dialog's top below the window's top and well above its bottom, nothing of the same application in
// between. An untitled one that is not wider than its parent is taken on geometry alone; a titled one only
// when it says it is a dialog of that very window or of its window group's leader (WM_TRANSIENT_FOR,
// _NET_WM_WINDOW_TYPE_DIALOG). A dialog that names the very window (not only its group's leader) is
// taken wherever it lies and whatever its size or process.
// Verdicts are kept per (pid, dialog, parent) and the two windows' generations, positive ones for good,
// negative ones for 2 s; a reused window number is judged afresh.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

// A dialog shown as part of the window it is listed under.
struct AttachedSheet {
    uint32_t windowID = 0;
    WorkspaceRect frame;  // points of the root window, its origin at the top left
    bool operator==(const AttachedSheet&) const = default;
};

namespace WindowSheetMatcher {

// One on-screen window as the matching reads it.
struct Window {
    uint32_t id = 0;
    int32_t pid = -1;
    uint64_t generation = 0;  // the identity ledger's; 0 when it has none
    WorkspaceRect frame;
    std::optional<std::string> title;
    int layer = 0;              // 0: ordinary, not kept above
    uint32_t transientFor = 0;  // the window it says it is a dialog of; 0: none
    bool dialog = false;        // the window manager shows it as a dialog
    uint32_t groupLeader = 0;   // the leader of its application's windows; 0: none
    bool operator==(const Window&) const = default;
};

// A live window above a parent, for the pure pre-selection.
struct LiveWindow {
    uint32_t id = 0;
    int32_t pid = -1;
    int64_t layer = 0;
    WorkspaceRect bounds;
    double alpha = 1;
    bool operator==(const LiveWindow&) const = default;
};

// The possible dialogs among `windows` (front to back, all above the parent) of process `pid` over a
// parent at `parentFrame`, nearest to the parent first.
std::vector<LiveWindow> candidateSheets(int32_t pid, const std::vector<LiveWindow>& windows, const WorkspaceRect& parentFrame);

// Whether a titled window is the parent's dialog, cached.
class Verdicts {
public:
    static constexpr double kNegativeSeconds = 2.0;
    static constexpr size_t kTrimAbove = 128;
    using Log = std::function<void(std::string_view)>;

    // The cache the listing uses, for the whole process.
    static Verdicts& shared();

    // `now`: seconds of uptime. Each key's verdict is logged on the call that first stores it.
    bool confirm(const Window& sheet, const Window& parent, double now, const Log& log);
    // The uncached check: empty when `sheet` is the parent's dialog, else why not.
    static std::optional<std::string> check(const Window& sheet, const Window& parent);

private:
    struct Entry {
        double at = 0;
        bool verdict = false;
    };
    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

// The untitled rule: no title, or one of white space only.
bool isUntitled(const Window& window);

// The windows a diagnostic line was written for, each once: a window lying inside a larger one of its
// application that the matching did not take as that window's dialog says why.
class UnclaimedLog {
public:
    static constexpr size_t kRestartAbove = 256;
    // The one the listing uses, for the whole process.
    static UnclaimedLog& shared();
    // True the first time `window` is seen (again after the set restarted past its bound).
    bool firstTime(uint32_t window);

private:
    std::mutex lock_;
    std::set<uint32_t> logged_;
};

// "x,y wxh", each number cut to a whole one towards zero.
std::string rectDescription(const WorkspaceRect& rect);
// Explains, once per window, each window (`windows` front first) that lies inside a larger window of its
// application behind it and is not among `claimed`.
void logUnclaimedSheets(const std::vector<Window>& windows, const std::set<uint32_t>& claimed, const std::set<uint32_t>& listedIDs,
                        UnclaimedLog& once, const Verdicts::Log& log);

// Root window number to its dialogs' numbers in window-list order; `windows` front first.
std::map<uint32_t, std::vector<uint32_t>> sheetParents(const std::vector<Window>& windows, const std::set<uint32_t>& listedIDs,
                                                       Verdicts& verdicts, double now, const Verdicts::Log& log);

// The dialogs of each listed window, from the on-screen windows front first; every key is in `listedIDs`
// and no list is empty.
std::map<uint32_t, std::vector<AttachedSheet>> sheetsFromWindowList(const std::vector<Window>& windows,
                                                                   const std::set<uint32_t>& listedIDs, Verdicts& verdicts,
                                                                   double now, const Verdicts::Log& log,
                                                                   UnclaimedLog& once = UnclaimedLog::shared());

}  // namespace WindowSheetMatcher
}  // namespace velkora
