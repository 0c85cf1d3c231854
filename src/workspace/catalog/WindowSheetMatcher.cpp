#include "workspace/catalog/WindowSheetMatcher.h"

#include <algorithm>
#include <cmath>

namespace velkora::WindowSheetMatcher {
namespace {

constexpr double kMinimumWidth = 40, kMinimumHeight = 30;
constexpr double kCentreSlack = 3;     // points between the horizontal centres
constexpr double kBottomMargin = 20;   // a dialog's top lies more than this above its parent's bottom
constexpr double kMostTransparent = 0.01;
constexpr int kChainSteps = 8;         // parents followed above a dialog's own

double centreX(const WorkspaceRect& rect) { return rect.x + rect.width / 2; }

// A dialog's top edge lies below its parent's top edge and well above its bottom; y grows downwards.
bool sitsOn(const WorkspaceRect& sheet, const WorkspaceRect& parent) {
    return std::abs(centreX(sheet) - centreX(parent)) <= kCentreSlack && parent.y < sheet.y &&
           sheet.y < parent.maxY() - kBottomMargin;
}

bool bigEnough(const WorkspaceRect& rect) { return rect.width >= kMinimumWidth && rect.height >= kMinimumHeight; }

bool overlaps(const WorkspaceRect& a, const WorkspaceRect& b) { return WorkspaceRect::intersection(a, b).has_value(); }

std::string key(const Window& sheet, const Window& parent) {
    return std::to_string(sheet.pid) + "|" + std::to_string(sheet.id) + "#" + std::to_string(sheet.generation) + "|" +
           std::to_string(parent.id) + "#" + std::to_string(parent.generation);
}

}  // namespace

std::vector<LiveWindow> candidateSheets(int32_t pid, const std::vector<LiveWindow>& windows, const WorkspaceRect& parentFrame) {
    std::vector<WorkspaceRect> blockers;
    std::vector<LiveWindow> result;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const LiveWindow& w = *it;
        if (w.pid != pid || w.layer != 0 || w.alpha <= kMostTransparent) continue;
        const bool clear = std::none_of(blockers.begin(), blockers.end(), [&](const auto& b) { return overlaps(w.bounds, b); });
        if (bigEnough(w.bounds) && sitsOn(w.bounds, parentFrame) && clear) result.push_back(w);
        else blockers.push_back(w.bounds);
    }
    return result;
}

Verdicts& Verdicts::shared() {
    static Verdicts verdicts;
    return verdicts;
}

std::optional<std::string> Verdicts::check(const Window& sheet, const Window& parent) {
    const bool forGroup = parent.groupLeader != 0 && sheet.transientFor == parent.groupLeader;
    if (sheet.transientFor == 0 || (sheet.transientFor != parent.id && !forGroup)) return "not transient for it";
    if (!sheet.dialog) return "not a dialog";
    return std::nullopt;
}

bool Verdicts::confirm(const Window& sheet, const Window& parent, double now, const Log& log) {
    const std::string k = key(sheet, parent);
    {
        std::lock_guard guard(lock_);
        if (auto found = entries_.find(k); found != entries_.end())
            if (found->second.verdict || now - found->second.at < kNegativeSeconds) return found->second.verdict;
    }
    const auto reason = check(sheet, parent);
    const bool verdict = !reason;
    bool absent = false;
    {
        std::lock_guard guard(lock_);
        absent = !entries_.contains(k);
        if (entries_.size() > kTrimAbove)
            std::erase_if(entries_, [&](const auto& entry) { return !entry.second.verdict && now - entry.second.at >= kNegativeSeconds; });
        entries_[k] = {now, verdict};
    }
    if (absent && log)
        log("workspace: titled window " + std::to_string(sheet.id) + " over " + std::to_string(parent.id) + " " +
            (verdict ? std::string("confirmed as its sheet") : "not a sheet (" + *reason + ")") + " by its window hints");
    return verdict;
}

bool isUntitled(const Window& window) {
    const std::string& title = window.title ? *window.title : std::string();
    return std::all_of(title.begin(), title.end(), [](unsigned char c) { return std::isspace(c); });
}

std::map<uint32_t, std::vector<uint32_t>> sheetParents(const std::vector<Window>& windows, const std::set<uint32_t>& listedIDs,
                                                       Verdicts& verdicts, double now, const Verdicts::Log& log) {
    std::map<uint32_t, uint32_t> parentOf;
    for (size_t i = 0; i + 1 < windows.size(); ++i) {
        const Window& w = windows[i];
        if (w.layer != 0 || !bigEnough(w.frame)) continue;
        for (size_t j = i + 1; j < windows.size(); ++j) {
            const Window& p = windows[j];
            if (p.pid != w.pid || p.layer != 0) continue;
            if (sitsOn(w.frame, p.frame)) {
                const bool untitledFit = isUntitled(w) && w.frame.width < p.frame.width + 1;
                // A titled dialog is asked about only over a window the listing keeps.
                if (untitledFit || (listedIDs.contains(p.id) && verdicts.confirm(w, p, now, log))) parentOf[w.id] = p.id;
                break;
            }
            if (overlaps(w.frame, p.frame)) break;
        }
        // A dialog that names the window it belongs to is that window's wherever the window manager put
        // it and however large it is (a file chooser over a small window stands out past its edges).
        if (parentOf.contains(w.id) || !w.dialog || w.transientFor == 0) continue;
        for (size_t j = i + 1; j < windows.size(); ++j) {
            const Window& p = windows[j];
            if (p.id != w.transientFor) continue;
            if (p.layer == 0 && listedIDs.contains(p.id) && verdicts.confirm(w, p, now, log)) parentOf[w.id] = p.id;
            break;
        }
    }
    std::map<uint32_t, std::vector<uint32_t>> roots;
    for (const Window& w : windows) {
        const auto parent = parentOf.find(w.id);
        if (parent == parentOf.end()) continue;
        uint32_t root = parent->second;
        for (int step = 0; step < kChainSteps; ++step) {
            const auto above = parentOf.find(root);
            if (above == parentOf.end()) break;
            root = above->second;
        }
        roots[root].push_back(w.id);
    }
    return roots;
}

UnclaimedLog& UnclaimedLog::shared() {
    static UnclaimedLog once;
    return once;
}

bool UnclaimedLog::firstTime(uint32_t window) {
    std::lock_guard guard(lock_);
    if (!logged_.insert(window).second) return false;
    if (logged_.size() > kRestartAbove) logged_ = {window};
    return true;
}

std::string rectDescription(const WorkspaceRect& rect) {
    auto whole = [](double value) { return std::to_string(int64_t(value)); };
    return whole(rect.x) + "," + whole(rect.y) + " " + whole(rect.width) + "x" + whole(rect.height);
}

void logUnclaimedSheets(const std::vector<Window>& windows, const std::set<uint32_t>& claimed, const std::set<uint32_t>& listedIDs,
                        UnclaimedLog& once, const Verdicts::Log& log) {
    for (size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        if (w.layer != 0 || !bigEnough(w.frame) || claimed.contains(w.id)) continue;
        size_t j = i + 1;
        for (; j < windows.size(); ++j) {
            const Window& p = windows[j];
            if (p.pid == w.pid && p.layer == 0 && WorkspaceRect::intersection(w.frame, p.frame) == w.frame) break;
        }
        if (j == windows.size() || !once.firstTime(w.id)) continue;
        const Window& p = windows[j];
        std::string between;
        for (size_t k = i + 1; k < j; ++k) {
            const Window& o = windows[k];
            if (o.pid != w.pid) continue;
            between += std::string(between.empty() ? "" : ", ") + "\"" + std::to_string(o.id) + "/L" + std::to_string(o.layer) + "/" +
                       rectDescription(o.frame) + (overlaps(o.frame, w.frame) ? "/overlaps" : "") + "\"";
        }
        const bool sits = sitsOn(w.frame, p.frame) && w.frame.width < p.frame.width + 1;
        if (log)
            log("workspace: " + std::string(isUntitled(w) ? "untitled" : "titled") + " window " + std::to_string(w.id) + " (" +
                rectDescription(w.frame) + ") inside " + std::to_string(p.id) + " (" + rectDescription(p.frame) +
                ") not taken as its sheet: sits=" + (sits ? "true" : "false") +
                " parentListed=" + (listedIDs.contains(p.id) ? "true" : "false") + " app windows between=[" + between + "]");
    }
}

std::map<uint32_t, std::vector<AttachedSheet>> sheetsFromWindowList(const std::vector<Window>& windows,
                                                                   const std::set<uint32_t>& listedIDs, Verdicts& verdicts,
                                                                   double now, const Verdicts::Log& log, UnclaimedLog& once) {
    std::map<uint32_t, WorkspaceRect> frames;
    for (const Window& w : windows) frames.emplace(w.id, w.frame);
    const auto roots = sheetParents(windows, listedIDs, verdicts, now, log);
    std::set<uint32_t> claimed;
    for (const auto& [root, sheets] : roots)
        if (listedIDs.contains(root)) claimed.insert(sheets.begin(), sheets.end());
    logUnclaimedSheets(windows, claimed, listedIDs, once, log);
    std::map<uint32_t, std::vector<AttachedSheet>> result;
    for (const auto& [root, sheets] : roots) {
        if (!listedIDs.contains(root)) continue;
        std::vector<AttachedSheet> attached;
        for (const uint32_t id : sheets) attached.push_back({id, frames.at(id)});
        if (!attached.empty()) result.emplace(root, std::move(attached));
    }
    return result;
}

}  // namespace velkora::WindowSheetMatcher
