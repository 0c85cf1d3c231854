#include "workspace/catalog/WindowCatalog.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string_view>

#include "workspace/apps/NameCollation.h"
#include "workspace/catalog/DesktopAppIdentities.h"

namespace velkora {
namespace {

constexpr double kMinimumWidth = 120, kMinimumHeight = 80;
constexpr double kMostTransparent = 0.01;

// Spaces and tabs at either end go; line breaks stay.
bool blank(const std::string& title) {
    return std::all_of(title.begin(), title.end(), [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
}

int layerOf(const ListedWindow& window) {
    const bool ordinary = window.kind == WindowKind::normal || window.kind == WindowKind::dialog;
    return ordinary && !window.above ? 0 : 1;
}

// The owners that run applications a person uses: those with an ordinary window or dialog.
bool ownsApplicationWindow(const ListedWindow& window) {
    return window.kind == WindowKind::normal || window.kind == WindowKind::dialog;
}

}  // namespace

std::optional<WindowExclusion> windowExclusion(const WindowCandidate& candidate, int32_t ownPid) {
    if (candidate.layer != 0) return WindowExclusion::notNormalLayer;
    if (!candidate.bundleID || candidate.bundleID->empty()) return WindowExclusion::noBundle;
    if (candidate.pid == ownPid) return WindowExclusion::ownProcess;
    if (candidate.hiddenApp) return WindowExclusion::hiddenApp;
    if (candidate.alpha <= kMostTransparent) return WindowExclusion::transparent;
    if (candidate.frame.width < kMinimumWidth || candidate.frame.height < kMinimumHeight) return WindowExclusion::tooSmall;
    if (blank(candidate.title.value_or("")) && !candidate.isOnScreen) return WindowExclusion::untitledOffscreen;
    return std::nullopt;
}

void sortAppsByName(std::vector<RunningAppEntry>& apps) {
    const NameCollation names;
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const RunningAppEntry& a, const RunningAppEntry& b) { return names.compare(a.name, b.name) < 0; });
}

WindowListing listWindows(const ShareableContentSnapshot& content, WindowIdentityLedger ledger, DesktopAppIdentities& apps,
                          int32_t ownPid, double now, const WindowSheetMatcher::Verdicts::Log& log,
                          WindowSheetMatcher::Verdicts* verdicts) {
    WindowCatalogSnapshot snapshot;
    std::set<uint32_t> listedIDs;
    std::set<int32_t> listedPids;
    struct Owner {
        int32_t pid;
        AppIdentity identity;
        bool hidden;
    };
    std::vector<Owner> owners;  // front first, one per process
    std::set<int32_t> seenPids;
    std::vector<WindowSheetMatcher::Window> onScreen;  // front first, for the dialogs over listed windows
    std::set<uint32_t> judged;
    // The window manager's stacking comes bottom first; the catalog lists the front window first.
    for (auto it = content.windows.rbegin(); it != content.windows.rend(); ++it) {
        const ListedWindow& window = *it;
        const AppIdentity identity = apps.identify(window.processID, window.wmInstance, window.wmClass);
        const bool hiddenClass = DesktopAppIdentities::isHiddenClass(window.wmInstance, window.wmClass);
        WindowCandidate candidate;
        candidate.windowID = window.windowID;
        candidate.pid = window.processID > 0 ? window.processID : -1;
        if (!identity.bundleID.empty()) {
            candidate.bundleID = identity.bundleID;
            candidate.appName = identity.name;
        }
        if (!window.title.empty()) candidate.title = window.title;
        candidate.layer = layerOf(window);
        candidate.frame = WorkspaceRect{double(window.frame.x), double(window.frame.y), double(window.frame.width),
                                        double(window.frame.height)};
        candidate.isOnScreen = window.onScreen;
        candidate.alpha = window.opacity;
        candidate.isActive = window.active;
        candidate.hiddenApp = hiddenClass;
        if (candidate.pid > 0 && ownsApplicationWindow(window) && seenPids.insert(candidate.pid).second)
            owners.push_back({candidate.pid, identity, hiddenClass});
        if (window.onScreen) {
            WindowSheetMatcher::Window seen{window.windowID, candidate.pid, 0,           candidate.frame, candidate.title,
                                            candidate.layer,  window.transientFor, window.kind == WindowKind::dialog,
                                            window.groupLeader};
            // A dialog's verdict holds only for the windows it was made for: a reused number is judged again.
            if (candidate.pid > 0 && candidate.layer == 0 && content.existing && content.existing->count(window.windowID)) {
                seen.generation = ledger.generation(window.windowID, candidate.pid, now);
                judged.insert(window.windowID);
            }
            onScreen.push_back(std::move(seen));
        }
        // Only a window the manager still lists is offered.
        if (!content.existing || !content.existing->count(window.windowID)) continue;
        if (windowExclusion(candidate, ownPid)) continue;
        WindowCatalogEntry entry;
        entry.windowID = candidate.windowID;
        entry.generation = ledger.generation(candidate.windowID, candidate.pid, now);
        entry.pid = candidate.pid;
        entry.bundleID = *candidate.bundleID;
        entry.appName = candidate.appName.value_or(entry.bundleID);
        entry.title = candidate.title.value_or("");
        entry.frame = candidate.frame;
        entry.availability = candidate.isOnScreen ? WindowAvailability::visible : WindowAvailability::offscreen;
        entry.isActive = candidate.isActive;
        snapshot.windows.push_back(std::move(entry));
        listedIDs.insert(candidate.windowID);
        listedPids.insert(candidate.pid);
    }
    snapshot.sheets = WindowSheetMatcher::sheetsFromWindowList(
        onScreen, listedIDs, verdicts ? *verdicts : WindowSheetMatcher::Verdicts::shared(), now, log);
    std::set<uint32_t> folded;
    for (const auto& [parent, sheets] : snapshot.sheets)
        for (const auto& sheet : sheets) folded.insert(sheet.windowID);
    std::erase_if(snapshot.windows, [&](const WindowCatalogEntry& entry) { return folded.contains(entry.windowID); });
    judged.insert(listedIDs.begin(), listedIDs.end());
    ledger.forgetAbsent(judged, now);
    for (const Owner& owner : owners) {
        if (owner.identity.bundleID.empty() || owner.pid == ownPid || owner.hidden) continue;
        snapshot.apps.push_back({owner.identity.bundleID, owner.identity.name, owner.pid, listedPids.count(owner.pid) > 0});
    }
    sortAppsByName(snapshot.apps);
    snapshot.existing = content.existing;
    for (const ListedWindow& window : content.noLongerShared) snapshot.noLongerShared[window.windowID] = window.title;
    snapshot.takenAt = now;
    return {std::move(snapshot), std::move(ledger)};
}

}  // namespace velkora
